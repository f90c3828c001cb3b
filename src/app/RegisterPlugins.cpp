// The program's registration step: the language list, the audio engine, the pack files, the
// graphics layer and the online service put into the factory table.
#include "app/RegisterPlugins.h"

#include "app/FrameCapture.h"

#include "Resources/packs/PackManager.h"
#include "ai/NavMesh.h"
#include "Resources/kinds/UniStringsManager.h"
#include "audio/sound/SoundSonoManager.h"
#include "collision/physics/PhysicBulletManager.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/script/ScriptInterpreterLua.h"
#include "core/objects/ScriptValue.h"
#include "game/AppXA.h"
#include "game/play/Game.h"
#include "game/play/GameClasses.h"
#include "game/play/ResourcesXA.h"
#include "game/play/SceneXA.h"
#include "game/front/Zider.h"
#include "gui/system/GraphicsLayer.h"
#include "net/GameProfilesXA.h"
#include "net/online/OnlineService.h"
#include "net/game/NetManXA.h"

#include <cstdlib>

namespace vossik {

namespace {
// english, french, italian, german, spanish
const int32_t kGameLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_FRENCH, LANGUAGE_ITALIAN, LANGUAGE_GERMAN,
                                  LANGUAGE_SPANISH, LANGUAGE_END};
} // namespace

void RegisterPlugins()
{
    UNISTRINGSMANAGER::SetLanguagesList(kGameLanguages);

    SOUNDSONOMANAGER::InstallFactories();
    // An unattended run can keep its sound as a file: VOSSIK_WAV=FILE.
    if (const char* wav = std::getenv("VOSSIK_WAV"))
        SOUNDSONOMANAGER::s_wavOutputFile = wav;
    SOUNDSONOMANAGER::InitSONOSystem();

    InstallPackFileLayer();
    StartupCallbacks.Append(&OpenGamePacks);

    RegisterGraphicsLayer();
    ClassRegistrationCallbacks.Append(&RegisterLuaInterpreter);
    SetDefaultScriptType(kScriptTypeLua);
    ResetEmptyScriptValues(kScriptTypeLua);

    // Its class follows the graphics layer's and the interpreter's, before the game's.
    InstallPhysicsLayer();

    OnlineServiceInit();
    GAMEPROFILESXA::Install();
    NETMANXA::Install();
    HandInGameClass(NETMANXA::s_runner);

    // The game's factories.
    PLUGINFACTORYTABLE.APP = &APPXA::Create;
    RESOURCESXA::Register();
    // The game's classes and actor types follow the engine's.
    InstallGameRegistration();
    InstallGameInterface();
    InstallGameSceneObjects();
    // Wraps the game's renderer when a run keeps its frames (VOSSIK_FRAMES_PNG).
    InstallFrameCapture();
    // The navigation worker lives from engine start-up to exit, independent of levels.
    InstallNavMeshUpdateThread();

    // Released after the file system, in this order.
    ShutdownCallbacks.Append(&ReleasePackFileLayer);
    ShutdownCallbacks.Append(&ShutdownAudio);
    ShutdownCallbacks.Append(&ReleaseGraphicsLayer);
    ShutdownCallbacks.Append(&OnlineServiceShutdown);
}

} // namespace vossik
