// Particles emitted from a static mesh instance: the instance's command finds the emitter in its
// actor's slot and hands it the template's vertices, carried into the instance's parent space.
#include "../Scene/ActorWorld.h"
#include "../render/RvmTestFixture.h"
#include "RecordingEmitters.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/files/MemoryFileLoader.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "fx/particles/ParticleEmitterManager.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "fx/particles/ParticleSource.h"
#include "fx/particles/RvmParticleSource.h"
#include "render/meshes/RenderVertexModel.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace vossik_test;

namespace {

// Puts a real Direct3D 9 renderer and a static mesh template into the actor world, beside an
// emitter kind that records what it is handed. The mesh file lives in memory, and the emit hook
// connects the mesh's command to the particle code.
struct RvmEmit : ::testing::Test, ACTORWORLD {
    RvmEmit()
    {
        dx9test::Script();
        EXPECT_EQ(device.Init(), 0);
        // Takes the place of the actor world's own camera renderer, because the mesh template
        // needs a device for its buffers. The destructor puts that renderer back.
        g_Renderer = &device;
        const std::string quad = rvmtest::ReadFixture("quad_le.rvm");
        // Stored with its folder, while the template below names the bare file.
        files.Put("data/art/quad_le.rvm", std::vector<uint8_t>(quad.begin(), quad.end()));
        meshes = new RenderVertexModelMANAGER();
        registry->AddManager(meshes, "RenderVertexModel", 0x02);
        emitters = new EMITTERS();
        registry->AddManager(emitters, "EMITTERKIND", 0x10);
        auto* t = static_cast<RenderVertexModelMASTER*>(meshes->CreateAndAddMaster("quad"));
        t->SetFileName(LITESTRING("quad_le.rvm"));
        emitters->CreateAndAddMaster("sparks");
        // The hook is a global shared by the whole process, so the earlier value is kept and
        // restored by the destructor.
        previousHook = g_RvmEmitHook;
        g_RvmEmitHook = &EmitFromStaticMesh;
        errors.Take();
    }
    ~RvmEmit() override
    {
        g_RvmEmitHook = previousHook;
        // The meshes' buffers go back to the renderer before it goes.
        scene.DeleteAllActors();
        // Relies on UnloadMaster taking the template off the list, so that firstMaster moves on
        // until it is null. The actors go first, so none of them still holds an instance of a
        // template being unloaded.
        for (RESOURCEMASTER* m = meshes->firstMaster; m; m = meshes->firstMaster)
            meshes->UnloadMaster(m);
        device.Release();
        SetDirect3DMaker(nullptr);
        // device is a member and is gone before the ACTORWORLD base is destroyed, so the global
        // must point at the base's renderer again by then.
        g_Renderer = &cameraRenderer;
    }
    RENDERERDX9 device;
    MEMORYFILES files;
    RenderVertexModelMANAGER* meshes = nullptr; // owned by the registry
    EMITTERS* emitters = nullptr;
    RVMEMITHOOK previousHook = nullptr;
};

TEST_F(RvmEmit, EmmitParticlesReachesTheEmitterInTheSlot)
{
    // The template was created as "quad" but is looked up by its file name, which is also the name
    // the actor's resource string uses.
    auto* t = static_cast<RenderVertexModelMASTER*>(meshes->FindMaster("quad_le.rvm"));
    ASSERT_NE(t, nullptr);
    auto* loose = dynamic_cast<RenderVertexModelRESOURCE*>(t->AcquireCopy());
    ASSERT_NE(loose, nullptr);
    // An instance acquired straight from its template has no actor and so no slots to search: the
    // call fails with a report whatever the index.
    EXPECT_FALSE(loose->EmmitParticles(0));
    EXPECT_TRUE(rvmtest::Has(errors.Take(), "RenderVertexModelRESOURCE::EmmitParticles> RVM must be attached to an actor"));

    ACTOR* a = Actor("a");
    // Moves the actor away from the origin, so that positions left in the mesh's own space can be
    // told from ones carried into its parent's.
    a->SetPos(VECTOR3(10, 0, 0));
    a->SetResources(0, LITESTRING("RVMP:quad_le.rvm"));
    Prop("box");
    // Slot 1 holds something that is not an emitter, slot 2 the recording emitter. Slots 7 and -1
    // in the table stay empty, which covers an index past the used slots and a negative one.
    a->SetResources(1, LITESTRING("PLCD:box"));
    a->SetResources(2, LITESTRING("PAEM:sparks"));
    auto* copy = dynamic_cast<RenderVertexModelRESOURCE*>(a->GetResourceInSlot(0));
    ASSERT_NE(copy, nullptr);
    struct CASE {
        int slot;
        bool ok;
        const char* report;
    } cases[] = {
        {1, false, "RenderVertexModelRESOURCE::EmmitParticles> Resource must be a particle emitter"},
        {7, false, "RenderVertexModelRESOURCE::EmmitParticles> No resources for that index"},
        {-1, false, "RenderVertexModelRESOURCE::EmmitParticles> No resources for that index"},
        {2, true, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.slot);
        // Emptied for each row, so the successful row can demand that nothing at all was reported.
        errors.Take();
        EXPECT_EQ(copy->EmmitParticles(c.slot), c.ok);
        const auto messages = errors.Take();
        if (c.report) {
            EXPECT_TRUE(rvmtest::Has(messages, c.report));
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
    auto* emitter = dynamic_cast<EMITTERCOPY*>(a->GetResourceInSlot(2));
    ASSERT_NE(emitter, nullptr);
    // One emission for each of the quad's four vertices: the three refused calls above added none.
    ASSERT_EQ(emitter->emitted.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The writer's vertex i sits at (1 + i, 2.5 - 0.5 i, -3 + 0.25 i), texture (0.125 i, 1 - 0.25 i).
        const VECTOR3 expect = copy->LocalToParent(VECTOR3(1.0f + i, 2.5f - 0.5f * i, -3.0f + 0.25f * i));
        ExpectNear(emitter->emitted[size_t(i)], expect);
        // Compared exactly because multiples of 0.125 have no rounding in a float: vertex 3 gives
        // 0.375.
        EXPECT_EQ(emitter->coordinates[size_t(i)].x, 0.125f * i);
    }
    EXPECT_NE(emitter->emitted[0].x, 1.0f) << "carried into the parent's space";
}

// The actor's material commands take a static mesh as a model with swappable materials: the
// mesh answers (no material of that name: false), and only skinned models switch materials on
// and off.
TEST_F(RvmEmit, ActorMaterialCommandsReachTheStaticMesh)
{
    ACTOR* a = Actor("a");
    a->SetResources(0, LITESTRING("RVMP:quad_le.rvm"));
    auto* copy = dynamic_cast<RenderVertexModelRESOURCE*>(a->GetResourceInSlot(0));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->IsReady());
    ASSERT_NE(copy->GetMeshCopy(), nullptr);
    // Kept to show further down that the refused material names left the mesh's material alone.
    const SAFEID before = copy->GetMeshCopy()->GetSubMesh(0)->material;
    auto run = [&](const char* name, std::vector<SRESULT> args) {
        SRESULT head;
        head.SetString(name);
        // The command's own name travels as the first argument, so the values a test passes start
        // at index 1.
        args.insert(args.begin(), head);
        SRESULT result;
        a->RunCommand(result, *FindCommand(a->GetTypeId(), name), CMDARGS(args.data(), uint32_t(args.size()), 1, SAFEID()));
        return result.GetBool();
    };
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
    errors.Take();
    EXPECT_FALSE(run("ChangeResourceMaterial", {number(0), text("0"), text("nosuch")}));
    EXPECT_FALSE(run("ChangeResourceMaterial", {number(0), text("skin"), text("nosuch")}));
    EXPECT_TRUE(run("ResetResourceMaterials", {number(0)}));
    // Succeeds even though no material has that name; the comparison with the earlier material
    // shows that nothing was swapped.
    EXPECT_TRUE(run("ChangeAllMaterials", {text("nosuch")}));
    EXPECT_FALSE(rvmtest::Has(errors.Take(), "does not support shader changes"));
    EXPECT_EQ(copy->GetMeshCopy()->GetSubMesh(0)->material, before);
    EXPECT_FALSE(run("SetMaterialEnabled", {number(0), text("skin"), text("1")}));
    EXPECT_TRUE(rvmtest::Has(errors.Take(),
                             "ACTOR::SetMaterialEnabled> Actor:a Resource[0]:RVMP:quad_le.rvm does not support shader variations"));
}

} // namespace

namespace {

// The particle emitter itself takes a static mesh instance as its source: one particle per
// vertex, where the instance's parent space puts it.
TEST_F(RvmEmit, EmitterBurstsFromTheStaticMeshVertices)
{
    // Registers the real particle emitter for this test in addition to the recording one, since
    // the particles themselves are inspected here.
    auto* particles = new PARTICLEEMITTERMANAGER();
    registry->AddManager(particles, "PARTICLEEMITTER", 0x02);
    auto* t = static_cast<PARTICLEEMITTERMASTER*>(particles->CreateAndAddMaster("burst"));
    // Room for more than the quad's four vertices, so the limit does not cut the burst short.
    t->SetMaxParticles(8);
    // With automatic emission off, the live count of 4 comes from the burst alone.
    t->SetAutoEnabled(false);
    t->SetLifeRange(VECTOR2(10, 10));
    t->SetGravity(VECTOR3());
    auto* emitter = dynamic_cast<PARTICLEEMITTERRESOURCE*>(registry->GetResourceById(t->id));
    ASSERT_NE(emitter, nullptr);
    emitter->SetActive(true);
    // The emitter has to be active and built before it can take a burst.
    ASSERT_TRUE(emitter->Built());
    ACTOR* a = Actor("a");
    a->SetPos(VECTOR3(10, 0, 0));
    a->SetResources(0, LITESTRING("RVMP:quad_le.rvm"));
    auto* mesh = dynamic_cast<RenderVertexModelRESOURCE*>(a->GetResourceInSlot(0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(emitter->EmitFrom(static_cast<RESOURCE*>(mesh)));
    ASSERT_EQ(emitter->LiveCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Particle i belongs to vertex i, so the burst must keep the vertex order. No time passes
        // between the burst and this check, so the positions are still those of the emission.
        ExpectNear(emitter->current()[i].position,
                   mesh->LocalToParent(VECTOR3(1.0f + i, 2.5f - 0.5f * i, -3.0f + 0.25f * i)));
    }
    // This instance came straight from the registry and sits in no actor's slot, so the test gives
    // it back itself.
    emitter->Release();
}

} // namespace
