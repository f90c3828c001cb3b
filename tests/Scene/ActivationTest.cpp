// The visibility quadtree and the activation pass: the tree's shape and placement against the
// placement rule walked by hand, visits against classifying every member, the camera volume, the
// rules of the pass, membership through the actor's setters, and a turning camera over a ring of
// actors against a small model of the rules.
#include "SceneWorld.h"

#include "platform/Random.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// A draw of 0 gives lo and a draw of 32767 gives hi, so both ends can occur: Uniform(0, 8) with a
// draw of 32767 is 8.
float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Random15()) / 32767.0f; }

// These two answers lead to the SCENEFLAG_INVOLUME mark. An outside answer, no answer and numbers
// beyond the known ones do not.
bool Marked(int32_t answer) { return answer == PVS_PARTLYINSIDE || answer == PVS_INSIDE; }

// Touching faces count as held, so a box from 0 to 1 fits a node from 0 to 1. A NaN on either side
// makes its comparison false, and such a box is therefore held by no node.
bool Holds(const BOUNDSBOX& outer, const BOUNDSBOX& inner)
{
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

// Actors in no scene, with manual boxes, at table positions 0, 1, 2, ... of their own tree.
struct MEMBERS {
    MEMBERS() : flags(size_t(kSceneActorCapacity)), tree(flags.data(), kSceneActorCapacity) {}

    static void Shape(ACTOR* a, const VECTOR3& lo, const VECTOR3& hi)
    {
        // The mode is written as a plain field, which does not make the cached world box stale.
        // The setters have to come after it, so that the next GetWorldBoundingBox rebuilds the box
        // with the manual mode in force.
        a->boundingBoxMode = BOXMODE_MANUALLY;
        a->SetBoundingBoxMin(lo);
        a->SetBoundingBoxMax(hi);
    }
    // A new actor whose world box is lo to hi; a member unless join is false.
    ACTOR* Add(const VECTOR3& lo, const VECTOR3& hi, bool join = true)
    {
        actors.push_back(std::make_unique<ACTOR>());
        ACTOR* a = actors.back().get();
        // The index is the actor's place in the flags table and the serial tells apart actors that
        // use the same place. The first actor gets serial 1001 and index 0, the second 1002 and 1.
        a->id = SAFEID(1000 + int32_t(actors.size()), int16_t(actors.size() - 1), SAFEID_ACTOR);
        Shape(a, lo, hi);
        if (join)
            tree.AddMember(a);
        return a;
    }
    // Where the rule puts a box: down through the first child holding it, from the root.
    int32_t ExpectedNode(ACTOR* a)
    {
        const BOUNDSBOX& box = a->GetWorldBoundingBox();
        int32_t index = 0;
        for (;;) {
            const PVSQuadtreeNode* node = tree.Node(index);
            int32_t next = -1;
            // depth counts the levels below a node, so at 0 the children are not looked at. The
            // search stops at the first child that holds the box, which settles the case of a flat
            // box lying on the edge between two children. In a root from 0 to 64, a box from 31.5
            // to 32.5 in x fits neither half and the root's index is returned.
            for (int k = 0; k < 4 && node->depth > 0 && next < 0; ++k)
                if (Holds(tree.Node(node->children[k])->bounds, box))
                    next = node->children[k];
            if (next < 0)
                return index;
            index = next;
        }
    }
    // Every member where the rule puts it, listed once in its node, and every node's descendant
    // count equal to the members below it.
    void ExpectConsistent()
    {
        // A member counts at the ancestors of its node and not at the node itself. One that sits
        // in a leaf six levels down adds one to six entries, the root's among them; one that sits
        // in the root adds nothing.
        std::vector<int32_t> below(size_t(tree.NodeCount()), 0);
        int32_t members = 0;
        for (const auto& owned : actors) {
            ACTOR* a = owned.get();
            if (!tree.IsMember(a->id))
                continue;
            ++members;
            const int32_t node = tree.NodeOf(a->id);
            // A failed ASSERT returns from this helper and not from the test that called it, so
            // the test goes on after the failure is recorded. The check keeps a negative index
            // away from tree.Node below.
            ASSERT_GE(node, 0);
            EXPECT_EQ(node, ExpectedNode(a)) << a->id.serial;
            const auto& list = tree.Node(node)->members;
            EXPECT_EQ(std::count(list.begin(), list.end(), a), 1) << a->id.serial;
            for (int32_t up = tree.Node(node)->parent; up >= 0; up = tree.Node(up)->parent)
                ++below[size_t(up)];
        }
        // The loop above starts from the actors held here. Comparing the totals also finds a
        // member that the tree still counts though no actor in the list has its id.
        EXPECT_EQ(tree.MemberCount(), members);
        for (int32_t n = 0; n < tree.NodeCount(); ++n)
            EXPECT_EQ(tree.Node(n)->descendantCount, below[size_t(n)]) << "node " << n;
    }

    // Members are built in the order of declaration: flags must come before tree, whose
    // constructor receives flags.data(). The vector must not be resized afterwards, since that
    // could move the storage the tree was given. Destruction runs the other way, so the actors go
    // while the tree still exists.
    std::vector<uint8_t> flags;
    PVSQuadtree tree;
    std::vector<std::unique_ptr<ACTOR>> actors;
};

// Answers from a script, one per call in turn, and records the boxes asked about by min.x.
struct SCRIPTEDVISITOR : PVSVISITOR {
    int32_t Classify(BOUNDSBOX& box) override
    {
        // The number of boxes seen so far picks the answer, so it has to be read before push_back.
        // The script starts again when the calls outnumber the answers. answers must not be empty,
        // because its size is the divisor.
        const int32_t answer = answers[seen.size() % answers.size()];
        seen.push_back(box.min.x);
        return answer;
    }
    std::vector<int32_t> answers;
    std::vector<float> seen;
};

// Used where the answers do not matter and a visit is wanted for what it does besides asking, such
// as placing the pending members anew.
struct ALLINSIDE : PVSVISITOR {
    int32_t Classify(BOUNDSBOX&) override { return PVS_INSIDE; }
};

} // namespace

// Tree shape and placement ---------------------------------------------------------------------

TEST(PVSQuadtree, ANewTreeIsOneRootOverTheOrigin)
{
    MEMBERS m;
    ASSERT_EQ(m.tree.NodeCount(), 1);
    const PVSQuadtreeNode* root = m.tree.Node(0);
    // A depth of 0 makes the root a leaf as well, and a parent of -1 ends the upward walks in
    // these tests.
    EXPECT_EQ(root->depth, 0);
    EXPECT_EQ(root->parent, -1);
    EXPECT_EQ(root->bounds.min, VECTOR3());
    EXPECT_EQ(root->bounds.max, VECTOR3());
    // Nothing fits below a lone root: members far apart all sit in it.
    for (float x : {-100.0f, 0.0f, 3.0f})
        m.Add(VECTOR3(x, 0, 0), VECTOR3(x + 1, 1, 1));
    EXPECT_EQ(root->members.size(), 3u);
    m.ExpectConsistent();
}

