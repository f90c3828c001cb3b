// Breakable static meshes on the recording back end over a recording physics world: pieces
// generated at load, the refusals of Explode, bodies and pushes, the broken frames, the skin
// matrices of the pieces' draw, and the ways back to a whole mesh.
#include "RvmTestFixture.h"

#include "collision/physics/PhysicManager.h"
#include "core/kernel/Kernel.h"
#include "math/OOBox3.h"
#include "collision/physics/PhysicMaster.h"
#include "core/objects/RunnerRegistry.h"
#include "render/device/ShaderConstants.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace rvmtest {
namespace {

// A body that keeps what it was given.
class RECORDEDLINK : public PHYSICLINK {
public:
    // Fails and leaves the output untouched until SetUpLink has given the body its start. Tests
    // later overwrite the transform to play the part of a simulated body.
    bool GetWorldTransform(MATRIX4& out) override
    {
        if (!hasTransform)
            return false;
        out = transform;
        return true;
    }
    // Pushes are collected and not summed, so a test can see both how many came and what each one
    // was.
    void ApplyForce(const VECTOR3& f) override { forces.push_back(f); }
    void DisableContactResponse() override { contact = false; }
    void EnableContactResponse() override { contact = true; }

    bool hasTransform = false;
    MATRIX4 transform;
    VECTOR3 size;
    std::vector<VECTOR3> forces;
    // Starts on, so a false value proves that the contact response was switched off through this
    // link.
    bool contact = true;
};

class RECORDEDPHYSICS : public PHYSICMANAGER {
public:
    // Stands in for the making of a body: keeps the first part's size and the start matrix, and
    // reports success. The cast relies on the factory set in the fixture, which makes nothing but
    // RECORDEDLINK. With no parts the size is a default vector.
    bool SetUpLink(PHYSICLINK* link, PHYSICMASTER*, int count, const PHYSICPART* parts, const MATRIX4& start,
                   PHYSICACTOR*) override
    {
        auto* l = static_cast<RECORDEDLINK*>(link);
        l->size = count > 0 ? parts[0].size : VECTOR3();
        l->transform = start;
        l->hasTransform = true;
        return true;
    }
};

// Joins copies, a recording physics manager and a kernel so that breaking can be followed without
// a simulation. Explode creates links through the replaced factory, the tests inspect or move
// them, and Step carries the links' transforms back to the pieces.
class RVMBREAKTEST : public RVMTEST {
protected:
    void SetUp() override
    {
        RVMTEST::SetUp();
        // The factory is a static shared with everything else in the process, so the old one is
        // kept for TearDown.
        m_savedFactory = PHYSICMANAGER::s_createLink;
        PHYSICMANAGER::s_createLink = []() -> PHYSICLINK* { return new RECORDEDLINK(); };
        physics = new RECORDEDPHYSICS();
        // Physics templates come from a template file: unknown names are not made on demand.
        if (runner::PHYSICMASTER.id == kUndefinedClassId)
            RegisterRunner(runner::PHYSICMASTER);
        registry->AddManager(physics, "PHYSIC", 0x10 | kKindHasTemplateFile);
        // Made by hand, since a name that was not added stays unknown. The refusal for a missing
        // physics master depends on that.
        physics->CreateAndAddMaster("crate");
        physics->SetPhysicsEnabled(true);
        // Points into the fixture, so TearDown must clear it before the fixture goes. Its gameStep
        // is the time that passes in a Step.
        g_Kernel = &kernel;
    }
    void TearDown() override
    {
        // First, while the kernel and the replaced factory are still in place: the registry owns
        // the physics manager, so physics must not be used after this line.
        registry.reset();
        PHYSICMANAGER::s_createLink = m_savedFactory;
        g_Kernel = nullptr;
        RVMTEST::TearDown();
    }
    // A template of the fixture that generates its pieces, with one copy ready and active.
    RenderVertexModelRESOURCE* Breakable(const char* fixture = "breakable", int pieces = 2, bool generate = true)
    {
        Install(fixture);
        t = Template(fixture);
        t->SetGenerateDescructibleInfo(generate);
        t->SetPiecesCount(pieces);
        t->SetPhysicMaster(LITESTRING("crate"));
        t->SetFileName(LITESTRING((std::string(fixture) + ".rvm").c_str()));
        auto* c = dynamic_cast<RenderVertexModelRESOURCE*>(t->AcquireCopy());
        if (c) {
            c->IsReady();
            c->SetActive(true);
            c->Step();
        }
        return c;
    }
    // Valid only while the copy is broken and i is below the number of pieces. The cast holds
    // because the fixture's factory made the link.
    RECORDEDLINK* Link(RenderVertexModelRESOURCE* c, size_t i)
    {
        return static_cast<RECORDEDLINK*>(c->GetPieceLinks()[i]);
    }

