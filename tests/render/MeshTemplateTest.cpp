// Mesh templates on the Direct3D 9 renderer over the recording device: packing of instances into
// one draw, the written vertices against a NumPy reference, sharing by name, the three vertex
// slots, unloading by real frame time and the two mended limits (16-bit totals, shapes).
#include "Dx9StateFixture.h"
#include "../ShellCommand.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "render/meshes/MeshManager.h"
#include "render/shaders/ShaderManager.h"
#include "render/dx9/RenderBuffersDX9.h"
#include "platform/Assert.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>

using namespace vossik;
using namespace dx9test;

namespace {

// Two triangles, 0-1-2 and 3-2-1, that share the edge 1-2. Together they use all four vertices, so
// an index shifted by the wrong amount during packing shows up.
const uint16_t kQuadFaces[6] = {0, 1, 2, 3, 2, 1};

// A quad of four distinct vertices with its own colour word and texture coordinates.
std::vector<MESHVERTEX> Quad(float offset, uint32_t color)
{
    // The offset moves x of vertex 0, y of vertex 1 and z of vertex 2, while vertex 3 stays put.
    // Quads built with different offsets therefore differ on all three axes, and a mix-up between
    // instances or components cannot go unnoticed.
    return {{0.5f + offset, 0.25f, 0.1f, color, 0.0f, 0.0f},
            {0.5f, -0.5f - offset, 0.0f, color, 0.0f, 1.0f},
            {-0.5f, 0.5f, -0.2f + offset, color, 1.0f, 0.0f},
            {-0.75f, -0.5f, 0.3f, color, 1.0f, 1.0f}};
}

// Connects a real resource registry, with its shader and mesh managers, to the recording renderer
// through the two globals. The helpers then compare what a template says about itself with what
// the device buffers and the call log hold.
class MESHTEMPLATETEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the renderer, the log and the error collector used
        // below belong to the base fixture.
        DX9STATETEST::SetUp();
        // The loader environment is shared by the whole process, so the old callback is kept here
        // and put back in TearDown; otherwise the replacement would leak into later tests.
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        meshes = new MESHMANAGER();
        registry->AddManager(meshes, "MESH", 0x00);
        m_savedResources = g_Resources;
        // The old pointer was saved just above. The global holds a plain pointer into the
        // unique_ptr, so it is valid only until the registry is reset.
        g_Resources = registry.get();
        g_Renderer = &renderer;
        // Drops whatever was reported during set-up, so a test that expects an empty or exact list
        // of errors sees only its own.
        errors.Take();
    }
    void TearDown() override
    {
        // The registry goes first, while g_Renderer and g_Resources are still set, so anything its
        // managers do on destruction still finds both. Only then are the globals cleared or
        // restored, which keeps g_Resources from dangling.
        registry.reset();
        g_Renderer = nullptr;
        g_Resources = m_savedResources;
        BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        DX9STATETEST::TearDown();
    }
    SHADERMASTER* Material(const char* name) { return static_cast<SHADERMASTER*>(shaders->CreateAndAddMaster(name)); }
    // Gives null both for an id that resolves to nothing and for a master of another type, hence
    // the null checks in the tests.
    MESHMASTER* Template(const SAFEID& id) { return dynamic_cast<MESHMASTER*>(registry->GetMasterById(id)); }
    // Each call with the same template id yields a further instance, and the tests rely on those
    // being packed in the order they were acquired. The instance is made active here but has no
    // vertex data yet, so it packs as parked until SetVertexData succeeds.
    MESHRESOURCE* Acquire(const SAFEID& id)
    {
        auto* m = dynamic_cast<MESHRESOURCE*>(registry->GetResourceById(id));
        if (m)
            m->SetActive(true);
        return m;
    }
    // The vertices of a slot as the device holds them.
    std::vector<MESHVERTEX> Written(MESHMASTER* mesh, int slot)
    {
        // The cast relies on the fixture's renderer being the Direct3D 9 one. A missing buffer or
        // a failed lock gives an empty vector, so callers assert the size before they index.
        auto* vb = static_cast<RenderVertexBufferDx9*>(renderer.GetVertexBuffer(mesh->VertexBuffer(slot)));
        if (!vb || !vb->GetDeviceBuffer())
            return {};
        void* memory = nullptr;
        if (vb->GetDeviceBuffer()->Lock(0, 0, &memory, D3DLOCK_READONLY) != D3D_OK)
            return {};
        const auto* v = static_cast<const MESHVERTEX*>(memory);
        // The length comes from the template's present total, not from the buffer, so a slot
        // should be read only after it was filled for that total. The copy is made before Unlock
        // because the mapped memory may not be used afterwards.
        std::vector<MESHVERTEX> out(v, v + mesh->TotalVertices());
        vb->GetDeviceBuffer()->Unlock();
        return out;
    }
    std::vector<uint16_t> Indices(MESHMASTER* mesh)
    {
        auto* ib = static_cast<RenderFaceBufferDx9*>(renderer.GetFaceBuffer(mesh->FaceBuffer()));
        if (!ib || !ib->GetDeviceBuffer())
            return {};
        void* memory = nullptr;
        if (ib->GetDeviceBuffer()->Lock(0, 0, &memory, D3DLOCK_READONLY) != D3D_OK)
            return {};
        const auto* i = static_cast<const uint16_t*>(memory);
        // Three 16-bit indices per face: 6 faces give 18 entries.
        std::vector<uint16_t> out(i, i + 3 * mesh->TotalFaces());
        ib->GetDeviceBuffer()->Unlock();
        return out;
    }
    // Turns a pointer into the integer form in which the log keeps call arguments, so the two can
    // be compared directly.
    int64_t Pointer(const void* p) const { return int64_t(reinterpret_cast<uintptr_t>(p)); }
    // The vertex buffer the last draw read.
    int64_t DrawnBuffer() const
    {
        // Looks only at calls since the log was last cleared. Argument 0 of SetStreamSource is the
        // stream number and argument 1 the buffer; with no such call the result is 0.
        const auto streams = Calls({"SetStreamSource"});
        return streams.empty() ? 0 : streams.back().args[1];
    }
    int64_t SlotBuffer(MESHMASTER* mesh, int slot)
    {
        auto* vb = static_cast<RenderVertexBufferDx9*>(renderer.GetVertexBuffer(mesh->VertexBuffer(slot)));
        // A missing buffer gives -1 where DrawnBuffer gives 0 for no bind, so the two failures
        // cannot compare as equal.
        return vb ? Pointer(vb->GetDeviceBuffer()) : -1;
    }

    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* shaders = nullptr; // owned by the registry
    MESHMANAGER* meshes = nullptr;

