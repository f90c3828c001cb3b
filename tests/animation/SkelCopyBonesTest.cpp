// Skeletal model copies: bones in the engine's mirrored space against an Eigen oracle, bone tags,
// bone controllers, stored bones, part materials and variations, vertices, the life cycle and a
// copy of a template that failed to load.
#include "SkelCopyWorld.h"

#include "animation/skel/mixer/SkelAnimationController.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "core/objects/CmdArgs.h"
#include "core/interfaces/IRenderer.h"
#include "core/objects/RunnerRegistry.h"
#include "render/device/Renderer.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <memory>

using namespace vossik;
using namespace vossik_test;

namespace {

using STRINGS = std::vector<std::string>;

// Negating x is its own inverse, so the same matrix converts from library space to engine space
// and back.
const Eigen::Matrix3f kMirror = Eigen::Vector3f(-1.0f, 1.0f, 1.0f).asDiagonal();

// The rotations as each side applies them, read off the images of the axes.
Eigen::Matrix3f Rotation(const QUATERNION& q)
{
    // Column i is where axis i lands. Comparing such matrices avoids two traps of comparing
    // quaternions: q and -q are the same rotation, and the two libraries may apply the same
    // numbers differently.
    Eigen::Matrix3f m;
    for (int i = 0; i < 3; ++i) {
        const VECTOR3 image = RotatePoint(VECTOR3(i == 0, i == 1, i == 2), q);
        m.col(i) = Eigen::Vector3f(image.x, image.y, image.z);
    }
    return m;
}

Eigen::Matrix3f Rotation(const SkelQuaternion& q)
{
    Eigen::Matrix3f m;
    for (int i = 0; i < 3; ++i) {
        SkelVector image(i == 0, i == 1, i == 2);
        image.Rotate(q);
        m.col(i) = Eigen::Vector3f(image.x, image.y, image.z);
    }
    return m;
}

void ExpectMatrixNear(const Eigen::Matrix3f& a, const Eigen::Matrix3f& b, float tolerance = 1e-5f)
{
    // isApprox is relative to the matrices' size; the second test accepts a small absolute
    // difference in the largest element.
    EXPECT_TRUE(a.isApprox(b, tolerance) || (a - b).cwiseAbs().maxCoeff() < tolerance) << a << "\n\n" << b;
}

// Inheriting the test world lets each test use its copy, materials and error log directly. Bone
// reaches past the copy to the library's own bone, which serves as the reference side of the
// comparisons.
struct SkelCopyBones : ::testing::Test, SKELCOPYWORLD {
    SkelBone* Bone(int id) { return copy->GetSkelModel()->GetSkeleton()->GetBone(id); }
    // A random pose: a cycle or a one-shot at a random time, stepped by a random amount.
    void RandomPose()
    {
        // Ids 0 and 1 are played looping and 2 and 3 as one-shots. The frame step is at least
        // 0.01, so the pose is evaluated each time.
        const int anim = Random15() % 4;
        copy->PlayAnimationById(anim, anim < 2, 1.0f, Unit() * 0.5f, 0, "");
        Frame(0.01f + Unit() * 0.3f);
    }
};

} // namespace

