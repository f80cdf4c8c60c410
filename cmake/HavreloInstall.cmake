# The installed layout and the Debian package. The files the programs read at run time are staged
# under share/ at the top of the build folder exactly as they are installed under the prefix, so a
# program finds them the same way in both (engine/platform/InstallPrefix.h).

include(GNUInstallDirs)
set(HAVRELO_STAGE ${CMAKE_BINARY_DIR}/share)
set(HAVRELO_SYSTEM_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)

# The font is Debian's (fonts-dejavu-core): share/havrelo/fonts links to it rather than copying it.
file(MAKE_DIRECTORY ${HAVRELO_STAGE}/havrelo/fonts)
file(CREATE_LINK ${HAVRELO_SYSTEM_FONT} ${HAVRELO_STAGE}/havrelo/fonts/DejaVuSans.ttf SYMBOLIC)
configure_file(${PROJECT_SOURCE_DIR}/tools/devicelab/lab.json ${HAVRELO_STAGE}/havrelo/devicelab/lab.json
  COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/havrelo.desktop ${HAVRELO_STAGE}/applications/havrelo.desktop
  COPYONLY)

# The icon: the SVG, and PNG sizes rendered from it for menus and the window.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${PROJECT_SOURCE_DIR}/data/icons/havrelo.svg)
configure_file(${icon_svg} ${HAVRELO_STAGE}/icons/hicolor/scalable/apps/havrelo.svg COPYONLY)
set(staged_files)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${HAVRELO_STAGE}/icons/hicolor/${size}x${size}/apps/havrelo.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HAVRELO_STAGE}/icons/hicolor/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
    DEPENDS ${icon_svg} VERBATIM)
  list(APPEND staged_files ${png})
endforeach()

# The manual pages and bash completions, written by the programs from their command lines.
foreach(program havrelo havrelo-devicelab)
  set(man ${HAVRELO_STAGE}/man/man1/${program}.1.gz)
  set(completion ${HAVRELO_STAGE}/bash-completion/completions/${program})
  add_custom_command(OUTPUT ${man} ${completion}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${HAVRELO_STAGE}/man/man1
      ${HAVRELO_STAGE}/bash-completion/completions
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DARG=--help-man -DOUT=${man} -DGZIP=ON
      -P ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DARG=--help-bash-completion
      -DOUT=${completion} -P ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake
    DEPENDS ${program} ${PROJECT_SOURCE_DIR}/cmake/RunToFile.cmake VERBATIM)
  list(APPEND staged_files ${man} ${completion})
endforeach()

# The package's documents: copyright and changelog.
set(doc ${CMAKE_BINARY_DIR}/package-doc)
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${doc}/changelog @ONLY)
add_custom_command(OUTPUT ${doc}/changelog.gz
  COMMAND gzip -9nkf ${doc}/changelog
  DEPENDS ${doc}/changelog VERBATIM)
add_custom_target(havrelo_files ALL DEPENDS ${staged_files} ${doc}/changelog.gz)

# Bound at load time with a read-only relocation table, as Debian links its programs.
foreach(program havrelo havrelo-devicelab)
  target_link_options(${program} PRIVATE -Wl,-z,relro -Wl,-z,now)
endforeach()
install(TARGETS havrelo havrelo-devicelab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compiler's version notes are of no use in an installed program.
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program havrelo havrelo-devicelab)
      execute_process(COMMAND objcopy --remove-section=.comment
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/${program}")
    endforeach()
  endif()
]])
install(DIRECTORY ${HAVRELO_STAGE}/ DESTINATION ${CMAKE_INSTALL_DATADIR} PATTERN fonts EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${doc}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A relative link, so the installed tree stays whole when it is moved or unpacked elsewhere.
install(CODE [[
  set(fonts "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/havrelo/fonts")
  file(MAKE_DIRECTORY "${fonts}")
  file(RELATIVE_PATH target "${CMAKE_INSTALL_PREFIX}/share/havrelo/fonts"
       "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
  file(CREATE_LINK "${target}" "${fonts}/DejaVuSans.ttf" SYMBOLIC)
  message(STATUS "Installing: ${fonts}/DejaVuSans.ttf -> ${target}")
]])

# `make package`: a .deb whose dependencies dpkg-shlibdeps derives from what the programs link;
# only what is read at run time without being linked is named here (the font, Mesa's drivers).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME havrelo)
set(CPACK_PACKAGE_VENDOR "Havrelo")
set(CPACK_PACKAGE_CONTACT "Havrelo developers <developers@havrelo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "map a home in 3D and operate its lights and shades from the map")
# The extended description only: CPack puts the summary above it and indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Havrelo scans a home into a 3D point cloud with a phone's camera and depth
sensor, keeps its floors, and shows the home's Philips Hue and SmartThings
lights, shades and plugs as widgets in the 3D view to switch and adjust.

This package holds the desktop app, whose simulated phone walks generated
homes, and havrelo-devicelab, local stand-ins for the Hue and SmartThings
services.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://havrelo.app")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libgl1-mesa-dri, libegl-mesa0")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The package needs only the two programs and the staged files, not the tests and benchmarks:
# `make package` builds those targets, and packing does not build everything first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