private:
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

// Two instances get data and a placement; the third is active but has no data, which shows that it
// still takes up its share of the vertices and faces.
TEST_F(MESHTEMPLATETEST, ThreeInstancesPackIntoOneDrawWithTheirVerticesAndColours)
{
    SHADERMASTER* material = Material("quad");
    const SAFEID id = meshes->GetMeshMaster(material->id, 0, 1, "t");
    MESHMASTER* mesh = Template(id);
    ASSERT_NE(mesh, nullptr);
    const std::vector<MESHVERTEX> sources[2] = {Quad(0.0f, 0x11223344u), Quad(0.125f, 0x55667788u)};
    MESHRESOURCE* a = Acquire(id);
    MESHRESOURCE* b = Acquire(id);
    MESHRESOURCE* parked = Acquire(id);
    ASSERT_TRUE(a && b && parked);
    ASSERT_TRUE(a->SetVertexData(sources[0].data(), 4, kQuadFaces, 2));
    ASSERT_TRUE(b->SetVertexData(sources[1].data(), 4, kQuadFaces, 2));
    a->SetPosition(VECTOR3(1.0f, -2.0f, 0.5f));
    a->SetScale(VECTOR3(2.0f, 0.5f, 1.5f));
    // The quaternion is not of unit length: the squares 0.01 + 0.09 + 0.04 + 0.81 sum to 0.95. The
    // reference below reads the orientation back from the instance, so it works from the value as
    // stored.
    a->SetOrientation(QUATERNION(0.1f, 0.3f, -0.2f, 0.9f));
    a->SetColor(10, 20, 30);
    a->SetOpacity(0.5f);
    b->SetPosition(VECTOR3(-0.25f, 0.75f, 3.0f));
    b->SetScale(1.0f, 1.0f, 1.0f);
    b->SetOrientation(QUATERNION(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    // 0.5 * 255 is 127.5, and the fraction is cut off, not rounded up to 128.
    EXPECT_EQ(a->alpha, 127);

    g_log->Clear();
    mesh->Render();
    const auto draws = Calls({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 1u);
    // In order: primitive type, base vertex, lowest index, vertex count, first index, triangle
    // count. Three instances of 4 vertices and 2 faces make 12 and 6, with the parked one
    // included.
    EXPECT_EQ(draws[0].args, (std::vector<int64_t>{D3DPT_TRIANGLELIST, 0, 0, 12, 0, 6}));
    EXPECT_EQ(mesh->TotalVertices(), 12);
    EXPECT_EQ(mesh->TotalFaces(), 6);

    // Instance k owns vertices 4k..4k+3 and its indices are the template's plus 4k.
    const std::vector<uint16_t> indices = Indices(mesh);
    ASSERT_EQ(indices.size(), 18u);
    for (int k = 0; k < 3; ++k) {
        // Instances are packed in the order they were acquired. For k = 2 and i = 3 the loop below
        // expects index 3 + 4 * 2 = 11.
        const MESHRESOURCE* instance = k == 0 ? a : k == 1 ? b : parked;
        EXPECT_EQ(instance->vertexSlot, 4 * k);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(indices[size_t(6 * k + i)], kQuadFaces[i] + 4 * k) << k << " " << i;
    }

    // Positions against NumPy: scale, the rotation rows, then the position.
    std::ostringstream input;
    // Nine significant digits are enough to carry a float through text without loss, so the
    // reference computes from the same inputs as the template.
    input.precision(9);
    // Each line holds ten placement numbers (position, scale, orientation) and then the twelve
    // coordinates of the four source vertices. The parked instance is left out, as it has nothing
    // to transform.
    for (const MESHRESOURCE* i : {a, b}) {
        input << i->position.x << ' ' << i->position.y << ' ' << i->position.z << ' ' << i->scale.x << ' '
              << i->scale.y << ' ' << i->scale.z << ' ' << i->orientation.x << ' ' << i->orientation.y << ' '
              << i->orientation.z << ' ' << i->orientation.w;
        for (int k = 0; k < 4; ++k)
            input << ' ' << i->vertexData[k].x << ' ' << i->vertexData[k].y << ' ' << i->vertexData[k].z;
        input << '\n';
    }
    // The text is only numbers, blanks and line breaks, so single quotes are enough to pass it
    // through the shell in one piece.
    const testshell::SHELLRESULT r = testshell::Run("echo '" + input.str() + "' | /usr/bin/python3 " +
                                                    VOSSIK_SOURCE_DIR + "/tests/render/mesh_oracle.py");
    ASSERT_EQ(r.code, 0);
    std::istringstream expected(r.out);
    const std::vector<MESHVERTEX> written = Written(mesh, mesh->CurrentSlot());
    ASSERT_EQ(written.size(), 12u);
    // Covers the two placed instances: k / 4 picks the instance and k % 4 its vertex, so k = 6 is
    // vertex 2 of b. Vertices 8 to 11 belong to the parked one and are checked further down.
    for (int k = 0; k < 8; ++k) {
        double x, y, z;
        ASSERT_TRUE(expected >> x >> y >> z);
        // The reference prints decimal text and may compute at another precision, so positions get
        // a small tolerance; texture coordinates are passed through untouched and must match
        // exactly.
        EXPECT_NEAR(written[size_t(k)].x, x, 1e-6) << k;
        EXPECT_NEAR(written[size_t(k)].y, y, 1e-6) << k;
        EXPECT_NEAR(written[size_t(k)].z, z, 1e-6) << k;
        const MESHVERTEX& source = sources[k / 4][size_t(k % 4)];
        EXPECT_EQ(written[size_t(k)].u, source.u);
        EXPECT_EQ(written[size_t(k)].v, source.v);
    }
    // The override word for a; b keeps its source colours; the parked instance sits far away.
    for (int k = 0; k < 4; ++k) {
        // Alpha sits in the top byte, then red, green and blue, which makes 0x7F0A141E. The
        // override replaces the source word 0x11223344 entirely instead of blending with it.
        EXPECT_EQ(written[size_t(k)].color, 127u << 24 | 10u << 16 | 20u << 8 | 30u);
        EXPECT_EQ(written[size_t(4 + k)].color, 0x55667788u);
        // All four vertices land on the same point, so the parked triangles have no area and draw
        // nothing although they stay in the index range.
        EXPECT_EQ(written[size_t(8 + k)].x, -10000.0f);
        EXPECT_EQ(written[size_t(8 + k)].y, -10000.0f);
        EXPECT_EQ(written[size_t(8 + k)].z, -10000.0f);
        EXPECT_EQ(written[size_t(8 + k)].color, 0u);
    }
    EXPECT_TRUE(errors.Take().empty());
}

// The changes go to the middle instance and build up from row to row, so each row also shows that
// the neighbours and the earlier changes survive.
TEST_F(MESHTEMPLATETEST, ChangesAfterPackingReachTheNextSlotAsARebuildWritesThem)
{
    // The update writes from the template's own copy of each packed instance's placement: every
    // setter must keep that copy current, so the slot it writes equals one rebuilt from scratch.
    const SAFEID id = meshes->GetMeshMaster(Material("m")->id, 0, 1, "");
    MESHMASTER* mesh = Template(id);
    ASSERT_NE(mesh, nullptr);
    const std::vector<MESHVERTEX> a = Quad(0.0f, 0xFF102030u), b = Quad(0.25f, 0x80405060u),
                                  c = Quad(0.5f, 0x11223344u);
    // All three exist before the first Render, so the layout stays at 12 vertices and each row
    // compares contents only.
    MESHRESOURCE* m[3] = {Acquire(id), Acquire(id), Acquire(id)};
    ASSERT_TRUE(m[0] && m[1] && m[2]);
    ASSERT_TRUE(m[0]->SetVertexData(a.data(), 4, kQuadFaces, 2));
    ASSERT_TRUE(m[1]->SetVertexData(b.data(), 4, kQuadFaces, 2));
    ASSERT_TRUE(m[2]->SetVertexData(c.data(), 4, kQuadFaces, 2));
    for (MESHRESOURCE* i : m) {
        i->SetScale(1.0f, 2.0f, 3.0f);
        i->SetPosition(VECTOR3(1.0f, 2.0f, 3.0f));
    }
    // Deactivation has to stay last: it parks the instance, so placement changes after it would
    // not show in the vertices, and the checks behind the loop expect it to be parked.
    const struct {
        const char* what;
        std::function<void(MESHRESOURCE&)> change;
    } rows[] = {
        {"position", [](MESHRESOURCE& i) { i.SetPosition(VECTOR3(-4.0f, 5.5f, 6.0f)); }},
        {"scale", [](MESHRESOURCE& i) { i.SetScale(0.5f, -1.0f, 2.0f); }},
        {"orientation",
         [](MESHRESOURCE& i) {
             QUATERNION q(0.1f, 0.2f, 0.3f, 0.9f);
             q.Normalize();
             i.SetOrientation(q);
         }},
        {"opacity", [](MESHRESOURCE& i) { i.SetOpacity(0.25f); }},
        {"colour", [](MESHRESOURCE& i) { i.SetColor(9, 8, 7); }},
        {"vertex data", [&](MESHRESOURCE& i) { EXPECT_TRUE(i.SetVertexData(c.data(), 4, kQuadFaces, 2)); }},
        {"deactivate", [](MESHRESOURCE& i) { i.Deactivate(); }},
    };
    for (const auto& row : rows) {
        mesh->Render(); // packed and filled
        row.change(*m[1]);
        // Writes the change through the update path. The result has to be copied out before the
        // forced rebuild below, which moves on to another slot.
        mesh->UpdateVertices(false);
        const std::vector<MESHVERTEX> updated = Written(mesh, mesh->CurrentSlot());
        mesh->MarkAllForRebuild();
        mesh->Render();
        const std::vector<MESHVERTEX> rebuilt = Written(mesh, mesh->CurrentSlot());
        // Both sizes are asserted before memcmp, since a failed read returns an empty vector and
        // the comparison would run past its end.
        ASSERT_EQ(updated.size(), 12u) << row.what;
        ASSERT_EQ(rebuilt.size(), 12u) << row.what;
        // Compared byte for byte, with no tolerance: update and rebuild have to do the same
        // arithmetic in the same order, not merely come close.
        EXPECT_EQ(std::memcmp(updated.data(), rebuilt.data(), 12 * sizeof(MESHVERTEX)), 0) << row.what;
        // Writing an instance must clear its change bits, or it would count as changed again in
        // the next frame.
        EXPECT_EQ(m[1]->dirty, 0) << row.what;
    }
    // The last row parked instance 1: far away, colour 0, the others as placed.
    const std::vector<MESHVERTEX> last = Written(mesh, mesh->CurrentSlot());
    ASSERT_EQ(last.size(), 12u);
    // Instance 1 owns vertices 4 to 7, so index 4 is its first.
    EXPECT_EQ(last[4].x, -10000.0f);
    EXPECT_EQ(last[4].color, 0u);
    // Source x 0.5 times scale 1 plus position 1 gives 1.5; instance 0 was never touched by the
    // rows.
    EXPECT_EQ(last[0].x, (0.5f * 1.0f) + 1.0f);
    EXPECT_TRUE(errors.Take().empty());
}

// The instance list's check: each link broken by hand is named and the list is whole again once
// it is mended; a rebuild over a broken list stops the test build.
TEST_F(MESHTEMPLATETEST, ValidateFindsABrokenInstanceList)
{
    SHADERMASTER* material = Material("links");
    const SAFEID id = meshes->GetMeshMaster(material->id, 0, 1, "v");
    MESHMASTER* mesh = Template(id);
    ASSERT_NE(mesh, nullptr);
    const std::vector<MESHVERTEX> source = Quad(0.0f, 0x11223344u);
    MESHRESOURCE* a = Acquire(id);
    MESHRESOURCE* b = Acquire(id);
    MESHRESOURCE* c = Acquire(id);
    ASSERT_TRUE(a && b && c);
    for (MESHRESOURCE* m : {a, b, c})
        ASSERT_TRUE(m->SetVertexData(source.data(), 4, kQuadFaces, 2));
    mesh->RebuildMesh();
    const char* why = nullptr;
    ASSERT_TRUE(mesh->Validate(&why)) << why;
    // The cases below name a, b and c as first, middle and last, so this order has to hold before
    // any link is broken.
    ASSERT_EQ(mesh->FirstInstance(), a);
    ASSERT_EQ(a->nextInstance, b);
    ASSERT_EQ(b->nextInstance, c);
    // Pairs each fault with its undo, so every case starts from a whole list and the reported
    // reason can only come from its own fault.
    struct CASE {
        const char* why;
        std::function<void()> breakIt, mend;
    };
    // In turn: b leads to c but c points back to a; the head gains a predecessor; the walk a, b
    // stops before it reaches the recorded last instance c.
    const CASE cases[] = {
        {"an instance's links disagree", [&] { c->prevInstance = a; }, [&] { c->prevInstance = b; }},
        {"the first instance has one before it", [&] { a->prevInstance = c; }, [&] { a->prevInstance = nullptr; }},
        {"the walk from the first instance does not end at the last", [&] { b->nextInstance = nullptr; },
         [&] { b->nextInstance = c; }},
    };
    for (const CASE& k : cases) {
        k.breakIt();
        EXPECT_FALSE(mesh->Validate(&why)) << k.why;
        EXPECT_STREQ(why, k.why);
        k.mend();
        EXPECT_TRUE(mesh->Validate(&why)) << why;
    }
    // The death check makes sense only where asserts are compiled in. The threadsafe style runs
    // the test again in a fresh child process, so the abort does not take this process down.
    if (VSK_ASSERTS_ON) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        c->prevInstance = a;
        EXPECT_DEATH(mesh->RebuildMesh(), "a mesh template's instance list is broken");
        // The link was broken in this process as well, not just in the child, so it has to be
        // mended before the fixture tears the list down.
        c->prevInstance = b;
    }
}

TEST_F(MESHTEMPLATETEST, OpacityStoresTruncatedAlpha)
{
    const SAFEID id = meshes->GetMeshMaster(Material("m")->id, 0, 1, "");
    MESHRESOURCE* m = Acquire(id);
    ASSERT_NE(m, nullptr);
    // The product with 255 is truncated, so 0.999 gives 254.745 and stores 254. Values outside 0
    // to 1 are clamped: 2.0 becomes 255 and -1.0 becomes 0. NaN must end as 0 by an explicit path,
    // because converting NaN to an integer is undefined in C++.
    const struct {
        float opacity;
        int32_t alpha;
    } rows[] = {{0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {0.999f, 254}, {2.0f, 255}, {-1.0f, 0}, {NAN, 0}};
    for (const auto& row : rows) {
        // Both fields are reset for each row, so the checks below prove that this one call set
        // them. Full opacity turns the override on too.
        m->colorOverride = false;
        m->dirty = 0;
        m->SetOpacity(row.opacity);
        EXPECT_EQ(m->alpha, row.alpha) << row.opacity;
        EXPECT_TRUE(m->colorOverride);
        // Tested for equality, so the call may mark the colour and nothing else, such as the
        // placement.
        EXPECT_EQ(m->dirty, MESHRESOURCE::DIRTY_COLOR);
    }
}

TEST_F(MESHTEMPLATETEST, SharingByMaterialKeyMaskAndSuffix)
{
    SHADERMASTER* first = Material("first");
    SHADERMASTER* second = Material("second");
    // Gives the second material a default mask other than 1, so a fallback to the material's own
    // mask can be told from a fixed value.
    second->SetRenderPassesFlags(6);
    const SAFEID base = meshes->GetMeshMaster(first->id, 3, 1, "__d");
    ASSERT_TRUE(base.IsSet());
    // The name is material, sort key, mask and suffix joined by underscores. The suffix brings two
    // of its own, hence three in a row before the d.
    EXPECT_STREQ(Template(base)->ShortName(), "first_3_1___d");
    // A mask of zero or below is replaced by the material's default before the name is built. That
    // is why the last row, with mask 0, finds the same template as the base.
    const struct {
        SHADERMASTER* material;
        int32_t z, mask;
        const char* suffix;
        const char* name;
        bool same;
    } rows[] = {
        {first, 3, 1, "__d", "first_3_1___d", true},
        {first, 4, 1, "__d", "first_4_1___d", false},
        {first, 3, 2, "__d", "first_3_2___d", false},
        {first, 3, 1, "x", "first_3_1_x", false},
        {second, 3, 1, "__d", "second_3_1___d", false},
        {second, 3, 0, "__d", "second_3_6___d", false},  // the material's default mask
        {second, 3, -5, "__d", "second_3_6___d", false}, // likewise
        {first, 3, 0, "__d", "first_3_1___d", true},     // default mask 1
    };
    for (const auto& row : rows) {
        const SAFEID id = meshes->GetMeshMaster(row.material->id, row.z, row.mask, row.suffix);
        MESHMASTER* mesh = Template(id);
        ASSERT_NE(mesh, nullptr) << row.name;
        EXPECT_STREQ(mesh->ShortName(), row.name);
        EXPECT_EQ(id == base, row.same) << row.name;
        EXPECT_EQ(mesh->GetZSort(), row.z);
        EXPECT_EQ(mesh->GetMaterial(), row.material->id);
    }
    // The eight rows and the base come to six distinct names: four for the first material and two
    // for the second, whose masks 0 and -5 both turn into 6.
    EXPECT_EQ(meshes->masterCount, 6);
    EXPECT_EQ(first->GetUseCount(), 4); // one per template of that material
    EXPECT_TRUE(errors.Take().empty());

    // A material that does not resolve: the report and the null id, no template made.
    SAFEID stale = first->id;
    // The copy differs from a live id in its serial alone, so the lookup has to compare the serial
    // to reject it.
    stale.serial += 100;
    EXPECT_FALSE(meshes->GetMeshMaster(stale, 0, 1, "").IsSet());
    EXPECT_FALSE(meshes->GetMeshMaster(SAFEID(), 0, 1, "").IsSet());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"Error - no shader to build mesh!", "Error - no shader to build mesh!"}));
    EXPECT_EQ(meshes->masterCount, 6);
}

