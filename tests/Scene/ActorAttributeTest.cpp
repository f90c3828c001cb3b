// The actor's 64 attributes, its flag word, copying, groups and the spawner link.
#include "SceneWorld.h"

#include "Resources/files/EntityFile.h"
#include "core/objects/SResult.h"

#include <cmath>
#include <cstring>

using namespace vossik_test;

namespace {

// Checks the actor's attribute table as a whole, then the group, spawner and transform behaviour
// that sits beside it. Dump walks the table up to ATT_END and turns each element into text, so two
// actors can be compared with one vector comparison. kRows and kFixtureValues are matched to the
// table by position, so a row added to or moved in the table needs the same change in both arrays.
// The later tests drive scene actors through joining, leaving and removal, and read the outcome
// from the event log, the id lists and the collected error reports.
struct ActorAttributes : ::testing::Test, SCENEWORLD {
    // Every attribute element as text, in table order; script rows by their source.
    std::vector<std::string> Dump(ACTOR* a)
    {
        std::vector<std::string> out;
        for (const ATTINFO* row = ACTOR::s_attributes; row->type != ATT_END; ++row)
            for (int32_t i = 0; i < row->count; ++i) {
                // Zeroed for each element, so an element that writes nothing reads as empty text
                // and not as the previous element's value.
                char text[512] = {};
                if (row->type == ATT_SCRIPT) {
                    // Script rows are read through the row's own getter. The source may have a
                    // null CStr, which must not reach the %s format, so an empty string stands in
                    // for it.
                    const SCRIPTVALUE& s = row->getter.script(a, i);
                    std::snprintf(text, sizeof text, "%s", s.source.CStr() ? s.source.CStr() : "");
                } else {
                    a->GetShortStringAttribute(text, row->name, i);
                }
                // The name and index prefix, as in "ResourcesPos[2]=3 2 3", makes a mismatch
                // readable, and the fixture test searches it for "[0]" and "[1]".
                out.push_back(std::string(row->name) + "[" + std::to_string(i) + "]=" + text);
            }
        return out;
    }
};

// One expected table row. The count is the number of elements: 24 for the per-slot Resources rows
// and 1 for the others.
struct ROW {
    const char* name;
    int32_t type;
    int32_t count;
    const char* defaultText; // element 0 as GetShortStringAttribute writes it; null: a script
};

// Must stay in the order of ACTOR::s_attributes, because the defaults test pairs row n of the
// table with entry n here.
const ROW kRows[] = {
    {"Pos", ATT_V3, 1, "0.0000 0.0000 0.0000"},
    {"Ang", ATT_ANG, 1, "0.0000 0.0000 0.0000"},
    {"Scale", ATT_V3, 1, "1.0000 1.0000 1.0000"},
    {"IsTemplate", ATT_BOOL, 1, "0"},
    {"ActorGroupName", ATT_STRING, 1, ""},
    {"ColliderColor", ATT_RGB, 1, "0 0 0"},
    {"ColliderColorOverride", ATT_BOOL, 1, "0"},
    {"ShowCollider", ATT_BOOL, 1, "1"},
    {"AttachOptions", ATT_INT, 1, "31"},
    {"AttachTo", ATT_STRING, 1, ""},
    {"AttachBone", ATT_STRING, 1, ""},
    {"AttachBoneResId", ATT_INT, 1, "0"},
    {"AttachPos", ATT_V3, 1, "0.0000 0.0000 0.0000"},
    {"AttachAng", ATT_ANG, 1, "0.0000 0.0000 0.0000"},
    {"AttachScale", ATT_V3, 1, "1.0000 1.0000 1.0000"},
    {"AttachOpacity", ATT_FLOAT, 1, "1.000000"},
    {"AttachZSort", ATT_INT, 1, "0"},
    {"Activation", ATT_ENUM, 1, "2"},
    {"Deactivation", ATT_ENUM, 1, "0"},
    {"OnActivate", ATT_SCRIPT, 1, nullptr},
    {"OnDeactivate", ATT_SCRIPT, 1, nullptr},
    {"OcclusionDeactivationTimer", ATT_FLOAT, 1, "0.000000"},
    {"Behavior", ATT_ENUM, 1, "1"},
    {"Vel", ATT_V3, 1, "0.0000 0.0000 0.0000"},
    {"AngVel", ATT_V3, 1, "0.0000 0.0000 0.0000"},
    {"AngAceleration", ATT_V3, 1, "0.0000 0.0000 0.0000"},
    {"Aceleration", ATT_V3, 1, "0.0000 0.0000 0.0000"},
    {"ForcedCamDist", ATT_FLOAT, 1, "-1.000000"},
    {"RotateToMove", ATT_BOOL, 1, "0"},
    {"VelRelative", ATT_BOOL, 1, "0"},
    {"PhysicMaster", ATT_STRING, 1, ""},
    {"Physic", ATT_BOOL, 1, "0"},
    {"PathName", ATT_STRING, 1, ""},
    {"PathBehavior", ATT_ENUM, 1, "0"},
    {"VectorUp", ATT_V3, 1, "0.0000 1.0000 0.0000"},
    {"VectorForward", ATT_V3, 1, "0.0000 0.0000 1.0000"},
    {"Loop", ATT_BOOL, 1, "1"},
    {"FlowAngle", ATT_FLOAT, 1, "0.000000"},
    {"FlowRadius", ATT_FLOAT, 1, "1.000000"},
    {"PathPos", ATT_FLOAT, 1, "0.000000"},
    {"PathRelativePos", ATT_BOOL, 1, "0"},
    {"AlsoLineal", ATT_BOOL, 1, "1"},
    {"Opacity", ATT_FLOAT, 1, "1.000000"},
    {"ZSort", ATT_INT, 1, "0"},
    {"AnimSpeed", ATT_FLOAT, 1, "1.000000"},
    {"LightMask", ATT_INT, 1, "1"},
    {"DetectBoundingBox", ATT_BOOL, 1, "0"},
    {"StartFirstAnim", ATT_BOOL, 1, "0"},
    {"CheckRenderFrustrum", ATT_BOOL, 1, "1"},
    {"Track", ATT_STRING, 1, ""},
    {"ActorResourcesTemplate", ATT_STRING, 1, ""},
    {"Resources", ATT_STRING, 24, ""},
    {"ResourcesPos", ATT_V3, 24, "0.0000 0.0000 0.0000"},
    {"ResourcesAng", ATT_ANG, 24, "0.0000 0.0000 0.0000"},
    {"ResourcesScale", ATT_V3, 24, "1.0000 1.0000 1.0000"},
    {"ResourcesOpacity", ATT_FLOAT, 24, "1.000000"},
    {"ResourcesZSort", ATT_INT, 24, "0"},
    {"ResourcesSpecific", ATT_INT, 24, "0"},
    {"ResourcesBoneAttach", ATT_STRING, 24, ""},
    {"ResourcesTrack", ATT_STRING, 24, ""},
    {"BoundingBoxMode", ATT_ENUM, 1, "1"},
    {"IncludeAxis", ATT_BOOL, 1, "1"},
    {"BoundingBoxMin", ATT_V3, 1, "-0.5000 -0.5000 -0.5000"},
    {"BoundingBoxMax", ATT_V3, 1, "0.5000 0.5000 0.5000"},
};

// A value for every row, as entity-file text (enumerations by name, so names are checked too).
const char* const kFixtureValues[] = {
    "1 2 3", "30 10 5", "2 2 0.5", "1", "crew", "9 8 7", "1", "0", "7", "nobody", "hand", "2", "0.5 0 1", "90 0 0",
    "3 3 3", "0.25", "4", "Manually", "Manually", "print('on')", "print('off')", "2.5", "LINEAL", "1 0 0",
    "0 45 0", "0 1 0", "0 0 -1", "12", "1", "1", "ragdoll", "1", "rail", "Flow", "0 0 1", "1 0 0", "0",
    "33", "2.5", "0.75", "1", "0", "0.5", "3", "1.5", "6", "1", "1", "0", "FXFX:spark", "RSCS:crate",
    nullptr /* Resources: per slot below */, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "Manually", "1", "-1 -2 -3", "4 5 6",
};

} // namespace

