// Cloth springs: Verlet steps, relaxation, collision with bone boxes, and what Update skips.
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "animation/skel/model/SkelSpringSystem.h"
#include "animation/skel/model/SkelSubmesh.h"

#include "SkelInstanceBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
// A vertex of weight 0 is an anchor that the simulation does not move. For others the weight acts
// as mass: it multiplies gravity and divides the resulting push.
struct Vertex {
    SkelVector position;
    float weight;
};
struct Spring {
    int a, b;
    float idleLength;
};

// One cloth submesh of the given vertices and springs on a one-bone model; when `box` is set,
// a second, springless mesh puts the bone's box at [-1, 1] on every axis.
struct ClothRig {
    InstanceCore core;
    std::unique_ptr<SkelModel> model;
    SkelSubmesh* submesh = nullptr;

    ClothRig(const std::vector<Vertex>& vertices, const std::vector<Spring>& springs, bool box = false)
    {
        // A nonzero spring count is what gives the submesh its physical properties and, later, its
        // internal data.
        SkelCoreSubmesh* cloth = MakeCoreSubmesh(int(vertices.size()), 0, 0, int(springs.size()));
        for (size_t i = 0; i < vertices.size(); ++i) {
            cloth->GetVectorVertex()[i].position = vertices[i].position;
            if (!springs.empty()) // weights are kept only with springs
                cloth->GetVectorPhysicalProperty()[i].weight = vertices[i].weight;
        }
        for (size_t i = 0; i < springs.size(); ++i)
            cloth->GetVectorSpring()[i] = {{springs[i].a, springs[i].b}, 0.0f, springs[i].idleLength};
        core.AddMesh({cloth});
        if (box) {
            SkelCoreSubmesh* solid = MakeCoreSubmesh(6);
            // One vertex at each end of every axis, all bound to bone 0, so the extremes are
            // exactly -1 and 1.
            const SkelVector corners[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
            for (int i = 0; i < 6; ++i) {
                solid->GetVectorVertex()[i].position = corners[i];
                solid->GetVectorVertex()[i].vectorInfluence = {{0, 1.0f}};
            }
            core.AddMesh({solid});
            // Must follow AddMesh, because the box is calculated from the meshes of the core model
            // passed in.
            core.core->GetCoreSkeleton()->GetVectorCoreBone()[0]->CalculateBoundingBox(core.core.get());
        }
        model = MakeModel(core.core.get());
        model->GetSkeleton()->CalculateBoundingBoxes();
        submesh = model->GetMesh(0)->GetSubmesh(0);
    }
    // Valid only while the submesh has internal data; DisableInternalData empties this vector.
    SkelVector At(int i) const { return submesh->GetVectorVertex()[i]; }
    // Forces come first, since moving the vertices uses the forces stored for this step.
    void Step(float dt)
    {
        model->GetSpringSystem()->ComputeForces(submesh, dt);
        model->GetSpringSystem()->ComputeVertices(submesh, dt);
    }
};

void ExpectNear(const SkelVector& got, const SkelVector& expected)
{
    EXPECT_NEAR(got.x, expected.x, 1e-5f);
    EXPECT_NEAR(got.y, expected.y, 1e-5f);
    EXPECT_NEAR(got.z, expected.z, 1e-5f);
}

// The expected positions assume the default gravity (0, 0, -98.1) and force (0, 0.5, 0) unless
// `still` is set.
struct SpringCase {
    const char* name;
    std::vector<Vertex> vertices;
    std::vector<Spring> springs;
    std::vector<SkelVector> expected; // after one step of 0.1 s
    bool still = false;               // gravity and force off, so only the springs act
};

// A free vertex moves by force / weight * t * t: -98.1 * 0.01 = -0.981 and 0.5 * 0.01 = 0.005.
// Weight 2 doubles only the gravity force, so z is unchanged and y halves to 0.0025. A spring from
// a vertex to itself has length 0 and pulls nothing; it is there so that weights are kept. Ends 2
// apart with idle length 1 share the excess as 0.5 each, while an anchor leaves the whole 1 to the
// free end. The spring then has its idle length, so further passes change nothing.
const SpringCase kSpringCases[] = {
    {"free vertex at rest", {{{1, 1, 1}, 1.0f}}, {{0, 0, 1.0f}}, {{1, 1.005f, 1 - 0.981f}}},
    {"weight 2: twice the gravity force, half the push", {{{0, 0, 0}, 2.0f}}, {{0, 0, 1.0f}}, {{0, 0.0025f, -0.981f}}},
    {"two free vertices 2 apart, idle 1", {{{0, 0, 0}, 1.0f}, {{2, 0, 0}, 1.0f}}, {{0, 1, 1.0f}}, {{0.5f, 0, 0}, {1.5f, 0, 0}}, true},
    {"anchor then free vertex", {{{0, 0, 0}, 0.0f}, {{2, 0, 0}, 1.0f}}, {{0, 1, 1.0f}}, {{0, 0, 0}, {1, 0, 0}}, true},
    {"free vertex then anchor", {{{2, 0, 0}, 1.0f}, {{0, 0, 0}, 0.0f}}, {{0, 1, 1.0f}}, {{1, 0, 0}, {0, 0, 0}}, true},
    {"two anchors", {{{0, 0, 0}, 0.0f}, {{2, 0, 0}, 0.0f}}, {{0, 1, 1.0f}}, {{0, 0, 0}, {2, 0, 0}}},
    {"length 0 changes nothing", {{{1, 0, 0}, 1.0f}, {{1, 0, 0}, 1.0f}}, {{0, 1, 1.0f}}, {{1, 0, 0}, {1, 0, 0}}, true},
    {"ends outside the vertices are skipped", {{{0, 0, 0}, 0.0f}}, {{0, 5, 1.0f}, {-1, 0, 1.0f}}, {{0, 0, 0}}},
};
} // namespace

