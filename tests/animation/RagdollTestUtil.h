/*
 * Provides what a test needs to build an MCRAGDOLL without model files or the game. RAGDOLLFIXTURE
 * fills a template named "doll", and Make runs Init for it on the caller's model, which supplies
 * the bones, tags and owner. The joints the ragdoll asks for pass through JOINTRECORDER, which
 * notes them and still has them built, so a test can check both the requests and the resulting
 * world. The fixture's constructor does not enable the world: a test does that before Make, or
 * Init refuses.
 */
#pragma once
// A five-bone stand-in model, a stand-in fighter and the ragdoll templates for the ragdoll tests.
#include "../collision/PhysicTestUtil.h"

#include <map>

#include "animation/AnimationTemplates.h"
#include "animation/BonedModelBones.h"
#include "animation/McRagdoll.h"
#include "animation/RagdollFighter.h"
#include "animation/RagdollMaster.h"

namespace vossik::test {

// The pose is absolute and not relative to the parent: Hand's x of 0.7 is ArmL's 0.3 plus 0.4.
// Moving a bone therefore does not carry its children along.
struct FAKEBONE {
    std::string name;
    int parent;
    VECTOR3 translation;
    QUATERNION rotation;
};

// Pelvis - Spine - Head, Spine - ArmL - Hand; bind pose = the pose at creation.
class FAKEMODEL : public BONEDMODELBONES {
public:
    FAKEMODEL()
    {
        bones = {{"Pelvis", -1, VECTOR3(0.0f, 1.0f, 0.0f), QUATERNION::FromAngles(10.0f, 0.0f, 0.0f)},
                 {"Spine", 0, VECTOR3(0.0f, 1.4f, 0.1f), QUATERNION::FromAngles(10.0f, 5.0f, 0.0f)},
                 {"Head", 1, VECTOR3(0.0f, 1.8f, 0.1f), QUATERNION::FromAngles(0.0f, 0.0f, 15.0f)},
                 {"ArmL", 1, VECTOR3(0.3f, 1.5f, 0.0f), QUATERNION::FromAngles(0.0f, 90.0f, 0.0f)},
                 {"Hand", 3, VECTOR3(0.7f, 1.5f, 0.0f), QUATERNION::FromAngles(20.0f, 90.0f, 0.0f)}};
    }
    VECTOR3 GetModelScale() const override { return scale; }
    int GetNumBones() const override { return int(bones.size()); }
    VECTOR3 GetBoneAbsTranslation(int b) const override { return bones[size_t(b)].translation; }
    QUATERNION GetBoneAbsRotation(int b) const override { return bones[size_t(b)].rotation; }
    int GetBoneParentIndex(int b) const override { return bones[size_t(b)].parent; }
    int FindBoneIndex(const char* name) const override
    {
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].name == name)
                return int(i);
        // The template's body on "Tail" ends here, which is how the tests get a body without a
        // record.
        return -1;
    }
    void GetBoneSpaceMatrix(int b, MATRIX4& out) const override
    {
        // Builds the bone's present pose with the translation in row 3 and inverts it. A test that
        // moves a bone thus moves its bind pose too, and the two still cancel.
        bones[size_t(b)].rotation.GetMatrix(out);
        const VECTOR3& t = bones[size_t(b)].translation;
        out.At(3, 0) = t.x, out.At(3, 1) = t.y, out.At(3, 2) = t.z;
        out.Invert();
    }
    bool FindTagPosition(const char* name, VECTOR3& out) const override
    {
        // A null name is looked up as an empty one, since building the std::string key from null
        // would be undefined. On a miss, out is left untouched.
        auto it = tags.find(name ? name : "");
        if (it == tags.end())
            return false;
        out = it->second;
        return true;
    }
    PHYSICACTOR* GetOwnerPhysicActor() const override { return ownerActor; }

    std::vector<FAKEBONE> bones;
    // Reported to the ragdoll but not applied to the bone translations above.
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    std::map<std::string, VECTOR3> tags;
    // Not owned; an owner set here has to outlive its use by the ragdoll.
    PHYSICACTOR* ownerActor = nullptr;
};

// A fighter for builds without the game library (the physics set-up fuzz target).
class FAKEFIGHTER : public FAKEACTOR, public RAGDOLLFIGHTER {
public:
    // RAGDOLLFIXTURE hands this same number to MCRAGDOLL::s_fighterTypeIndex, so both must come
    // from this constant.
    static constexpr int32_t kType = 12;
    using FAKEACTOR::FAKEACTOR;
    int32_t GetActorTypeIndex() const override { return kType; }
    void SetPos(const VECTOR3& p) override { position = p; }
    void ReleasePhysics() override { ++released; }
    void SetRagdoll(MCRAGDOLL* r) override { ragdoll = r; }
    const char* GetRagdollGrabBone() const override { return "GrabTag"; }
    BONEDMODELBONES* GetFighterModel() const override { return model; }
    // Keeps each call and does nothing else, so entering a state twice shows up as two pairs.
    void SetFighterActionState(int state, int flag) override { states.emplace_back(state, flag); }

    int released = 0;
    MCRAGDOLL* ragdoll = nullptr;
    FAKEMODEL* model = nullptr;
    std::vector<std::pair<int, int>> states;
};

