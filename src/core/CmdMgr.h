#pragma once

namespace vossik {

// The command manager: registers the scriptable classes and runs scripts, delayed scripts and
// value interpolations.
class CMDMGR {
public:
    CMDMGR() = default;
    virtual ~CMDMGR() = default;

    // Runs the class-registration callbacks (which hand out every class id), then initialises
    // each registered script interpreter.
    virtual void Init();
    // Due delayed scripts and running value interpolations.
    virtual void UpdateDelayedScripts() {}
};

} // namespace vossik
