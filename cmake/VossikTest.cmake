find_path(GLM_INCLUDE_DIR glm/glm.hpp)

# The test sources' flags: the harness options, the folders the tests look in, GLM (the math
# oracle of several areas' tests).
function(vossik_test_flags target)
  target_compile_options(${target} PRIVATE ${VOSSIK_HARNESS_OPTIONS})
  # GCC warns of a test (TEST_F's class, with external linkage) whose fixture lies in an unnamed
  # namespace once a unity batch includes the file: it spares only the main file, as a header so
  # included by several units would give the class a different base in each. A test file is
  # compiled in one unit, batched or not, and a test name given twice in a program fails to link.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(GLM_INCLUDE_DIR)
    target_include_directories(${target} SYSTEM PRIVATE ${GLM_INCLUDE_DIR})
  endif()
  # The precompiled header serves only compiles with its own code model: the compiler's default
  # here, not CMake's -fPIC for the object library and -fPIE for the programs.
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_definitions(${target} PRIVATE VOSSIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                               VOSSIK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  vossik_pch_ccache(${target})
endfunction()

# GoogleTest's headers, precompiled once for every test source instead of parsed by each (about
# four processor seconds a file with the sanitizers).
function(vossik_test_pch)
  if(TARGET vossik_test_pch)
    return()
  endif()
  add_library(vossik_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(vossik_test_pch PUBLIC GTest::gtest GTest::gmock)
  vossik_test_flags(vossik_test_pch)
  # As SDL's flags define it for nearly every test: a header compiled with other macros is not used.
  target_compile_definitions(vossik_test_pch PRIVATE _REENTRANT)
  target_precompile_headers(vossik_test_pch PRIVATE <gmock/gmock.h> <gtest/gtest.h>)
endfunction()

# Sets <out> when one of the files, or a header of the tests they include by quotes, defines the
# process's own operator new (an allocation counter): a second such file in one program would
# clash at link time and count into the other's counter.
function(vossik_test_replaces_new out)
  set(seen "")
  set(todo ${ARGN})
  set(found OFF)
  while(todo AND NOT found)
    list(POP_FRONT todo file)
    if(file IN_LIST seen OR NOT EXISTS ${file})
      continue()
    endif()
    list(APPEND seen ${file})
    file(STRINGS ${file} lines REGEX "operator new|^#include \"")
    foreach(line ${lines})
      if(line MATCHES "^void ?\\* ?operator new")
        set(found ON)
      elseif(line MATCHES "^#include \"([^\"]+)\"")
        get_filename_component(dir ${file} DIRECTORY)
        get_filename_component(header ${CMAKE_MATCH_1} ABSOLUTE BASE_DIR ${dir})
        if(header MATCHES "^${CMAKE_SOURCE_DIR}/tests/")
          list(APPEND todo ${header})
        endif()
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vossik_test(NAME <name> SOURCES ... [LIBS ...] [LABELS ...])
#
# The sources join their area's one test program, vossik_<area>_tests (the area is the folder
# under tests/): a program per area links the engine's libraries a dozen times, not hundreds.
# <name> stays a CTest entry of its own, run as its own process, that runs only the tests written
# in its sources (tests/TestMain.cpp picks them by file), and a target that add_dependencies
# accepts (for the programs a test runs). The sources compile in the program, with the flags of
# every test of the area: a source named by several tests of an area is compiled once.
#
# A test whose sources replace operator new is a program of its own, <name>.
#
# With VOSSIK_TEST_ONLY=<label> only the tests with that label join the programs: that build
# makes what those tests need and nothing else (target vossik_<label>_tests). A ThreadSanitizer
# build takes the label threads unless told otherwise; CI's AddressSanitizer phase takes corrupt.
set(VOSSIK_TEST_ONLY "" CACHE STRING "Build only the tests with this label (target vossik_<label>_tests)")
function(vossik_test_only out)
  set(only ${VOSSIK_TEST_ONLY})
  if(VOSSIK_TSAN AND NOT only)
    set(only threads)
  endif()
  set(${out} "${only}" PARENT_SCOPE)
endfunction()

# tests/costs.txt gives the long tests' seconds as COST, so ctest starts them first: set at the end
# of each folder that declares tests, once its tests (vossik_test's and add_test's) all exist.
function(vossik_test_costs_deferred)
  get_directory_property(deferred VOSSIK_TEST_COSTS_DEFERRED)
  if(NOT deferred)
    set_directory_properties(PROPERTIES VOSSIK_TEST_COSTS_DEFERRED ON)
    cmake_language(DEFER CALL vossik_test_costs)
  endif()
endfunction()
function(vossik_test_costs)
  get_directory_property(tests TESTS)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tests/costs.txt lines REGEX "^[^#]")
  foreach(line ${lines})
    string(REGEX MATCH "^([^ ]+) ([0-9]+)$" pair "${line}")
    if(NOT pair)
      message(FATAL_ERROR "tests/costs.txt: not a name and seconds: ${line}")
    endif()
    if(CMAKE_MATCH_1 IN_LIST tests)
      set_tests_properties(${CMAKE_MATCH_1} PROPERTIES COST ${CMAKE_MATCH_2})
    endif()
  endforeach()
endfunction()

function(vossik_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  vossik_test_pch()
  vossik_test_costs_deferred()
  file(RELATIVE_PATH area_dir ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" area "${area_dir}")
  set(program vossik_${area}_tests)
  set(linked ON)
  vossik_test_only(only)
  if(only AND NOT only IN_LIST T_LABELS)
    set(linked OFF)
  endif()
  set(labels unit ${T_LABELS})

  list(TRANSFORM T_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]" OUTPUT_VARIABLE paths)
  vossik_test_replaces_new(alone ${paths})
  if(alone)
    add_executable(${T_NAME} ${paths} ${CMAKE_SOURCE_DIR}/tests/TestMain.cpp)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    vossik_test_flags(${T_NAME})
    target_precompile_headers(${T_NAME} REUSE_FROM vossik_test_pch)
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(linked)
      set_property(GLOBAL APPEND PROPERTY VOSSIK_TEST_ALONE ${T_NAME})
    else()
      set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT 300
                         SKIP_REGULAR_EXPRESSION "test main: all [0-9]+ selected tests skipped")
    return()
  endif()

  get_property(compiled GLOBAL PROPERTY VOSSIK_TEST_SOURCES_${area})
  set(own "")
  set(named "")
  foreach(s ${T_SOURCES})
    get_filename_component(path ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
    list(APPEND named ${rel})
    if(NOT path IN_LIST compiled)
      list(APPEND own ${path})
    endif()
  endforeach()

  # The name stays a target, for add_dependencies on what the test runs.
  add_custom_target(${T_NAME})
  if(linked)
    set_property(GLOBAL APPEND PROPERTY VOSSIK_TEST_SOURCES_${area} ${own})
    set_property(GLOBAL APPEND PROPERTY VOSSIK_TEST_NAMED_${area} ${named})
    if(NOT TARGET ${program})
      add_executable(${program} ${CMAKE_SOURCE_DIR}/tests/TestMain.cpp)
      target_link_libraries(${program} PRIVATE GTest::gtest GTest::gmock)
      vossik_test_flags(${program})
      target_precompile_headers(${program} REUSE_FROM vossik_test_pch)
      # Its helpers' names are common words; the test files batched together must not meet them.
      set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/TestMain.cpp PROPERTIES
                                  SKIP_UNITY_BUILD_INCLUSION ON)
      set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
      set_property(GLOBAL APPEND PROPERTY VOSSIK_TEST_PROGRAMS ${area})
    endif()
    # The area's test files compile in the program itself, so a unity build batches them.
    target_sources(${program} PRIVATE ${own})
    vossik_unity_alone(${own})
    target_link_libraries(${program} PRIVATE ${T_LIBS})
    set_property(GLOBAL APPEND PROPERTY VOSSIK_TEST_NAMES ${T_NAME})
  endif()

  list(JOIN named "," list)
  add_test(NAME ${T_NAME} COMMAND ${program} --sources=${list})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}" TIMEOUT 300
                       SKIP_REGULAR_EXPRESSION "test main: all [0-9]+ selected tests skipped")
