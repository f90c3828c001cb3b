/*
 * Builds a scene in which a template car, its crew and a camera can be driven tick by tick. The
 * world's constructor registers the resource kinds, loads the ammo before the weapon that names
 * it, tunes the car, locks the scene and hooks in the crew class and the input; its destructor
 * takes the input and the lock back. A test then creates actors through the Make functions, sets
 * commands in the input and calls Step. What the vehicle does to its crew is read afterwards from
 * the crew log and from the crew members' own fields.
 */
#pragma once
// Vehicles in a scene: the destructible world with the projectile, weapon and vehicle kinds, an
// attachable kind ("PART") for wheels and chassis models, a crew class that records how the
// vehicle treats it, an input whose commands a test sets, and a template with realistic tuning
// (the template's default damping of 2000 stops every vehicle).
#include "DestructibleWorld.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Scene/Camera.h"
#include "core/objects/EngineRunners.h"
#include "game/characters/Shooter.h"
#include "game/characters/ShooterInput.h"
#include "game/vehicles/Vehicle.h"
#include "game/vehicles/VehicleMaster.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/Weapon.h"

#include <map>
#include <string>
#include <vector>

namespace vossik_test {

// Exits, boarding walks and chassis-gun calls, in the order the vehicle made them.
inline std::vector<std::string>& CrewLog()
{
    // One log for all users of this header. It outlives each world, so the VEHICLEWORLD
    // constructor clears it; otherwise a test would see the entries of the one before.
    static std::vector<std::string> s_log;
    return s_log;
}

// A crew member: AI mode 4 walks to the vehicle (when it walks at all), exits can be refused.
class CREWMEMBER : public SHOOTER {
public:
    bool GoToVehicle(ACTOR*) override
    {
        if (!walker)
            return false;
        // Saved so that StopGoingToVehicle can swap it back: from mode 2 the pair becomes 4 and 2
        // here, then 2 and 4 after the stop.
        previousAiMode = aiMode;
        aiMode = 4;
        return true;
    }
    bool StopGoingToVehicle() override
    {
        if (aiMode != 4)
            return false;
        std::swap(aiMode, previousAiMode);
        CrewLog().push_back(std::string("release:") + GetName());
        return true;
    }
    bool ExitVehicleAsPilot() override
    {
        CrewLog().push_back(std::string("pilot:") + GetName());
        // The entry above is written before this decision, so the log holds attempts to leave,
        // refused ones included.
        return refuseExit ? false : SHOOTER::ExitVehicleAsPilot();
    }
    bool ExitVehicleAsCopilot() override
    {
        CrewLog().push_back(std::string("copilot:") + GetName());
        // A member without a vehicle has nothing to leave and answers false, as a refusing one
        // does.
        if (refuseExit || vehicle == SAFEID())
            return false;
        vehicle = SAFEID();
        return true;
    }
    void BlendTurretAim(float angle) override { turretAim = angle; }
    // Records the direction and does not call the base class, so the shot exists only in this
    // list.
    void FireMainWeaponAlong(const VECTOR3& direction) override { chassisShots.push_back(direction); }

