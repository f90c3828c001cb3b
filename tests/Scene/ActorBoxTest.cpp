// An actor's bounding box by mode (against NumPy and GLM) and its collision list.
#include "ActorWorld.h"

#include "../ShellCommand.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <sstream>

using namespace vossik_test;

namespace {

// Checks how an actor's box is computed, stored and placed in the world, and how its collision
// list is capped. Props made by a test are put into resource slots as "PLCD:" plus their name, and
// the actor's local box is built from the boxes of those slots. Expected values come from
// hand-worked numbers, from a Python script or from GLM, so the engine's own maths is not used to
// judge the combined and world boxes. Detected boxes depend on the mode and on IncludeAxis, while
// Manually mode uses the stored corners.
struct ActorBox : ::testing::Test, ACTORWORLD {};

// Compares the corners separately within a tolerance. Tests that go through rotations pass 1e-4 in
// place of the tighter default.
void ExpectBox(const BOUNDSBOX& box, const VECTOR3& mn, const VECTOR3& mx, float tolerance = 1e-5f)
{
    ExpectNear(box.min, mn, tolerance);
    ExpectNear(box.max, mx, tolerance);
}

} // namespace

TEST_F(ActorBox, DetectInEditorIsStoredAsDetectInGameAndComputesAtOnce)
{
    Prop("box", VECTOR3(1, 2, 3), VECTOR3(2, 3, 4));
    ACTOR* a = Actor("a", false);
    // Manually mode comes first so that filling the slot leaves the box at its half-unit default.
    // The later change can then only come from the switch of mode.
    a->SetBoundingBoxMode(BOXMODE_MANUALLY);
    a->SetResources(0, LITESTRING("PLCD:box"));
    ExpectBox(a->GetQuadBoundingBox(), VECTOR3(-0.5f, -0.5f, -0.5f), VECTOR3(0.5f, 0.5f, 0.5f));
    // No frame is run after this, so the new box has to be computed inside the setter.
    a->SetBoundingBoxMode(BOXMODE_DETECTINEDITOR);
    EXPECT_EQ(a->GetBoundingBoxMode(), BOXMODE_DETECTINGAME);
    {
        SCOPED_TRACE("the slot's box with the origin");
        // The prop spans (1,2,3) to (2,3,4). Taking in the origin pulls the minimum to zero and
        // leaves the maximum alone.
        ExpectBox(a->GetQuadBoundingBox(), VECTOR3(0, 0, 0), VECTOR3(2, 3, 4));
    }
    // This setter also recomputes at once, and without the origin the box shrinks back to the
    // prop's own.
    a->SetIncludeAxis(false);
    ExpectBox(a->GetQuadBoundingBox(), VECTOR3(1, 2, 3), VECTOR3(2, 3, 4));
}

// Sets corners before and after switching to Manually mode, to show that they are dropped in the
// first case and used in the second.
TEST_F(ActorBox, CornersCountOnlyInManuallyMode)
{
    ACTOR* a = Actor("a", false);
    const BOUNDSBOX before = a->GetQuadBoundingBox();
    a->SetBoundingBoxMin(VECTOR3(-9, -9, -9));
    a->SetBoundingBoxMax(VECTOR3(9, 9, 9));
    // Outside Manually mode the getter answers with the default corner, not with the -9 just
    // passed in.
    EXPECT_EQ(a->GetBoundingBoxMin(), VECTOR3(-0.5f, -0.5f, -0.5f));
    ExpectBox(a->GetQuadBoundingBox(), before.min, before.max);

    a->SetBoundingBoxMode(BOXMODE_MANUALLY);
    a->SetBoundingBoxMin(VECTOR3(-9, -1, -2));
    a->SetBoundingBoxMax(VECTOR3(9, 1, 2));
    ExpectBox(a->GetQuadBoundingBox(), VECTOR3(-9, -1, -2), VECTOR3(9, 1, 2));
    // IncludeAxis means nothing here: it stores nothing, computes nothing and reads true.
    a->SetIncludeAxis(false);
    EXPECT_TRUE(a->GetIncludeAxis());
    EXPECT_EQ(a->GetBoundingBoxMin(), VECTOR3(-9, -1, -2));
    ExpectBox(a->GetQuadBoundingBox(), VECTOR3(-9, -1, -2), VECTOR3(9, 1, 2));
    // The false given in Manually mode was not remembered, so returning to detection reads true
    // again.
    a->SetBoundingBoxMode(BOXMODE_DETECTINGAME);
    EXPECT_TRUE(a->GetIncludeAxis()) << "a new DetectInGame block starts with the axis included";
}

