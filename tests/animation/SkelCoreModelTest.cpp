/*
 * Checks how a core model keeps its skeleton and its slots of animations, meshes, materials and
 * morph animations, and how it fills bone weight masks. Each test starts from a model that already
 * holds a skeleton, loads or adds parts, then reads back ids, reference counts and the error a
 * refused call recorded. The last error and the loading mode are global to the library, so checks
 * that must see a fresh error clear it first, and a test that changes the mode puts it back. After
 * each test the model is destroyed and the count of live library objects must be zero, which
 * catches a reference that was never released.
 */
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreMorphAnimation.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/io/SkelLoader.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
class SkelCoreModelFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // The mode is global and applies while a file is being read, so it has to be in place
        // before the skeleton load below.
        SkelLoader::SetLoadingMode(0);
        model = std::make_unique<SkelCoreModel>("hero");
        // A fatal failure in SetUp makes gtest skip the test body, so the bodies may use the
        // skeleton without checking for null.
        ASSERT_TRUE(model->LoadCoreSkeleton(DataPath("skeleton_1010.ksf")));
    }
    void TearDown() override
    {
        // The fixture's model holds references of its own, so it must go before the count is
        // taken. Models and masks local to a test body are already destroyed by now.
        model.reset();
        SkelLoader::SetLoadingMode(0);
        EXPECT_EQ(Skel::LiveObjectCount(), 0);
    }
    // Checks the code and the module name but not the recorded line number, so edits to the
    // library that move lines do not break the tests.
    void ExpectModelError(int code)
    {
        EXPECT_EQ(SkelError::GetLastErrorCode(), code);
        EXPECT_EQ(SkelError::GetLastErrorFile(), "coremodel");
    }
    std::unique_ptr<SkelCoreModel> model;
};
} // namespace

TEST_F(SkelCoreModelFixture, SlotsIdsAndNames)
{
    const std::string anim = DataPath("anim_1010.kaf");
    EXPECT_EQ(model->LoadCoreAnimation(anim, "walk"), 0);
    EXPECT_EQ(model->LoadCoreAnimation(anim), 1);
    EXPECT_EQ(model->GetCoreAnimation(0)->GetName(), "walk");
    // Two animations are loaded, so the valid ids are 0 and 1; -1 and 2 are the nearest values
    // outside on either side.
    for (int bad : {-1, 2}) {
        SkelError::SetLastError(0, "", 0);
        EXPECT_EQ(model->GetCoreAnimation(bad), nullptr);
        ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
        SkelError::SetLastError(0, "", 0);
        EXPECT_EQ(model->UnloadCoreAnimation(bad), -1);
        ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
    }
    // Unloading empties the slot without removing it: the count stays 2 and the id of the other
    // animation does not shift. Reading the empty slot gives null with no error, unlike an id out
    // of range.
    EXPECT_EQ(model->UnloadCoreAnimation(0), 0);
    SkelError::SetLastError(0, "", 0);
    EXPECT_EQ(model->GetCoreAnimation(0), nullptr);
    EXPECT_EQ(SkelError::GetLastErrorCode(), 0);
    EXPECT_EQ(model->GetCoreAnimationCount(), 2);
    EXPECT_EQ(model->UnloadCoreAnimation(0), 0); // already empty
    EXPECT_EQ(model->GetCoreAnimationId("walk"), -1);
    EXPECT_EQ(model->UnloadCoreAnimation("walk"), -1);
    // The name stopped resolving while its slot was empty, yet loading under it again lands in
    // slot 0 and not in a new slot 2.
    EXPECT_EQ(model->LoadCoreAnimation(anim, "walk"), 0);
    EXPECT_EQ(model->GetCoreAnimationId("walk"), 0);
    EXPECT_EQ(model->GetCoreAnimation(0)->GetName(), "walk");

    // A named load into a held slot is refused and keeps the animation.
    SkelCoreAnimation* held = model->GetCoreAnimation(0);
    EXPECT_EQ(model->LoadCoreAnimation(anim, "walk"), -1);
    ExpectModelError(SkelError::SKELERR_INDEX_FAILED);
    EXPECT_EQ(model->GetCoreAnimation(0), held);

    // Naming an empty slot maps the name; saving one is refused.
    EXPECT_EQ(model->UnloadCoreAnimation(1), 1);
    EXPECT_TRUE(model->AddAnimationName("run", 1));
    EXPECT_EQ(model->LoadCoreAnimation(anim, "run"), 1);
    EXPECT_FALSE(model->AddAnimationName("x", 5));
    ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
    // Slot 1 is emptied once more so that the save below meets an id that is in range but holds
    // nothing. Saving treats that as a bad handle although reading it does not.
    model->UnloadCoreAnimation(1);
    const std::string dir = TestDir("model-save");
    EXPECT_FALSE(model->SaveCoreAnimation(dir + "/a.kaf", 1));
    ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
    EXPECT_TRUE(model->SaveCoreAnimation(dir + "/a.kaf", 0));

    // Meshes and materials from a file or a block.
    const auto kmf = ReadFileBytes(DataPath("mesh_1010_f0.kmf"));
    // A mesh read from memory has an empty file name, while one loaded from disk remembers the
    // path it was given.
    EXPECT_EQ(model->LoadCoreMeshFromBuffer(kmf.data(), kmf.size(), "body"), 0);
    EXPECT_EQ(model->GetCoreMesh(0)->GetFilename(), "");
    EXPECT_EQ(model->LoadCoreMesh(DataPath("mesh_1010_f0.kmf")), 1);
    EXPECT_EQ(model->GetCoreMesh(1)->GetFilename(), DataPath("mesh_1010_f0.kmf"));
    EXPECT_EQ(model->LoadCoreMaterial(DataPath("material_1010.krf"), "skin"), 0);
    EXPECT_EQ(model->GetCoreMaterialId("skin"), 0);
    // The block is cut by one byte, so the reader runs out of data at the very end and the load
    // must fail and not accept a nearly complete mesh.
    EXPECT_EQ(model->LoadCoreMeshFromBuffer(kmf.data(), kmf.size() - 1), -1);
    // Bits are set in both halves of the value, so on a 64-bit build user data squeezed through a
    // 32-bit integer would come back changed.
    const uintptr_t word = uintptr_t(0xFEDCBA9876543210ull);
    model->SetUserData(word);
    EXPECT_EQ(model->GetUserData(), word);
}

