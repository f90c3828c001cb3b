// Posing a model's skeleton: passes, locks, the bone walk, skinning transforms and boxes.
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/skeleton/SkelSkeleton.h"

#include "SkelRigBuilder.h"
#include "SkelTestUtil.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <memory>

namespace {
Eigen::Vector3f E(const SkelVector& v) { return {v.x, v.y, v.z}; }

// The library turns vectors by the conjugate of its quaternions (see SkelVector::Rotate).
Eigen::Isometry3f Transform(const SkelVector& t, const SkelQuaternion& r)
{
    Eigen::Isometry3f m = Eigen::Isometry3f::Identity();
    // Translating first and rotating second makes the matrix T * R, so a point is rotated and then
    // moved, as in Skin. Eigen's quaternion constructor takes w first.
    m.translate(E(t));
    m.rotate(Eigen::Quaternionf(r.w, r.x, r.y, r.z).conjugate());
    return m;
}

// Applies the bone's skinning transform to a model-space point: the matrix first, then the
// bone-space translation. The point is taken by value because Transform changes it in place.
SkelVector Skin(const SkelBone& bone, SkelVector p)
{
    p.Transform(bone.GetTransformMatrix());
    return p + bone.GetTranslationBoneSpace();
}

std::vector<RigBone> RandomTree(int count)
{
    std::vector<RigBone> bones(count);
    for (int i = 0; i < count; ++i) {
        // A parent has a lower index than its child, so one forward loop can build absolute
        // transforms from finished parents. The test for 0 gives the single root and also avoids a
        // modulo by zero.
        bones[i].parent = i == 0 ? -1 : vossik::Random15() % i;
        bones[i].translation = {RandomSigned(), RandomSigned(), RandomSigned()};
        bones[i].rotation = RandomUnitQuaternion();
    }
    return bones;
}

// The skeleton points into the core skeleton, so `core` is declared first: it is built before
// `skeleton` uses it and destroyed after it.
struct Rig {
    std::unique_ptr<SkelCoreSkeleton> core;
    std::unique_ptr<SkelSkeleton> skeleton;
    explicit Rig(const std::vector<RigBone>& bones)
        : core(MakeRigSkeleton(bones)), skeleton(new SkelSkeleton(core.get()))
    {
    }
};
} // namespace

TEST(SkelPose, NoAnimationShowsBindPose)
{
    vossik::SeedRandom(3);
    Rig rig(RandomTree(8));
    // Locking with nothing blended leaves the locked weight at 0, and CalculateState then has to
    // fall back to the core bone's pose. The comparison is exact, with no tolerance.
    rig.skeleton->ClearState();
    rig.skeleton->LockState();
    rig.skeleton->CalculateState();
    for (SkelBone* bone : rig.skeleton->GetVectorBone()) {
        EXPECT_EQ(bone->GetTranslationAbsolute(), bone->GetCoreBone()->GetTranslationAbsolute());
        EXPECT_EQ(bone->GetRotationAbsolute(), bone->GetCoreBone()->GetRotationAbsolute());
        EXPECT_EQ(bone->GetLockedWeight(), 0.0f);
    }
}

TEST(SkelPose, LaterPassesOnlyFillWhatEarlierOnesLeft)
{
    Rig rig(std::vector<RigBone>{{-1, {}, {}}});
    SkelBone& bone = *rig.skeleton->GetBone(0);
    const SkelVector t1(1, 0, 0), t2(0, 2, 0);
    const SkelQuaternion r1(0, 0, 0, 1), r2(0, 0, std::sin(0.5f), std::cos(0.5f));
    bone.ClearState();
    bone.BlendState(0.7f, t1, r1);
    // Each LockState closes a pass and fixes its share of the total weight of 1. The first pass
    // takes 0.7, yet the translation is the whole of t1, because the weight only matters once
    // something else is mixed in.
    bone.LockState();
    EXPECT_FLOAT_EQ(bone.GetLockedWeight(), 0.7f);
    EXPECT_EQ(bone.GetTranslation(), t1);
    // This pass also asks for 0.7, but only 1 - 0.7 = 0.3 is left, so the result is t1 and r1
    // blended by 0.3 toward t2 and r2.
    bone.BlendState(0.7f, t2, r2);
    bone.LockState();
    EXPECT_FLOAT_EQ(bone.GetLockedWeight(), 1.0f);
    SkelVector t = t1;
    t.Blend(0.3f, t2);
    SkelQuaternion r = r1;
    r.Blend(0.3f, r2);
    EXPECT_NEAR(bone.GetTranslation().x, t.x, 1e-6f);
    EXPECT_NEAR(bone.GetTranslation().y, t.y, 1e-6f);
    EXPECT_NEAR(bone.GetRotation().z, r.z, 1e-6f);
    EXPECT_NEAR(bone.GetRotation().w, r.w, 1e-6f);
    // A third pass finds nothing left.
    bone.BlendState(1.0f, {9, 9, 9}, r1);
    bone.LockState();
    EXPECT_NEAR(bone.GetTranslation().x, t.x, 1e-6f);
}

