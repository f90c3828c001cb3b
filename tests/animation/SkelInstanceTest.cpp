// Mesh and submesh instances, the model that owns them, and the morph-target mixer.
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMorphAnimation.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelMorphTargetMixer.h"
#include "animation/skel/model/SkelPhysique.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "animation/skel/model/SkelSpringSystem.h"
#include "animation/skel/model/SkelSubmesh.h"

#include "SkelInstanceBuilder.h"
#include "SkelTestUtil.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {
// 100 vertices, LOD count 40; vertex v >= 60 collapses onto v - 7 and takes v % 3 faces with
// it; 150 faces with random corners.
SkelCoreSubmesh* MakeLodSubmesh(int lodCount)
{
    SkelCoreSubmesh* core = MakeCoreSubmesh(100, 0, 150);
    // The LOD count is how many of the last vertices may collapse. With 40, vertices 60 to 99 go
    // away at the lowest level; with 0, every level keeps all 100.
    core->SetLodCount(lodCount);
    for (int v = 60; v < 100; ++v) {
        // The target id is below v, so a walk along the ids ends. With 60 vertices left, 99 goes
        // through 92, 85, 78, 71 and 64 to 57.
        core->GetVectorVertex()[v].collapseId = v - 7;
        core->GetVectorVertex()[v].faceCollapseCount = v % 3;
    }
    // Seeding on each call gives every submesh built here the same faces, and gives each run the
    // same corners.
    vossik::SeedRandom(5);
    for (SkelCoreSubmesh::Face& face : core->GetVectorFace()) {
        for (uint16_t& id : face.vertexId)
            id = uint16_t(vossik::Random15() % 100);
    }
    return core;
}

// Clears the stored error, so that a following ExpectError can only be met by the call made in
// between.
void ResetError() { SkelError::SetLastError(SkelError::SKELERR_NONE, "none", 1); }
} // namespace

TEST(SkelSubmesh, LevelOfDetailCollapsesVerticesAndFaces)
{
    InstanceCore rig;
    rig.AddMesh({MakeLodSubmesh(40), MakeLodSubmesh(0)});
    auto model = MakeModel(rig.core.get());
    SkelSubmesh& submesh = *model->GetMesh(0)->GetSubmesh(0);
    SkelSubmesh& full = *model->GetMesh(0)->GetSubmesh(1);
    const auto& coreFaces = submesh.GetCoreSubmesh()->GetVectorFace();

    struct Case {
        float level;
        int vertexCount;
    };
    // The counts fit 100 minus the whole part of 40 * (1 - level), with the level held to 0..1:
    // for 0.26 that is 29.6, so 29 vertices go and 71 stay. Levels move both down and up, so each
    // call must work from the core counts and not from the previous level.
    for (const Case& c : {Case{0.5f, 80}, Case{1.5f, 100}, Case{1.0f, 100}, Case{-0.2f, 60}, Case{0.0f, 60}, Case{0.26f, 71}}) {
        SCOPED_TRACE(c.level);
        submesh.SetLodLevel(c.level);
        full.SetLodLevel(c.level);
        EXPECT_EQ(full.GetVertexCount(), 100);
        EXPECT_EQ(full.GetFaceCount(), 150);
        ASSERT_EQ(submesh.GetVertexCount(), c.vertexCount);
        // Each vertex that is gone takes its own face count with it. At level 0.5 vertices 80 to
        // 99 remove 20 faces, leaving 130; at level 0 the 40 vertices remove 39, leaving 111.
        int faceCount = 150;
        for (int v = 99; v >= c.vertexCount; --v)
            faceCount -= v % 3;
        ASSERT_EQ(submesh.GetFaceCount(), faceCount);
        std::vector<uint16_t> faces(3 * 150);
        ASSERT_EQ(submesh.GetFaces(faces.data()), faceCount);
        for (int f = 0; f < faceCount; ++f) {
            for (int k = 0; k < 3; ++k) {
                // Faces are dropped from the end of the list, so output face f is still core face
                // f. Its corners are walked down until they name a vertex that is left: with 80
                // vertices, corner 99 becomes 78 by way of 92 and 85.
                int expected = coreFaces[f].vertexId[k];
                while (expected >= c.vertexCount)
                    expected -= 7;
                EXPECT_EQ(faces[3 * f + k], expected) << "face " << f << " corner " << k;
            }
        }
    }
    std::vector<uint16_t> faces(3 * 150);
    submesh.SetLodLevel(1.0f);
    submesh.GetFaces(faces.data());
    // At full detail no corner is remapped, so the output must match the core list byte for byte.
    // The comparison relies on a face being three packed 16-bit ids: 450 ids, 900 bytes.
    EXPECT_EQ(0, std::memcmp(faces.data(), coreFaces.data(), faces.size() * 2));
}

