#pragma once
#include "core/CmdBase.h"

namespace vossik {

// What the shell and the kernel need of the user interface.
class IGUI : public CMDBASE {
public:
    virtual void Init() {}
    virtual void Shutdown() {}
    virtual void SetScreen(const char* name) {}
    virtual void FrameUpdate() {}
    virtual CMDBASE* GetCamera() { return nullptr; }
    virtual CMDBASE* GetCurrentScreen() { return nullptr; }
    virtual CMDBASE* GetMessageSystem() { return nullptr; }

    // Number of physics links, shown by the statistics display.
    int physicLinkCount = 0;
};

} // namespace vossik
