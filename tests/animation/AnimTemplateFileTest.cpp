// The character-data templates read from entity files, sound and corrupt.
#include "AnimTemplateTestUtil.h"

#include "../core/ErrorCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

// Writes "<dir>/<name>.qxr" holding the objects and answers the path without its extension.
std::string WriteEntityFile(const std::string& name, const std::string& objects)
{
    const std::string dir = ::testing::TempDir() + "anim_templates/";
    // An existing directory is no error, so tests can call this again and again.
    std::filesystem::create_directories(dir);
    const std::string base = dir + name;
    // Opening truncates what an earlier run left, and the temporary stream closes at the end of
    // the statement, so the file is complete before a loader opens it.
    std::ofstream(base + ".qxr", std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vossik>\n"
                                                    << objects << "</Vossik>\n";
    // Callers pass the path without an extension, so a .qbr left under the same base name must not
    // stand beside the .qxr under test. Nothing happens when there is none.
    std::filesystem::remove(base + ".qbr");
    return base;
}

// One value to read back. The text is what GetText answers, not what the file said: 0.2 is
// expected as 0.200000, and the name STOPMOVEMENT as 2.
struct EXPECTED {
    const char* key;
    int32_t index;
    const char* text;
};

// One kind of template: typeName finds its manager, className goes into the object's type
// attribute, and properties is raw XML placed between the properties tags as it stands.
struct FILECASE {
    const char* typeName;
    const char* className;
    const char* properties;
    const char* listKey; // null: a template without lists
    // The list's length after loading, which can be more than the highest index written plus one.
    uint32_t count;
    // Mixes keys that the file sets with keys it leaves out, so defaults are checked too.
    std::vector<EXPECTED> values;
};

// Lists grow in steps, not to the exact index: TimeLimit written at 0 to 2 gives 4 entries, and
// Mask written at 5 gives 8. In COMBO the lists grow together: QuickSlot is written only at 0, yet
// counts 8 because StrongSlot was written at 5. Entries added by growth hold defaults, such as
// -1.000000 for TimeLimit 3 and 1 for BlockAttacks 1. Enumeration names read back as numbers, so
// SPHERE gives 1, and SRING is the spelling that Interpolate takes.
const FILECASE kFiles[] = {
    {"ANIMATION", "ANIMATIONMASTER",
     R"(<p n="Idle">STAND</p><p n="MainAttackBlock">1</p><p n="CrouchRunLeftBack">CRAWL_LB</p>)", nullptr, 0,
     {{"Idle", 0, "STAND"}, {"MainAttackBlock", 0, "1"}, {"SecondaryAttackBlock", 0, "0"},
      {"CrouchRunLeftBack", 0, "CRAWL_LB"}, {"GrabIdle", 0, "GS_LEFT"}}},
    {"ATTACK", "ATTACKMASTER",
     R"(<p n="CameraBehavior">shake</p><p n="CameraBehaviorSlot">2</p><p n="HitBehavior">STOPMOVEMENT</p>)"
     R"(<p n="TimeLimit" i="0">0.2</p><p n="TimeLimit" i="1">0.4</p><p n="TimeLimit" i="2">0.6</p>)"
     R"(<p n="DamageBehavior" i="1">FIRSTSTRIKE</p><p n="BlockAttacks" i="2">0</p>)"
     R"(<p n="DamageTemplate" i="1">light</p>)",
     "TimeLimit", 4,
     {{"CameraBehavior", 0, "shake"}, {"CameraBehaviorSlot", 0, "2"}, {"HitBehavior", 0, "2"},
      {"TimeLimit", 0, "0.200000"}, {"TimeLimit", 2, "0.600000"}, {"TimeLimit", 3, "-1.000000"},
      {"DamageBehavior", 1, "1"}, {"BlockAttacks", 2, "0"}, {"BlockAttacks", 1, "1"}, {"DamageTemplate", 1, "light"}}},
    {"COMBO", "COMBOMASTER",
     R"(<p n="QuickAttack" i="0">punch</p><p n="QuickCombo" i="0">chain</p><p n="QuickSlot" i="0">1</p>)"
     R"(<p n="StrongSlot" i="5">3</p>)",
     "QuickSlot", 8,
     {{"QuickAttack", 0, "punch"}, {"QuickCombo", 0, "chain"}, {"QuickSlot", 0, "1"}, {"StrongSlot", 5, "3"},
      {"StrongSlot", 4, "-1"}}},
    {"CAMERAANIMATION", "CAMERAANIMATIONMASTER",
     R"(<p n="Type" i="0">SETPOSITION</p><p n="Interpolate" i="0">SRING</p><p n="Pos" i="0">1 2 3</p>)"
     R"(<p n="Values" i="1">1 2 3 4</p><p n="TimeSpace" i="1">Real</p><p n="Life" i="1">2.5</p>)",
     "Type", 4,
     {{"Type", 0, "1"}, {"Interpolate", 0, "1"}, {"Pos", 0, "1.0000 2.0000 3.0000"},
      {"Values", 1, "1.0000 2.0000 3.0000 4.0000"}, {"TimeSpace", 1, "1"}, {"Life", 1, "2.500000"}, {"Type", 1, "0"}}},
    {"COLLISIONQUERY", "COLLISIONQUERYMASTER",
     R"(<p n="DefaultMask">7</p><p n="PrimitiveType" i="0">SPHERE</p><p n="Scale" i="0">2 2 2</p>)"
     R"(<p n="MustCollide" i="0">0</p><p n="Mask" i="5">3</p>)",
     "Mask", 8,
     {{"DefaultMask", 0, "7"}, {"PrimitiveType", 0, "1"}, {"Scale", 0, "2.0000 2.0000 2.0000"}, {"MustCollide", 0, "0"},
      {"Mask", 5, "3"}, {"MustCollide", 5, "1"}, {"PrimitiveType", 7, "2"}}},
    {"RAGDOLL", "RAGDOLLMASTER",
     R"(<p n="Physic">limb</p><p n="BodyType" i="0">BOX</p><p n="BodyBone" i="3">Head</p>)"
     R"(<p n="JointType" i="0">HINGE</p><p n="JointBody1" i="0">0</p><p n="JointBody2" i="0">3</p>)"
     R"(<p n="JointLimits" i="0">1 2 3 4</p>)",
     "BodyBone", 4,
     {{"Physic", 0, "limb"}, {"BodyType", 0, "1"}, {"BodyBone", 3, "Head"}, {"BodyBone", 0, ""}, {"JointType", 0, "2"},
      {"JointBody1", 0, "0"}, {"JointBody2", 0, "3"}, {"JointLimits", 0, "1.0000 2.0000 3.0000 4.0000"},
      {"JointBody1", 1, "-1"}}},
};

// Each test gets its own registry and capture, so the names and messages of one test don't mix
// with those of another.
struct TemplateFileTest : ::testing::Test {
    TEMPLATEREGISTRY templates;
    ERRORCAPTURE errors;
};

TEST_F(TemplateFileTest, EachKindLoadsItsKeysThroughItsManager)
{
    for (const FILECASE& c : kFiles) {
        SCOPED_TRACE(c.typeName);
        // One object name serves all the kinds, because each is looked up through the manager of
        // its own type.
        const std::string objects = std::string(" <object type=\"") + c.className +
                                    "\" name=\"loaded\" version=\"0\"><properties>" + c.properties +
                                    "</properties></object>\n";
        const std::string path = WriteEntityFile(c.typeName, objects);
        RESOURCEMANAGER* manager = templates.Manager(c.typeName);
        ASSERT_TRUE(manager->LoadMasters(path.c_str()));
        CMDBASE* t = manager->FindMaster("loaded");
        ASSERT_NE(t, nullptr);
        // ANIMATION has no lists, so its null key must not reach ListCount.
        if (c.listKey) {
            EXPECT_EQ(ListCount(t, c.listKey), c.count);
        }
        for (const EXPECTED& e : c.values) {
            EXPECT_EQ(GetText(t, e.key, e.index), e.text) << e.key << " " << e.index;
        }
    }
    // Read once after all the kinds, so a single complaint from one of the loads fails the test.
    EXPECT_TRUE(errors.Take().empty());
}

// A script key reads its text from the file.
TEST_F(TemplateFileTest, ScriptKeysKeepTheirSource)
{
    const std::string path = WriteEntityFile(
        "scripts", R"( <object type="ATTACKMASTER" name="scripted"><properties><p n="OnStart" i="1">print(1)</p>)"
                   R"(<p n="OnRepelAttack">print(2)</p></properties></object>
 <object type="CAMERAANIMATIONMASTER" name="scripted"><properties><p n="OnStart" i="0">print(3)</p>
 </properties></object>
)");
    // One load through the ATTACK manager serves both objects: the camera template is then found
    // in its own manager, so objects are sorted by their type and not by the manager that was
    // asked.
    ASSERT_TRUE(templates.Manager("ATTACK")->LoadMasters(path.c_str()));
    // The cast gives null for a missing template and for one of another class; the assertions stop
    // the test in either case.
    auto* attack = dynamic_cast<ATTACKMASTER*>(templates.Manager("ATTACK")->FindMaster("scripted"));
    auto* camera = dynamic_cast<CAMERAANIMATIONMASTER*>(templates.Manager("CAMERAANIMATION")->FindMaster("scripted"));
    ASSERT_NE(attack, nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(attack->GetOnStart(1).source.CStr(), "print(1)");
    // Only index 1 was in the file. Entry 0 is there because the list had to grow past it, and its
    // script is empty.
    EXPECT_TRUE(attack->GetOnStart(0).IsEmpty());
    EXPECT_STREQ(attack->GetOnRepelAttack().source.CStr(), "print(2)");
    // A script key grows its list like the other keys: index 1 alone leads to 4 phases, and index
    // 0 of the camera leads to 4 slots.
    EXPECT_EQ(attack->PhaseCount(), 4u);
    EXPECT_STREQ(camera->GetOnStart(0).source.CStr(), "print(3)");
    EXPECT_EQ(camera->SlotCount(), 4u);
}

// Out-of-range indices through the text path get the object model's refusal; no list grows.
TEST_F(TemplateFileTest, BadIndicesAreRefusedThroughTheTextPath)
{
    // The count is the cap of the list and so the first index refused above the range:
    // DamageBehavior takes 0 to 4 and refuses 5.
    const struct {
        const char* typeName;
        const char* key;
        int32_t count;
    } keys[] = {{"ATTACK", "DamageBehavior", 5}, {"COMBO", "QuickAttack", 20}, {"CAMERAANIMATION", "Pos", 10},
                {"COLLISIONQUERY", "Ang", 8},    {"RAGDOLL", "BodyBone", 32},  {"RAGDOLL", "JointBody1", 32}};
    // Names the templates bad0 to bad17, so that no two attempts share a list.
    int made = 0;
    for (const auto& k : keys) {
        // Below the range, just past it, and so far past it that growing to fit would mean a huge
        // allocation.
        for (int32_t index : {-1, k.count, 1000000000}) {
            SCOPED_TRACE(std::string(k.key) + " " + std::to_string(index));
            CMDBASE* t = templates.Make(k.typeName, ("bad" + std::to_string(made++)).c_str());
            SetText(t, k.key, index, "1");
            // Comparing whole vectors checks the number of messages as well as the text: one
            // refusal, one message.
            EXPECT_EQ(errors.Take(), std::vector<std::string>{"CMDBASE::SetAttribute> ERROR: Index " +
                                                              std::to_string(index) + ", of the attribute " + k.key +
                                                              " is out of range"});
            // The refusal comes before growth, so the list is still empty and not sized for the
            // rejected index.
            EXPECT_EQ(ListCount(t, k.key), 0u);
        }
    }
}

// Corrupt files: a negative index stops the object with the reader's message; indices at the
// element count or far past it are passed over; unknown enumeration names leave the key; texts
// that are not numbers read as 0. No list grows past its cap.
TEST_F(TemplateFileTest, CorruptFilesLeaveSaneTemplates)
{
    // In negative, the error ends the object there: BodyType, read earlier, is kept, while the
    // later Physic stays empty. In atcount, index 4 is the last under a cap of 5, and growth stops
    // at 5 instead of 8. In farpast both writes are refused, the list keeps 0 entries, and reading
    // index 9 answers the default. In enums, sphere in small letters is taken as 1, while CYLINDER
    // leaves the default 2. In texts, two is stored as 0, but 99999999999 brings no message and is
    // held at 2147483647.
    const struct {
        const char* name;
        const char* objects;
        // In file order, across all the objects of the file.
        std::vector<std::string> messages;
        // The table checks one template of each file; further ones in the same files are checked
        // after the loop.
        const char* typeName;
        const char* templateName;
        const char* listKey;
        uint32_t count;
        std::vector<EXPECTED> values;
    } cases[] = {
        {"negative",
         R"( <object type="RAGDOLLMASTER" name="neg"><properties><p n="BodyType" i="1">BOX</p>)"
         R"(<p n="BodyBone" i="-1">Head</p><p n="Physic">late</p></properties></object>
)",
         {"CMDBASE::LoadEntityAttsFromXMLNode> invalid index when reading attribute BodyBone in entity neg"},
         "RAGDOLL", "neg", "BodyType", 4, {{"BodyType", 1, "1"}, {"Physic", 0, ""}}},
        {"atcount",
         R"( <object type="ATTACKMASTER" name="atcount"><properties><p n="TimeLimit" i="5">1</p>)"
         R"(<p n="ClearHits" i="1000000000">1</p><p n="DamageTemplate" i="4">x</p></properties></object>
)",
         {"CMDBASE::SetAttribute> ERROR: Index 5, of the attribute TimeLimit is out of range",
          "CMDBASE::SetAttribute> ERROR: Index 1000000000, of the attribute ClearHits is out of range"},
         "ATTACK", "atcount", "TimeLimit", 5, {{"DamageTemplate", 4, "x"}, {"TimeLimit", 4, "-1.000000"}}},
        {"farpast",
         R"( <object type="CAMERAANIMATIONMASTER" name="far"><properties><p n="Life" i="10">3</p>)"
         R"(<p n="Type" i="1000000000">PANTOSLOT</p></properties></object>
)",
         {"CMDBASE::SetAttribute> ERROR: Index 10, of the attribute Life is out of range",
          "CMDBASE::SetAttribute> ERROR: Index 1000000000, of the attribute Type is out of range"},
         "CAMERAANIMATION", "far", "Type", 0, {{"Type", 9, "0"}}},
        {"enums",
         R"( <object type="COLLISIONQUERYMASTER" name="enums"><properties><p n="PrimitiveType" i="2">CYLINDER</p>)"
         R"(<p n="PrimitiveType" i="1">sphere</p></properties></object>
 <object type="RAGDOLLMASTER" name="enums"><properties><p n="JointType" i="6">SPRING</p></properties></object>
 <object type="ATTACKMASTER" name="enums"><properties><p n="HitBehavior">EXPLODE</p></properties></object>
)",
         {"Invalid code CYLINDER in enum", "Invalid code SPRING in enum", "Invalid code EXPLODE in enum"},
         "COLLISIONQUERY", "enums", "PrimitiveType", 4, {{"PrimitiveType", 2, "2"}, {"PrimitiveType", 1, "1"}}},
        {"texts",
         R"( <object type="COMBOMASTER" name="texts"><properties><p n="QuickSlot" i="2">two</p>)"
         R"(<p n="BlockSlot" i="1">99999999999</p></properties></object>
 <object type="ATTACKMASTER" name="texts"><properties><p n="TimeLimit" i="0">soon</p><p n="CameraBehaviorSlot">x1</p>)"
         R"(</properties></object>
)",
         {"CMDBASE::SetAttribute> ERROR: 'two' is not a number for the attribute QuickSlot",
          "CMDBASE::SetAttribute> ERROR: 'soon' is not a number for the attribute TimeLimit",
          "CMDBASE::SetAttribute> ERROR: 'x1' is not a number for the attribute CameraBehaviorSlot"},
         "COMBO", "texts", "QuickSlot", 4, {{"QuickSlot", 2, "0"}, {"BlockSlot", 1, "2147483647"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteEntityFile(c.name, c.objects);
        templates.Manager(c.typeName)->LoadMasters(path.c_str());
        // Taken before the reads below, so that only messages from the load are compared.
        EXPECT_EQ(errors.Take(), c.messages);
        CMDBASE* t = templates.Manager(c.typeName)->FindMaster(c.templateName);
        // Even an object cut short by a negative index is registered under its name.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(ListCount(t, c.listKey), c.count);
        for (const EXPECTED& e : c.values) {
            EXPECT_EQ(GetText(t, e.key, e.index), e.text) << e.key << " " << e.index;
        }
    }
    // The other templates of those files.
    auto* doll = dynamic_cast<RAGDOLLMASTER*>(templates.Manager("RAGDOLL")->FindMaster("enums"));
    // Index 6 is itself in range, so a call to the setter would have made the joint list grow.
    ASSERT_NE(doll, nullptr);
    EXPECT_EQ(doll->JointCount(), 0u) << "an unknown name never reaches the setter";
    auto* attack = dynamic_cast<ATTACKMASTER*>(templates.Manager("ATTACK")->FindMaster("enums"));
    ASSERT_NE(attack, nullptr);
    // The refused name changed nothing, so this is the value a template starts with.
    EXPECT_EQ(attack->GetHitBehavior(), ATTACKMASTER::kContinue);
    auto* timed = dynamic_cast<ATTACKMASTER*>(templates.Manager("ATTACK")->FindMaster("texts"));
    ASSERT_NE(timed, nullptr);
    // 0 and not the default of -1: after its message the bad text is written as 0, not skipped.
    EXPECT_EQ(timed->GetTimeLimit(0), 0.0f);
    EXPECT_EQ(timed->GetCameraBehaviorSlot(), 0);
    // That write at index 0 also grew the phases to 4.
    EXPECT_EQ(timed->PhaseCount(), 4u);
}

} // namespace