// Walks the whole node table and recomputes each child's box from its parent's. The table index n
// serves as the expected parent, so the links are checked in both directions.
TEST(PVSQuadtree, CreateBuildsFullLevelsInXZOrderOverTheWholeHeight)
{
    struct CASE {
        int32_t depth, nodes;
    };
    // Each level has four times the nodes of the one above: depth 2 gives 1 + 4 + 16 = 21, and
    // depth 6 gives (4^7 - 1) / 3 = 5461.
    const CASE cases[] = {{0, 1}, {1, 5}, {2, 21}, {6, 5461}};
    // The box is off centre, 32 wide in x and 16 in z, so an exchange of the two axes would show.
    // Halving these sizes six times gives 0.5 and 0.25, which floats hold exactly, and the corners
    // can be compared with EXPECT_EQ.
    const VECTOR3 lower(-8, -3, 4), upper(24, 5, 20);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.depth);
        MEMBERS m;
        m.tree.Create(lower, upper, c.depth);
        ASSERT_EQ(m.tree.NodeCount(), c.nodes);
        EXPECT_EQ(m.tree.Node(0)->bounds.min, lower);
        EXPECT_EQ(m.tree.Node(0)->bounds.max, upper);
        EXPECT_EQ(m.tree.Node(0)->depth, c.depth);
        int32_t leaves = 0;
        for (int32_t n = 0; n < m.tree.NodeCount(); ++n) {
            const PVSQuadtreeNode* node = m.tree.Node(n);
            if (node->depth == 0) {
                ++leaves;
                continue;
            }
            const VECTOR3 lo = node->bounds.min, hi = node->bounds.max;
            const float cx = (lo.x + hi.x) / 2, cz = (lo.z + hi.z) / 2;
            // Low x low z, high x low z, low x high z, high x high z.
            const float xs[4][2] = {{lo.x, cx}, {cx, hi.x}, {lo.x, cx}, {cx, hi.x}};
            const float zs[4][2] = {{lo.z, cz}, {lo.z, cz}, {cz, hi.z}, {cz, hi.z}};
            for (int k = 0; k < 4; ++k) {
                const PVSQuadtreeNode* child = m.tree.Node(node->children[k]);
                ASSERT_NE(child, nullptr);
                // The four children stand next to each other in the table, in the order of the two
                // arrays above.
                EXPECT_EQ(node->children[k], node->children[0] + k);
                EXPECT_EQ(child->parent, n);
                EXPECT_EQ(child->depth, node->depth - 1);
                // The split is in x and z, and y is passed on whole. For the root, the centre is
                // (8, 12), so child 1 runs from (8, -3, 4) to (24, 5, 12).
                EXPECT_EQ(child->bounds.min, VECTOR3(xs[k][0], lo.y, zs[k][0])) << n << " " << k;
                EXPECT_EQ(child->bounds.max, VECTOR3(xs[k][1], hi.y, zs[k][1])) << n << " " << k;
            }
        }
        // There are four to the power of depth leaves: 1 for depth 0 and 4096 for depth 6.
        EXPECT_EQ(leaves, 1 << (2 * c.depth));
    }
}

// The two depths lie just outside the accepted range. A refused Create still drops the tree that
// was there, together with its member, and what follows checks that adding, marking and visiting
// cope with a tree that has no root.
TEST(PVSQuadtree, ARefusedDepthLeavesNoRootAndAddingIsReported)
{
    for (int32_t depth : {-1, PVSQuadtree::kMaxDepth + 1}) {
        SCOPED_TRACE(depth);
        ERRORCAPTURE errors;
        MEMBERS m;
        ACTOR* a = m.Add(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1));
        m.tree.Create(VECTOR3(), VECTOR3(4, 4, 4), depth);
        EXPECT_EQ(m.tree.NodeCount(), 0);
        EXPECT_EQ(m.tree.Node(0), nullptr);
        EXPECT_FALSE(m.tree.IsMember(a->id));
        // Throws away whatever was reported up to here, so that the count below is about AddMember
        // alone.
        errors.Take();
        ACTOR* b = m.Add(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1));
        const std::vector<std::string> reports = errors.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], "PVSQuadtree::AddMember - parent node is null");
        EXPECT_FALSE(m.tree.IsMember(b->id));
        ALLINSIDE inside;
        // Neither call may do anything here: b never became a member and there is no node to
        // visit. The visitor would answer inside to any question, so a table full of zeros shows
        // that nothing was marked.
        m.tree.MarkDirty(b->id);
        m.tree.Visit(inside);
        EXPECT_EQ(std::count(m.flags.begin(), m.flags.end(), 0), kSceneActorCapacity);
    }
}

TEST(PVSQuadtree, CalibratePlacesMembersInTheDeepestNodeThatHoldsThem)
{
    SeedRandom(49);
    MEMBERS m;
    // The leaves of the calibrated tree are 64 / 2^6 = 1 wide, so this box fills the leaf at the
    // low corner exactly, faces touching.
    ACTOR* small = m.Add(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1));
    // Straddles x = 32, the middle of the root, so no child holds it however small it is.
    ACTOR* crossing = m.Add(VECTOR3(31.5f, 0, 10), VECTOR3(32.5f, 1, 11));
    m.Add(VECTOR3(63, 0, 63), VECTOR3(64, 2, 64));
    // The boxes are drawn to stay between 0 and 64 in x and z and below 2 in y. The root's bounds
    // therefore come from the two corner members alone, (0, 0, 0) and (64, 2, 64), and can be
    // compared exactly.
    for (int i = 0; i < 60; ++i) {
        const float size = Uniform(0.2f, 8.0f);
        const float x = Uniform(0, 64 - size), z = Uniform(0, 64 - size);
        m.Add(VECTOR3(x, Uniform(0, 1), z), VECTOR3(x + size, 1.5f, z + Uniform(0.2f, 64 - z)));
    }
    m.tree.Calibrate();
    ASSERT_EQ(m.tree.NodeCount(), 5461);
    EXPECT_EQ(m.tree.Node(0)->bounds.min, VECTOR3(0, 0, 0));
    EXPECT_EQ(m.tree.Node(0)->bounds.max, VECTOR3(64, 2, 64));

    const int32_t home = m.tree.NodeOf(small->id);
    ASSERT_GT(home, 0);
    EXPECT_EQ(m.tree.Node(home)->depth, 0);
    std::vector<int32_t> path;
    // Starts at the parent, so the leaf itself is not on the path: six entries, the last of them
    // the root.
    for (int32_t up = m.tree.Node(home)->parent; up >= 0; up = m.tree.Node(up)->parent)
        path.push_back(up);
    EXPECT_EQ(path.size(), 6u) << "six levels below the root";
    EXPECT_EQ(m.tree.NodeOf(crossing->id), 0);
    m.ExpectConsistent();

    // Removing the small member lowers the count of every node on its path by one.
    std::vector<int32_t> before;
    for (int32_t n : path)
        before.push_back(m.tree.Node(n)->descendantCount);
    m.tree.RemoveMember(small);
    EXPECT_FALSE(m.tree.IsMember(small->id));
    for (size_t i = 0; i < path.size(); ++i)
        EXPECT_EQ(m.tree.Node(path[i])->descendantCount, before[i] - 1) << path[i];
    // This depends on the draws of the fixed seed. A random box can be as small as 0.2 and could
    // share the leaf, so another seed or another order of draws may make the list non-empty after
    // the removal.
    EXPECT_TRUE(m.tree.Node(home)->members.empty());
    m.ExpectConsistent();

    // An actor that is no member changes nothing.
    ACTOR* outsider = m.Add(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1), false);
    const int32_t count = m.tree.MemberCount();
    m.tree.RemoveMember(outsider);
    m.tree.RemoveMember(nullptr);
    EXPECT_EQ(m.tree.MemberCount(), count);
    m.ExpectConsistent();
}

