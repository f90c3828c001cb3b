#pragma once
// Game actors on a loopback session: the host (peer 0) and a client (peer 1) each hold a copy of
// every actor, made in lockstep from the templates the destructible world loads. Both sides
// share the game object and the registry; each has its own profiles, installed by Use(side).
#include "../net/Loopback.h"
#include "../net/NetTestHelpers.h"
#include "DestructibleWorld.h"
#include "core/objects/DeferredNotifyQueue.h"
#include "core/interfaces/IContentManager.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "game/common/GameProfiles.h"

#include <array>

namespace vossik_test {

// Which profiles exist, are remote, and on which peer each plays.
class STUBPROFILES : public GAMEPROFILES {
public:
    bool Exists(int32_t slot) const override { return slot >= 0 && slot < kPlayers && exists[size_t(slot)]; }
    bool IsRemote(int32_t slot) const override { return Exists(slot) && remote[size_t(slot)]; }
    int32_t PeerIndex(int32_t slot) const override { return Exists(slot) ? peer[size_t(slot)] : -1; }
    PROFILERECORD* Record(int32_t) override { return nullptr; }
    bool Write(int32_t) override { return false; }
    bool Read(int32_t) override { return false; }
    int32_t ReadState(int32_t) const override { return 0; }
    int32_t WriteState(int32_t) const override { return 0; }
    int32_t CheckAchievement(int32_t, int32_t) const override { return 2; }
    bool WinAchievement(int32_t, ACHIEVEMENT) override { return false; }
    bool GetLevelStats(int32_t, int32_t, float[STATS_COUNT]) const override { return false; }
    std::u16string Name(int32_t) const override { return {}; }
    void SetVolumes(int32_t, float, float) override {}
    bool InNetworkSession() const override { return true; }
    std::u16string PeerProfileName(int32_t) const override { return {}; }

    std::array<bool, 4> exists{};
    std::array<bool, 4> remote{};
    std::array<int32_t, 4> peer{-1, -1, -1, -1};
};

// The globals a kernel's constructor makes, as the loopback's kernel made them: the world's
// kernel makes its own over them, which the world gives back.
struct KERNELGLOBALS {
    KERNELGLOBALS() : notify(g_DeferredNotify), content(g_ContentManager) {}
    decltype(g_DeferredNotify) notify;
    decltype(g_ContentManager) content;
};

struct ACTORNETWORLD {
    ACTORNETWORLD()
    {
        delete g_DeferredNotify;
        delete g_ContentManager;
        g_DeferredNotify = first.notify;
        g_ContentManager = first.content;
        // The loopback replaced the kernel with its own; the world's game registration came after.
        g_Kernel = &s.kernel;
        s.Connect();
        // Player slots 0 and 1 play on the host and the client; each side sees its own as local.
        for (int i = 0; i < 2; ++i) {
            for (int slot = 0; slot < 2; ++slot) {
                profiles[i].exists[size_t(slot)] = true;
                profiles[i].remote[size_t(slot)] = slot != i;
                profiles[i].peer[size_t(slot)] = slot;
            }
        }
        w.game.slots[0].profile = 0;
        w.game.slots[1].profile = 1;
        Use(0);
        w.errors.Take();
    }
    ~ACTORNETWORLD()
    {
        // The actors go while their templates still exist.
        for (int i = 0; i < 2; ++i) {
            s.Use(i);
            s.side[i].scene.DeleteAllActors();
        }
        SetGameProfiles(nullptr);
        g_Scene = &w.scene;
    }
    void Use(int i)
    {
        s.Use(i);
        SetGameProfiles(&profiles[i]);
    }
    // The actor on both sides, under the same net id.
    template <class T = DESTRUCTIBLE> std::array<T*, 2> MakePair(const char* name, const char* templ, int32_t type = -1)
    {
        std::array<T*, 2> out{};
        for (int i = 0; i < 2; ++i) {
            Use(i);
            s.Net(i).lockstepCreation = 1;
            auto* a = dynamic_cast<T*>(s.side[i].scene.CreateActor(type >= 0 ? type : T::s_actorTypeIndex));
            if (a) {
                a->SetName(name);
                a->SetDestructibleTemplate(LITESTRING(templ));
                a->OnCreate();
                a->SetActive(true);
            }
            s.Net(i).lockstepCreation = 0;
            out[size_t(i)] = a;
        }
        Use(0);
        return out;
    }
    // One frame on both sides with each side's profiles; the actors are not stepped.
    void Frames(int n, float dt = 1.0f / 60.0f)
    {
        for (int f = 0; f < n; ++f) {
            FakeTicks() += int64_t(double(dt) * 1e9);
            s.kernel.realTime += dt;
            s.kernel.gameTime += dt;
            s.kernel.gameStep = dt;
            for (int i = 0; i < 2; ++i) {
                Use(i);
                s.Net(i).ReceiveStep();
                s.Net(i).SendStep();
            }
        }
        Use(0);
    }
    // The actor internal messages a side sent, without the head (type 5 and the net id).
    std::vector<std::vector<uint8_t>> Internal(int side)
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto& m : MessagesOfType(s.side[side].link->sent, NMT_ACTOR_INTERNAL))
            out.emplace_back(m.begin() + 9, m.end());
        return out;
    }
    void ClearSent()
    {
        for (int i = 0; i < 2; ++i)
            s.side[i].link->sent.clear();
    }
    std::vector<std::string> Runs()
    {
        std::vector<std::string> out = w.recorder->runs;
        w.recorder->runs.clear();
        return out;
    }

    LOOPSESSION s;
    KERNELGLOBALS first;
    DESTRUCTIBLEWORLD w;
    STUBPROFILES profiles[2];
};

} // namespace vossik_test
