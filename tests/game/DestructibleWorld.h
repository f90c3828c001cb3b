/*
 * Building the world points the process-wide scene, resources, kernel and command manager at its
 * own members, and tearing it down puts the saved pointers back. A test writes templates as XML,
 * loads them through the registry, then creates actors that name those templates, so templates go
 * in before the actors that use them. Scripts that run are collected by the recorder, and the game
 * object keeps a record of its calls while still passing them to the base class.
 */
#pragma once
// A scene with the game's classes and actor types, a registry holding the destructible, damage,
// interaction and game-configuration kinds read from a written entity file, the game object, a
// kernel whose game clock a test sets and a script interpreter that records "script@actor".
#include "../Scene/ScriptRunRecorder.h"
#include "../core/ErrorCapture.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/files/EntityFile.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "core/base/CallbackList.h"
#include "core/objects/CmdMgr.h"
#include "core/kernel/Kernel.h"
#include "game/level/Area.h"
#include "game/play/Game.h"
#include "game/play/GameLeastClasses.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/destructibles/Destructible.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vossik_test {

using namespace vossik;

// The last valid script type index. The recorder is registered under it, and it is the default
// script type while the world lives.
inline constexpr int32_t kRecType = kScriptTypeCount - 1;

// The game object with the calls rooms make of it noted before they run.
struct NOTINGVERURE : VERURE {
    struct CAMERAAREA {
        std::string area; // empty for none
        int32_t points = 0;
        float borders[4] = {}; // top, bottom, right, left
    };
    void SetCameraArea(const AREA* area, const float borders[4]) override
    {
        // A null area is recorded as an empty name with zero points. The name is copied into the
        // record, so the entry stays readable after the area is gone.
        CAMERAAREA call;
        call.area = area ? area->name : "";
        call.points = area ? area->PointCount() : 0;
        // The parameter is really a pointer, so the caller must pass at least four floats.
        std::copy(borders, borders + 4, call.borders);
        cameraAreas.push_back(call);
        VERURE::SetCameraArea(area, borders);
    }
    void OnCheckpointReached() override
    {
        ++checkpointsReached;
        VERURE::OnCheckpointReached();
    }
    void SaveCheckpointStats() override
    {
        ++checkpointSaves;
        VERURE::SaveCheckpointStats();
    }
    void ReviveAllPlayers() override
    {
        revives.push_back(movingPlayers);
        VERURE::ReviveAllPlayers();
    }
    std::vector<CAMERAAREA> cameraAreas;
    int32_t checkpointsReached = 0;
    int32_t checkpointSaves = 0;
    std::vector<bool> revives; // the moving-players flag as each revival began
};

struct DESTRUCTIBLEWORLD {
    DESTRUCTIBLEWORLD()
    {
        // These lists are global and outlive a world. They are emptied before the install calls,
        // since Run below would otherwise also run entries left from before.
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
        InstallSceneDefaults();
        InstallGameRegistration();
        LoadRunnersInformation();
        ClassRegistrationCallbacks.Run();
        scene.Init();
        savedScene = g_Scene;
        g_Scene = &scene;
        savedResources = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
        // Load finds its manager by these type names, so a test that needs another kind must
        // register it first, as the door tests do for DOOR.
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"INTERACTION", "INTE", 0x10, true},
                                         RESOURCEKIND{"DESTRUCTIBLE", "DSTR", 0x10, true},
                                         RESOURCEKIND{"DAMAGE", "DAMG", 0x10, true},
                                         RESOURCEKIND{"GAMECONFIG", "GMCG", 0x10, true},
                                         RESOURCEKIND{"PLATFORM", "PLAT", 0x10, true},
                                         RESOURCEKIND{"MARKER", "ITPT", 0x10, true},
                                         RESOURCEKIND{"POWERUP", "PWUP", 0x10, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        savedKernel = g_Kernel;
        g_Kernel = &kernel;
        savedCmdMgr = g_CmdMgr;
        recorder = new SCRIPTRUNRECORDER();
        cmdMgr.RegisterInterpreter(kRecType, recorder);
        g_CmdMgr = &cmdMgr;
        savedScriptType = GetDefaultScriptType();
        SetDefaultScriptType(kRecType);
        // The process id keeps test programs running at the same time out of each other's files.
        dir = std::filesystem::temp_directory_path().string() + "/vossik_dstr_" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(dir);
    }
    ~DESTRUCTIBLEWORLD()
    {
        // Actors go first, while the global pointers still lead to this world's scene, registry
        // and kernel.
        scene.DeleteAllActors();
        // The moved obstacles are static state, so they would otherwise carry over into the next
        // world.
        DESTRUCTIBLE::ClearMovedObstacles();
        SetDefaultScriptType(savedScriptType);
        g_CmdMgr = savedCmdMgr;
        g_Kernel = savedKernel;
        // The registry is destroyed before the global pointer is restored, so templates being
        // destroyed still see the registry they belong to.
        registry.reset();
        g_Resources = savedResources;
        g_Scene = savedScene;
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
        std::filesystem::remove_all(dir);
    }

