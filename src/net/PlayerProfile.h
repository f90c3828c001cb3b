#pragma once

namespace vossik {

// A player's profile.
class PLAYERPROFILE {
public:
    virtual ~PLAYERPROFILE() = default;
    virtual void Update() {}
};

// The profile kind the online service provides.
class PLAYERPROFILEONLINE : public PLAYERPROFILE {};

struct NETPLUGINSLOTS {
    class PLAYERPROFILE* (*PLAYERPROFILE)();
    NETPLUGINSLOTS();
};
extern NETPLUGINSLOTS NETPLUGINS;

// Start and end of the online game service (a file-backed stand-in with no network).
bool OnlineServiceInit();
void OnlineServiceShutdown();
bool IsOnlineServiceStarted();

} // namespace vossik
