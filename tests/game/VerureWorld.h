/*
 * Builds a complete set of global state for one game test and puts the previous state back when it
 * is destroyed. The constructor registers the actor types, swaps in its own scene and a scratch
 * game folder on disk, and creates the level configurations. Start() then puts a fresh game into
 * the shared game pointers, and Until() drives it frame by frame. Anything the game should find,
 * such as precache lists or the HUD templates, has to be written before the frames that read it.
 * Because the scene and folder are process-wide globals, worlds must be destroyed in the reverse
 * order of their creation.
 */
#pragma once
// The game object over the interface world: a scene with the game's actor types, a game folder
// for precache lists, two level configurations ("lvl.qxm" with id 1, "lvl2.qxm" with id 2) and a
// game object whose engine readings (loads finished, cinematic playing) the test sets.
#include "ZiderWorld.h"

#include "core/interfaces/IGame.h"
#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "core/base/CallbackList.h"
#include "core/kernel/App.h"
#include "game/play/GameClasses.h"
#include "game/templates/LevelConfig.h"
#include "game/play/Verure.h"
#include "game/characters/Fighter.h"
#include "game/level/Level.h"
#include "game/level/StartPos.h"
#include "gui/controls/GuiGroup.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace veruretest {

using namespace vossik;
using namespace zidertest;

class TESTVERURE : public VERURE {
public:
    bool ResourcesLoaded() const override { return loaded; }
    // Only counts the calls; `loaded` stays as the test left it however often the game steps its
    // resources.
    void StepResources() override { ++resourceSteps; }
    bool CinematicPlaying() const override { return cinematic; }
    // Constant, so time read through Clock() does not advance between frames.
    double Clock() const override { return 42.0; }
    bool loaded = true;
    bool cinematic = false;
    int32_t resourceSteps = 0;
};