endfunction()

# After every area's tests: one more test per program fails when a test in it belongs to no
# CTest entry's sources (a test written in a header, say), since such a test would never run;
# and vossik_<label>_tests builds the programs of a build of one label's tests
# (vossik_threads_tests, every program, in a build of all tests).
function(vossik_test_programs_done)
  vossik_test_only(only)
  if(NOT only)
    set(only threads)
  endif()
  get_property(areas GLOBAL PROPERTY VOSSIK_TEST_PROGRAMS)
  set(programs "")
  foreach(area ${areas})
    get_property(named GLOBAL PROPERTY VOSSIK_TEST_NAMED_${area})
    list(REMOVE_DUPLICATES named)
    list(JOIN named "," list)
    set(labels unit threads ${only})
    list(REMOVE_DUPLICATES labels)
    add_test(NAME ${area}_test_sources COMMAND vossik_${area}_tests --check-sources=${list})
    set_tests_properties(${area}_test_sources PROPERTIES LABELS "${labels}" TIMEOUT 60)
    list(APPEND programs vossik_${area}_tests)
  endforeach()
  get_property(alone GLOBAL PROPERTY VOSSIK_TEST_ALONE)
  get_property(names GLOBAL PROPERTY VOSSIK_TEST_NAMES)
  # The names bring what the tests run (the game, the tool, the pack); the programs do not wait
  # for them, so their sources compile beside the libraries.
  add_custom_target(vossik_${only}_tests)
  add_dependencies(vossik_${only}_tests ${programs} ${alone} ${names})
endfunction()
