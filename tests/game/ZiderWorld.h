#pragma once
// The game's user interface over the widget world of the interface tests: the game's classes
// registered, the game's template kinds, a game kernel, fake profiles, and the engine readings
// (queued loads, current pad) a test sets.
#include "../gui/WidgetWorld.h"
#include "GameTemplateTestUtil.h"

#include "core/objects/DeferredNotifyQueue.h"
#include "core/interfaces/IContentManager.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "game/common/GameConfig.h"
#include "game/play/GameLeastClasses.h"
#include "game/common/GameProfiles.h"
#include "game/common/ProfileRecord.h"
#include "game/front/KernelCommandsXA.h"
#include "game/front/KernelXA.h"
#include "game/templates/LevelConfig.h"
#include "game/front/Zider.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace zidertest {

using namespace vossik;
using namespace guitest;
using namespace vossik::test;

class TESTZIDER : public ZIDER {
public:
    int32_t QueuedLoads() const override { return queued; }
    bool LoadsFinished() const override { return finished; }
    int32_t CurrentPad() override { return pad; }
    int32_t queued = 0;
    bool finished = false;
    int32_t pad = -1;
};

// Profile 0 (and any other marked present) with a record, achievements and noted writes.
class FAKEPROFILES : public GAMEPROFILES {
public:
    bool Exists(int32_t slot) const override { return slot >= 0 && slot < kPlayers && present[size_t(slot)]; }
    bool IsRemote(int32_t slot) const override { return Exists(slot) && remote; }
    PROFILERECORD* Record(int32_t slot) override { return Exists(slot) ? &records[size_t(slot)] : nullptr; }
    bool Write(int32_t slot) override
    {
        writes.push_back(slot);
        return true;
    }
    bool Read(int32_t slot) override
    {
        reads.push_back(slot);
        return true;
    }
    int32_t ReadState(int32_t) const override { return readState; }
    int32_t WriteState(int32_t) const override { return writeState; }
    int32_t CheckAchievement(int32_t, int32_t index) const override
    {
        checked.push_back(index);
        return index == wonIndex ? 1 : 0;
    }
    bool WinAchievement(int32_t slot, ACHIEVEMENT achievement) override
    {
        won.push_back(achievement);
        writes.push_back(slot);
        return true;
    }
    bool GetLevelStats(int32_t, int32_t level, float out[STATS_COUNT]) const override
    {
        for (int32_t i = 0; i < STATS_COUNT; ++i)
            out[i] = float(level * 10 + i);
        return true;
    }
    std::u16string Name(int32_t slot) const override { return Exists(slot) ? u"Ada" : u""; }
    void SetVolumes(int32_t, float sound, float music) override { volumes = {sound, music}; }
    bool InNetworkSession() const override { return false; }
    std::u16string PeerProfileName(int32_t) const override { return {}; }
    void ResetLocalToSinglePlayer() override { ++singlePlayerResets; }

    std::array<bool, kPlayers> present{true, false, false, false};
    bool remote = false;
    std::array<PROFILERECORD, kPlayers> records{};
    std::vector<int32_t> writes; // the slots saved, in order
    std::vector<int32_t> reads;
    int32_t readState = 0, writeState = 0;
    int32_t wonIndex = -1;
    mutable std::vector<int32_t> checked;
    std::vector<int32_t> won;
    std::array<float, 2> volumes{-1.0f, -1.0f};
    int32_t singlePlayerResets = 0;
};

struct ZIDERWORLD : WIDGETWORLD {
    ZIDERWORLD()
    {
        RegisterGameTemplateClasses();
        for (const GAMEKIND& k : kGameTemplateKinds)
            registry->CreateKind(k.kind, GameTemplateKindFactory(k.kind.typeName));
        // The game's kernel stands where the world's did.
        g_Kernel = &gameKernel;
        gui->Shutdown();
        gui.reset();
        zider = new TESTZIDER();
        gui.reset(zider);
        g_Gui = zider;
        zider->Init();
        commands = std::make_unique<KERNELCOMMANDSXA>();
        g_KernelCommands = commands.get();
        SetGameProfiles(&profiles);
        KERNELCOMMANDSXA::s_saveProfilesHook = nullptr;
        errors.Take();
    }
    ~ZIDERWORLD()
    {
        EndGame();
        SetGameProfiles(nullptr);
        KERNELCOMMANDSXA::s_saveProfilesHook = nullptr;
        g_KernelCommands = nullptr;
        g_Kernel = &kernel;
    }
    VERURE* StartGame()
    {
        EndGame();
        game = new VERURE();
        g_Game = game;
        return game;
    }
    void EndGame()
    {
        if (g_Game == game)
            g_Game = nullptr;
        delete game;
        game = nullptr;
    }
    SRESULT Gui(const char* name, std::vector<SRESULT> args = {})
    {
        return Command(*zider, ZIDER::s_commands, name, std::move(args));
    }
    SRESULT Global(const char* name, std::vector<SRESULT> args = {})
    {
        return Command(*commands, KERNELCOMMANDSXA::s_commands, name, std::move(args));
    }
    GAMECONFIGMASTER* Config() { return GetGameConfig(); }
    // One interface update with this game step.
    void Step(float seconds)
    {
        gameKernel.gameStep = seconds;
        zider->Update();
    }

    // The world's kernel's own queue and content manager, given back once the game kernel (which
    // made and deletes its own) has gone.
    struct KERNELGLOBALS {
        KERNELGLOBALS() : notify(g_DeferredNotify), content(g_ContentManager) {}
        ~KERNELGLOBALS()
        {
            g_DeferredNotify = notify;
            g_ContentManager = content;
        }
        DEFERREDNOTIFYQUEUE* notify;
        ICONTENTMANAGER* content;
    } kernelGlobals;
    KERNELXA gameKernel;
    TESTZIDER* zider = nullptr; // owned by the world's interface pointer
    std::unique_ptr<KERNELCOMMANDSXA> commands;
    FAKEPROFILES profiles;
    VERURE* game = nullptr;
};

inline SRESULT Float(float v)
{
    SRESULT r;
    r.SetFloat(v);
    return r;
}

inline std::u16string Wide(const SRESULT& r)
{
    const char16_t* text = r.GetUnicodeString();
    return text ? text : u"";
}

} // namespace zidertest
