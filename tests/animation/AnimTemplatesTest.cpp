// The character-data templates: their key tables, list growth, reads past the lists, values,
// copies and loading from entity files.
#include "AnimTemplateTestUtil.h"

#include "../core/ErrorCapture.h"

#include "core/memory/PoolRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

// One expected row of a class's key table. The key test compares name, type and count exactly and
// enumNames entry by entry, so enumNames stays empty for a key that is not an enumeration. The
// text has to match what the attribute interface prints, which for an enumeration is the number
// and not the name.
struct KEYROW {
    const char* name;
    int32_t type;
    int32_t count;
    std::vector<const char*> enumNames;
    const char* text; // a new template's value through the attribute interface; a script's source
};

// The order matters, because the key test walks this list and the registered table side by side.
// Every key here has one element, so ListCount stays 0 for this kind. GrabWalkLeft and GrabIdle
// both start as GS_LEFT, which the Values test uses to show that emptying one leaves the other
// alone.
const std::vector<KEYROW> kAnimationKeys = {
    {"Idle", ATT_STRING, 1, {}, "IDLE"},
    {"IdleAim", ATT_STRING, 1, {}, "IDLE"},
    {"IdleAimLeft", ATT_STRING, 1, {}, "IDLE"},
    {"IdleAimRight", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchIdle", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchIdleAim", ATT_STRING, 1, {}, "IDLE"},
    {"Jump", ATT_STRING, 1, {}, "JUMP_IDLE_01"},
    {"Roll", ATT_STRING, 1, {}, ""},
    {"Repel", ATT_STRING, 1, {}, "KNOCKEDBACK"},
    {"StandUp", ATT_STRING, 1, {}, ""},
    {"ReviveMate", ATT_STRING, 1, {}, ""},
    {"Death", ATT_STRING, 1, {}, ""},
    {"NoAimRun", ATT_STRING, 1, {}, ""},
    {"NoAimWalk", ATT_STRING, 1, {}, ""},
    {"NoAimCrouchRun", ATT_STRING, 1, {}, ""},
    {"NoAimCrouchWalk", ATT_STRING, 1, {}, ""},
    {"Reload", ATT_STRING, 1, {}, ""},
    {"ReloadCrouch", ATT_STRING, 1, {}, ""},
    {"QuickStepFront", ATT_STRING, 1, {}, "QS_FORWARD"},
    {"QuickStepBack", ATT_STRING, 1, {}, "QS_BACK"},
    {"QuickStepRight", ATT_STRING, 1, {}, "QS_RIGHT"},
    {"QuickStepLeft", ATT_STRING, 1, {}, "QS_LEFT"},
    {"GrabWalkFront", ATT_STRING, 1, {}, "GS_FORWARD"},
    {"GrabWalkBack", ATT_STRING, 1, {}, "GS_BACK"},
    {"GrabWalkRight", ATT_STRING, 1, {}, "GS_RIGHT"},
    {"GrabWalkLeft", ATT_STRING, 1, {}, "GS_LEFT"},
    {"GrabIdle", ATT_STRING, 1, {}, "GS_LEFT"},
    {"GrabStart", ATT_STRING, 1, {}, "GRAB_START"},
    {"GrabEnd", ATT_STRING, 1, {}, "GRAB_END"},
    {"WalkFront", ATT_STRING, 1, {}, "WALK_FRONT"},
    {"WalkBack", ATT_STRING, 1, {}, "WALK_BACK"},
    {"WalkRight", ATT_STRING, 1, {}, "WALK_RIGHT"},
    {"WalkLeft", ATT_STRING, 1, {}, "WALK_LEFT"},
    {"WalkAimFront", ATT_STRING, 1, {}, "WALK_FRONT"},
    {"WalkAimBack", ATT_STRING, 1, {}, "WALK_BACK"},
    {"WalkAimRight", ATT_STRING, 1, {}, "WALK_RIGHT"},
    {"WalkAimLeft", ATT_STRING, 1, {}, "WALK_LEFT"},
    {"Run", ATT_STRING, 1, {}, "RUN"},
    {"RunBack", ATT_STRING, 1, {}, "RUN_BACK"},
    {"RunRight", ATT_STRING, 1, {}, "RUN_RIGHT"},
    {"RunLeft", ATT_STRING, 1, {}, "RUN_LEFT"},
    {"RunRightFront", ATT_STRING, 1, {}, "RUN_RIGHT_FRONT"},
    {"RunRightBack", ATT_STRING, 1, {}, "RUN_RIGHT_BACK"},
    {"RunLeftFront", ATT_STRING, 1, {}, "RUN_LEFT_FRONT"},
    {"RunLeftBack", ATT_STRING, 1, {}, "RUN_LEFT_BACK"},
    {"RunPush", ATT_STRING, 1, {}, "RUN_PUSH"},
    {"RunAimFront", ATT_STRING, 1, {}, "RUN_FRONT"},
    {"RunAimBack", ATT_STRING, 1, {}, "RUN_BACK"},
    {"RunAimRight", ATT_STRING, 1, {}, "RUN_RIGHT"},
    {"RunAimLeft", ATT_STRING, 1, {}, "RUN_LEFT"},
    {"ReactionHitHigh", ATT_STRING, 1, {}, "REACTION_PH01"},
    {"ReactionHitLow", ATT_STRING, 1, {}, "REACTION_PL01"},
    {"SoftHitFront", ATT_STRING, 1, {}, "REACTION_PH01"},
    {"SoftHitRight", ATT_STRING, 1, {}, "REACTION_PH01"},
    {"SoftHitLeft", ATT_STRING, 1, {}, "REACTION_PH01"},
    {"MainAttack", ATT_STRING, 1, {}, "PUNCH_HIGH_01"},
    {"MainAttackBlock", ATT_BOOL, 1, {}, "0"},
    {"SecondaryAttack", ATT_STRING, 1, {}, "PUNCH_LOW_01"},
    {"SecondaryAttackBlock", ATT_BOOL, 1, {}, "0"},
    {"CrouchWalkFront", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchWalkBack", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchWalkRight", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchWalkRightFront", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchWalkRightBack", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchWalkLeftFront", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchWalkLeft", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchWalkLeftBack", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchRunFront", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchRunBack", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchRunRight", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchRunRightFront", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchRunRightBack", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchRunLeft", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchRunLeftFront", ATT_STRING, 1, {}, "IDLE"},
    {"CrouchRunLeftBack", ATT_STRING, 1, {}, "IDLE"},
};

