#pragma once
#include "core/CmdBase.h"

namespace vossik {

// The on-screen debug console, created after loading and updated every frame.
class IDEBUGCONSOLE : public CMDBASE {
public:
    virtual void Update() {}
};

} // namespace vossik
