// The player input a character reads: commands by id, the mouse aim and its screen mapping,
// and the process-wide input source tests replace.
#include "game/characters/ShooterInput.h"

#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "game/common/GameFront.h"
#include "gui/input/Input.h"

namespace vossik {

namespace {
SHOOTERINPUT g_defaultInput;
SHOOTERINPUT* g_input = nullptr;
constexpr int kCommandIds = 64;

// The id of the registered command of that name; -1 when none.
int CommandId(INPUT& input, const char* name)
{
    for (int id = 0; id < kCommandIds; ++id)
        if (INPUTCOMMAND* c = input.GetCommand(id); c && c->tag != 0 && c->name == name)
            return id;
    return -1;
}
} // namespace

float SHOOTERINPUT::CommandValue(int32_t player, const char* name)
{
    INPUT* input = GetInput();
    const int id = input && name ? CommandId(*input, name) : -1;
    return id >= 0 ? input->GetCommandAnalogValue(player, id) : 0.0f;
}

bool SHOOTERINPUT::CommandJustPressed(int32_t player, const char* name)
{
    INPUT* input = GetInput();
    const int id = input && name ? CommandId(*input, name) : -1;
    return id >= 0 && input->IsCommandJustPressed(player, id);
}

int32_t SHOOTERINPUT::KeyboardMousePlayer()
{
    const IGAMEFRONT* gui = GameFront();
    return gui ? gui->KeyboardOwner() : -1;
}

bool SHOOTERINPUT::MouseAim()
{
    const IGAMEFRONT* gui = GameFront();
    return gui && gui->MouseAims();
}

VECTOR2 SHOOTERINPUT::MousePosition()
{
    const INPUT* input = GetInput();
    return input ? VECTOR2(input->mouse.x, input->mouse.y) : VECTOR2();
}

bool SHOOTERINPUT::WorldToScreen(const VECTOR3& point, VECTOR2& out)
{
    auto* camera = g_Renderer ? dynamic_cast<CAMERA*>(g_Renderer->GetActiveCamera()) : nullptr;
    if (!camera)
        return false;
    out = camera->WorldToScreen(point);
    return true;
}

SHOOTERINPUT& ShooterInput()
{
    return g_input ? *g_input : g_defaultInput;
}

void SetShooterInput(SHOOTERINPUT* input)
{
    g_input = input;
}

} // namespace vossik
