// Material templates: their vocabulary and defaults, the per-type blocks, copies, uses, the texture
// build of each type, the opaque decision, flip-book rectangles, the manager and the Direct3D 9
// material fields.
#include "MaterialFixture.h"

#include "Resources/files/EntityFile.h"
#include "render/dx9/ShaderDX9Master.h"

#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <type_traits>

using namespace dx9test;

namespace {

// A material's filtering is a mode, not a number; its attribute row still takes the mode's index.
static_assert(!std::is_invocable_v<decltype(&vossik::SHADERMASTER::SetFiltering), vossik::SHADERMASTER&, int32_t>);

// One expected reading: the attribute's name, the element to read, and the text it must give. For
// attributes that are not indexed the element is 0.
struct DEFAULTROW {
    const char* name;
    int32_t index;
    const char* text;
};

// Every attribute's default, one element each (the last of the indexed ones where it matters).
const DEFAULTROW kDefaults[] = {
    {"TimeSpace", 0, "Game"}, {"CameraLightColor", 0, "0 0 0"}, {"Lighting", 0, "1"}, {"Culling", 0, "none"},
    {"RenderLines", 0, "0"}, {"GridRows", 0, "1"}, {"GridCols", 0, "1"}, {"RenderPassesFlags", 0, "1"},
    {"NoRenderPassesFlags", 0, "0"}, {"Filtering", 0, "trilineal"}, {"ZWrite", 0, "1"}, {"ZTest", 0, "1"},
    {"ZPassPlusColor", 0, "0"}, {"ShadowTest", 0, "0"}, {"AlphaTest", 0, "1"}, {"Fog", 0, "1"},
    {"VerticalFog", 0, "0"}, {"Blend", 0, "blend"}, {"DiffuseColor", 0, "255 255 255"}, {"DiffuseAlpha", 0, "255"},
    {"AmbientColor", 0, "255 255 255"}, {"SpecularColor", 0, "0 0 0"}, {"EmissiveColor", 0, "0 0 0"},
    {"SpecularPowerValue", 0, "0.000000"}, {"BloomFactor", 0, "0.000000"}, {"RimFading", 0, "0.000000"},
    {"RenderType", 0, "NotSet"},
    // Composite.
    {"Layers", 0, "1"}, {"BlackPointFade", 0, "0"}, {"LayersBlend", 1, "multiply"}, {"LayersSource", 1, "texture"},
    {"LayersUVEffect", 1, "none"}, {"LayersUVChannel", 1, "0"}, {"ShifterScale", 1, "1.0000 1.0000"},
    {"ShifterSpeed", 1, "0.0000 0.0000"}, {"ShifterBase", 1, "0.0000 0.0000"}, {"LayersAngSpeed", 1, "0.000000"},
    {"LayersAngOffset", 1, "0.000000"}, {"FlipTime", 1, "1.000000"}, {"FlipX", 1, "1"}, {"FlipY", 1, "1"},
    {"LayersWavePivot", 1, "0.5000 0.5000"}, {"LayersWaveScaleFrequency", 1, "1.0000 1.0000"},
    {"LayersWaveScaleAmplitude", 1, "0.0000 0.0000"}, {"LayersWaveShiftFrequency", 1, "1.0000 1.0000"},
    {"LayersWaveShiftAmplitude", 1, "0.0000 0.0000"}, {"LayersWaveRotationAng", 1, "0.000000"},
    {"LayersWaveRotationFrequency", 1, "1.000000"}, {"LayersDiffuseName", 1, ""},
    // MultiLayer.
    {"MultilayerDiffuse", 0, ""}, {"MultilayerDiffuse2", 0, ""}, {"MultilayerAlbedoAlphaUse", 0, "ALPHABLEND"},
    {"MultilayerUVEffect", 0, "none"}, {"MultilayerUVScale", 0, "1.0000 1.0000"},
    {"MultilayerUVSpeed", 0, "0.0000 0.0000"}, {"MultilayerUVOffset", 0, "0.0000 0.0000"},
    {"MultilayerUVAngSpeed", 0, "0.000000"}, {"MultilayerUVAngOffset", 0, "0.000000"},
    {"MultilayerUVFlipTime", 0, "1.000000"}, {"MultilayerWavePivot", 0, "0.5000 0.5000"},
    {"MultilayerWaveScaleFrequency", 0, "1.0000 1.0000"}, {"MultilayerWaveScaleAmplitude", 0, "0.0000 0.0000"},
    {"MultilayerWaveShiftFrequency", 0, "1.0000 1.0000"}, {"MultilayerWaveShiftAmplitude", 0, "0.0000 0.0000"},
    {"MultilayerWaveRotationAng", 0, "0.000000"}, {"MultilayerWaveRotationFrequency", 0, "1.000000"},
    {"MultilayerEnvTexture", 0, ""}, {"MultilayerEnvTextureMask", 0, ""},
    {"MultilayerEnvColor", 0, "1.0000 1.0000 1.0000 1.0000"}, {"MultilayerEnvUVEffect", 0, "reflection"},
    {"MultilayerEnvUVScale", 0, "1.0000 1.0000"}, {"MultilayerEnvUVSpeed", 0, "0.0000 0.0000"},
    {"MultilayerLightMapTexture", 0, ""}, {"MultilayerLightMapOperation", 0, "multiply2x"},
    {"MultilayerLightMapColorGroup", 0, "Group01"}, {"MultilayerNormalTexture", 0, ""},
    {"MultilayerParallaxScale", 0, "0.000000"}, {"MultilayerSpecularMap", 0, ""}, {"MultilayerEmissiveMap", 0, ""},
    {"MultilayerEmmisiveFlipbook", 0, "0"}, {"MultilayerEmissiveFlipTime", 0, "1.000000"},
    {"MultilayerEmissiveFlipX", 0, "1"}, {"MultilayerEmissiveFlipY", 0, "1"},
    // Special.
    {"VertexShader", 0, ""}, {"PixelShader", 0, ""}, {"SpecialDiffuseName", 9, ""},
    {"SpecialColor1", 0, "255 255 255"}, {"SpecialColor3", 0, "255 255 255"},
    {"SpecialVector1", 0, "0.0000 0.0000 0.0000 0.0000"}, {"SpecialVector6", 0, "0.0000 0.0000 0.0000 0.0000"},
    {"SpecialUV0Effect", 0, "none"}, {"SpecialUV0Scale", 0, "1.0000 1.0000"}, {"SpecialUV0Speed", 0, "0.0000 0.0000"},
    {"SpecialUV0Offset", 0, "0.0000 0.0000"}, {"SpecialAngSpeed", 0, "0.000000"}, {"SpecialAngOffset", 0, "0.000000"},
    {"SpecialUV0FlipTime", 0, "1.000000"}, {"SpecialWavePivot", 0, "0.5000 0.5000"},
    {"SpecialWaveScaleFrequency", 0, "1.0000 1.0000"}, {"SpecialWaveScaleAmplitude", 0, "0.0000 0.0000"},
    {"SpecialWaveShiftFrequency", 0, "1.0000 1.0000"}, {"SpecialWaveShiftAmplitude", 0, "0.0000 0.0000"},
    {"SpecialWaveRotationAng", 0, "0.000000"}, {"SpecialWaveRotationFrequency", 0, "1.000000"},
    // Texture parameters and extended constants.
    {"LayersUVAddress", 1, "WRAP"}, {"LayersOpacityName", 1, ""}, {"LayersRenderToTexture", 1, ""},
    {"LayersDiffuseColor", 1, "0 0 0"}, {"LayersDiffuseWidth", 1, "0"}, {"LayersDiffuseHeight", 1, "0"},
    {"AllowResize", 1, "1"}, {"AllowCompress", 1, "1"}, {"LayersMipmaps", 1, "4"},
    {"MultilayerDiffuseOpacity", 0, ""}, {"MultilayerLightMapAlpha", 0, ""}, {"MultilayerAllowResize", 0, "1"},
    {"MultilayerAllowCompress", 0, "1"}, {"MultilayerMipmaps", 0, "4"}, {"SpecialOpacityName", 9, ""},
    {"SpecialRenderToTexture", 9, ""}, {"SpecialMipMaps", 7, "4"}, {"SpecialAllowCompress", 9, "1"},
    {"SpecialAllowResize", 9, "1"}, {"ExtendedColor", 3, "0 0 0"}, {"ExtendedValue", 3, "0.0000 0.0000 0.0000 0.0000"},
    {"VertexTaperFactor", 0, "0.000000"}, {"VertexTaperMaxDist", 0, "1.000000"},
    {"VertexTaperOrigin", 0, "0.0000 0.0000 0.0000"}, {"VertexTaperDir", 0, "0.0000 1.0000 0.0000"},
    // Direct3D 9 fields.
    {"DX7Shader", 0, ""}, {"DX7DontRender", 0, "0"}, {"Dx7AlphaSources", 0, "texture_and_opacity"},
};

TEST_F(MATERIALTEST, EveryAttributeReadsItsDefaultUnderEachType)
{
    SHADERDX9MASTER* m = Material("fresh");
    // Before any block exists, then with each type's block made by a read of that type.
    for (const char* type : {"Composite", "MultiLayer", "Special", "Composite"}) {
        // Composite comes a second time at the end so that its defaults are also read after the
        // blocks of the other types have been in place.
        SCOPED_TRACE(type);
        const ATTINFO* row = m->FindAttribute("Type", -1);
        ASSERT_NE(row, nullptr);
        // The type is set through its attribute row from text, the way a template file would set
        // it, and not through SetType.
        CMDBASE::SetAttributeFromText(m, *row, 0, 0, type);
        EXPECT_EQ(Text(m, "Type"), type);
        // The whole table is read under each type, including attributes that belong to another
        // type. Those must answer their defaults too, although the material holds no block for
        // them.
        for (const DEFAULTROW& r : kDefaults)
            EXPECT_EQ(Text(m, r.name, r.index), r.text) << r.name << "[" << r.index << "]";
    }
    EXPECT_EQ(m->GetSpecialParamCount(), 0u); // reading grows nothing
    EXPECT_EQ(m->GetExtendedCount(), 0u);
}

TEST_F(MATERIALTEST, SettersClampGrowAndActOnlyOnTheirType)
{
    SHADERDX9MASTER* m = Material("m");
    // Layers clamps to 1..2; a grid side of 0 is stored as it is.
    const struct {
        // The value passed in and the value expected back. Both ends are covered: 5 comes down to
        // 2, while 0 and -7 come up to 1.
        int32_t set, stored;
    } layers[] = {{5, 2}, {0, 1}, {-7, 1}, {2, 2}, {1, 1}};
    for (const auto& r : layers) {
        m->SetLayers(r.set);
        EXPECT_EQ(m->GetLayers(), r.stored) << r.set;
    }
    // Unlike Layers, a flip count is not limited when it is set. The zero is dealt with where the
    // frame rectangle is worked out.
    m->SetFlipX(0, 0);
    EXPECT_EQ(m->GetFlipX(0), 0);

    // A per-type setter of another type does nothing.
    m->SetMultilayerDiffuse("rock");
    m->SetVertexShader("composite/vs");
    m->SetSpecialDiffuseName(0, "rock");
    // The material is still a Composite, so the three setters above found no block of their type
    // to write to, and the getters answer empty values.
    EXPECT_STREQ(m->GetMultilayerDiffuse(), "");
    EXPECT_STREQ(m->GetVertexShader(), "");
    EXPECT_EQ(m->GetSpecialDiffuseCount(), 0u);

    // Composite to MultiLayer and back loses the layer values.
    m->SetLayersDiffuseName(1, "wall");
    // Leaves a value in layer 1 that differs from the default of 1, so that the loss of the block
    // can be seen after the type changes back.
    m->SetFlipY(1, 3);
    m->SetType(SHADERMASTER::TYPE_MULTILAYER);
    EXPECT_EQ(m->GetLayers(), 1);
    // Going back to Composite starts from a new block of defaults: the wall name is gone, FlipY
    // reads 1 instead of 3 and FlipX reads 1 instead of the stored 0.
    m->SetType(SHADERMASTER::TYPE_COMPOSITE);
    EXPECT_STREQ(m->GetLayersDiffuseName(1), "");
    EXPECT_EQ(m->GetFlipY(1), 1);
    EXPECT_EQ(m->GetFlipX(0), 1);

    // Indexed special and extended setters grow to index + 1, new entries at their defaults.
    m->SetSpecialMipMaps(3, 9);
    // Writing index 3 makes four entries, 0 to 3. The type is Composite at this point, so these
    // parameters are kept apart from the per-type blocks.
    EXPECT_EQ(m->GetSpecialParamCount(), 4u);
    EXPECT_EQ(m->GetSpecialMipMaps(3), 9);
    // Entry 2 was created only to reach index 3, so it holds the default of 4 mipmaps.
    EXPECT_EQ(m->GetSpecialMipMaps(2), 4);
    // Index 7 lies past the four stored entries. The getter answers the default and leaves the
    // list as long as it was.
    EXPECT_EQ(m->GetSpecialMipMaps(7), 4);
    m->SetExtendedValue(2, VECTOR4(1, 2, 3, 4));
    EXPECT_EQ(m->GetExtendedCount(), 3u);
    EXPECT_EQ(m->GetExtendedValue(2).z, 3.0f);
    // Index 10 here and index 4 below are past the largest ones accepted. Both writes are dropped
    // without growing the lists, as the two counts show.
    m->SetSpecialMipMaps(10, 1);
    m->SetExtendedColor(4, RGB(1, 1, 1));
    EXPECT_EQ(m->GetSpecialParamCount(), 4u);
    EXPECT_EQ(m->GetExtendedCount(), 3u);

    // Special: names grow to at most 10; programs resolve by name.
    m->SetType(SHADERMASTER::TYPE_SPECIAL);
    // The name is accepted now because the type was changed first. Index 4 gives five names, and
    // the ones before it are empty.
    m->SetSpecialDiffuseName(4, "a");
    EXPECT_EQ(m->GetSpecialDiffuseCount(), 5u);
    EXPECT_STREQ(m->GetSpecialDiffuseName(4), "a");
    EXPECT_STREQ(m->GetSpecialDiffuseName(3), "");
    const ATTINFO* names = m->FindAttribute("SpecialDiffuseName", -1);
    ASSERT_NE(names, nullptr);
    // The attribute row announces the same limit that the setter enforces, so index 9 is the last
    // valid name and the write to index 10 below changes nothing.
    EXPECT_EQ(names->count, 10);
    m->SetSpecialDiffuseName(10, "beyond");
    EXPECT_EQ(m->GetSpecialDiffuseCount(), 5u);
    m->SetVertexShader("composite/vs");
    // The setter looks the program up by name and stores its id, so the program has to be
    // registered before the material names it.
    EXPECT_EQ(m->GetVertexProgramId(), programs->FindMaster("composite/vs")->id);
    m->SetPixelShader("nothing/ps");
    // A name that finds no program is still kept as text, while the stored id is the empty one. A
    // dump or a copy therefore does not lose the name.
    EXPECT_STREQ(m->GetPixelShader(), "nothing/ps");
    EXPECT_EQ(m->GetPixelProgramId(), SAFEID());
}

TEST_F(MATERIALTEST, AnUnknownTypeKeepsNoBlock)
{
    SHADERDX9MASTER* m = Material("odd");
    m->SetType(5); // as a binary file may hold it
    // The number is stored as given and not replaced by a known type, but no block goes with it.
    // The setters below have nowhere to write and the getters answer defaults.
    EXPECT_EQ(m->GetType(), 5);
    m->SetLayers(2);
    m->SetMultilayerDiffuse("x");
    m->SetSpecialDiffuseName(0, "y");
    EXPECT_EQ(m->GetLayers(), 1);
    EXPECT_STREQ(m->GetMultilayerDiffuse(), "");
    EXPECT_STREQ(m->GetSpecialDiffuseName(0), "");
    m->Acquire();
    // With no textures to wait for, the build counts as done, so code that tests this flag does
    // not wait for a material of an unknown type.
    EXPECT_TRUE(m->TexturesBuilt());
    float uv[4];
    m->GetFlipBookFrameUV(3, uv);
    // Element 1 is the right edge. The value 1 fits the full texture rectangle, which is the
    // answer when there is no grid to divide it by.
    EXPECT_EQ(uv[1], 1.0f);
    m->Release();
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MATERIALTEST, TemplateFileOfEachTypeLoadsAndCopiesToAnEqualDump)
{
    const std::string dir = ::testing::TempDir() + "materials/";
    std::filesystem::create_directories(dir);
    // The loader is given the path without an extension, so a binary file left there by another
    // run must not stand beside the text file written next.
    std::filesystem::remove(dir + "all.qbr");
    // The stream is a temporary, so the file is complete and closed once this statement ends and
    // can be loaded right after.
    std::ofstream(dir + "all.qxr", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Vossik>\n"
        << R"( <object type="SHADERMASTER" name="comp" version="0"><properties><p n="Type">Composite</p>)"
        << R"(<p n="Layers">2</p><p n="LayersBlend" i="1">add</p><p n="LayersDiffuseName" i="1">wall</p>)"
        << R"(<p n="FlipX" i="0">4</p><p n="Blend">add</p><p n="ExtendedValue" i="1">1 2 3 4</p></properties></object>)"
        << R"( <object type="SHADERMASTER" name="multi" version="0"><properties><p n="Type">MultiLayer</p>)"
        << R"(<p n="MultilayerDiffuse">rock</p><p n="MultilayerUVScale">2 3</p><p n="GridRows">4</p>)"
        << R"(<p n="MultilayerDiffuseOpacity">rock_a</p></properties></object>)"
        << R"( <object type="SHADERMASTER" name="special" version="0"><properties><p n="Type">Special</p>)"
        << R"(<p n="VertexShader">composite/vs</p><p n="SpecialDiffuseName" i="2">leaf</p>)"
        << R"(<p n="SpecialMipMaps" i="5">2</p><p n="SpecialVector3">1 2 3 4</p></properties></object>)"
        << "</Vossik>\n";
    // The reader is a static hook shared by the managers, and it is set before LoadMasters so that
    // the file can be turned into materials.
    RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
    ASSERT_TRUE(materials->LoadMasters((dir + "all").c_str()));
    // The expected text is the attribute's own formatting and not the spelling in the file: a
    // scale written as "2 3" reads back as "2.0000 3.0000".
    const struct {
        const char* name;
        const char* key;
        int32_t index;
        const char* text;
    } rows[] = {
        {"comp", "LayersBlend", 1, "add"},     {"comp", "Layers", 0, "2"},
        {"comp", "ExtendedValue", 1, "1.0000 2.0000 3.0000 4.0000"},
        {"multi", "MultilayerDiffuse", 0, "rock"}, {"multi", "MultilayerUVScale", 0, "2.0000 3.0000"},
        {"special", "VertexShader", 0, "composite/vs"}, {"special", "SpecialDiffuseName", 2, "leaf"},
        {"special", "SpecialMipMaps", 5, "2"},
    };
    for (const auto& r : rows) {
        CMDBASE* m = materials->FindMaster(r.name);
        ASSERT_NE(m, nullptr) << r.name;
        EXPECT_EQ(Text(m, r.key, r.index), r.text) << r.name << " " << r.key;
    }
    // A copy into a material holding other values everywhere ends equal to its source.
    for (const char* name : {"comp", "multi", "special"}) {
        SCOPED_TRACE(name);
        auto* source = static_cast<SHADERDX9MASTER*>(materials->FindMaster(name));
        SHADERDX9MASTER* copy = Material((std::string("copy_") + name).c_str());
        // The type comes first because the diffuse name below is accepted only by a Special
        // material. The other two values are accepted under any of the known types.
        copy->SetType(SHADERMASTER::TYPE_SPECIAL);
        copy->SetSpecialMipMaps(8, 1);
        copy->SetExtendedColor(3, RGB(9, 9, 9));
        copy->SetSpecialDiffuseName(7, "stale");
        EXPECT_TRUE(copy->CopyFrom(source));
        // The dumps are compared as a whole, so a value left over from the copy's earlier life
        // shows up even if no single check names it.
        EXPECT_EQ(Dump(copy), Dump(source));
        // The lists must shrink as well as grow. Before the copy they hold 9 special parameters
        // and 4 extended entries; for "comp", which sets extended entry 1 alone, they have to end
        // at 0 and 2.
        EXPECT_EQ(copy->GetSpecialParamCount(), source->GetSpecialParamCount());
        EXPECT_EQ(copy->GetExtendedCount(), source->GetExtendedCount());
        // The program id is not a text attribute, so it is compared on its own: a copy with the
        // right name could still point to a different program.
        EXPECT_EQ(copy->GetVertexProgramId(), source->GetVertexProgramId());
    }
    // A program is another kind of resource, so the copy is refused and the caller is told by the
    // false result.
    EXPECT_FALSE(Material("x")->CopyFrom(programs->FindMaster("composite/vs")));
}

TEST_F(MATERIALTEST, CommandsReloadUsedTexturesAndStampTheGameTime)
{
    TEXTUREMASTER* t = ColorTexture("t");
    SHADERDX9MASTER* m = Material("m");
    m->SetLayersDiffuseName(0, "t");
    m->Acquire();
    // The texture is loaded before the command so that there is an image to reload.
    Load(t);
    TEXTUREBASE* first = t->GetCurrentTexture();
    ASSERT_NE(first, nullptr);
    m->ReloadTextures();
    // A reload must leave an image in place. Its address is not compared with the earlier one,
    // since a new image may be given the same address.
    EXPECT_NE(t->GetCurrentTexture(), nullptr);
    // The material held one use before the reload and must hold one after it, whatever was given
    // back and taken again in between.
    EXPECT_EQ(t->GetUseCount(), 1);
    kernel.gameTime = 12.5f;
    // The timer is stamped with the kernel's current game time, so 12.5 is expected exactly; that
    // value has an exact float form.
    m->ResetUVEffectTimer();
    EXPECT_EQ(m->GetUVEffectStartTime(), 12.5f);
    // The two functions must also be listed as commands of the type, because callers that work by
    // name can reach them only that way.
    for (const char* command : {"ReloadTextures", "ResetUVEffectTimer"})
        EXPECT_NE(FindCommand(m->GetTypeId(), command), nullptr) << command;
    m->Release();
}

TEST_F(MATERIALTEST, UsesPrepareOnceAndReleaseAtZero)
{
    TEXTUREMASTER* t = ColorTexture("t");
    SHADERDX9MASTER* m = Material("m");
    m->SetLayersDiffuseName(0, "t");
    // Acquiring by id resolves the material, takes a use and returns the pointer. As the first use
    // it also prepares the material, which is why the texture gains a use.
    EXPECT_EQ(SHADERMASTER::AcquireById(m->id), m);
    EXPECT_EQ(t->GetUseCount(), 1);
    EXPECT_EQ(m->loadState, kMasterLoading); // waits for its texture
    Load(t);
    ASSERT_NE(m->LoadingItem(), nullptr);
    // The texture being ready is not enough. The material's own loading item has to be run and the
    // list of finished items drained before its state is checked as loaded.
    BGLOADERS::Current()->LoadNow(m->LoadingItem());
    BGLOADERS::Current()->DrainDoneList();
    EXPECT_EQ(m->loadState, kMasterLoaded);
    m->Acquire(); // builds nothing more
    EXPECT_EQ(t->GetUseCount(), 1);
    EXPECT_EQ(m->GetUseCount(), 2);
    m->Release();
    // Uses taken by id and by pointer share one count, so either form of release can undo either
    // form of acquire. This one brings the count from 1 to 0.
    SHADERMASTER::ReleaseById(m->id);
    EXPECT_EQ(m->GetUseCount(), 0);
    EXPECT_EQ(t->GetUseCount(), 0);
    // At zero everything that preparation made is undone: the state returns to 0, the texture
    // loses its use and the slots are cleared. The next Acquire can then start over.
    EXPECT_EQ(m->loadState, 0);
    EXPECT_FALSE(m->TexturesBuilt());
    for (int slot = 0; slot < SHADERMASTER::kTextureSlots; ++slot)
        EXPECT_EQ(m->GetLayerTexture(slot), nullptr) << slot;
    m->Acquire(); // builds again
    EXPECT_EQ(t->GetUseCount(), 1);
    m->Release();

    // Releasing without uses changes nothing.
    errors.Take();
    m->Release();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"releasing SHDR:m with no references!"});
    // The count stays at 0. Going to -1 would make the next Acquire end at zero and leave the
    // material looking unused.
    EXPECT_EQ(m->GetUseCount(), 0);

