// Static mesh templates and instances: attributes, dependencies and unloading, the mesh copy in
// the render queue, world matrices against NumPy, tags on their owner, materials and vertices
// handed to particle emitters.
#include "RvmTestFixture.h"

#include "core/objects/SResult.h"

#include <algorithm>
#include <sstream>

namespace rvmtest {
namespace {

// Adds one helper to the shared fixture. The tests use the inherited registry, renderer and
// captured error log, and most call errors.Take() just before the step under test so that messages
// from loading don't count towards it.
class RVMTEMPLATETEST : public RVMTEST {
protected:
    // A template of a fixture with one copy acquired (which loads it).
    RenderVertexModelRESOURCE* Instance(const std::string& fixture, RenderVertexModelMASTER** out = nullptr)
    {
        // The fixture is installed and the file name set before AcquireCopy, because acquiring is
        // what triggers the load and the load needs both.
        Install(fixture);
        RenderVertexModelMASTER* t = Template(fixture);
        t->SetFileName(LITESTRING((fixture + ".rvm").c_str()));
        // The cast gives null when AcquireCopy yields nothing or another kind of object, so
        // callers assert on the result before using it.
        auto* copy = dynamic_cast<RenderVertexModelRESOURCE*>(t->AcquireCopy());
        if (out)
            *out = t;
        // The copy goes back still acquired. A test that needs the template free of copies has to
        // release it and destroy the copies itself.
        return copy;
    }
};

TEST_F(RVMTEMPLATETEST, PriorityListRanksEachValueOnce)
{
    // Commas and white space both separate values. In "3,3,40,-2" the second 3 is dropped as a
    // duplicate, 40 is clamped to 23 and -2 to 0, which leaves 3, 23, 0 in the order of first
    // appearance. An empty text ranks nothing.
    struct CASE {
        const char* text;
        std::vector<int> order;
    } cases[] = {
        {"3,3,40,-2", {3, 23, 0}},
        {"0", {0}},
        {" 5\t2\n5,\r1 ", {5, 2, 1}},
        {"", {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        // The offset of the case in the array makes the template name unique, so no case sees the
        // list set by an earlier one.
        RenderVertexModelMASTER* t = Template(std::string("p") + std::to_string(&c - cases));
        t->SetShadersPriorityList(LITESTRING(c.text));
        ASSERT_EQ(t->GetRankedCount(), int(c.order.size()));
        for (size_t r = 0; r < c.order.size(); ++r) {
            // Order maps rank to part and priority maps part to rank, so each must undo the other.
            // With 5, 2, 1 the order at rank 1 is 2, and the priority of 2 is 1.
            EXPECT_EQ(t->GetOrder(int(r)), c.order[r]);
            EXPECT_EQ(t->GetPriority(c.order[r]), int(r));
        }
    }
    // With a mesh, the parts not listed follow in index order.
    RenderVertexModelMASTER* quad = Load("quad_le");
    // The quad has two parts. Listing only part 1 puts it first, and part 0 is appended, so both
    // are ranked.
    quad->SetShadersPriorityList(LITESTRING("1"));
    EXPECT_EQ(quad->GetRankedCount(), 2);
    EXPECT_EQ(quad->GetOrder(0), 1);
    EXPECT_EQ(quad->GetOrder(1), 0);
}

TEST_F(RVMTEMPLATETEST, AttributesClampCopyAndResolve)
{
    RenderVertexModelMASTER* t = Template("attrs");
    // The count is held within 2 to 32: 1 and -5 come out as 2, 100 as 32, and values inside the
    // range are kept. The last pair leaves 2 on the template, which the check on its copy further
    // down relies on.
    const std::pair<int, int> pieces[] = {{1, 2}, {2, 2}, {16, 16}, {32, 32}, {100, 32}, {-5, 2}};
    for (const auto& [in, out] : pieces) {
        t->SetPiecesCount(in);
        EXPECT_EQ(t->GetPiecesCount(), out) << in;
    }
    t->SetFileName(LITESTRING("props/crate.rvm"));
    EXPECT_STREQ(t->ShortName(), "props/crate.rvm");
    t->SetBatchZSort(7);
    t->SetExtrudeDistance(0.5f);
    t->SetShadersList(LITESTRING("a;b;"));
    t->SetPhysicMaster(LITESTRING("nothing"));
    EXPECT_FALSE(t->GetPhysicMasterId().IsSet()) << "no physics kind here";
    RenderVertexModelMASTER* copy = Template("copy");
    ASSERT_TRUE(copy->CopyFrom(t));
    EXPECT_STREQ(copy->GetFileName().CStr(), "props/crate.rvm");
    EXPECT_EQ(copy->GetPiecesCount(), 2);
    EXPECT_EQ(copy->GetBatchZSort(), 7);
    EXPECT_EQ(copy->GetExtrudeDistance(), 0.5f);
    EXPECT_STREQ(copy->GetShadersList().CStr(), "a;b;");
    // Defaults.
    RenderVertexModelMASTER* d = Template("defaults");
    EXPECT_EQ(d->GetRenderPassesFlags(), 1);
    EXPECT_EQ(d->GetNoRenderPassesFlags(), 0);
    EXPECT_EQ(d->GetGroupCount(), 100);
    EXPECT_EQ(d->GetPhysicFactor(), 1.0f);
    EXPECT_EQ(d->GetBatchTechnique(), RenderVertexModelMASTER::BATCH_NONE);
    EXPECT_STREQ(d->GetShadersPriorityList().CStr(), "0");
}

TEST_F(RVMTEMPLATETEST, ShadersListNamesOnlyTerminatedMaterials)
{
    SHADERMASTER* a = Material("a");
    SHADERMASTER* b = Material("b");
    // A name counts only when a semicolon closes it, so "a;b" uses a alone while "a;b;" uses both.
    // The name zz matches no material created here and adds no dependency.
    struct CASE {
        const char* list;
        int usesA, usesB;
    } cases[] = {{"a;b", 1, 0}, {"a;b;", 1, 1}, {"b;zz;a;", 1, 1}, {"", 0, 0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.list);
        RenderVertexModelMASTER* t = Template(std::string("deps") + std::to_string(&c - cases));
        t->SetShadersList(LITESTRING(c.list));
        // Each material found gets one more use, held by the dependency list. That is why the use
        // counts can be compared directly with the cases.
        t->UpdateDependenciesIdList();
        EXPECT_EQ(int(t->GetDependencies().size()), c.usesA + c.usesB);
        EXPECT_EQ(a->GetUseCount(), c.usesA);
        EXPECT_EQ(b->GetUseCount(), c.usesB);
        t->UpdateDependenciesIdList(); // a filled list is kept
        EXPECT_EQ(a->GetUseCount(), c.usesA);
        // The uses taken for this case are given back by hand. The materials outlive the loop, so
        // without this the counts would build up and the next case would not start from zero.
        for (const SAFEID& id : t->GetDependencies())
            SHADERMASTER::ReleaseById(id);
    }
}

TEST_F(RVMTEMPLATETEST, UnloadReleasesEverythingButNotWhileInstancesExist)
{
    SHADERMASTER* a = Material("quadA");
    RenderVertexModelMASTER* t = nullptr;
    RenderVertexModelRESOURCE* copy = Instance("destruct", &t);
    ASSERT_NE(copy, nullptr);
    t->SetShadersList(LITESTRING("quadA;"));
    ASSERT_NE(t->GetMesh(), nullptr);
    EXPECT_EQ(t->loadState.load(), kMasterLoaded);
    // A copy is still acquired, so the unload must be refused and the mesh left in place.
    EXPECT_FALSE(t->Unload());
    EXPECT_NE(t->GetMesh(), nullptr);

    // The buffer ids are saved now because the mesh is gone after the unload. The renderer is
    // asked for them at the end to show that the buffers went too.
    const SAFEID vertices = t->GetMesh()->GetVertexBufferId();
    const SAFEID pieces = t->GetDestructibleVertexBuffer();
    const SAFEID pieceFaces = t->GetDestructibleFaceBuffer();
    t->UpdateDependenciesIdList();
    // Counted after the dependency list has taken its use, so a complete unload must lower it by
    // exactly one.
    const int uses = a->GetUseCount();
    EXPECT_EQ(t->GetDependencies().size(), 1u);
    // Releasing only gives the copy back. DestroyCopies then brings copiesCreated to zero, which
    // has to happen before the unload can go through.
    copy->Release();
    t->DestroyCopies(true);
    EXPECT_EQ(t->copiesCreated, 0);
    t->Unload();
    EXPECT_EQ(t->GetMesh(), nullptr);
    EXPECT_EQ(t->loadState.load(), 0);
    EXPECT_EQ(a->GetUseCount(), uses - 1);
    EXPECT_TRUE(t->GetTags().empty());
    EXPECT_TRUE(t->GetPieces().empty());
    EXPECT_EQ(renderer.GetVertexBuffer(vertices), nullptr);
    EXPECT_EQ(renderer.GetVertexBuffer(pieces), nullptr);
    EXPECT_EQ(renderer.GetFaceBuffer(pieceFaces), nullptr);
    EXPECT_FALSE(Has(errors.Take(), "with no references"));
}

// ---- instances ----

TEST_F(RVMTEMPLATETEST, ActivateQueuesTheCopyAndDeactivateTakesItOut)
{
    RenderVertexModelRESOURCE* copy = Instance("quad_le");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->IsReady());
    ASSERT_NE(copy->GetMeshCopy(), nullptr);
    // The instance draws its own mesh object, so its world matrix, flags and materials can differ
    // from those of the template.
    EXPECT_NE(copy->GetMeshCopy(), copy->Template()->GetMesh());
    // The queue is compared with its count before activation, so whatever else is already queued
    // does not matter.
    const int32_t before = renderer.GetQueuedCount();
    copy->SetActive(true);
    EXPECT_TRUE(copy->GetMeshCopy()->flags & RENDEROBJECT::kQueued);
    // The flag follows the queued state: set while the copy is active, cleared again when it is
    // taken out.
    EXPECT_TRUE(copy->GetMeshCopy()->releaseOnDestroy);
    EXPECT_EQ(renderer.GetQueuedCount(), before + 1);
    EXPECT_EQ(copy->GetTagCount(), 2);
    copy->SetActive(false);
    EXPECT_FALSE(copy->GetMeshCopy()->flags & RENDEROBJECT::kQueued);
    EXPECT_FALSE(copy->GetMeshCopy()->releaseOnDestroy);
    EXPECT_EQ(renderer.GetQueuedCount(), before);
}

// The NumPy world matrix for a rotation, scale and position.
MATRIX4 NumpyWorld(const QUATERNION& q, const VECTOR3& s, const VECTOR3& p)
{
    std::ostringstream command;
    // Nine significant digits are enough for a float to survive the trip through text unchanged,
    // so the script works on the same inputs as the engine.
    command.precision(9);
    command << "/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/render/rvm_fixtures.py world " << q.x << ' ' << q.y << ' '
            << q.z << ' ' << q.w << ' ' << s.x << ' ' << s.y << ' ' << s.z << ' ' << p.x << ' ' << p.y << ' ' << p.z;
    const testshell::SHELLRESULT r = testshell::Run(command.str());
    EXPECT_EQ(r.code, 0);
    std::istringstream in(r.out);
    MATRIX4 m;
    // The sixteen numbers are read straight into storage order, so the script has to print them in
    // the order of m.
    for (float& f : m.m)
        in >> f;
    return m;
}

TEST_F(RVMTEMPLATETEST, StepsPlaceTheCopyByScaleRotationAndPosition)
{
    RenderVertexModelRESOURCE* copy = Instance("quad_le");
    ASSERT_NE(copy, nullptr);
    copy->SetActive(true);
    // The rotations are unit quaternions. The second has 0.01 + 0.04 + 0.09 + 0.86 = 1, and the
    // third is a quarter turn about y. The uneven scales would expose scale and rotation applied
    // in the wrong order.
    struct CASE {
        QUATERNION rotation;
        VECTOR3 scale, position;
    } cases[] = {
        {QUATERNION(0, 0, 0, 1), {1, 1, 1}, {0, 0, 0}},
        {QUATERNION(0.1f, 0.2f, 0.3f, 0.9273618f), {1, 2, 3}, {4, 5, 6}},
        {QUATERNION(0, 0.7071068f, 0, 0.7071068f), {0.5f, 0.5f, 2}, {-10, 0, 3}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.position.x);
        copy->SetRotation(c.rotation);
        copy->SetScale(c.scale);
        copy->SetPosition(c.position);
        // The setters come first and the step after them. The world matrix, the mesh's matrix and
        // its bounds are all compared in the state the step leaves.
        copy->Step();
        const MATRIX4 expect = NumpyWorld(c.rotation, c.scale, c.position);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(copy->GetWorldMatrix().m[k], expect.m[k], 1e-5f) << k;
        RenderMesh* mesh = copy->GetMeshCopy();
        // 64 bytes are the sixteen floats. The mesh must hold the very same matrix, so no
        // tolerance is allowed, unlike the comparison with NumPy.
        EXPECT_EQ(0, std::memcmp(mesh->world.m, copy->GetWorldMatrix().m, 64));
        // The expected bounds start from the template's local box and use the copy's own matrix,
        // so the corners can be compared exactly.
        BOUNDSBOX box = copy->Template()->LocalBox();
        box.Transform(copy->GetWorldMatrix());
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(mesh->bounds.corners[k].x, box.corners[k].x);
            EXPECT_EQ(mesh->bounds.corners[k].z, box.corners[k].z);
        }
        EXPECT_TRUE(mesh->flags & RENDEROBJECT::kQueued);
    }
}

TEST_F(RVMTEMPLATETEST, TagsAreFoundByExactNameAndFollowTheirOwner)
{
    RenderVertexModelRESOURCE* copy = Instance("quad_le");
    ASSERT_TRUE(copy && copy->IsReady());
    errors.Take();
    // The lookup respects case: "top" finds nothing and reports it, while "Top" below succeeds.
    EXPECT_EQ(copy->GetTag("top"), nullptr);
    EXPECT_TRUE(Has(errors.Take(), "RenderVertexModelRESOURCE::GetTag> tag top not found for model:RVMP:quad_le"));
    // The caller owns the tag it gets back, hence the unique_ptr.
    std::unique_ptr<ATTACHABLETAG> tag(copy->GetTag("Top"));
    ASSERT_NE(tag, nullptr);
    auto* rvmTag = static_cast<RVMTag*>(tag.get());
    EXPECT_EQ(rvmTag->owner, copy->id);
    const struct {
        QUATERNION rotation;
        VECTOR3 position;
    } places[] = {{QUATERNION(0, 0, 0, 1), {0, 0, 0}}, {QUATERNION(0, 0.7071068f, 0, 0.7071068f), {10, 0, -2}}};
    // The same tag object is used for both places. It has to work out its position from the owner
    // on each call, since a value stored at creation would fail the second round.
    for (const auto& p : places) {
        copy->SetRotation(p.rotation);
        copy->SetPosition(p.position);
        const VECTOR3 expect = copy->LocalToParent(VECTOR3(1, 2, 3));
        const VECTOR3 got = rvmTag->GetPosition();
        EXPECT_FLOAT_EQ(got.x, expect.x);
        EXPECT_FLOAT_EQ(got.y, expect.y);
        EXPECT_FLOAT_EQ(got.z, expect.z);
        const QUATERNION q = rvmTag->GetOrientation();
        // A quaternion and its negative describe the same rotation, so the absolute value of the
        // dot product is compared with 1.
        EXPECT_NEAR(std::fabs(q.x * p.rotation.x + q.y * p.rotation.y + q.z * p.rotation.z + q.w * p.rotation.w), 1.0f,
                    1e-5f)
            << "an identity tag turns with its owner";
    }
    std::unique_ptr<ATTACHABLETAG> scaled(copy->GetTag("Scaled"));
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->GetWorldScale().y, 2.0f);
}

TEST_F(RVMTEMPLATETEST, ShaderNamesInContextAndMaterialOperations)
{
    SHADERMASTER* other = Material("other");
    RenderVertexModelRESOURCE* copy = Instance("quad_le");
    ASSERT_TRUE(copy && copy->IsReady());
    RenderVertexModelMASTER* t = copy->Template();
    ASSERT_EQ(t->GetShaderIds().size(), 2u);
    errors.Take();
    // The digits after "shader" index the template's shader ids. With two ids, 1 is the last valid
    // index, so 2 and -1 below are both refused.
    EXPECT_EQ(copy->FindObjectInMyContext("shader1"), registry->GetMasterById(t->GetShaderIds()[1]));
    EXPECT_TRUE(errors.Take().empty());
    for (const char* name : {"shader2", "shader-1"}) {
        EXPECT_EQ(copy->FindObjectInMyContext(name), nullptr);
        const auto messages = errors.Take();
        EXPECT_TRUE(Has(messages, "RenderVertexModelRESOURCE::FindObjectInMyContext> Invalid shader index"));
        EXPECT_TRUE(Has(messages, std::string("Could not find:") + name));
    }
    // A name without the shader prefix gives only the general message.
    EXPECT_EQ(copy->FindObjectInMyContext("wheel"), nullptr);
    EXPECT_TRUE(Has(errors.Take(), "Could not find:wheel"));

    RenderMesh* mesh = copy->GetMeshCopy();
    EXPECT_STREQ(copy->GetMaterialName(1), "quadB");
    EXPECT_EQ(copy->GetMaterialName(2), nullptr);
    EXPECT_EQ(copy->GetMaterialCount(), 2);
    EXPECT_FALSE(copy->ChangeMaterial(0, "nosuch"));
    // The old name is matched without regard to case, so "QUADB" finds quadB. Only submesh 1
    // changes, and submesh 0 keeps the template's material.
    EXPECT_TRUE(copy->ChangeMaterialByName("QUADB", "other"));
    EXPECT_EQ(mesh->GetSubMesh(1)->material, other->id);
    EXPECT_EQ(mesh->GetSubMesh(0)->material, t->GetShaderIds()[0]);
    EXPECT_FALSE(copy->ChangeMaterialByName("nothere", "other"));
    EXPECT_TRUE(copy->ChangeAllMaterials("other"));
    EXPECT_EQ(copy->GetOverrideMaterial(), other->id);
    EXPECT_EQ(mesh->GetSubMesh(0)->material, other->id);
    // Resetting clears the override and puts the template's ids back, including on submesh 1,
    // which had been changed twice.
    copy->ResetMaterials();
    EXPECT_FALSE(copy->GetOverrideMaterial().IsSet());
    EXPECT_EQ(mesh->GetSubMesh(0)->material, t->GetShaderIds()[0]);
    EXPECT_EQ(mesh->GetSubMesh(1)->material, t->GetShaderIds()[1]);

    auto* a = dynamic_cast<SHADERMASTER*>(registry->GetMasterById(t->GetShaderIds()[0]));
    ASSERT_NE(a, nullptr);
    const RGB before = a->GetEmissiveColor();
    // The colour is set through the copy but read from the material in the registry: the change
    // lands on the shared material, so it needs restoring afterwards.
    copy->SetEmissiveColor(RGB{10, 20, 30});
    EXPECT_EQ(a->GetEmissiveColor().g, 20);
    copy->RestoreEmissiveColor();
    EXPECT_EQ(a->GetEmissiveColor().g, before.g);
    copy->SetSpecularColor(RGB{1, 2, 3});
    EXPECT_EQ(a->GetSpecularColor().b, 3);
    copy->RestoreSpecularColor();
    EXPECT_EQ(a->GetSpecularColor().b, 0);
}

TEST_F(RVMTEMPLATETEST, FillBufferWithVertexDataCopiesSupportedFormats)
{
    struct CASE {
        const char* fixture;
        int tangents;
        int32_t format;
        bool supported;
    } cases[] = {
        {"axes2", 0, 2, true},  {"axes3", 0, 3, true},   {"axes5", 0, 5, true},  {"axes6", 0, 6, true},
        {"axes8", 1, 8, true},  {"axes9", 1, 9, true},   {"axes1", 0, 1, false}, {"axes11", 1, 11, false},
        {"packed14", 1, 14, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.fixture);
        RenderVertexModelMASTER* t = Load(c.fixture, c.tangents);
        ASSERT_EQ(t->GetTargetFormat(), c.format);
        VECTOR3 positions[16];
        VECTOR2 uvs[16];
        // The fixture's x values start at 1, so -7 marks positions that were never written.
        std::fill(std::begin(positions), std::end(positions), VECTOR3(-7.0f, -7.0f, -7.0f));
        errors.Take();
        const int32_t got = t->FillBufferWithVertexData(positions, 16, uvs);
        const auto messages = errors.Take();
        // The comparison works both ways: an unsupported format must report, and a supported one
        // must stay silent.
        EXPECT_EQ(Has(messages, std::string("RenderVertexModelMASTER::FillBufferWithVertexData> RVFormat not supported "
                                            "(RVMP:") + c.fixture + ")"),
                  !c.supported);
        if (!c.supported) {
            // For an unsupported format the result is the capacity passed in, 16, not zero. The
            // return value alone therefore does not tell whether anything was copied.
            EXPECT_EQ(got, 16);
            EXPECT_NE(positions[0].x, 1.0f) << "nothing copied";
            continue;
        }
        EXPECT_EQ(got, 4);
        // The expected values follow the vertex index. Vertex 2 has x = 3, y = 1.5, u = 0.25 and v
        // = 0.5, so a wrong stride or offset in a format shows up at once.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(positions[i].x, 1.0f + float(i));
            EXPECT_EQ(positions[i].y, 2.5f - 0.5f * float(i));
            EXPECT_EQ(uvs[i].x, 0.125f * float(i));
            EXPECT_EQ(uvs[i].y, 1.0f - 0.25f * float(i));
        }
    }
}