// Walks the real table and kRows side by side, reading the defaults from an actor that nothing has
// touched.
TEST_F(ActorAttributes, SixtyFourRowsInOrderWithTheirDefaults)
{
    ACTOR a;
    int32_t n = 0;
    for (const ATTINFO* row = ACTOR::s_attributes; row->type != ATT_END; ++row, ++n) {
        // Stops the test before kRows is indexed past its 64 entries if the table has grown.
        ASSERT_LT(n, 64);
        const ROW& expected = kRows[n];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(row->name, expected.name);
        EXPECT_EQ(row->type, expected.type);
        EXPECT_EQ(row->count, expected.count);
        // A null default marks a script row. Its getter has to give an empty script, and the text
        // comparison below is skipped because there is no text to compare with.
        if (!expected.defaultText) {
            EXPECT_TRUE(row->getter.script(&a, 0).IsEmpty());
            continue;
        }
        // Checks the first and last element: 0 and 23 for a slot row, and 0 twice for a single
        // one.
        for (int32_t i : {0, row->count - 1}) {
            char text[512] = {};
            a.GetShortStringAttribute(text, row->name, i);
            EXPECT_STREQ(text, expected.defaultText) << "element " << i;
        }
    }
    // Catches a table that has become shorter, which would end the loop early without any failure
    // inside it.
    EXPECT_EQ(n, 64);
    // The starting flag word is 0x20000 + 0x2000 + 0x800 + 0x10, which by the bits in the next
    // test is CheckRenderFrustrum, AlsoLineal, Loop and ShowCollider. These are the flag rows
    // whose default text is "1".
    EXPECT_EQ(a.actorFlags, 0x22810u);
}

