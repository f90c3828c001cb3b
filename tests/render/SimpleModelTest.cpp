// Simple-model templates and instances over the mesh kind on the recording back end: the mesh
// template each instance draws through, custom data, colour and the forwarded transform.
#include "Dx9StateFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/objects/RunnerRegistry.h"
#include "render/meshes/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/shaders/ShaderManager.h"
#include "render/shaders/ShaderMaster.h"
#include "render/meshes/SimpleModel.h"

#include <algorithm>

using namespace vossik;
using namespace dx9test;

namespace {

// Checks simple models down to the mesh part they draw through. Each test makes a template by
// name, takes an instance of it from the registry, activates it and then looks at the mesh
// template and part behind it. The fixture builds a fresh registry with shader, mesh and model
// managers and puts it in the process-wide g_Resources for the length of one test. The initialiser
// below is a comma expression, so the render kinds are installed during static initialisation,
// before any test body runs.
const bool g_installed = (InstallRenderKinds(), true);

// Matches a substring, so a test names only the telling part of a message. An empty list gives
// false.
bool Has(const std::vector<std::string>& messages, const std::string& text)
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

class SIMPLEMODELTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        // The loader environment is shared by the whole process, so the old function is kept for
        // TearDown to put back.
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        // With no processors a queued load stays queued until a test runs it through LoadNow; the
        // tests can therefore look at the state before and after it.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = std::make_unique<RESOURCES>();
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        meshes = new MESHMANAGER();
        registry->AddManager(meshes, "MESH", 0x00);
        models = new SIMPLEMODELMANAGER();
        registry->AddManager(models, "SIMPLEMODEL", 0x02);
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        g_Renderer = &renderer;
        // Templates that are never given a material resolve to this one, so it has to exist before
        // a test makes its first model.
        material = static_cast<SHADERMASTER*>(shaders->CreateAndAddMaster("default"));
        // Drops what the set-up reported, so that a test sees only its own messages.
        errors.Take();
    }
    void TearDown() override
    {
        // The registry takes its managers and their templates with it, so it goes while g_Renderer
        // and g_Resources are still set for any destructor that uses them.
        registry.reset();
        g_Renderer = nullptr;
        g_Resources = m_savedResources;
        BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        DX9STATETEST::TearDown();
    }
    SIMPLEMODELMASTER* Template(const char* name)
    {
        return static_cast<SIMPLEMODELMASTER*>(models->CreateAndAddMaster(name));
    }
    // Returns null when the registry has no simple model for the template's id. Pass activate =
    // false to change the instance before it first gets a mesh.
    SIMPLEMODELRESOURCE* Instance(SIMPLEMODELMASTER* t, bool activate = true)
    {
        auto* m = dynamic_cast<SIMPLEMODELRESOURCE*>(registry->GetResourceById(t->id));
        if (m) {
            EXPECT_TRUE(m->IsReady());
            if (activate)
                m->SetActive(true);
        }
        return m;
    }
    MESHMASTER* MeshTemplateOf(SIMPLEMODELRESOURCE* m)
    {
        return dynamic_cast<MESHMASTER*>(registry->GetMasterById(m->GetMeshTemplate()));
    }

    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* shaders = nullptr;      // owned by the registry
    MESHMANAGER* meshes = nullptr;         // owned by the registry
    SIMPLEMODELMANAGER* models = nullptr;  // owned by the registry
    SHADERMASTER* material = nullptr;

private:
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

