// The start-up loading screen as the shell drives it: once per pass of the main loop while the
// resource registry loads one manager's templates per step; reports finished on the pass after
// Finish.
#include "core/kernel/IStartup.h"

#include "core/kernel/App.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"

namespace vossik {

void ISTARTUP::Start(float)
{
    // Nothing to draw, so nothing to wait for.
    state = LOADING;
}

void ISTARTUP::Step(float)
{
    if (!g_Resources || g_Resources->startupLoadingFinished) {
        state = FINISHING;
        return;
    }
    g_Resources->LoadNextManager();
    const int count = g_Resources->ManagerCount();
    progress = count > 0 ? float(g_Resources->NextManagerIndex()) / float(count) : 0.0f;
}

void ISTARTUP::Finish(float) { state = FINISHED; }

bool ISTARTUP::Update(float stepTime)
{
    if (g_Input)
        g_Input->Update();
    if (g_Gui)
        g_Gui->FrameUpdate();
    if (g_Resources)
        g_Resources->Update();
    if (g_Renderer)
        g_Renderer->Render();
    switch (state) {
    case WAITING: Start(stepTime); return false;
    case LOADING: Step(stepTime); return false;
    case FINISHING: Finish(stepTime); return false;
    default: return true;
    }
}

} // namespace vossik
