#pragma once
// The fighter world with what weapons, grenades and vehicle seats need: a bullet and a grenade
// projectile, an effect kind with a "marker", collision primitives ("slab" boxes in the game's
// quadtree for floors and walls, "ball" spheres in group 64 that block a seat's exit), the vehicle
// kind with a template "car", and a weapon template maker.
#include "FighterWorld.h"

#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "fx/effects/FxManager.h"
#include "game/vehicles/Vehicle.h"
#include "game/vehicles/VehicleMaster.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/AmmoMaster.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"

#include <memory>
#include <vector>

namespace vossik_test {

struct FIGHTERWEAPONWORLD : FIGHTERWORLD {
    FIGHTERWEAPONWORLD()
    {
        registry->CreateKind(RESOURCEKIND{"VEHICLE", "VEHI", 0x10, true}, GameTemplateKindFactory("VEHICLE"));
        effects = new FXMANAGER();
        registry->AddManager(effects, "FX", 0x02);
        effects->CreateAndAddMaster("marker");
        colliders = new CPRIMITIVE3MANAGER();
        registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
        slab = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("slab"));
        slab->SetPrimitiveType(CPRIMITIVE3::kOOBox);
        slab->SetCollisionGroup(1);
        slab->SetCollisionMask(1);
        ball = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("ball"));
        ball->SetPrimitiveType(CPRIMITIVE3::kSphere);
        ball->SetCollisionGroup(64);
        Load("AMMO", Object("AMMOMASTER", "bullet", P("TimeLife", "5")) +
                         Object("AMMOMASTER", "grenade",
                                P("TimeLife", "1.5") + P("StartSpeed", "10") + P("Gravity", "0 -9.81 0")));
        car = dynamic_cast<VEHICLEMASTER*>(registry->FindManager("VEHICLE")->CreateAndAddMaster("car"));
        car->SetBoardingDistance(3.0f);
        errors.Take();
    }
    ~FIGHTERWEAPONWORLD()
    {
        for (auto& s : slabs)
            game.RemoveFromQuadTree(s->quadEntry);
    }

    SRESULT Command(ACTOR* a, const char* name, std::vector<SRESULT> args = {})
    {
        return LEVELACTORWORLD::Run(a, name, std::move(args));
    }
    WEAPONMASTER* Weapon(const char* name, int32_t clip, int32_t maximum)
    {
        auto* w = dynamic_cast<WEAPONMASTER*>(registry->FindManager("WEAPON")->CreateAndAddMaster(name));
        w->SetAmmoTemplate(0, LITESTRING("bullet"));
        w->SetClipBulletCount(clip);
        w->SetMaximumBulletCount(maximum);
        w->SetDiscountBullets(DISCOUNT_NONE);
        w->SetClipReloadTime(0.5f);
        return w;
    }
    // A box of the game's quadtree, centre c, edge lengths size, turned by r.
    DESTRUCTIBLE* Slab(const VECTOR3& c, const VECTOR3& size, const QUATERNION& r = QUATERNION())
    {
        auto a = std::make_unique<DESTRUCTIBLE>();
        a->actorFlags = kActorFloor;
        a->position = c;
        const float e = std::max(size.x, std::max(size.y, size.z));
        a->boundingBox.SetMinMax(VECTOR3(-e, -e, -e), VECTOR3(e, e, e));
        a->boundingBox.Update();
        auto* copy = static_cast<CPRIMITIVE3RESOURCE*>(slab->AcquireCopy());
        copy->SetPosition(c);
        copy->SetScale(size);
        copy->SetRotation(r);
        copy->SetActive(true);
        a->AddResource(copy->id);
        game.AddToQuadTree(a->quadEntry);
        slabs.push_back(std::move(a));
        return slabs.back().get();
    }
    // A sphere of radius scale / 2 in collision group 64.
    CPRIMITIVE3RESOURCE* Ball(const VECTOR3& at, float scale = 0.5f)
    {
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(ball->AcquireCopy());
        c->SetPosition(at);
        c->SetScale(VECTOR3(scale, scale, scale));
        c->SetActive(true);
        colliders->RebuildColliderArray();
        return c;
    }
    VEHICLE* Car(const char* name, const VECTOR3& at)
    {
        auto* v = dynamic_cast<VEHICLE*>(scene.CreateActor(VEHICLE::s_actorTypeIndex));
        v->SetName(name);
        v->OnCreate();
        v->SetPos(at);
        v->SetAng(QUATERNION());
        v->SetVehicleTemplate(LITESTRING("car"));
        return v;
    }

    FXMANAGER* effects = nullptr; // managers: owned by the registry
    CPRIMITIVE3MANAGER* colliders = nullptr;
    CPRIMITIVE3MASTER* slab = nullptr;
    CPRIMITIVE3MASTER* ball = nullptr;
    VEHICLEMASTER* car = nullptr;
    std::vector<std::unique_ptr<DESTRUCTIBLE>> slabs;
};

} // namespace vossik_test
