// The material managers (their classes, the "default" material, refreshing every material, the
// kind's registration) and the Direct3D 9 material fields (substitute, material record, the
// destruction report).
#include "MaterialFixture.h"

#include "Resources/system/ResourceKinds.h"
#include "core/kernel/PluginFactoryTable.h"
#include "render/RenderKinds.h"
#include "render/dx9/RendererDX9.h"

#include <cstring>

using namespace dx9test;

namespace {

// A manager whose creation yields nothing.
class BARRENMANAGER : public SHADERMANAGER {
public:
    // Lets CreateDefaultMaterial run its failure path: the manager asks for a material, gets null,
    // and has to report that instead of using the pointer.
    RESOURCEMASTER* CreateMaster(const char*) override { return nullptr; }
};

TEST_F(MATERIALTEST, EachManagerMakesItsOwnClassAndTheKindIsRegistered)
{
    SHADERMANAGER plain;
    SHADERDX9MANAGER dx9;
    // The cast gives both list elements the same pointer type; without it the braced list has no
    // single element type and the loop does not compile. Both managers must answer the same type
    // code and id, since they serve one resource kind.
    for (SHADERMANAGER* m : {&plain, static_cast<SHADERMANAGER*>(&dx9)}) {
        EXPECT_STREQ(m->GetTypeCode(), "SHDR");
        EXPECT_EQ(m->GetTypeId(), runner::SHADERMASTER.id);
    }
    // CreateMaster hands over a raw pointer and the test becomes its owner, so each result goes
    // straight into a unique_ptr and is freed even when an assertion returns early.
    std::unique_ptr<RESOURCEMASTER> a(plain.CreateMaster("a")), b(dx9.CreateMaster("b"));
    ASSERT_TRUE(a && b);
    const RESOURCEMASTER &madeA = *a, &madeB = *b; // (typeid of a call's result: a warning)
    EXPECT_EQ(typeid(madeA), typeid(SHADERMASTER));
    EXPECT_EQ(typeid(madeB), typeid(SHADERDX9MASTER));

    // The engine's default factory, then the Direct3D 9 layer's.
    int kind = -1;
    // The kind is looked up by its type name because its place in the table is not fixed here. The
    // -1 start value makes a missing row fail the assertion below before it can be used as an
    // index.
    for (int i = 0; i < kEngineKindCount; ++i)
        if (std::strcmp(kEngineKinds[i].typeName, "SHADER") == 0)
            kind = i;
    ASSERT_GE(kind, 0);
    EXPECT_STREQ(kEngineKinds[kind].tag, "SHDR");
    // The template-file property is a separate field, so it is merged with the base flags before
    // the comparison. Either part being wrong changes the combined value.
    EXPECT_EQ(kEngineKinds[kind].baseFlags | (kEngineKinds[kind].hasTemplateFile ? kKindHasTemplateFile : 0), 0x14u);
    // The factory table outlives this test, and the two install calls below replace the entry for
    // this kind. The old factory is kept so that the last line can put it back for the tests that
    // follow.
    const KINDFACTORY saved = GetEngineKindFactory(kind);
    InstallRenderKinds();
    // The factory is called with the kind's own row and returns a new manager that the unique_ptr
    // owns.
    std::unique_ptr<RESOURCEMANAGER> engine(GetEngineKindFactory(kind)(kEngineKinds[kind]));
    ASSERT_NE(engine, nullptr);
    const RESOURCEMANAGER& engineMade = *engine;
    EXPECT_EQ(typeid(engineMade), typeid(SHADERMANAGER));
    // The order matters: this installation has to replace the engine's factory for the same row.
    // The same lookup that gave a SHADERMANAGER a moment ago must now give a SHADERDX9MANAGER.
    InstallDirect3D9Platform();
    std::unique_ptr<RESOURCEMANAGER> layer(GetEngineKindFactory(kind)(kEngineKinds[kind]));
    ASSERT_NE(layer, nullptr);
    const RESOURCEMANAGER& layerMade = *layer;
    EXPECT_EQ(typeid(layerMade), typeid(SHADERDX9MANAGER));
    SetEngineKindFactory("SHADER", saved);
}

TEST_F(MATERIALTEST, DefaultMaterialIsMadeOnceWithItsSettings)
{
    // A creation that yields nothing, while no "default" exists yet.
    BARRENMANAGER barren;
    barren.CreateDefaultMaterial();
    // Take is compared as a whole list, so a second message would fail here as well as a missing
    // one.
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"could not create default shader!"});

    materials->CreateDefaultMaterial();
    auto* m = static_cast<SHADERMASTER*>(materials->FindMaster("default"));
    ASSERT_NE(m, nullptr);
    // The count is taken while "default" already exists. OnMastersLoaded must notice that and add
    // nothing, so the count stays the same.
    const int32_t count = materials->masterCount;
    materials->OnMastersLoaded();
    EXPECT_EQ(materials->masterCount, count);
    // Several of these settings differ from what a fresh material holds: Lighting is 0 instead of
    // 1, RenderLines 1 instead of 0, Filtering none instead of trilineal and Fog 0 instead of 1.
    // Those rows show that the settings were really applied.
    const struct {
        const char* name;
        const char* text;
    } rows[] = {
        {"Lighting", "0"},        {"Culling", "none"},       {"RenderLines", "1"},      {"Filtering", "none"},
        {"ZWrite", "1"},          {"ZTest", "1"},            {"ShadowTest", "0"},       {"AlphaTest", "1"},
        {"Fog", "0"},             {"Blend", "blend"},        {"DiffuseAlpha", "255"},   {"Layers", "1"},
        {"LayersBlend", "multiply"}, {"LayersSource", "diffuse"}, {"LayersUVEffect", "none"},
        {"ShifterScale", "1.0000 1.0000"}, {"FlipX", "1"},   {"FlipY", "1"},            {"RenderPassesFlags", "1"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Text(m, r.name), r.text) << r.name;
    // The errors list was emptied after the failing manager, so anything found here would come
    // from making or reading the real default material.
    EXPECT_TRUE(errors.Take().empty());
}