// A vertex buffer locked by someone else (as by a load building its vertices) stays locked: a
// failed lock is not undone by an unlock of the other's.
TEST_F(RVMTEMPLATETEST, FillBufferWithVertexDataLeavesALockItDidNotTake)
{
    RenderVertexModelMASTER* t = Load("axes2", 0);
    RenderVertexBuffer* b = t->GetMesh() ? renderer.GetVertexBuffer(t->GetMesh()->GetVertexBufferId()) : nullptr;
    ASSERT_NE(b, nullptr);
    // The test takes the lock itself, so the fill below cannot get one.
    ASSERT_NE(b->LockElements(0), nullptr);
    errors.Take();
    VECTOR3 positions[4];
    std::fill(std::begin(positions), std::end(positions), VECTOR3(-7.0f, -7.0f, -7.0f));
    // The uv target may be null. The result is again the capacity, although nothing was written.
    EXPECT_EQ(t->FillBufferWithVertexData(positions, 4, nullptr), 4);
    EXPECT_TRUE(Has(errors.Take(), "could not lock vertex buffer"));
    EXPECT_NE(positions[0].x, 1.0f) << "nothing copied";
    b->Unlock(); // still this test's lock: no report
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(RVMTEMPLATETEST, InstanceWithoutAMeshReportsAndSteppingItSaysSo)
{
    Install("empty");
    RenderVertexModelMASTER* t = Template("empty");
    t->SetFileName(LITESTRING("empty.rvm"));
    auto* copy = dynamic_cast<RenderVertexModelRESOURCE*>(t->AcquireCopy());
    ASSERT_NE(copy, nullptr);
    errors.Take();
    // Acquiring succeeds even without a mesh, and it is Init that fails and names the master.
    EXPECT_FALSE(copy->Init());
    EXPECT_TRUE(Has(errors.Take(), "RenderVertexModelRESOURCE::Init> null mesh (Master:RVMP:empty.rvm)"));
    // The copy is activated despite the failed Init, so that the step reaches the missing mesh and
    // reports it.
    copy->SetActive(true);
    copy->Step();
    EXPECT_TRUE(Has(errors.Take(), "Stepping null rendervertexmodel:RVMP:empty.rvm"));
    // Tag lookup and material changes must also cope with the missing mesh, answering null and
    // false.
    EXPECT_EQ(copy->GetTag("Top"), nullptr);
    EXPECT_FALSE(copy->ChangeAllMaterials("x"));
}

} // namespace
} // namespace rvmtest
