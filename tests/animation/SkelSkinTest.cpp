// Skinning: the edge cases as one table, and an Eigen oracle on a posed 30-bone model.
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelPhysique.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "animation/skel/model/SkelSubmesh.h"

#include "SkelInstanceBuilder.h"
#include "SkelTestUtil.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {
// Written into output buffers before a call, so that floats the skinning left alone can be told
// from floats it wrote.
constexpr float kGuard = -777.0f;

// Two bones: 0 translated (1, 2, 3), 1 at the origin, both with identity skinning matrices.
// One submesh of `vertexCount` vertices, made by the case.
struct SkinRig {
    // Declared before `model`, which is made from a raw pointer to this core, so that the model is
    // destroyed first. The skinning negates x on output: a vertex at the origin bound to bone 0
    // with weight 1 moves to (1, 2, 3) and is written as (-1, 2, 3).
    InstanceCore core{{{-1, {1, 2, 3}, {}}, {-1, {}, {}}}};
    SkelCoreSubmesh* coreSubmesh = nullptr;
    std::unique_ptr<SkelModel> model;

    // The case fills in the core submesh first; the model is then made from the finished core and
    // the instance submesh, the one the physique takes, is returned. Until this has run `model` is
    // null, so Physique() must not be called.
    SkelSubmesh* Build(SkelCoreSubmesh* submesh)
    {
        coreSubmesh = submesh;
        core.AddMesh({submesh});
        model = MakeModel(core.core.get());
        return model->GetMesh(0)->GetSubmesh(0);
    }
    SkelPhysique& Physique() { return *model->GetPhysique(); }
};

// Reads three floats at any offset, so `out + 3` checks the normal of an interleaved vertex.
void ExpectVector(const float* got, SkelVector expected)
{
    EXPECT_FLOAT_EQ(got[0], expected.x);
    EXPECT_FLOAT_EQ(got[1], expected.y);
    EXPECT_FLOAT_EQ(got[2], expected.z);
}

struct SkinCase {
    const char* name;
    std::function<void(SkinRig&)> run;
};