// The slot names a prop that this test does not create, so there is nothing to measure. The local
// box must then collapse to a zero-size point with or without the axis.
TEST_F(ActorBox, NoFilledSlotGivesThePointAtTheOrigin)
{
    for (bool includeAxis : {true, false}) {
        SCOPED_TRACE(includeAxis);
        ACTOR* a = Actor("a", false);
        a->SetPos(VECTOR3(5, 6, 7));
        a->SetResources(0, LITESTRING("PLCD:nothing"));
        a->SetIncludeAxis(includeAxis);
        ExpectBox(a->GetQuadBoundingBox(), VECTOR3(), VECTOR3());
        // The zero-size local box is moved by the actor's position, so both world corners equal
        // (5, 6, 7).
        ExpectBox(a->GetWorldBoundingBox(), VECTOR3(5, 6, 7), VECTOR3(5, 6, 7));
        // Removed in each pass, because the next pass creates another actor with the same name.
        scene.RemoveActor(a);
    }
}

TEST_F(ActorBox, TheFirstStepComputesTheBoxOnce)
{
    Prop("box", VECTOR3(1, 1, 1), VECTOR3(2, 2, 2));
    ACTOR* a = Actor("a");
    a->SetResources(0, LITESTRING("PLCD:box"));
    // Overwrites whatever filling the slot produced, so the box checked after the frame must come
    // from the step itself.
    a->SetBoundingBox(BOUNDSBOX{});
    Frame(0.1f);
    ExpectBox(a->GetQuadBoundingBox(), VECTOR3(0, 0, 0), VECTOR3(2, 2, 2));
    BOUNDSBOX other;
    other.SetMinMax(VECTOR3(-3, -3, -3), VECTOR3(3, 3, 3));
    // A box set after the first step has to survive the next one, which shows that the step does
    // not compute it again.
    a->SetBoundingBox(other);
    Frame(0.1f);
    {
        SCOPED_TRACE("only the first step");
        ExpectBox(a->GetQuadBoundingBox(), VECTOR3(-3, -3, -3), VECTOR3(3, 3, 3));
    }
}

// Places three differently scaled, rotated and moved boxes in slots and compares the combined box
// with a Python script's answer, once with the axis and once without.
TEST_F(ActorBox, TheBoxOfThreeSlotsMatchesNumPy)
{
    struct SLOT {
        VECTOR3 mn, mx, scale;
        float yaw, pitch, roll;
        VECTOR3 pos;
    };
    const SLOT slots[] = {
        {VECTOR3(-1, -2, -0.5f), VECTOR3(1, 2, 0.5f), VECTOR3(2, 1, 1), 30, 0, 0, VECTOR3(4, 5, 6)},
        {VECTOR3(0, 0, 0), VECTOR3(3, 1, 1), VECTOR3(1, 0.5f, 2), 45, 20, -10, VECTOR3(-7, 1, 2)},
        {VECTOR3(-0.25f, -0.25f, -4), VECTOR3(0.25f, 0.25f, -3), VECTOR3(1, 1, 1), 0, 90, 0, VECTOR3(1, 8, -2)},
    };
    for (int includeAxis : {1, 0}) {
        SCOPED_TRACE(includeAxis);
        std::ostringstream json;
        // Nine significant digits are enough to carry a float through text without changing it.
        json.precision(9);
        json << "{\"includeAxis\":" << includeAxis << ",\"slots\":[";
        ACTOR* a = Actor("a", false);
        for (int i = 0; i < 3; ++i) {
            const SLOT& s = slots[i];
            const std::string name = "s" + std::to_string(i);
            // The props are made in the first pass only, and the second pass refers to the same
            // three by name.
            if (includeAxis)
                Prop(name.c_str(), s.mn, s.mx);
            // Slots 0, 2 and 5: empty slots between are skipped.
            const int32_t slot = i == 0 ? 0 : (i == 1 ? 2 : 5);
            a->SetResources(slot, LITESTRING(("PLCD:" + name).c_str()));
            a->SetResourcesScale(slot, s.scale);
            a->SetResourcesAng(slot, QUATERNION::FromAngles(s.yaw, s.pitch, s.roll));
            a->SetResourcesPos(slot, s.pos);
            // Fifteen numbers for each slot in a fixed order: minimum, maximum, scale, yaw, pitch
            // and roll, position. The script depends on this order.
            json << (i ? "," : "") << "[" << s.mn.x << "," << s.mn.y << "," << s.mn.z << "," << s.mx.x << "," << s.mx.y
                 << "," << s.mx.z << "," << s.scale.x << "," << s.scale.y << "," << s.scale.z << "," << s.yaw << ","
                 << s.pitch << "," << s.roll << "," << s.pos.x << "," << s.pos.y << "," << s.pos.z << "]";
        }
        json << "]}";
        a->SetIncludeAxis(includeAxis != 0);
        // The JSON holds only numbers, brackets and double quotes, so single quotes pass it
        // through the shell as one argument.
        const testshell::SHELLRESULT oracle =
            testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/Scene/box_oracle.py '" + json.str() + "'");
        // Stops before parsing if the script failed, and shows its output as the reason.
        ASSERT_EQ(oracle.code, 0) << oracle.out;
        // The output is read as six numbers, the minimum corner followed by the maximum.
        std::istringstream in(oracle.out);
        VECTOR3 mn, mx;
        in >> mn.x >> mn.y >> mn.z >> mx.x >> mx.y >> mx.z;
        ExpectBox(a->GetQuadBoundingBox(), mn, mx, 1e-4f);
        scene.RemoveActor(a);
    }
}

