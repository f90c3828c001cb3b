# The role folders of render/, core/, Resources/ and animation/skel/ run one way, lowest first, as
# the game's families do: a folder's headers include only the folders listed before it, and its
# bodies too, save along the open pairs ("from>to": a body that still calls a higher folder; the
# list only shrinks, so a pair nothing uses any more is reported). An area's own top level (only
# render/ keeps one) sits above its folders. A folder in no place of its order, and a source at
# the top of an area that keeps none, are reported too.
function(check_area_layers area order open keeps_top)
  if(NOT IS_DIRECTORY ${ROOT}/src/${area})
    return()
  endif()
  file(GLOB entries LIST_DIRECTORIES true ${ROOT}/src/${area}/*)
  foreach(entry ${entries})
    get_filename_component(name ${entry} NAME)
    list(FIND order "${name}" at)
    if(IS_DIRECTORY ${entry} AND at EQUAL -1)
      set(errors "${errors}${area}: src/${area}/${name}/ is in no place of the order\n")
    elseif(NOT IS_DIRECTORY ${entry} AND NOT keeps_top AND name MATCHES "\\.(h|cpp)$")
      set(errors "${errors}${area}: src/${area}/${name} is at the top; it goes in a role folder\n")
    endif()
  endforeach()
  set(below "")
  foreach(folder ${order})
    file(GLOB_RECURSE files ${ROOT}/src/${area}/${folder}/*.h ${ROOT}/src/${area}/${folder}/*.cpp)
    set(headers ${files})
    list(FILTER headers INCLUDE REGEX "\\.h$")
    set(bodies ${files})
    list(FILTER bodies EXCLUDE REGEX "\\.h$")
    check_files("${files}" "^${area}/[^/]+$" "^$" "${area}/${folder} is below the top of ${area}/")
    set(above ${order})
    list(REMOVE_ITEM above ${folder} ${below})
    list(APPEND below ${folder})
    if(NOT above)
      continue()
    endif()
    list(JOIN above "|" alternatives)
    check_files("${headers}" "^${area}/(${alternatives})/" "^$" "${area}/${folder} is below ${area}/{${alternatives}}")
    foreach(pair ${open})
      if(pair MATCHES "^${folder}>(.+)$")
        set(to ${CMAKE_MATCH_1})
        list(REMOVE_ITEM above ${to})
        set(used FALSE)
        foreach(f ${bodies})
          file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${area}/${to}/")
          if(lines)
            set(used TRUE)
            break()
          endif()
        endforeach()
        if(NOT used)
          set(errors "${errors}${area}: nothing in ${area}/${folder} includes ${area}/${to} any more; close ${pair}\n")
        endif()
      endif()
    endforeach()
    if(above)
      list(JOIN above "|" alternatives)
      check_files("${bodies}" "^${area}/(${alternatives})/" "^$" "${area}/${folder} is below ${area}/{${alternatives}}")
    endif()
  endforeach()
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# The renderer: file formats, textures, the device (frame, passes, buffers, lights), shaders and
# materials, what is drawn, the back end; the kinds' table and the start-up screen on top.
check_area_layers(render "formats;textures;device;shaders;meshes;dx9"
                  "textures>device;device>shaders;device>meshes;shaders>dx9" TRUE)
# The kernel: the reporter and clocks, memory, strings, the object model, the subsystems'
# interfaces, the kernel and shell, the script languages over them.
check_area_layers(core "base;memory;text;objects;interfaces;kernel;script"
                  "objects>interfaces;objects>kernel;objects>script" FALSE)
# Resources: files, the resource system, packs, paths, the kinds it registers.
check_area_layers(Resources "files;system;packs;Path;kinds" "system>Path" FALSE)
# The skeletal-animation library: base, shared core data, reading and writing, the posed
# skeleton, the mixer, the model instance.
check_area_layers(animation/skel "base;core;io;skeleton;mixer;model" "core>io" FALSE)
