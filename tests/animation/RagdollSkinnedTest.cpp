// The ragdoll motion controller on a real skinned-model copy whose five bones are read from a
// skeleton file: the rest-pose skinning, its bodies and joints, and the fall.
#include "BonedModelWorld.h"
#include "RagdollTestUtil.h"

#include "Resources/system/IActor.h"
#include "animation/BonedModelSkelResource.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreSkeleton.h"

using namespace vossik;
using namespace vossik::test;
using namespace vossik_test;

namespace {

struct RagdollSkinned : ::testing::Test, RAGDOLLFIXTURE {
    RagdollSkinned()
    {
        EnableWorld();
        // Pelvis - Spine - Head, Spine - ArmL - Hand, turned a little at every joint.
        const std::vector<BoneSpec> bones = {
            {"Pelvis", {0, 0, 1}, {0.0f, 0.0871557f, 0.0f, 0.9961947f}, -1, {1}},
            {"Spine", {0, 0.4f, 0.1f}, {0.0436194f, 0.0f, 0.0f, 0.9990482f}, 0, {2, 3}},
            {"Head", {0, 0.4f, 0}, {0.0f, 0.0f, 0.1305262f, 0.9914449f}, 1, {}},
            {"ArmL", {0.3f, 0.1f, 0}, {0.0f, 0.7071068f, 0.0f, 0.7071068f}, 1, {4}},
            {"Hand", {0.4f, 0, 0}, {0.1736482f, 0.0f, 0.0f, 0.9848078f}, 3, {}},
        };
        boned.Put("data/art/m/doll.ksf", Text(Ksf(1010, bones)));
        boned.Put("data/art/m/doll.cfg", "skeleton = doll.ksf\n");
        BONEDMODELSKELMASTER* master = boned.Build("m/doll.cfg");
        // The file writer leaves bone spaces at the identity: make them the inverse bind poses.
        for (SkelCoreBone* bone : master->GetCoreModel()->GetCoreSkeleton()->GetVectorCoreBone()) {
            SkelQuaternion inverse = bone->GetRotationAbsolute();
            inverse.Conjugate();
            SkelVector t = bone->GetTranslationAbsolute();
            t *= -1.0f;
            t.Rotate(inverse);
            bone->SetRotationBoneSpace(inverse);
            bone->SetTranslationBoneSpace(t);
        }
        copy = dynamic_cast<BONEDMODELSKELRESOURCE*>(master->AcquireCopy());
        errors.Take();
    }
    ~RagdollSkinned() override
    {
        if (copy)
            copy->Release();
    }

    BONEDWORLD boned;
    BONEDMODELSKELRESOURCE* copy = nullptr;
};

} // namespace

TEST_F(RagdollSkinned, SkinningStartsAtTheRestPose)
{
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->IsReady());
    copy->SetScale(VECTOR3(1.0f, 2.0f, 0.5f));
    auto ragdoll = Make(*copy);
    ASSERT_TRUE(ragdoll);
    ASSERT_EQ(ragdoll->boneMatrices.size(), 5u);
    MATRIX4 scale;
    scale.At(0, 0) = 1.0f, scale.At(1, 1) = 2.0f, scale.At(2, 2) = 0.5f;
    for (int b = 0; b < 5; ++b) {
        MATRIX4 rest, boneSpace, expected;
        copy->GetBoneAbsRotation(b).GetMatrix(rest);
        const VECTOR3 t = copy->GetBoneAbsTranslation(b);
        rest.At(3, 0) = t.x, rest.At(3, 1) = t.y, rest.At(3, 2) = t.z;
        copy->GetBoneSpaceMatrix(b, boneSpace);
        MATRIX4::Multiply(boneSpace, scale, expected);
        MATRIX4::Multiply(expected, rest, expected);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(ragdoll->boneMatrices[size_t(b)].m[k], expected.m[k], 1e-5) << "bone " << b << " " << k;
    }
    ASSERT_EQ(ragdoll->Followers().size(), 2u);
    EXPECT_EQ(ragdoll->Followers()[0].bone, 1);
    EXPECT_EQ(ragdoll->Followers()[1].bone, 3);
    ASSERT_EQ(ragdoll->Bodies().size(), 3u) << "the body on a missing bone gets no record";
    EXPECT_EQ(ragdoll->Bodies()[1].bone, 2);
    EXPECT_EQ(ragdoll->Constraints().size(), 3u);
}

TEST_F(RagdollSkinned, Falls)
{
    ASSERT_TRUE(copy && copy->IsReady());
    auto ragdoll = Make(*copy);
    ASSERT_TRUE(ragdoll);
    ragdoll->Step(1.0f / 60.0f);
    const float start = ragdoll->Centre().y;
    // The loader turns the file's roots upright; the centre body sits 0.1 above the pelvis in
    // the pelvis's frame.
    const VECTOR3 pelvis = copy->GetBoneAbsTranslation(0);
    const VECTOR3 lift = RotatePoint(VECTOR3(0.0f, 0.1f, 0.0f), copy->GetBoneAbsRotation(0));
    EXPECT_NEAR(start, pelvis.y + lift.y, 1e-4) << "the centre body sits on the pelvis";
    for (int i = 0; i < 60; ++i) {
        Step();
        ragdoll->Step(1.0f / 60.0f);
    }
    EXPECT_LT(ragdoll->Centre().y, start - 3.0f);
}