TEST(SkelSubmesh, BrokenCollapseWalksEndAtVertexZero)
{
    // Vertices 2 and 3 collapse onto each other; vertex 4's collapse id is the loaders' "none".
    SkelCoreSubmesh* core = MakeCoreSubmesh(5, 0, 3);
    // Three of the five vertices may collapse, so level 0 leaves vertices 0 and 1, and every walk
    // from 2, 3 or 4 meets a broken id.
    core->SetLodCount(3);
    core->GetVectorVertex()[2].collapseId = 3;
    core->GetVectorVertex()[3].collapseId = 2;
    core->GetVectorVertex()[4].collapseId = -1;
    core->GetVectorVertex()[4].faceCollapseCount = 1000; // more than the faces
    core->GetVectorFace()[0] = {{1, 2, 3}};
    core->GetVectorFace()[1] = {{4, 1, 0}};
    InstanceCore rig;
    rig.AddMesh({core});
    auto model = MakeModel(rig.core.get());
    SkelSubmesh& submesh = *model->GetMesh(0)->GetSubmesh(0);

    // The core is edited after the instance exists. The counts expected below change with it, so
    // SetLodLevel has to read the core vertices anew on each call.
    core->GetVectorVertex()[4].faceCollapseCount = 0;
    submesh.SetLodLevel(0.0f);
    ASSERT_EQ(submesh.GetVertexCount(), 2);
    ASSERT_EQ(submesh.GetFaceCount(), 3);
    uint16_t faces[9];
    submesh.GetFaces(faces);
    // Corners 2 and 3 would circle forever, so their walk has to give up at vertex 0, as does the
    // one from 4. Thus {1, 2, 3} becomes {1, 0, 0} and {4, 1, 0} becomes {0, 1, 0}. The third face
    // was never filled in, so only six ids are compared.
    const uint16_t expected[6] = {1, 0, 0, 0, 1, 0};
    EXPECT_EQ(0, std::memcmp(faces, expected, sizeof expected));

    // The level stays the same and only the core count changes, so setting an equal level must
    // still recompute. Taking 1000 from 3 faces stops at 0.
    core->GetVectorVertex()[4].faceCollapseCount = 1000;
    submesh.SetLodLevel(0.0f);
    EXPECT_EQ(submesh.GetFaceCount(), 0);
    // A negative count would add faces, 3 + 1000, and GetFaces would then run past the core list;
    // the result is held at the 3 that exist.
    core->GetVectorVertex()[4].faceCollapseCount = -1000;
    submesh.SetLodLevel(0.0f);
    EXPECT_EQ(submesh.GetFaceCount(), 3);
}