    KERNEL kernel;
    RECORDEDPHYSICS* physics = nullptr; // owned by the registry
    RenderVertexModelMASTER* t = nullptr;

private:
    PHYSICLINK* (*m_savedFactory)() = nullptr;
};

// Loads the same file twice, flat and extruded, and compares the pieces and the skinned buffers
// with values worked out by hand. Piece boxes are checked only for the flat case, while buffer
// layout, binding and inverse are checked for both.
TEST_F(RVMBREAKTEST, GeneratedPiecesFillTheSkinnedBuffers)
{
    for (bool extrude : {false, true}) {
        SCOPED_TRACE(extrude);
        Install("breakable");
        // A name of its own for each pass, so the second does not get the first one's template
        // with its settings and pieces.
        RenderVertexModelMASTER* m = Template(extrude ? "breakable_x" : "breakable");
        m->SetGenerateDescructibleInfo(true);
        m->SetGenerateExtrude(extrude);
        m->SetPiecesCount(2);
        m->SetPhysicFactor(2.0f);
        ASSERT_TRUE(m->LoadModel("breakable.rvm"));
        // The first quad grows; the second is the rest.
        ASSERT_EQ(m->GetPieces().size(), 2u);
        const uint32_t faces = extrude ? 16u : 4u;
        EXPECT_EQ(m->GetCornerFaceCount(), faces);
        const RVMPIECE& a = m->GetPieces()[0];
        const RVMPIECE& b = m->GetPieces()[1];
        if (!extrude) {
            // The quads span x 0 to 1 and x 3 to 4, so their centres lie at 0.5 and 3.5.
            EXPECT_NEAR(a.centre.x, 0.5f, 1e-5);
            EXPECT_NEAR(b.centre.x, 3.5f, 1e-5);
            EXPECT_NEAR(a.centre.z, 0.5f, 1e-5);
            // The box fitted to the first quad's corners, its size times the physics factor.
            const VECTOR3 corners[6] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
            const OOBOX3 box = OOBOX3::FitToPoints(corners, 6);
            EXPECT_NEAR(a.extents.x, 2.0f * box.Size().x, 1e-5);
            EXPECT_NEAR(a.extents.y, 2.0f * box.Size().y, 1e-5);
            EXPECT_NEAR(a.extents.z, 2.0f * box.Size().z, 1e-5);
            MATRIX4 r;
            box.Rotation().GetMatrix(r);
            for (int k = 0; k < 16; ++k)
                EXPECT_EQ(a.matrix.m[k], r.m[k]);
        }
        // The inverse is the transpose of the rest matrix.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(a.inverse.At(r, k), a.matrix.At(k, r));

        RenderVertexBuffer* vb = renderer.GetVertexBuffer(m->GetDestructibleVertexBuffer());
        RenderFaceBuffer* fb = renderer.GetFaceBuffer(m->GetDestructibleFaceBuffer());
        ASSERT_NE(vb, nullptr);
        ASSERT_NE(fb, nullptr);
        EXPECT_EQ(vb->GetVertexFormat(), VF_COLORLIGHTED3DTGSKIN);
        // Each face has three vertices of its own and shares none, so a vertex can belong to one
        // piece alone.
        ASSERT_EQ(vb->GetCount(), faces * 3);
        ASSERT_EQ(fb->GetCount(), faces);
        // 84 bytes is the stride of the skinned format; a face takes 6 bytes, three 16-bit
        // indices.
        const std::string v = BufferBytes(vb, size_t(faces) * 3 * 84);
        const std::string f = BufferBytes(fb, size_t(faces) * 6);
        for (uint32_t i = 0; i < faces * 3; ++i) {
            uint16_t index;
            std::memcpy(&index, f.data() + 2 * i, 2);
            // With no shared vertices the index buffer just counts up.
            EXPECT_EQ(index, i);
            float blend[8];
            std::memcpy(blend, v.data() + size_t(i) * 84 + 12, sizeof blend);
            // The pieces have equally many faces and are stored one after the other. Of the 12
            // flat corners, 0 to 5 belong to piece 0 and 6 to 11 to piece 1. The piece number is
            // also the matrix index.
            const float piece = i < faces * 3 / 2 ? 0.0f : 1.0f;
            EXPECT_EQ(std::vector<float>(blend, blend + 8), (std::vector<float>{1, 0, 0, 0, piece, 0, 0, 0})) << i;
            float x;
            std::memcpy(&x, v.data() + size_t(i) * 84, 4);
            // x = 2 lies in the gap between the quads, so the position alone tells which piece a
            // corner should be bound to.
            EXPECT_EQ(x >= 2.0f, piece == 1.0f) << i;
        }
        m->Unload();
    }
}

TEST_F(RVMBREAKTEST, FacePastTheVerticesIsReportedAndLeftOut)
{
    Install("breakable");
    RenderVertexModelMASTER* m = Template("breakable");
    ASSERT_TRUE(m->LoadModel("breakable.rvm"));
    // Generation was not asked for, so the load leaves no pieces and the direct call below starts
    // from nothing.
    EXPECT_TRUE(m->GetPieces().empty());
    errors.Take();
    const uint32_t stride = GetVertexFormatStride(m->GetTargetFormat());
    std::vector<uint8_t> vertices(size_t(stride) * 3, 0);
    // Three vertices allow indices 0 to 2. The middle face uses 3, the first one past the end, and
    // is dropped; the face after it must still be taken, which leaves two.
    const std::vector<uint16_t> faces = {0, 1, 2, 0, 1, 3, 2, 1, 0};
    m->GenerateDestructible(vertices, 3, faces, 3, false);
    EXPECT_TRUE(Has(errors.Take(), "RenderVertexModelMASTER::GenerateDestructible> overflow of vertex adress for rvm"));
    EXPECT_EQ(m->GetCornerFaceCount(), 2u);
}

// Goes through the refusals one by one: no mesh, physics off, unknown physics master, no pieces,
// more than one shader. The messages are matched by text, and the checks between them show that a
// refused copy stays whole and visible.
TEST_F(RVMBREAKTEST, ExplodeRefusals)
{
    // No mesh copy yet: not ready.
    RenderVertexModelMASTER* waiting = Template("waiting");
    auto* bare = dynamic_cast<RenderVertexModelRESOURCE*>(registry->GetResourceById(waiting->id));
    ASSERT_NE(bare, nullptr);
    if (!bare->GetMeshCopy()) {
        errors.Take();
        bare->Explode();
        EXPECT_TRUE(Has(errors.Take(), "RenderVertexModelRESOURCE::Explode> Cant exploide no original mesh! (RVMP:waiting Actor:null)"));
    }

    RenderVertexModelRESOURCE* c = Breakable("breakable", 2);
    ASSERT_NE(c, nullptr);
    // Empties the capture, so that messages from loading cannot stand in for the one expected from
    // Explode.
    errors.Take();
    physics->SetPhysicsEnabled(false);
    c->Explode();
    EXPECT_TRUE(Has(errors.Take(), "Physics are not enabled, cant explode (RVMP:breakable"));
    // Back on, or the later refusals would stop at this same check and not reach their own.
    physics->SetPhysicsEnabled(true);

    // Not in the registry and not made on demand, so the lookup finds nothing.
    t->SetPhysicMaster(LITESTRING("nosuch"));
    c->Explode();
    EXPECT_TRUE(Has(errors.Take(), "CreateExplodingMesh> Cant explode no physic master! master:RVMP:breakable"));
    EXPECT_FALSE(c->IsExploding());
    EXPECT_EQ(c->GetMeshCopy()->opacity, 1.0f);

    // Generation is off, so the template has a mesh and a physics master but no pieces.
    RenderVertexModelRESOURCE* plain = Breakable("plain2", 2, false);
    ASSERT_NE(plain, nullptr);
    errors.Take();
    plain->Explode();
    EXPECT_TRUE(Has(errors.Take(), "CreateExplodingMesh> Exploding with no parts!! master:RVMP:plain2"));

    // This mesh has two parts, one more than the single draw of the pieces can serve.
    RenderVertexModelRESOURCE* two = Breakable("quad_le", 2, true);
    ASSERT_NE(two, nullptr);
    errors.Take();
    two->Explode();
    EXPECT_TRUE(Has(errors.Take(), "Cannot explode a model with more than one Shader! master:RVMP:quad_le"));
    EXPECT_FALSE(two->IsExploding());
    // Covers the whole test: none of the refusals may leave a body behind in the physics world.
    EXPECT_TRUE(physics->Links().empty());
}

TEST_F(RVMBREAKTEST, ModeOnePushesEveryPieceAndASecondExplodeRestores)
{
    RenderVertexModelRESOURCE* c = Breakable();
    ASSERT_NE(c, nullptr);
    // Mode 1 takes the vector as a direction. Its length of 10 drops out, and the force of 5 alone
    // sets the size of the push, giving 0, 5, 0 for each piece.
    c->SetExplosion(VECTOR3(0, 10, 0), 5.0f, 1);
    c->Explode();
    ASSERT_TRUE(c->IsExploding());
    // Hidden by opacity at once, while its place in the queue is given up only at the next Step.
    EXPECT_EQ(c->GetMeshCopy()->opacity, 0.0f);
    ASSERT_EQ(c->GetPieceLinks().size(), 2u);
    ASSERT_EQ(physics->Links().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(Link(c, i)->forces.size(), 1u);
        EXPECT_EQ(Link(c, i)->forces[0].x, 0.0f);
        EXPECT_EQ(Link(c, i)->forces[0].y, 5.0f);
        EXPECT_EQ(Link(c, i)->forces[0].z, 0.0f);
        EXPECT_TRUE(Link(c, i)->contact); // no contact-free time set
    }
    RenderSimpleMesh* pieces = c->GetExplodingMesh();
    ASSERT_NE(pieces, nullptr);
    EXPECT_TRUE(pieces->flags & RENDEROBJECT::kQueued);
    // Both pieces are drawn as one mesh of four faces; their skin matrices move them apart.
    EXPECT_EQ(pieces->GetFaceCount(), 4);

    // A step while broken: the whole mesh leaves the queue.
    c->Step();
    EXPECT_FALSE(c->GetMeshCopy()->flags & RENDEROBJECT::kQueued);

    // Explode on a broken copy is the way back: it makes the copy whole and removes the pieces'
    // mesh.
    c->Explode();
    EXPECT_FALSE(c->IsExploding());
    EXPECT_EQ(c->GetMeshCopy()->opacity, 1.0f);
    EXPECT_EQ(c->GetExplodingMesh(), nullptr);
    EXPECT_TRUE(physics->Links().empty());
    // The links leave the active list at once but wait in the deletion queue, so a count of zero
    // above does not mean that they are already destroyed.
    EXPECT_EQ(physics->DeletionQueue().size(), 2u);
    c->Step();
    EXPECT_TRUE(c->GetMeshCopy()->flags & RENDEROBJECT::kQueued);
}

TEST_F(RVMBREAKTEST, PushFromAPointAndAlongTheCopysRotation)
{
    RenderVertexModelRESOURCE* c = Breakable();
    // Mode 0: away from the point (2, 0, 0.5), between the two quads.
    c->SetExplosion(VECTOR3(2, 0, 0.5f), 3.0f, 0);
    c->Explode();
    ASSERT_TRUE(c->IsExploding());
    // The piece centres are at x 0.5 and 3.5, and the point shares their z of 0.5. The pushes
    // therefore run along x alone, with the full force of 3 in opposite directions.
    EXPECT_NEAR(Link(c, 0)->forces.at(0).x, -3.0f, 1e-5);
    EXPECT_NEAR(Link(c, 1)->forces.at(0).x, 3.0f, 1e-5);
    // Makes the copy whole, so the next break creates new links with empty force lists and at(0)
    // is the new push.
    c->Explode();
    // Mode 2: the direction turned by the copy's rotation (90 degrees of yaw).
    c->SetAngles(90.0f, 0.0f, 0.0f);
    c->SetExplosion(VECTOR3(0, 0, 2), 4.0f, 2);
    c->Explode();
    MATRIX4 r;
    c->GetRotation().GetMatrix(r);
    const VECTOR3 f = Link(c, 0)->forces.at(0);
    // The direction 0, 0, 2 has length 1 once normalised, and turning the z axis by the rotation
    // gives row 2 of its matrix. The push is that row times 4.
    EXPECT_NEAR(f.x, 4.0f * r.At(2, 0), 1e-5);
    EXPECT_NEAR(f.z, 4.0f * r.At(2, 2), 1e-5);
    EXPECT_NEAR(std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z), 4.0f, 1e-5);
    // Another mode, or no force, pushes nothing.
    for (const auto& [force, mode] : {std::pair{4.0f, 3}, std::pair{0.0f, 1}, std::pair{-1.0f, 1}}) {
        // The copy is still broken from the case before, so this call makes it whole; the second
        // one breaks it with the new settings.
        c->Explode();
        c->SetExplosion(VECTOR3(0, 1, 0), force, mode);
        c->Explode();
        EXPECT_TRUE(Link(c, 0)->forces.empty()) << force << " " << mode;
    }
}