TEST_F(SkelCopyBones, PositionsAndRotationsAreMirroredIntoTheEngine)
{
    copy->SetOffsetScale(VECTOR3(2.0f, 1.0f, 0.5f));
    copy->SetOffsetPosition(VECTOR3(1.0f, 2.0f, 3.0f));
    SeedRandom(11);
    for (int pose = 0; pose < 20; ++pose) {
        SCOPED_TRACE(pose);
        RandomPose();
        ASSERT_EQ(copy->GetBoneCount(), kFixtureBones);
        for (int b = 0; b < kFixtureBones; ++b) {
            SCOPED_TRACE(b);
            const SkelVector& t = Bone(b)->GetTranslationAbsolute();
            // The library's position is mirrored first, then scaled, then moved. A bone at (1, 2,
            // 3) becomes (-1, 2, 3) in the model and (-1*2 + 1, 2*1 + 2, 3*0.5 + 3) = (-1, 4, 4.5)
            // when placed.
            const Eigen::Vector3f model = kMirror * Eigen::Vector3f(t.x, t.y, t.z);
            const Eigen::Vector3f placed =
                model.cwiseProduct(Eigen::Vector3f(2.0f, 1.0f, 0.5f)) + Eigen::Vector3f(1.0f, 2.0f, 3.0f);
            const VECTOR3 pos = copy->GetBonePos(b);
            EXPECT_NEAR(pos.x, placed.x(), 1e-5f);
            EXPECT_NEAR(pos.y, placed.y(), 1e-5f);
            EXPECT_NEAR(pos.z, placed.z(), 1e-5f);
            const VECTOR3 modelPos = copy->GetBoneModelPos(b);
            EXPECT_NEAR(modelPos.x, model.x(), 1e-5f);

            // Mirroring on both sides expresses the same turn in the flipped axes and keeps it a
            // proper rotation. With only one mirror the result would be a reflection, which no
            // quaternion can represent.
            const Eigen::Matrix3f mirrored = kMirror * Rotation(Bone(b)->GetRotationAbsolute()) * kMirror;
            ExpectMatrixNear(Rotation(copy->GetBoneModelRot(b)), mirrored);
            ExpectMatrixNear(Rotation(copy->GetBoneAng(b)), mirrored); // identity placement rotation
            // GetTag hands over a tag that the caller must release, so it is held in a unique_ptr.
            std::unique_ptr<ATTACHABLETAG> tag(copy->GetTag(copy->GetBoneName(b)));
            ASSERT_NE(tag, nullptr);
            ExpectMatrixNear(Rotation(tag->GetWorldRotation()), mirrored);
            const VECTOR3 tagPos = tag->GetWorldPosition();
            EXPECT_NEAR(tagPos.x, placed.x(), 1e-5f);
            EXPECT_NEAR(tagPos.z, placed.z(), 1e-5f);
        }
    }
}

TEST_F(SkelCopyBones, AnglesCarryTheCopysRotation)
{
    copy->SetOffsetRotation(QUATERNION::FromAngles(40.0f, -20.0f, 10.0f));
    SeedRandom(12);
    RandomPose();
    for (int b = 0; b < kFixtureBones; ++b) {
        SCOPED_TRACE(b);
        // Quaternion products depend on order: the bone's model rotation is the first factor and
        // the copy's rotation the second. The tag has to agree with GetBoneAng on the result.
        const QUATERNION expected = QUATERNION::Multiply(copy->GetBoneModelRot(b), copy->GetRotation());
        ExpectMatrixNear(Rotation(copy->GetBoneAng(b)), Rotation(expected));
        std::unique_ptr<ATTACHABLETAG> tag(copy->GetTag(copy->GetBoneName(b)));
        ExpectMatrixNear(Rotation(tag->GetWorldRotation()), Rotation(expected));
        // The tag position is checked by the other route, taking the bone's model position through
        // the copy's own local-to-parent transform.
        const VECTOR3 a = tag->GetWorldPosition(), e = copy->LocalToParent(copy->GetBoneModelPos(b));
        EXPECT_NEAR(a.x, e.x, 1e-5f);
        EXPECT_NEAR(a.y, e.y, 1e-5f);
        EXPECT_NEAR(a.z, e.z, 1e-5f);
    }
}

TEST_F(SkelCopyBones, BindPoseTimesInverseIsIdentity)
{
    for (int b = 0; b < kFixtureBones; ++b) {
        SCOPED_TRACE(b);
        MATRIX4 bind, inverse, product;
        ASSERT_TRUE(copy->GetBoneBindPose(b, bind));
        ASSERT_TRUE(copy->GetBoneInverseBindPose(b, inverse));
        MATRIX4::Multiply(bind, inverse, product);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.m[i], MATRIX4::Identity().m[i], 1e-5f) << i;
        MATRIX4 space;
        // The space matrix must equal the inverse bind pose exactly, hence no tolerance.
        copy->GetBoneSpaceMatrix(b, space);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(space.m[i], inverse.m[i]);
    }
    MATRIX4 untouched;
    // One past the last bone and a negative index are both refused with false.
    EXPECT_FALSE(copy->GetBoneBindPose(kFixtureBones, untouched));
    EXPECT_FALSE(copy->GetBoneTransform(-1, untouched));
}