TEST(SkelPose, BlendTowardOwnNegationKeepsRotation)
{
    // The squares of x, y and z sum to 0.36, so w is 0.8 and q has unit length. q and -q are the
    // same rotation, so the blend has to flip the sign of one; without that, factor 0.5 would
    // average them to zero.
    const SkelQuaternion q(0.2f, -0.4f, 0.4f, std::sqrt(1.0f - 0.36f));
    for (float factor : {0.0f, 0.25f, 0.5f, 0.9f}) {
        SkelQuaternion r = q;
        r.Blend(factor, SkelQuaternion(-q.x, -q.y, -q.z, -q.w));
        EXPECT_NEAR(r.x, q.x, 1e-6f) << factor;
        EXPECT_NEAR(r.y, q.y, 1e-6f) << factor;
        EXPECT_NEAR(r.z, q.z, 1e-6f) << factor;
        EXPECT_NEAR(r.w, q.w, 1e-6f) << factor;
    }
}

TEST(SkelPose, BoneLinesAndPoints)
{
    for (int n : {1, 2, 5}) {
        std::vector<RigBone> bones(n);
        for (int i = 1; i < n; ++i)
            bones[i] = {0, {float(i), 0, 0}, {}};
        bones[0].translation = {0, 0, 7};
        Rig rig(bones);
        rig.skeleton->CalculateState();
        // A line takes six floats, the parent's position and then the bone's own, and the root has
        // none. Six floats for each of the n bones therefore leave one line to spare, and a single
        // bone gives 0 lines.
        std::vector<float> lines(6 * n, -1.0f);
        EXPECT_EQ(rig.skeleton->GetBoneLines(lines.data()), n - 1);
        EXPECT_EQ(rig.skeleton->GetBoneLinesStatic(lines.data()), n - 1);
        if (n == 5) {
            // The fourth line starts at float 18 and runs from the root at (0, 0, 7) to bone 4 at
            // (4, 0, 7). Both calls wrote to the same buffer, so this looks at the output of the
            // static one, which ran last.
            const std::vector<float> last(lines.begin() + 18, lines.begin() + 24);
            EXPECT_EQ(last, (std::vector<float>{0, 0, 7, 4, 0, 7}));
        }
        std::vector<SkelVector> points(n);
        EXPECT_EQ(rig.skeleton->GetBonePoints(points.data()), n);
        EXPECT_EQ(points[0], SkelVector(0, 0, 7));
    }
}

TEST(SkelPose, BoneBoundingBoxOfPositions)
{
    SkelCoreSkeleton empty;
    SkelSkeleton none(&empty);
    float min[3] = {5, 5, 5}, max[3] = {6, 6, 6};
    // With no bones there is nothing to bound, so the caller's values are left as they were.
    none.GetBoneBoundingBox(min, max);
    EXPECT_EQ(min[0], 5.0f);
    EXPECT_EQ(max[2], 6.0f);

    // The absolute positions are (1, 2, 3), (-3, 3, 3) and (3, -3, 4). The old 5 and 6 in min and
    // max must not count: max x drops from 6 to 3.
    Rig rig(std::vector<RigBone>{{-1, {1, 2, 3}, {}}, {0, {-4, 1, 0}, {}}, {0, {2, -5, 1}, {}}});
    rig.skeleton->CalculateState();
    rig.skeleton->GetBoneBoundingBox(min, max);
    EXPECT_EQ(std::vector<float>(min, min + 3), (std::vector<float>{-3, -3, 3}));
    EXPECT_EQ(std::vector<float>(max, max + 3), (std::vector<float>{3, 3, 4}));
}

