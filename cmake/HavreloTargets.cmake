# Shared compile options and small helpers for the project's own targets.

add_library(havrelo_options INTERFACE)
target_compile_options(havrelo_options INTERFACE
  -Wall -Wextra -Werror -ffp-contract=off -fno-fast-math)
target_include_directories(havrelo_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# Clang checks the locking annotations (ABSL_GUARDED_BY and friends); the lint preset turns it on.
# Only its findings fail that build: the other warnings are the GCC builds' to judge.
option(HAVRELO_THREAD_SAFETY "Compile with clang's -Wthread-safety as errors" OFF)
if(HAVRELO_THREAD_SAFETY)
  target_compile_options(havrelo_options INTERFACE -Wno-error -Wthread-safety -Werror=thread-safety)
endif()

if(HAVRELO_SANITIZE STREQUAL "address")
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(HAVRELO_SANITIZE STREQUAL "thread")
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(_san)
  # Third-party objects built here must carry the same instrumentation.
  add_compile_options(${_san})
  add_link_options(${_san})
endif()

# Helpers that tests and benchmarks share (temporary folders, the large home, the test camera):
# header-only, included as "common/<name>.h".
add_library(havrelo_test_common INTERFACE)
target_include_directories(havrelo_test_common INTERFACE ${PROJECT_SOURCE_DIR}/tests)

# havrelo_library(name SOURCES ... DEPS ...)
function(havrelo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC havrelo_options ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# havrelo_test(name SOURCES ... DEPS ... [LABELS ...])
# Tests labelled "concurrency" are also collected into the target concurrency_tests.
function(havrelo_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE havrelo_options havrelo_test_main havrelo_test_common ${A_DEPS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true;HAVRELO_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
    if("concurrency" IN_LIST A_LABELS)
      set_property(GLOBAL APPEND PROPERTY HAVRELO_CONCURRENCY_TESTS ${name})
    endif()
  endif()
endfunction()

# havrelo_bench(name SOURCES ... DEPS ...)
function(havrelo_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE havrelo_options havrelo_test_common benchmark::benchmark_main
                        ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY HAVRELO_BENCHES ${name})
endfunction()

function(havrelo_finish_targets)
  get_property(conc GLOBAL PROPERTY HAVRELO_CONCURRENCY_TESTS)
  add_custom_target(concurrency_tests)
  if(conc)
    add_dependencies(concurrency_tests ${conc})
  endif()
  get_property(benches GLOBAL PROPERTY HAVRELO_BENCHES)
  add_custom_target(benches)
  if(benches)
    add_dependencies(benches ${benches})
  endif()
endfunction()
