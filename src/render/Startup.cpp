// The start-up loading screen: a red progress bar growing over a dark one while the registry loads
// one kind's template file per pass.
#include "render/Startup.h"

#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "render/meshes/DecalMaster.h"
#include "render/meshes/DecalResource.h"
#include "render/shaders/ShaderMaster.h"
#include "render/textures/TextureMaster.h"

#include <atomic>
#include <cstdio>

namespace vossik {

namespace {

constexpr const char* kFromColor = "STARTUP::DECALFROMCODE::CreateFromColor";
constexpr const char* kFromFile = "STARTUP::DECALFROMCODE::CreateFromFile";
constexpr const char* kShaderAndDecal = "STARTUP::DECALFROMCODE::CreateShaderAndDecalMasters";
// The bar's full width, in screen units (0..1).
constexpr float kBarWidth = 0.6f;

// Counters that give every code-made texture a name of its own.
std::atomic<int> g_colorDecals{0};
std::atomic<int> g_fileDecals{0};

RESOURCEMANAGER* Kind(const char* typeName)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->FindManager(typeName) : nullptr;
}

// A new template of the kind's class T, added to its manager; null when the kind refuses.
template <class T>
T* CreateAndAdd(const char* typeName, const char* name)
{
    RESOURCEMANAGER* manager = Kind(typeName);
    RESOURCEMASTER* made = manager ? manager->CreateMaster(name) : nullptr;
    auto* master = dynamic_cast<T*>(made);
    if (!master) {
        delete made;
        return nullptr;
    }
    manager->AddMaster(master);
    return master;
}

// By handle: the registry may have gone (and its templates with it) before the screen.
void Unload(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMASTER* master = registry ? registry->GetMasterById(id) : nullptr;
    if (master && master->manager)
        master->manager->UnloadMaster(master);
}

} // namespace

// A texture, material and decal made in code for one quad of the loading screen. The colour is
// 0xRRGGBB, drawn on a 32 x 32 texture; a file texture takes the path. The texture is held (a use)
// until Release so it builds once.
bool STARTUP::DECALFROMCODE::CreateTexture(const char* name, int32_t kind, uint32_t color, const char* file,
                                           const char* operation)
{
    texture = CreateAndAdd<TEXTUREMASTER>("TEXTURE", name);
    if (!texture) {
        ERRORLOG::LogError("%s> could not create texture %s", operation, name);
        return false;
    }
    textureId = texture->id;
    texture->SetTextureType(kind);
    if (kind == TEXTUREMASTER::TYPE_COLOR) {
        texture->SetColor(RGB(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)));
        texture->SetColorWidth(32);
        texture->SetColorHeight(32);
    } else {
        texture->SetDiffuseFile(LITESTRING(file));
    }
    // Held until the screen is released: the first use builds it.
    texture->AddRef();
    return CreateShaderAndDecalMasters(name);
}

bool STARTUP::DECALFROMCODE::CreateFromColor(uint32_t color)
{
    char name[64];
    std::snprintf(name, sizeof name, "_temp/_loading_c%d", g_colorDecals++);
    return CreateTexture(name, TEXTUREMASTER::TYPE_COLOR, color, "", kFromColor);
}

bool STARTUP::DECALFROMCODE::CreateFromFile(const char* path)
{
    char name[64];
    std::snprintf(name, sizeof name, "_temp/_loading_f%d", g_fileDecals++);
    return CreateTexture(name, TEXTUREMASTER::TYPE_DIFFUSE, 0, path, kFromFile);
}