TEST(SkelSubmesh, InternalDataOnlyWithSprings)
{
    InstanceCore rig;
    // Both submeshes have one texture coordinate set, so set 0 is valid for each, and the single
    // spring on the second is what decides whether internal data exists.
    SkelCoreSubmesh* plain = MakeCoreSubmesh(3, 1);
    SkelCoreSubmesh* cloth = MakeCoreSubmesh(3, 1, 0, 1);
    cloth->GetVectorVertex()[1].position = {1, 2, 3};
    rig.AddMesh({plain, cloth});
    auto model = MakeModel(rig.core.get());
    SkelSubmesh& a = *model->GetMesh(0)->GetSubmesh(0);
    SkelSubmesh& b = *model->GetMesh(0)->GetSubmesh(1);

    auto expectNoInternalData = [](SkelSubmesh& s) {
        EXPECT_FALSE(s.HasInternalData());
        EXPECT_TRUE(s.GetVectorVertex().empty());
        EXPECT_TRUE(s.GetVectorNormal().empty());
        EXPECT_TRUE(s.GetVectorVectorTangentSpace().empty());
        EXPECT_TRUE(s.GetVectorPhysicalProperty().empty());
    };
    expectNoInternalData(a);
    a.DisableInternalData();
    expectNoInternalData(a);
    // A valid set is accepted even without internal data, but no tangent storage is created for
    // it.
    EXPECT_TRUE(a.EnableTangents(0, true));
    expectNoInternalData(a);

    ASSERT_TRUE(b.HasInternalData());
    ASSERT_EQ(b.GetVectorVertex().size(), 3u);
    // Internal vertices and normals start as copies of the core's, and the current and the old
    // physical position both start at the core position.
    EXPECT_EQ(b.GetVectorVertex()[1], SkelVector(1, 2, 3));
    EXPECT_EQ(b.GetVectorNormal()[1], SkelVector(0, 0, 1));
    EXPECT_EQ(b.GetVectorPhysicalProperty()[1].position, SkelVector(1, 2, 3));
    EXPECT_EQ(b.GetVectorPhysicalProperty()[1].positionOld, SkelVector(1, 2, 3));
    // There is one tangent list per texture coordinate set, and it stays empty until that set is
    // enabled.
    ASSERT_EQ(b.GetVectorVectorTangentSpace().size(), 1u);
    EXPECT_TRUE(b.GetVectorVectorTangentSpace()[0].empty());
    // With one set, -1 and 1 are the ids just outside the range on either side. A refused call
    // must not grow the list of sets.
    for (int bad : {-1, 1}) {
        EXPECT_FALSE(b.EnableTangents(bad, true));
        EXPECT_EQ(b.GetVectorVectorTangentSpace().size(), 1u);
    }
    EXPECT_TRUE(b.EnableTangents(0, true));
    EXPECT_EQ(b.GetVectorVectorTangentSpace()[0].size(), 3u);
    EXPECT_TRUE(b.EnableTangents(0, false));
    EXPECT_TRUE(b.GetVectorVectorTangentSpace()[0].empty());
    // The call on the model reaches its submeshes and empties all four arrays, including the outer
    // list of tangent sets.
    model->DisableInternalData();
    expectNoInternalData(b);
}

TEST(SkelSubmesh, WeightsMaterialsAndSubmeshIds)
{
    InstanceCore rig;
    SkelCoreSubmesh* plain = MakeCoreSubmesh(1);
    SkelCoreSubmesh* morphed = MakeCoreSubmesh(1);
    AddMorphTarget(morphed);
    AddMorphTarget(morphed);
    morphed->SetCoreMaterialThreadId(3);
    rig.AddMesh({plain, morphed});
    rig.core->AddCoreMaterial(new SkelCoreMaterial);
    rig.core->AddCoreMaterial(new SkelCoreMaterial);
    rig.core->CreateCoreMaterialThread(3);
    // Thread 3, set 1 maps to material 1. No other pair is mapped, so any other choice has to give
    // -1.
    rig.core->SetCoreMaterialId(3, 1, 1);
    auto model = MakeModel(rig.core.get());
    SkelMesh& mesh = *model->GetMesh(0);

    EXPECT_EQ(mesh.GetSubmesh(0)->GetBaseWeight(), 1.0f);
    SkelSubmesh& s = *mesh.GetSubmesh(1);
    EXPECT_EQ(s.GetMorphTargetWeightCount(), 2);
    s.SetMorphTargetWeight(0, 0.25f);
    s.SetMorphTargetWeight(1, 0.5f);
    // The base weight is what the morph targets leave over, 1 - (0.25 + 0.5) = 0.25, and 1 without
    // targets. These values are exact in binary, so plain equality works.
    EXPECT_EQ(s.GetBaseWeight(), 0.25f);

    EXPECT_EQ(s.GetCoreMaterialId(), -1);
    model->SetMaterialSet(1);
    EXPECT_EQ(s.GetCoreMaterialId(), 1);
    EXPECT_EQ(mesh.GetSubmesh(0)->GetCoreMaterialId(), -1); // thread 0 is unknown
    // A set the thread does not know resets the id to -1; the material found before must not
    // linger.
    model->SetMaterialSet(7);
    EXPECT_EQ(s.GetCoreMaterialId(), -1);

    ResetError();
    // The mesh has two submeshes, so -1 and 2 are the nearest ids outside the range.
    EXPECT_EQ(mesh.GetSubmesh(-1), nullptr);
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "mesh");
    EXPECT_EQ(mesh.GetSubmesh(2), nullptr);
}