TEST_F(MESHTEMPLATETEST, SlotsTurnOverAndStayWhenNothingChanged)
{
    const SAFEID id = meshes->GetMeshMaster(Material("m")->id, 0, 1, "");
    MESHMASTER* mesh = Template(id);
    const std::vector<MESHVERTEX> quad = Quad(0.0f, 0xFFFFFFFFu);
    MESHRESOURCE* a = Acquire(id);
    ASSERT_TRUE(a->SetVertexData(quad.data(), 4, kQuadFaces, 2));
    a->SetScale(1.0f, 1.0f, 1.0f);
    std::vector<int> used;
    for (int frame = 0; frame < 4; ++frame) {
        // Moving the instance each frame is what makes the template write a new slot; without a
        // change it would keep the current one.
        a->SetPosition(VECTOR3(float(frame), 0.0f, 0.0f));
        g_log->Clear();
        mesh->Render();
        used.push_back(mesh->CurrentSlot());
        // The draw must read the slot that was just written, not the one of the frame before.
        EXPECT_EQ(DrawnBuffer(), SlotBuffer(mesh, mesh->CurrentSlot())) << frame;
        EXPECT_EQ(Written(mesh, mesh->CurrentSlot())[0].x, 0.5f + float(frame)) << frame;
    }
    // The template starts at slot 0 and steps on before it writes, round a ring of three: 1, 2, 0,
    // 1.
    EXPECT_EQ(used, (std::vector<int>{1, 2, 0, 1}));

    // Nothing changed and the slot filled: no lock, the same slot drawn again.
    renderer.ResetStreams();
    // With the streams reset and the log emptied, the buffer found below can only come from a bind
    // made by this Render.
    g_log->Clear();
    mesh->Render();
    EXPECT_TRUE(Calls({"VertexBuffer::Lock"}).empty());
    EXPECT_EQ(mesh->CurrentSlot(), 1);
    EXPECT_EQ(DrawnBuffer(), SlotBuffer(mesh, 1));
    EXPECT_EQ(Calls({"DrawIndexedPrimitive"}).size(), 1u);

    // A new instance: each slot rebuilds (a new face buffer) at its next use, once.
    MESHRESOURCE* b = Acquire(id);
    ASSERT_TRUE(b->SetVertexData(quad.data(), 4, kQuadFaces, 2));
    // The new instance changes the layout from 4 to 8 vertices, so all three slots are out of date
    // at once, yet each is rebuilt only when its turn comes.
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE(mesh->NeedsRebuild(s));
    std::vector<int> rebuilt;
    for (int frame = 0; frame < 4; ++frame) {
        const SAFEID faces = mesh->FaceBuffer();
        b->SetPosition(VECTOR3(0.0f, float(frame), 0.0f));
        mesh->Render();
        // A rebuild is recognised by a new face buffer id. From slot 1 the turns are 2, 0 and 1,
        // each rebuilt once; the fourth frame returns to slot 2, which is already right, and
        // records -1.
        rebuilt.push_back(mesh->FaceBuffer() != faces ? mesh->CurrentSlot() : -1);
        EXPECT_EQ(mesh->TotalVertices(), 8);
    }
    EXPECT_EQ(rebuilt, (std::vector<int>{2, 0, 1, -1}));
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MESHTEMPLATETEST, UpdateMeshesTouchesTemplatesInUseOfThePassMask)
{
    SHADERMASTER* material = Material("m");
    const std::vector<MESHVERTEX> quad = Quad(0.0f, 0xFFFFFFFFu);
    // The masks also give the four templates different names, so they stay separate although they
    // share one material.
    struct {
        int32_t mask;
        bool inUse;
        int32_t passMask;
        bool touched;
    } rows[] = {{1, true, 1, true}, {2, true, 1, false}, {3, true, 2, true}, {4, false, 4, false}};
    std::vector<MESHMASTER*> made;
    for (auto& row : rows) {
        const SAFEID id = meshes->GetMeshMaster(material->id, 0, row.mask, "");
        MESHMASTER* mesh = Template(id);
        MESHRESOURCE* m = Acquire(id);
        ASSERT_TRUE(m->SetVertexData(quad.data(), 4, kQuadFaces, 2));
        mesh->Render(); // slot 1 filled
        // Released only after the Render above, so the template has a filled slot and lacks
        // nothing but a user.
        if (!row.inUse)
            m->Release();
        made.push_back(mesh);
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        std::vector<int> before;
        for (MESHMASTER* mesh : made) {
            // A change on every template, so each one touched writes its next slot.
            for (MESHRESOURCE* m = mesh->FirstInstance(); m; m = m->nextInstance)
                m->MarkChanged(MESHRESOURCE::DIRTY_TRANSFORM);
            before.push_back(mesh->CurrentSlot());
        }
        // Each pass runs over all templates, and a moved current slot is the sign that one was
        // written.
        meshes->UpdateMeshes(rows[i].passMask);
        for (size_t k = 0; k < made.size(); ++k) {
            const bool touched = made[k]->CurrentSlot() != before[k];
            // Any shared bit is enough: pass 1 reaches masks 1 and 3 but not 2. Pass 4 matches
            // mask 4, yet that template has no user, so nothing moves.
            const bool expected = rows[k].inUse && (uint32_t(rows[k].mask) & uint32_t(rows[i].passMask)) != 0;
            EXPECT_EQ(touched, expected) << "pass " << rows[i].passMask << " template " << k;
        }
        EXPECT_EQ(made[i]->CurrentSlot() != before[i], rows[i].touched);
    }
}

