// The shooter's animation calls (actions, cycles, an action then a cycle, the upper-body layer,
// the paralysed spirit's shaking), the player slot's input device and the reading of a player's
// movement and aim input.
#include "core/kernel/FrameClock.h"
#include "game/characters/Shooter.h"

#include "animation/BonedModel.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "game/common/GameProfiles.h"
#include "game/characters/ShooterInput.h"
#include "gui/input/Input.h"
#include "platform/Random.h"

#include <cmath>
#include <cstring>

namespace vossik {

namespace {
// The game's clock in seconds; it stops while the game is paused.
float Clock()
{
    return KernelClock().gameTime;
}

// How far a paralysed model shakes in x and z, either way.
constexpr float kJitter = 0.04f;
// An action then a cycle blends only when the last animation started this long ago.
constexpr float kActionThenCycleBlendAfter = 0.1f;
} // namespace

BONEDMODELRESOURCE* SHOOTER::BonedModel() const
{
    return dynamic_cast<BONEDMODELRESOURCE*>(GetResourceInSlot(0));
}

void SHOOTER::PlayActionAnimation(const char* name, float blend, int32_t flags)
{
    BONEDMODELRESOURCE* model = BonedModel();
    if (!model)
        return;
    currentAnimation.Assign(name ? name : "");
    actionTimeLeft = model->GetAnimationDuration(name);
    (void)flags; // the recording model takes no play flags
    // Blended unless blends are blocked for a while (BlockBlends); a new action drops a pending cycle.
    if (blend > 0.0f && blendBlockTime < 0.0f)
        model->BlendAnimation(name, blend, false, 1.0f, 0.0f, 0, "");
    else
        model->PlayAnimation(name, false, 1.0f, 0.0f, 0, "");
    animationStartTime = Clock();
    pendingCycle.Assign("");
}

void SHOOTER::PlayCycleAnimation(const char* name, float blend)
{
    BONEDMODELRESOURCE* model = BonedModel();
    if (!model)
        return;
    actionTimeLeft = model->GetAnimationDuration(name);
    if (blend > 0.0f && blendBlockTime < 0.0f)
        model->BlendAnimation(name, blend, true, 1.0f, 0.0f, 0, "");
    // Without a blend, the cycle already playing is not restarted.
    else if (!name || std::strcmp(currentAnimation.CStr(), name) != 0)
        model->PlayAnimation(name, true, 1.0f, 0.0f, 0, "");
    currentAnimation.Assign(name ? name : "");
    animationStartTime = Clock();
    pendingCycle.Assign("");
}

void SHOOTER::PlayActionThenCycle(const char* action, const char* cycle, float blend, float cycleBlend)
{
    BONEDMODELRESOURCE* model = BonedModel();
    if (!model)
        return;
    currentAnimation.Assign(action ? action : "");
    pendingCycle.Assign(cycle ? cycle : "");
    pendingCycleBlend = cycleBlend;
    actionTimeLeft = model->GetAnimationDuration(action);
    if (blend > 0.0f && Clock() - animationStartTime > kActionThenCycleBlendAfter)
        model->BlendAnimation(action, blend, false, 1.0f, 0.0f, 0, "");
    else
        model->PlayAnimation(action, false, 1.0f, 0.0f, 0, "");
    // Dated back by the cycle's blend: a following action-then-cycle blends sooner.
    animationStartTime = Clock() - cycleBlend;
}

void SHOOTER::PlayUpperBodyCycle(const char* name, float blend)
{
    if (BONEDMODELRESOURCE* model = BonedModel())
        // On layer 1, masked to the upper body, over whatever the legs play.
        upperBodyId = model->BlendAnimation(name, blend, true, 1.0f, 0.0f, 1, kUpperBodyMask);
}

// Stops the upper-body cycle, blending out over blend seconds.
void SHOOTER::StopUpperBodyCycle(float blend)
{
    BONEDMODELRESOURCE* model = BonedModel();
    if (model && upperBodyId > 0)
        model->StopPlay(upperBodyId, blend);
    upperBodyId = -1;
}

void SHOOTER::PlayUpperBodyAction(const char* name, float blend)
{
    if (BONEDMODELRESOURCE* model = BonedModel())
        model->AddAnimation(name, blend, false, 1.0f, 0.0f, 1, 1.0f, blend, kUpperBodyMask);
}

void SHOOTER::FindBonedModel()
{
    BONEDMODELRESOURCE* model = BonedModel();
    jitterModel = model ? model->id : SAFEID();
    if (model)
        jitterOffset = model->offsetPosition;
}

// Moves the model a random few hundredths of a unit about its rest, as a paralysed character shakes.
void SHOOTER::JitterModel()
{
    BONEDMODELRESOURCE* model = BonedModel();
    if (!model || jitterModel == SAFEID() || model->id != jitterModel)
        return;
    const float x = float(Random15()) / float(kRandomMax) * (2.0f * kJitter) - kJitter;
    const float z = float(Random15()) / float(kRandomMax) * (2.0f * kJitter) - kJitter;
    model->SetOffsetPosition(jitterOffset + VECTOR3(x, 0.0f, z));
}

void SHOOTER::BindPlayerSlot(int32_t slot)
{
    playerSlot = slot;
    inputDevice = -1;
    if (IsAIControlled())
        return;
    INPUT* input = GetInput();
    // Offline the slot keeps the device the menus bound to it. In a session a remote player's slot
    // reads no local device, and a local one takes its profile's device; only slot 0 keeps the
    // devices it had as well.
    const GAMEPROFILES* profiles = GameProfiles();
    if (!profiles || !profiles->InNetworkSession()) {
        inputDevice = input ? input->GetPlayerDevice(slot) : -1;
        return;
    }
    if (profiles->IsRemote(slot)) {
        if (input)
            input->ClearPlayerDevices(slot);
        return;
    }
    inputDevice = profiles->InputDevice(slot);
    if (!input)
        return;
    if (slot != 0)
        input->ClearPlayerDevices(slot);
    if (inputDevice >= 0)
        input->SetInputDeviceForPlayerSlot(slot, inputDevice);
}

void SHOOTER::ReadMoveInput(int32_t player, VECTOR3& out) const
{
    SHOOTERINPUT& input = ShooterInput();
    // The first key set, else the second (the arrows).
    float x = input.CommandValue(player, "input/right") - input.CommandValue(player, "input/left");
    if (x == 0.0f)
        x = input.CommandValue(player, "input/right2") - input.CommandValue(player, "input/left2");
    float z = input.CommandValue(player, "input/up") - input.CommandValue(player, "input/down");
    if (z == 0.0f)
        z = input.CommandValue(player, "input/up2") - input.CommandValue(player, "input/down2");
    out = VECTOR3(x, 0.0f, z);
}

void SHOOTER::ReadAimInput(int32_t player, VECTOR3& out) const
{
    SHOOTERINPUT& input = ShooterInput();
    // The keyboard's player aims with the mouse: full deflection (1000, the stick's range) toward the
    // pointer from the character's chest as the screen shows it; screen y grows downward.
    if (player >= 0 && player == input.KeyboardMousePlayer()) {
        out = VECTOR3();
        VECTOR2 screen;
        if (!input.MouseAim() || !input.WorldToScreen(position + VECTOR3(0.0f, 1.5f, 0.0f), screen))
            return;
        const VECTOR2 mouse = input.MousePosition();
        VECTOR2 d(mouse.x - screen.x, mouse.y - screen.y);
        const float l2 = d.x * d.x + d.y * d.y;
        if (!(l2 > 0.0f))
            return;
        const float inv = 1.0f / std::sqrt(l2);
        out = VECTOR3(d.x * inv * 1000.0f, 0.0f, -d.y * inv * 1000.0f);
        return;
    }
    out = VECTOR3(input.CommandValue(player, "input/aimright") - input.CommandValue(player, "input/aimleft"), 0.0f,
                  input.CommandValue(player, "input/aimup") - input.CommandValue(player, "input/aimdown"));
}

void SHOOTER::CmdPlayAction(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    float blend = 0.0f;
    args.GetStringArg(1, name);
    args.GetFloatArg(2, blend);
    PlayAction(name, blend);
    result.SetBool(true);
}

void SHOOTER::CmdPlayCycle(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    float blend = 0.0f;
    args.GetStringArg(1, name);
    args.GetFloatArg(2, blend);
    PlayCycle(name, blend);
    result.SetBool(true);
}

void SHOOTER::CmdPlayActionThenCycle(SRESULT& result, const CMDARGS& args)
{
    const char* action = nullptr;
    const char* cycle = nullptr;
    float blend = 0.0f, cycleBlend = 0.0f;
    args.GetStringArg(1, action);
    args.GetStringArg(2, cycle);
    args.GetFloatArg(3, blend);
    args.GetFloatArg(4, cycleBlend);
    PlayActionThenCycle(action, cycle, blend, cycleBlend);
    result.SetBool(true);
}

void SHOOTER::CmdBlockBlends(SRESULT& result, const CMDARGS& args)
{
    float seconds = 0.0f;
    args.GetFloatArg(1, seconds);
    BlockBlends(seconds);
    result.SetBool(true);
}

} // namespace vossik
