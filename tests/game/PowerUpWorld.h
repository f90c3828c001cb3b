#pragma once
// The fighter world with power-up templates read from entity files and helpers that make active
// power-ups and step them with the game clock moved on.
#include "FighterWorld.h"

#include "game/actors/PowerUp.h"
#include "game/actors/PowerUpMaster.h"

namespace vossik_test {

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