TEST_F(MESHTEMPLATETEST, InstancesBeyondSixteenBitIndicesAreLeftOutNotWrapped)
{
    // 30,000 vertices each: two make 60,000, a third would take the total past 65,535.
    constexpr int32_t kVertices = 30000;
    std::vector<MESHVERTEX> big(kVertices, MESHVERTEX{1.0f, 2.0f, 3.0f, 0xFFFFFFFFu, 0.0f, 0.0f});
    // Uses the highest vertex of the instance. For the third instance that would be 60000 + 29999
    // = 89999, which wraps to 24463 in 16 bits and would point into the first instance.
    const uint16_t face[3] = {0, 1, kVertices - 1};
    const SAFEID id = meshes->GetMeshMaster(Material("m")->id, 0, 1, "");
    MESHMASTER* mesh = Template(id);
    MESHRESOURCE* parts[3];
    for (MESHRESOURCE*& p : parts) {
        p = Acquire(id);
        ASSERT_TRUE(p->SetVertexData(big.data(), kVertices, face, 1));
    }
    errors.Take();
    mesh->Render();
    // The totals count packed instances only, so the draw and the helpers that read the buffers
    // never reach for the missing one.
    EXPECT_EQ(mesh->TotalVertices(), 60000);
    EXPECT_EQ(mesh->TotalFaces(), 2);
    EXPECT_EQ(parts[0]->vertexSlot, 0);
    EXPECT_EQ(parts[1]->vertexSlot, 30000);
    // -1 marks an instance that has no place in the buffer.
    EXPECT_EQ(parts[2]->vertexSlot, -1);
    // The packed indices stay in their own instance's range.
    EXPECT_EQ(Indices(mesh), (std::vector<uint16_t>{0, 1, 29999, 30000, 30001, 59999}));
    const std::vector<std::string> reports = errors.Take();
    ASSERT_EQ(reports.size(), 1u); // one per rebuild
    EXPECT_EQ(reports[0], "MESHMASTER::RebuildMesh - m_0_1_: 1 of 3 instances left out, over 65535 vertices");
    const auto draws = Calls({"DrawIndexedPrimitive"});
    ASSERT_FALSE(draws.empty());
    // The vertex count and the two triangles given to the device match the packed totals, not the
    // three instances acquired.
    EXPECT_EQ(draws.back().args, (std::vector<int64_t>{D3DPT_TRIANGLELIST, 0, 0, 60000, 0, 2}));
}

