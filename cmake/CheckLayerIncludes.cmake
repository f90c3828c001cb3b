# cmake -DROOT=<tree> -P CheckLayerIncludes.cmake
#
# The include rules inside areas that the per-area include roots cannot enforce, since a
# sub-folder is built into the same library as its parent:
# - the collision code outside collision/physics/ includes no physics header (physics builds on
#   collision, never the other way);
# - the audio engine's foundation (audio/core/base/) includes only itself and the result codes;
# - a caller outside the audio engine (the engine's sound layer, the rest of src/, tools/)
#   includes only the engine's public face, audio/api/;
# - the game's families (the sub-folders of game/) run one way, lowest first: a family includes
#   only those listed before it (it reaches a higher one through an interface of its own, as the
#   weapons reach their owner through weapons/WeaponOwner.h);
# - the game's own top level (the game object, the front end, the renderer, the templates only it
#   reads) sits above every family: a family includes none of it, save those still open (below).
# - code outside render/ casts nothing to the renderer's classes: it asks through
#   render/RenderView.h, or draws through RENDERER::Current() (as the families ask through their
#   own interfaces).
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
check_files("${base}" "." "^audio/core/base/[^/]+$|^audio/api/SonoResult\\.h$"
            "the audio foundation includes only itself and audio/api/SonoResult.h")

file(GLOB_RECURSE callers ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
list(FILTER callers EXCLUDE REGEX "/src/audio/")
file(GLOB_RECURSE sound ${ROOT}/src/audio/sound/*.h ${ROOT}/src/audio/sound/*.cpp)
list(APPEND callers ${sound})
check_files("${callers}" "^audio/" "^audio/api/[^/]+$|^audio/sound/"
            "outside the audio engine only audio/api/ is public")

set(game_families common cinematic level destructibles weapons characters spirits vehicles cameras)
# A folder of game/ missing from the families, which nothing would check, is reported too.
file(GLOB folders LIST_DIRECTORIES true ${ROOT}/src/game/*)
foreach(folder ${folders})
  get_filename_component(name ${folder} NAME)
  list(FIND game_families "${name}" at)
  if(IS_DIRECTORY ${folder} AND at EQUAL -1)
    set(errors "${errors}game_families: src/game/${name}/ is in no place of the order\n")
  endif()
endforeach()
# No family includes the top level: what they need of the game object and the interface they ask
# through common/GamePlay.h, common/GameFront.h and common/GameRoster.h, which those implement.
set(below "")
foreach(family ${game_families})
  file(GLOB_RECURSE files ${ROOT}/src/game/${family}/*.h ${ROOT}/src/game/${family}/*.cpp)
  set(above ${game_families})
  list(REMOVE_ITEM above ${family} ${below})
  check_files("${files}" "^game/[^/]+$" "^$" "game/${family} is below the game's top level")
  list(APPEND below ${family})
  if(above)
    list(JOIN above "|" alternatives)
    check_files("${files}" "^game/(${alternatives})/" "^$" "game/${family} is below game/{${alternatives}}")
  endif()
endforeach()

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
    set(errors "${errors}${rel}: ${l} (outside render/ the renderer is reached through render/RenderView.h or RENDERER::Current())\n")
  endforeach()
endforeach()

if(errors)
  message(FATAL_ERROR "Layer includes broken:\n${errors}")
endif()
message(STATUS "Layer includes: clean")