// Each case breaks one link of a calibrated tree by hand and puts it back.
TEST(PVSQuadtree, ValidateFindsEveryBrokenLink)
{
    SeedRandom(51);
    MEMBERS m;
    ACTOR* small = m.Add(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1));
    m.Add(VECTOR3(31.5f, 0, 10), VECTOR3(32.5f, 1, 11));
    m.Add(VECTOR3(63, 0, 63), VECTOR3(64, 2, 64));
    m.tree.Calibrate();
    const char* why = nullptr;
    ASSERT_TRUE(m.tree.Validate(&why)) << why;
    const int32_t home = m.tree.NodeOf(small->id);
    ASSERT_GT(home, 0);
    // Node hands out const nodes, and the casts let the test damage them in place. Both references
    // point into the tree's table, so nothing that rebuilds the tree may run while they are in
    // use.
    auto& node = const_cast<PVSQuadtreeNode&>(*m.tree.Node(home));
    auto& parent = const_cast<PVSQuadtreeNode&>(*m.tree.Node(node.parent));
    // Copies of what the cases overwrite. node.parent itself cannot be used for mending, since one
    // case replaces it.
    const int32_t parentIndex = node.parent;
    const std::vector<ACTOR*> kept = node.members;
    ERRORCAPTURE errors;
    // The cases share one tree, so mendIt has to undo breakIt exactly. The second Validate of each
    // round proves that it did before the next case starts.
    struct CASE {
        const char* what;
        std::function<void()> breakIt, mendIt;
    };
    // Each break touches one side of a relation and leaves the other alone. When small is moved to
    // the parent's list, for example, the tree still records home as its node, and when
    // node.parent is changed, the parent's children still name the node.
    const CASE cases[] = {
        {"descendant count", [&] { ++parent.descendantCount; }, [&] { --parent.descendantCount; }},
        {"member listed twice", [&] { node.members.push_back(small); }, [&] { node.members.pop_back(); }},
        {"member left out of its node", [&] { node.members.clear(); }, [&] { node.members = kept; }},
        {"member listed in another node", [&] { node.members.clear(), parent.members.push_back(small); },
         [&] { parent.members.pop_back(), node.members = kept; }},
        {"child naming another parent", [&] { node.parent = home; }, [&] { node.parent = parentIndex; }},
    };
    for (const CASE& c : cases) {
        c.breakIt();
        // Cleared first, so that a reason left from an earlier call cannot satisfy the check that
        // one was given.
        why = nullptr;
        EXPECT_FALSE(m.tree.Validate(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.mendIt();
        EXPECT_TRUE(m.tree.Validate(&why)) << c.what << ": " << why;
    }
    // The broken trees make Validate report errors, and those are expected. Once they are dropped,
    // any other report fails the next line.
    errors.Forget("PVSQuadtree::Validate>");
    EXPECT_TRUE(errors.Take().empty());
}

// Visits ---------------------------------------------------------------------------------------

TEST(PVSQuadtree, TheLoneRootAsksInListOrderAndMarksOnlyInsideAnswers)
{
    MEMBERS m;
    // Members join in an order unlike their table positions.
    std::vector<ACTOR*> joined;
    // The position i is also the box's min.x, so the values the visitor records name the actors
    // directly.
    for (int i = 0; i < 10; ++i)
        joined.push_back(m.Add(VECTOR3(float(i), 0, 0), VECTOR3(i + 0.5f, 1, 1), false));
    for (int k : {7, 2, 9, 0, 4, 1, 8, 3, 6, 5})
        m.tree.AddMember(joined[size_t(k)]);
    SCRIPTEDVISITOR visitor;
    // One answer for each of the ten members, in the order they joined. Just 1 and 2 are marks, so
    // actors 2, 9, 8 and 3 are flagged. The values 7 and -1 check that a number that is no known
    // answer marks nothing.
    visitor.answers = {0, 1, 2, 3, 7, -1, 1, 2, 3, 0};
    m.tree.Visit(visitor);
    const std::vector<float> order = {7, 2, 9, 0, 4, 1, 8, 3, 6, 5};
    EXPECT_EQ(visitor.seen, order);
    for (size_t i = 0; i < order.size(); ++i) {
        const ACTOR* a = joined[size_t(order[i])];
        // order holds x values that are also table positions, which turns the i-th question back
        // into the actor it was about.
        EXPECT_EQ(m.flags[size_t(a->id.index)], Marked(visitor.answers[i]) ? SCENEFLAG_INVOLUME : 0) << i;
    }
}

namespace {

// gtest builds a new fixture object for each test, so the scene, the renderer and the game state
// start afresh and nothing set by one test reaches the next.
struct ActivationFixture : ::testing::Test, SCENEWORLD {
    // Points the camera somewhere at random: perspective or orthographic, various sizes.
    void RandomView(CAMERA* camera)
    {
        camera->SetPos(VECTOR3(Uniform(-120, 120), Uniform(-10, 10), Uniform(-120, 120)));
        VECTOR3 direction(Uniform(-1, 1), Uniform(-0.5f, 0.5f), Uniform(-1, 1));
        // Without this, a direction near the vertical, or near zero length, would leave the
        // heading poorly defined against the up vector (0, 1, 0). Setting x to 1 gives it a clear
        // one.
        if (std::fabs(direction.x) + std::fabs(direction.z) < 0.1f)
            direction.x = 1.0f;
        camera->SetAng(QUATERNION::FromDirection(direction, VECTOR3(0, 1, 0)));
        const bool orthographic = Random15() % 2 != 0;
        camera->SetCameraType(orthographic ? CAMERA::ORTHOGONAL : CAMERA::PERSPECTIVE);
        if (orthographic)
            camera->SetOrthoBoxWidth(Uniform(10, 80));
        else
            camera->SetFov(Uniform(30, 90));
        // Near is at most 2 and far at least 20, so the clipping range can't turn inside out.
        camera->SetNearClipping(Uniform(0.5f, 2));
        camera->SetFarClipping(Uniform(20, 150));
    }
};

} // namespace

// The visit against the brute force: every member's own box classified by the camera.
TEST_F(ActivationFixture, VisitsMarkExactlyWhatTheCameraSeesOfEachMember)
{
    CAMERA* camera = MakeActiveCamera(VECTOR3(), VECTOR3(0, 0, 1));
    ASSERT_NE(camera, nullptr);
    // Seeding inside the loop gives both rounds the same members and the same views. The first
    // round asks from a lone root, the second from a deep tree, where whole nodes can be settled
    // at once, and both must agree with the member by member answer.
    for (bool calibrated : {false, true}) {
        SCOPED_TRACE(calibrated);
        SeedRandom(1049);
        MEMBERS m;
        for (int i = 0; i < 1000; ++i) {
            const VECTOR3 lo(Uniform(-100, 100), Uniform(-5, 5), Uniform(-100, 100));
            m.Add(lo, lo + VECTOR3(Uniform(0.1f, 6), Uniform(0.1f, 3), Uniform(0.1f, 6)));
        }
        if (calibrated) {
            m.tree.Calibrate();
            ASSERT_GT(m.tree.Node(0)->descendantCount, 900) << "most members sit below the root";
        }
        int32_t marked = 0, differing = 0;
        for (int view = 0; view < 200; ++view) {
            RandomView(camera);
            CAMACTIVATIONPRIMITIVE primitive(camera->id);
            ASSERT_TRUE(primitive.Prepare());
            // A mark left from the view before would otherwise count as an answer for this one.
            std::fill(m.flags.begin(), m.flags.end(), 0);
            m.tree.Visit(primitive);
            for (const auto& a : m.actors) {
                // Classify takes a box it may change, while GetWorldBoundingBox refers to the
                // actor's cached box, so a copy is passed.
                BOUNDSBOX box = a->GetWorldBoundingBox();
                const bool seen = Marked(primitive.Classify(box));
                const bool flagged = m.flags[size_t(a->id.index)] == SCENEFLAG_INVOLUME;
                // Adds 1 where the visit and the direct question disagree. The sum is checked once
                // after the 200 views, and a single miss in either direction makes it non-zero.
                differing += seen != flagged;
                marked += flagged;
            }
        }
        EXPECT_EQ(differing, 0);
        // The two limits keep the comparison from passing on empty or full views. There are 200 *
        // 1000 = 200000 pairs of view and member, and the marked ones must lie between 200 and
        // 100000.
        EXPECT_GT(marked, 200) << "views that see members";
        EXPECT_LT(marked, 200 * 1000 / 2) << "and views that miss most";
    }
}

// Dirty members and bad values ----------------------------------------------------------------

TEST(PVSQuadtree, AMovedMemberIsReHomedAtTheNextVisit)
{
    MEMBERS m;
    m.Add(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1));
    m.Add(VECTOR3(63, 0, 63), VECTOR3(64, 1, 64));
    ACTOR* mover = m.Add(VECTOR3(2, 0, 2), VECTOR3(3, 1, 3));
    ACTOR* stayer = m.Add(VECTOR3(40, 0, 40), VECTOR3(41, 1, 41));
    m.tree.Calibrate();
    const int32_t moverHome = m.tree.NodeOf(mover->id);
    const int32_t stayerHome = m.tree.NodeOf(stayer->id);
    ASSERT_GT(moverHome, 0);

    struct CASE {
        const char* name;
        VECTOR3 lo, hi;
        bool staysPut;
    };
    // The cases run in turn on one actor, each starting where the last one ended. The root spans 0
    // to 64 and the leaves are 1 wide. The move from x = 50 to the box over 32 puts the actor in
    // the root. The last move fits a leaf again, but a member whose node still holds its box is
    // left there, so it stays in the root.
    const CASE cases[] = {
        {"within its node", VECTOR3(2.25f, 0, 2.25f), VECTOR3(2.75f, 1, 2.75f), true},
        {"far across", VECTOR3(50, 0, 10), VECTOR3(51, 1, 11), false},
        {"over the middle", VECTOR3(31, 0, 31), VECTOR3(33, 1, 33), false},
        {"back, but the root keeps it", VECTOR3(2, 0, 2), VECTOR3(3, 1, 3), true},
    };
    ALLINSIDE inside;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t home = m.tree.NodeOf(mover->id);
        MEMBERS::Shape(mover, c.lo, c.hi);
        m.tree.MarkDirty(mover->id);
        m.tree.MarkDirty(mover->id); // queued once
        EXPECT_EQ(m.tree.PendingCount(), 1);
        EXPECT_EQ(m.tree.NodeOf(mover->id), home) << "not at once";
        m.tree.Visit(inside);
        EXPECT_EQ(m.tree.PendingCount(), 0);
        EXPECT_EQ(m.tree.NodeOf(mover->id) == home, c.staysPut);
        EXPECT_EQ(m.tree.NodeOf(stayer->id), stayerHome);
        // Skipped when the actor started the round in the root, which is the last case: it then
        // sits higher than the placement rule says, and ExpectConsistent would fail.
        if (home != 0)
            m.ExpectConsistent();
    }
    EXPECT_EQ(m.tree.NodeOf(mover->id), 0);
    // Calibrate places all members from the top again. The corner members have not moved, so the
    // bounds and the node table come out as before and the actor returns to the same index.
    m.tree.Calibrate();
    EXPECT_EQ(m.tree.NodeOf(mover->id), moverHome);
    m.ExpectConsistent();
}

