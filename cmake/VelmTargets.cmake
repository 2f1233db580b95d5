# Helpers shared by every folder's CMakeLists.txt.

# velm_add_library(NAME SOURCES a.cc b.cc DEPS velm_log ... PRIVATE_DEPS ...)
function(velm_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${VELM_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# velm_add_test(NAME SOURCES a_test.cc ... DEPS ...)
# The test binary links GoogleTest/GoogleMock and the shared test support library.
function(velm_add_test name)
  if(NOT VELM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velm_test_support GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "VELM_BUILD_DIR=${CMAKE_BINARY_DIR};VELM_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# velm_add_fuzzer(NAME SOURCES a_fuzzer.cc ... DEPS ... CORPUS seed_dir [DICT file.dict])
# A libFuzzer target, built only with VELM_FUZZ (preset "fuzz", clang). scripts/fuzz.sh runs
# every one for a bounded time, starting from its seed corpus: the binary goes to
# <build>/fuzz/NAME and NAME.args beside it names the seeds and the dictionary.
function(velm_add_fuzzer name)
  if(NOT VELM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;DICT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(velm_fuzzers ${name})
  # CORPUS is relative to the folder, or absolute for seeds the build makes.
  if(IS_ABSOLUTE "${ARG_CORPUS}")
    set(args "${ARG_CORPUS}\n")
  else()
    set(args "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}\n")
  endif()
  if(ARG_DICT)
    string(APPEND args "-dict=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DICT}\n")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.args "${args}")
endfunction()
