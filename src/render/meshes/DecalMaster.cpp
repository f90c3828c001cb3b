// A decal template: a textured quad showing cells of its material's flip book, with the frame
// animation, mirroring, spin and billboard options its copies start from.
#include "render/meshes/DecalMaster.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "render/meshes/DecalResource.h"
#include "render/shaders/ShaderMaster.h"

#include <string_view>

namespace vossik {

// Mirroring names, in code order: none, horizontal, vertical, both.
const char DECALMASTER::kFlipNames[5][kEnumNameField] = {"None", "Horizontal", "Vertical", "Both", ""};

ATTINFO DECALMASTER::s_attributes[] = {
    VSK_ATT(DECALMASTER, "Shader", ATT_STRING, GetShader, SetShader),
    VSK_ATT(DECALMASTER, "AlwaysLookCamera", ATT_BOOL, GetAlwaysLookCamera, SetAlwaysLookCamera),
    VSK_ATT(DECALMASTER, "NeverRotate", ATT_BOOL, GetNeverRotate, SetNeverRotate),
    VSK_ATT(DECALMASTER, "Simulate3D", ATT_BOOL, GetSimulate3D, SetSimulate3D),
    VSK_ATT(DECALMASTER, "DecalOrderForced", ATT_INT, GetDecalOrderForced, SetDecalOrderForced),
    VSK_ATT(DECALMASTER, "Flip", ATT_ENUM, GetFlip, SetFlip, 1, kFlipNames[0]),
    VSK_ATT(DECALMASTER, "AnimLen", ATT_FLOAT, GetAnimLen, SetAnimLen),
    VSK_ATT(DECALMASTER, "StartFrame", ATT_INT, GetStartFrame, SetStartFrame),
    VSK_ATT(DECALMASTER, "LastFrame", ATT_INT, GetLastFrame, SetLastFrame),
    VSK_ATT(DECALMASTER, "Loop", ATT_BOOL, GetLoop, SetLoop),
    VSK_ATT(DECALMASTER, "FwBk", ATT_BOOL, GetFwBk, SetFwBk),
    VSK_ATT(DECALMASTER, "RandomStartFrame", ATT_BOOL, GetRandomStartFrame, SetRandomStartFrame),
    VSK_ATT(DECALMASTER, "LocalRotation", ATT_ANG, GetLocalRotation, SetLocalRotation),
    VSK_ATT(DECALMASTER, "RotationSpeed", ATT_V3, GetRotationSpeed, SetRotationSpeed),
    ATTINFO{},
};

// A decal is the unit quad; its bounding box is the unit cube around it.
DECALMASTER::DECALMASTER(const char* shortName, RESOURCEMANAGER* manager) : ATTACHABLEMASTER(shortName, manager)
{
    SetBoundingBox(VECTOR3(-0.5f, -0.5f, -0.5f), VECTOR3(0.5f, 0.5f, 0.5f));
}

DECALMASTER::~DECALMASTER()
{
    // Copies first: their meshes and the material use go back while this template is whole.
    DestroyCopies(true);
    ReleaseShader();
    StopBgLoading();
}

RESOURCE* DECALMASTER::CreateNewCopy()
{
    return new DECALRESOURCE(this);
}

bool DECALMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<DECALMASTER*>(other);
    if (!source || !ATTACHABLEMASTER::CopyFrom(other))
        return false;
    SetShader(source->shaderName);
    SetAlwaysLookCamera(source->GetAlwaysLookCamera());
    SetNeverRotate(source->GetNeverRotate());
    SetSimulate3D(source->GetSimulate3D());
    SetDecalOrderForced(source->decalOrderForced);
    SetFlip(source->flip);
    SetAnimLen(source->animLen);
    SetStartFrame(source->startFrame);
    SetLastFrame(source->lastFrame);
    SetLoop(source->GetLoop());
    SetFwBk(source->GetFwBk());
    SetRandomStartFrame(source->GetRandomStartFrame());
    SetLocalRotation(source->localRotation);
    SetRotationSpeed(source->rotationSpeed);
    return true;
}

void DECALMASTER::OnCreate()
{
    ATTACHABLEMASTER::OnCreate();
    if (!*shaderName.CStr())
        SetShaderName(ShortName());
}

void DECALMASTER::OnAllLoaded()
{
    if (!*shaderName.CStr())
        SetShaderName(ShortName());
}

// The first copy takes a use of the material; the last one going gives it back.
void DECALMASTER::OnCopyCreated()
{
    if (copiesCreated == 1)
        AcquireShader();
}

void DECALMASTER::OnCopyDeleted()
{
    if (copiesCreated == 0)
        ReleaseShader();
}

// The layer mask follows the material, which may change it at run time.
void DECALMASTER::Step()
{
    VSK_ASSERT(OnMainThread(), "a decal template stepped off the main thread");
    if (shaderAcquired)
        if (SHADERMASTER* material = GetShaderMaster())
            layerMask = material->GetLayerMask();
}

void DECALMASTER::SetShaderName(const char* name)
{
    LITESTRING text;
    text.Assign(name ? name : "");
    SetShader(text);
}

void DECALMASTER::SetShader(const LITESTRING& name)
{
    const bool changed = std::string_view(name.CStr()) != std::string_view(shaderName.CStr());
    bool reacquire = false;
    if (changed) {
        if (shaderAcquired) {
            ReleaseShader();
            reacquire = true;
        }
        shader = nullptr;
    }
    shaderName.Assign(name.CStr());
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* materials = registry ? registry->FindManager("SHADER") : nullptr;
    RESOURCEMASTER* found = materials && *name.CStr() ? materials->FindMaster(name.CStr()) : nullptr;
    shaderId = found ? found->id : SAFEID();
    if (!found) {
        ERRORLOG::LogError("DECALMASTER::SetShader - Shader %s not found for master %s", name.CStr(), ShortName());
        shaderName.Assign("");
    }
    if (reacquire && shaderId.IsSet())
        AcquireShader();
    if (!changed)
        return;
    for (RESOURCE* c = firstInUse; c; c = c->nextCopy)
        if (auto* decal = dynamic_cast<DECALRESOURCE*>(c))
            decal->RebuildMesh();
}

SHADERMASTER* DECALMASTER::GetShaderMaster()
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || !shaderId.IsSet()) {
        shader = nullptr;
        return nullptr;
    }
    // The cache holds only while the id still names it (a material may be unloaded).
    shader = dynamic_cast<SHADERMASTER*>(registry->GetMasterById(shaderId));
    return shader;
}

// So copies never draw with a half-made material.
void DECALMASTER::AcquireShader()
{
    SHADERMASTER* material = GetShaderMaster();
    if (!material || shaderAcquired)
        return;
    SHADERMASTER::AcquireById(shaderId);
    shaderAcquired = 1;
    // Nothing to wait for when the material is ready: the template stays loaded.
    BGLOADERMASTER* loader = material->GetLoader();
    if (!loader || !loader->LoadingItem())
        return;
    MarkLoading();
    AddDependency(loader);
    QueueBgLoading();
}

void DECALMASTER::ReleaseShader()
{
    if (!shaderAcquired)
        return;
    SHADERMASTER::ReleaseById(shaderId);
    shaderAcquired = 0;
}

} // namespace vossik