TEST_F(ActorBox, TheWorldBoxIsTheLocalBoxPlacedAsGlmPlacesIt)
{
    ACTOR* a = Actor("a", false);
    a->SetBoundingBoxMode(BOXMODE_MANUALLY);
    a->SetBoundingBoxMin(VECTOR3(-1, -0.5f, -2));
    a->SetBoundingBoxMax(VECTOR3(3, 1.5f, 1));
    struct CASE {
        VECTOR3 pos, scale;
        float yaw, pitch, roll;
    };
    const CASE cases[] = {
        {VECTOR3(0, 0, 0), VECTOR3(1, 1, 1), 0, 0, 0},
        {VECTOR3(10, -4, 2), VECTOR3(2, 3, 0.5f), 30, 0, 0},
        {VECTOR3(-3, 7, 1), VECTOR3(1, 1, 4), 45, 60, -20},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.yaw);
        a->SetPos(c.pos);
        a->SetScale(c.scale);
        const QUATERNION q = QUATERNION::FromAngles(c.yaw, c.pitch, c.roll);
        a->SetAng(q);
        // Read from right to left: scale, then rotate, then move. The glm::quat constructor takes
        // w first.
        const glm::mat4 place = glm::translate(glm::mat4(1.0f), glm::vec3(c.pos.x, c.pos.y, c.pos.z)) *
                                glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)) *
                                glm::scale(glm::mat4(1.0f), glm::vec3(c.scale.x, c.scale.y, c.scale.z));
        // Starts inside out, so the first corner replaces both limits.
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (int k = 0; k < 8; ++k) {
            // The bits of k pick the maximum or minimum on each axis: k = 5 gives (3, -0.5, 1).
            // All eight corners are needed because after a rotation any of them can be an extreme.
            const glm::vec4 corner((k & 1) ? 3.0f : -1.0f, (k & 2) ? 1.5f : -0.5f, (k & 4) ? 1.0f : -2.0f, 1.0f);
            const glm::vec3 w = glm::vec3(place * corner);
            lo = glm::min(lo, w);
            hi = glm::max(hi, w);
        }
        ExpectBox(a->GetWorldBoundingBox(), VECTOR3(lo.x, lo.y, lo.z), VECTOR3(hi.x, hi.y, hi.z), 1e-4f);
    }
}

// Sends a number of pairs to an actor and checks how many are kept and how many errors are raised.
// With collecting off, pairs are dropped without a report.
TEST_F(ActorBox, TheCollisionListKeepsAtMost101Pairs)
{
    struct CASE {
        bool collect;
        int pairs;
        size_t kept;
        size_t reports;
    };
    // Pair 101 is the last one stored and each later one raises a report, so 110 pairs give 110 -
    // 101 = 9 reports.
    for (const CASE& c : {CASE{false, 5, 0, 0}, CASE{true, 101, 101, 0}, CASE{true, 102, 101, 1},
                          CASE{true, 110, 101, 9}}) {
        SCOPED_TRACE(c.pairs);
        ACTOR* a = Actor("a", false);
        a->collectsCollisions = c.collect;
        for (int i = 0; i < c.pairs; ++i) {
            // Stored, never followed: the pointer numbers the pair.
            COLLISIONPAIR pair;
            pair.self = reinterpret_cast<CPRIMITIVE3RESOURCE*>(uintptr_t(i + 1) * 16);
            a->OnCollision(&pair);
        }
        // Must hold before back() is called below, which needs a non-empty list.
        ASSERT_EQ(a->collisions.size(), c.kept);
        if (c.kept) {
            // Pairs are numbered from 1 in steps of 16, so with 101 kept the last pointer value is
            // 1616.
            EXPECT_EQ(a->collisions.back().self, reinterpret_cast<CPRIMITIVE3RESOURCE*>(uintptr_t(c.kept) * 16))
                << "the later pairs are dropped";
        }
        // Take also empties the collected errors, so each case counts its reports from zero.
        const std::vector<std::string> messages = errors.Take();
        EXPECT_EQ(messages.size(), c.reports);
        for (const std::string& m : messages)
            EXPECT_EQ(m, "ERROR!!! MAX COLLISIONS DETECTED!!! ARE YOU CLEANING THE LIST!!??");
        scene.RemoveActor(a);
    }
}
