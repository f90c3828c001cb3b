/*
 * Answers questions about named commands, the keyboard's owner, the mouse and a world point's
 * place on screen by asking the input system, ZIDER or the active camera anew on each call. When
 * the one asked is missing, the answer is a neutral value such as 0, false or -1. Callers go
 * through ShooterInput(), which gives the default object unless SetShooterInput has put another in
 * its place.
 */
#include "game/ShooterInput.h"

#include "Scene/Camera.h"
#include "core/App.h"
#include "core/IRenderer.h"
#include "game/Zider.h"
#include "gui/Input.h"

namespace vossik {

namespace {
SHOOTERINPUT g_defaultInput;
SHOOTERINPUT* g_input = nullptr;
constexpr int kCommandIds = 64;
} // namespace

float SHOOTERINPUT::CommandValue(int32_t player, const char* name)
{
    INPUT* input = GetInput();
    if (!input || !name)
        return 0.0f;
    for (int id = 0; id < kCommandIds; ++id)
        if (INPUTCOMMAND* c = input->GetCommand(id); c && c->tag != 0 && c->name == name)
            return input->GetCommandAnalogValue(player, id);
    return 0.0f;
}

bool SHOOTERINPUT::CommandJustPressed(int32_t player, const char* name)
{
    INPUT* input = GetInput();
    if (!input || !name)
        return false;
    for (int id = 0; id < kCommandIds; ++id)
        if (INPUTCOMMAND* c = input->GetCommand(id); c && c->tag != 0 && c->name == name)
            return input->IsCommandJustPressed(player, id);
    return false;
}

int32_t SHOOTERINPUT::KeyboardMousePlayer()
{
    const ZIDER* gui = ZIDER::Instance();
    return gui ? gui->keyboardOwner : -1;
}

bool SHOOTERINPUT::MouseAim()
{
    const ZIDER* gui = ZIDER::Instance();
    return gui && gui->mouseAim;
}

VECTOR2 SHOOTERINPUT::MousePosition()
{
    const INPUT* input = GetInput();
    return input ? VECTOR2(input->mouse.x, input->mouse.y) : VECTOR2();
}

// On false, out is left as it was, so test the result before using it.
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
    // The pointer is kept, not owned: the object must outlive its use here, and null brings the
    // default back.
    g_input = input;
}

} // namespace vossik