    // Ids that do not name a live material of that serial are ignored.
    const SAFEID good = m->id;
    const SAFEID bad[] = {
        SAFEID(good.serial, good.index, 0),        // type below 1
        SAFEID(good.serial, 0x4000, good.type),    // index too large
        SAFEID(good.serial + 1, good.index, good.type), // another serial
        SAFEID(),
    };
    // The material has no uses here, so a bad id that still reached it would either add a use or
    // cause the message about releasing without references. Both are checked at the end of the
    // test.
    for (const SAFEID& id : bad) {
        EXPECT_EQ(SHADERMASTER::AcquireById(id), nullptr);
        SHADERMASTER::ReleaseById(id);
    }
    SHADERDX9MASTER* gone = Material("gone");
    // The id is copied out first, because the material it is read from is destroyed by the next
    // line.
    const SAFEID dead = gone->id;
    materials->UnloadMaster(gone);
    EXPECT_EQ(SHADERMASTER::AcquireById(dead), nullptr);
    EXPECT_EQ(m->GetUseCount(), 0);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(MATERIALTEST, CompositeLayersTakeTheirTextureKinds)
{
    Target("screen", 32, 32);
    Target("sky", 16, 16, TEXTUREBASE::KIND_CUBEMAP);
    // No texture named "wall_a" is made, so the opacity row below shows that the slot takes the
    // diffuse template and does not need one for the opacity.
    ColorTexture("wall");
    // What layer 1 is given, followed by the kind, the template and the messages that must come
    // out of it.
    struct ROW {
        const char* what;
        const char* target;
        const char* diffuse;
        const char* opacity;
        int32_t width;
        int32_t kind;
        const char* texture; // template expected in the slot; null: none
        std::vector<std::string> messages;
    };
    // The rows also show which source wins. A render target is taken although a diffuse name is
    // set, and the colour texture appears when both names are empty and a width is given. A
    // diffuse name that finds nothing still has the ordinary texture kind, with an empty slot.
    const ROW rows[] = {
        {"render target", "screen", "wall", "", 0, SHADERMASTER::KIND_RENDERTARGET, "rtt/screen", {}},
        {"cube render target", "sky", "", "", 0, SHADERMASTER::KIND_CUBE, "rtt/sky", {}},
        {"diffuse with opacity", "", "wall", "wall_a", 0, SHADERMASTER::KIND_TEXTUREOPACITY, "wall",
         {"TEXTUREMANAGER::GetBitmap> Opacity is an obsolete parameter. You have improperly converted textures or "
          "shaders"}},
        {"diffuse", "", "wall", "", 0, SHADERMASTER::KIND_TEXTURE, "wall", {}},
        {"missing diffuse", "", "none", "", 0, SHADERMASTER::KIND_TEXTURE, nullptr, {"No Texture master for:SHDR:m"}},
        {"nothing", "", "", "", 0, SHADERMASTER::KIND_NOTHING, nullptr, {}},
        {"colour texture", "", "", "", 8, SHADERMASTER::KIND_COLOR, nullptr,
         {"This is an obsolete function that is only used in the editor to convert old textures and shaders",
          "No Texture master for:SHDR:m"}},
    };
    int n = 0;
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        SHADERDX9MASTER* m = Material("m");
        // With two layers the settings go to layer 1, while layer 0 stays empty. A value stored in
        // the wrong slot would show at once.
        m->SetLayers(2);
        m->SetLayersRenderToTexture(1, r.target);
        m->SetLayersDiffuseName(1, r.diffuse);
        m->SetLayersOpacityName(1, r.opacity);
        m->SetLayersDiffuseWidth(1, r.width);
        // The height is 8 in every row, so the width alone decides whether a colour texture is
        // asked for: 0 by 8 asks for none.
        m->SetLayersDiffuseHeight(1, 8);
        m->Acquire();
        EXPECT_EQ(m->GetLayerTextureKind(0), SHADERMASTER::KIND_NOTHING);
        EXPECT_EQ(m->GetLayerTextureKind(1), r.kind);
        // The pointer is kept past the Release below to check that the use came back. The template
        // belongs to the texture manager and not to the material.
        TEXTUREMASTER* held = m->GetLayerTexture(1);
        if (r.texture) {
            ASSERT_NE(held, nullptr);
            EXPECT_STREQ(held->ShortName(), r.texture);
            EXPECT_EQ(held->GetUseCount(), 1);
        } else {
            EXPECT_EQ(held, nullptr);
        }
        // Taking the messages also empties the list, so each row is compared with its own messages
        // alone.
        EXPECT_EQ(errors.Take(), r.messages);
        m->Release();
        if (held) {
            EXPECT_EQ(held->GetUseCount(), 0);
        }
        materials->UnloadMaster(m);
        ++n;
    }
    EXPECT_EQ(n, 7);
}