// A unit square in the xy plane, cut along the diagonal from 0 to 2. Calls pass 4 vertices and 2
// faces, a face being three indices.
const VECTOR3 kQuad[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const uint16_t kQuadFaces[6] = {0, 1, 2, 0, 2, 3};

TEST_F(SIMPLEMODELTEST, InstanceDrawsItsShapeThroughASuffixedMeshTemplate)
{
    // The name alone picks the shape; nothing else here says cylinder.
    SIMPLEMODELMASTER* t = Template("cylinder");
    SIMPLEMODELRESOURCE* m = Instance(t);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(t->IsMaterialAcquired());
    EXPECT_EQ(t->GetMaterial(), material->id);
    // Its load waits for the material, then only marks it loaded.
    ASSERT_NE(t->LoadingItem(), nullptr);
    // LoadNow runs the queued item on this thread, and the drain completes it before the state is
    // read.
    registry->Loaders().LoadNow(t->LoadingItem());
    registry->Loaders().DrainDoneList();
    EXPECT_EQ(t->loadState.load(), kMasterLoaded);
    EXPECT_EQ(m->MeshSuffix(), "__spl_cylinder");
    MESHMASTER* mesh = MeshTemplateOf(m);
    ASSERT_NE(mesh, nullptr);
    // The name joins the material, the z-sort value (0 here), a further 1 and the mesh suffix. The
    // three underscores are one separator and the two that begin the suffix.
    EXPECT_STREQ(mesh->ShortName(), "default_0_1___spl_cylinder");
    MESHRESOURCE* part = m->GetMesh();
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->Active());
    // Compares addresses: the part points into the shared shape table and holds no copy of its
    // own.
    EXPECT_EQ(part->vertexData, GetSimpleShape(SHAPE_CYLINDER).vertices.data());
    EXPECT_EQ(mesh->VerticesPerInstance(), 26);
    EXPECT_EQ(mesh->FacesPerInstance(), 48);

    // The next step forwards every transform value once.
    m->SetPosition(VECTOR3(1, 2, 3));
    m->SetScale(VECTOR3(2, 2, 2));
    m->SetOpacity(0.5f);
    m->Step();
    EXPECT_EQ(part->position.x, 1.0f);
    EXPECT_EQ(part->position.z, 3.0f);
    EXPECT_EQ(part->scale.y, 2.0f);
    // 0.5 of 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(part->alpha, 127);
    // A marker written behind the model's back. Had the second Step forwarded the position again,
    // x would be 1 and not 9.
    part->position = VECTOR3(9, 9, 9);
    m->Step(); // nothing changed: nothing forwarded
    EXPECT_EQ(part->position.x, 9.0f);

    m->SetActive(false);
    EXPECT_EQ(m->GetMesh(), nullptr);
    m->Release();
    // With the instance deactivated and released, destroying the copies also lets go of the
    // material and takes the load state back to 0.
    t->DestroyCopies(true);
    EXPECT_FALSE(t->IsMaterialAcquired());
    EXPECT_EQ(t->loadState.load(), 0);
}

TEST_F(SIMPLEMODELTEST, ColourBeforeActivationShowsAtFirstStep)
{
    SIMPLEMODELRESOURCE* m = Instance(Template("box"), false);
    ASSERT_NE(m, nullptr);
    // Red sits in the lowest byte: 0x00302010 is red 0x10, green 0x20, blue 0x30.
    m->SetColor(0x00302010);
    m->SetActive(true);
    MESHRESOURCE* part = m->GetMesh();
    ASSERT_NE(part, nullptr);
    // Activation alone does not pass the colour on; the part has no override until the first Step.
    EXPECT_FALSE(part->colorOverride);
    m->Step();
    EXPECT_TRUE(part->colorOverride);
    EXPECT_EQ(part->red, 0x10);
    EXPECT_EQ(part->green, 0x20);
    EXPECT_EQ(part->blue, 0x30);
    // While drawing, a change goes to the mesh at once.
    m->SetColor(0x000000FF);
    EXPECT_EQ(part->red, 0xFF);
    EXPECT_EQ(part->green, 0);
}

TEST_F(SIMPLEMODELTEST, CustomWithoutDataReportsThenDrawsWhenDataArrives)
{
    SIMPLEMODELMASTER* t = Template("customWall");
    SIMPLEMODELRESOURCE* m = Instance(t);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(Has(errors.Take(), "custom simple model without mesh data!!"));
    EXPECT_EQ(m->GetMesh(), nullptr);

    // The last argument chooses the owner of the data: false keeps it in this instance, true
    // stores it in the template. The instance is already active, so its mesh appears without
    // another SetActive.
    m->SetCustomData(kQuad, 4, kQuadFaces, 2, false);
    MESHRESOURCE* part = m->GetMesh();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->vertexData[2].x, 1.0f);
    EXPECT_EQ(part->vertexData[2].y, 1.0f);
    // Its own shape: a mesh template of its own, named with its serial.
    EXPECT_EQ(m->MeshSuffix(), "__spl_customWall_" + std::to_string(m->id.serial));
    EXPECT_EQ(MeshTemplateOf(m)->VerticesPerInstance(), 4);

    // A second instance with another shape does not collide with the first.
    SIMPLEMODELRESOURCE* other = Instance(t);
    const VECTOR3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const uint16_t triFace[3] = {0, 1, 2};
    other->SetCustomData(tri, 3, triFace, 1, false);
    ASSERT_NE(other->GetMesh(), nullptr);
    // The serial in the suffix keeps the two apart. Under one shared name, the 3-vertex shape
    // would meet a mesh template built for 4.
    EXPECT_NE(other->GetMeshTemplate(), m->GetMeshTemplate());
    EXPECT_EQ(MeshTemplateOf(other)->VerticesPerInstance(), 3);
    EXPECT_FALSE(Has(errors.Take(), "shape"));
}

