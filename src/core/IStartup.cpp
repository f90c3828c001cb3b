#include "core/IStartup.h"

#include "core/App.h"
#include "core/IGui.h"
#include "core/IInput.h"
#include "core/IRenderer.h"
#include "core/IResources.h"
#include "core/Kernel.h"

namespace vossik {

void STARTUP::Start(float)
{
    // The progress bars are made in code once the texture, material and decal kinds exist;
    // until then there is nothing to wait for.
    state = LOADING;
}

void STARTUP::Step(float)
{
    if (!g_Resources || g_Resources->startupLoadingFinished) {
        state = FINISHING;
        return;
    }
    g_Resources->LoadNextManager();
    const int count = g_Resources->ManagerCount();
    progress = count > 0 ? float(g_Resources->NextManagerIndex()) / float(count) : 0.0f;
}

void STARTUP::Finish(float) { state = FINISHED; }

bool STARTUP::Update(float stepTime)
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