TEST_F(MATERIALTEST, MultiLayerSlotsFollowTheMapsAndTheShaderVersion)
{
    for (const char* name : {"d", "d2", "env", "mask", "light", "normal", "shine", "glow"})
        ColorTexture(name);
    Target("mirror", 16, 16);
    Target("sky", 16, 16, TEXTUREBASE::KIND_CUBEMAP);
    // The two targets are asked for in advance so that templates named rtt/mirror and rtt/sky are
    // there when the environment map names them like ordinary textures.
    textures->GetRTTBitmap("mirror");
    textures->GetRTTBitmap("sky");
    // The maps stay the same in all rows; just the shader version and the environment texture
    // change.
    struct ROW {
        const char* what;
        int32_t shaderVersion;
        const char* env;
        const char* slots[9]; // template per slot 0..8, "" for none
    };
    // The environment map moves between slots: a file texture or a cube target goes to slot 1, a
    // flat target to slot 7, and the other of the two stays empty. Without shaders the normal and
    // specular slots, 4 and 5, stay empty as well.
    const ROW rows[] = {
        {"file environment, shaders", 2, "env", {"d", "env", "mask", "light", "normal", "shine", "glow", "", "d2"}},
        {"flat target", 2, "rtt/mirror", {"d", "", "mask", "light", "normal", "shine", "glow", "rtt/mirror", "d2"}},
        {"cube target", 2, "rtt/sky", {"d", "rtt/sky", "mask", "light", "normal", "shine", "glow", "", "d2"}},
        {"no shaders", 0, "env", {"d", "env", "mask", "light", "", "", "glow", "", "d2"}},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        renderer.caps[CAP_SHADERVERSION] = r.shaderVersion;
        SHADERDX9MASTER* m = Material("m");
        // The type has to be set before the maps, because their setters do nothing on a material
        // of another type.
        m->SetType(SHADERMASTER::TYPE_MULTILAYER);
        m->SetMultilayerDiffuse("d");
        m->SetMultilayerDiffuse2("d2");
        m->SetMultilayerEnvTexture(r.env);
        m->SetMultilayerEnvTextureMask("mask");
        m->SetMultilayerLightMapTexture("light");
        m->SetMultilayerNormalTexture("normal");
        m->SetMultilayerSpecularMap("shine");
        m->SetMultilayerEmissiveMap("glow");
        m->Acquire();
        for (int slot = 0; slot < 9; ++slot) {
            TEXTUREMASTER* t = m->GetLayerTexture(slot);
            // An empty slot is turned into an empty string, so filled and empty slots can be
            // checked by the same comparison.
            EXPECT_EQ(t ? t->ShortName() : std::string(), r.slots[slot]) << slot;
            if (t) {
                // A lower bound is enough here: the point is that a template in a slot is held by
                // the material and not merely pointed to.
                EXPECT_GE(t->GetUseCount(), 1) << slot;
            }
        }
        // Slot 8 is the last one a MultiLayer material fills, so asking for slot 9 must answer
        // null.
        EXPECT_EQ(m->GetLayerTexture(9), nullptr);
        m->Release();
        materials->UnloadMaster(m);
    }
    // Nothing may be reported in any row, so leaving out the normal and specular maps without
    // shaders is not treated as an error.
    EXPECT_TRUE(errors.Take().empty());

    // A diffuse name that yields nothing is reported.
    SHADERDX9MASTER* m = Material("lost");
    m->SetType(SHADERMASTER::TYPE_MULTILAYER);
    // No texture of this name exists. The material can still be acquired and released, and the
    // problem shows as one message that names it.
    m->SetMultilayerDiffuse("nowhere");
    m->Acquire();
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"SHADERMASTER::_BuildMultilayerTextures> null diffuse texture for:SHDR:lost"});
    m->Release();
}