TEST_F(SkelCoreModelFixture, NoSkeletonMeansNoLoads)
{
    SkelCoreModel bare("bare");
    // One file exists and the other does not, yet both give the bad handle error and not a file
    // error: the missing skeleton is what stops the load.
    for (const std::string& file : {DataPath("mesh_1010_f0.kmf"), DataPath("nothing-here.kmf")}) {
        SkelError::SetLastError(0, "", 0);
        EXPECT_EQ(bare.LoadCoreMesh(file), -1);
        ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
    }
    SkelError::SetLastError(0, "", 0);
    EXPECT_EQ(bare.LoadCoreMaterial(DataPath("missing.krf"), "m"), -1);
    ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
    EXPECT_EQ(bare.GetBoneId("root"), -1);
    EXPECT_FALSE(bare.SaveCoreSkeleton(TestDir("model-bare") + "/s.ksf"));
    ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
    bare.Scale(2.0f); // nothing to scale
    EXPECT_EQ(bare.GetCoreMeshCount(), 0);

    EXPECT_FALSE(bare.LoadCoreSkeleton(DataPath("missing.ksf")));
    EXPECT_EQ(bare.GetCoreSkeleton(), nullptr);
    EXPECT_EQ(bare.GetBoneId("root"), -1);
}

TEST_F(SkelCoreModelFixture, SharedReferences)
{
    SkelCoreAnimation* animation = SkelLoader::LoadCoreAnimation(DataPath("anim_1010.kaf"));
    SkelCoreModel other("other");
    // Each model takes one reference when the animation is added, so two adds give a count of 2;
    // the loader's pointer is not counted. The unload by the second model drops the last reference
    // and destroys the animation, after which the local pointer must not be used.
    const int a = model->AddCoreAnimation(animation);
    const int b = other.AddCoreAnimation(animation);
    EXPECT_EQ(animation->GetReferenceCount(), 2);
    model->UnloadCoreAnimation(a);
    EXPECT_EQ(SkelCoreAnimation::LiveCount(), 1);
    EXPECT_EQ(animation->GetReferenceCount(), 1);
    other.UnloadCoreAnimation(b);
    EXPECT_EQ(SkelCoreAnimation::LiveCount(), 0);

    SkelCoreSkeleton* skeleton = model->GetCoreSkeleton();
    SkelError::SetLastError(0, "", 0);
    // Null is refused with an error and the held skeleton stays, so this call cannot be used to
    // clear it.
    model->SetCoreSkeleton(nullptr);
    ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
    EXPECT_EQ(model->GetCoreSkeleton(), skeleton);
    model->SetCoreSkeleton(skeleton); // the held one again: takes the new reference first
    EXPECT_EQ(model->GetCoreSkeleton(), skeleton);
    // The count went from 1 to 2 and back to 1. Releasing the old reference first would have
    // reached 0 and destroyed the skeleton that was being set.
    EXPECT_EQ(skeleton->GetReferenceCount(), 1);
    EXPECT_EQ(model->GetBoneId("hips"), 1);

    // A failed skeleton load leaves none.
    EXPECT_FALSE(model->LoadCoreSkeleton(DataPath("missing.ksf")));
    EXPECT_EQ(model->GetCoreSkeleton(), nullptr);
    EXPECT_EQ(model->GetBoneId("hips"), -1);
    EXPECT_EQ(SkelCoreSkeleton::LiveCount(), 0);
}

