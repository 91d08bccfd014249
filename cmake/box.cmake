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

# box_public_headers(<library> <header>... [FLAT <header>...]): the headers of
# a library that its users see, named relative to the library's folder. A
# sub-folder in a name stays (os_comm/os_linux.h is included as such); after
# FLAT, a header of a sub-folder is seen by its bare name (widgets/x.h as
# x.h), and the library's own sources see that sub-folder too. The headers
# are linked into a folder of the build, include/<library>/, which becomes
# the library's include folder for its users; the library's own sources
# still see every header of their folder. So a library exports only its
# public headers, and a target that includes another library's private
# header does not build.
function(box_public_headers lib)
  set(dir ${CMAKE_BINARY_DIR}/include/${lib})
  file(REMOVE_RECURSE ${dir})
  set(own ${CMAKE_CURRENT_SOURCE_DIR})
  set(flat FALSE)
  foreach(h ${ARGN})
    if(h STREQUAL "FLAT")
      set(flat TRUE)
      continue()
    endif()
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/${h})
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "box_public_headers(${lib}): no header ${src}")
    endif()
    if(flat)
      get_filename_component(name ${h} NAME)
      get_filename_component(sub ${src} DIRECTORY)
      list(APPEND own ${sub})
    else()
      set(name ${h})
    endif()
    get_filename_component(linkdir ${dir}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${linkdir})
    file(CREATE_LINK ${src} ${dir}/${name} SYMBOLIC)
  endforeach()
  list(REMOVE_DUPLICATES own)
  target_include_directories(${lib} INTERFACE ${dir} PRIVATE ${own})
endfunction()

# box_programs_of(<folder> <var>): the programs of the build below <folder>
# that land in the build's bin/ (the box's programs and stand-ins) or tools/
# (the root, queue, board and screenshot tools), none of the tests or
# benchmarks.
function(box_programs_of dir var)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(out ${t} RUNTIME_OUTPUT_DIRECTORY)
    if(type STREQUAL "EXECUTABLE" AND (out STREQUAL "${CMAKE_BINARY_DIR}/bin" OR out STREQUAL "${CMAKE_BINARY_DIR}/tools"))
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    box_programs_of(${d} sub)
    list(APPEND found ${sub})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()