TEST_F(MATERIALTEST, SpecialSlotsNeedAShaderVersion)
{
    ColorTexture("a");
    Target("screen", 16, 16);
    // The same material is built with and without shaders, since a Special material depends on its
    // own programs.
    for (int32_t version : {2, 0}) {
        SCOPED_TRACE(version);
        renderer.caps[CAP_SHADERVERSION] = version;
        SHADERDX9MASTER* m = Material("m");
        m->SetType(SHADERMASTER::TYPE_SPECIAL);
        m->SetSpecialDiffuseName(0, "a");
        m->SetSpecialRenderToTexture(3, "screen");
        m->Acquire();
        EXPECT_EQ(m->GetLayerTexture(0) != nullptr, version > 0);
        EXPECT_EQ(m->GetLayerTexture(3) != nullptr, version > 0);
        // Two kinds of empty are told apart. With shaders, slots are looked at and an unused one
        // such as slot 5 is marked as nothing; without them no slot is visited and the kind stays
        // unset.
        EXPECT_EQ(m->GetLayerTextureKind(3), version > 0 ? SHADERMASTER::KIND_RENDERTARGET : SHADERMASTER::KIND_UNSET);
        EXPECT_EQ(m->GetLayerTextureKind(5), version > 0 ? SHADERMASTER::KIND_NOTHING : SHADERMASTER::KIND_UNSET);
        m->Release();
        materials->UnloadMaster(m);
    }
}