TEST_F(SkelCopyBones, NamesParentsAndIds)
{
    // The array position is the bone id, and a parent of -1 marks the root.
    const struct {
        const char* name;
        int parent;
    } bones[] = {{"root", -1}, {"spine", 0}, {"arm", 1}, {"hand", 2}, {"leg", 0}};
    for (int b = 0; b < kFixtureBones; ++b) {
        EXPECT_STREQ(copy->GetBoneName(b), bones[b].name);
        EXPECT_EQ(copy->GetBoneParent(b), bones[b].parent);
        EXPECT_EQ(copy->GetBoneParentIndex(b), bones[b].parent);
        EXPECT_EQ(copy->GetBoneId(bones[b].name), b);
    }
    // Names are matched with their case, so "Hand" does not find "hand". The lines below give the
    // answers for ids out of range: null, -1 and a zero position.
    EXPECT_EQ(copy->GetBoneId("Hand"), -1);
    EXPECT_EQ(copy->GetBoneName(kFixtureBones), nullptr);
    EXPECT_EQ(copy->GetBoneParent(-3), -1);
    const VECTOR3 none = copy->GetBonePos(99);
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
}

TEST_F(SkelCopyBones, MissingTagReportsTheFullPath)
{
    // Empties the log so that the comparison below sees only what this lookup reports.
    errors.Take();
    EXPECT_EQ(copy->GetTag("tail"), nullptr);
    EXPECT_EQ(errors.Take(), STRINGS{"Error - tag not tail found for model:data\\art\\m\\hero.cfg"});
    VECTOR3 at;
    // FindTagPosition answers a missing tag with false, and for an existing one gives the same
    // place as GetBonePos.
    EXPECT_FALSE(copy->FindTagPosition("tail", at));
    ASSERT_TRUE(copy->FindTagPosition("hand", at));
    EXPECT_NEAR(at.x, copy->GetBonePos(3).x, 1e-6f);
}

TEST_F(SkelCopyBones, CurrentAnimationIsTheHeaviestCyclesFirstSmallerTimeOnATie)
{
    // Each row starts its animations on a cleared copy. Looping cycles and one-shots compete by
    // weight alone, so 0.9 on wave beats 0.5 on walk. At equal weights of 0.7 the time decides:
    // attack at 0.1 wins over wave at 0.3.
    struct CASE {
        const char* name;
        std::function<void(BONEDMODELSKELRESOURCE&)> start;
        int expected;
    } cases[] = {
        {"nothing", [](BONEDMODELSKELRESOURCE&) {}, -1},
        {"one cycle", [](BONEDMODELSKELRESOURCE& c) { c.PlayAnimation("walk", true, 1, 0, 0, ""); }, kWalk},
        {"heavier cycle",
         [](BONEDMODELSKELRESOURCE& c) {
             c.AddAnimationById(kWalk, 0, true, 1, 0, 0, 0.4f, 0, "");
             c.AddAnimationById(kRun, 0, true, 1, 0, 1, 0.8f, 0, "");
         },
         kRun},
        {"action heavier than a cycle",
         [](BONEDMODELSKELRESOURCE& c) {
             c.AddAnimationById(kWalk, 0, true, 1, 0, 0, 0.5f, 0, "");
             c.AddAnimationById(kWave, 0, false, 1, 0.1f, 1, 0.9f, 0, "");
         },
         kWave},
        {"tie goes to the smaller time",
         [](BONEDMODELSKELRESOURCE& c) {
             c.AddAnimationById(kWave, 0, false, 1, 0.3f, 1, 0.7f, 0, "");
             c.AddAnimationById(kAttack, 0, false, 1, 0.1f, 2, 0.7f, 0, "");
         },
         kAttack},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops all eight layers and steps one frame, so that nothing left from the previous row
        // can win.
        for (int layer = 0; layer < 8; ++layer)
            copy->StopAnimation(layer);
        Frame();
        c.start(*copy);
        Frame(0.01f); // weights faded in
        EXPECT_EQ(copy->GetCurrentAnimationId(), c.expected);
    }
}

