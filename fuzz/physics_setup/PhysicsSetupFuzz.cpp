// Bytes become an actor's physics parts and a ragdoll template on the five-bone stand-in model:
// set-up, four steps (a grab on the second, a release on the third), teardown. The physics world
// is costly to make (its broadphase and pools), so one is made per process and the templates an
// input changes are put back before the next. Each input frees all it allocates before it
// returns: otherwise the fuzzer takes every input for a possible leak and scans the whole heap.
#include "../../tests/animation/RagdollTestUtil.h"
#include "Resources/system/BgLoaders.h"

#include <cstring>

#include "collision/Capsule3.h"
#include "math/OOBox3.h"
#include "math/Plane3.h"
#include "math/Sphere.h"

using namespace vossik;
using namespace vossik::test;

namespace {

class BYTES {
public:
    BYTES(const uint8_t* d, size_t n) : m_data(d), m_size(n) {}
    uint8_t U8()
    {
        return m_at < m_size ? m_data[m_at++] : 0;
    }
    float F32()
    {
        uint8_t raw[4] = {U8(), U8(), U8(), U8()};
        uint32_t bits = uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 | uint32_t(raw[3]) << 24;
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    VECTOR3 V3() { return VECTOR3(F32(), F32(), F32()); }
    QUATERNION Q() { return QUATERNION(F32(), F32(), F32(), F32()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class WORLD {
public:
    WORLD()
    {
        fixture.EnableWorld();
        m_saved = static_cast<RAGDOLLMASTER*>(fixture.ragdolls->CreateAndAddMaster("saved"));
        m_saved->CopyFrom(fixture.doll);
    }
    // The templates as the fixture made them, and no reports left from the last input.
    void Reset()
    {
        fixture.doll->CopyFrom(m_saved);
        auto* limb = static_cast<PHYSICBULLETMASTER*>(fixture.manager->GetMaster("limb"));
        limb->SetType(kPhysicDynamic);
        limb->SetMass(1.0f);
        limb->SetContactsForPair(0);
        limb->SetFriction(0.5f);
    }
    // Deleted links wait out a few steps before they are freed; an empty world steps cheaply.
    void Drain()
    {
        for (int step = 0; step <= PHYSICMANAGER::kDeletionSteps && !fixture.manager->DeletionQueue().empty(); ++step)
            fixture.Step();
        fixture.errors.Take();
        fixture.manager->calls.clear();
    }

    RAGDOLLFIXTURE fixture;

private:
    RAGDOLLMASTER* m_saved = nullptr; // the template as the fixture made it; owned by its manager
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No loader threads: the fixture's templates load on this thread, and the idle polling of
    // sixteen loaders took a fourteenth of the target's processor time.
    static WORLD* world = (BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, new WORLD());
    world->Reset();
    RAGDOLLFIXTURE& fixture = world->fixture;
    BYTES in(data, size);
    auto* master = static_cast<PHYSICBULLETMASTER*>(fixture.manager->GetMaster("limb"));
    master->SetType(in.U8() % 5);
    master->SetMass(in.F32());
    master->SetContactsForPair(int8_t(in.U8()));

    FAKEACTOR actor("fuzzed");
    actor.position = in.V3();
    actor.rotation = in.Q();
    actor.scale = in.V3();
    const int parts = in.U8() % 6;
    for (int i = 0; i < parts; ++i) {
        FAKESLOT& slot = actor.slots[in.U8() % PHYSICACTOR::kResourceSlots];
        const VECTOR3 size = in.V3();
        switch (in.U8() % 4) {
        case 0: slot.collider = std::make_shared<OOBOX3>(VECTOR3(), size, QUATERNION()); break;
        case 1: slot.collider = std::make_shared<SPHERE3>(VECTOR3(), size.x); break;
        case 2: {
            auto capsule = std::make_shared<CAPSULE3>();
            capsule->Set(VECTOR3(), size, QUATERNION());
            slot.collider = capsule;
            break;
        }
        default: slot.collider = std::make_shared<PLANE3>(); break;
        }
        slot.pos = in.V3();
        slot.ang = in.Q();
        slot.bone = in.U8() & 1 ? "2,Head" : "";
    }
    PHYSICLINK* link = fixture.manager->GetNewLink("limb");
    fixture.manager->SetUpLinkForActor(&actor, link);

    RAGDOLLMASTER* doll = fixture.doll;
    static const char* const kBones[] = {"Pelvis", "Spine", "Head", "ArmL", "Hand", "Tail", ""};
    for (int b = 0; b < 6; ++b) {
        const int i = in.U8() % RAGDOLLMASTER::kMaxBodies;
        doll->SetBodyType(i, in.U8() % 5);
        doll->SetBodyBone(i, LITESTRING(kBones[in.U8() % 7]));
        doll->SetBodyPos(i, in.V3());
        doll->SetBodySize(i, in.V3());
        doll->SetBodyAng(i, in.Q());
        const uint8_t flags = in.U8();
        doll->SetBodyFlag<RAGDOLLBODY::kCanBeGrabbed>(i, flags & 1);
        doll->SetBodyFlag<RAGDOLLBODY::kIsCenterBone>(i, flags & 2);
    }
    for (int j = 0; j < 6; ++j) {
        const int i = in.U8() % RAGDOLLMASTER::kMaxJoints;
        doll->SetJointType(i, in.U8() % 5);
        doll->SetJointBody1(i, int8_t(in.U8()));
        doll->SetJointBody2(i, int8_t(in.U8()));
        doll->SetJointPivot1(i, in.V3());
        doll->SetJointOrient1(i, in.Q());
        const float x = in.F32(), y = in.F32(), z = in.F32(), w = in.F32();
        doll->SetJointLimits(i, VECTOR4(x, y, z, w));
    }
    FAKEMODEL model;
    model.scale = in.V3();
    model.bones[in.U8() % 5].parent = int8_t(in.U8()) % 6;
    FAKEFIGHTER owner("owner");
    model.ownerActor = &owner;
    {
        std::unique_ptr<MCRAGDOLL> ragdoll = fixture.Make(model);
        FAKEMODEL hands;
        hands.tags["GrabTag"] = in.V3();
        FAKEFIGHTER grabber("grabber");
        grabber.model = &hands;
        for (int step = 0; step < 4; ++step) {
            fixture.Step();
            if (ragdoll) {
                ragdoll->Step(1.0f / 60.0f);
                if (step == 1)
                    ragdoll->CheckForGrab(&grabber);
                if (step == 2 && (in.U8() & 1))
                    ragdoll->ReleaseGrab();
            }
        }
    }
    fixture.manager->DeleteLink(link);
    world->Drain();
    return 0;
}
