// Installs the media kinds: the script tables of the video, webcam and movie templates, their
// managers' factories and the players.
#include "gui/media/MediaKinds.h"

#include "Resources/system/ResourceKinds.h"
#include "core/base/CallbackList.h"
#include "core/objects/RunnerRegistry.h"
#include "gui/media/FlashMaster.h"
#include "gui/media/VideoWin32Master.h"
#include "gui/media/WebcamWin32Master.h"

namespace vossik {

void RegisterMediaRunners()
{
    RUNNERCLASS* const classes[] = {&VIDEOWIN32MASTER::s_runner, &WEBCAMWIN32MASTER::s_runner};
    for (RUNNERCLASS* cls : classes)
        if (FindRunnerByTypeName(cls->typeName) < 0)
            RegisterRunner(*cls);
    CheckRunnerCount();
}

// Binds the media templates' script tables, installs their managers' factories and, once per
// process, adds the class registration to the start-up callbacks.
void InstallMediaKinds()
{
    runner::VIDEOMASTER.commands = VIDEOMASTER::s_commands;
    runner::VIDEOMASTER.attributes = VIDEOMASTER::s_attributes;
    runner::WEBCAMMASTER.commands = WEBCAMMASTER::s_commands;
    runner::WEBCAMMASTER.attributes = WEBCAMMASTER::s_attributes;
    runner::FLASHMASTER.commands = FLASHMASTER::s_commands;
    runner::FLASHMASTER.attributes = FLASHMASTER::s_attributes;
    SetEngineKindFactory("VIDEO", &MakeKindManager<VIDEOWIN32MANAGER>);
    SetEngineKindFactory("WEBCAM", &MakeKindManager<WEBCAMWIN32MANAGER>);
    SetEngineKindFactory("FLASH", &MakeKindManager<FLASHMANAGER>);
    static const bool appended = [] {
        ClassRegistrationCallbacks.Append(&RegisterMediaRunners);
        return true;
    }();
    (void)appended;
}

} // namespace vossik