// A refresh prepares the materials in use again, so their changed settings take effect, and
// leaves idle ones alone: nothing is built for them only to be freed at once.
TEST_F(MATERIALTEST, RefreshPreparesUsedMaterialsAndLeavesIdleOnes)
{
    TEXTUREMASTER* idleTexture = ColorTexture("idle_t");
    TEXTUREMASTER* usedTexture = ColorTexture("used_t");
    SHADERDX9MASTER* idle = Material("idle");
    // The idle material gets a texture name and a blend that would both show if it were prepared:
    // the texture would gain a use and the material would stop being opaque.
    idle->SetLayersDiffuseName(0, "idle_t");
    idle->SetBlend(SHADERMASTER::BLEND_ADD);
    SHADERDX9MASTER* used = Material("used");
    used->SetLayersDiffuseName(0, "used_t");
    // The first use prepares the material while its blend is still the default, so it is judged
    // opaque at this point.
    used->Acquire();
    Load(usedTexture);
    used->SetBlend(SHADERMASTER::BLEND_ADD); // not seen until prepared again
    // The opaque answer is worked out during preparation and kept, not computed from the current
    // blend. That is why the add blend set just above does not show yet.
    EXPECT_TRUE(used->IsOpaque());
    materials->RefreshAllMaterials();
    EXPECT_TRUE(idle->IsOpaque()); // not prepared
    EXPECT_EQ(idle->GetUseCount(), 0);
    EXPECT_FALSE(idle->TexturesBuilt());
    EXPECT_EQ(idleTexture->GetUseCount(), 0);
    // Preparing again must leave the owner's single use as it was; a lost or an added use would
    // unbalance the Release below.
    EXPECT_EQ(used->GetUseCount(), 1);
    EXPECT_FALSE(used->IsOpaque()); // prepared again: the blend now counts
    EXPECT_TRUE(used->TexturesBuilt());
    // A rebuild that took the texture again without giving back the earlier use would leave 2
    // here.
    EXPECT_EQ(usedTexture->GetUseCount(), 1);
    used->Release();
    EXPECT_EQ(usedTexture->GetUseCount(), 0);
}

