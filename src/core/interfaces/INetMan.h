#pragma once
#include "core/objects/CmdBase.h"

namespace vossik {

// What the kernel needs of the network manager.
class INETMAN : public CMDBASE {
public:
    enum SessionType { LOCAL = 0, LAN = 1, LIVE = 2 };

    virtual void Receive() {}
    virtual void Send() {}
    virtual bool CanStartTransport() { return false; }
    // 0 when taken.
    virtual int32_t SetSessionType(int type) { sessionType = type; return 0; }
    virtual void EndSession() {}
    virtual void ShutdownTransport() {}

    bool started = false;
    bool inSession = false;
    int sessionType = LOCAL;
};

// Created and deleted by the kernel.
extern INETMAN* g_NetMan;
// Steps every registered player profile once a frame; installed by the network layer.
extern void (*g_UpdatePlayerProfiles)();

} // namespace vossik