// The first four keys belong to the whole template. The ones with a count of 5 are per phase and
// share one list, so writing any of them grows the list for all. The four flags that start at 1
// and the one that starts at 0 give a new phase the flag word 15 checked in the Values test.
const std::vector<KEYROW> kAttackKeys = {
    {"OnRepelAttack", ATT_SCRIPT, 1, {}, ""},
    {"CameraBehavior", ATT_STRING, 1, {}, ""},
    {"CameraBehaviorSlot", ATT_INT, 1, {}, "-1"},
    {"HitBehavior", ATT_ENUM, 1, {"CONTINUE", "CANCELATTACK", "STOPMOVEMENT"}, "0"},
    {"TimeLimit", ATT_FLOAT, 5, {}, "-1.000000"},
    {"OnStart", ATT_SCRIPT, 5, {}, ""},
    {"CanRepelAttack", ATT_BOOL, 5, {}, "1"},
    {"CanBeRepel", ATT_BOOL, 5, {}, "1"},
    {"BlockMove", ATT_BOOL, 5, {}, "1"},
    {"BlockAttacks", ATT_BOOL, 5, {}, "1"},
    {"DamageBehavior", ATT_ENUM, 5, {"NODAMAGE", "FIRSTSTRIKE", "CONTACTTIME"}, "0"},
    {"ClearHits", ATT_BOOL, 5, {}, "0"},
    {"DamageTemplate", ATT_STRING, 5, {}, ""},
};

// Three groups of three keys, all stored in one list of up to 20 steps. A new step has empty names
// and slot -1 in each group.
const std::vector<KEYROW> kComboKeys = {
    {"QuickAttack", ATT_STRING, 20, {}, ""},
    {"QuickCombo", ATT_STRING, 20, {}, ""},
    {"QuickSlot", ATT_INT, 20, {}, "-1"},
    {"StrongAttack", ATT_STRING, 20, {}, ""},
    {"StrongCombo", ATT_STRING, 20, {}, ""},
    {"StrongSlot", ATT_INT, 20, {}, "-1"},
    {"BlockAttack", ATT_STRING, 20, {}, ""},
    {"BlockCombo", ATT_STRING, 20, {}, ""},
    {"BlockSlot", ATT_INT, 20, {}, "-1"},
};

// Vectors print with four decimals, while single floats print with six, as in "1.000000". The
// comparison is on text, so the number of digits is part of what is expected.
const char* const kZero3 = "0.0000 0.0000 0.0000";
const char* const kOne3 = "1.0000 1.0000 1.0000";
const char* const kZero4 = "0.0000 0.0000 0.0000 0.0000";

// All twelve keys are per slot, in one list capped at 10. As 10 is not a multiple of four, the
// last growth step is a short one, from 8 to 10. Interpolate starts at 2, the number of
// KEEPPREVIOUS, and not at the first name.
const std::vector<KEYROW> kCameraKeys = {
    {"Type", ATT_ENUM, 10, {"NONE", "SETPOSITION", "ROTATEAROUND", "PANTOSLOT"}, "0"},
    {"Life", ATT_FLOAT, 10, {}, "1.000000"},
    {"JumpToSlot", ATT_INT, 10, {}, "-1"},
    {"TimeSpace", ATT_ENUM, 10, {"Game", "Real"}, "0"},
    {"OnStart", ATT_SCRIPT, 10, {}, ""},
    {"LookAt", ATT_V3, 10, {}, kZero3},
    {"Pos", ATT_V3, 10, {}, kZero3},
    {"Values", ATT_V4, 10, {}, kZero4},
    {"SecondSlot", ATT_INT, 10, {}, "0"},
    {"Interpolate", ATT_ENUM, 10, {"NONE", "SRING", "KEEPPREVIOUS"}, "2"},
    {"BlendIn", ATT_FLOAT, 10, {}, "-1.000000"},
    {"BlendOut", ATT_FLOAT, 10, {}, "-1.000000"},
};

