# cmake -DROOT=<tree> -P CheckLayerIncludes.cmake
#
# The include rules inside areas that the per-area include roots cannot enforce, since a
# sub-folder is built into the same library as its parent:
# - the collision code outside collision/physics/ includes no physics header (physics builds on
#   collision, never the other way);
# - the audio engine's foundation (audio/core/base/) includes only itself, the result codes and
#   the assert header (which depends on nothing);
# - a caller outside the audio engine (the engine's sound layer, the rest of src/, tools/)
#   includes only the engine's public face, audio/api/;
# - the game's families (the sub-folders of game/) run one way, lowest first: a family includes
#   only those listed before it (it reaches a higher one through an interface of its own, as the
#   weapons reach their owner through weapons/WeaponOwner.h);
# - the game's own top level (the game object, the front end, the renderer, the templates only it
#   reads) sits above every family: a family includes none of it, save those still open (below).
# - code outside render/ casts nothing to the renderer's classes: it asks through
#   render/device/RenderView.h, or draws through RENDERER::Current() (as the families ask through their
#   own interfaces).
# - the skeletal-animation library (animation/skel/) includes only itself and, of the engine,
#   the platform's byte order and assert headers.
# Only quoted includes are read. Fails with one line per offending include or cast.
if(NOT ROOT)
  message(FATAL_ERROR "CheckLayerIncludes: ROOT not set")
endif()

set(errors "")

# check(<files> <regex an include must NOT match> <regex of allowed exceptions> <rule text>)
function(check_files files forbidden allowed rule)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(l ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${l}")
      if(inc MATCHES "${forbidden}" AND NOT inc MATCHES "${allowed}")
        file(RELATIVE_PATH rel ${ROOT} ${f})
        set(errors "${errors}${rel}: includes ${inc} (${rule})\n")
      endif()
    endforeach()
  endforeach()
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE collision ${ROOT}/src/collision/*.h ${ROOT}/src/collision/*.cpp)
list(FILTER collision EXCLUDE REGEX "/src/collision/physics/")
check_files("${collision}" "^collision/physics/" "^$" "collision must not depend on physics")

file(GLOB_RECURSE base ${ROOT}/src/audio/core/base/*.h ${ROOT}/src/audio/core/base/*.cpp)
check_files("${base}" "." "^audio/core/base/[^/]+$|^audio/api/SonoResult\\.h$|^platform/Assert\\.h$"
            "the audio foundation includes only itself, audio/api/SonoResult.h and platform/Assert.h")

file(GLOB_RECURSE callers ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
list(FILTER callers EXCLUDE REGEX "/src/audio/")
file(GLOB_RECURSE sound ${ROOT}/src/audio/sound/*.h ${ROOT}/src/audio/sound/*.cpp)
list(APPEND callers ${sound})
check_files("${callers}" "^audio/" "^audio/api/[^/]+$|^audio/sound/"
            "outside the audio engine only audio/api/ is public")

# The role folders of an area (render/, core/, Resources/, animation/skel/, gui/) run one way,
# lowest first, as the game's families do: a folder's headers include only the folders listed
# before it, and its bodies too, save along the open pairs ("from>to": a body that still calls a
# higher folder, or with "from>folder/File.h" that one header of it; the list only shrinks, so a
# pair nothing uses any more is reported). An area's own top level (only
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
    set(open_files "^$")
    foreach(pair ${open})
      if(pair MATCHES "^${folder}>(.+)$")
        set(to ${CMAKE_MATCH_1})
        if(to MATCHES "/") # one header of a higher folder, not all of it
          string(REPLACE "." "\\." to_regex "${area}/${to}")
          set(open_files "${open_files}|^${to_regex}$")
          set(included "${to_regex}\"")
        else()
          list(REMOVE_ITEM above ${to})
          set(included "${area}/${to}/")
        endif()
        set(used FALSE)
        foreach(f ${bodies})
          file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${included}")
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
      check_files("${bodies}" "^${area}/(${alternatives})/" "${open_files}" "${area}/${folder} is below ${area}/{${alternatives}}")
    endif()
  endforeach()
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# split-folders game: begin
# The game: its families, lowest first, then the rooms of its top level above them all: the
# templates only the top reads, the look (the renderer, its pass and callbacks, the start-up
# screen), the game object (with the class lists, rooms, scene, resources, quadtree and precache),
# the front end and the kernel; the application alone at the top. A family includes only those
# listed before it (it reaches a higher one through an interface of its own, as the weapons reach
# their owner through weapons/WeaponOwner.h, and the top through common/GamePlay.h, GameFront.h and
# GameRoster.h, which those implement); the top's bodies that still call a higher room are the
# open pairs.
check_area_layers(game "common;cinematic;level;destructibles;weapons;characters;spirits;vehicles;cameras;templates;look;play;front"
                  "look>play;play>front" TRUE)
# split-folders game: end

# No cast to the renderer's classes outside render/ (the game's renderer included).
file(GLOB_RECURSE sources ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
list(FILTER sources EXCLUDE REGEX "/src/render/")
set(renderer_cast "_cast<[ \t]*(const[ \t]+)?(RENDERER|RENDERERDX9|ZUZAROVAZU)[ \t]*\\*")
foreach(f ${sources})
  file(STRINGS ${f} lines REGEX "${renderer_cast}")
  foreach(l ${lines}) # a line's semicolons split it: only the piece with the cast is told
    if(NOT l MATCHES "${renderer_cast}")
      continue()
    endif()
    file(RELATIVE_PATH rel ${ROOT} ${f})
    string(STRIP "${l}" l)
    set(errors "${errors}${rel}: ${l} (outside render/ the renderer is reached through render/device/RenderView.h or RENDERER::Current())\n")
  endforeach()
endforeach()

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
# split-folders gui: begin
# The interface: the input devices, text and fonts, the control base, the control kinds, the
# playable media, the interface itself (layers, cursors, the router, the modal messages, the
# kinds' table). The base reads its layer (the mask it draws with, the top group it leaves) and
# nothing else above it; the kinds' bodies still call the interface (sounds, cursors, the router).
check_area_layers(gui "input;text;base;controls;media;system"
                  "base>system/GuiLayer.h;controls>system" FALSE)
# split-folders gui: end
# split-folders fx: begin
# The effects: timed effect lists, keyframed effects, particle emitters, resource emitters, the
# ribbons and mesh decals; the kinds' table on top. No folder includes another.
check_area_layers(fx "effects;keys;particles;emitters;meshes" "" TRUE)
# split-folders fx: end
# split-folders audio-core: begin
# The audio engine's objects: the foundation, sounds and samples, channels, the system over them
# (its entry points, threads and plugins). The sounds' and channels' bodies still reach each other
# and the system.
check_area_layers(audio/core "base;sounds;channels;system"
                  "sounds>channels;sounds>system;channels>system" FALSE)
# split-folders audio-core: end

# Boost's pools and TinyXML come in angle brackets, which the check does not read.
file(GLOB_RECURSE skel ${ROOT}/src/animation/skel/*.h ${ROOT}/src/animation/skel/*.cpp)
check_files("${skel}" "." "^animation/skel/|^platform/(ByteOrder|Assert)\\.h$"
            "the skeletal library includes only itself, platform/ByteOrder.h and platform/Assert.h")

if(errors)
  message(FATAL_ERROR "Layer includes broken:\n${errors}")
endif()
message(STATUS "Layer includes: clean")
