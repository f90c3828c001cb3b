// What instances read of the running game each frame: the frame's time steps, the paused flag and
// where the listener (the active camera) is. Tests put their own in place.
#include "audio/sound/SoundEnvironment.h"

#include "core/kernel/FrameClock.h"
#include "Resources/system/IActor.h"
#include "core/kernel/App.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/PluginFactoryTable.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

namespace vossik {

namespace {
// The game's own environment, in force unless a test installed another; main thread only.
const SOUNDENVIRONMENT g_GameEnvironment;
const SOUNDENVIRONMENT* g_Environment = &g_GameEnvironment;
} // namespace

float SOUNDENVIRONMENT::RealStep() const { return KernelClock().realStep; }

// Game time stands still while the game is paused, so fades measured in it wait too.
float SOUNDENVIRONMENT::GameStep() const { return GamePaused() ? 0.0f : KernelClock().gameStep; }

bool SOUNDENVIRONMENT::GamePaused() const { return g_Game && g_Game->paused; }

bool SOUNDENVIRONMENT::GetListener(VECTOR3& position, VECTOR3& forward, VECTOR3& up) const
{
    auto* camera = g_Renderer ? dynamic_cast<IACTOR*>(g_Renderer->GetActiveCamera()) : nullptr;
    if (!camera)
        return false;
    position = camera->GetPos();
    camera->GetRotation().GetForwardAndUp(&forward, &up);
    return true;
}

const SOUNDENVIRONMENT& SOUNDENVIRONMENT::Current() { return *g_Environment; }

void SOUNDENVIRONMENT::Set(const SOUNDENVIRONMENT* environment)
{
    VSK_ASSERT(OnMainThread(), "the sound environment swapped off the frame's thread");
    g_Environment = environment ? environment : &g_GameEnvironment;
}

} // namespace vossik