TEST_F(SkelCopyBones, RestoreBringsBackTheStoredPose)
{
    // Stores a walk pose, moves the bones with another animation, then restores. The positions are
    // kept separately in the test, so the comparison does not rely on the copy's own store.
    copy->PlayAnimation("walk", true, 1.0f, 0.3f, 0, "");
    Frame();
    copy->StoreBonesInfo();
    std::vector<SkelVector> stored;
    for (int b = 0; b < kFixtureBones; ++b)
        stored.push_back(Bone(b)->GetTranslationAbsolute());
    copy->PlayAnimation("run", true, 1.0f, 0.7f, 0, "");
    Frame(0.3f);
    // If the hand had not moved, the restore below would prove nothing.
    EXPECT_GT(std::fabs(Bone(3)->GetTranslationAbsolute().x - stored[3].x), 1e-3f) << "the pose moved";
    copy->RestoreBonesInfo();
    for (int b = 0; b < kFixtureBones; ++b) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(Bone(b)->GetTranslationAbsolute().x, stored[size_t(b)].x, 1e-5f);
        EXPECT_NEAR(Bone(b)->GetTranslationAbsolute().y, stored[size_t(b)].y, 1e-5f);
        EXPECT_NEAR(Bone(b)->GetTranslationAbsolute().z, stored[size_t(b)].z, 1e-5f);
    }
}

// ---- controllers ----

TEST_F(SkelCopyBones, ControllerPutsTheBoneWhereAsked)
{
    const int controller = copy->AddAnimationController("upper", true, true);
    ASSERT_GE(controller, 0);
    SeedRandom(5);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::vector<float> r = RandomRotation();
        const QUATERNION rotation(r[0], r[1], r[2], r[3]);
        const VECTOR3 position(Unit() * 2.0f - 1.0f, 1.0f + Unit(), Unit() - 0.5f);
        // Slot 0 is the spine, whose parent (the root) no controller moves.
        copy->UpdateAnimationController(controller, 0, rotation, position);
        EXPECT_EQ(errors.Take(), STRINGS{});
        // The update only records the target; the frame puts it on the bone. Target and result are
        // both in engine space, so no mirroring is needed on the test side.
        Frame();
        ExpectMatrixNear(Rotation(copy->GetBoneModelRot(1)), Rotation(rotation));
        const VECTOR3 at = copy->GetBonePos(1);
        EXPECT_NEAR(at.x, position.x, 1e-5f);
        EXPECT_NEAR(at.y, position.y, 1e-5f);
        EXPECT_NEAR(at.z, position.z, 1e-5f);
    }
}

TEST_F(SkelCopyBones, ControllerRefusals)
{
    const int rooted = copy->AddAnimationController("rooted", true, true);
    ASSERT_GE(rooted, 0);
    errors.Take();
    // Slot 0 of this controller is the root bone. A target is applied relative to the parent, so a
    // bone without one is refused with a report.
    copy->UpdateAnimationController(rooted, 0, QUATERNION(), VECTOR3());
    EXPECT_EQ(errors.Take(),
              STRINGS{"BONEDMODELSKELRESOURCE::UpdateAnimationController> no parent for bone 0(root)"});
    // A handle too large and a negative one must both end in the same report, which quotes the
    // slot number passed in.
    for (int unknown : {rooted + 100, -5}) {
        copy->UpdateAnimationController(unknown, 1, QUATERNION(), VECTOR3());
        EXPECT_EQ(errors.Take(),
                  STRINGS{"BONEDMODELSKELRESOURCE::UpdateAnimationController> invalid bone for boneId: 1"});
    }
    // A slot beyond the controller's bones must give exactly one report.
    copy->UpdateAnimationController(rooted, 16, QUATERNION(), VECTOR3());
    EXPECT_EQ(errors.Take().size(), 1u);
    // A mask that cannot be used makes the add fail with -1, the value the other tests guard
    // against before using a controller.
    EXPECT_EQ(copy->AddAnimationController("nomask", true, false), -1);
    EXPECT_EQ(errors.Take(), STRINGS{"BONEDMODELSKELRESOURCE::AddAnimationController> invalid mask info"});
}

