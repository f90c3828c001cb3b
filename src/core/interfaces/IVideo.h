#pragma once
#include "core/objects/CmdBase.h"
#include "core/objects/RootNamespace.h"

namespace vossik {

class IVIDEOPLAYER;
class IVIDEORECORDER;
// Created and deleted by the kernel.
extern IVIDEOPLAYER* g_VideoPlayer;
extern IVIDEORECORDER* g_VideoRecorder;

// Enters a singleton's root-namespace name (once) and gives the object that name and handle.
inline void EnterRootNamespace(CMDBASE* object, const char* name, RootNamespaceFunction function)
{
    if (!IsRootNamespaceObjectRegistered(name))
        RegisterRootNamespaceObject(name, function);
    InitRootNamespaceObject(object, name);
}

// Video player and recorder singletons; the recorder is stepped once per frame. Each enters its
// root-namespace name ("videoplayer", "videorecorder") when it is made.
class IVIDEOPLAYER : public CMDBASE {
public:
    IVIDEOPLAYER()
    {
        EnterRootNamespace(this, "videoplayer", [] { return static_cast<CMDBASE*>(g_VideoPlayer); });
    }
    // Steps the live media once a frame; the renderer calls it at the start of its frame.
    virtual void Update() {}
};

class IVIDEORECORDER : public CMDBASE {
public:
    IVIDEORECORDER()
    {
        EnterRootNamespace(this, "videorecorder", [] { return static_cast<CMDBASE*>(g_VideoRecorder); });
    }
    virtual void Update() {}
};

} // namespace vossik
