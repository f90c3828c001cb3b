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

    // The script commands. Those that answer no value answer true unless their note says
    // otherwise.

    // Actors and effects.
    // CreateActor(type, name): a new actor, named and created; outside a game it is made active at
    // once, since no level start will do it. False when none could be made.
    virtual void CreateActor(SRESULT& result, const CMDARGS& args);
    // Create(type, script): the script sets the new actor up before it is created; false when no
    // actor was made.
    virtual void Create(SRESULT& result, const CMDARGS& args);
    // CreateAttached(type, script): as Create, the new actor attached to the calling actor.
    virtual void CreateAttached(SRESULT& result, const CMDARGS& args);
    // SpawnPos(actorName): a copy of the named actor at the calling actor's position, under a new
    // unique name; false when the caller is no actor or an actor is missing.
    virtual void SpawnPos(SRESULT& result, const CMDARGS& args);
    // Delays, waits and conditions. Delays and waits run on the caller's clock: real time for an
    // interface control that runs on real time, game time for every other caller.
    // Delay(seconds, script), DelayFrames(frames, script): runs the script after that long; a delay
    // of 0 or less runs it at once and answers whether it ran.
    virtual void Delay(SRESULT& result, const CMDARGS& args);
    virtual void DelayFrames(SRESULT& result, const CMDARGS& args);
    // RandomDelay(low, high, script): a delay drawn evenly between the bounds.
    virtual void RandomDelay(SRESULT& result, const CMDARGS& args);
    // If(condition, scriptTrue [, scriptFalse]), or the chain
    // If(c1, s1, "elseif", c2, s2, ... ["else", sElse]): the first true condition runs its script,
    // "else" the last one. A missing script, a word other than elseif and else, or commands after
    // the else script are reported and answer false.
    virtual void If(SRESULT& result, const CMDARGS& args);
    // While(condition, body): evaluates the condition and runs the body until the condition is
    // false or the body fails (reported, false). Nothing bounds the loop: a condition that never
    // turns false hangs the caller.
    virtual void While(SRESULT& result, const CMDARGS& args);
    // Game and scene flow.
    // LoadScene(name): loads a scene file into the current scene.
    virtual void LoadScene(SRESULT& result, const CMDARGS& args);
    // Quit(): stops the application at the end of the frame with a success code.
    virtual void Quit(SRESULT& result, const CMDARGS& args);
    // StartGame([level]): makes the game object and loads the level when one is named; a second
    // game is refused, and so is a start while no game factory is registered.
    virtual void StartGame(SRESULT& result, const CMDARGS& args);
    // StartLevel and RestartLevel pass on to the game, when there is one.
    virtual void RestartLevel(SRESULT& result, const CMDARGS& args);
    // QuitGame([screen]): ends the game, optionally naming the screen to return to.
    virtual void QuitGame(SRESULT& result, const CMDARGS& args);
    virtual void StartLevel(SRESULT& result, const CMDARGS& args);
    // OrthoProject(on): switches the scene to an orthographic projection.
    virtual void OrthoProject(SRESULT& result, const CMDARGS& args);
    // CreateFX(effect, position [, zSort [, rotation]]): an effect placed in the world; true even
    // when the effect does not exist.
    virtual void CreateFX(SRESULT& result, const CMDARGS& args);
    virtual void InEditor(SRESULT& result, const CMDARGS& args);
    // RandInt(low, high): an int in [low, high], each equally likely; low when the range is empty.
    virtual void RandInt(SRESULT& result, const CMDARGS& args);
    // RandFloat(low, high): a float in [low, high]; low when the range is empty.
    virtual void RandFloat(SRESULT& result, const CMDARGS& args);
    // PlaySound(name): starts a copy of a one-shot sound. A looping sound is refused, since nothing
    // would ever stop the copy; true when the copy plays.
    virtual void PlaySound(SRESULT& result, const CMDARGS& args);
    // PlayMusic(name [, fade]) and StopMusic([fade]): the music track, faded over seconds (1 to
    // start, 0 to stop when not given).
    virtual void PlayMusic(SRESULT& result, const CMDARGS& args);
    virtual void StopMusic(SRESULT& result, const CMDARGS& args);
    // DetectGamepads(): looks for gamepads plugged in since the last detection.
    virtual void DetectGamepads(SRESULT& result, const CMDARGS& args);
    // Comparison and logic.
    // Eq, Ne, Lt, Le, Gt, Ge: Le and Ge are the negations of Gt and Lt, so two values that do not
    // order (a vector and a text) are both Le and Ge.
    virtual void Eq(SRESULT& result, const CMDARGS& args);
    virtual void Ne(SRESULT& result, const CMDARGS& args);
    virtual void Lt(SRESULT& result, const CMDARGS& args);
    virtual void Le(SRESULT& result, const CMDARGS& args);
    virtual void Gt(SRESULT& result, const CMDARGS& args);
    virtual void Ge(SRESULT& result, const CMDARGS& args);
    // And and Or stop at the first argument that decides them.
    virtual void And(SRESULT& result, const CMDARGS& args);
    virtual void Or(SRESULT& result, const CMDARGS& args);
    // Not(b): the negation of a bool argument.
    virtual void Not(SRESULT& result, const CMDARGS& args);
    // Arithmetic.
    // Add(a, b, ...): vectors add when the first argument is a vector (the rest read as vectors),
    // otherwise every argument is summed as a float.
    virtual void Add(SRESULT& result, const CMDARGS& args);
    // Sub(a, b): a vector difference or a float one; arguments past the second are ignored.
    virtual void Sub(SRESULT& result, const CMDARGS& args);
    // Mult(a, f, ...): a vector scaled by every factor, or the product of floats.
    virtual void Mult(SRESULT& result, const CMDARGS& args);
    // Div(a, d, ...): a vector divided by every divisor, or a float quotient. A first argument that
    // is neither answers the int 0; a zero divisor gives the float infinity, as C++ float does.
    virtual void Div(SRESULT& result, const CMDARGS& args);
    // Max and Min of any number of float arguments.
    virtual void Max(SRESULT& result, const CMDARGS& args);
    virtual void Min(SRESULT& result, const CMDARGS& args);
    // Logging.
    // Log(text): the argument is evaluated and nothing is written, whatever the reporter's switch.
    virtual void Log(SRESULT& result, const CMDARGS& args);
    // LogVal(expression): evaluates its argument (for its effects); whether it had a value.
    virtual void LogVal(SRESULT& result, const CMDARGS& args);
    // CleanDelayedIngameCommands(), CleanAllDelayedCommands(): drop the delayed scripts of every
    // list that have not started, those queued in game or all of them.
    virtual void CleanDelayedIngameCommands(SRESULT& result, const CMDARGS& args);
    virtual void CleanAllDelayedCommands(SRESULT& result, const CMDARGS& args);
    // StrLen(text): the length in characters (UTF-16 units for a wide text); 0 for other kinds.
    virtual void StrLen(SRESULT& result, const CMDARGS& args);
    // Vectors, rotations, colours and textures.
    // GetX, GetY, GetZ, GetW: a component of a vector, a rotation's angles, or a colour's channels.
    virtual void GetX(SRESULT& result, const CMDARGS& args);
    virtual void GetY(SRESULT& result, const CMDARGS& args);
    virtual void GetZ(SRESULT& result, const CMDARGS& args);
    virtual void GetW(SRESULT& result, const CMDARGS& args);
    // Constructors of the script value kinds from their components, in the order x, y, z, w;
    // CreateAng3 takes Euler angles in degrees, CreateRgb three channels 0..255.
    virtual void CreateV2(SRESULT& result, const CMDARGS& args);
    virtual void CreateV3(SRESULT& result, const CMDARGS& args);
    virtual void CreateV4(SRESULT& result, const CMDARGS& args);
    virtual void CreateAng3(SRESULT& result, const CMDARGS& args);
    virtual void CreateRgb(SRESULT& result, const CMDARGS& args);
    // CreateTextureDesc(name, frame): a texture and its frame, as texture attributes take them.
    virtual void CreateTextureDesc(SRESULT& result, const CMDARGS& args);
    // Platform and build queries: data scripts branch on these, so they answer as a release build
    // on Windows (IsWindows and SupportsMRT true; the others and InEditor false).
    virtual void IsDev(SRESULT& result, const CMDARGS& args);
    virtual void IsDebug(SRESULT& result, const CMDARGS& args);
    virtual void IsXenon(SRESULT& result, const CMDARGS& args);
    virtual void IsPs3(SRESULT& result, const CMDARGS& args);
    virtual void IsWindows(SRESULT& result, const CMDARGS& args);
    virtual void IsWii(SRESULT& result, const CMDARGS& args);
    // Interpolations and clocks.
    // CreateInterpolation(object, attribute, "from to seconds" [, option]): the values given as
    // text, converted by the attribute's own type when the interpolation starts.
    virtual void CreateInterpolation(SRESULT& result, const CMDARGS& args);
    // Interpolate(object, attribute, from, to, seconds [, option]): the values typed.
    virtual void Interpolate(SRESULT& result, const CMDARGS& args);
    // RemoveInterpolation(object, attribute): stops an interpolation of an object's attribute.
    virtual void RemoveInterpolation(SRESULT& result, const CMDARGS& args);
    // IncTimer(seconds): moves both kernel clocks forward at once.
    virtual void IncTimer(SRESULT& result, const CMDARGS& args);
    // GetTimeElapsed(): the frame's step in seconds, of game time for an actor and of real time
    // for any other caller; GetGameTimeElapsed(): the game clock's.
    virtual void GetTimeElapsed(SRESULT& result, const CMDARGS& args);
    virtual void GetGameTimeElapsed(SRESULT& result, const CMDARGS& args);
    // The clocks' totals in seconds since the program started.
    virtual void GetGameTotalTime(SRESULT& result, const CMDARGS& args);
    virtual void GetRealTotalTime(SRESULT& result, const CMDARGS& args);
    // Wait(seconds): suspends the calling script (a coroutine) until the caller's clock reaches the
    // time; only a language that can yield supports it, and a non-positive wait is refused (false).
    virtual void Wait(SRESULT& result, const CMDARGS& args);
    // WaitFrames(frames): like Wait, counted in frames of the caller's clock.
    virtual void WaitFrames(SRESULT& result, const CMDARGS& args);
    // Text.
    // GetUnistring(name): the localised text of a string resource, or "" when it has none.
    virtual void GetUnistring(SRESULT& result, const CMDARGS& args);
    // UniStringCat(a, b): two wide texts joined, cut at 511 units.
    virtual void UniStringCat(SRESULT& result, const CMDARGS& args);
    // ToString(value), ToUniString(value): a value's text form, at most 511 characters; a text of
    // the kind asked for is answered as it stands.
    virtual void ToString(SRESULT& result, const CMDARGS& args);
    virtual void ToUniString(SRESULT& result, const CMDARGS& args);
    // ToFormattedUniString(format, value): one value put into a printf-like wide format (see
    // FormatWideOne); a wide-text value is answered as it stands.
    virtual void ToFormattedUniString(SRESULT& result, const CMDARGS& args);
    // ToUniBinary(number [, width]), ToBinary(number [, width]): BinaryText of the number.
    virtual void ToUniBinary(SRESULT& result, const CMDARGS& args);
    virtual void ToBinary(SRESULT& result, const CMDARGS& args);
    // Diagnostics and the rest.
    // VerifyString(text, object, attribute): a text is posted to the deferred notifications, which
    // check it and write the verdict into the object's attribute later (the attribute may name an
    // element as "name index").
    virtual void VerifyString(SRESULT& result, const CMDARGS& args);
    // LogSwitch, SetLogConfig, SetLogLevel: no effect.
    virtual void LogSwitch(SRESULT& result, const CMDARGS& args);
    virtual void SetLogConfig(SRESULT& result, const CMDARGS& args);
    virtual void SetLogLevel(SRESULT& result, const CMDARGS& args);
    // SetDefaultInterpreter(name): makes the named language the one scripts without a language run
    // in; an unknown name is logged.
    virtual void SetDefaultInterpreter(SRESULT& result, const CMDARGS& args);
    // KeyFxPlayAll(), KeyFxPauseAll(): every keyframed effect restarted, or its pause toggled.
    virtual void KeyFxPlayAll(SRESULT& result, const CMDARGS& args);
    virtual void KeyFxPauseAll(SRESULT& result, const CMDARGS& args);
    // GetRenderPassMask(name): the mask bit of a named render layer (0 for an unknown one).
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