TEST_F(MATERIALTEST, OpaqueDecision)
{
    // The names matter more than the images: the decision looks at the spelling of the diffuse
    // name, so both spellings of the .png file are present.
    for (const char* name : {"leaf.png", "LEAF.PNG", "rock", "rock;a"})
        ColorTexture(name);
    // Each row changes a fresh material through its function and gives the decision expected after
    // preparation.
    struct ROW {
        const char* what;
        std::function<void(SHADERDX9MASTER*)> set;
        bool opaque;
    };
    using M = SHADERDX9MASTER*;
    // RenderType overrides the rest: an Opaque material stays opaque even with the add blend, and
    // a Transparent one is not opaque even with default settings. The .png test is case-sensitive,
    // so leaf.png counts as having alpha and LEAF.PNG does not.
    const ROW rows[] = {
        {"fresh", [](M) {}, true},
        {"DiffuseAlpha 254", [](M m) { m->SetDiffuseAlpha(254); }, false},
        {"replace", [](M m) { m->SetBlend(SHADERMASTER::BLEND_REPLACE); }, true},
        {"multiply", [](M m) { m->SetBlend(SHADERMASTER::BLEND_MULTIPLY); }, false},
        {"add", [](M m) { m->SetBlend(SHADERMASTER::BLEND_ADD); }, false},
        {"weightedadd", [](M m) { m->SetBlend(SHADERMASTER::BLEND_WEIGHTEDADD); }, false},
        {"RimFading", [](M m) { m->SetRimFading(0.5f); }, false},
        {"Opaque over add",
         [](M m) {
             m->SetBlend(SHADERMASTER::BLEND_ADD);
             m->SetRenderType(SHADERMASTER::RENDERTYPE_OPAQUE);
         },
         true},
        {"Transparent", [](M m) { m->SetRenderType(SHADERMASTER::RENDERTYPE_TRANSPARENT); }, false},
        {"leaf.png", [](M m) { m->SetLayersDiffuseName(0, "leaf.png"); }, false},
        {"LEAF.PNG", [](M m) { m->SetLayersDiffuseName(0, "LEAF.PNG"); }, true},
        {"layer opacity name",
         [](M m) {
             m->SetLayersDiffuseName(0, "rock");
             m->SetLayersOpacityName(0, "rock_a");
         },
         false},
        {"MultiLayer ';'",
         [](M m) {
             // Changing the type first matters in this and the other MultiLayer rows; a diffuse
             // name set earlier would be ignored, and the row would test a material without a
             // texture.
             m->SetType(SHADERMASTER::TYPE_MULTILAYER);
             m->SetMultilayerDiffuse("rock;a");
         },
         false},
        {"MultiLayer leaf.png, albedo alpha not blended",
         [](M m) {
             m->SetType(SHADERMASTER::TYPE_MULTILAYER);
             m->SetMultilayerDiffuse("leaf.png");
             // By default the albedo's alpha is used for blending, and the .png name would then
             // make the material transparent. Using the alpha for translucency instead leaves the
             // surface opaque.
             m->SetMultilayerAlbedoAlphaUse(SHADERMASTER::ALBEDO_TRANSLUCENCY);
         },
         true},
        {"MultiLayer opacity name",
         [](M m) {
             m->SetType(SHADERMASTER::TYPE_MULTILAYER);
             m->SetMultilayerDiffuse("rock");
             m->SetMultilayerDiffuseOpacity("rock_a");
         },
         false},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.what);
        SHADERDX9MASTER* m = Material("m");
        // The changes are made before the first use because the decision is taken while the
        // material is prepared.
        r.set(m);
        m->Acquire();
        EXPECT_EQ(m->IsOpaque(), r.opaque);
        m->Release();
        materials->UnloadMaster(m);
    }
}

