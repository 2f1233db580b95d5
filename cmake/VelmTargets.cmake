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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# velm_add_fuzzer(NAME SOURCES a_fuzzer.cc ... DEPS ... CORPUS seeds... [DICT file.dict]
#                 [BUILT_BY target...])
# The one way the project fuzzes: a libFuzzer target, built only with VELM_FUZZ (preset "fuzz",
# clang, with AddressSanitizer and UndefinedBehaviorSanitizer), run by scripts/fuzz.sh for a
# bounded time. CORPUS names seed folders or files, relative to the folder or absolute for seeds
# the build makes (BUILT_BY names the targets that make them). The binary goes to
# <build>/fuzz/NAME; NAME.args beside it lists the seeds, one a line, then the options.
function(velm_add_fuzzer name)
  if(NOT VELM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;DEPS;CORPUS;BUILT_BY" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  # For tests/support/fuzz_promise.h.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(velm_fuzzers ${name})
  if(ARG_BUILT_BY)
    add_dependencies(${name} ${ARG_BUILT_BY})
  endif()
  set(args "")
  foreach(seed ${ARG_CORPUS})
    if(NOT IS_ABSOLUTE "${seed}")
      set(seed "${CMAKE_CURRENT_SOURCE_DIR}/${seed}")
    endif()
    string(APPEND args "${seed}\n")
  endforeach()
  if(ARG_DICT)
    string(APPEND args "-dict=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DICT}\n")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.args "${args}")
endfunction()