// Has a Python script work out the same transforms independently. The order of the arguments is a
// contract with the script: centre and extents, piece rotation, copy rotation, scale and position,
// then the body matrix, 46 numbers in total. The answer should be 35 numbers: size at 0, start
// matrix from 3, piece matrix from 19. Callers check that count before they index.
std::vector<double> Oracle(const RVMPIECE& piece, const MATRIX4& rot, const VECTOR3& s, const VECTOR3& p,
                           const MATRIX4& b)
{
    std::ostringstream command;
    // Nine significant digits carry a float through text without loss.
    command.precision(9);
    command << "/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/render/rvm_break_oracle.py";
    for (float v : {piece.centre.x, piece.centre.y, piece.centre.z, piece.extents.x, piece.extents.y, piece.extents.z})
        command << ' ' << v;
    for (const MATRIX4* m : {&piece.matrix, &rot})
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                command << ' ' << m->At(r, k);
    for (float v : {s.x, s.y, s.z, p.x, p.y, p.z})
        command << ' ' << v;
    for (int k = 0; k < 16; ++k)
        command << ' ' << b.m[k];
    FILE* pipe = popen(command.str().c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    // A pipe that could not be opened counts as -1, so it fails here like a script that ended with
    // an error.
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << "python3 with numpy is needed for this oracle";
    std::istringstream in(out);
    std::vector<double> values;
    double v;
    // Stops at the first word that is not a number, so a broken answer shows up as too few values.
    while (in >> v)
        values.push_back(v);
    return values;
}

TEST_F(RVMBREAKTEST, BodiesAndPieceMatricesMatchNumpy)
{
    RenderVertexModelRESOURCE* c = Breakable();
    // Three different scales and three different angles, so that a mixed-up axis or a wrong order
    // of scale and rotation changes the result.
    c->SetScale(VECTOR3(2, 3, 4));
    c->SetAngles(30.0f, 20.0f, 10.0f);
    c->SetPosition(VECTOR3(10, 20, 30));
    c->Step();
    c->Explode();
    ASSERT_TRUE(c->IsExploding());
    MATRIX4 rot;
    c->GetRotation().GetMatrix(rot);
    // Each body moves: a turn about x and a shift, the same for both pieces.
    MATRIX4 b = MATRIX4::Identity();
    // 0.6 and 0.8 are the cosine and sine of one angle (0.36 + 0.64 = 1), so the rows stay a pure
    // rotation. Row 3 holds the shift.
    b.SetRow(1, 0, 0.6f, 0.8f, 0);
    b.SetRow(2, 0, -0.8f, 0.6f, 0);
    b.SetRow(3, 1, 2, 3, 1);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        RECORDEDLINK* link = Link(c, i);
        const RVMPIECE& piece = t->GetPieces()[i];
        const std::vector<double> want = Oracle(piece, rot, c->GetScale(), c->GetPosition(), b);
        ASSERT_EQ(want.size(), 35u);
        EXPECT_NEAR(link->size.x, want[0], 1e-4);
        EXPECT_NEAR(link->size.y, want[1], 1e-4);
        EXPECT_NEAR(link->size.z, want[2], 1e-4);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(link->transform.m[k], want[size_t(3 + k)], 1e-4) << "start " << k;
        // Zero tolerance: before the first Step the piece matrix must be the body's start itself,
        // not a value computed again.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(c->GetPieceMatrices()[i].m[k], link->transform.m[k], 0.0) << "starts as the body";
        // Set only after the start values are checked, because the recorded start and the moved
        // body share this one field.
        link->transform = b;
    }
    c->Step();
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<double> want = Oracle(t->GetPieces()[i], rot, c->GetScale(), c->GetPosition(), b);
        ASSERT_EQ(want.size(), 35u);
        // Values 19 to 34 are the matrix that takes the piece's vertices from the whole mesh to
        // the moved body.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(c->GetPieceMatrices()[i].m[k], want[size_t(19 + k)], 1e-4) << "piece " << i << " " << k;
    }
    // The pieces' bounds: the bodies' positions, a radius around.
    RenderSimpleMesh* mesh = c->GetExplodingMesh();
    float lowX = 1e9f, highX = -1e9f;
    for (const VECTOR3& corner : mesh->bounds.corners) {
        lowX = std::min(lowX, corner.x);
        highX = std::max(highX, corner.x);
    }
    const float radius = t->GetPieces()[0].radius;
    EXPECT_GT(radius, 0.0f);
    // Both bodies were given the same matrix and so sit at x = 1. The lowest corner is therefore 1
    // less the larger of the two radii.
    EXPECT_NEAR(lowX, 1.0f - std::max(radius, t->GetPieces()[1].radius), 1e-5);
}