TEST_F(SkelCopyBones, ClearingAnyLayerRemovesTheControllers)
{
    // The calls aim at different layers, yet each one must remove all controllers. The pose row
    // has to stay last, because the check after the loop needs the copy still posed.
    const std::pair<const char*, std::function<void(BONEDMODELSKELRESOURCE&)>> clears[] = {
        {"stop layer 5", [](BONEDMODELSKELRESOURCE& c) { c.StopAnimation(5); }},
        {"play on layer 2", [](BONEDMODELSKELRESOURCE& c) { c.PlayAnimation("run", true, 1, 0, 2, ""); }},
        {"blend without time", [](BONEDMODELSKELRESOURCE& c) { c.BlendAnimation("run", 0, true, 1, 0, 3, ""); }},
        {"pose", [](BONEDMODELSKELRESOURCE& c) { c.SetAnimationTime("attack", 0.2f); }},
    };
    ASSERT_GE(copy->AddAnimationController("upper", false, true), 0);
    copy->AddAnimation("run", 0.2f, true, 1, 0, 4, 1, 0, "");
    EXPECT_EQ(copy->GetSkelModel()->GetMixer()->GetControllers().size(), 1u) << "an add clears nothing";
    for (const auto& [name, clear] : clears) {
        SCOPED_TRACE(name);
        // The previous row removed the controllers, so each row needs a new one to clear.
        ASSERT_GE(copy->AddAnimationController("upper", false, true), 0);
        clear(*copy);
        EXPECT_TRUE(copy->GetSkelModel()->GetMixer()->GetControllers().empty());
    }
    ASSERT_GE(copy->AddAnimationController("upper", false, true), 0);
    // This is the same add that kept the controller at the start of the test. Now the copy is
    // still held by SetAnimationTime, and leaving that pose clears the controllers.
    copy->AddAnimation("run", 0.2f, true, 1, 0, 4, 1, 0, "");
    EXPECT_TRUE(copy->GetSkelModel()->GetMixer()->GetControllers().empty()) << "an add while posed clears";
}

// ---- materials ----

TEST_F(SkelCopyBones, EachOverrideHoldsOneAcquisition)
{
    FAKEMATERIALS& m = boned.materials;
    // The template's parts hold references of their own, so the count is remembered rather than
    // assumed to be zero.
    const int skin = m.References("skin");
    EXPECT_TRUE(copy->ChangePartMaterial(0, "gold"));
    EXPECT_EQ(m.References("gold"), 1);
    // Replacing an override must give back the old material and acquire the new one, so gold falls
    // to 0 as silver rises to 1.
    EXPECT_TRUE(copy->ChangePartMaterial(0, "silver"));
    EXPECT_EQ(m.References("gold"), 0);
    EXPECT_EQ(m.References("silver"), 1);
    EXPECT_FALSE(copy->ChangePartMaterial(1, "nowhere"));
    // A material can also be replaced by name: cloth is the material of part 1, so that part gets
    // the override.
    EXPECT_TRUE(copy->ChangeMaterial("cloth", "gold"));
    EXPECT_EQ(copy->PartOverride(1)->ShortName(), std::string("gold"));
    EXPECT_FALSE(copy->ChangeMaterial("velvet", "gold"));
    EXPECT_TRUE(copy->ChangeAllMaterials("gold"));
    // One reference is held per part, even where parts share the same material.
    EXPECT_EQ(m.References("gold"), model->GetPartCount());
    EXPECT_EQ(m.References("silver"), 0);
    EXPECT_FALSE(copy->ChangeAllMaterials("nowhere"));
    EXPECT_EQ(copy->OverrideCount(), size_t(model->GetPartCount())) << "a material not found keeps the overrides";
    copy->ResetAllMaterials();
    EXPECT_EQ(m.References("gold"), 0);
    EXPECT_EQ(m.References("skin"), skin) << "the template's own acquisitions stay";

    copy->ChangePartMaterial(0, "silver");
    // Forces the count to 0 so that the release is reported as an error. The override has to be
    // dropped all the same, or the copy would try to release it again later.
    m.references["silver"] = 0; // given back behind the copy's back
    errors.Take();
    copy->ResetAllMaterials();
    EXPECT_EQ(errors.Take(), STRINGS{"releasing silver with no references!"});
    EXPECT_EQ(copy->OverrideCount(), 0u);
}

