# vossik_headers_alone(NAME <target> ROOT <dir> HEADERS <header>... [LIBS <lib>...])
#
# An object library of one generated source per header, each including only that header (by its
# path relative to ROOT, through the include roots of LIBS): a header that does not compile alone
# fails the build. Never a unity build, which would put the headers together again.
function(vossik_headers_alone)
  cmake_parse_arguments(H "" "NAME;ROOT" "HEADERS;LIBS" ${ARGN})
  set(sources "")
  foreach(header ${H_HEADERS})
    file(RELATIVE_PATH rel ${H_ROOT} ${header})
    string(MAKE_C_IDENTIFIER ${rel} id)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${H_NAME}/${id}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${rel}\"\n" @ONLY)
    list(APPEND sources ${source})
  endforeach()
  add_library(${H_NAME} OBJECT ${sources})
  target_link_libraries(${H_NAME} PRIVATE ${H_LIBS})
  set_target_properties(${H_NAME} PROPERTIES UNITY_BUILD OFF)
endfunction()