TEST_F(MATERIALTEST, FlipBookFrameRectangles)
{
    // The sheet is two-dimensional and the line is one texel high, which gives one case with an
    // inset at the frame edges and one without.
    ColorTexture("sheet", 256, 128);
    ColorTexture("line", 256, 1);
    struct ROW {
        const char* what;
        int32_t type;
        int32_t uvEffect;
        int32_t across, down; // FlipX, FlipY (Composite) or GridRows, GridCols
        const char* texture;
        bool acquire;
        int32_t frame;
        // The rectangle is given as left, right, top, bottom.
        float uv[4];
    };
    // Frame 9 of a 4 by 2 grid wraps to 9 - 8 = 1: the second column of the first row, from 0.25
    // to 0.5 across and 0 to 0.5 down. Each edge moves in by half a texel, 1/512 for a width of
    // 256 and 1/256 for a height of 128, so that filtering does not pick up the neighbouring
    // frame.
    const float l = 0.25f + 1.0f / 512, r = 0.5f - 1.0f / 512, t = 1.0f / 256, b = 0.5f - 1.0f / 256;
    // In the row "zero grid rows", 0 across counts as 1 and 2 stay down, so frame 3 wraps to 1 and
    // gives the lower half. The full rectangle is the answer for an unbuilt material and for
    // layers whose own effect already handles the flip book.
    const ROW rows[] = {
        {"built Composite", SHADERMASTER::TYPE_COMPOSITE, SHADERMASTER::UV_NONE, 4, 2, "sheet", true, 9, {l, r, t, b}},
        {"unbuilt", SHADERMASTER::TYPE_COMPOSITE, SHADERMASTER::UV_NONE, 4, 2, "sheet", false, 9, {0, 1, 0, 1}},
        {"own flip book", SHADERMASTER::TYPE_COMPOSITE, SHADERMASTER::UV_FLIPBOOK, 4, 2, "sheet", true, 9, {0, 1, 0, 1}},
        {"manual flip book", SHADERMASTER::TYPE_COMPOSITE, SHADERMASTER::UV_FLIPBOOKMANUAL, 4, 2, "sheet", true, 1,
         {0, 1, 0, 1}},
        {"MultiLayer rows across", SHADERMASTER::TYPE_MULTILAYER, 0, 4, 2, "sheet", true, 9, {l, r, t, b}},
        {"one-texel side: no inset", SHADERMASTER::TYPE_COMPOSITE, 0, 4, 2, "line", true, 9, {0.25f, 0.5f, 0, 0.5f}},
        {"zero grid counts as 1", SHADERMASTER::TYPE_COMPOSITE, 0, 0, -3, "line", true, 5, {0, 1, 0, 1}},
        {"zero grid rows", SHADERMASTER::TYPE_MULTILAYER, 0, 0, 2, "line", true, 3, {0, 1, 0.5f, 1}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        SHADERDX9MASTER* m = Material("m");
        m->SetType(row.type);
        if (row.type == SHADERMASTER::TYPE_COMPOSITE) {
            m->SetFlipX(0, row.across);
            m->SetFlipY(0, row.down);
            m->SetLayersUVEffect(0, row.uvEffect);
            m->SetLayersDiffuseName(0, row.texture);
        } else {
            // For a MultiLayer material GridRows is the number of frames across and GridCols the
            // number down, the reverse of what the names suggest. Swapping them would give other
            // rectangles for the 4 by 2 sheet.
            m->SetGridRows(row.across);
            m->SetGridCols(row.down);
            m->SetMultilayerDiffuse(row.texture);
        }
        if (row.acquire) {
            m->Acquire();
            // The inset depends on the size of the texture, so the image is loaded before the
            // rectangle is asked for.
            Load(m->GetLayerTexture(0));
        }
        float uv[4];
        m->GetFlipBookFrameUV(row.frame, uv);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(uv[i], row.uv[i]) << i;
        if (row.acquire)
            m->Release();
        // A count of 0 is treated as 1 only inside the calculation. The stored value must still
        // read back as it was set, so that saving or copying the material does not change it.
        EXPECT_EQ(row.type == SHADERMASTER::TYPE_COMPOSITE ? m->GetFlipX(0) : m->GetGridRows(), row.across);
        materials->UnloadMaster(m);
    }
}

} // namespace
