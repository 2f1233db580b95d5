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