TEST_F(SkelCopyBones, ShaderVariations)
{
    // part0 and part1 are the overrides expected afterwards, null meaning none. In the row for
    // index 1 the text lacks its final semicolon, so skin=gold is applied, cloth=silver is not,
    // and one report is made. Index 3 does not exist and is reported, while -1 quietly means no
    // variation.
    struct CASE {
        int index;
        const char* text; // null: the template's
        const char* part0;
        const char* part1;
        STRINGS reports;
    } cases[] = {
        {0, nullptr, "gold", "silver", {}},
        {1, nullptr, "gold", nullptr,
         {"Shader replacement string is not well formed!!(no spaces,use ; to end replacement pairs, even the last "
          "one): 'skin=gold;cloth=silver'"}},
        {2, "velvet=gold;", nullptr, nullptr,
         {"Shader replacement failed for pair velvet -> gold",
          "Shader replacement string is not well formed!!(no spaces,use ; to end replacement pairs, even the last "
          "one): 'velvet=gold;'"}},
        {2, "", nullptr, nullptr, {}},
        {3, nullptr, nullptr, nullptr, {"UseShaderVariation(): Incorrect variation index"}},
        {-1, nullptr, nullptr, nullptr, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.index);
        if (c.text)
            model->SetShaderVariations(c.index, c.text);
        // Puts an override on part 1 first, so each row also shows that choosing a variation drops
        // the earlier overrides, even when the index is wrong.
        copy->ChangePartMaterial(1, "skin");
        errors.Take();
        copy->UseShaderVariation(c.index);
        EXPECT_EQ(errors.Take(), c.reports);
        auto name = [&](int part) { return copy->PartOverride(part) ? copy->PartOverride(part)->ShortName() : nullptr; };
        // A missing override is written as "-" so that null is never turned into a string.
        EXPECT_EQ(name(0) ? std::string(name(0)) : "-", c.part0 ? c.part0 : "-");
        EXPECT_EQ(name(1) ? std::string(name(1)) : "-", c.part1 ? c.part1 : "-");
    }
    // After the reset, no reference taken by any of the rows may remain.
    copy->ResetAllMaterials();
    EXPECT_EQ(boned.materials.References("gold") + boned.materials.References("silver"), 0);
}

// The actor's material commands on a skeletal copy in its slot: each answers as the actor's command
// table says, with what the copy did.
TEST_F(SkelCopyBones, ActorMaterialCommandsActOnTheCopyInTheSlot)
{
    ACTOR* actor = Actor("holder");
    // The copy is put into slot 0 by hand, which is why the end of the test empties the slot by
    // hand as well.
    actor->resources[0] = copy->id;
    actor->resourceCount = 1;
    ASSERT_EQ(actor->GetResourceInSlot(0), copy);
    auto text = [](const char* s) {
        SRESULT r;
        r.SetString(s);
        return r;
    };
    auto number = [](int32_t v) {
        SRESULT r;
        r.SetInt(v);
        return r;
    };
    auto flag = [](bool v) {
        SRESULT r;
        r.SetBool(v);
        return r;
    };
    // Finds the command in the table for the actor's type and runs it as a script call would. A
    // missing command fails the test and returns false instead of dereferencing null.
    auto run = [&](const char* name, std::vector<SRESULT> args) {
        SRESULT result;
        const CMDINFO* row = FindCommand(actor->GetTypeId(), name);
        EXPECT_NE(row, nullptr) << name;
        if (!row)
            return false;
        // Argument 0 is the command's own name, so the row's arguments start at 1.
        args.insert(args.begin(), text(name));
        actor->RunCommand(result, *row, CMDARGS(args.data(), uint32_t(args.size()), kScriptTypeLua, SAFEID()));
        return result.GetBool();
    };
    auto part = [&](int p) { return copy->PartOverride(p) ? std::string(copy->PartOverride(p)->ShortName()) : "-"; };
    struct CASE {
        const char* command;
        std::vector<SRESULT> args;
        bool answer;
        const char* part0;
        const char* part1;
        bool drawn1;
    };
    // The rows run in order on one copy, so each expects what the earlier ones left: the failed
    // velvet and nowhere rows keep silver and gold. A part may be named by number or by material.
    // Hiding outlasts a material change, so part 1 stays hidden after ChangeAllMaterials until
    // enabling gold, the name it then carries, shows it again.
    const CASE cases[] = {
        {"ChangeResourceMaterial", {number(0), text("1"), text("gold")}, true, "-", "gold", true},
        {"ChangeResourceMaterial", {number(0), text("skin"), text("silver")}, true, "silver", "gold", true},
        {"ChangeResourceMaterial", {number(0), text("velvet"), text("gold")}, false, "silver", "gold", true},
        {"ChangeResourceMaterial", {number(0), text("0"), text("nowhere")}, false, "silver", "gold", true},
        {"ResetResourceMaterials", {number(0)}, true, "-", "-", true},
        {"SetMaterialEnabled", {number(0), text("cloth"), flag(false)}, true, "-", "-", false},
        {"SetMaterialEnabled", {number(0), text("velvet"), flag(false)}, false, "-", "-", false},
        {"ChangeAllMaterials", {text("gold")}, true, "gold", "gold", false},
        {"SetMaterialEnabled", {number(0), text("gold"), flag(true)}, true, "gold", "gold", true},
        {"ResetAllMaterials", {}, true, "-", "-", true},
        {"UseShaderVariation", {number(0), number(0)}, true, "gold", "silver", true},
        {"UseShaderVariation", {number(0), number(-1)}, true, "-", "-", true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run(c.command, c.args), c.answer);
        EXPECT_EQ(part(0), c.part0);
        EXPECT_EQ(part(1), c.part1);
        EXPECT_EQ(copy->IsPartDrawn(1), c.drawn1);
        EXPECT_TRUE(copy->IsPartDrawn(0));
    }
    actor->resources[0] = SAFEID();
    actor->resourceCount = 0;
}

