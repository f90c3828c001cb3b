#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/base/SkelError.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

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