// With a step of 0.3 and a free time of 0.5, the first Step leaves time over and contact stays
// off; the second brings the total to 0.6 and switches it on again for both pieces.
TEST_F(RVMBREAKTEST, ContactFreeTimeThenContactAgain)
{
    Install("breakable");
    RenderVertexModelRESOURCE* c = Breakable();
    // Set on the template after the copy exists, which is early enough because the time matters
    // from Explode onwards.
    t->SetPhysicNoContactTime(0.5f);
    c->Explode();
    ASSERT_TRUE(c->IsExploding());
    EXPECT_FALSE(Link(c, 0)->contact);
    EXPECT_FALSE(Link(c, 1)->contact);
    kernel.gameStep = 0.3f;
    c->Step();
    EXPECT_FALSE(Link(c, 0)->contact);
    c->Step();
    EXPECT_TRUE(Link(c, 0)->contact);
    EXPECT_TRUE(Link(c, 1)->contact);
}

TEST_F(RVMBREAKTEST, CallbackLoadsThePieceMatrices)
{
    RenderVertexModelRESOURCE* c = Breakable();
    c->Explode();
    ASSERT_TRUE(c->IsExploding());
    MATRIX4 b = MATRIX4::Identity();
    // Only the second body is moved, so its matrix differs from the first one's and a wrong slot
    // would be noticed.
    b.SetRow(3, 7, 8, 9, 1);
    Link(c, 1)->transform = b;
    // The callback hands over the matrices kept by the copy, and those follow the bodies only in a
    // Step.
    c->Step();
    RVMDCallBack callback(c);
    // A count that does not fit two pieces, to show that PreRender sets it and does not add to it.
    renderer.SetSkinMatrixCount(5);
    callback.PreRender();
    EXPECT_EQ(renderer.GetSkinMatrixCount(), 2);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(renderer.GetShaderConstants()->g_skinMatrix[1].m[k], c->GetPieceMatrices()[1].m[k]);
    // Puts the count back to 0, so that what is drawn next does not inherit the pieces' matrices.
    callback.PostRender();
    EXPECT_EQ(renderer.GetSkinMatrixCount(), 0);
    // Once whole again the callback loads nothing.
    c->Explode();
    // Finding the 3 unchanged shows that PreRender left the state alone for a whole copy.
    renderer.SetSkinMatrixCount(3);
    callback.PreRender();
    EXPECT_EQ(renderer.GetSkinMatrixCount(), 3);
}