// Only DefaultMask belongs to the whole template; the other keys are per primitive, up to 8. A new
// primitive reads type 2, which is NONE, because BOX holds number 0. Its scale is one and its own
// mask is -1.
const std::vector<KEYROW> kQueryKeys = {
    {"DefaultMask", ATT_INT, 1, {}, "192"},
    {"PrimitiveType", ATT_ENUM, 8, {"BOX", "SPHERE", "NONE"}, "2"},
    {"Pos", ATT_V3, 8, {}, kZero3},
    {"Scale", ATT_V3, 8, {}, kOne3},
    {"Ang", ATT_ANG, 8, {}, kZero3},
    {"MustCollide", ATT_BOOL, 8, {}, "1"},
    {"Mask", ATT_INT, 8, {}, "-1"},
};

// The keys with a count of 32 live in two separate lists. Those whose names begin with "Joint" are
// in the joint list and the rest, including CanBeGrabbed and IsCenterBone, in the body list.
// JointHelperSize has the prefix but a count of 1, so it is a value of the template itself.
const std::vector<KEYROW> kRagdollKeys = {
    {"BonedModel", ATT_STRING, 1, {}, ""},
    {"Physic", ATT_STRING, 1, {}, ""},
    {"JointHelperSize", ATT_V3, 1, {}, "0.3000 0.3000 0.3000"},
    {"KeepJointsTogether", ATT_BOOL, 1, {}, "0"},
    {"BodyType", ATT_ENUM, 32, {"NONE", "BOX", "SPHERE", "CAPSULE"}, "0"},
    {"BodyBone", ATT_STRING, 32, {}, ""},
    {"BodyPos", ATT_V3, 32, {}, kZero3},
    {"BodySize", ATT_V3, 32, {}, kOne3},
    {"BodyAng", ATT_ANG, 32, {}, kZero3},
    {"CanBeGrabbed", ATT_BOOL, 32, {}, "0"},
    {"IsCenterBone", ATT_BOOL, 32, {}, "0"},
    {"JointType", ATT_ENUM, 32, {"NONE", "BALL", "HINGE", "CONE"}, "0"},
    {"JointBody1", ATT_INT, 32, {}, "-1"},
    {"JointBody2", ATT_INT, 32, {}, "-1"},
    {"JointPivot1", ATT_V3, 32, {}, kZero3},
    {"JointPivot2", ATT_V3, 32, {}, kZero3},
    {"JointOrient1", ATT_ANG, 32, {}, kZero3},
    {"JointOrient2", ATT_ANG, 32, {}, kZero3},
    {"JointLimits", ATT_V4, 32, {}, kZero4},
};

// Ties the name a manager is found by to the class name, the display name and the expected keys.
// The keys are pointed to, not copied, so the vectors must outlive this table, as the ones above
// do.
struct KIND {
    const char* typeName;
    const char* className;
    const char* displayName;
    const std::vector<KEYROW>* keys;
};

// The copy test further down walks this table with fixed bounds of 6 and keeps its templates in an
// array of 6, so a new kind has to be added there as well as here.
const KIND kKinds[] = {
    {"ANIMATION", "ANIMATIONMASTER", "Animations Template", &kAnimationKeys},
    {"ATTACK", "ATTACKMASTER", "Attack", &kAttackKeys},
    {"COMBO", "COMBOMASTER", "Combo", &kComboKeys},
    {"CAMERAANIMATION", "CAMERAANIMATIONMASTER", "Camera Animation", &kCameraKeys},
    {"COLLISIONQUERY", "COLLISIONQUERYMASTER", "Collision Query", &kQueryKeys},
    {"RAGDOLL", "RAGDOLLMASTER", "Ragdoll", &kRagdollKeys},
};

// Each test gets a fresh registry, so names such as "past" can be used again in another test.
// Members are built in this order, so the capture starts only after the kinds are created, and it
// ends before the registry is torn down.
struct TemplateTest : ::testing::Test {
    TEMPLATEREGISTRY templates;
    ERRORCAPTURE errors;
};