namespace {
// Counts its calls and gives (1, 2, 3) of root motion per step.
class CountingMixer : public SkelAbstractMixer {
public:
    int animationSteps = 0, skeletonSteps = 0;
    void UpdateAnimation(float, SkelVector* rootMotion) override
    {
        // Adds to the vector handed in and does not overwrite it, so motion from earlier steps
        // survives.
        ++animationSteps;
        *rootMotion += SkelVector(1, 2, 3);
    }
    void UpdateSkeleton() override { ++skeletonSteps; }
};
} // namespace

TEST(SkelModel, AttachDetachAndMixer)
{
    InstanceCore rig;
    rig.AddMesh({MakeCoreSubmesh(1)});
    rig.AddMesh({MakeCoreSubmesh(1), MakeCoreSubmesh(2)});
    SkelModel model(rig.core.get());

    EXPECT_TRUE(model.AttachMesh(1));
    // Attaching the same mesh again succeeds but makes no second instance, as the count of one
    // below shows.
    EXPECT_TRUE(model.AttachMesh(1));
    EXPECT_EQ(model.GetVectorMesh().size(), 1u);
    EXPECT_EQ(model.GetMesh(1)->GetSubmeshCount(), 2);
    EXPECT_EQ(model.GetMesh(0), nullptr);

    ResetError();
    EXPECT_FALSE(model.AttachMesh(2));
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "model");
    ResetError();
    EXPECT_FALSE(model.AttachMesh(-1));
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "model");

    ResetError();
    // Core mesh 0 exists but is not attached. That gives false without raising an error, unlike
    // the ids above that name no core mesh.
    EXPECT_FALSE(model.DetachMesh(0));
    EXPECT_EQ(SkelError::GetLastErrorCode(), SkelError::SKELERR_NONE);
    EXPECT_TRUE(model.DetachMesh(1));
    EXPECT_TRUE(model.GetVectorMesh().empty());

    EXPECT_NE(model.GetMixer(), nullptr);
    auto* counting = new CountingMixer;
    model.SetAbstractMixer(counting);
    ResetError();
    // GetMixer only hands out a SkelMixer. With another kind installed it returns null and sets an
    // error, while Update goes on driving that mixer through the abstract interface.
    EXPECT_EQ(model.GetMixer(), nullptr);
    ExpectError(SkelError::SKELERR_BAD_MIXER, "model");
    EXPECT_EQ(SkelError::GetErrorDescription(SkelError::GetLastErrorCode()), "The SkelModel mixer is not a SkelMixer instance");
    model.Update(0.1f);
    model.Update(0.1f);
    EXPECT_EQ(counting->animationSteps, 2);
    EXPECT_EQ(counting->skeletonSteps, 2);
    // Two updates of (1, 2, 3) add up to (2, 4, 6). Taking the motion also resets it, so a second
    // take gives zero.
    EXPECT_EQ(model.TakeRootMotion(), SkelVector(2, 4, 6));
    EXPECT_EQ(model.TakeRootMotion(), SkelVector(0, 0, 0));
}