    bool walker = false;
    bool refuseExit = false;
    int32_t aiMode = 0;
    int32_t previousAiMode = 0;
    float turretAim = -1.0f;
    std::vector<VECTOR3> chassisShots;
};

// Commands held and pressed this frame, per player.
class TESTINPUT : public SHOOTERINPUT {
public:
    float CommandValue(int32_t player, const char* name) override
    {
        auto it = held.find(Key(player, name));
        return it == held.end() ? 0.0f : it->second;
    }
    bool CommandJustPressed(int32_t player, const char* name) override
    {
        // The key's presence decides, whatever bool is stored with it, so a test ends a press by
        // erasing the key.
        return pressed.count(Key(player, name)) != 0;
    }
    // Both maps use this key: player 1 and "Fire" give "1Fire".
    static std::string Key(int32_t player, const char* name) { return std::to_string(player) + name; }
    std::map<std::string, float> held;
    std::map<std::string, bool> pressed;
};

class PARTCOPY : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
};
class PARTMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    RESOURCE* CreateNewCopy() override { return new PARTCOPY(this); }
};
class PARTMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new PARTMASTER(name, this); }
    // The same code the world registers the manager under, and the prefix in "PART:wheel".
    const char* GetTypeCode() const override { return "PART"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

struct VEHICLEWORLD : DESTRUCTIBLEWORLD {
    VEHICLEWORLD()
    {
        // The kinds come first because the Load calls and the FindManager("VEHICLE") lookup below
        // need them.
        for (const RESOURCEKIND& kind :
             {RESOURCEKIND{"AMMO", "AMMO", 0x10, true}, RESOURCEKIND{"WEAPON", "WEAP", 0x10, true},
              RESOURCEKIND{"VEHICLE", "VEHI", 0x10, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        parts = new PARTMANAGER();
        registry->AddManager(parts, "PART", 0x10);
        parts->CreateAndAddMaster("wheel");
        parts->CreateAndAddMaster("body");
        Load("AMMO", Object("AMMOMASTER", "bullet", P("TimeLife", "5")));
        Load("WEAPON", Object("WEAPONMASTER", "gun", P("AmmoTemplate", "bullet", 0) + P("AmmoFireReload", "0.5", 0)));
        car = dynamic_cast<VEHICLEMASTER*>(registry->FindManager("VEHICLE")->CreateAndAddMaster("car"));
        // Realistic tuning: light damping, a firm suspension, four wheels at the corners.
        car->SetChasisDamping(0.5f);
        car->SetSuspensionDamping(5.0f);
        car->SetSuspension(20000.0f);
        car->SetEngineFoce(10000.0f);
        car->SetFriction(50.0f);
        car->SetWheelMass(50.0f);
        car->SetWheelAxisSize(0.4f);
        const VECTOR3 corners[4] = {VECTOR3(-1, 0, 1.5f), VECTOR3(1, 0, 1.5f), VECTOR3(-1, 0, -1.5f),
                                    VECTOR3(1, 0, -1.5f)};
        for (int32_t i = 0; i < 4; ++i) {
            car->SetWheelResource(i, LITESTRING("PART:wheel"));
            car->SetWheelPos(i, corners[i]);
            car->SetWheelRadius(i, 0.5f);
        }
        // Held until the destructor, so actors removed during a test stay in the table; ShotCount
        // leaves them out by their removed flag.
        scene.Lock();
        // From here on the scene makes a CREWMEMBER wherever the SHOOTER type is asked for; the
        // class has no type index of its own.
        g_ActorTypes.factories[SHOOTER::s_actorTypeIndex] = []() -> ACTOR* { return new CREWMEMBER(); };
        SetShooterInput(&input);
        CrewLog().clear();
        errors.Take();
    }
    ~VEHICLEWORLD()
    {
        // The input is a member and dies with this world, so the global pointer has to be dropped
        // first.
        SetShooterInput(nullptr);
        scene.Unlock();
    }

    VEHICLE* MakeVehicle(const char* name, const char* templ = "car", const VECTOR3& at = VECTOR3())
    {
        auto* v = dynamic_cast<VEHICLE*>(scene.CreateActor(VEHICLE::s_actorTypeIndex));
        v->SetName(name);
        v->OnCreate();
        v->SetPos(at);
        v->SetVehicleTemplate(LITESTRING(templ));
        // Manual activation leaves the start to the test: unlike MakeCrew and MakeCamera, this
        // function makes no SetActive call.
        v->SetActivation(ACTIVATION_MANUALLY);
        v->SetDeactivation(DEACTIVATION_MANUALLY);
        return v;
    }
    CREWMEMBER* MakeCrew(const char* name, int32_t team = TEAM_PLAYER0, bool ai = false)
    {
        auto* s = MakeActor<CREWMEMBER>(name, "");
        s->SetActivation(ACTIVATION_MANUALLY);
        s->SetDeactivation(DEACTIVATION_MANUALLY);
        s->SetActive(true);
        s->SetTeam(team);
        s->SetAIControlled(ai);
        return s;
    }
    CAMERA* MakeCamera()
    {
        auto* c = dynamic_cast<CAMERA*>(scene.CreateActor(CAMERA::s_actorTypeIndex));
        c->SetName("camera");
        c->OnCreate();
        c->SetActivation(ACTIVATION_MANUALLY);
        c->SetActive(true);
        return c;
    }
    void Step(ACTOR* a, float dt)
    {
        // The stamp grows by 1 per call whatever dt is, so two steps of 0.1 tick with stamps 1 and
        // 2 and no two ticks share one.
        stamp += 1.0f;
        a->Tick(dt, stamp);
    }
    size_t ShotCount()
    {
        size_t n = 0;
        ACTORTABLE& actors = scene.Actors();
        for (ACTOR* a = actors.First(); a; a = actors.Next(a))
            if (dynamic_cast<AMMO*>(a) && !a->removed)
                ++n;
        return n;
    }

    PARTMANAGER* parts = nullptr; // owned by the registry
    VEHICLEMASTER* car = nullptr;
    TESTINPUT input;
    float stamp = 0.0f;
};

} // namespace vossik_test