// The pending id of an actor deleted since it moved must not be read: ASan reports the read of the
// freed actor if it is.
TEST(PVSQuadtree, APendingIdOfADeletedActorIsSkipped)
{
    MEMBERS m;
    m.Add(VECTOR3(0, 0, 0), VECTOR3(1, 1, 1));
    m.Add(VECTOR3(63, 0, 63), VECTOR3(64, 1, 64));
    ACTOR* gone = m.Add(VECTOR3(2, 0, 2), VECTOR3(3, 1, 3));
    m.tree.Calibrate();
    // A copy, because the id is needed after the actor is destroyed.
    const SAFEID goneId = gone->id;
    MEMBERS::Shape(gone, VECTOR3(40, 0, 40), VECTOR3(41, 1, 41));
    m.tree.MarkDirty(goneId);
    // The member has to leave the tree before it is destroyed, since the node's list holds a plain
    // pointer to it. What this test is about is the id that MarkDirty queued earlier.
    m.tree.RemoveMember(gone);
    m.actors.back().reset();
    // A newer actor takes the position.
    m.actors.back() = std::make_unique<ACTOR>();
    ACTOR* newer = m.actors.back().get();
    // The same index with the next serial: a lookup by index alone would take this actor for the
    // one that was queued. The serial is what tells them apart.
    newer->id = SAFEID(goneId.serial + 1, goneId.index, SAFEID_ACTOR);
    MEMBERS::Shape(newer, VECTOR3(5, 0, 5), VECTOR3(6, 1, 6));
    m.tree.AddMember(newer);
    const int32_t home = m.tree.NodeOf(newer->id);
    ALLINSIDE inside;
    m.tree.Visit(inside);
    EXPECT_EQ(m.tree.PendingCount(), 0);
    // The old entry must not move the actor that now has the position.
    EXPECT_EQ(m.tree.NodeOf(newer->id), home);
    EXPECT_FALSE(m.tree.IsMember(goneId));
    m.ExpectConsistent();
}