TEST_F(SIMPLEMODELTEST, TemplateCustomDataAndRefusals)
{
    // Another spelling than customWall above: the custom prefix is found whatever its case.
    SIMPLEMODELMASTER* t = Template("CUSTOMwall");
    SIMPLEMODELRESOURCE* m = Instance(t);
    // Activating a custom model without data reports an error, which is not the subject here.
    errors.Take();
    // An index past the vertices is refused and draws nothing.
    const uint16_t past[6] = {0, 1, 2, 0, 2, 4};
    // Four vertices allow indices 0 to 3, and the last index is 4. The number after "vertex" in
    // the message is the vertex count, as the empty case below shows with 0.
    m->SetCustomData(kQuad, 4, past, 2, true);
    EXPECT_TRUE(Has(errors.Take(), "invalid custom data in master! faces 2 vertex 4"));
    EXPECT_FALSE(t->HasCustom());
    EXPECT_EQ(m->GetMesh(), nullptr);
    m->SetCustomData(kQuad, 4, past, 2, false);
    EXPECT_TRUE(Has(errors.Take(), "invalid custom data! faces 2 vertex 4"));
    m->SetCustomData(kQuad, 0, kQuadFaces, 2, false);
    EXPECT_TRUE(Has(errors.Take(), "invalid custom data! faces 2 vertex 0"));

    m->SetCustomData(kQuad, 4, kQuadFaces, 2, true);
    EXPECT_TRUE(t->HasCustom());
    ASSERT_NE(m->GetMesh(), nullptr);
    // Data held by the template is shared by address, and the suffix therefore carries no instance
    // serial.
    EXPECT_EQ(m->GetMesh()->vertexData, t->GetCustom().vertices.data());
    EXPECT_EQ(m->MeshSuffix(), "__spl_CUSTOMwall");
}

TEST_F(SIMPLEMODELTEST, UnknownMaterialIsReportedAndNameCleared)
{
    // Materials come from template files: an unknown name is not made on demand.
    if (runner::SHADERMASTER.id == kUndefinedClassId)
        RegisterRunner(runner::SHADERMASTER);
    // Adds the flag to those already set. The change ends with this test's registry.
    registry->SetKindFlags(shaders->GetTypeId(), registry->GetKindFlags(shaders->GetTypeId()) | kKindHasTemplateFile);
    SIMPLEMODELMASTER* t = Template("Box");
    // Fixed shape names do depend on case: "Box" is not "box" and falls back to the sphere, hence
    // the 42 vertices at the end.
    EXPECT_EQ(t->Shape(), SHAPE_SPHERE);
    t->SetMaterial("nosuch");
    EXPECT_TRUE(Has(errors.Take(), "SIMPLEMODELMASTER - SHADER NOT VALID:nosuch"));
    EXPECT_STREQ(t->GetMaterialName(), "");
    shaders->CreateAndAddMaster("red");
    t->SetMaterial("red");
    EXPECT_STREQ(t->GetMaterialName(), "red");
    EXPECT_TRUE(errors.Take().empty());
    SIMPLEMODELRESOURCE* m = Instance(t);
    ASSERT_NE(m->GetMesh(), nullptr);
    EXPECT_STREQ(MeshTemplateOf(m)->ShortName(), "red_0_1___spl_Box");
    EXPECT_EQ(MeshTemplateOf(m)->VerticesPerInstance(), 42);
}

TEST_F(SIMPLEMODELTEST, ZSortMovesToAnotherMeshTemplate)
{
    SIMPLEMODELRESOURCE* m = Instance(Template("tri"));
    const SAFEID before = m->GetMeshTemplate();
    // The z-sort value is part of the mesh template's name, so an active instance has to change
    // from default_0_1 to default_7_1 and still have a mesh afterwards.
    m->SetZSort(7);
    EXPECT_NE(m->GetMeshTemplate(), before);
    ASSERT_NE(m->GetMesh(), nullptr);
    EXPECT_STREQ(MeshTemplateOf(m)->ShortName(), "default_7_1___spl_tri");
}

} // namespace