const SkinCase kSkinCases[] = {
    {"one influence on a translated identity bone", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(1);
         core->GetVectorVertex()[0].vectorInfluence = {{0, 1.0f}};
         SkelSubmesh* submesh = rig.Build(core);
         float out[3];
         ASSERT_EQ(rig.Physique().CalculateVertices(submesh, out), 1);
         ExpectVector(out, {-1, 2, 3});
     }},
    {"normal without influences, normalised and not", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(1);
         core->GetVectorVertex()[0].normal = {1, 0, 0};
         SkelSubmesh* submesh = rig.Build(core);
         float out[3];
         ASSERT_EQ(rig.Physique().CalculateNormals(submesh, out), 1);
         ExpectVector(out, {-1, 0, 0});
         // The negated x belongs to the normalising path: with it switched off the same normal
         // comes back as (1, 0, 0).
         rig.Physique().SetNormalization(false);
         ASSERT_EQ(rig.Physique().CalculateNormals(submesh, out), 1);
         ExpectVector(out, {1, 0, 0});
     }},
    {"weights summing to 0.5 halve the position", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(1);
         core->GetVectorVertex()[0].position = {2, 4, 6};
         // Both entries name bone 1, which moves nothing, and they add up: (2, 4, 6) * (0.25 +
         // 0.25) = (1, 2, 3), then x is negated. The sum is not scaled back up to weight 1.
         core->GetVectorVertex()[0].vectorInfluence = {{1, 0.25f}, {1, 0.25f}};
         SkelSubmesh* submesh = rig.Build(core);
         float out[3];
         rig.Physique().CalculateVertices(submesh, out);
         ExpectVector(out, {-1, 2, 3});
     }},
    {"morph weight 0.25 blends rest and target", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(1);
         core->GetVectorVertex()[0].position = {4, 0, 0};
         AddMorphTarget(core)->GetVectorBlendVertex()[0].position = {8, 4, 0};
         SkelSubmesh* submesh = rig.Build(core);
         submesh->SetMorphTargetWeight(0, 0.25f);
         float out[3];
         rig.Physique().CalculateVertices(submesh, out);
         // 0.75 * (4, 0, 0) + 0.25 * (8, 4, 0) = (5, 1, 0), with x negated.
         ExpectVector(out, {-5, 1, 0});
     }},
    {"all-zero morph weights never read the targets", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(1);
         core->GetVectorVertex()[0].position = {4, 5, 6};
         const float nan = std::numeric_limits<float>::quiet_NaN();
         // Zero times NaN is still NaN, so blending the target in, even with weight 0, would spoil
         // the output and fail the comparisons below.
         AddMorphTarget(core)->GetVectorBlendVertex()[0] = {{nan, nan, nan}, {nan, nan, nan}};
         SkelSubmesh* submesh = rig.Build(core);
         float out[6];
         rig.Physique().CalculateVerticesAndNormals(submesh, out);
         ExpectVector(out, {-4, 5, 6});
         ExpectVector(out + 3, {0, 0, 1});
     }},
    {"stride 48 leaves the bytes between, -4 acts as the default", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(3);
         for (int i = 0; i < 3; ++i) {
             core->GetVectorVertex()[i].position = {float(i), 1, 2};
             core->GetVectorVertex()[i].vectorInfluence = {{0, 1.0f}};
         }
         SkelSubmesh* submesh = rig.Build(core);
         // The stride is in bytes: 48 bytes are 12 floats, of which the first 3 hold the position
         // and the other 9 must keep the guard.
         std::vector<float> wide(3 * 12, kGuard);
         ASSERT_EQ(rig.Physique().CalculateVertices(submesh, wide.data(), 48), 3);
         for (int i = 0; i < 3; ++i) {
             // Bone 0 adds (1, 2, 3) to (i, 1, 2), giving (i + 1, 3, 5) before x is negated.
             ExpectVector(&wide[12 * i], {-(float(i) + 1), 3, 5});
             for (int k = 3; k < 12; ++k)
                 EXPECT_EQ(wide[12 * i + k], kGuard) << "vertex " << i << " float " << k;
         }
         // Nine floats for three packed vertices, plus three guards. Comparing the whole vectors
         // also covers the guards of the negative-stride run.
         std::vector<float> packed(9 + 3, kGuard), negative(9 + 3, kGuard);
         rig.Physique().CalculateVertices(submesh, packed.data(), 0);
         rig.Physique().CalculateVertices(submesh, negative.data(), -4);
         EXPECT_EQ(packed, negative);
         EXPECT_EQ(packed[9], kGuard);
     }},
    {"tangent set 1 of one set gives 0", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(2, 1);
         core->EnableTangents(0, true);
         SkelSubmesh* submesh = rig.Build(core);
         // Two vertices of four floats each: the tangent and its cross factor. A set outside the
         // range must return 0 before anything is written.
         float out[8] = {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard, kGuard, kGuard};
         EXPECT_EQ(rig.Physique().CalculateTangentSpaces(submesh, 1, out), 0);
         EXPECT_EQ(rig.Physique().CalculateTangentSpaces(submesh, -1, out), 0);
         EXPECT_EQ(out[0], kGuard);
         EXPECT_EQ(rig.Physique().CalculateTangentSpaces(submesh, 0, out), 2);
     }},
    {"a spring-weighted vertex keeps the buffer with internal data", [](SkinRig& rig) {
         // The last argument asks for one spring, which gives the instance submesh internal data.
         // Vertex 1 then has a spring weight and is left to the cloth simulation, so skinning must
         // not overwrite its position.
         SkelCoreSubmesh* core = MakeCoreSubmesh(2, 0, 0, 1);
         core->GetVectorPhysicalProperty()[1].weight = 0.3f;
         for (auto& vertex : core->GetVectorVertex())
             vertex.vectorInfluence = {{0, 1.0f}};
         SkelSubmesh* submesh = rig.Build(core);
         ASSERT_TRUE(submesh->HasInternalData());
         float out[6] = {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard};
         rig.Physique().CalculateVertices(submesh, out);
         ExpectVector(out, {-1, 2, 3});
         // Vertex 0 has no spring weight set and is skinned as usual; the three floats of vertex 1
         // stay as they were.
         ExpectVector(out + 3, {kGuard, kGuard, kGuard});
         float both[12];
         std::fill(std::begin(both), std::end(both), kGuard);
         rig.Physique().CalculateVerticesAndNormals(submesh, both);
         ExpectVector(both + 6, {kGuard, kGuard, kGuard});
         ExpectVector(both + 9, {0, 0, 1}); // the normal is still written
         // Without internal data the spring weight no longer matters, and vertex 1 is skinned to
         // the same place as vertex 0.
         submesh->DisableInternalData();
         rig.Physique().CalculateVertices(submesh, out);
         ExpectVector(out + 3, {-1, 2, 3});
     }},
    {"below level 1 only the level's vertices are written", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(4);
         core->SetLodCount(2);
         SkelSubmesh* submesh = rig.Build(core);
         // With a LOD count of 2, level 0.5 drops one of the four vertices. Float 8 is the z of
         // the last vertex written, float 9 the x of the first one left out.
         submesh->SetLodLevel(0.5f);
         std::vector<float> out(12, kGuard);
         EXPECT_EQ(rig.Physique().CalculateVertices(submesh, out.data()), 3);
         EXPECT_EQ(out[8], 0.0f);
         EXPECT_EQ(out[9], kGuard);
     }},
    {"interleaved writes the raw normal sum; a null buffer gives 0", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(1, 1);
         core->GetVectorVertex()[0].normal = {3, 0, 0};
         core->GetVectorVertex()[0].vectorInfluence = {{1, 0.5f}};
         core->GetVectorVectorTextureCoordinate()[0][0] = {0.25f, 0.75f};
         SkelSubmesh* submesh = rig.Build(core);
         // Eight floats per vertex: position, normal, then one texture coordinate pair. The normal
         // is the plain weighted sum, 0.5 * (3, 0, 0) = (1.5, 0, 0), neither normalised nor
         // negated in x.
         float out[8];
         ASSERT_EQ(rig.Physique().CalculateVerticesNormalsAndTexCoords(submesh, out, 1), 1);
         ExpectVector(out + 3, {1.5f, 0, 0});
         EXPECT_EQ(out[6], 0.25f);
         EXPECT_EQ(out[7], 0.75f);
         EXPECT_EQ(rig.Physique().CalculateVerticesNormalsAndTexCoords(submesh, nullptr, 1), 0);
     }},
    {"an influence naming no bone is skipped", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(1);
         // The rig has bones 0 and 1 only, so ids 2 and -1 are out of range. Skipping them leaves
         // bone 0 alone with its weight of 1, and the result matches the first case.
         core->GetVectorVertex()[0].vectorInfluence = {{0, 1.0f}, {2, 1.0f}, {-1, 1.0f}};
         SkelSubmesh* submesh = rig.Build(core);
         EXPECT_FALSE(submesh->AreInfluencesChecked());
         float out[3];
         rig.Physique().CalculateVertices(submesh, out);
         ExpectVector(out, {-1, 2, 3});
     }},
    {"a zero tangent sum stays zero", [](SkinRig& rig) {
         SkelCoreSubmesh* core = MakeCoreSubmesh(1, 1);
         // The set must be enabled before SetTangentSpace, which refuses a disabled one.
         core->EnableTangents(0, true);
         core->SetTangentSpace(0, 0, {1, 0, 0}, -1.0f);
         SkelSubmesh* submesh = rig.Build(core);
         float out[4];
         ASSERT_EQ(rig.Physique().CalculateTangentSpaces(submesh, 0, out), 1);
         // The vertex has no influences, so its tangent sum is zero. Dividing by that length would
         // give NaN; the zero is kept instead, and the cross factor is still copied.
         ExpectVector(out, {0, 0, 0});
         EXPECT_EQ(out[3], -1.0f);
     }},
};
} // namespace