TEST_F(SkelCopyBones, ShadersWalkTheMeshSubmeshPairs)
{
    // The template has a second part, cloth, but the count follows the submeshes of the mesh, so
    // only skin is listed. An index outside the list gives null.
    EXPECT_EQ(copy->GetShaderCount(), 1) << "one mesh of one submesh, whose part 0 has skin";
    EXPECT_STREQ(copy->GetShaderName(0), "skin");
    EXPECT_EQ(copy->GetShaderName(1), nullptr);
    EXPECT_EQ(copy->GetShaderName(-1), nullptr);
    EXPECT_STREQ(copy->GetFirstMaterial()->ShortName(), "skin");
    EXPECT_EQ(copy->GetInvalidMaterial(), nullptr);
}

TEST_F(SkelCopyBones, VerticesOfEverySubmeshIntoCallerArrays)
{
    ASSERT_EQ(copy->GetVertexCount(), 3);
    VECTOR3 positions[4];
    VECTOR2 uvs[4];
    // The arrays have room for four but the mesh has three vertices, so the return value is the
    // number written, not the capacity.
    EXPECT_EQ(copy->GetVertices(positions, uvs, 4), 3);
    const float expectedUv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(uvs[v].x, expectedUv[v][0]) << v;
        EXPECT_EQ(uvs[v].y, expectedUv[v][1]) << v;
    }
    VECTOR3 two[2];
    VECTOR2 twoUv[2];
    // With room for two, the first two vertices are written, the same ones as in the full read.
    EXPECT_EQ(copy->GetVertices(two, twoUv, 2), 2) << "never past the caller's capacity";
    EXPECT_EQ(two[1].x, positions[1].x);
    EXPECT_EQ(twoUv[1].x, 1.0f);
}

// ---- life cycle ----

TEST_F(SkelCopyBones, ActivationQueuesTheRenderObject)
{
    RENDERER renderer;
    // The copy queues itself through the global renderer, so a local one is swapped in to start
    // from an empty queue. It must be swapped back before it goes out of scope.
    g_Renderer = &renderer;
    model->SetRenderPassesFlags(5);
    // Starts from inactive, so that the next call is a real change and queues the object.
    // Activation also takes the pass flags just set on the template, hence the mask of 5.
    copy->SetActive(false);
    copy->SetActive(true);
    EXPECT_EQ(renderer.GetQueuedCount(), 1);
    EXPECT_EQ(copy->renderMask, 5u);
    EXPECT_EQ(copy->solid, 1);
    EXPECT_TRUE(copy->IsOpaque());
    copy->PlayAnimation("walk", true, 1, 0, 0, "");
    // Discards the events recorded so far, leaving only those from the deactivation below. Their
    // order matters: exit, abort, stop.
    Runs();
    copy->SetActive(false);
    EXPECT_EQ(renderer.GetQueuedCount(), 0);
    EXPECT_EQ(Runs(), (STRINGS{"walk.exit", "walk.abort", "walk.stop"})) << "layer 0 stopped";
    copy->SetActive(true);
    // Changing the sort value of an active object must move it to the new bucket at once.
    copy->SetZSort(3);
    EXPECT_EQ(renderer.GetBucketFirst(3), static_cast<RENDEROBJECT*>(copy));
    // Takes the copy out of the queue while the local renderer still exists.
    copy->SetActive(false);
    g_Renderer = &cameraRenderer;
}