// Joint records as the ragdoll asks for them, then built as usual.
class JOINTRECORDER : public PHYSICBULLETMANAGER {
public:
    struct CALL {
        int32_t type;
        std::vector<float> params;
    };
    bool OnCreateConstraint(PHYSICCONSTRAINT* c, int32_t type, PHYSICLINK* a, PHYSICLINK* b, const MATRIX4& fa,
                            const MATRIX4& fb, const float* p, int n) override
    {
        // Recorded before the base class is asked, so a joint it refuses is listed too. With n = 0
        // the range is empty and the call has no params.
        calls.push_back({type, std::vector<float>(p, p + n)});
        return PHYSICBULLETMANAGER::OnCreateConstraint(c, type, a, b, fa, fb, p, n);
    }
    std::vector<CALL> calls;
};

struct RAGDOLLFIXTURE : PHYSICFIXTURE<JOINTRECORDER> {
    RAGDOLLFIXTURE()
    {
        // Handed to the registry under the name "RAGDOLL"; the fixture's own destructor does not
        // delete it.
        ragdolls = new RAGDOLLMANAGER();
        registry->AddManager(ragdolls, "RAGDOLL", 0x10);
        MCRAGDOLL::s_fighterTypeIndex = FAKEFIGHTER::kType;
        Master("limb", 1.0f);
        doll = static_cast<RAGDOLLMASTER*>(ragdolls->CreateAndAddMaster("doll"));
        doll->SetPhysic(LITESTRING("limb"));
        Body(doll, 0, RAGDOLLBODY::kBox, "Pelvis", VECTOR3(0.0f, 0.1f, 0.0f), VECTOR3(0.4f, 0.3f, 0.2f),
             QUATERNION::FromAngles(0.0f, 20.0f, 0.0f), false, true);
        Body(doll, 1, RAGDOLLBODY::kSphere, "Head", VECTOR3(), VECTOR3(0.12f, 0.0f, 0.0f), QUATERNION(), true, false);
        Body(doll, 2, RAGDOLLBODY::kBox, "Tail", VECTOR3(), VECTOR3(0.1f, 0.1f, 0.1f), QUATERNION(), false, false);
        Body(doll, 3, RAGDOLLBODY::kCapsule, "Hand", VECTOR3(0.05f, 0.0f, 0.0f), VECTOR3(0.05f, 0.1f, 0.0f),
             QUATERNION(), true, false);
        // Joints 0 to 2 can be built. Joint 3 leads to the body on Tail, a bone FAKEMODEL lacks,
        // and joint 4 to a body 40 that is not set. The limits 7, 8 and 35 are surplus, so a test
        // can see that they are not passed on.
        Joint(doll, 0, RAGDOLLJOINT::kBall, 0, 1);
        Joint(doll, 1, RAGDOLLJOINT::kHinge, 1, 3, VECTOR4(-30.0f, 45.0f, 7.0f, 8.0f));
        Joint(doll, 2, RAGDOLLJOINT::kCone, 0, 3, VECTOR4(20.0f, 25.0f, 30.0f, 35.0f));
        Joint(doll, 3, RAGDOLLJOINT::kBall, 0, 2);
        Joint(doll, 4, RAGDOLLJOINT::kBall, 40, 0);
    }
    // One body or joint of a template set through its setters, as its entity file would.
    static void Body(RAGDOLLMASTER* doll, int i, int32_t type, const char* bone, const VECTOR3& pos,
                     const VECTOR3& size, const QUATERNION& ang, bool canBeGrabbed, bool isCenterBone)
    {
        // The master is a parameter, so templates other than the fixture's doll, such as "coded"
        // in the entity file test, can be filled the same way.
        doll->SetBodyType(i, type);
        doll->SetBodyBone(i, LITESTRING(bone));
        doll->SetBodyPos(i, pos);
        doll->SetBodySize(i, size);
        doll->SetBodyAng(i, ang);
        doll->SetBodyFlag<RAGDOLLBODY::kCanBeGrabbed>(i, canBeGrabbed);
        doll->SetBodyFlag<RAGDOLLBODY::kIsCenterBone>(i, isCenterBone);
    }
    static void Joint(RAGDOLLMASTER* doll, int i, int32_t type, int32_t body1, int32_t body2,
                      const VECTOR4& limits = VECTOR4())
    {
        doll->SetJointType(i, type);
        doll->SetJointBody1(i, body1);
        doll->SetJointBody2(i, body2);
        doll->SetJointLimits(i, limits);
    }
    // The index is static and would otherwise carry over into the next test.
    ~RAGDOLLFIXTURE() { MCRAGDOLL::s_fighterTypeIndex = -1; }

    std::unique_ptr<MCRAGDOLL> Make(BONEDMODELBONES& model, const char* name = "doll")
    {
        // The ragdoll gets the model by pointer, so the model must outlive the result; tests
        // declare it first. If Init refuses, the ragdoll is destroyed on return and the caller
        // gets null, with the reason left among the logged messages.
        auto ragdoll = std::make_unique<MCRAGDOLL>(&model);
        const char* args[] = {name};
        return ragdoll->Init(1, args) ? std::move(ragdoll) : nullptr;
    }

    RAGDOLLMANAGER* ragdolls = nullptr;
    RAGDOLLMASTER* doll = nullptr;
};

} // namespace vossik::test
