# box_test(<name> SOURCES <files...> [LIBS <libs...>])
# A GoogleTest program kept beside the code; each TEST becomes one ctest case,
# so cases of one program run in parallel.
function(box_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BOX_TEST_BIN})
  target_compile_definitions(${name} PRIVATE
    BOX_BUILD_BIN="${CMAKE_BINARY_DIR}/bin"
    BOX_TEST_BIN="${BOX_TEST_BIN}"
    BOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES TIMEOUT 300)
endfunction()

# box_py_test(<name> <script> [ARGS...]): a test written in Python, run from the
# source tree with the build's folders in its environment.
function(box_py_test name script)
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "BOX_BUILD_BIN=${CMAKE_BINARY_DIR}/bin;BOX_TEST_BIN=${BOX_TEST_BIN};BOX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# box_program(<name> <sources...>): one of the box's own programs.
function(box_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE Threads::Threads)
endfunction()
