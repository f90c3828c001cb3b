# Runs the layer-include check on a small broken tree: it must fail and name exactly the
# offending includes, and none of the allowed ones (a family's own, and those of families below).
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECKER}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\r\n]+" " " text "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a broken tree")
endif()
foreach(expected
    "src/collision/Upward.cpp: includes collision/physics/PhysicLink.h"
    "src/audio/core/base/Upward.cpp: includes audio/dsp/SharedFFT.h"
    "src/audio/sound/Inside.cpp: includes audio/core/system/SystemI.h"
    "tools/t/Inside.cpp: includes audio/output/Output.h"
    "src/game/level/Upward.cpp: includes game/characters/Shooter.h"
    "src/game/weapons/Upward.cpp: includes game/characters/Shooter.h"
    "src/game/common/Upward.h: includes game/destructibles/Destructible.h"
    "src/game/common/Top.cpp: includes game/play/Verure.h"
    "src/game/stray/ is in no place of the order"
    "src/render/formats/Upward.cpp: includes render/device/Renderer.h"
    "src/render/textures/Upward.h: includes render/device/RenderTarget.h"
    "src/render/meshes/Top.cpp: includes render/Startup.h"
    "src/render/stray/ is in no place of the order"
    "src/core/Loose.h is at the top"
    "nothing in render/device includes render/shaders any more; close device>shaders"
    "src/gui/base/Reaches.cpp: includes gui/system/Gui.h"
    "src/gui/base/Reaches.cpp: includes gui/controls/GuiGroup.h"
    "src/gui/base/Reaches.h: includes gui/system/GuiLayer.h")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${expected}\n${out}${err}")
  endif()
endforeach()
foreach(allowed "Fine.cpp" "includes game/level/Level.h" "includes render/formats/VertexFormat.h"
                "close textures>device" "Reaches.cpp: includes gui/system/GuiLayer.h"
                "close base>system/GuiLayer.h"
                "includes game/common/ActorMessages.h"
                "includes audio/core/base/Thread.h" "includes audio/api/SonoResult.h" "includes audio/api/Sono.h")
  string(FIND "${text}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "reported an allowed include: ${allowed}\n${out}${err}")
  endif()
endforeach()
# A cast to the renderer's classes is reported outside render/ (each on its line), not inside.
foreach(expected "src/gui/system/CastsRenderer.cpp: bool Down() { return dynamic_cast<RENDERERDX9*>(g_Renderer)"
                 "src/gui/system/CastsRenderer.cpp: const void* Held(const IRENDERER* r) { return static_cast< const RENDERER *>(r)")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${expected}\n${out}${err}")
  endif()
endforeach()
foreach(allowed "OwnCast.cpp" "RenderView() !=")
  string(FIND "${text}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "reported an allowed line: ${allowed}\n${out}${err}")
  endif()
endforeach()
# The skeletal library reaches the engine only for the platform's byte order and asserts.
foreach(expected "src/animation/skel/base/Outward.cpp: includes platform/Clock.h"
                 "src/animation/skel/base/Outward.cpp: includes core/base/Log.h")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${expected}\n${out}${err}")
  endif()
endforeach()
foreach(allowed "includes animation/skel/base/SkelVector.h" "includes platform/Assert.h" "includes platform/ByteOrder.h")
  string(FIND "${text}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "reported an allowed include: ${allowed}\n${out}${err}")
  endif()
endforeach()
