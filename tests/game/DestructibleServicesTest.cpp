// What a destructible makes and answers for others: hit effects and scripted effects, fire points
// on bones, slot resources and the actor, and clearing its collider slots.
#include "DestructibleWorld.h"

#include "Resources/system/AttachableMaster.h"
#include "animation/BonedModelBones.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/physics/PhysicBulletManager.h"
#include "collision/physics/PhysicBulletMaster.h"
#include "collision/physics/PhysicLink.h"
#include "Scene/PhysicWorld.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "fx/effects/FxManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vossik_test;

namespace {

// A model copy with one bone, "Muzzle", posed in the model.
class GUNCOPY : public ATTACHABLERESOURCE, public BONEDMODELBONES {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    VECTOR3 GetModelScale() const override { return VECTOR3(1, 1, 1); }
    int GetNumBones() const override { return 1; }
    // The bone lies off the model's origin and is turned as well, so an attach point that ignored
    // either its place or its rotation would miss the expected value.
    VECTOR3 GetBoneAbsTranslation(int) const override { return VECTOR3(0.0f, 1.0f, 0.5f); }
    QUATERNION GetBoneAbsRotation(int) const override { return QUATERNION::FromAngles(90.0f, 0.0f, 0.0f); }
    int GetBoneParentIndex(int) const override { return -1; }
    // The name must not be null, because strcmp reads it; -1 answers a name that is not the one
    // bone.
    int FindBoneIndex(const char* name) const override { return std::strcmp(name, "Muzzle") == 0 ? 0 : -1; }
    void GetBoneSpaceMatrix(int, MATRIX4& out) const override { out.SetIdentity(); }
    bool FindTagPosition(const char*, VECTOR3&) const override { return false; }
    PHYSICACTOR* GetOwnerPhysicActor() const override { return nullptr; }
};

class GUNMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
    // Slot resources made from this master are GUNCOPY objects, which is what lets the tests cast
    // GetSlotResource's answer and pose the gun by hand.
    RESOURCE* CreateNewCopy() override { return new GUNCOPY(this); }
};

class GUNMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUNMASTER(name, this); }
    // The same code stands before the colon in the "GUNM:rifle" names that the tests put into
    // slots.
    const char* GetTypeCode() const override { return "GUNM"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

// The rotation of v by q in double precision (q v q*), apart from the engine's code.
VECTOR3 Rotated(const QUATERNION& q, const VECTOR3& v)
{
    // The matrix below is a rotation only for a unit quaternion. For a quarter turn about z, z = w
    // = 0.7071, so r[0][0] is 0 and r[1][0] is 1, and (1, 0, 0) becomes (0, 1, 0).
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    const double in[3] = {v.x, v.y, v.z};
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = r[i][0] * in[0] + r[i][1] * in[1] + r[i][2] * in[2];
    return VECTOR3(float(out[0]), float(out[1]), float(out[2]));
}

// The tolerance is absolute and holds for each component by itself, so a test with larger rounding
// has to pass its own, as the physics test does with 1e-4.
void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Two templates differ in one property: "crate" names a hit effect and "plain" does not. The
// effect, gun and collider masters are added by name, without loading text for them.
struct DestructibleServices : ::testing::Test, DESTRUCTIBLEWORLD {
    DestructibleServices()
    {
        effects = new FXMANAGER();
        registry->AddManager(effects, "FX", 0x02);
        effects->CreateAndAddMaster("sparks");
        guns = new GUNMANAGER();
        registry->AddManager(guns, "GUNMODEL", 0x02);
        guns->CreateAndAddMaster("rifle");
        colliders = new CPRIMITIVE3MANAGER();
        registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
        colliders->CreateAndAddMaster("hull");
        Load("DESTRUCTIBLE", Object("DESTRUCTIBLEMASTER", "crate", P("Life", "100") + P("ReceiveHitFx", "sparks")) +
                                 Object("DESTRUCTIBLEMASTER", "plain", P("Life", "100")));
        // Reports made during setup are taken out here, so a later Take() shows what the test
        // itself caused.
        errors.Take();
    }
    // The pose, z sort and light mask are set to recognisable values, so a test can tell what a
    // made effect takes over from the actor and what it does not.
    DESTRUCTIBLE* Placed(const char* templateName)
    {
        DESTRUCTIBLE* d = MakeActor("d", templateName);
        d->SetPos(VECTOR3(1.0f, 2.0f, 3.0f));
        d->SetAng(QUATERNION::FromAngles(30.0f, 10.0f, 0.0f));
        d->SetZSort(4);
        d->SetLightMask(6);
        return d;
    }
    std::vector<ATTACHABLERESOURCE*> ActiveEffects()
    {
        std::vector<ATTACHABLERESOURCE*> out;
        // Being linked in the manager's list is not enough to count; the copy must also answer
        // Active(). A copy that is no attachable would still be counted, as a null entry, which is
        // why a caller checks the pointer before using it.
        for (RESOURCE* r = effects->firstActive; r; r = r->nextActive)
            if (r->Active())
                out.push_back(dynamic_cast<ATTACHABLERESOURCE*>(r));
        return out;
    }
    FXMANAGER* effects = nullptr;
    GUNMANAGER* guns = nullptr;
    CPRIMITIVE3MANAGER* colliders = nullptr;
};

TEST_F(DestructibleServices, HitsMakeTheTemplatesEffectAtTheContactPoint)
{
    DESTRUCTIBLE* d = Placed("crate");
    HITINFO hit;
    hit.point = VECTOR3(1.5f, 2.5f, 2.0f);
    hit.direction = VECTOR3(0.0f, 0.0f, 1.0f);
    hit.damages[0] = 5.0f;
    d->Hit(hit);
    std::vector<ATTACHABLERESOURCE*> made = ActiveEffects();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_NE(made[0], nullptr);
    EXPECT_EQ(made[0]->GetPosition(), hit.point);
    // Placed() gave the actor z sort 4, and the hit effect is expected ten above it. An effect
    // made through CreateMyFX is expected at 10 for the same actor, so the two paths must not be
    // merged without care.
    EXPECT_EQ(made[0]->zSort, 14);
    // The actor is turned by 30 and 10 degrees, yet the effect has no rotation: a hit effect does
    // not take the actor's turn.
    EXPECT_TRUE(made[0]->GetRotation().Equals(QUATERNION()));

    DESTRUCTIBLE* plain = Placed("plain");
    plain->Hit(hit);
    // The crate's effect is still active, so a total of one means that the second hit added
    // nothing.
    EXPECT_EQ(ActiveEffects().size(), 1u) << "no effect without ReceiveHitFx";
}

TEST_F(DestructibleServices, CreateMyFXPlacesTheEffectInTheActorsFrame)
{
    DESTRUCTIBLE* d = Placed("plain");
    const QUATERNION turn = QUATERNION::FromAngles(0.0f, 0.0f, 45.0f);
    ASSERT_TRUE(d->CreateMyFX("sparks", VECTOR3(0.0f, 1.0f, 2.0f), turn));
    std::vector<ATTACHABLERESOURCE*> made = ActiveEffects();
    ASSERT_EQ(made.size(), 1u);
    // The offset is in the actor's frame: it is turned by the actor's rotation first and then
    // added to the actor's position. The other order would turn the position too.
    ExpectNear(made[0]->GetPosition(), d->GetPos() + Rotated(d->GetRotation(), VECTOR3(0.0f, 1.0f, 2.0f)));
    // The given rotation, then the actor's: a local axis goes through both in turn.
    const VECTOR3 axis(1.0f, 0.0f, 0.0f);
    // A turned axis is compared instead of the quaternions' components, because q and -q stand for
    // the same rotation.
    ExpectNear(Rotated(made[0]->GetRotation(), axis), Rotated(d->GetRotation(), Rotated(turn, axis)));
    EXPECT_EQ(made[0]->zSort, 10);
    // The light mask comes from the actor, unlike the z sort just above.
    EXPECT_EQ(made[0]->lightMask, 6);
    EXPECT_EQ(made[0]->GetScale(), VECTOR3(1.0f, 1.0f, 1.0f));

    // Through the command table; an unknown name answers false without a report.
    SRESULT args[4];
    // Element 0 is the place of the command's name and stays unset here, so the effect's name,
    // position and rotation text start at element 1.
    args[1].SetString("nothing");
    args[2].SetV3(VECTOR3());
    args[3].SetString("0 0 0");
    SRESULT result;
    d->CmdCreateMyFX(result, CMDARGS(args, 4, 1, SAFEID()));
    EXPECT_FALSE(result.GetBool());
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_FALSE(d->CreateMyFX("", VECTOR3(), QUATERNION()));
    // The one effect is the first call's; neither the unknown nor the empty name has left a copy
    // behind.
    EXPECT_EQ(ActiveEffects().size(), 1u);
}

TEST_F(DestructibleServices, AttachPointsOnABoneAResourceOrTheActor)
{
    DESTRUCTIBLE* d = Placed("plain");
    d->SetActive(true);
    d->SetResources(2, LITESTRING("GUNM:rifle"));
    auto* gun = dynamic_cast<GUNCOPY*>(d->GetSlotResource(2));
    ASSERT_NE(gun, nullptr);
    // The gun gets a pose of its own, different from the actor's. The points expected for slot 2
    // are built from the gun's pose alone, so mixing in the actor's would show.
    gun->SetPosition(VECTOR3(4.0f, 0.0f, -1.0f));
    gun->SetRotation(QUATERNION::FromAngles(-20.0f, 0.0f, 15.0f));
    const VECTOR3 offset(0.25f, -0.5f, 1.0f);

    VECTOR3 at;
    QUATERNION turn;
    d->GetAttachPointTransform(2, "Muzzle", offset, at, turn);
    const QUATERNION bone = QUATERNION::Multiply(gun->GetBoneAbsRotation(0), gun->GetRotation());
    // The bone's place goes through the gun's frame, while the offset is turned by bone and gun
    // together and added last. The offset is therefore measured along the bone's axes, not the
    // model's.
    ExpectNear(at, gun->LocalToParent(gun->GetBoneAbsTranslation(0)) + Rotated(bone, offset));
    EXPECT_TRUE(turn.Equals(bone));

    // An unknown, an empty and a null bone name have the same result: the offset is taken in the
    // gun's own frame. The null has to be caught before FindBoneIndex, which would read it.
    for (const char* noBone : {"Missing", "", static_cast<const char*>(nullptr)}) {
        d->GetAttachPointTransform(2, noBone, offset, at, turn);
        ExpectNear(at, gun->LocalToParent(offset));
        EXPECT_TRUE(turn.Equals(gun->GetRotation()));
    }
    // Slot -1 does not exist and slot 5 was given nothing; both fall back to the actor's position
    // and rotation, even though a bone is named.
    for (int32_t slot : {-1, 5}) {
        d->GetAttachPointTransform(slot, "Muzzle", offset, at, turn);
        ExpectNear(at, d->GetPos() + Rotated(d->GetRotation(), offset));
        EXPECT_TRUE(turn.Equals(d->GetRotation()));
    }
}

TEST_F(DestructibleServices, ClearCollidersEmptiesOnlyColliderSlots)
{
    DESTRUCTIBLE* d = Placed("plain");
    d->SetActive(true);
    d->SetResources(0, LITESTRING("CLP3:hull"));
    d->SetResources(1, LITESTRING("GUNM:rifle"));
    d->SetResources(23, LITESTRING("CLP3:hull"));
    // These checks give the later null checks their meaning: slots that never held a collider
    // would pass those as well.
    ASSERT_NE(dynamic_cast<CPRIMITIVE3RESOURCE*>(d->GetSlotResource(0)), nullptr);
    ASSERT_NE(dynamic_cast<CPRIMITIVE3RESOURCE*>(d->GetSlotResource(23)), nullptr);
    SRESULT result;
    SRESULT name;
    d->CmdClearColliders(result, CMDARGS(&name, 1, 1, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    EXPECT_EQ(d->GetSlotResource(0), nullptr);
    EXPECT_EQ(d->GetSlotResource(23), nullptr);
    // The gun sits between the two colliders, so emptying a whole range of slots would be noticed
    // here.
    EXPECT_NE(dynamic_cast<GUNCOPY*>(d->GetSlotResource(1)), nullptr);
}

// A push of F over one step of a dynamic body of mass m adds F dt / m to its velocity: the
// difference from an equal body that was not hit, so gravity cancels.
TEST_F(DestructibleServices, HitsPushADynamicBody)
{
    RegisterPhysicBulletMaster();
    InstallPhysicsActors();
    // The hook has to be in place before SyncPhysics runs below, since that is where the links are
    // made.
    PHYSICMANAGER::s_createLink = &PHYSICBULLETMANAGER::CreateLink;
    auto* physics = new PHYSICBULLETMANAGER();
    physics->hasTemplateFile = true;
    registry->AddManager(physics, "PHYSIC", 0x10);
    physics->CreateWorld();
    physics->SetPhysicsEnabled(true);
    auto* body = static_cast<PHYSICBULLETMASTER*>(physics->CreateAndAddMaster("crate_body"));
    body->SetType(kPhysicDynamic);
    body->SetMass(2.0f);
    static_cast<CPRIMITIVE3MASTER*>(colliders->FindMaster("hull"))->SetPrimitiveType(CPRIMITIVE3::kSphere);
    kernel.gameStep = 1.0f / 60.0f;

    DESTRUCTIBLE* bodies[2] = {};
    for (int i = 0; i < 2; ++i) {
        // Body 0 is "hit" and body 1 is "still"; apart from name and place they are set up alike,
        // which the subtraction at the end relies on.
        DESTRUCTIBLE* d = bodies[i] = MakeActor(i ? "still" : "hit", "plain");
        d->SetActivation(ACTIVATION_MANUALLY);
        d->SetDeactivation(DEACTIVATION_MANUALLY);
        d->SetPos(VECTOR3(10.0f * float(i), 0.0f, 0.0f));
        d->SetActive(true);
        d->SetResources(0, LITESTRING("CLP3:hull"));
        d->SetPhysicMaster(LITESTRING("crate_body"));
        d->SetPhysic(true);
    }
    for (DESTRUCTIBLE* d : bodies)
        d->SyncPhysics(); // makes and sets up the link
    ASSERT_TRUE(bodies[0]->physicLink && bodies[1]->physicLink);
    // The expected gain is worked out from the mass, so it holds for a dynamic body only.
    ASSERT_TRUE(bodies[0]->HasDynamicPhysics());
    VECTOR3 before[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(bodies[i]->physicLink->GetLinearVelocity(before[i]));

    HITINFO hit;
    hit.point = bodies[0]->GetPos();
    // The direction has length 1 (0.36 + 0.64), so the push of 30 is the whole force.
    hit.direction = VECTOR3(0.6f, 0.0f, 0.8f);
    hit.push = 30.0f;
    bodies[0]->Hit(hit);
    // The hit must come before these two calls, because the velocities are read after this single
    // step.
    physics->PrePhysicUpdate();
    physics->PhysicStep();
    VECTOR3 after[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(bodies[i]->physicLink->GetLinearVelocity(after[i]));
    const VECTOR3 gained = (after[0] - before[0]) - (after[1] - before[1]);
    // 30 * (1/60) / 2 = 0.25, so the hit body should gain 0.15 along x and 0.2 along z.
    const float scale = hit.push * kernel.gameStep / 2.0f;
    ExpectNear(gained, VECTOR3(0.6f * scale, 0.0f, 0.8f * scale), 1e-4f);
}

} // namespace