TEST(SkelModel, BoundingBoxAtBindPoseBoundsTheBones)
{
    vossik::SeedRandom(17);
    std::vector<RigBone> bones(12);
    for (size_t i = 0; i < bones.size(); ++i) {
        // A parent is drawn from the bones before it, so parents precede children and no cycle can
        // form. Bone 1 gets i % 1 = 0 and hangs on the root.
        bones[i].parent = i == 0 ? -1 : int(vossik::Random15() % i);
        bones[i].translation = {RandomSigned() * 3, RandomSigned() * 3, RandomSigned() * 3};
        bones[i].rotation = RandomUnitQuaternion();
    }
    InstanceCore rig(bones, true);
    SkelModel model(rig.core.get());
    // No animation plays and no time passes, so the bones stay at the core pose and the box can be
    // checked against the core bones' absolute translations.
    model.Update(0.0f);
    const SkelBoundingBox& box = model.GetBoundingBox(false);
    for (const SkelPlane& plane : box.plane) {
        float smallest = 1e30f;
        for (SkelCoreBone* bone : rig.core->GetCoreSkeleton()->GetVectorCoreBone()) {
            // Points inside the box lie on the non-negative side of each plane. The tolerance
            // allows for rounding along the bone chain.
            const float e = plane.Eval(bone->GetTranslationAbsolute());
            EXPECT_GE(e, -1e-5f);
            smallest = std::min(smallest, e);
        }
        EXPECT_NEAR(smallest, 0.0f, 1e-5f); // each plane touches a bone
    }
}

TEST(SkelModel, ThousandModelsLeaveTheLiveCounts)
{
    InstanceCore rig;
    rig.AddMesh({MakeCoreSubmesh(4, 1, 2, 1), MakeCoreSubmesh(3)});
    { SkelModel warm(rig.core.get()); } // first use of each pool registers it
    // Taken while the rig is alive, so its core objects are part of both counts and only objects
    // left behind by models can make a difference.
    const long before = Skel::LiveObjectCount();
    for (int i = 0; i < 1000; ++i) {
        auto model = MakeModel(rig.core.get());
        model->Update(0.01f);
    }
    EXPECT_EQ(Skel::LiveObjectCount(), before);
    EXPECT_EQ(SkelModel::LiveCount(), 0);
    EXPECT_EQ(SkelSubmesh::LiveCount(), 0);
}

TEST(SkelModel, UpdateMorphsThenSkinsThenRunsSprings)
{
    // Vertices 0 and 1 are anchors on bone 0 (translated (1, 2, 3)), tied by a spring; vertex 2
    // is free. One morph animation moves every vertex by (4, 0, 0) and blends in over 1 s.
    InstanceCore rig({{-1, {1, 2, 3}, {}}});
    SkelCoreSubmesh* core = MakeCoreSubmesh(3, 0, 0, 1);
    // The spring gives the submesh internal data and so lets the physics run. Vertices 0 and 1
    // keep physical weight 0, which makes them anchors that follow the skin.
    core->GetVectorSpring()[0] = {{0, 1}, 0.0f, 1.0f};
    core->GetVectorPhysicalProperty()[2].weight = 1.0f;
    SkelCoreSubMorphTarget* target = AddMorphTarget(core);
    for (int i = 0; i < 3; ++i) {
        core->GetVectorVertex()[i].position = {0, float(i), 0};
        target->GetVectorBlendVertex()[i].position = {4, float(i), 0};
    }
    core->GetVectorVertex()[0].vectorInfluence = {{0, 1.0f}};
    core->GetVectorVertex()[1].vectorInfluence = {{0, 1.0f}};
    rig.AddMesh({core});
    auto* animation = new SkelCoreMorphAnimation;
    animation->AddMorphTarget(0, 0);
    rig.core->AddCoreMorphAnimation(animation);
    auto model = MakeModel(rig.core.get());
    // Going from 0 to 1 over 1 s, the weight reaches 0.25 in the single update below. Had skinning
    // come before morphing, the anchors' x would be -1 and not -2.
    ASSERT_TRUE(model->GetMorphTargetMixer()->Blend(0, 1.0f, 1.0f));

    model->Update(0.25f);
    const std::vector<SkelVector>& vertices = model->GetMesh(0)->GetSubmesh(0)->GetVectorVertex();
    // Skinned with this update's weight 0.25: x = -(0.25 * 4 + 1).
    EXPECT_EQ(vertices[0], SkelVector(-2, 2, 3));
    EXPECT_EQ(vertices[1], SkelVector(-2, 3, 3));
    // Acceleration times the squared time step, 0.25 * 0.25 = 0.0625. The free vertex starts at
    // its core position (0, 2, 0) and ends near (0, 2.031, -6.131); its x stays 0 because neither
    // morph nor skin moves a simulated vertex.
    const SkelVector step = SkelVector(0, 0.5f, -98.1f) * 0.0625f;
    EXPECT_NEAR(vertices[2].x, 0.0f, 1e-6f);
    EXPECT_NEAR(vertices[2].y, 2.0f + step.y, 1e-5f);
    EXPECT_NEAR(vertices[2].z, step.z, 1e-5f);
}