// Rows in table order with their type, element count, enumeration names and the value a new
// template reads; reading never grows a list.
TEST_F(TemplateTest, KeyTablesInOrderWithTypesCountsNamesAndDefaults)
{
    // For each kind this makes one untouched template, checks its class, then walks the registered
    // rows in step with the expected keys. A missing, extra or moved row shows up as a wrong name
    // or a wrong end.
    for (const KIND& kind : kKinds) {
        SCOPED_TRACE(kind.typeName);
        CMDBASE* t = templates.Make(kind.typeName, "fresh");
        ASSERT_NE(t, nullptr);
        const int32_t id = t->GetTypeId();
        EXPECT_STREQ(RunnerTypeName(id), kind.className);
        EXPECT_STREQ(RunnerDisplayName(id), kind.displayName);
        EXPECT_EQ(RunnerParentId(id), runner::RESOURCEMASTER.id);
        // The manager reports the same type id as the templates it makes, not an id of its own.
        EXPECT_EQ(templates.Manager(kind.typeName)->GetTypeId(), id);
        const ATTINFO* row = g_RunnerRegistry.attributeTable[id];
        for (const KEYROW& key : *kind.keys) {
            SCOPED_TRACE(key.name);
            // This has to stop the test and not just note a failure: a table shorter than the
            // expected list would otherwise be read beyond its end marker by the increments below.
            ASSERT_NE(row->type, ATT_END);
            EXPECT_STREQ(row->name, key.name);
            EXPECT_EQ(row->type, key.type);
            EXPECT_EQ(row->count, key.count);
            for (size_t e = 0; e < key.enumNames.size(); ++e) {
                EXPECT_STREQ(GetEnumName(row->enumNames, int32_t(e)), key.enumNames[e]);
            }
            if (row->type == ATT_ENUM) {
                // The index just after the last expected name must give an empty string, which
                // shows that the enumeration has no further names. For HitBehavior that is index
                // 3.
                EXPECT_STREQ(GetEnumName(row->enumNames, int32_t(key.enumNames.size())), "");
            }
            // Runs over the full element count although the list is still empty, so every
            // per-element read here is answered from the defaults.
            for (int32_t i = 0; i < row->count; ++i) {
                if (row->type == ATT_SCRIPT) {
                    EXPECT_TRUE(row->getter.script(t, i).IsEmpty()) << i;
                }
                else {
                    EXPECT_EQ(GetText(t, key.name, i), key.text) << i;
                }
            }
            // Checked after all elements of the key were read: a getter that made room for the
            // element it was asked for would leave a count above 0.
            EXPECT_EQ(ListCount(t, key.name), 0u);
            ++row;
        }
        // After the last expected key the walk must stand on the end marker.
        EXPECT_EQ(row->type, ATT_END) << "more rows than keys";
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(TemplateTest, ManagersCarryTheirTagsAndMakeTheirOwnTemplates)
{
    // The tag is the prefix used to find a template by its full name, and the file is the bare
    // template file name without a folder or extension.
    const struct {
        const char* typeName;
        const char* tag;
        const char* file; // of data/templates/
    } cases[] = {{"ANIMATION", "ANIM", "animation"},
                 {"ATTACK", "ATCK", "attack"},
                 {"COMBO", "COMB", "combo"},
                 {"CAMERAANIMATION", "CAMA", "cameraanimation"},
                 {"COLLISIONQUERY", "CQRY", "collisionquery"},
                 {"RAGDOLL", "RAGD", "ragdoll"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeName);
        RESOURCEMANAGER* m = templates.Manager(c.typeName);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->GetTypeCode(), c.tag);
        EXPECT_STREQ(m->templateFileName.CStr(), c.file);
        CMDBASE* t = templates.Make(c.typeName, "made");
        // The class name is the kind's name followed by MASTER, so ATTACK makes an ATTACKMASTER.
        EXPECT_STREQ(t->GetTypeName(), (std::string(c.typeName) + "MASTER").c_str());
        // Looks the template up again by tag and name, for example "ATCK:made", and expects the
        // same object, so the new template has been added to the registry and not merely created.
        EXPECT_EQ(templates.registry->FindMasterByName((std::string(c.tag) + ":made").c_str()), t);
    }
}

// Each case writes one element of a new template (after an optional first write of the same
// value) and reads the list's length; every other element reads as a new record.
TEST_F(TemplateTest, ListsGrowInStepsOfFourUpToTheirCaps)
{
    // The expected length is the index rounded up to the next multiple of four, limited by the
    // key's count. Joint index 9 gives 12, combo index 4 gives 8, and camera index 8 gives 10
    // because 12 is over the cap. The rows with a first index also show growth from an existing
    // list (4 to 5 phases) and a second, lower write that must not shrink it.
    const struct {
        const char* typeName;
        const std::vector<KEYROW>* keys;
        const char* key;
        int32_t first; // -1: none
        int32_t index;
        const char* text;
        // Differs from the text written where the attribute interface prints its own form:
        // CONTACTTIME reads back as "2" and "0.5" as "0.500000".
        const char* readBack;
        uint32_t count;
    } cases[] = {
        {"ATTACK", &kAttackKeys, "TimeLimit", -1, 1, "0.5", "0.500000", 4},
        {"ATTACK", &kAttackKeys, "BlockMove", 1, 4, "0", "0", 5},
        {"ATTACK", &kAttackKeys, "DamageBehavior", -1, 3, "CONTACTTIME", "2", 4},
        {"COMBO", &kComboKeys, "QuickSlot", -1, 19, "3", "3", 20},
        {"COMBO", &kComboKeys, "StrongAttack", -1, 4, "kick", "kick", 8},
        {"CAMERAANIMATION", &kCameraKeys, "Type", -1, 0, "SETPOSITION", "1", 4},
        {"CAMERAANIMATION", &kCameraKeys, "Life", -1, 8, "2", "2.000000", 10},
        {"CAMERAANIMATION", &kCameraKeys, "Pos", 9, 2, "1 2 3", "1.0000 2.0000 3.0000", 10},
        {"COLLISIONQUERY", &kQueryKeys, "Pos", -1, 0, "1 2 3", "1.0000 2.0000 3.0000", 4},
        {"COLLISIONQUERY", &kQueryKeys, "Mask", -1, 5, "7", "7", 8},
        {"COLLISIONQUERY", &kQueryKeys, "Scale", -1, 7, "2 2 2", "2.0000 2.0000 2.0000", 8},
        {"RAGDOLL", &kRagdollKeys, "BodyBone", -1, 0, "Pelvis", "Pelvis", 4},
        {"RAGDOLL", &kRagdollKeys, "BodyPos", -1, 5, "1 1 1", "1.0000 1.0000 1.0000", 8},
        {"RAGDOLL", &kRagdollKeys, "IsCenterBone", 12, 3, "1", "1", 16},
        {"RAGDOLL", &kRagdollKeys, "JointType", -1, 31, "BALL", "1", 32},
        {"RAGDOLL", &kRagdollKeys, "JointBody2", -1, 9, "2", "2", 12},
    };
    // Several cases use the same kind, so the counter gives each template a name of its own within
    // its manager.
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.index));
        CMDBASE* t = templates.Make(c.typeName, ("grow" + std::to_string(made++)).c_str());
        if (c.first >= 0)
            SetText(t, c.key, c.first, c.text);
        SetText(t, c.key, c.index, c.text);
        EXPECT_EQ(ListCount(t, c.key), c.count);
        EXPECT_EQ(GetText(t, c.key, c.index), c.readBack);
        for (const KEYROW& key : *c.keys) {
            // Scripts are not read through the text interface here, and keys with one element are
            // not part of a list.
            if (key.type == ATT_SCRIPT || key.count == 1)
                continue;
            // Goes up to the key's count and not the list's length, so it covers both the new
            // records made by growth and the reads past the end. Writing phase 1 gives a list of
            // 4, and phase 4 is still read.
            for (int32_t i = 0; i < key.count; ++i) {
                // A first index of -1 matches no element, since i starts at 0.
                const bool written = std::string(key.name) == c.key && (i == c.index || i == c.first);
                if (!written) {
                    EXPECT_EQ(GetText(t, key.name, i), key.text) << key.name << " " << i;
                }
            }
        }
    }
    EXPECT_TRUE(errors.Take().empty());
}

