#pragma once
// The fighter world with power-up templates read from entity files and helpers that make active
// power-ups and step them with the game clock moved on.
#include "FighterWorld.h"

#include "game/common/GameProfiles.h"
#include "game/common/ProfileRecord.h"
#include "game/characters/PowerUp.h"
#include "game/characters/PowerUpMaster.h"

namespace vossik_test {

// Profiles with real records, for the relic bytes.
class RECORDPROFILES : public GAMEPROFILES {
public:
    bool Exists(int32_t slot) const override { return slot == 0; }
    bool IsRemote(int32_t) const override { return false; }
    PROFILERECORD* Record(int32_t slot) override { return Exists(slot) ? &record : nullptr; }
    bool Write(int32_t) override { return ++writes, true; }
    bool Read(int32_t) override { return true; }
    int32_t ReadState(int32_t) const override { return 0; }
    int32_t WriteState(int32_t) const override { return 0; }
    int32_t CheckAchievement(int32_t, int32_t) const override { return 0; }
    bool WinAchievement(int32_t, ACHIEVEMENT) override { return false; }
    bool GetLevelStats(int32_t, int32_t, float[STATS_COUNT]) const override { return false; }
    std::u16string Name(int32_t) const override { return {}; }
    void SetVolumes(int32_t, float, float) override {}
    bool InNetworkSession() const override { return false; }
    std::u16string PeerProfileName(int32_t) const override { return {}; }
    PROFILERECORD record;
    int32_t writes = 0;
};

struct POWERUPWORLD : FIGHTERWORLD {
    POWERUPMASTER* PowerUpTemplate(const char* name, const std::string& properties)
    {
        EXPECT_TRUE(Load("POWERUP", Object("POWERUPMASTER", name, properties)));
        RESOURCEMANAGER* m = registry->FindManager("POWERUP");
        return m ? dynamic_cast<POWERUPMASTER*>(m->GetMaster(name)) : nullptr;
    }
    // An active power-up of the template at p, facing +Z.
    POWERUP* PowerUp(const char* name, const char* templ, const VECTOR3& p = VECTOR3())
    {
        auto* pw = Make<POWERUP>(name);
        if (!pw)
            return nullptr;
        pw->SetActivation(ACTIVATION_MANUALLY);
        pw->SetDeactivation(DEACTIVATION_MANUALLY);
        pw->SetPos(p);
        pw->SetPowerUpTemplate(LITESTRING(templ));
        pw->SetActive(true);
        return pw;
    }
    // One frame of the actors with the game clock moved on first; as in the scene's own step,
    // actors removed meanwhile go at its end.
    void Tick(std::initializer_list<ACTOR*> actors, float dt)
    {
        kernel.gameTime += dt;
        scene.Lock();
        Step(actors, dt);
        scene.Unlock();
    }
};

} // namespace vossik_test
