#include "game/ShooterInput.h"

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

SHOOTERINPUT& ShooterInput()
{
    return g_input ? *g_input : g_defaultInput;
}

void SetShooterInput(SHOOTERINPUT* input)
{
    g_input = input;
}

} // namespace vossik