// Flips each listed flag through its table setter and compares the entire word, so a setter that
// disturbs a neighbouring bit fails too. PathRelativePos, DetectBoundingBox and IncludeAxis are
// boolean rows as well but are not in the list.
TEST_F(ActorAttributes, BooleanRowsAreBitsOfTheFlagWord)
{
    struct CASE {
        const char* name;
        uint32_t bit;
    };
    const CASE cases[] = {
        {"IsTemplate", 0x1},        {"ColliderColorOverride", 0x8}, {"ShowCollider", 0x10},
        {"RotateToMove", 0x100},    {"VelRelative", 0x200},         {"Physic", 0x400},
        {"Loop", 0x800},            {"AlsoLineal", 0x2000},
        {"StartFirstAnim", 0x10000}, {"CheckRenderFrustrum", 0x20000},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A new actor for each case, so the word starts from 0x22810 and flips do not pile up.
        ACTOR a;
        const ATTINFO* row = a.FindAttribute(c.name, -1);
        ASSERT_NE(row, nullptr);
        // Taken from the word itself, so the setter is given the opposite value whether the flag
        // starts on or off.
        const bool before = (a.actorFlags & c.bit) != 0;
        row->setter.b(&a, 0, !before);
        // The exclusive or works in both directions: Loop is on and goes to 0x22010, while
        // IsTemplate is off and goes to 0x22811.
        EXPECT_EQ(a.actorFlags, 0x22810u ^ c.bit);
        EXPECT_EQ(row->getter.b(&a, 0), !before);
    }
}

