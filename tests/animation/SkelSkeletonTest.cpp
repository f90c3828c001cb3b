#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/base/SkelError.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <memory>
#include <utility>
#include <vector>

namespace {
SkelCoreBone* MakeBone(const char* name, int parent, SkelVector t = {}, SkelQuaternion r = {})
{
    auto* bone = new SkelCoreBone(name);
    bone->SetParentId(parent);
    bone->SetTranslation(t);
    bone->SetRotation(r);
    return bone;
}
} // namespace

TEST(SkelCoreSkeleton, IdsNamesAndRoots)
{
    auto* skeleton = new SkelCoreSkeleton;
    EXPECT_EQ(skeleton->AddCoreBone(MakeBone("A", -1)), 0);
    EXPECT_EQ(skeleton->AddCoreBone(MakeBone("B", -1)), 1);
    EXPECT_EQ(skeleton->AddCoreBone(MakeBone("A", 0)), 2);
    EXPECT_EQ(skeleton->GetCoreBoneId("A"), 2);
    EXPECT_EQ(skeleton->GetCoreBoneByName("B"), skeleton->GetVectorCoreBone()[1]);
    EXPECT_EQ(std::vector<int>(skeleton->GetListRootCoreBoneId().begin(), skeleton->GetListRootCoreBoneId().end()),
              (std::vector<int>{0, 1}));

    for (int bad : {-1, 3}) {
        SkelError::SetLastError(0, "", 0);
        EXPECT_EQ(skeleton->GetCoreBone(bad), nullptr);
        ExpectError(SkelError::SKELERR_BAD_HANDLE, "coreskeleton");
    }
    SkelError::SetLastError(0, "", 0);
    EXPECT_EQ(skeleton->GetCoreBoneId("C"), -1);
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "coreskeleton");
    EXPECT_FALSE(skeleton->MapCoreBoneName(3, "C"));
    EXPECT_EQ(skeleton->GetCoreBoneId("C"), -1);
    EXPECT_TRUE(skeleton->MapCoreBoneName(1, "C"));
    EXPECT_EQ(skeleton->GetCoreBoneId("C"), 1);
    delete skeleton;
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

TEST(SkelCoreSkeleton, CalculateStateComposesFromRoots)
{
    SkelCoreSkeleton skeleton;
    SkelCoreBone* root = MakeBone("root", -1, {1, 0, 0});
    root->AddChildId(1);
    skeleton.AddCoreBone(root);
    skeleton.AddCoreBone(MakeBone("child", 0, {0, 1, 0}));
    for (SkelCoreBone* b : skeleton.GetVectorCoreBone())
        b->SetCoreSkeleton(&skeleton);
    skeleton.CalculateState();
    EXPECT_EQ(skeleton.GetCoreBone(1)->GetTranslationAbsolute(), SkelVector(1, 1, 0));

    // No root at all: the walk starts nowhere and nothing changes.
    SkelCoreSkeleton rootless;
    rootless.AddCoreBone(MakeBone("a", 1, {5, 5, 5}));
    rootless.AddCoreBone(MakeBone("b", 0, {6, 6, 6}));
    for (SkelCoreBone* b : rootless.GetVectorCoreBone())
        b->SetCoreSkeleton(&rootless);
    rootless.CalculateState();
    EXPECT_EQ(rootless.GetCoreBone(0)->GetTranslationAbsolute(), SkelVector());
    EXPECT_EQ(rootless.GetCoreBone(1)->GetTranslationAbsolute(), SkelVector());
}

TEST(SkelCoreSkeleton, WalksSurviveCyclesStrayIdsAndDeepChains)
{
    // Child ids 0 -> 1 -> 0 and 7 in a two-bone skeleton.
    SkelCoreSkeleton skeleton;
    SkelCoreBone* a = MakeBone("a", -1, {1, 0, 0});
    a->AddChildId(1);
    a->AddChildId(7);
    a->AddChildId(-4);
    SkelCoreBone* b = MakeBone("b", 0, {0, 2, 0});
    b->AddChildId(0);
    skeleton.AddCoreBone(a);
    skeleton.AddCoreBone(b);
    a->SetCoreSkeleton(&skeleton);
    b->SetCoreSkeleton(&skeleton);
    skeleton.CalculateState();
    EXPECT_EQ(b->GetTranslationAbsolute(), SkelVector(1, 2, 0));
    skeleton.Scale(2.0f);
    EXPECT_EQ(a->GetTranslation(), SkelVector(2, 0, 0)); // scaled once, not once per visit
    EXPECT_EQ(b->GetTranslation(), SkelVector(0, 4, 0));
    b->Scale(0.5f); // b lists a, but a's parent is not b: a walk started at b leaves a alone
    EXPECT_EQ(b->GetTranslation(), SkelVector(0, 2, 0));
    EXPECT_EQ(a->GetTranslation(), SkelVector(2, 0, 0));

    // A bone whose parent id names no bone keeps its state.
    SkelCoreBone* stray = MakeBone("stray", 9, {3, 3, 3});
    a->AddChildId(skeleton.AddCoreBone(stray));
    stray->SetCoreSkeleton(&skeleton);
    skeleton.CalculateState();
    EXPECT_EQ(stray->GetTranslationAbsolute(), SkelVector());

    // 200,000 bones in one chain: no recursion to overflow.
    const int n = 200000;
    SkelCoreSkeleton chain;
    for (int i = 0; i < n; ++i) {
        SkelCoreBone* bone = MakeBone("c", i - 1, {0, 1, 0});
        if (i + 1 < n)
            bone->AddChildId(i + 1);
        bone->SetCoreSkeleton(&chain);
        chain.AddCoreBone(bone);
    }
    chain.CalculateState();
    EXPECT_EQ(chain.GetCoreBone(n - 1)->GetTranslationAbsolute(), SkelVector(0, float(n), 0));
    chain.Scale(2.0f);
    EXPECT_EQ(chain.GetCoreBone(n - 1)->GetTranslationAbsolute(), SkelVector(0, float(2 * n), 0));
}