TEST(SkelSkin, EdgeCases)
{
    for (const SkinCase& c : kSkinCases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no setting such as the normalisation flag carries over. A
        // failed ASSERT returns only from the case's lambda, and the loop goes on to the next one.
        SkinRig rig;
        c.run(rig);
    }
}

namespace {
Eigen::Vector3f E(const SkelVector& v) { return {v.x, v.y, v.z}; }

// Composes translation * rotation, so a point is rotated first and then moved. Eigen's constructor
// takes w first, and the conjugate is needed because SkelQuaternion turns the opposite way to an
// Eigen quaternion of the same components.
Eigen::Isometry3f Transform(const SkelVector& t, const SkelQuaternion& r)
{
    Eigen::Isometry3f m = Eigen::Isometry3f::Identity();
    m.translate(E(t));
    m.rotate(Eigen::Quaternionf(r.w, r.x, r.y, r.z).conjugate());
    return m;
}

// Each parent has a lower index than its child, which lets the oracle compose the hierarchy in one
// forward loop. Bone 1 can only hang from bone 0, bone 2 from 0 or 1. The root is handled apart,
// as `% 0` is undefined.
std::vector<RigBone> RandomTree(int count)
{
    std::vector<RigBone> bones(count);
    for (int i = 0; i < count; ++i) {
        bones[i].parent = i == 0 ? -1 : vossik::Random15() % i;
        bones[i].translation = {RandomSigned(), RandomSigned(), RandomSigned()};
        bones[i].rotation = RandomUnitQuaternion();
    }
    return bones;
}

SkelVector RandomUnitVector()
{
    // z falls in [1, 3), so the length is at least 1 and normalising cannot divide by zero.
    SkelVector v(RandomSigned(), RandomSigned(), RandomSigned() + 2.0f);
    v.Normalize();
    return v;
}

void ExpectNear(const float* got, const Eigen::Vector3f& expected, int vertex)
{
    EXPECT_NEAR(got[0], expected.x(), 1e-4f) << "vertex " << vertex;
    EXPECT_NEAR(got[1], expected.y(), 1e-4f) << "vertex " << vertex;
    EXPECT_NEAR(got[2], expected.z(), 1e-4f) << "vertex " << vertex;
}
} // namespace

