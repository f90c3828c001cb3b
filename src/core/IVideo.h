#pragma once
#include "core/CmdBase.h"

namespace vossik {

// Video player and recorder singletons; the recorder is stepped once per frame.
class IVIDEOPLAYER : public CMDBASE {};

class IVIDEORECORDER : public CMDBASE {
public:
    virtual void Update() {}
};

} // namespace vossik