TEST_F(MESHTEMPLATETEST, DataOfAnotherShapeIsRefusedAndTheInstanceStaysParked)
{
    const SAFEID id = meshes->GetMeshMaster(Material("m")->id, 0, 1, "");
    MESHMASTER* mesh = Template(id);
    const std::vector<MESHVERTEX> quad = Quad(0.0f, 0xFFFFFFFFu);
    const std::vector<MESHVERTEX> triangle(3, MESHVERTEX{1.0f, 1.0f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f});
    const uint16_t triangleFace[3] = {0, 1, 2};
    MESHRESOURCE* a = Acquire(id);
    MESHRESOURCE* b = Acquire(id);
    // The first data accepted fixes the template's shape, here 4 vertices and 2 faces, and all
    // later data is measured against it.
    ASSERT_TRUE(a->SetVertexData(quad.data(), 4, kQuadFaces, 2));
    // The first two rows are usable data that differs in both counts or in the faces alone. The
    // other three are unusable in themselves: no vertex pointer, no vertices, a negative face
    // count.
    const struct {
        const MESHVERTEX* vertices;
        int32_t vertexCount;
        const uint16_t* faces;
        int32_t faceCount;
        std::string report;
    } rows[] = {
        {triangle.data(), 3, triangleFace, 1, "MESHRESOURCE::SetVertexData - m_0_1_ takes 4 vertices and 2 faces, not 3 and 1"},
        {quad.data(), 4, kQuadFaces, 1, "MESHRESOURCE::SetVertexData - m_0_1_ takes 4 vertices and 2 faces, not 4 and 1"},
        {nullptr, 4, kQuadFaces, 2, "MESHRESOURCE::SetVertexData - m_0_1_: no usable shape (4 vertices, 2 faces)"},
        {quad.data(), 0, kQuadFaces, 2, "MESHRESOURCE::SetVertexData - m_0_1_: no usable shape (0 vertices, 2 faces)"},
        {quad.data(), 4, kQuadFaces, -1, "MESHRESOURCE::SetVertexData - m_0_1_: no usable shape (4 vertices, -1 faces)"},
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(b->SetVertexData(row.vertices, row.vertexCount, row.faces, row.faceCount));
        // Take also empties the list, so each row is compared with its own single report.
        EXPECT_EQ(errors.Take(), std::vector<std::string>{row.report});
        EXPECT_EQ(b->vertexData, nullptr);
    }
    mesh->Render();
    const std::vector<MESHVERTEX> written = Written(mesh, mesh->CurrentSlot());
    // The refused instance still counts towards the total, 2 * 4 = 8, and fills vertices 4 to 7 as
    // a parked one.
    ASSERT_EQ(written.size(), 8u);
    for (int k = 4; k < 8; ++k)
        EXPECT_EQ(written[size_t(k)].x, -10000.0f);
    EXPECT_EQ(mesh->VerticesPerInstance(), 4);
}

