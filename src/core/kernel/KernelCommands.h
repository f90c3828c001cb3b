#pragma once
#include "core/objects/CmdBase.h"

#include <cstdint>
#include <string>

namespace vossik {

// The global command object: the commands every script can call without naming an object (Lua
// sees them as globals, the one-line language at the root of every lookup) and the TimeFactor
// attribute. One instance, created by the kernel through its factory slot.
class KERNELCOMMANDS : public CMDBASE {
public:
    KERNELCOMMANDS();
    ~KERNELCOMMANDS() override;

    VSK_RUNNER_TYPE(runner::KERNELCOMMANDS)
    // Runs a script template by name in the caller's context.
    void RunScript(SRESULT& result, const CMDARGS& args) override;
    // Copies TimeFactor from another global command object; false for any other class.
    bool CopyFrom(CMDBASE* source) override;
    // Root-namespace objects, then the scene's actors.
    CMDBASE* FindObjectInMyContext(const char* name) override;

    // Actors and effects.
    virtual void CreateActor(SRESULT& result, const CMDARGS& args);
    virtual void Create(SRESULT& result, const CMDARGS& args);
    virtual void CreateAttached(SRESULT& result, const CMDARGS& args);
    virtual void SpawnPos(SRESULT& result, const CMDARGS& args);
    // Delays, waits and conditions.
    virtual void Delay(SRESULT& result, const CMDARGS& args);
    virtual void DelayFrames(SRESULT& result, const CMDARGS& args);
    virtual void RandomDelay(SRESULT& result, const CMDARGS& args);
    virtual void If(SRESULT& result, const CMDARGS& args);
    virtual void While(SRESULT& result, const CMDARGS& args);
    // Game and scene flow.
    virtual void LoadScene(SRESULT& result, const CMDARGS& args);
    virtual void Quit(SRESULT& result, const CMDARGS& args);
    virtual void StartGame(SRESULT& result, const CMDARGS& args);
    virtual void RestartLevel(SRESULT& result, const CMDARGS& args);
    virtual void QuitGame(SRESULT& result, const CMDARGS& args);
    virtual void StartLevel(SRESULT& result, const CMDARGS& args);
    virtual void OrthoProject(SRESULT& result, const CMDARGS& args);
    virtual void CreateFX(SRESULT& result, const CMDARGS& args);
    virtual void InEditor(SRESULT& result, const CMDARGS& args);
    virtual void RandInt(SRESULT& result, const CMDARGS& args);
    virtual void RandFloat(SRESULT& result, const CMDARGS& args);
    virtual void PlaySound(SRESULT& result, const CMDARGS& args);
    virtual void PlayMusic(SRESULT& result, const CMDARGS& args);
    virtual void StopMusic(SRESULT& result, const CMDARGS& args);
    virtual void DetectGamepads(SRESULT& result, const CMDARGS& args);
    // Comparison and logic.
    virtual void Eq(SRESULT& result, const CMDARGS& args);
    virtual void Ne(SRESULT& result, const CMDARGS& args);
    virtual void Lt(SRESULT& result, const CMDARGS& args);
    virtual void Le(SRESULT& result, const CMDARGS& args);
    virtual void Gt(SRESULT& result, const CMDARGS& args);
    virtual void Ge(SRESULT& result, const CMDARGS& args);
    virtual void And(SRESULT& result, const CMDARGS& args);
    virtual void Or(SRESULT& result, const CMDARGS& args);
    virtual void Not(SRESULT& result, const CMDARGS& args);
    // Arithmetic.
    virtual void Add(SRESULT& result, const CMDARGS& args);
    virtual void Sub(SRESULT& result, const CMDARGS& args);
    virtual void Mult(SRESULT& result, const CMDARGS& args);
    virtual void Div(SRESULT& result, const CMDARGS& args);
    virtual void Max(SRESULT& result, const CMDARGS& args);
    virtual void Min(SRESULT& result, const CMDARGS& args);
    // Logging.
    virtual void Log(SRESULT& result, const CMDARGS& args);
    virtual void LogVal(SRESULT& result, const CMDARGS& args);
    virtual void CleanDelayedIngameCommands(SRESULT& result, const CMDARGS& args);
    virtual void CleanAllDelayedCommands(SRESULT& result, const CMDARGS& args);
    virtual void StrLen(SRESULT& result, const CMDARGS& args);
    // Vectors, rotations, colours and textures.
    virtual void GetX(SRESULT& result, const CMDARGS& args);
    virtual void GetY(SRESULT& result, const CMDARGS& args);
    virtual void GetZ(SRESULT& result, const CMDARGS& args);
    virtual void GetW(SRESULT& result, const CMDARGS& args);
    virtual void CreateV2(SRESULT& result, const CMDARGS& args);
    virtual void CreateV3(SRESULT& result, const CMDARGS& args);
    virtual void CreateV4(SRESULT& result, const CMDARGS& args);
    virtual void CreateAng3(SRESULT& result, const CMDARGS& args);
    virtual void CreateRgb(SRESULT& result, const CMDARGS& args);
    virtual void CreateTextureDesc(SRESULT& result, const CMDARGS& args);
    // Platform and build queries.
    virtual void IsDev(SRESULT& result, const CMDARGS& args);
    virtual void IsDebug(SRESULT& result, const CMDARGS& args);
    virtual void IsXenon(SRESULT& result, const CMDARGS& args);
    virtual void IsPs3(SRESULT& result, const CMDARGS& args);
    virtual void IsWindows(SRESULT& result, const CMDARGS& args);
    virtual void IsWii(SRESULT& result, const CMDARGS& args);
    // Interpolations and clocks.
    virtual void CreateInterpolation(SRESULT& result, const CMDARGS& args);
    virtual void Interpolate(SRESULT& result, const CMDARGS& args);
    virtual void RemoveInterpolation(SRESULT& result, const CMDARGS& args);
    virtual void IncTimer(SRESULT& result, const CMDARGS& args);
    virtual void GetTimeElapsed(SRESULT& result, const CMDARGS& args);
    virtual void GetGameTimeElapsed(SRESULT& result, const CMDARGS& args);
    virtual void GetGameTotalTime(SRESULT& result, const CMDARGS& args);
    virtual void GetRealTotalTime(SRESULT& result, const CMDARGS& args);
    virtual void Wait(SRESULT& result, const CMDARGS& args);
    virtual void WaitFrames(SRESULT& result, const CMDARGS& args);
    // Text.
    virtual void GetUnistring(SRESULT& result, const CMDARGS& args);
    virtual void UniStringCat(SRESULT& result, const CMDARGS& args);
    virtual void ToString(SRESULT& result, const CMDARGS& args);
    virtual void ToUniString(SRESULT& result, const CMDARGS& args);
    virtual void ToFormattedUniString(SRESULT& result, const CMDARGS& args);
    virtual void ToUniBinary(SRESULT& result, const CMDARGS& args);
    virtual void ToBinary(SRESULT& result, const CMDARGS& args);
    // Diagnostics and the rest.
    virtual void VerifyString(SRESULT& result, const CMDARGS& args);
    virtual void LogSwitch(SRESULT& result, const CMDARGS& args);
    virtual void SetLogConfig(SRESULT& result, const CMDARGS& args);
    virtual void SetLogLevel(SRESULT& result, const CMDARGS& args);
    virtual void SetDefaultInterpreter(SRESULT& result, const CMDARGS& args);
    virtual void KeyFxPlayAll(SRESULT& result, const CMDARGS& args);
    virtual void KeyFxPauseAll(SRESULT& result, const CMDARGS& args);
    virtual void GetRenderPassMask(SRESULT& result, const CMDARGS& args);
    virtual void SupportsMRT(SRESULT& result, const CMDARGS& args);

    virtual const char* GetGameFolder();
    virtual void SetTimeFactor(float factor) { timeFactor = factor; }
    float GetTimeFactor() const { return timeFactor; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    // Scales the measured game step.
    float timeFactor = 1.0f;
};

// The characters '0' and '1' of the number's 32 bits, most significant first: without a width
// from the highest set bit ("0" for 0); with one, the lowest `width` bits (32 or more, or
// negative: all 32; 0: from the highest set bit).
std::string BinaryText(int32_t number, bool hasWidth, int32_t width);

// The global command object: created and deleted by the kernel.
extern KERNELCOMMANDS* g_KernelCommands;
// Installed by the effects layer: every active keyframed effect restarted, or paused and resumed.
extern void (*g_RestartAllKeyFx)();
extern void (*g_TogglePauseAllKeyFx)();

} // namespace vossik
