# Marks those of the files (absolute paths) that cmake/unity-alone.txt lists as compiled alone in
# a unity build: their private names (a static helper, a constant in an unnamed namespace) meet
# another file's of the same batch.
function(vossik_unity_alone)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity-alone.txt listed REGEX "^[^#]")
  list(TRANSFORM listed PREPEND ${CMAKE_SOURCE_DIR}/)
  set(alone "")
  foreach(file ${ARGN})
    if(file IN_LIST listed)
      list(APPEND alone ${file})
    endif()
  endforeach()
  if(alone)
    set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# The standard headers most sources include, precompiled once for every engine library (about
# three quarters of what a source of the engine parses is the standard library's). A library's
# flags differ from the object library's only in its include folders; where its macros or code
# options differ after all, the compiler parses the headers instead (-Winvalid-pch says so).
function(vossik_area_pch target)
  if(NOT VOSSIK_PCH)
    return()
  endif()
  if(NOT TARGET vossik_area_pch)
    add_library(vossik_area_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
    # As SDL's flags define it for every library (a macro the header has and a source has not
    # makes the compiler refuse it).
    target_compile_definitions(vossik_area_pch PRIVATE _REENTRANT)
    target_precompile_headers(vossik_area_pch PRIVATE ${VOSSIK_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM vossik_area_pch)
  vossik_pch_ccache(vossik_area_pch ${target})
endfunction()

# ccache serves compiles that use a precompiled header only when told the header's macros and
# time stamps do not matter (the standard headers and GoogleTest's use neither).
function(vossik_pch_ccache)
  if(CCACHE_PROGRAM)
    set_target_properties(${ARGN} PROPERTIES CXX_COMPILER_LAUNCHER
                          "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  endif()
endfunction()

# vossik_area(NAME <target> DIR <dir under src> [INCLUDE_AS <prefix>] [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE <subdir>...])
#
# Makes one static library from every source below src/<dir> (less excluded sub-folders).
# Its headers are seen as "<prefix>/X.h" only by targets that link it: the library's include
# root is a folder in the build tree holding one link to its sources, so an area that does not
# depend on another cannot include it.
function(vossik_area)
  cmake_parse_arguments(A "" "NAME;DIR;INCLUDE_AS" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  if(NOT A_INCLUDE_AS)
    set(A_INCLUDE_AS ${A_DIR})
  endif()
  set(src_dir ${CMAKE_SOURCE_DIR}/src/${A_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src_dir}/*.cpp ${src_dir}/*.c)
  foreach(ex ${A_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${src_dir}/${ex}/")
  endforeach()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${A_NAME} STATIC ${sources})
  vossik_unity_alone(${sources})
  vossik_area_pch(${A_NAME})
  set(inc_root ${CMAKE_BINARY_DIR}/include/${A_NAME})
  get_filename_component(link_parent ${inc_root}/${A_INCLUDE_AS} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${src_dir} ${inc_root}/${A_INCLUDE_AS} SYMBOLIC)
  target_include_directories(${A_NAME} PUBLIC ${inc_root})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()