TEST_F(RVMBREAKTEST, ReleaseAndPhysicsShutdownMakeCopiesWhole)
{
    RenderVertexModelRESOURCE* c = Breakable();
    c->Explode();
    ASSERT_TRUE(c->IsExploding());
    // Shutting physics down must make broken copies whole, since they would otherwise hold links
    // into a world that is gone.
    physics->DestroyPhysics();
    EXPECT_FALSE(c->IsExploding());
    EXPECT_TRUE(physics->Links().empty());
    // Explode refuses while physics are off, so they are switched on before the copy is broken a
    // second time.
    physics->SetPhysicsEnabled(true);
    c->Explode();
    ASSERT_TRUE(c->IsExploding());
    // Releasing the copy while it is broken has to remove its links from the physics world as
    // well.
    c->Release();
    EXPECT_FALSE(c->IsExploding());
    EXPECT_TRUE(physics->Links().empty());
}

// NaN, infinite and zero inputs must not stop a break, but no such value may reach the physics as
// a size or a push. The way back to a whole mesh has to work in every case too.
TEST_F(RVMBREAKTEST, NonFiniteValuesBreakNothingBadly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct CASE {
        VECTOR3 scale, point;
        float force;
        int32_t mode;
    };
    // The bad value moves from scale to point to force and through the three push modes. The zero
    // scale comes with the point at the origin, and the last case leaves mode 0 no usable
    // direction at all.
    const CASE cases[] = {
        {{nan, 1, 1}, {0, 1, 0}, 5.0f, 1}, {{1, 1, 1}, {nan, 1, 0}, 5.0f, 1}, {{1, 1, 1}, {0, 1, 0}, nan, 1},
        {{1, 1, 1}, {0, 1, 0}, inf, 0},    {{1, 1, 1}, {inf, 0, 0}, 5.0f, 2}, {{0, 0, 0}, {0, 0, 0}, 5.0f, 0},
        {{1, 1, 1}, {nan, nan, nan}, 5.0f, 0},
    };
    RenderVertexModelRESOURCE* c = Breakable();
    for (const CASE& k : cases) {
        // Scale and explosion are set anew for each case, so a NaN from one case does not carry
        // over into the next.
        c->SetScale(k.scale);
        c->SetExplosion(k.point, k.force, k.mode);
        c->Explode();
        EXPECT_TRUE(c->IsExploding());
        // Sizes and pushes are checked only for pieces that have a link; a null entry is passed
        // over.
        for (size_t i = 0; i < c->GetPieceLinks().size(); ++i)
            if (RECORDEDLINK* link = Link(c, i)) {
                EXPECT_TRUE(std::isfinite(link->size.x) && std::isfinite(link->size.y) && std::isfinite(link->size.z));
                for (const VECTOR3& f : link->forces)
                    EXPECT_TRUE(std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z));
            }
        // One step with the bad values still in place, so updating the piece matrices and bounds
        // is tried as well before the copy is made whole.
        c->Step();
        c->Explode();
        EXPECT_FALSE(c->IsExploding());
    }
}

} // namespace
} // namespace rvmtest
