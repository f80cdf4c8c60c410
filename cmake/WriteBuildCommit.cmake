# cmake -DSOURCE_DIR=... -DOUT=... -P WriteBuildCommit.cmake: writes the commit's definition, and
# touches OUT only when the commit changed so nothing rebuilds for an unchanged one.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR commit STREQUAL "")
  set(commit "unknown")
endif()
set(text "#include \"app/BuildCommit.h\"\nconst char* const havrelo::kBuildCommit = \"${commit}\";\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