struct VERUREWORLD : ZIDERWORLD {
    VERUREWORLD()
    {
        // The callback list is global, so entries from an earlier world are dropped first; the
        // game's types are appended before scene.Init() so that they are in the list by then.
        ActorTypeCallbacks.Clear();
        InstallSceneDefaults();
        ActorTypeCallbacks.Append([] { RegisterGameActorTypes(); });
        scene.Init();
        savedScene = g_Scene;
        g_Scene = &scene;
        // The process id keeps test processes running side by side out of each other's folder; two
        // worlds alive in one process would share it.
        folder = std::filesystem::temp_directory_path() / ("vossik_verure_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "data/precache");
        // The levels' maps: empty, but whole (a map that cannot be read is not played).
        std::filesystem::create_directories(folder / "data/maps");
        for (const char* map : {"lvl.qxm", "lvl2.qxm"})
            std::ofstream(folder / "data/maps" / map) << "<Vossik>\n</Vossik>\n";
        savedFolder = g_Shell.gameFolder;
        g_Shell.gameFolder = folder.string() + "/";
        // Null if the registry has no such manager, and Level() uses it unchecked, so this must
        // come before the two Level() calls.
        levels = dynamic_cast<LEVELCONFIGMANAGER*>(registry->FindManager("LEVELCONFIG"));
        first = Level("lvl", "lvl.qxm", 1);
        second = Level("lvl2", "lvl2.qxm", 2);
        errors.Take();
    }
    ~VERUREWORLD()
    {
        // The game ends while the global scene and folder still belong to this world; the actors
        // go next, before g_Scene stops pointing at their scene.
        EndGame();
        scene.DeleteAllActors();
        g_Scene = savedScene;
        g_Shell.gameFolder = savedFolder;
        ActorTypeCallbacks.Clear();
        std::filesystem::remove_all(folder);
    }
    LEVELCONFIGMASTER* Level(const char* name, const char* map, int32_t id)
    {
        auto* level = static_cast<LEVELCONFIGMASTER*>(levels->CreateAndAddMaster(name));
        level->SetLevelMap(LITESTRING(map));
        level->SetLevelId(id);
        return level;
    }
    // Writing the same name again replaces the file; the temporary stream closes it before the
    // call returns.
    void List(const std::string& name, const std::string& text)
    {
        std::ofstream(folder / "data/precache" / name) << text;
    }
    // Ends any running game first, so it can be called repeatedly in one test. `test` and `game`
    // are the same object, the first typed to reach the settable readings.
    TESTVERURE* Start()
    {
        EndGame();
        test = new TESTVERURE();
        game = test;
        g_Game = game;
        return test;
    }
    // Frames until the state reads `state` (at most `limit`); the frames it took.
    int Until(int32_t state, int limit = 40)
    {
        // The update comes before the check, so a state that already holds still costs one frame:
        // reached on the third update gives 3, never reached gives -1.
        for (int frame = 1; frame <= limit; ++frame) {
            game->Update();
            if (game->State() == state)
                return frame;
        }
        return -1;
    }
    // The HUD screen "hud/main": the groups "playersInGame" and "hud_pc", and "player1" to
    // "player4", each with "glb_score", "glb_gamertag", "life" and "ggr_base".
    void Hud()
    {
        LabelTemplate("hud/text");
        BarTemplate("hud/life");
        for (const char* base : {"hud/bases/white", "hud/bases/red", "hud/bases/blue", "hud/bases/yellow"})
            Group(base);
        Group("hud/ingame");
        Group("hud/pc");
        GUIGROUPMASTER* player = Group("hud/player");
        const char* entries[][2] = {{"GLBL:hud/text", "glb_score"},
                                    {"GLBL:hud/text", "glb_gamertag"},
                                    {"GPGB:hud/life", "life"},
                                    {"GGRP:hud/bases/white", "ggr_base"}};
        // The index ties the reference, name and size of one control together; the bound has to
        // match the rows of the table.
        for (int i = 0; i < 4; ++i) {
            player->SetControl(i, Text(entries[i][0]));
            player->SetControlName(i, Text(entries[i][1]));
            player->SetControlSize(i, VECTOR2(1.0f, 1.0f));
        }
        GUIGROUPMASTER* main = Group("hud/main");
        const char* groups[][2] = {{"GGRP:hud/ingame", "playersInGame"}, {"GGRP:hud/pc", "hud_pc"},
                                   {"GGRP:hud/player", "player1"},      {"GGRP:hud/player", "player2"},
                                   {"GGRP:hud/player", "player3"},      {"GGRP:hud/player", "player4"}};
        // The last four entries share one template, so the players can be told apart only by
        // control name.
        for (int i = 0; i < 6; ++i) {
            main->SetControl(i, Text(groups[i][0]));
            main->SetControlName(i, Text(groups[i][1]));
            main->SetControlSize(i, VECTOR2(1.0f, 1.0f));
        }
        Config()->SetHudGroup(Text("hud/main"));
    }
    // Number 1 looks up "player1". Null also when the control is not a group.
    GUIGROUP* HudPlayer(int number) const
    {
        GUILAYER* main = gui->MainLayer();
        if (!main || !main->group)
            return nullptr;
        return dynamic_cast<GUIGROUP*>(main->group->FindControl(("player" + std::to_string(number)).c_str()));
    }
    static SRESULT Str(const char* text)
    {
        SRESULT r;
        r.SetString(text);
        return r;
    }
    // T must be a registered actor type, as the cast is not checked. Name and position are set
    // first so that OnCreate() already sees them.
    template <class T> T* Make(const char* name, const VECTOR3& pos = VECTOR3())
    {
        auto* actor = dynamic_cast<T*>(scene.CreateActor(T::s_actorTypeIndex));
        actor->SetName(name);
        actor->SetPos(pos);
        actor->OnCreate();
        return actor;
    }

    SCENE scene;
    ISCENE* savedScene = nullptr;
    std::filesystem::path folder;
    std::string savedFolder;
    LEVELCONFIGMANAGER* levels = nullptr;
    LEVELCONFIGMASTER* first = nullptr;
    LEVELCONFIGMASTER* second = nullptr;
    TESTVERURE* test = nullptr; // the world's game
};

} // namespace veruretest
