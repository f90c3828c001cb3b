/*
 * Holds the replaceable profile factory and the online service's started flag.
 */
#include "net/PlayerProfile.h"

namespace vossik {

// The slot hides the type of the same name, hence the spelled-out `class PLAYERPROFILE`.
NETPLUGINSLOTS::NETPLUGINSLOTS() : PLAYERPROFILE([]() -> class PLAYERPROFILE* { return new class PLAYERPROFILE(); }) {}

NETPLUGINSLOTS NETPLUGINS;

namespace {
bool g_started = false;
} // namespace

bool OnlineServiceInit()
{
    g_started = true;
    return true;
}

void OnlineServiceShutdown() { g_started = false; }

bool IsOnlineServiceStarted() { return g_started; }

} // namespace vossik