TEST(PVSQuadtree, NonFiniteMembersStayInTheRoot)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct CASE {
        const char* name;
        VECTOR3 position, scale;
    };
    const CASE cases[] = {
        {"NaN position", VECTOR3(nan, 0, 3), VECTOR3(1, 1, 1)},
        {"infinite position", VECTOR3(inf, 0, 3), VECTOR3(1, 1, 1)},
        {"minus infinite position", VECTOR3(3, 0, -inf), VECTOR3(1, 1, 1)},
        {"NaN scale", VECTOR3(3, 0, 3), VECTOR3(1, nan, 1)},
        {"infinite scale", VECTOR3(3, 0, 3), VECTOR3(inf, 1, 1)},
    };
    for (bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "only bad members" : "among finite members");
        MEMBERS m;
        // These boxes give the bounds checked at the end: 0 to 64 in x and z and 0 to 1 in y. One
        // bad box taken into the union would spoil them.
        if (!alone)
            for (float x : {0.0f, 10.0f, 63.0f})
                m.Add(VECTOR3(x, 0, x), VECTOR3(x + 1, 1, x + 1));
        std::vector<ACTOR*> bad;
        for (const CASE& c : cases) {
            // Joined by hand further down, so that the tree meets the actor with its bad transform
            // already set.
            ACTOR* a = m.Add(VECTOR3(-0.5f, -0.5f, -0.5f), VECTOR3(0.5f, 0.5f, 0.5f), false);
            a->SetPos(c.position);
            a->SetScale(c.scale);
            m.tree.AddMember(a);
            bad.push_back(a);
        }
        m.tree.Calibrate();
        for (size_t i = 0; i < bad.size(); ++i) {
            // Queues the actor, so that the visit below has to place it again. The root must keep
            // it both after Calibrate and after this second placement.
            m.tree.MarkDirty(bad[i]->id);
            EXPECT_EQ(m.tree.NodeOf(bad[i]->id), 0) << cases[i].name;
        }
        ALLINSIDE inside;
        m.tree.Visit(inside);
        for (size_t i = 0; i < bad.size(); ++i) {
            EXPECT_EQ(m.tree.NodeOf(bad[i]->id), 0) << cases[i].name;
            // A bad box does not hide its actor: it is still asked about, and the inside answer
            // marks it.
            EXPECT_EQ(m.flags[size_t(bad[i]->id.index)], SCENEFLAG_INVOLUME) << cases[i].name;
        }
        const BOUNDSBOX& root = m.tree.Node(0)->bounds;
        // With bad members alone there is no finite box to take bounds from, so the bounds are not
        // checked. The placement in the root and the counts still are.
        if (!alone) {
            EXPECT_EQ(root.min, VECTOR3(0, 0, 0));
            EXPECT_EQ(root.max, VECTOR3(64, 1, 64));
            EXPECT_GT(m.tree.Node(0)->descendantCount, 0);
        }
        m.ExpectConsistent();
    }
}

// The camera volume -------------------------------------------------------------------------------

TEST_F(ActivationFixture, TheCameraPrimitiveResolvesRefreshesAndMapsTheAnswers)
{
    CAMERA* camera = MakeActiveCamera(VECTOR3(0, 0, -10), VECTOR3(0, 0, 1));
    ASSERT_NE(camera, nullptr);
    CAMACTIVATIONPRIMITIVE primitive(camera->id);
    ASSERT_TRUE(primitive.Prepare());
    EXPECT_EQ(primitive.Camera(), camera);
    EXPECT_EQ(primitive.Volume(), &camera->volume);

    // Stale matrices are brought up to date: the volume follows the moved camera.
    camera->SetPos(VECTOR3(5, 1, -20));
    // Makes sure that there is something to refresh, as the next check would otherwise prove
    // nothing.
    ASSERT_TRUE(camera->viewStale);
    ASSERT_TRUE(primitive.Prepare());
    EXPECT_FALSE(camera->viewStale || camera->projectionStale || camera->volumeStale);
    EXPECT_EQ(camera->volume.eye, VECTOR3(5, 1, -20));

    // Inside (0), intersecting (1), outside (2) become 2, 1, 3.
    const int32_t mapped[3] = {PVS_INSIDE, PVS_PARTLYINSIDE, PVS_OUTSIDE};
    int32_t seen[3] = {};
    SeedRandom(7);
    for (int i = 0; i < 400; ++i) {
        const VECTOR3 lo(Uniform(-60, 60), Uniform(-30, 30), Uniform(-40, 120));
        BOUNDSBOX box;
        box.SetMinMax(lo, lo + VECTOR3(Uniform(0.1f, 12), Uniform(0.1f, 12), Uniform(0.1f, 12)));
        box.Update();
        // Both calls take a box they may change, so the raw classification gets its own copy and
        // cannot affect the one the primitive sees.
        BOUNDSBOX copy = box;
        const int raw = BOUNDSBOX::Classify(copy, camera->volume);
        // raw indexes both three-element arrays below, so a value out of range has to end the test
        // here.
        ASSERT_GE(raw, 0);
        ASSERT_LE(raw, 2);
        ++seen[raw];
        EXPECT_EQ(primitive.Classify(box), mapped[raw]) << i;
    }
    // The mapping is proven just for the classes that came up, so all three have to occur among
    // the 400 boxes.
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(seen[k], 0) << "class " << k;

    // A camera gone, or an id naming no camera, gives no volume and no answer.
    LOGACTOR* notACamera = Make("plain");
    CAMACTIVATIONPRIMITIVE wrong(notACamera->id);
    EXPECT_FALSE(wrong.Prepare());
    // The renderer holds a plain pointer to the camera and has to let go of it before the camera
    // is removed. The primitive keeps an id and finds out at its next Prepare that the camera is
    // gone.
    renderer.activeCamera = nullptr;
    scene.RemoveActor(camera);
    EXPECT_FALSE(primitive.Prepare());
    EXPECT_EQ(primitive.Volume(), nullptr);
    BOUNDSBOX any;
    any.SetMinMax(VECTOR3(), VECTOR3(1, 1, 1));
    any.Update();
    EXPECT_EQ(primitive.Classify(any), PVS_NOANSWER);
}

namespace {

// Outlives the scenes, which delete their remaining volumes last.
std::vector<std::string>& PrimitiveLog()
{
    static std::vector<std::string> log;
    return log;
}

// A listed volume that logs what is asked of it.
struct LOGGEDPRIMITIVE : ACTIVATIONPRIMITIVE {
    LOGGEDPRIMITIVE(std::string name_, bool usable_, int32_t answer_, std::vector<std::string>* log_)
        : name(std::move(name_)), usable(usable_), answer(answer_), log(log_)
    {
    }
    // The log is not owned, and it is written to even here, so it has to outlive the volume. The
    // entry shows at which point of a pass the volume was dropped.
    ~LOGGEDPRIMITIVE() override { log->push_back("delete " + name); }
    bool Prepare() override
    {
        log->push_back("prepare " + name);
        return usable;
    }
    int32_t Classify(BOUNDSBOX&) override
    {
        log->push_back("classify " + name);
        return answer;
    }
    std::string name;
    bool usable;
    int32_t answer;
    std::vector<std::string>* log;
};

} // namespace