TEST(SkelSkin, PosedModelMatchesEigenOracle)
{
    // A fixed seed gives the same bones, vertices and pose on every run, so a failing vertex
    // number can be reproduced.
    vossik::SeedRandom(71);
    constexpr int kBones = 30, kVertices = 200;
    const std::vector<RigBone> bones = RandomTree(kBones);
    InstanceCore core(bones, true);
    SkelCoreSubmesh* coreSubmesh = MakeCoreSubmesh(kVertices, 1);
    // Enabled before the loop below, since SetTangentSpace fails on a disabled set.
    coreSubmesh->EnableTangents(0, true);
    for (int i = 0; i < kVertices; ++i) {
        SkelCoreSubmesh::Vertex& vertex = coreSubmesh->GetVectorVertex()[i];
        vertex.position = {RandomSigned() * 2, RandomSigned() * 2, RandomSigned() * 2};
        vertex.normal = RandomUnitVector();
        // Four weights in [0, 0.5) need not add up to 1, and a bone may be drawn twice. The oracle
        // therefore uses the plain weighted sum too.
        for (int k = 0; k < 4; ++k)
            vertex.vectorInfluence.push_back({vossik::Random15() % kBones, RandomUnit01() * 0.5f});
        coreSubmesh->SetTangentSpace(i, 0, RandomUnitVector(), 1.0f);
    }
    core.AddMesh({coreSubmesh});
    std::unique_ptr<SkelModel> model = MakeModel(core.core.get());

    SkelSkeleton& skeleton = *model->GetSkeleton();
    std::vector<SkelVector> poseT(kBones);
    std::vector<SkelQuaternion> poseR(kBones);
    // Clearing first and blending each bone with weight 1 makes the pose exactly poseT and poseR.
    // The state is then locked and calculated, which must happen before the physique reads the
    // bones.
    skeleton.ClearState();
    for (int i = 0; i < kBones; ++i) {
        poseT[i] = {RandomSigned(), RandomSigned(), RandomSigned()};
        poseR[i] = RandomUnitQuaternion();
        skeleton.GetBone(i)->BlendState(1.0f, poseT[i], poseR[i]);
    }
    skeleton.LockState();
    skeleton.CalculateState();

    std::vector<Eigen::Isometry3f> bind(kBones), posed(kBones), skin(kBones);
    for (int i = 0; i < kBones; ++i) {
        const int parent = bones[i].parent;
        const Eigen::Isometry3f bindLocal = Transform(bones[i].translation, bones[i].rotation);
        const Eigen::Isometry3f poseLocal = Transform(poseT[i], poseR[i]);
        // The parent's entry is already final here because parents precede children in the tree.
        bind[i] = parent < 0 ? bindLocal : bind[parent] * bindLocal;
        posed[i] = parent < 0 ? poseLocal : posed[parent] * poseLocal;
        // Takes a model-space point into the bone's bind space and out again through the posed
        // bone. A pose equal to the bind pose would give the identity.
        skin[i] = posed[i] * bind[i].inverse();
    }

    SkelSubmesh* submesh = model->GetMesh(0)->GetSubmesh(0);
    std::vector<float> positions(3 * kVertices), normals(3 * kVertices), tangents(4 * kVertices);
    SkelPhysique& physique = *model->GetPhysique();
    ASSERT_EQ(physique.CalculateVertices(submesh, positions.data()), kVertices);
    ASSERT_EQ(physique.CalculateNormals(submesh, normals.data()), kVertices);
    ASSERT_EQ(physique.CalculateTangentSpaces(submesh, 0, tangents.data()), kVertices);

    // The oracle works without the negated x of the skinning output, so the flip is applied just
    // before comparing.
    const Eigen::Vector3f mirror(-1, 1, 1);
    for (int i = 0; i < kVertices; ++i) {
        const SkelCoreSubmesh::Vertex& vertex = coreSubmesh->GetVectorVertex()[i];
        const Eigen::Vector3f tangent = E(coreSubmesh->GetVectorVectorTangentSpace()[0][i].tangent);
        Eigen::Vector3f p = Eigen::Vector3f::Zero(), n = Eigen::Vector3f::Zero(), t = Eigen::Vector3f::Zero();
        for (const SkelCoreSubmesh::Influence& influence : vertex.vectorInfluence) {
            const Eigen::Isometry3f& m = skin[influence.boneId];
            p += influence.weight * (m * E(vertex.position));
            // Directions take only the linear part, as translation must not shift them. It is a
            // pure rotation, so normals need no inverse transpose.
            n += influence.weight * (m.linear() * E(vertex.normal));
            t += influence.weight * (m.linear() * tangent);
        }
        ExpectNear(&positions[3 * i], p.cwiseProduct(mirror), i);
        // Blended directions are shorter or longer than 1, and the physique normalises them by
        // default. Positions are compared as the raw sum.
        ExpectNear(&normals[3 * i], n.cwiseProduct(mirror).normalized(), i);
        ExpectNear(&tangents[4 * i], t.cwiseProduct(mirror).normalized(), i);
        EXPECT_EQ(tangents[4 * i + 3], 1.0f);
    }
}