TEST(SkelMorphTargetMixer, BlendsClearsAndWrites)
{
    InstanceCore rig;
    SkelCoreSubmesh* core = MakeCoreSubmesh(1);
    AddMorphTarget(core);
    AddMorphTarget(core);
    rig.AddMesh({core});
    rig.AddMesh({MakeCoreSubmesh(1)}); // never attached below
    // 0 and 1 both name target 0 of mesh 0; 2 names an unattached mesh, a target past the
    // submesh's and a mesh id past the core meshes.
    const std::vector<std::vector<std::pair<int, int>>> animations = {
        {{0, 0}}, {{0, 0}, {0, 1}}, {{1, 0}, {0, 5}, {9, 0}}};
    for (const auto& pairs : animations) {
        auto* animation = new SkelCoreMorphAnimation;
        for (auto [mesh, target] : pairs)
            animation->AddMorphTarget(mesh, target);
        rig.core->AddCoreMorphAnimation(animation);
    }
    // Built by hand because MakeModel would attach every core mesh, and mesh 1 has to stay
    // unattached.
    std::unique_ptr<SkelModel> model(new SkelModel(rig.core.get()));
    model->AttachMesh(0);
    SkelMorphTargetMixer& mixer = *model->GetMorphTargetMixer();
    SkelSubmesh& submesh = *model->GetMesh(0)->GetSubmesh(0);
    ASSERT_EQ(mixer.GetMorphTargetCount(), 3);

    struct Step {
        float dt, weight0, weight1;
    };
    mixer.Blend(0, 1.0f, 1.0f);
    mixer.Blend(1, 0.5f, 0.0f); // takes full effect at the next update
    // Weight 0 climbs by 0.25 per step and then holds at 1, while weight 1 jumps to 0.5 at once.
    // The repeated last step shows that a finished blend stays put.
    for (const Step& s : {Step{0.25f, 0.25f, 0.5f}, Step{0.25f, 0.5f, 0.5f}, Step{0.25f, 0.75f, 0.5f},
                          Step{0.25f, 1.0f, 0.5f}, Step{0.25f, 1.0f, 0.5f}}) {
        // Animation 2 takes part in these updates too, so its three unusable pairs must be passed
        // over without harm.
        model->Update(s.dt);
        EXPECT_FLOAT_EQ(mixer.GetCurrentWeight(0), s.weight0);
        EXPECT_FLOAT_EQ(mixer.GetCurrentWeight(1), s.weight1);
        // Animation 1 has the higher id and wins target 0.
        EXPECT_FLOAT_EQ(submesh.GetMorphTargetWeight(0), s.weight1);
        EXPECT_FLOAT_EQ(submesh.GetMorphTargetWeight(1), s.weight1);
    }
    // The weights 1.0 and 0.5 leave a base of -0.5, which is not clamped to zero.
    EXPECT_FLOAT_EQ(mixer.GetCurrentWeightBase(), 1.0f - 1.5f);

    // Clear fades from the current weight to 0 over the delay: 1, then 0.5 after half of it, then
    // 0.
    mixer.Clear(0, 0.5f);
    model->Update(0.25f);
    EXPECT_FLOAT_EQ(mixer.GetCurrentWeight(0), 0.5f);
    model->Update(0.25f);
    EXPECT_FLOAT_EQ(mixer.GetCurrentWeight(0), 0.0f);
    mixer.Blend(0, 1.0f, 0.1f);
    model->Update(5.0f); // a long step lands on the end weight
    EXPECT_FLOAT_EQ(mixer.GetCurrentWeight(0), 1.0f);

    ResetError();
    EXPECT_FALSE(mixer.Blend(-1, 1.0f, 0.0f));
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "morphtargetmixer");
    ResetError();
    EXPECT_FALSE(mixer.Clear(3, 0.0f));
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "morphtargetmixer");
    ResetError();
    EXPECT_EQ(mixer.GetCurrentWeight(3), 0.0f);
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "morphtargetmixer");
}