    // Writes the objects (XML of <object> elements) into an entity file and loads it through the
    // manager of `typeName`.
    bool Load(const char* typeName, const std::string& objects)
    {
        // The counter gives each call a new file, templates0, templates1 and so on. The path has
        // no extension here; only the file on disk gets it.
        const std::string path = dir + "templates" + std::to_string(files++);
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // on disk before LoadMasters reads it.
        std::ofstream(path + ".qxr", std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vossik>\n" << objects << "</Vossik>\n";
        // The manager is used unchecked, so the type name must be a registered kind.
        return registry->FindManager(typeName)->LoadMasters(path.c_str());
    }
    // The arguments are inserted without escaping, so they must already be valid XML text.
    static std::string Object(const char* cls, const char* name, const std::string& properties)
    {
        return std::string(" <object type=\"") + cls + "\" name=\"" + name + "\" version=\"0\"><properties>" +
               properties + "</properties></object>\n";
    }
    // A negative index leaves the index attribute out, while 0 is written like other indexes.
    static std::string P(const char* key, const std::string& value, int index = -1)
    {
        // Scripts are in the recorder's language.
        return std::string("<p l=\"rec\" n=\"") + key + "\"" + (index >= 0 ? " i=\"" + std::to_string(index) + "\"" : "") +
               ">" + value + "</p>";
    }

    // An element given by its name.
    static std::string E(const char* key, const std::string& value, const char* element)
    {
        return std::string("<p n=\"") + key + "\" s=\"" + element + "\">" + value + "</p>";
    }

    template <class T = DESTRUCTIBLE> T* MakeActor(const char* name, const char* templateName)
    {
        // The cast yields null when the scene creates nothing or an actor of another class, and
        // the caller then gets null.
        auto* actor = dynamic_cast<T*>(scene.CreateActor(T::s_actorTypeIndex));
        if (!actor)
            return nullptr;
        actor->SetName(name);
        // Name and template are set before OnCreate, so creation already runs with both in place.
        actor->SetDestructibleTemplate(LITESTRING(templateName));
        actor->OnCreate();
        return actor;
    }
    // An actor of the scene standing in the player slot.
    ACTOR* PlaceShooter(int32_t slot)
    {
        auto* shooter = static_cast<ACTOR*>(scene.CreateActor(0));
        shooter->SetName(("shooter" + std::to_string(slot)).c_str());
        // The slot holds the actor's id, not its pointer.
        game.playerSlots[slot] = shooter->id;
        return shooter;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ERRORCAPTURE errors;
    SCENE scene;
    ISCENE* savedScene = nullptr;
    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* savedResources = nullptr;
    KERNEL kernel;
    KERNEL* savedKernel = nullptr;
    CMDMGR cmdMgr;
    CMDMGR* savedCmdMgr = nullptr;
    SCRIPTRUNRECORDER* recorder = nullptr; // owned by cmdMgr
    int32_t savedScriptType = 0;
    NOTINGVERURE game;
    std::string dir;
    int files = 0;
};

} // namespace vossik_test