// An index equal to the element count is refused by the object model before any setter runs,
// through the text path and the value path alike.
TEST_F(TemplateTest, IndexAtTheElementCountIsRefusedAndNothingGrows)
{
    // Every index tried is the key's own count, the first one out of range: for TimeLimit the
    // valid ones are 0 to 4 and 5 is refused.
    const struct {
        const char* typeName;
        const char* key;
        int32_t count;
    } cases[] = {
        {"ATTACK", "TimeLimit", 5},      {"ATTACK", "ClearHits", 5},          {"COMBO", "BlockSlot", 20},
        {"CAMERAANIMATION", "Type", 10}, {"COLLISIONQUERY", "MustCollide", 8}, {"RAGDOLL", "BodyType", 32},
        {"RAGDOLL", "JointLimits", 32},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        CMDBASE* t = templates.Make(c.typeName, ("refuse" + std::to_string(made++)).c_str());
        const std::string message = "CMDBASE::SetAttribute> ERROR: Index " + std::to_string(c.count) +
                                    ", of the attribute " + c.key + " is out of range";
        SetText(t, c.key, c.count, "1");
        // Comparing the whole vector requires exactly one report. Taking the errors also empties
        // the capture, so the second check below sees only what the value path reports.
        EXPECT_EQ(errors.Take(), std::vector<std::string>{message});
        const ATTINFO* row = t->FindAttribute(c.key, -1);
        ASSERT_NE(row, nullptr);
        SRESULT value;
        value.SetInt(1);
        // Passes the row and a ready value, skipping the text conversion, so the range check is
        // shown to hold on this path too.
        t->SetAttribute(*row, value, c.count);
        EXPECT_EQ(errors.Take(), std::vector<std::string>{message});
        EXPECT_EQ(ListCount(t, c.key), 0u) << "the setter ran";
    }
}