// Unloading needs no device: a renderer whose device can be reported lost.
struct LOSABLERENDERER : RENDERER {
    // Hands back the flag below, which the test flips between rows without any device behind it.
    bool IsDeviceLost() override { return lost; }
    bool lost = false;
};

// Has no fixture, so it sets and restores the globals itself. Each row makes a template, releases
// its only instance and lets idle time pass in the given steps.
TEST(MeshTemplateUnloading, ByRealFrameTimeNotWhileTheDeviceIsLostAndOnRequest)
{
    auto savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
    BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
    {
        LOSABLERENDERER renderer;
        IRESOURCES* savedResources = g_Resources;
        auto registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        g_Renderer = &renderer;
        auto* shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        auto* meshes = new MESHMANAGER();
        registry->AddManager(meshes, "MESH", 0x00);
        const SAFEID material = shaders->CreateAndAddMaster("m")->id;

        // The limit is 3.0 and has to be exceeded: exactly 3.0 is kept, in one step or as 1.5 +
        // 1.5, while 3.001 is unloaded. With the device lost even 10.0 unloads nothing.
        const struct {
            std::vector<float> steps;
            bool lost;
            bool kept;
        } rows[] = {
            {{3.0f}, false, true},
            {{1.5f, 1.5f}, false, true},
            {{3.0f, 0.001f}, false, false},
            {{3.5f}, false, false},
            {{10.0f}, true, true},
        };
        for (const auto& row : rows) {
            const SAFEID id = meshes->GetMeshMaster(material, 0, 1, "u");
            auto* mesh = dynamic_cast<MESHMASTER*>(registry->GetMasterById(id));
            ASSERT_NE(mesh, nullptr);
            RESOURCE* copy = registry->GetResourceById(id);
            copy->SetActive(true);
            // The step is longer than the limit, so it would unload the template if time in use
            // were counted.
            meshes->UpdateWithStep(5.0f); // in use: no idle time
            EXPECT_EQ(mesh->idleTime, 0.0f);
            copy->Release();
            renderer.lost = row.lost;
            for (float step : row.steps)
                meshes->UpdateWithStep(step);
            // The template may be gone by now, so its pointer is only compared here and not
            // followed.
            EXPECT_EQ(registry->GetMasterById(id) == mesh, row.kept) << row.steps.size() << " " << row.lost;
            renderer.lost = false;
            // A template that was kept is removed by hand, so the next row, which asks for the
            // same name, gets a new one with no idle time on it.
            if (row.kept)
                meshes->UnloadMaster(mesh);
        }

        // RemoveCodeBuiltMeshes: the unused templates go, the one in use stays.
        const SAFEID idle = meshes->GetMeshMaster(material, 1, 1, "");
        const SAFEID busy = meshes->GetMeshMaster(material, 2, 1, "");
        RESOURCE* held = registry->GetResourceById(busy);
        ASSERT_NE(held, nullptr);
        // Works at once, without any step: the idle template has gathered no time when it is
        // removed.
        meshes->RemoveCodeBuiltMeshes();
        EXPECT_EQ(registry->GetMasterById(idle), nullptr);
        EXPECT_NE(registry->GetMasterById(busy), nullptr);
        // One in total also shows that the rows above left no template behind.
        EXPECT_EQ(meshes->masterCount, 1);

        // Destroyed while the renderer and both globals are still in place, the same order as in
        // the fixture's TearDown.
        registry.reset();
        g_Resources = savedResources;
        g_Renderer = nullptr;
    }
    BGLOADERS::DefaultEnvironment().processorCount = savedProcessors;
}

} // namespace
