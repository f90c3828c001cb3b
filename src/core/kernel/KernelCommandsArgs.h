#pragma once
// Argument helpers shared by the global command object's handlers.
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"

#include <cstdint>
#include <string>

namespace vossik {

class CMDBASE;

namespace kcmd {

// Argument n as text: a STRING's text, "" for any other kind or an absent one; never null.
const char* Text(const CMDARGS& args, uint32_t n);
// Evaluates text in the caller's script type and context; the answer replaces result's.
void Eval(SRESULT& result, const CMDARGS& args, const char* text);
// Argument n taken as text and evaluated.
void EvalArg(SRESULT& result, const CMDARGS& args, uint32_t n);
// Runs text in the caller's script type and context; whether it ran.
bool Run(const CMDARGS& args, const char* text);
// The caller's actor (a SAFEID_ACTOR context that resolves in the scene), or null.
CMDBASE* CallerActor(const CMDARGS& args);
// Whether delays and waits of this caller follow real time (a control whose TimeSpace is real,
// among the interface's 1024; no other caller does).
bool CallerOnRealTime(const CMDARGS& args);
// The clock a caller's delays run on, real or game: its seconds, or its frame count; 0 without a
// kernel.
float ClockTime(bool realTime);
int32_t ClockFrames(bool realTime);
// An attribute argument, "name" or "name index" (an element of an array attribute): the name and
// the index evaluated in the caller's context; a plain name is element 0.
void SplitAttribute(const CMDARGS& args, const char* text, std::string& name, int32_t& element);
// Optional float argument n; fallback when absent.
float OptionalFloat(const CMDARGS& args, uint32_t n, float fallback);

} // namespace kcmd
} // namespace vossik