TEST_F(TemplateTest, ReadsPastTheListAnswerANewRecord)
{
    auto* attack = templates.Make<ATTACKMASTER>("ATTACK", "past");
    // The list is empty, so even phase 0 is past its end. The others lie at the last allowed
    // index, above the cap, far above it and below zero; the getters are called directly, without
    // the object model's range check.
    for (int32_t phase : {0, 4, 7, 100, -1}) {
        SCOPED_TRACE(phase);
        EXPECT_TRUE(attack->GetPhaseFlag<ATTACKPHASE::kBlockAttacks>(phase));
        EXPECT_EQ(attack->GetDamageBehavior(phase), ATTACKPHASE::kNoDamage);
        EXPECT_EQ(attack->GetTimeLimit(phase), -1.0f);
    }
    // Changes the last phase to values that differ from the defaults. Phase 7 must still read as
    // new below, which shows that an index past the end is not clamped to the last element.
    attack->SetDamageBehavior(4, ATTACKPHASE::kContactTime);
    attack->SetPhaseFlag<ATTACKPHASE::kBlockAttacks>(4, false);
    ASSERT_EQ(attack->PhaseCount(), 5u);
    EXPECT_TRUE(attack->GetPhaseFlag<ATTACKPHASE::kBlockAttacks>(7));
    EXPECT_EQ(attack->GetDamageBehavior(7), ATTACKPHASE::kNoDamage);

    auto* combo = templates.Make<COMBOMASTER>("COMBO", "past");
    EXPECT_EQ(combo->GetSlot<COMBOMASTER::kStrong>(3), -1);
    // Step 25 is beyond the cap of 20 and not only beyond the current length.
    EXPECT_STREQ(combo->GetAttack<COMBOMASTER::kQuick>(25).CStr(), "");

    CMDBASE* camera = templates.Make("CAMERAANIMATION", "past");
    EXPECT_EQ(GetText(camera, "Life", 3), "1.000000");
    EXPECT_EQ(GetText(camera, "Type", 3), "0");
    EXPECT_EQ(static_cast<CAMERAANIMATIONMASTER*>(camera)->SlotCount(), 0u);

    auto* doll = templates.Make<RAGDOLLMASTER>("RAGDOLL", "past");
    EXPECT_STREQ(doll->GetBoneName(0), "");
    // Writing joint 0 makes four joints and leaves the body list empty, as the last count in this
    // test confirms.
    doll->SetJointType(0, RAGDOLLJOINT::kHinge);
    ASSERT_EQ(doll->JointCount(), 4u);
    // The same past-the-end element is read through the typed getter and then through the text
    // interface, and both must answer -1.
    EXPECT_EQ(doll->GetJointBody1(20), -1);
    EXPECT_EQ(GetText(doll, "JointBody1", 20), "-1");
    // Index 32 equals the cap, so no list can hold it, and the typed getter still answers with a
    // new record. The object model refuses that index for writes.
    EXPECT_EQ(doll->GetJoint(32).type, RAGDOLLJOINT::kNone);
    EXPECT_EQ(doll->GetBody(-3).type, RAGDOLLBODY::kNone);
    EXPECT_EQ(doll->BodyCount(), 0u);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(TemplateTest, Values)
{
    // The first write makes four phases and the next two fit into them. Phase 3 is never written,
    // so it keeps the limit of -1.
    auto* attack = templates.Make<ATTACKMASTER>("ATTACK", "timed");
    SetText(attack, "TimeLimit", 0, "0.2");
    SetText(attack, "TimeLimit", 1, "0.4");
    SetText(attack, "TimeLimit", 2, "0.6");
    ASSERT_EQ(attack->PhaseCount(), 4u);
    EXPECT_EQ(attack->GetTimeLimit(0), 0.2f);
    EXPECT_EQ(attack->GetTimeLimit(1), 0.4f);
    EXPECT_EQ(attack->GetTimeLimit(2), 0.6f);
    EXPECT_EQ(attack->GetTimeLimit(3), -1.0f);
    for (uint32_t p = 0; p < 4; ++p) {
        // Growth has to set the starting flags in each new record, including phase 3, not just in
        // the one that was written.
        EXPECT_EQ(attack->PhaseData()[p].flags, 15u) << p;
    }
    SetText(attack, "ClearHits", 1, "1");
    SetText(attack, "CanBeRepel", 1, "0");
    // Plain arithmetic works on the word because CanBeRepel was set and ClearHits was clear in 15,
    // so the subtraction and the addition each touch only their own bit.
    EXPECT_EQ(attack->PhaseData()[1].flags, 15u - ATTACKPHASE::kCanBeRepel + ATTACKPHASE::kClearHits);

    // Two flags, one word: each case sets the two keys and reads the word back.
    const struct {
        bool first, second;
        uint32_t word;
    } bits[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
    // Both templates are kept through all four rows, so clearing is tested as well as setting:
    // going from word 1 to word 2 must drop the first flag and set the second.
    auto* clips = templates.Make<ANIMATIONMASTER>("ANIMATION", "bits");
    auto* doll = templates.Make<RAGDOLLMASTER>("RAGDOLL", "bits");
    for (const auto& b : bits) {
        SCOPED_TRACE(b.word);
        SetText(clips, "MainAttackBlock", 0, b.first ? "1" : "0");
        SetText(clips, "SecondaryAttackBlock", 0, b.second ? "1" : "0");
        EXPECT_EQ(clips->GetFlags(), b.word);
        EXPECT_EQ(GetText(clips, "MainAttackBlock", 0), b.first ? "1" : "0");
        EXPECT_EQ(GetText(clips, "SecondaryAttackBlock", 0), b.second ? "1" : "0");
        // Body 2 is the only body written, and the first write creates four. Its flags are read
        // raw from the array and through the two accessors.
        SetText(doll, "CanBeGrabbed", 2, b.first ? "1" : "0");
        SetText(doll, "IsCenterBone", 2, b.second ? "1" : "0");
        EXPECT_EQ(doll->BodyData()[2].flags, b.word);
        EXPECT_EQ(doll->GetBody(2).CanBeGrabbed(), b.first);
        EXPECT_EQ(doll->GetBody(2).IsCenterBone(), b.second);
    }

    // A null text empties a clip key, through the object model and through the setter.
    const ATTINFO* idle = clips->FindAttribute("Idle", -1);
    // Goes through the table row's setter, while the SetClip call below passes the null to the
    // setter directly. Both must leave an empty string.
    CMDBASE::SetAttributeFromText(clips, *idle, 0, 0, nullptr);
    EXPECT_EQ(GetText(clips, "Idle", 0), "");
    clips->SetClip(ANIMATIONMASTER::kGrabIdle, nullptr);
    EXPECT_STREQ(clips->GetClip(ANIMATIONMASTER::kGrabIdle).CStr(), "");
    EXPECT_EQ(GetText(clips, "GrabWalkLeft", 0), "GS_LEFT") << "its neighbour keeps its clip";

    auto* query = templates.Make<COLLISIONQUERYMASTER>("COLLISIONQUERY", "values");
    EXPECT_EQ(query->GetDefaultMask(), 192);
    EXPECT_EQ(query->PrimitiveCount(), 0u);
    // Writing primitive 1 creates primitives 0 to 3. Primitive 0 then shows what growth puts into
    // a record nobody wrote: the must-collide flag alone, mask -1 and type NONE.
    SetText(query, "MustCollide", 1, "0");
    EXPECT_EQ(query->PrimitiveData()[1].flags, 0u);
    EXPECT_EQ(query->PrimitiveData()[0].flags, uint32_t(QUERYPRIMITIVE::kMustCollide));
    EXPECT_EQ(query->PrimitiveData()[0].mask, -1);
    EXPECT_EQ(query->PrimitiveData()[0].primitiveType, QUERYPRIMITIVE::kNone);

    EXPECT_EQ(doll->GetJointHelperSize(), VECTOR3(0.3f, 0.3f, 0.3f));
    SetText(doll, "KeepJointsTogether", 0, "1");
    EXPECT_TRUE(doll->GetKeepJointsTogether());
    EXPECT_TRUE(errors.Take().empty());
}

// Distinct values in every key of a template: element e of a key gets a value made from the
// key's position and e. Per-element keys get `elements` elements, ragdoll joint keys `joints`
// when it is given.
void Fill(CMDBASE* t, uint32_t elements, int seed, int32_t joints = -1)
{
    // Moves on by one per table row, so the seed shifts all values of the template. With seed 1
    // the first row starts at 1 * 7 + 0 * 3 + 1 = 8 and the second at 15.
    int k = seed;
    for (const ATTINFO* row = g_RunnerRegistry.attributeTable[t->GetTypeId()]; row->type != ATT_END; ++row, ++k) {
        int32_t n = row->count > 1 ? int32_t(elements) : 1;
        // The count test keeps JointHelperSize, which has the prefix but a single element, at one
        // write.
        if (joints >= 0 && row->count > 1 && std::string(row->name).rfind("Joint", 0) == 0)
            n = joints;
        for (int32_t e = 0; e < n; ++e) {
            const int v = k * 7 + e * 3 + 1;
            char text[64];
            switch (row->type) {
            case ATT_ENUM: std::snprintf(text, sizeof text, "%s", GetEnumName(row->enumNames, v % 2 + 1)); break;
            case ATT_BOOL: std::snprintf(text, sizeof text, "%d", v % 2); break;
            case ATT_V3:
            case ATT_ANG: std::snprintf(text, sizeof text, "%d %d %d", v % 50, v % 30 + 1, v % 20 + 2); break;
            case ATT_V4: std::snprintf(text, sizeof text, "%d %d %d %d", v, v + 1, v + 2, v + 3); break;
            case ATT_SCRIPT: std::snprintf(text, sizeof text, "print(%d)", v); break;
            case ATT_STRING: std::snprintf(text, sizeof text, "name%d", v); break;
            // Integers and floats are both written as whole numbers.
            default: std::snprintf(text, sizeof text, "%d", v); break;
            }
            // Elements are written in rising order, so a list passes through each growth step in
            // turn. The array counts in the pool test depend on this.
            CMDBASE::SetAttributeFromText(t, *row, e, 0, text);
        }
    }
}

TEST_F(TemplateTest, CopyTakesTheSourceListsWhole)
{
    // The copy takes the source's length, whatever the target had. Thirteen steps written make a
    // source list of 16, which replaces a target of 20, and two phases make 4, which replaces 5.
    // The animation row has no list, so its expected length is 0.
    const struct {
        const char* typeName;
        const char* key;     // the list whose length is checked
        const char* other;   // a second list (ragdoll joints), or null
        uint32_t source;     // elements written into the source
        uint32_t otherSource;
        uint32_t target;     // elements written into the target first
        uint32_t expected;
        uint32_t otherExpected;
    } cases[] = {
        {"ANIMATION", "Idle", nullptr, 1, 0, 1, 0, 0},
        {"ATTACK", "TimeLimit", nullptr, 5, 0, 4, 5, 0},
        {"ATTACK", "TimeLimit", nullptr, 2, 0, 5, 4, 0},
        {"COMBO", "QuickSlot", nullptr, 13, 0, 20, 16, 0},
        {"CAMERAANIMATION", "Type", nullptr, 8, 0, 4, 8, 0},
        {"COLLISIONQUERY", "Pos", nullptr, 3, 0, 8, 4, 0},
        {"RAGDOLL", "BodyType", "JointType", 8, 4, 32, 8, 4},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typeName) + " " + std::to_string(c.source));
        CMDBASE* source = templates.Make(c.typeName, ("source" + std::to_string(made)).c_str());
        CMDBASE* target = templates.Make(c.typeName, ("target" + std::to_string(made++)).c_str());
        Fill(source, c.source, 1, c.other ? int32_t(c.otherSource) : -1);
        // Another seed keeps the two apart before the copy. Seeds 1 and 40 shift v by 39 * 7 =
        // 273, an odd number, so every boolean that both fill has the opposite value.
        Fill(target, c.target, 40);
        ASSERT_TRUE(target->CopyFrom(source));
        EXPECT_EQ(ListCount(target, c.key), c.expected);
        if (c.other) {
            EXPECT_EQ(ListCount(target, c.other), c.otherExpected);
        }
        // The dump covers every element up to each key's count, so elements past the copied list
        // are compared too and must not show the target's former values.
        EXPECT_EQ(DumpKeys(target), DumpKeys(source));
    }
    EXPECT_TRUE(errors.Take().empty());
}