TEST_F(SkelCoreModelFixture, MaterialThreadsAndSets)
{
    EXPECT_TRUE(model->CreateCoreMaterialThread(3));
    EXPECT_TRUE(model->SetCoreMaterialId(3, 1, 7));
    // Creating a thread that exists succeeds and keeps its entries: set 1 still answers 7
    // afterwards.
    EXPECT_TRUE(model->CreateCoreMaterialThread(3));
    EXPECT_EQ(model->GetCoreMaterialId(3, 1), 7);
    EXPECT_TRUE(model->SetCoreMaterialId(3, 1, 9));
    EXPECT_EQ(model->GetCoreMaterialId(3, 1), 9);
    // Thread 4 was never created, and thread 3 has no set 2; both misses look the same to the
    // caller.
    for (auto [thread, set] : {std::pair{4, 1}, std::pair{3, 2}}) {
        SkelError::SetLastError(0, "", 0);
        EXPECT_EQ(model->GetCoreMaterialId(thread, set), -1);
        ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
    }
    // Setting an id does not create the thread on the way, so CreateCoreMaterialThread has to come
    // first.
    EXPECT_FALSE(model->SetCoreMaterialId(8, 0, 1));
    ExpectModelError(SkelError::SKELERR_BAD_HANDLE);

    auto* morph = new SkelCoreMorphAnimation;
    EXPECT_TRUE(morph->AddMorphTarget(0, 2));
    EXPECT_EQ(model->AddCoreMorphAnimation(morph), 0);
    EXPECT_EQ(model->GetCoreMorphAnimation(0)->GetVectorMorphTargetId()[0], 2);
    EXPECT_EQ(model->GetCoreMorphAnimation(1), nullptr);
    ExpectModelError(SkelError::SKELERR_BAD_HANDLE);
}