// Builds an entity file in memory with a value for each row, loads it, and then copies the loaded
// actor. Comparing dumps shows which rows failed to move away from their defaults and whether the
// copy lost anything.
TEST_F(ActorAttributes, AnEntityFixtureSettingEveryRowLoadsAndCopies)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<Vossik>\n<object type=\"ACTOR\" name=\"full\" version=\"0\"><properties>";
    int32_t n = 0;
    // n advances for slot rows too, although they take no text from kFixtureValues. The null
    // entries there hold those places so that later rows still line up.
    for (const ATTINFO* row = ACTOR::s_attributes; row->type != ATT_END; ++row, ++n) {
        if (row->count > 1) {
            // Three slots, the last one left at its defaults between written ones.
            for (int32_t slot : {0, 2}) {
                // Most values depend on the slot, so mixed-up slots would show: slot 0 of
                // ResourcesPos gets "1 2 3" and slot 2 gets "3 2 3".
                std::string value;
                switch (row->type) {
                case ATT_STRING: value = std::string(row->name) + std::to_string(slot); break;
                case ATT_V3: value = std::to_string(slot + 1) + " 2 3"; break;
                case ATT_ANG: value = std::to_string(10 * (slot + 1)) + " 0 0"; break;
                case ATT_FLOAT: value = "0.5"; break;
                // Covers the integer slot rows, giving 5 for slot 0 and 7 for slot 2, both
                // different from the default 0.
                default: value = std::to_string(slot + 5); break;
                }
                xml += "<p n=\"" + std::string(row->name) + "\" i=\"" + std::to_string(slot) + "\">" + value + "</p>";
            }
            // Leaves before the line below, which would otherwise build a string from a null
            // fixture entry.
            continue;
        }
        xml += "<p n=\"" + std::string(row->name) + "\">" + kFixtureValues[n] + "</p>";
    }
    xml += "</properties></object>\n</Vossik>\n";
    ASSERT_TRUE(ENTITYFILE::LoadEntitiesFromXMLBuffer(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                                                      "full.qxm"));
    auto* full = static_cast<ACTOR*>(scene.FindActor("full"));
    // The dump below dereferences the actor, so a failed lookup has to end the test here.
    ASSERT_NE(full, nullptr);
    const std::vector<std::string> loaded = Dump(full);
    // Every row differs from its default but DetectBoundingBox, whose setter keeps the flag,
    // IncludeAxis, which a Manually box does not carry (so copies do not take it), and
    // PathRelativePos, which only an actor with a path keeps (the fixture's path does not exist).
    ACTOR plain;
    const std::vector<std::string> defaults = Dump(&plain);
    // Both dumps are read with the same index, so their sizes must agree first.
    ASSERT_EQ(loaded.size(), defaults.size());
    std::vector<std::string> unchanged;
    // Keeps only element 0 of each row. The fixture writes just slots 0 and 2 of the 24, so the
    // others are expected to match the defaults and would fill the list with noise.
    for (size_t i = 0; i < loaded.size(); ++i)
        if (loaded[i] == defaults[i] && loaded[i].find("[1]") == std::string::npos &&
            loaded[i].find("[0]") != std::string::npos)
            unchanged.push_back(loaded[i]);
    EXPECT_EQ(unchanged,
              (std::vector<std::string>{"PathRelativePos[0]=0", "DetectBoundingBox[0]=0", "IncludeAxis[0]=1"}));
    // Dump has already asked for elements 0 to 23 of this actor, so the getters must also answer
    // for slots beyond the four in the list.
    EXPECT_EQ(full->ResourceSlots()->Count(), 4) << "slot 2 makes a list of four slots";

    auto* copy = static_cast<ACTOR*>(scene.CreateActor(0));
    ASSERT_TRUE(copy->CopyFrom(full));
    // Compares the full dump, including the unwritten slots between and after the written ones.
    EXPECT_EQ(Dump(copy), loaded);
}

