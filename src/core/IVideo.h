#pragma once
#include "core/CmdBase.h"
#include "core/Kernel.h"
#include "core/RootNamespace.h"

namespace vossik {

// Video player and recorder singletons; the recorder is stepped once per frame. Each enters its
// root-namespace name ("videoplayer", "videorecorder") when it is made.
class IVIDEOPLAYER : public CMDBASE {
public:
    IVIDEOPLAYER()
    {
        if (!IsRootNamespaceObjectRegistered("videoplayer"))
            RegisterRootNamespaceObject("videoplayer", [] { return static_cast<CMDBASE*>(g_VideoPlayer); });
        InitRootNamespaceObject(this, "videoplayer");
    }
};

class IVIDEORECORDER : public CMDBASE {
public:
    IVIDEORECORDER()
    {
        if (!IsRootNamespaceObjectRegistered("videorecorder"))
            RegisterRootNamespaceObject("videorecorder", [] { return static_cast<CMDBASE*>(g_VideoRecorder); });
        InitRootNamespaceObject(this, "videorecorder");
    }
    virtual void Update() {}
};

} // namespace vossik