TEST_F(MATERIALTEST, EachClassReportsItsMissingParent)
{
    // Registered into a scratch registry whose parent rows are not there yet.
    RUNNERCLASS parent{"SCRATCHPARENT", "SCRATCHPARENT", nullptr, nullptr, nullptr};
    // Both classes go through the same check, the base material class and the Direct3D 9 one
    // derived from it.
    for (const RUNNERCLASS* cls : {&runner::SHADERMASTER, &SHADERDX9MASTER::s_runner}) {
        SCOPED_TRACE(cls->typeName);
        // The class description is copied before its parent is changed, so the shared description
        // used by the rest of the program keeps its real parent.
        RUNNERCLASS copy = *cls;
        copy.parent = &parent;
        // The registry is global. Putting the old count back after the call drops whatever row the
        // registration may have added, so the copy, a local of this loop, is not left registered.
        const int32_t count = g_RunnerRegistry.count;
        RegisterRunner(copy);
        g_RunnerRegistry.count = count;
        EXPECT_EQ(errors.Take(), std::vector<std::string>{std::string(cls->typeName) + "::CMD_init> father type of " +
                                                          cls->typeName +
                                                          " should be defined before (or is incorrectly defined)!"});
    }
}

TEST_F(MATERIALTEST, SubstituteHoldsOneUseWhileTheMaterialIsInUse)
{
    SHADERDX9MASTER* m = Material("m");
    SHADERDX9MASTER* a = Material("a");
    SHADERDX9MASTER* b = Material("b");
    m->SetDX7Shader("a"); // idle: kept without a use
    EXPECT_EQ(m->GetSubstitute(), a);
    EXPECT_EQ(a->GetUseCount(), 0);
    m->Acquire();
    // Naming the same substitute again while the material is in use must settle at one use on it
    // and not stack a second one. The substitute's own count and the material's record of what it
    // holds are checked against each other.
    m->SetDX7Shader("a");
    EXPECT_EQ(a->GetUseCount(), 1);
    EXPECT_EQ(m->GetSubstituteUses(), 1);
    m->SetDX7Shader("b"); // drops the use on a first
    EXPECT_EQ(a->GetUseCount(), 0);
    EXPECT_EQ(b->GetUseCount(), 1);
    // An unknown name still replaces the old substitute: the use on b is given back, the pointer
    // becomes null and the missing flag is raised.
    m->SetDX7Shader("nowhere");
    EXPECT_EQ(b->GetUseCount(), 0);
    EXPECT_EQ(m->GetSubstitute(), nullptr);
    EXPECT_TRUE(m->IsSubstituteMissing());
    // An empty name means that no substitute is wanted, which differs from one that could not be
    // found, so the missing flag is cleared.
    m->SetDX7Shader("");
    EXPECT_FALSE(m->IsSubstituteMissing());
    // Its own name is refused: it would hold a use on itself.
    m->SetDX7Shader("m");
    EXPECT_EQ(m->GetSubstitute(), nullptr);
    // The one use is the Acquire made earlier. A material standing in for itself would show 2 here
    // and could not reach zero through its owner's releases.
    EXPECT_EQ(m->GetUseCount(), 1);
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"SHADERDX9MASTER::SetDX7Shader> SHDR:m cannot stand in for itself"});
    // A copy takes the three fields through the setters.
    m->SetDX7Shader("b");
    m->SetDX7DontRender(true);
    m->SetDx7AlphaSources(SHADERDX9MASTER::ALPHA_TEXTURE_AND_VERTEX);
    SHADERDX9MASTER* copy = Material("copy");
    copy->CopyFrom(m);
    EXPECT_EQ(copy->GetSubstitute(), b);
    EXPECT_TRUE(copy->GetDX7DontRender());
    EXPECT_EQ(copy->GetDx7AlphaSources(), SHADERDX9MASTER::ALPHA_TEXTURE_AND_VERTEX);
    EXPECT_EQ(b->GetUseCount(), 1); // the idle copy holds none
    // Destroying the material gives its use back.
    m->Release();
    materials->UnloadMaster(m);
    EXPECT_EQ(b->GetUseCount(), 0);
}