// From another class: false and nothing changed. From itself: true and nothing changed.
TEST_F(TemplateTest, CopyFromAnotherClassOrFromItselfChangesNothing)
{
    CMDBASE* made[6];
    for (int k = 0; k < 6; ++k) {
        made[k] = templates.Make(kKinds[k].typeName, "filled");
        // Five elements give five phases, or eight records in the other lists, so there is stored
        // data that a wrong copy could damage.
        Fill(made[k], 5, k + 2);
    }
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(kKinds[k].typeName);
        const std::string before = DumpKeys(made[k]);
        // Uses the kind's last key to choose the list. For the ragdoll that is JointLimits, so the
        // joints are counted; its bodies are covered by the dump.
        const uint32_t count = ListCount(made[k], kKinds[k].keys->back().name);
        for (int other = 0; other < 6; ++other)
            if (other != k) {
                EXPECT_FALSE(made[k]->CopyFrom(made[other])) << kKinds[other].typeName;
            }
        EXPECT_FALSE(made[k]->CopyFrom(nullptr));
        EXPECT_EQ(DumpKeys(made[k]), before);
        // A copy that released its own list before reading the source would lose the data here,
        // since both are the same object.
        EXPECT_TRUE(made[k]->CopyFrom(made[k]));
        EXPECT_EQ(DumpKeys(made[k]), before);
        EXPECT_EQ(ListCount(made[k], kKinds[k].keys->back().name), count);
    }
    EXPECT_TRUE(errors.Take().empty());
}