TEST_F(SkelCoreModelFixture, BoneWeightMasks)
{
    // skeleton_1010: root(0) -> hips(1) -> leg(3), root -> tail(2).
    std::unique_ptr<BoneWeightMask> mask(model->CreateBoneWeightMask(0.5f, 6));
    // The mask has six entries for a skeleton of four bones. Entries 4 and 5 belong to no bone, so
    // they keep 0.5 through all the walks below.
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->weights, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    model->SetMaskWeightWithDescendants(mask.get(), 1, 1.0f);
    EXPECT_EQ(mask->weights, (std::vector<float>{0.5f, 1, 0.5f, 1, 0.5f, 0.5f}));
    model->SetMaskWeightWithDescendants(mask.get(), 0, 0.0f);
    EXPECT_EQ(mask->weights, (std::vector<float>{0, 0, 0, 0, 0.5f, 0.5f}));
    // The walk climbs from bone 3 through 1 to 0 and writes 2 to each. Bone 2 is a sibling branch
    // and keeps its 0.
    model->SetMaskWeightWithAncestors(mask.get(), 3, 2.0f);
    EXPECT_EQ(mask->weights, (std::vector<float>{2, 2, 0, 2, 0.5f, 0.5f}));

    // A short mask is never written past its end; cycles and stray ids end the walks.
    std::unique_ptr<BoneWeightMask> shortMask(model->CreateBoneWeightMask(0.0f, 2));
    SkelCoreSkeleton* skeleton = model->GetCoreSkeleton();
    skeleton->GetCoreBone(3)->AddChildId(0);
    skeleton->GetCoreBone(3)->AddChildId(50);
    skeleton->GetCoreBone(0)->SetParentId(3); // ancestors now loop 3 -> 1 -> 0 -> 3
    // Bone 3 has no entry in this two-entry mask but the walk still passes through it: 1 leads to
    // 3, and 3 leads to 0, which is how entry 0 becomes 1. Child 50 names no bone and is skipped.
    model->SetMaskWeightWithDescendants(shortMask.get(), 1, 1.0f);
    EXPECT_EQ(shortMask->weights, (std::vector<float>{1, 1}));
    model->SetMaskWeightWithAncestors(shortMask.get(), 3, 3.0f);
    EXPECT_EQ(shortMask->weights, (std::vector<float>{3, 3}));
    SkelError::SetLastError(0, "", 0);
    // The unknown start id is reported by the skeleton's own lookup, so the module name here
    // differs from the one ExpectModelError wants.
    model->SetMaskWeightWithAncestors(shortMask.get(), 40, 4.0f);
    EXPECT_EQ(SkelError::GetLastErrorFile(), "coreskeleton");
    EXPECT_EQ(model->CreateBoneWeightMask(0, -1), nullptr);
}

TEST_F(SkelCoreModelFixture, LoadingModeFiveAndScale)
{
    SkelLoader::SetLoadingMode(LOADING_MODE_ROTATE_ROOTS_X | LOADING_MODE_FLIP_WINDING);
    SkelCoreModel turned("turned");
    ASSERT_TRUE(turned.LoadCoreSkeleton(DataPath("skeleton_1010.ksf")));
    ASSERT_EQ(turned.LoadCoreMesh(DataPath("mesh_1010_f0.kmf")), 0);
    // Back to mode 0 before the fixture's model loads more files below; otherwise its animations
    // and mesh would be turned and would not match its unturned skeleton.
    SkelLoader::SetLoadingMode(0);
    const SkelCoreBone* root = turned.GetCoreSkeleton()->GetCoreBone(0);
    EXPECT_NEAR(root->GetTranslation().y, -2, 1e-5); // (0.5, 1, -2) turned to about (0.5, -2, -1)
    // The flipped winding swaps the last two corners, so face (0, 1, 2) arrives as (0, 2, 1).
    const auto& face = turned.GetCoreMesh(0)->GetCoreSubmesh(0)->GetVectorFace()[0];
    EXPECT_EQ((std::vector<int>{face.vertexId[0], face.vertexId[1], face.vertexId[2]}), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(turned.GetCoreMesh(0)->GetCoreSubmesh(0)->GetVectorVectorTextureCoordinate()[1][2].v, 0.75f);

    // Scale reaches the skeleton, animations and meshes, skipping empty slots.
    model->LoadCoreAnimation(DataPath("anim_1000.kaf"));
    model->LoadCoreAnimation(DataPath("anim_1000.kaf"));
    model->UnloadCoreAnimation(0);
    model->LoadCoreMesh(DataPath("mesh_1010_f0.kmf"));
    // Slot 0 is empty and slot 1 is held at this point, so scaling has to step over a null
    // animation. The root at (0.5, 1, -2) must become (1, 2, -4) in both the skeleton and the
    // first keyframe.
    model->Scale(2.0f);
    EXPECT_EQ(model->GetCoreSkeleton()->GetCoreBone(0)->GetTranslation(), SkelVector(1, 2, -4));
    EXPECT_EQ(model->GetCoreAnimation(1)->GetCoreTrack(0)->GetCoreKeyframe(0)->GetTranslation(), SkelVector(1, 2, -4));
    EXPECT_EQ(model->GetCoreMesh(0)->GetCoreSubmesh(0)->GetVectorVertex()[3].position, SkelVector(2, 2, 1));
}