TEST_F(ActivationFixture, ThePassUsesTheActiveCameraOrTheListedVolumes)
{
    // Two cameras side by side, each seeing only the actor in front of it.
    CAMERA* front = MakeActiveCamera(VECTOR3(0, 0, -10), VECTOR3(0, 0, 1));
    CAMERA* back = MakeActiveCamera(VECTOR3(200, 0, -10), VECTOR3(0, 0, 1));
    ASSERT_TRUE(front && back);
    LOGACTOR* near = Make("near");
    LOGACTOR* far = Make("far");
    far->SetPos(VECTOR3(200, 0, 0));
    near->OnCreate();
    far->OnCreate();
    // Long enough that being out of view puts neither actor to sleep during the first updates.
    // What changes there is due to waking alone.
    near->occlusionDeactivationTimer = far->occlusionDeactivationTimer = 100.0f;

    // Whichever camera the renderer answers is the volume: each sees only its own actor.
    renderer.activeCamera = front;
    scene.Update(0.1f, 1.0f);
    EXPECT_TRUE(near->IsActive());
    EXPECT_FALSE(far->IsActive());
    renderer.activeCamera = back;
    scene.Update(0.1f, 2.0f);
    EXPECT_TRUE(far->IsActive());

    // No camera: nothing is marked, the rules still run (an always-active actor wakes, and the
    // timers of the active ones decide).
    renderer.activeCamera = nullptr;
    LOGACTOR* always = Make("always");
    // The deactivation setting stays at its default, the box, so this actor is a member of the
    // tree as well. That is why B is asked three questions further down.
    always->activation = ACTIVATION_ALWAYSACTIVE;
    always->OnCreate();
    // With no camera nothing is marked, so this timer has run out at the next pass and near goes
    // to sleep, while far still has its 100 seconds.
    near->occlusionDeactivationTimer = 0.0f;
    scene.Update(0.1f, 3.0f);
    EXPECT_TRUE(always->IsActive());
    EXPECT_FALSE(near->IsActive());
    EXPECT_TRUE(far->IsActive());
    for (int32_t p = 0; p < kSceneActorCapacity; ++p)
        ASSERT_EQ(scene.ActorFlags(p) & SCENEFLAG_INVOLUME, 0) << p;

    // Listed volumes replace the camera; a failing one leaves the list and is deleted after all
    // the others were visited.
    renderer.activeCamera = front;
    std::vector<std::string>& log = PrimitiveLog();
    log.clear();
    // A stands first and refuses Prepare, so the pass has to drop it and still get to B.
    scene.Activation().AddPrimitive(std::make_unique<LOGGEDPRIMITIVE>("A", false, PVS_INSIDE, &log));
    scene.Activation().AddPrimitive(std::make_unique<LOGGEDPRIMITIVE>("B", true, PVS_OUTSIDE, &log));
    scene.Update(0.1f, 4.0f);
    // B is asked about the three members (near, far, always) in the order they joined.
    const std::vector<std::string> expected = {"prepare A", "prepare B", "classify B", "classify B", "classify B",
                                               "delete A"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(scene.Activation().PrimitiveCount(), 1);
    EXPECT_FALSE(near->IsActive()) << "B sees nothing, and the camera is not asked";
    log.clear();
    // The second pass shows that A has left the list for good, and that B is prepared anew for
    // each pass and not once.
    scene.Update(0.1f, 5.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"prepare B", "classify B", "classify B", "classify B"}));
}

// The rules --------------------------------------------------------------------------------------