TEST(SkelSpringSystem, OneStep)
{
    for (const SpringCase& c : kSpringCases) {
        SCOPED_TRACE(c.name);
        ClothRig rig(c.vertices, c.springs);
        const SkelSpringSystem& springs = *rig.model->GetSpringSystem();
        // Checked before they are changed, because the table's numbers are derived from these
        // defaults.
        EXPECT_EQ(springs.GetGravityVector(), SkelVector(0, 0, -98.1f));
        EXPECT_EQ(springs.GetForceVector(), SkelVector(0, 0.5f, 0));
        if (c.still) {
            rig.model->GetSpringSystem()->SetGravityVector({0, 0, 0});
            rig.model->GetSpringSystem()->SetForceVector({0, 0, 0});
        }
        // Picks the weight 2 row: gravity gives 2 * -98.1 = -196.2, while the other force is not
        // scaled. Step computes the forces again, so they must be replaced and not added up, or
        // the vertex would fall twice as far.
        if (c.vertices[0].weight == 2.0f) {
            rig.model->GetSpringSystem()->ComputeForces(rig.submesh, 0.1f);
            ExpectNear(rig.submesh->GetVectorPhysicalProperty()[0].force, {0, 0.5f, -196.2f});
        }
        rig.Step(0.1f);
        for (size_t i = 0; i < c.expected.size(); ++i)
            ExpectNear(rig.At(int(i)), c.expected[i]);
    }
}

TEST(SkelSpringSystem, CollisionWithABoneBox)
{
    // Gravity -16 and t 0.25 move a free vertex by exactly (0, 0, -1).
    struct Case {
        const char* name;
        SkelVector rest;
        bool collision;
        SkelVector expected;
    };
    const Case cases[] = {
        {"collision off never reads the box", {0, 0, 0.5f}, false, {0, 0, -0.5f}},
        {"inside: onto the nearest face, then back where it was", {0, 0, 0.5f}, true, {0, 0, 0.5f}},
        {"ending outside stays", {0, 0, -0.5f}, true, {0, 0, -1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The anchor at (5, 5, 5) carries the only spring, tied to itself. That gives the submesh
        // cloth data without pulling on vertex 0.
        ClothRig rig({{c.rest, 1.0f}, {{5, 5, 5}, 0.0f}}, {{1, 1, 0.0f}}, true);
        SkelSpringSystem& springs = *rig.model->GetSpringSystem();
        springs.SetGravityVector({0, 0, -16});
        springs.SetForceVector({0, 0, 0});
        springs.SetCollisionDetection(c.collision);
        rig.Step(0.25f);
        // Exact comparison works because 16 * 0.25 * 0.25 and all the coordinates are exact in
        // binary.
        EXPECT_EQ(rig.At(0), c.expected);
        // The old position is where the vertex stood before the step, whether or not a collision
        // moved it.
        EXPECT_EQ(rig.submesh->GetVectorPhysicalProperty()[0].positionOld, c.rest);
    }
}

TEST(SkelSpringSystem, UpdateSkipsWhatHasNoClothData)
{
    ClothRig rig({{{0, 0, 0}, 1.0f}}, {{0, 0, 1.0f}});
    rig.model->Update(0.1f);
    // The same distances as one Step of 0.1 s, which shows that Update runs the springs.
    ExpectNear(rig.At(0), {0, 0.005f, -0.981f});
    rig.model->DisableInternalData();
    rig.model->Update(0.1f); // nothing left to move, nothing read
    EXPECT_TRUE(rig.submesh->GetVectorVertex().empty());

    // A springless submesh has no internal data to begin with.
    ClothRig plain({{{0, 0, 0}, 1.0f}}, {});
    EXPECT_FALSE(plain.submesh->HasInternalData());
    // Passes by returning: there are no vertices or forces to work on.
    plain.model->Update(0.1f);
}