// Follows an actor through joining, leaving and deletion, with a group subclass that logs its four
// hooks. The order of the log entries is part of what is checked.
TEST_F(ActorAttributes, GroupsJoinAndLeaveThroughTheGroupName)
{
    struct LOGGROUP : ACTORGROUP {
        void OnAddingMember(ACTOR* m) override { EventLog().push_back(std::string("adding ") + m->GetName()); }
        void OnMemberAdded(ACTOR* m) override
        {
            // The logged size shows when the hook runs: "added 1" means the member is already in
            // the list at this point.
            EventLog().push_back("added " + std::to_string(Members.size()));
        }
        void OnRemovingMember(ACTOR* m) override { EventLog().push_back(std::string("removing ") + m->GetName()); }
        void OnMemberRemoved(ACTOR* m) override
        {
            // Likewise "removed 0" shows that the member has already left the list.
            EventLog().push_back("removed " + std::to_string(Members.size()));
        }
    };
    // Has to be registered before CreateActor(12), so that the scene builds the logging subclass
    // for that type number.
    g_ActorTypes.factories[12] = [] { return static_cast<ACTOR*>(new LOGGROUP()); };
    auto* group = static_cast<ACTORGROUP*>(scene.CreateActor(12));
    group->SetName("Squad");
    LOGACTOR* a = Make("a");
    LOGACTOR* other = Make("other");
    EventLog().clear();
    // Written in lower case on purpose: it still finds "Squad", so the group lookup ignores case.
    a->SetActorGroupName(LITESTRING("squad"));
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"adding a", "added 1"}));
    EXPECT_STREQ(a->GetActorGroupName().CStr(), "Squad") << "the group's own name";
    // Membership is held as ids, not pointers.
    EXPECT_EQ(group->Members, (std::vector<SAFEID>{a->id}));
    // A name that is not a group only leaves.
    EventLog().clear();
    // An actor called "other" exists but is not a group. The text is stored and the old membership
    // ends, while the group id stays unset.
    a->SetActorGroupName(LITESTRING("other"));
    EXPECT_EQ(EventLog(), (std::vector<std::string>{"removing a", "removed 0"}));
    EXPECT_FALSE(a->actorGroup.IsSet());
    EXPECT_STREQ(a->GetActorGroupName().CStr(), "other");
    // A deleted member leaves.
    a->SetActorGroupName(LITESTRING("Squad"));
    other->SetActorGroupName(LITESTRING("Squad"));
    ASSERT_EQ(group->Members.size(), 2u);
    const SAFEID otherId = other->id;
    // The group must drop the id during removal. The pointer a is not used after this.
    scene.RemoveActor(a);
    EXPECT_EQ(group->Members, (std::vector<SAFEID>{otherId}));
    // The group naming itself joins nothing.
    group->SetActorGroupName(LITESTRING("Squad"));
    // The one remaining member is "other", so the group has not become a member of itself.
    EXPECT_EQ(group->Members.size(), 1u);
}

// Covers both directions of the spawner link: the spawner's list of live ids, and the actor's id
// of its spawner.
TEST_F(ActorAttributes, SpawnerHearsOfRemovalsAndAStaleSpawnerIsKept)
{
    auto* spawner = static_cast<SPAWNERBASE*>(scene.CreateActor(2));
    LOGACTOR* child = Make("child");
    LOGACTOR* sibling = Make("sibling");
    spawner->AddToSpawner(child);
    spawner->AddToSpawner(sibling);
    const SAFEID siblingId = sibling->id;
    // Removing the child must take its id out of liveSpawns and leave the sibling's id there.
    scene.RemoveActor(child);
    EXPECT_EQ(spawner->liveSpawns, (std::vector<SAFEID>{siblingId}));

    LOGACTOR* orphan = Make("orphan");
    // The id is set directly, without AddToSpawner, so the actor points at a spawner that does not
    // list it.
    orphan->spawner = spawner->id;
    scene.RemoveActor(spawner);
    orphan->NotifySpawner();
    EXPECT_TRUE(Reported("Calling my spawner but it does not exist orphan"));
    EXPECT_TRUE(orphan->spawner.IsSet()) << "a spawner id that does not resolve is kept";
    // An actor that is no spawner does not count as one.
    LOGACTOR* plain = Make("plain");
    // This id does resolve, but to an ordinary actor, so finding the id is not enough to count as
    // a spawner.
    orphan->spawner = plain->id;
    // The next report has the same text as the earlier one, so the collected errors are emptied to
    // keep the old report from satisfying the check.
    errors.Take();
    orphan->NotifySpawner();
    EXPECT_TRUE(Reported("Calling my spawner but it does not exist orphan"));
}