TEST_F(ActivationFixture, EachActorFollowsItsOwnRule)
{
    enum SETUP { PLAIN, TEMPLATE, PENDING };
    struct CASE {
        const char* name;
        int32_t activation, deactivation;
        bool inView;
        bool active;       // before the update
        int32_t scriptOff; // times a script switched it on and off before
        float since, timer;
        bool autoActivate, playing;
        SETUP setup;
        bool expectActive;
    };
    constexpr int32_t OCC = ACTIVATION_OCCLUDINGBOX, ON = ACTIVATION_ONSTART, ALW = ACTIVATION_ALWAYSACTIVE,
                      MAN = ACTIVATION_MANUALLY, DOCC = DEACTIVATION_OCCLUDINGBOX, DMAN = DEACTIVATION_MANUALLY;
    // The timer is compared before the step is added: with 0.4 on the clock, a timer of 0.5 and a
    // step of 0.1, the actor stays awake, and with 0.5 it sleeps. Waking by the box needs both
    // autoActivate and playing, while sleeping by the box needs neither. An earlier switch by a
    // script keeps the start rule from waking the actor but does not stop the always-active rule.
    const CASE cases[] = {
        {"on start, first pass", ON, DMAN, false, false, 0, 0, 0, true, true, PLAIN, true},
        {"on start, switched off by a script", ON, DMAN, true, false, 1, 0, 0, true, true, PLAIN, false},
        {"always active, switched off by a script", ALW, DMAN, false, false, 1, 0, 0, true, true, PLAIN, true},
        {"always active, game not playing", ALW, DOCC, false, false, 0, 0, 0, false, false, PLAIN, true},
        {"box, out of view before its timer", OCC, DOCC, false, true, 0, 0.4f, 0.5f, true, true, PLAIN, true},
        {"box, out of view at its timer", OCC, DOCC, false, true, 0, 0.5f, 0.5f, true, true, PLAIN, false},
        {"box, in view long after its timer", OCC, DOCC, true, true, 0, 9, 0.5f, true, true, PLAIN, true},
        {"box, comes into view", OCC, DOCC, true, false, 0, 0, 0, true, true, PLAIN, true},
        {"box, into view without auto-activation", OCC, DOCC, true, false, 0, 0, 0, false, true, PLAIN, false},
        {"box, into view while not playing", OCC, DOCC, true, false, 0, 0, 0, true, false, PLAIN, false},
        {"box, out of view without auto-activation", OCC, DOCC, false, true, 0, 1, 0.5f, false, true, PLAIN, false},
        {"box, out of view while not playing", OCC, DOCC, false, true, 0, 1, 0.5f, true, false, PLAIN, false},
        {"manual, on and out of view", MAN, DMAN, false, true, 0, 9, 0, true, true, PLAIN, true},
        {"manual, off and in view", MAN, DMAN, true, false, 0, 0, 0, true, true, PLAIN, false},
        {"manual activation, box deactivation, in view", MAN, DOCC, true, false, 0, 0, 0, true, true, PLAIN, false},
        {"box activation, manual deactivation, out of view", OCC, DMAN, false, true, 0, 9, 0, true, true, PLAIN, true},
        {"template, always active", ALW, DOCC, true, false, 0, 0, 0, true, true, TEMPLATE, false},
        {"template, box in view", OCC, DOCC, true, false, 0, 0, 0, true, true, TEMPLATE, false},
        {"removal pending, always active", ALW, DOCC, true, false, 0, 0, 0, true, true, PENDING, false},
        {"removal pending, box in view", OCC, DOCC, true, false, 0, 0, 0, true, true, PENDING, false},
    };
    CAMERA* camera = MakeActiveCamera(VECTOR3(0, 0, -10), VECTOR3(0, 0, 1));
    ASSERT_NE(camera, nullptr);
    float stamp = 1.0f;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        LOGACTOR* a = Make("case");
        // Written as plain fields because the actor has not joined yet: OnCreate decides by these
        // values whether it becomes a member of the tree.
        a->activation = c.activation;
        a->deactivation = c.deactivation;
        a->OnCreate();
        a->SetPos(c.inView ? VECTOR3(0, 0, 5) : VECTOR3(0, 0, -60));
        // Leaves the actor inactive, but with an activation behind it, which is what sets a
        // script's choice apart from an actor that was never started.
        for (int32_t k = 0; k < c.scriptOff; ++k) {
            a->SetActive(true);
            a->SetActive(false);
        }
        if (c.active)
            a->SetActive(true);
        // Set after the SetActive calls, so that the case decides the clock and not the switching
        // on.
        a->timeSinceActivation = c.since;
        a->occlusionDeactivationTimer = c.timer;
        if (c.setup == TEMPLATE)
            a->SetIsTemplate(true);
        scene.SetAutoActivateActors(c.autoActivate);
        game.playing = c.playing;
        {
            // Confirms with the camera itself that the chosen position is in or out of view. A
            // wrong position would make the case test another rule than its name says.
            CAMACTIVATIONPRIMITIVE view(camera->id);
            ASSERT_TRUE(view.Prepare());
            BOUNDSBOX box = a->GetWorldBoundingBox();
            ASSERT_EQ(Marked(view.Classify(box)), c.inView);
        }
        // Both are copied before the update. The count is compared after it, and the id is still
        // needed once the actor has been removed.
        const int32_t count = a->activationCount;
        const SAFEID id = a->id;
        if (c.setup == PENDING) {
            // While the scene is locked the removal is held back, so the update meets an actor
            // that is still there but marked to go. Unlock finishes the removal, which is why this
            // setup does not call RemoveActor again below.
            scene.Lock();
            scene.RemoveActor(a);
        }
        stamp += 1.0f;
        scene.Update(0.1f, stamp);
        EXPECT_EQ(a->IsActive(), c.expectActive);
        // The actor is new for each case, so its steps start at 0. An actor woken by the pass is
        // stepped in the same update, and one put to sleep is not. While the game is not playing,
        // even an active one is not stepped.
        EXPECT_EQ(a->steps, c.expectActive && c.playing ? 1 : 0) << "activated: stepped; deactivated: not";
        if (c.setup == PLAIN)
            EXPECT_EQ(scene.ActorFlags(id.index) & SCENEFLAG_INVOLUME, 0) << "the mark is used once";
        else
            EXPECT_EQ(a->activationCount, count) << "left alone";
        if (c.setup == PENDING) {
            scene.Unlock();
        } else {
            a->SetActive(false);
            scene.RemoveActor(a);
        }
        // An actor left over would take part in the update of the next case.
        ASSERT_EQ(scene.GetActor(id), nullptr);
    }
}

// Membership -------------------------------------------------------------------------------------

TEST_F(ActivationFixture, TheActivationSettingsDecideMembership)
{
    struct CASE {
        int32_t activation, deactivation;
        bool member;
    };
    // The eight rows are all the pairs of settings. An actor is a member when at least one of the
    // two is the box, since the camera's answer then matters to it.
    const CASE cases[] = {
        {ACTIVATION_ONSTART, DEACTIVATION_MANUALLY, false},       {ACTIVATION_ALWAYSACTIVE, DEACTIVATION_MANUALLY, false},
        {ACTIVATION_OCCLUDINGBOX, DEACTIVATION_MANUALLY, true},   {ACTIVATION_MANUALLY, DEACTIVATION_MANUALLY, false},
        {ACTIVATION_ONSTART, DEACTIVATION_OCCLUDINGBOX, true},    {ACTIVATION_ALWAYSACTIVE, DEACTIVATION_OCCLUDINGBOX, true},
        {ACTIVATION_OCCLUDINGBOX, DEACTIVATION_OCCLUDINGBOX, true}, {ACTIVATION_MANUALLY, DEACTIVATION_OCCLUDINGBOX, true},
    };
    PVSQuadtree& tree = scene.Activation().Tree();
    LOGACTOR* a = Make("a");
    a->OnCreate();
    ASSERT_TRUE(tree.IsMember(a->id)) << "both settings start at UseOccludingBox";
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.activation) + "/" + std::to_string(c.deactivation));
        // The two setters run one after the other on the same actor, so it can join or leave in
        // between. The list size checked below would show an actor that joined twice or was left
        // behind.
        a->SetActivation(c.activation);
        a->SetDeactivation(c.deactivation);
        EXPECT_EQ(tree.IsMember(a->id), c.member);
        EXPECT_EQ(tree.MemberCount(), c.member ? 1 : 0);
        EXPECT_EQ(tree.Node(0)->members.size(), c.member ? 1u : 0u);
    }
    a->SetActivation(ACTIVATION_OCCLUDINGBOX);
    // The actor is destroyed by RemoveActor, so the id is copied first.
    const SAFEID id = a->id;
    scene.RemoveActor(a);
    EXPECT_FALSE(tree.IsMember(id));
    EXPECT_EQ(tree.MemberCount(), 0);
    EXPECT_TRUE(tree.Node(0)->members.empty());
}

TEST_F(ActivationFixture, MovingAMemberQueuesIt)
{
    struct CASE {
        const char* name;
        void (*move)(ACTOR*);
        bool queued;
    };
    // Setting the position it already has is no change and must not queue the actor. The manual
    // box makes two changes in a row and still counts once.
    const CASE cases[] = {
        {"position", [](ACTOR* a) { a->SetPos(VECTOR3(1, 2, 3)); }, true},
        {"same position", [](ACTOR* a) { a->SetPos(a->position); }, false},
        {"angle", [](ACTOR* a) { a->SetAng(QUATERNION::FromAngles(30, 0, 0)); }, true},
        {"scale", [](ACTOR* a) { a->SetScale(VECTOR3(2, 2, 2)); }, true},
        {"manual box", [](ACTOR* a) {
             a->SetBoundingBoxMode(BOXMODE_MANUALLY);
             a->SetBoundingBoxMax(VECTOR3(3, 3, 3));
         }, true},
    };
    PVSQuadtree& tree = scene.Activation().Tree();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool member : {true, false}) {
            LOGACTOR* a = Make("a");
            a->deactivation = DEACTIVATION_MANUALLY;
            a->activation = member ? ACTIVATION_OCCLUDINGBOX : ACTIVATION_MANUALLY;
            a->OnCreate();
            // Joining may leave the actor queued. This visit empties the queue, so that the count
            // below comes from the move alone.
            ALLINSIDE settle;
            tree.Visit(settle);
            ASSERT_EQ(tree.PendingCount(), 0);
            c.move(a);
            // For an actor that is no member the same move has to leave the queue empty.
            EXPECT_EQ(tree.PendingCount(), c.queued && member ? 1 : 0) << member;
            scene.RemoveActor(a);
        }
    }
}

