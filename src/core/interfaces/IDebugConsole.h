#pragma once
#include "core/objects/CmdBase.h"

namespace vossik {

// The on-screen debug console, created after loading and updated every frame.
class IDEBUGCONSOLE : public CMDBASE {
public:
    virtual void Update() {}
    // Posts a line of text for the banner; other subsystems call it with fromQueue false.
    virtual void ShowOrQueue(const char* text, bool fromQueue) {}
};

// Created by the kernel once loading is over, deleted by it.
extern IDEBUGCONSOLE* g_DebugConsole;

} // namespace vossik