TEST_F(SkelCopyBones, ReleaseAbortsEverythingAndResetsMaterials)
{
    // Uses a loop on layer 0 and a one-shot on layer 2, so the release has to reach more than one
    // layer and both kinds. Each must be aborted exactly once.
    copy->PlayAnimation("walk", true, 1, 0, 0, "");
    copy->AddAnimation("wave", 0, false, 1, 0, 2, 1, 0, "");
    copy->ChangePartMaterial(0, "gold");
    ASSERT_TRUE(copy->SetMaterialEnabled("cloth", false));
    Runs();
    copy->Release();
    const STRINGS runs = Runs();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "walk.abort"), 1);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "wave.abort"), 1);
    // No record of a playing animation may survive, because the same copy can be handed out again
    // after its release.
    EXPECT_EQ(copy->TrackRecordCount(), 0u);
    EXPECT_EQ(boned.materials.References("gold"), 0);
    EXPECT_TRUE(copy->IsPartDrawn(1)) << "a copy given back draws every part for its next actor";
    EXPECT_FALSE(copy->InUse());
}

TEST_F(SkelCopyBones, CopyOfAFailedTemplateIsNeutral)
{
    // The config names a skeleton that cannot be found, so the template exists without a core
    // model. A copy can still be acquired from it, and each call below must cope with having no
    // model.
    boned.Put("data/art/m/broken.cfg", "skeleton = missing.ksf\n");
    BONEDMODELSKELMASTER* broken = boned.Build("m/broken.cfg");
    auto* c = dynamic_cast<BONEDMODELSKELRESOURCE*>(broken->AcquireCopy());
    ASSERT_NE(c, nullptr);
    // Drops the reports made while the template was being built, so that the checks below concern
    // the copy.
    errors.Take();
    EXPECT_FALSE(c->IsReady());
    EXPECT_TRUE(Says("BONEDMODELSKELRESOURCE::_BuildInstance m/broken.cfg - No master core model"));
    EXPECT_EQ(c->GetSkelModel(), nullptr);
    // From here on each call must give a harmless answer: -1 for ids, 0 for counts and times, null
    // for a tag. A bone angle is the identity, so its w is 1 rather than 0.
    EXPECT_EQ(c->PlayAnimation("walk", true, 1, 0, 0, ""), -1);
    EXPECT_EQ(c->BlendAnimationById(0, 0.1f, true, 1, 0, 0, ""), -1);
    EXPECT_EQ(c->AddAnimationById(0, 0.1f, true, 1, 0, 0, 1, 0, ""), -1);
    c->StopAnimation(0);
    EXPECT_FALSE(c->SetAnimationTime("walk", 0.3f));
    EXPECT_EQ(c->GetBoneCount(), 0);
    EXPECT_EQ(c->GetNumBones(), 0);
    EXPECT_EQ(c->GetCurrentAnimationId(), -1);
    EXPECT_EQ(c->GetAnimationTime(), 0.0f);
    EXPECT_EQ(c->GetAnimationDuration("walk"), 0.0f);
    EXPECT_EQ(c->GetVertexCount(), 0);
    EXPECT_EQ(c->GetTag("root"), nullptr);
    EXPECT_EQ(c->GetBoneId("root"), -1);
    EXPECT_EQ(c->GetBoneAng(0).w, 1.0f);
    EXPECT_EQ(c->AddAnimationController("upper", true, true), -1);
    c->UpdateAnimationController(0, 0, QUATERNION(), VECTOR3());
    c->StoreBonesInfo();
    c->RestoreBonesInfo();
    EXPECT_EQ(c->GetShaderCount(), 0);
    EXPECT_FALSE(c->SetPlayWeight(0, 1, 0));
    // Stepping a frame must also work without a model, and it must yield no root motion.
    Frame(0.1f, c);
    EXPECT_EQ(c->TakeRootMotion().x, 0.0f);
    // A neutral answer is not enough: these calls must also have left a report that names them.
    for (const char* report : {"PlayAnimation- null Model", "BlendAnimation- null Model", "AddAnimation- null Model",
                               "StopAnimation- null Model", "SetAnimationTime- null Model",
                               "GetBoneCount - No skelmodel", "GetAnimationDuration - null m_skelModel",
                               "GetVertexCount - No skelmodel", "BONEDMODELSKELRESOURCE::GetTag - null skelModel",
                               "BONEDMODELSKELRESOURCE::GetBoneAng - No skel model"})
        EXPECT_TRUE(Says(report)) << report;
    // Release has to work on a copy that never had a model, and leave no track records.
    c->Release();
    EXPECT_EQ(c->TrackRecordCount(), 0u);
}