TEST(SkelPose, BoneBoxesHoldTheirSkinnedVertices)
{
    vossik::SeedRandom(17);
    const std::vector<RigBone> bones = RandomTree(6);
    SkelCoreModel model("boxes");
    SkelCoreSkeleton* core = MakeRigSkeleton(bones);
    model.SetCoreSkeleton(core);
    auto* mesh = new SkelCoreMesh;
    auto* submesh = new SkelCoreSubmesh;
    constexpr int kVertices = 120;
    ASSERT_TRUE(submesh->Reserve(kVertices, 0, 0, 0));
    for (int i = 0; i < kVertices; ++i) {
        SkelCoreSubmesh::Vertex vertex;
        vertex.position = {RandomSigned() * 3, RandomSigned() * 3, RandomSigned() * 3};
        // Bone 5 drives nothing above 0.5; the others split their vertices.
        const float weight = 0.3f + 0.6f * RandomUnit01();
        vertex.vectorInfluence.push_back({i % 5, weight});
        vertex.vectorInfluence.push_back({5, 0.5f});
        submesh->SetVertex(i, vertex);
    }
    mesh->AddCoreSubmesh(submesh);
    model.AddCoreMesh(mesh);
    // The boxes are computed from the model's vertices, so the mesh has to be added before this
    // loop.
    for (SkelCoreBone* bone : core->GetVectorCoreBone()) {
        EXPECT_FALSE(bone->IsBoundingBoxPrecomputed());
        bone->CalculateBoundingBox(&model);
        EXPECT_TRUE(bone->IsBoundingBoxPrecomputed());
    }

    SkelSkeleton skeleton(core);
    skeleton.ClearState();
    for (SkelBone* bone : skeleton.GetVectorBone())
        bone->SetRotation(RandomUnitQuaternion());
    // The bone transforms have to be current before the boxes are placed with them, so this call
    // comes first.
    skeleton.CalculateState();
    skeleton.CalculateBoundingBoxes();
    int held = 0;
    for (const SkelCoreSubmesh::Vertex& vertex : submesh->GetVectorVertex()) {
        for (const auto& influence : vertex.vectorInfluence) {
            // Uses the same strict limit as the boxes, because a vertex at or below it may lie
            // outside.
            if (!(influence.weight > 0.5f))
                continue;
            const SkelBone& bone = *skeleton.GetBone(influence.boneId);
            const SkelVector p = Skin(bone, vertex.position);
            // A point is inside when no plane gives a negative distance; the small allowance
            // covers rounding.
            for (const SkelPlane& plane : bone.GetBoundingBox().plane)
                EXPECT_GE(plane.Eval(p), -1e-4f);
            ++held;
        }
    }
    // Guards against a loop that passes because it skipped nearly everything; about 80 are
    // expected.
    EXPECT_GT(held, 30);

    // With no vertex above the limit the box shrinks to the model origin. Skinning maps the origin
    // to the bone-space translation, so all eight corners must lie there.
    const SkelBone& idle = *skeleton.GetBone(5);
    SkelVector corners[8];
    idle.GetBoundingBox().ComputePoints(corners);
    for (const SkelVector& corner : corners) {
        EXPECT_NEAR(corner.x, idle.GetTranslationBoneSpace().x, 1e-4f);
        EXPECT_NEAR(corner.y, idle.GetTranslationBoneSpace().y, 1e-4f);
        EXPECT_NEAR(corner.z, idle.GetTranslationBoneSpace().z, 1e-4f);
    }
}

TEST(SkelPose, SkinningTransformMatchesEigenOracle)
{
    vossik::SeedRandom(29);
    constexpr int kBones = 30;
    const std::vector<RigBone> bones = RandomTree(kBones);
    Rig rig(bones);
    std::vector<SkelVector> poseT(kBones);
    std::vector<SkelQuaternion> poseR(kBones);
    rig.skeleton->ClearState();
    for (int i = 0; i < kBones; ++i) {
        poseT[i] = {RandomSigned(), RandomSigned(), RandomSigned()};
        poseR[i] = RandomUnitQuaternion();
        // A weight of 1 in a single pass replaces the bind pose completely, so the random pose
        // alone decides the result.
        rig.skeleton->GetBone(i)->BlendState(1.0f, poseT[i], poseR[i]);
    }
    rig.skeleton->LockState();
    rig.skeleton->CalculateState();

    std::vector<Eigen::Isometry3f> bind(kBones), posed(kBones);
    for (int i = 0; i < kBones; ++i) {
        const int parent = bones[i].parent;
        const Eigen::Isometry3f bindLocal = Transform(bones[i].translation, bones[i].rotation);
        const Eigen::Isometry3f poseLocal = Transform(poseT[i], poseR[i]);
        bind[i] = parent < 0 ? bindLocal : bind[parent] * bindLocal;
        posed[i] = parent < 0 ? poseLocal : posed[parent] * poseLocal;
    }
    for (int i = 0; i < kBones; ++i) {
        const SkelBone& bone = *rig.skeleton->GetBone(i);
        // The inverse bind transform takes a vertex from model space into the bone's space, and
        // the posed transform takes it back out to where the bone is now.
        const Eigen::Isometry3f skin = posed[i] * bind[i].inverse();
        for (int k = 0; k < 4; ++k) {
            const SkelVector p(RandomSigned(), RandomSigned(), RandomSigned());
            const Eigen::Vector3f expected = skin * E(p);
            const SkelVector got = Skin(bone, p);
            // The tolerance grows with the distance from the origin, since float error does too
            // and a long parent chain can carry points far out.
            const float tolerance = 1e-5f * std::max(1.0f, expected.norm());
            EXPECT_NEAR(got.x, expected.x(), tolerance) << "bone " << i;
            EXPECT_NEAR(got.y, expected.y(), tolerance) << "bone " << i;
            EXPECT_NEAR(got.z, expected.z(), tolerance) << "bone " << i;
        }
    }
}

