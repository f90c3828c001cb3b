#include "audio/sound/SoundSonoManager.h"

namespace vossik {

namespace {
// The audio engine's system object is created here once its start-up path exists; until then
// the start only records that it was asked for.
bool g_started = false;
} // namespace

bool SOUNDSONOMANAGER::InitSONOSystem()
{
    g_started = true;
    return true;
}

bool SOUNDSONOMANAGER::IsSystemStarted() { return g_started; }

void ShutdownAudio() { g_started = false; }

} // namespace vossik