// A ring of actors around a turning camera ------------------------------------------------------

TEST_F(ActivationFixture, ARingAroundATurningCameraFollowsTheModel)
{
    constexpr int kActors = 100;
    constexpr float kTimer = 0.5f, kStep = 0.1f;
    for (bool calibrated : {false, true}) {
        SCOPED_TRACE(calibrated);
        scene.DeleteAllActors();
        CAMERA* camera = MakeActiveCamera(VECTOR3(), VECTOR3(0, 0, 1));
        ASSERT_NE(camera, nullptr);
        scene.SetAutoActivateActors(true);
        game.playing = true;
        std::vector<LOGACTOR*> ring;
        for (int i = 0; i < kActors; ++i) {
            LOGACTOR* a = Make();
            // One actor every 3.6 degrees on a circle of radius 20 around the camera.
            const float angle = 6.2831853f * float(i) / kActors;
            a->SetPos(VECTOR3(20.0f * std::cos(angle), 0.0f, 20.0f * std::sin(angle)));
            a->occlusionDeactivationTimer = kTimer;
            a->OnCreate();
            ring.push_back(a);
        }
        if (calibrated)
            scene.Activation().Tree().Calibrate();

        struct MODEL {
            bool active = false;
            float since = 0.0f;
        };
        // The model starts with all actors asleep and zero on the clock, like the actors just
        // created.
        std::vector<MODEL> model(kActors);
        int32_t wakes = 0, sleeps = 0;
        for (int frame = 0; frame < 120; ++frame) {
            // 120 frames of 7 degrees make 840 degrees, two and a third turns. Each actor passes
            // through the view more than once, which is what the minimum counts of wakes and
            // sleeps at the end rest on.
            camera->SetAng(QUATERNION::FromAngles(7.0f * float(frame), 0.0f, 0.0f));
            CAMACTIVATIONPRIMITIVE view(camera->id);
            // Prepared after the turn and before the update, so the model judges by the same
            // volume the pass is about to use.
            ASSERT_TRUE(view.Prepare());
            for (int i = 0; i < kActors; ++i) {
                BOUNDSBOX box = ring[size_t(i)]->GetWorldBoundingBox();
                const bool seen = Marked(view.Classify(box));
                MODEL& m = model[size_t(i)];
                // since runs from the moment of waking, not from the last time in view. An actor
                // woken in frame 0 has about 0.5 on the clock at frame 5, the first frame in which
                // it can sleep. One that has been in view longer sleeps in the first frame it is
                // out.
                if (m.active && !seen && m.since >= kTimer) {
                    m.active = false;
                    ++sleeps;
                } else if (!m.active && seen) {
                    m.active = true;
                    m.since = 0.0f;
                    ++wakes;
                }
                // Added after the decision, and in the same frame as the waking. Moving it above
                // the decision would put actors to sleep one frame early.
                if (m.active)
                    m.since += kStep;
            }
            scene.Update(kStep, float(frame + 1));
            for (int i = 0; i < kActors; ++i)
                ASSERT_EQ(ring[size_t(i)]->IsActive(), model[size_t(i)].active) << "frame " << frame << " actor " << i;
        }
        EXPECT_GT(wakes, kActors);
        EXPECT_GT(sleeps, kActors / 2);
        // DeleteAllActors at the start of the next round destroys this camera, so the renderer
        // must not keep its pointer.
        renderer.activeCamera = nullptr;
    }
}

// The tree reads every member's world box at every visit: the box is rebuilt after a change of
// the transform or the local box, and only then (a field written behind the setters' back is not
// seen until one of them runs).
TEST(ActorWorldBox, IsRebuiltOnlyAfterAChange)
{
    struct CASE {
        const char* name;
        void (*change)(ACTOR*);
        VECTOR3 min, max;
    };
    // The hidden write puts the actor at y = 7, and each change except the one of position brings
    // that out. With scale (2, 4, 6) the half sizes are 1, 2 and 3, so y runs from 7 - 2 = 5 to 7
    // + 2 = 9. The turn by 90 degrees maps the cube onto itself.
    const CASE cases[] = {
        {"position", [](ACTOR* a) { a->SetPos(VECTOR3(10, 0, 0)); }, VECTOR3(9.5f, -0.5f, -0.5f), VECTOR3(10.5f, 0.5f, 0.5f)},
        {"scale", [](ACTOR* a) { a->SetScale(VECTOR3(2, 4, 6)); }, VECTOR3(-1, 5, -3), VECTOR3(1, 9, 3)},
        {"angle", [](ACTOR* a) { a->SetAng(QUATERNION::FromAngles(90, 0, 0)); }, VECTOR3(-0.5f, 6.5f, -0.5f),
         VECTOR3(0.5f, 7.5f, 0.5f)},
        {"resource box", [](ACTOR* a) { a->MarkBoundingBoxDirty(); }, VECTOR3(-0.5f, 6.5f, -0.5f),
         VECTOR3(0.5f, 7.5f, 0.5f)},
        {"manual box", [](ACTOR* a) {
             a->boundingBoxMode = BOXMODE_MANUALLY;
             a->SetBoundingBoxMax(VECTOR3(1, 1, 1));
         }, VECTOR3(-0.5f, 6.5f, -0.5f), VECTOR3(1, 8, 1)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ACTOR a;
        // The reference stays bound to the actor's cached box. The later calls bring that box up
        // to date in place, which is why their results are not used.
        const BOUNDSBOX& box = a.GetWorldBoundingBox();
        a.position = VECTOR3(0, 7, 0); // behind the setters' back
        a.GetWorldBoundingBox();
        EXPECT_EQ(box.min, VECTOR3(-0.5f, -0.5f, -0.5f)) << "still the cached box";
        c.change(&a);
        a.GetWorldBoundingBox();
        // The corners come out of a rotation and can be off by rounding, hence the tolerance. The
        // cached box above was not recomputed and is compared exactly.
        EXPECT_NEAR(box.min.x, c.min.x, 1e-5f);
        EXPECT_NEAR(box.min.y, c.min.y, 1e-5f);
        EXPECT_NEAR(box.min.z, c.min.z, 1e-5f);
        EXPECT_NEAR(box.max.x, c.max.x, 1e-5f);
        EXPECT_NEAR(box.max.y, c.max.y, 1e-5f);
        EXPECT_NEAR(box.max.z, c.max.z, 1e-5f);
    }
}