TEST(SkelPose, WalkSurvivesDeepChainsCyclesAndStrayIds)
{
    // A walk that recursed once per bone could run out of stack at this depth. Whole numbers up to
    // 2^24 are exact in float, so 200000 added steps of 1 can be compared without tolerance.
    constexpr int kChain = 200000;
    std::vector<RigBone> chain(kChain);
    for (int i = 0; i < kChain; ++i)
        chain[i] = {i - 1, {1, 0, 0}, {}};
    Rig deep(chain);
    deep.skeleton->ClearState();
    deep.skeleton->CalculateState();
    EXPECT_EQ(deep.skeleton->GetBone(kChain - 1)->GetTranslationAbsolute(), SkelVector(float(kChain), 0, 0));

    // 0 -> 1 -> 0, plus child entries that name no bone or a bone with another parent.
    Rig cyclic(std::vector<RigBone>{{-1, {1, 0, 0}, {}}, {0, {0, 1, 0}, {}}, {-1, {0, 0, 5}, {}}});
    auto& coreBones = cyclic.core->GetVectorCoreBone();
    // Parent links and child lists can disagree. The walk must end despite the loop and must skip
    // the ids 7 and -3, which name no bone.
    coreBones[1]->AddChildId(0);
    coreBones[1]->AddChildId(7);
    coreBones[1]->AddChildId(-3);
    coreBones[0]->AddChildId(2);
    cyclic.skeleton->ClearState();
    // SetTranslation takes effect without a blend or a lock. The 9 differs from the core's 5, and
    // a walk that took bone 2 as a child of bone 0 would give (1, 0, 9).
    cyclic.skeleton->GetBone(2)->SetTranslation({0, 0, 9});
    cyclic.skeleton->CalculateState();
    EXPECT_EQ(cyclic.skeleton->GetBone(1)->GetTranslationAbsolute(), SkelVector(1, 1, 0));
    // Bone 2 is a root: the entry under bone 0 does not make it 0's child.
    EXPECT_EQ(cyclic.skeleton->GetBone(2)->GetTranslationAbsolute(), SkelVector(0, 0, 9));
    EXPECT_EQ(cyclic.skeleton->GetBone(7), nullptr);
}

TEST(SkelPose, CoreStateResetsAndDerivesRelativeState)
{
    Rig rig(std::vector<RigBone>{{-1, {1, 0, 0}, {}}, {0, {0, 1, 0}, {}}, {1, {0, 0, 1}, {}}});
    rig.skeleton->ClearState();
    for (SkelBone* bone : rig.skeleton->GetVectorBone())
        bone->SetTranslation({5, 5, 5});
    rig.skeleton->CalculateState();
    // Resets the bone and its descendants to the core pose, absolute values included, which is why
    // the next check needs no CalculateState. Before it, bone 2 stood at (15, 15, 15).
    rig.skeleton->GetBone(0)->SetCoreStateRecursive();
    EXPECT_EQ(rig.skeleton->GetBone(2)->GetTranslationAbsolute(), SkelVector(1, 1, 1));

    SkelBone& child = *rig.skeleton->GetBone(1);
    child.SetTranslationAbsolute({4, 3, 0});
    // Works back from the absolute position through the parent, which stands unrotated at (1, 0,
    // 0): (4, 3, 0) - (1, 0, 0) = (3, 3, 0). The parent's absolute state has to be up to date
    // first.
    child.DeriveRelativeTranslation();
    EXPECT_EQ(child.GetTranslation(), SkelVector(3, 3, 0));
}