// Child lists that disagree with the parent ids: a bone is reached only through its parent, so
// it is computed after the parent, once, whatever other lists also name it.
TEST(SkelCoreSkeleton, WalksFollowAChildOnlyFromItsParent)
{
    struct CASE {
        const char* what;
        std::vector<int> rootOrder;              // ids of a (0) and d (3), in root-list order
        std::vector<std::vector<int>> children; // per bone a, b, c, d
    };
    const CASE cases[] = {
        {"c listed before its parent b under a", {0}, {{2, 1}, {2}, {}, {}}},
        {"c listed under another root walked first", {3, 0}, {{1}, {2}, {}, {2}}},
        {"c listed under itself and under a", {0}, {{2, 1}, {2}, {2}, {}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SkelCoreSkeleton skeleton;
        std::vector<SkelCoreBone*> bones = {MakeBone("a", -1), MakeBone("b", 0, {0, 5, 0}), MakeBone("c", 1, {0, 1, 0}),
                                            MakeBone("d", -1, {9, 9, 9})};
        for (size_t i = 0; i < bones.size(); ++i)
            for (int child : c.children[i])
                bones[i]->AddChildId(child);
        for (SkelCoreBone* b : bones)
            skeleton.AddCoreBone(b);
        // The roots in the case's walking order.
        skeleton.GetListRootCoreBoneId().assign(c.rootOrder.begin(), c.rootOrder.end());
        for (SkelCoreBone* b : bones)
            b->SetCoreSkeleton(&skeleton);
        skeleton.CalculateState();
        EXPECT_EQ(bones[2]->GetTranslationAbsolute(), SkelVector(0, 6, 0));
        skeleton.Scale(2.0f);
        EXPECT_EQ(bones[2]->GetTranslation(), SkelVector(0, 2, 0)); // scaled once
        EXPECT_EQ(bones[1]->GetTranslation(), SkelVector(0, 10, 0));
        skeleton.CalculateState();
        EXPECT_EQ(bones[2]->GetTranslationAbsolute(), SkelVector(0, 12, 0));
    }
}

TEST(SkelCoreSkeleton, CalculateStateMatchesEigenOnRandomTree)
{
    vossik::SeedRandom(77);
    SkelCoreSkeleton skeleton;
    std::vector<Eigen::Quaternionf> absRot;
    std::vector<Eigen::Vector3f> absPos;
    for (int i = 0; i < 30; ++i) {
        const int parent = i == 0 ? -1 : int(RandomUnit01() * i);
        const SkelQuaternion r = RandomUnitQuaternion();
        const SkelVector t(RandomSigned(), RandomSigned(), RandomSigned());
        SkelCoreBone* bone = MakeBone("b", parent, t, r);
        bone->SetCoreSkeleton(&skeleton);
        skeleton.AddCoreBone(bone);
        if (parent >= 0)
            skeleton.GetCoreBone(parent)->AddChildId(i);
        // Library convention: child absolute = relative * parent, translation = parent^-1-conjugated.
        const Eigen::Quaternionf q(r.w, r.x, r.y, r.z);
        const Eigen::Vector3f v(t.x, t.y, t.z);
        if (parent < 0) {
            absRot.push_back(q);
            absPos.push_back(v);
        } else {
            const Eigen::Quaternionf& pq = absRot[parent];
            absPos.push_back(pq.conjugate() * v + absPos[parent]);
            absRot.push_back(q * pq);
        }
    }
    skeleton.CalculateState();
    for (int i = 0; i < 30; ++i) {
        const SkelCoreBone* bone = skeleton.GetCoreBone(i);
        EXPECT_NEAR(bone->GetTranslationAbsolute().x, absPos[i].x(), 1e-4) << i;
        EXPECT_NEAR(bone->GetTranslationAbsolute().y, absPos[i].y(), 1e-4) << i;
        EXPECT_NEAR(bone->GetTranslationAbsolute().z, absPos[i].z(), 1e-4) << i;
        EXPECT_NEAR(bone->GetRotationAbsolute().x, absRot[i].x(), 1e-5) << i;
        EXPECT_NEAR(bone->GetRotationAbsolute().w, absRot[i].w(), 1e-5) << i;
    }
}

// Each bone's six bounding points are the bind-pose vertices it drives (weight above 0.5) that
// lie farthest out along its axes, over every springless submesh of the model; a bone that
// drives nothing, or a skeleton given no model, is marked done with its points at the origin.
TEST(SkelCoreSkeleton, CalculateBoundingBoxesTakesTheFarthestDrivenVertices)
{
    struct VERTEX {
        SkelVector position;
        std::vector<SkelCoreSubmesh::Influence> influences;
    };
    const auto submesh = [](const std::vector<VERTEX>& vertices, int springs) {
        auto* made = new SkelCoreSubmesh;
        EXPECT_TRUE(made->Reserve(int(vertices.size()), 0, 0, springs));
        for (int i = 0; i < int(vertices.size()); ++i) {
            SkelCoreSubmesh::Vertex vertex;
            vertex.position = vertices[i].position;
            vertex.vectorInfluence = vertices[i].influences;
            made->SetVertex(i, vertex);
        }
        return made;
    };
    const auto skeletonOf = [] {
        auto* skeleton = new SkelCoreSkeleton;
        for (auto [name, parent] : {std::pair{"hip", -1}, std::pair{"arm", 0}, std::pair{"hand", 1}}) {
            SkelCoreBone* bone = MakeBone(name, parent);
            bone->SetCoreSkeleton(skeleton);
            skeleton->AddCoreBone(bone);
        }
        return skeleton;
    };

    SkelCoreModel model("boxes");
    SkelCoreSkeleton* skeleton = skeletonOf();
    model.SetCoreSkeleton(skeleton);
    auto* mesh = new SkelCoreMesh;
    mesh->AddCoreSubmesh(submesh({{{-2, 0, 0}, {{0, 1.0f}}},
                                  {{3, 1, 0}, {{0, 0.9f}}},
                                  {{0, -4, 5}, {{0, 0.6f}}},
                                  {{10, 10, 10}, {{0, 0.5f}, {1, 0.5f}}}, // half weights drive neither
                                  {{1, 2, -3}, {{1, 0.8f}}}},
                                 0));
    // Cloth does not follow its bone.
    mesh->AddCoreSubmesh(submesh({{{100, 100, 100}, {{1, 1.0f}}}, {{-100, 0, 0}, {{0, 1.0f}}}}, 1));
    model.AddCoreMesh(mesh);
    // A second mesh counts as well.
    auto* second = new SkelCoreMesh;
    second->AddCoreSubmesh(submesh({{{0, 0, -6}, {{0, 0.7f}}}}, 0));
    model.AddCoreMesh(second);

    skeleton->CalculateBoundingBoxes(&model);

    // Points 0..5: the vertex least along +X, -X, +Y, -Y, +Z, -Z (the planes face inwards).
    const SkelVector origin;
    const struct {
        const char* bone;
        SkelVector points[6];
    } expected[] = {
        {"hip", {{-2, 0, 0}, {3, 1, 0}, {0, -4, 5}, {3, 1, 0}, {0, 0, -6}, {0, -4, 5}}},
        {"arm", {{1, 2, -3}, {1, 2, -3}, {1, 2, -3}, {1, 2, -3}, {1, 2, -3}, {1, 2, -3}}},
        {"hand", {origin, origin, origin, origin, origin, origin}},
    };
    for (const auto& row : expected) {
        const SkelCoreBone* bone = skeleton->GetCoreBoneByName(row.bone);
        ASSERT_NE(bone, nullptr) << row.bone;
        EXPECT_TRUE(bone->IsBoundingBoxPrecomputed()) << row.bone;
        for (int k = 0; k < 6; ++k) {
            SkelVector point(99, 99, 99);
            bone->GetBoundingData(k, point);
            EXPECT_EQ(point, row.points[k]) << row.bone << " point " << k;
        }
    }

    // No model: every bone is done, with nothing gathered.
    std::unique_ptr<SkelCoreSkeleton> alone(skeletonOf());
    alone->CalculateBoundingBoxes(nullptr);
    for (const SkelCoreBone* bone : alone->GetVectorCoreBone()) {
        EXPECT_TRUE(bone->IsBoundingBoxPrecomputed()) << bone->GetName();
        SkelVector point(99, 99, 99);
        bone->GetBoundingData(1, point);
        EXPECT_EQ(point, origin) << bone->GetName();
    }
}