TEST(SkelMorphTargetMixer, WithoutMorphAnimationsWritesNothing)
{
    InstanceCore rig;
    SkelCoreSubmesh* core = MakeCoreSubmesh(1);
    AddMorphTarget(core);
    rig.AddMesh({core});
    auto model = MakeModel(rig.core.get());
    SkelMorphTargetMixer& mixer = *model->GetMorphTargetMixer();
    EXPECT_EQ(mixer.GetMorphTargetCount(), 0);
    EXPECT_EQ(mixer.GetCurrentWeightBase(), 1.0f);
    // Set directly on the submesh. With no morph animation to write weights, Update must leave
    // this value alone.
    model->GetMesh(0)->GetSubmesh(0)->SetMorphTargetWeight(0, 0.75f);
    model->Update(0.1f);
    EXPECT_EQ(model->GetMesh(0)->GetSubmesh(0)->GetMorphTargetWeight(0), 0.75f);
}

// Each break of a model's mesh links or a mesh's submesh links fails Validate; put back, the
// model passes again.
TEST(SkelModel, ValidateFindsBrokenMeshLinks)
{
    struct BREAK {
        const char* name;
        std::function<void(SkelModel&)> apply, mend;
    };
    // Swapping twice restores the order, so one lambda serves as both the break and its mend.
    auto swapSubmeshes = [](SkelModel& m) {
        std::vector<SkelSubmesh*>& submeshes = m.GetMesh(1)->GetVectorSubmesh();
        std::swap(submeshes[0], submeshes[1]);
    };
    // Holds the removed submesh between apply and mend. The lambdas capture it by reference, so it
    // has to outlive the table's use.
    SkelSubmesh* dropped = nullptr;
    const BREAK breaks[] = {
        {"a mesh names another model", [](SkelModel& m) { m.GetMesh(0)->SetModel(nullptr); },
         [](SkelModel& m) { m.GetMesh(0)->SetModel(&m); }},
        {"two meshes of one core mesh", [](SkelModel& m) { m.GetVectorMesh().push_back(m.GetMesh(0)); },
         [](SkelModel& m) { m.GetVectorMesh().pop_back(); }},
        {"submeshes out of core order", swapSubmeshes, swapSubmeshes},
        {"a submesh missing",
         [&](SkelModel& m) {
             dropped = m.GetMesh(1)->GetVectorSubmesh().back();
             m.GetMesh(1)->GetVectorSubmesh().pop_back();
         },
         [&](SkelModel& m) { m.GetMesh(1)->GetVectorSubmesh().push_back(dropped); }},
    };
    InstanceCore rig;
    rig.AddMesh({MakeCoreSubmesh(1)});
    // Mesh 1 needs two submeshes, so that they can be swapped and one can go missing.
    rig.AddMesh({MakeCoreSubmesh(1), MakeCoreSubmesh(2)});
    for (const BREAK& b : breaks) {
        SCOPED_TRACE(b.name);
        SkelModel model(rig.core.get());
        ASSERT_TRUE(model.AttachMesh(0));
        ASSERT_TRUE(model.AttachMesh(1));
        const char* why = nullptr;
        // The model must pass before the break, so that the failure below can only come from the
        // break itself.
        ASSERT_TRUE(model.Validate(&why)) << why;
        b.apply(model);
        // EXPECT and not ASSERT, so that the mend still runs after a failure and the model is not
        // destroyed with a mesh listed twice or a submesh missing.
        EXPECT_FALSE(model.Validate(&why));
        b.mend(model);
        EXPECT_TRUE(model.Validate(&why)) << why;
    }
}