// Compares LocalToWorld with the same sum written out by hand from the actor's direction vectors,
// then checks that WorldToLocal undoes it. The scales are all non-zero, which the inverse needs.
TEST_F(ActorAttributes, LocalAndWorldFramesAndDirections)
{
    struct CASE {
        VECTOR3 pos;
        float yaw, pitch, roll;
        VECTOR3 scale;
        VECTOR3 local;
    };
    const CASE cases[] = {
        {VECTOR3(0, 0, 0), 0, 0, 0, VECTOR3(1, 1, 1), VECTOR3(1, 2, 3)},
        {VECTOR3(5, -1, 2), 90, 0, 0, VECTOR3(2, 2, 2), VECTOR3(1, 0, 0)},
        {VECTOR3(-3, 4, 7), 30, -45, 120, VECTOR3(0.5f, 3, 1.25f), VECTOR3(-2, 0.5f, 4)},
    };
    for (const CASE& c : cases) {
        ACTOR a;
        a.SetPos(c.pos);
        a.SetAng(QUATERNION::FromAngles(c.yaw, c.pitch, c.roll));
        a.SetScale(c.scale);
        const VECTOR3 world = a.LocalToWorld(c.local);
        // Scaled, rotated as the rotation turns the +X, +Y, +Z axes, then moved.
        const VECTOR3 r = a.GetRightVector(), u = a.GetUpVector(), f = a.GetForwardVector();
        // Scale comes first, along the local axes. In the third case (-2, 0.5, 4) becomes (-1,
        // 1.5, 5) before any rotation.
        const VECTOR3 s(c.local.x * c.scale.x, c.local.y * c.scale.y, c.local.z * c.scale.z);
        // Each scaled component moves along its own rotated axis. In the second case only s.x is
        // non-zero, so the result is the position plus twice the right vector.
        EXPECT_NEAR(world.x, c.pos.x + s.x * r.x + s.y * u.x + s.z * f.x, 1e-4);
        EXPECT_NEAR(world.y, c.pos.y + s.x * r.y + s.y * u.y + s.z * f.y, 1e-4);
        EXPECT_NEAR(world.z, c.pos.z + s.x * r.z + s.y * u.z + s.z * f.z, 1e-4);
        const VECTOR3 back = a.WorldToLocal(world);
        EXPECT_NEAR(back.x, c.local.x, 1e-4);
        EXPECT_NEAR(back.y, c.local.y, 1e-4);
        EXPECT_NEAR(back.z, c.local.z, 1e-4);
    }
    ACTOR turned;
    turned.SetAng(QUATERNION::FromAngles(90, 0, 0));
    const VECTOR3 f = turned.GetForwardVector();
    // The absolute value accepts +X or -X, so this line does not fix the direction in which yaw
    // turns.
    EXPECT_NEAR(std::fabs(f.x), 1.0f, 1e-5) << "a quarter turn of yaw points +Z along the X axis";
    EXPECT_NEAR(f.z, 0.0f, 1e-5);
    // LookAt: forward (0, 0, 1) with up (0, 1, 0) is no turn at all.
    turned.LookAt(VECTOR3(0, 0, 1), VECTOR3(0, 1, 0));
    EXPECT_NEAR(turned.GetForwardVector().z, 1.0f, 1e-5);
    EXPECT_NEAR(turned.GetUpVector().y, 1.0f, 1e-5);
    // Starts from the unturned state left by the previous LookAt and asks for a forward along +X.
    turned.LookAt(VECTOR3(1, 0, 0), VECTOR3(0, 1, 0));
    EXPECT_NEAR(turned.GetForwardVector().x, 1.0f, 1e-5);
}