TEST_F(MATERIALTEST, MaterialRecordFromTheColours)
{
    // Each row varies the type and the shader version, because the emissive colour is the part of
    // the record that depends on them.
    struct ROW {
        const char* what;
        int32_t type;
        int32_t shaderVersion;
        float emissive[4];
    };
    // Colour bytes become floats by division by 255, so an emissive byte of 64 turns into about
    // 0.251.
    const float e = 64.0f / 255;
    // The emissive colour reaches the record for a Composite drawn without shaders. In the other
    // two rows the same colour is set but the record holds black with alpha 1.
    const ROW rows[] = {
        {"Composite without shaders", SHADERMASTER::TYPE_COMPOSITE, 0, {e, e, e, 1}},
        {"Composite with shaders", SHADERMASTER::TYPE_COMPOSITE, 2, {0, 0, 0, 1}},
        {"MultiLayer without shaders", SHADERMASTER::TYPE_MULTILAYER, 0, {0, 0, 0, 1}},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        // The capability is set before the material is acquired, because the record is checked
        // right after that preparation.
        renderer.caps[CAP_SHADERVERSION] = r.shaderVersion;
        SHADERDX9MASTER* m = Material("m");
        m->SetType(r.type);
        // The bytes give easy fractions: 51 / 255 is 0.2 for blue, and the separate alpha of 102 /
        // 255 is 0.4.
        m->SetDiffuseColor(RGB(255, 0, 51));
        m->SetDiffuseAlpha(102);
        m->SetAmbientColor(RGB(0, 255, 0));
        m->SetSpecularColor(RGB(0, 0, 255));
        m->SetEmissiveColor(RGB(64, 64, 64));
        m->SetSpecularPowerValue(8);
        m->Acquire();
        const auto& rec = m->GetMaterialRecord();
        // Just the diffuse colour takes its fourth value from DiffuseAlpha; ambient, specular and
        // emissive are expected with alpha 1.
        const float expected[4][4] = {
            {1, 0, 0.2f, 0.4f}, {0, 1, 0, 1}, {0, 0, 1, 1}, {r.emissive[0], r.emissive[1], r.emissive[2], r.emissive[3]}};
        const float* got[4] = {rec.diffuse, rec.ambient, rec.specular, rec.emissive};
        for (int v = 0; v < 4; ++v)
            for (int c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(got[v][c], expected[v][c]) << v << " " << c;
        EXPECT_EQ(rec.power, 8.0f);
        m->Release();
        // Unloading lets the next row start from a fresh material under the same name.
        materials->UnloadMaster(m);
    }
}

TEST_F(MATERIALTEST, DestroyingALoadedMaterialWithTexturesIsReported)
{
    ColorTexture("t");
    Target("screen", 16, 16);
    // Both materials are destroyed while still holding a use. They differ in whether loading has
    // finished, and that decides whether the destruction is reported.
    for (const char* name : {"waiting", "loaded"}) {
        SHADERDX9MASTER* m = Material(name);
        // A file texture keeps the material loading; a render target is built at once.
        if (std::strcmp(name, "waiting") == 0)
            m->SetLayersDiffuseName(0, "t");
        else
            m->SetLayersRenderToTexture(0, "screen");
        m->Acquire();
    }
    // Messages from the preparation are thrown away here, so the two checks below see what the
    // unloading itself reports.
    errors.Take();
    materials->UnloadMaster(materials->FindMaster("waiting"));
    EXPECT_TRUE(errors.Take().empty());
    materials->UnloadMaster(materials->FindMaster("loaded"));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "SHADERDX9MASTER::~SHADERDX9MASTER> Destroying SHDR:loaded With taken copies!"});
    // The value -1 stands for a template that was not found, so a missing one is not mistaken for
    // one without uses. The reported destruction must still give the target's use back, hence 0.
    EXPECT_EQ(textures->FindMaster("rtt/screen") ? static_cast<TEXTUREMASTER*>(textures->FindMaster("rtt/screen"))
                                                       ->GetUseCount()
                                                 : -1,
              0);
}

} // namespace