// The arrays come from the pool of their record's size, and every one taken goes back once
// the templates are gone.
TEST(TemplatePools, ArraysComeFromTheRecordPoolsAndAllGoBack)
{
    // The counters are running totals that other tests in the same program may have moved, so only
    // differences from this point are compared.
    const TEMPLATELISTCOUNTS before = TemplateListCounts();
    {
        // The registry lives in this inner block so that it and its templates are gone before the
        // final counts are read. The fixture would keep them until after the test body.
        TEMPLATEREGISTRY templates;
        auto* attack = templates.Make<ATTACKMASTER>("ATTACK", "pooled");
        auto* combo = templates.Make<COMBOMASTER>("COMBO", "pooled");
        auto* camera = templates.Make<CAMERAANIMATIONMASTER>("CAMERAANIMATION", "pooled");
        auto* query = templates.Make<COLLISIONQUERYMASTER>("COLLISIONQUERY", "pooled");
        auto* doll = templates.Make<RAGDOLLMASTER>("RAGDOLL", "pooled");
        Fill(attack, 5, 1);
        Fill(combo, 17, 1);
        Fill(camera, 9, 1);
        Fill(query, 6, 1);
        Fill(doll, 30, 1);
        // The pool is picked by the size of one record, not of the whole array. The const_cast is
        // there only to pass the pointer to is_from; nothing is written through it.
        EXPECT_TRUE(POOLREGISTRY::GetPool(sizeof(ATTACKPHASE))->is_from(const_cast<ATTACKPHASE*>(attack->PhaseData())));
        EXPECT_TRUE(POOLREGISTRY::GetPool(sizeof(COMBOSTEP))->is_from(const_cast<COMBOSTEP*>(combo->StepData())));
        EXPECT_TRUE(POOLREGISTRY::GetPool(sizeof(CAMERASLOT))->is_from(const_cast<CAMERASLOT*>(camera->SlotData())));
        auto* primitives = const_cast<QUERYPRIMITIVE*>(query->PrimitiveData());
        EXPECT_TRUE(POOLREGISTRY::GetPool(sizeof(QUERYPRIMITIVE))->is_from(primitives));
        EXPECT_TRUE(POOLREGISTRY::GetPool(sizeof(RAGDOLLBODY))->is_from(const_cast<RAGDOLLBODY*>(doll->BodyData())));
        EXPECT_TRUE(POOLREGISTRY::GetPool(sizeof(RAGDOLLJOINT))->is_from(const_cast<RAGDOLLJOINT*>(doll->JointData())));
        auto* copy = templates.Make<RAGDOLLMASTER>("RAGDOLL", "copy");
        // Gives the copy a list of four bodies and one of four joints, so that the CopyFrom below
        // has arrays to hand back before it takes new ones.
        Fill(copy, 3, 2);
        copy->CopyFrom(doll);
        const TEMPLATELISTCOUNTS during = TemplateListCounts();
        // Attack 4 then 5; combo 4, 8, 12, 16, 20; camera 4, 8, 10; query 4, 8; bodies and joints
        // 4 to 32 each; the copy's 4 + 4, then 4 to 32 twice again.
        EXPECT_EQ(during.takes - before.takes, 2u + 5u + 3u + 2u + 8u + 8u + 2u + 8u + 8u);
        // A list that grows returns the array it leaves and holds on to the last, so each has one
        // return fewer than takes. The copy also returns its first two arrays. That makes 46 takes
        // and 38 returns, and the 8 still out are one each for attack, combo, camera and query and
        // two for each ragdoll.
        EXPECT_EQ(during.returns - before.returns, 1u + 4u + 2u + 1u + 7u + 7u + 2u + 7u + 7u);
    }
    const TEMPLATELISTCOUNTS after = TemplateListCounts();
    // Without this the equality below would also pass if the counters never moved.
    EXPECT_GT(after.takes, before.takes);
    EXPECT_EQ(after.takes - before.takes, after.returns - before.returns);
}

} // namespace
