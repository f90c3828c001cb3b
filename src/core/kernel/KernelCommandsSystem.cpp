// The global command object's sound, effect, platform and diagnostic commands.
#include "core/kernel/KernelCommands.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/DeferredNotifyQueue.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/ISoundManager.h"
#include "core/kernel/KernelCommandsArgs.h"
#include "core/objects/SResult.h"

#include <string>

namespace vossik {

using namespace kcmd;

// The answer starts as false, so each early return below reports failure without setting it again.
// A missing resource system or sound manager ends in the same "not found" report as an unknown
// name.
void KERNELCOMMANDS::PlaySound(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(false);
    const char* name = Text(args, 1);
    ISOUNDMANAGER* sounds = g_Resources ? g_Resources->GetSoundManager() : nullptr;
    CMDBASE* sound = sounds ? sounds->FindSound(name) : nullptr;
    if (!sound) {
        ERRORLOG::LogError("%s> sound %s not found", "KERNELCOMMANDS::PlaySound", name);
        return;
    }
    if (sounds->IsLoopingSound(sound)) {
        ERRORLOG::LogError("using PlaySound with non-looping may lead to the sound looping for ever for the master %s",
                           name);
        return;
    }
    CMDBASE* instance = sounds->GetSoundInstance(name);
    if (!instance) {
        ERRORLOG::LogError("%s> could not get an instance of sound %s", "KERNELCOMMANDS::PlaySound", name);
        return;
    }
    // An instance that is already active is not activated a second time. The answer is read back
    // from the manager afterwards, so an activation that does not take effect leaves the script
    // with false.
    if (!sounds->IsInstanceActive(instance))
        sounds->ActivateInstance(instance);
    result.SetBool(sounds->IsInstanceActive(instance));
}

void KERNELCOMMANDS::PlayMusic(SRESULT& result, const CMDARGS& args)
{
    const float fade = OptionalFloat(args, 2, 1.0f);
    // With no sound manager the call is skipped and the answer is still true, so a script cannot
    // tell from it whether music started.
    if (ISOUNDMANAGER* sounds = g_Resources ? g_Resources->GetSoundManager() : nullptr)
        sounds->PlayMusic(Text(args, 1), fade);
    result.SetBool(true);
}

void KERNELCOMMANDS::StopMusic(SRESULT& result, const CMDARGS& args)
{
    // There is no name here, so the fade is argument 1, where PlayMusic has it as argument 2.
    const float fade = OptionalFloat(args, 1, 0.0f);
    if (ISOUNDMANAGER* sounds = g_Resources ? g_Resources->GetSoundManager() : nullptr)
        sounds->StopMusic(fade);
    result.SetBool(true);
}

// Key effects are the game layer's; these reach them through its hooks.
void KERNELCOMMANDS::KeyFxPlayAll(SRESULT& result, const CMDARGS& args)
{
    // The hook stays null until the effects layer installs it; until then the command does nothing
    // and still answers true.
    if (g_RestartAllKeyFx)
        g_RestartAllKeyFx();
    result.SetBool(true);
}

void KERNELCOMMANDS::KeyFxPauseAll(SRESULT& result, const CMDARGS& args)
{
    if (g_TogglePauseAllKeyFx)
        g_TogglePauseAllKeyFx();
    result.SetBool(true);
}

void KERNELCOMMANDS::GetRenderPassMask(SRESULT& result, const CMDARGS& args)
{
    // Results carry signed ints, so a mask with bit 31 set reaches the script as a negative number
    // with the same bits.
    result.SetInt(g_Resources ? int32_t(g_Resources->RenderLayerBit(Text(args, 1))) : 0);
}

// These answers are constants: neither the arguments nor the build's own settings are looked at,
// so a script takes the same branch in each build.
void KERNELCOMMANDS::IsWindows(SRESULT& result, const CMDARGS& args) { result.SetBool(true); }
void KERNELCOMMANDS::SupportsMRT(SRESULT& result, const CMDARGS& args) { result.SetBool(true); }
void KERNELCOMMANDS::InEditor(SRESULT& result, const CMDARGS& args) { result.SetBool(false); }
void KERNELCOMMANDS::IsDev(SRESULT& result, const CMDARGS& args) { result.SetBool(false); }
void KERNELCOMMANDS::IsDebug(SRESULT& result, const CMDARGS& args) { result.SetBool(false); }
void KERNELCOMMANDS::IsXenon(SRESULT& result, const CMDARGS& args) { result.SetBool(false); }
void KERNELCOMMANDS::IsWii(SRESULT& result, const CMDARGS& args) { result.SetBool(false); }
void KERNELCOMMANDS::IsPs3(SRESULT& result, const CMDARGS& args) { result.SetBool(false); }

void KERNELCOMMANDS::Log(SRESULT& result, const CMDARGS& args)
{
    Text(args, 1);
    result.SetBool(true);
}

void KERNELCOMMANDS::LogVal(SRESULT& result, const CMDARGS& args)
{
    // The value goes into a local, so the script gets only whether there was one. An expression
    // that yields 0 or false still answers true; only NOTSET answers false.
    SRESULT value;
    EvalArg(value, args, 1);
    result.SetBool(!value.Is(SRKIND::NOTSET));
}

void KERNELCOMMANDS::LogSwitch(SRESULT& result, const CMDARGS& args) { result.SetBool(true); }
void KERNELCOMMANDS::SetLogConfig(SRESULT& result, const CMDARGS& args) { result.SetBool(true); }
void KERNELCOMMANDS::SetLogLevel(SRESULT& result, const CMDARGS& args) { result.SetBool(true); }

void KERNELCOMMANDS::VerifyString(SRESULT& result, const CMDARGS& args)
{
    // Set before anything is resolved and not changed later: true says nothing about the text,
    // whose verdict arrives through the attribute.
    result.SetBool(true);
    const char16_t* text = u"";
    args.GetUnicodeStringArg(1, text);
    const char* attribute = Text(args, 3);
    std::string name;
    int32_t element = 0;
    // For "Label 2" this gives the name "Label" and element 2, and for plain "Label" element 0.
    // The index may be an expression, so it needs the caller's context.
    SplitAttribute(args, attribute, name, element);
    CMDBASE* object = ResolvePath(Text(args, 2), args.context);
    // When the path finds no object, or no queue exists, nothing is posted and this call leads to
    // no verdict.
    if (object && g_DeferredNotify)
        g_DeferredNotify->Post(text, uint32_t(element), object, name.c_str());
}

} // namespace vossik