bool STARTUP::DECALFROMCODE::CreateShaderAndDecalMasters(const char* name)
{
    material = CreateAndAdd<SHADERMASTER>("SHADER", name);
    if (!material) {
        ERRORLOG::LogError("%s> Error creating shader %s!", kShaderAndDecal, name);
        return false;
    }
    materialId = material->id;
    // An unlit screen quad showing the texture's colour at full opacity in the main pass.
    const RGB white(255, 255, 255), black(0, 0, 0);
    material->SetType(SHADERMASTER::TYPE_COMPOSITE);
    material->SetZWrite(false);
    material->SetZTest(false);
    material->SetFog(false);
    material->SetLighting(false);
    material->SetCulling(SHADERMASTER::CULL_NONE);
    material->SetLayersDiffuseName(0, texture->ShortName());
    material->SetDiffuseColor(white);
    material->SetDiffuseAlpha(255);
    material->SetAmbientColor(white);
    material->SetSpecularColor(black);
    material->SetEmissiveColor(black);
    material->SetSpecularPowerValue(0);
    material->SetBloomFactor(0);
    material->SetFiltering(FILTER_TRILINEAL);
    material->SetRenderPassesFlags(1);

    decal = CreateAndAdd<DECALMASTER>("DECAL", name);
    if (!decal) {
        ERRORLOG::LogError("%s> Error creating decal %s!", kShaderAndDecal, name);
        return false;
    }
    decalId = decal->id;
    decal->SetShaderName(name);
    decal->Precache();
    return true;
}

DECALRESOURCE* STARTUP::DECALFROMCODE::GetDecal()
{
    if (instance || !decal)
        return instance;
    RESOURCES* registry = RESOURCES::Instance();
    instance = registry ? dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(decal->id)) : nullptr;
    if (instance)
        instanceId = instance->id;
    else
        ERRORLOG::LogError("%s> Can't create decal resource %s", "STARTUP::DECALFROMCODE::GetDecal",
                           decal->ShortName());
    return instance;
}

void STARTUP::DECALFROMCODE::Place(float sizeX, float sizeY, float x, float y, float opacity, int32_t zSort)
{
    DECALRESOURCE* copy = GetDecal();
    if (!copy)
        return;
    copy->SetScreenPos(VECTOR2(x, y));
    copy->SetScale(VECTOR3(sizeX, sizeY, 1.0f));
    copy->SetOpacity(opacity);
    copy->SetZSort(zSort);
    if (!copy->Active())
        copy->SetActive(true);
}

void STARTUP::DECALFROMCODE::Hide()
{
    if (instance && instance->Active())
        instance->SetActive(false);
}

void STARTUP::DECALFROMCODE::Release()
{
    // The copy goes back to its template, whose unloading destroys it.
    RESOURCES* registry = RESOURCES::Instance();
    if (instance && registry && registry->GetCopyById(instanceId) == instance)
        instance->Release();
    instance = nullptr;
    if (auto* held = dynamic_cast<TEXTUREMASTER*>(registry ? registry->GetMasterById(textureId) : nullptr))
        held->ReleaseRef();
    for (const SAFEID& id : {decalId, materialId, textureId})
        Unload(id);
    decal = nullptr;
    material = nullptr;
    texture = nullptr;
}

bool STARTUP::DECALFROMCODE::IsLoaded() const
{
    return !decal || decal->IsReady();
}

STARTUP::~STARTUP()
{
    ReleaseLoadingScreen();
}

void STARTUP::ReleaseLoadingScreen()
{
    background.Release();
    progressBar.Release();
}

void STARTUP::Create(float)
{
    progressBar.CreateFromColor(0xFF0000);
    background.CreateFromColor(0x600000);
}

void STARTUP::Start(float)
{
    if (!progressBar.IsLoaded() || !background.IsLoaded())
        return;
    progressBar.Place(0.0f, 0.015f, 0.5f, 0.9f, 1.0f, 10);
    background.Place(kBarWidth, 0.016f, 0.5f, 0.9f, 1.0f, 1);
    state = LOADING;
}

void STARTUP::Step(float stepTime)
{
    ISTARTUP::Step(stepTime);
    if (state == LOADING && progressBar.instance)
        progressBar.instance->SetScale(VECTOR3(progress * kBarWidth, 0.02f, 1.0f));
}

void STARTUP::Finish(float stepTime)
{
    progressBar.Hide();
    background.Hide();
    ISTARTUP::Finish(stepTime);
}

} // namespace vossik
