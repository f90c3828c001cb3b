// Any single resource (an effect, a model) placed in front of the layer's camera like the actor
// control places its actor. The control holds the resource's copy from Init to CloseControl.
#include "gui/controls/GuiResource.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"

#include <cstring>

namespace vossik {

// ---- template ----

ATTINFO GUIRESOURCEMASTER::s_attributes[] = {
    VSK_ATT(GUIRESOURCEMASTER, "Resource", ATT_STRING, GetResource, SetResource),
    VSK_ATT(GUIRESOURCEMASTER, "ScreenPosZ", ATT_FLOAT, GetScreenPosZ, SetScreenPosZ),
    VSK_ATT(GUIRESOURCEMASTER, "Scale", ATT_V3, GetScale, SetScale),
    VSK_ATT(GUIRESOURCEMASTER, "Ang", ATT_ANG, GetAng, SetAng),
    VSK_ATT(GUIRESOURCEMASTER, "Specific", ATT_INT, GetSpecific, SetSpecific),
    ATTINFO{},
};

bool GUIRESOURCEMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUIRESOURCEMASTER*>(other);
    if (!source || !GUICONTROLMASTER::CopyFrom(other))
        return false;
    SetResource(source->resource);
    SetScreenPosZ(source->screenPosZ);
    SetScale(source->scale);
    SetAng(source->ang);
    SetSpecific(source->specific);
    return true;
}

// ---- control ----

ATTINFO GUIRESOURCE::s_attributes[] = {
    VSK_ATT(GUIRESOURCE, "ScreenPosZ", ATT_FLOAT, GetScreenPosZ, SetScreenPosZ),
    VSK_ATT(GUIRESOURCE, "Ang", ATT_ANG, GetAng, SetAng),
    ATTINFO{},
};

CMDINFO GUIRESOURCE::s_commands[] = {
    CMDINFO{"SetAsPivotForLayer", 0, 5, 5, &CmdThunk<GUIRESOURCE, &GUIRESOURCE::CmdSetAsPivotForLayer>},
    CMDINFO{},
};

GUIRESOURCE::GUIRESOURCE(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICONTROL(master, templateId, parent, layer), m_resourceTemplate(dynamic_cast<GUIRESOURCEMASTER*>(master))
{
}

GUIRESOURCE::~GUIRESOURCE() = default;

GUICONTROL* GUIRESOURCE::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                                GUILAYER* layer)
{
    return dynamic_cast<GUIRESOURCEMASTER*>(master) ? new GUIRESOURCE(master, templateId, parent, layer) : nullptr;
}

bool GUIRESOURCE::CopyFrom(CMDBASE* other)
{
    if (!GUICONTROL::CopyFrom(other))
        return false;
    if (auto* source = dynamic_cast<GUIRESOURCE*>(other)) {
        SetScreenPosZ(source->screenPosZ);
        SetAng(source->ang);
    }
    return true;
}

ATTACHABLERESOURCE* GUIRESOURCE::Resource() const
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry || resourceId.type != SAFEID_RESOURCE)
        return nullptr;
    return dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceById(resourceId));
}

CMDBASE* GUIRESOURCE::FindObjectInMyContext(const char* name)
{
    if (name && std::strcmp(name, "resource") == 0)
        return Resource();
    ERRORLOG::LogError("%s> Invalid call", "GUIRESOURCE::FindObjectInMyContext");
    return nullptr;
}

// Takes a copy of the named resource ("TAG:name" or a full name), in the parent's time space and
// at the template's frame and rotation, and places it.
void GUIRESOURCE::Init()
{
    GUICONTROL::Init();
    GUIRESOURCEMASTER* t = m_resourceTemplate;
    RESOURCES* registry = RESOURCES::Instance();
    if (!t || t->resource.Empty() || !registry)
        return;
    screenPosZ = t->screenPosZ;
    // A copy of another kind could not be placed: it is given back at once.
    RESOURCE* copy = registry->GetResourceByName(t->resource.CStr());
    auto* thing = dynamic_cast<ATTACHABLERESOURCE*>(copy);
    if (!thing) {
        if (copy)
            copy->Release();
        return;
    }
    thing->SetSpecific(t->specific);
    thing->SetTimeSpace(parent ? parent->timeSpace : timeSpace);
    if (!thing->Active())
        thing->SetActive(true);
    SetAng(t->ang);
    resourceId = thing->id;
    InvalidateAll();
    Actualize();
}

// The copy is detached and given back with the control.
void GUIRESOURCE::CloseControl()
{
    if (Closed())
        return;
    if (ATTACHABLERESOURCE* thing = Resource())
        thing->DetachAndRelease();
    resourceId.Reset();
    GUICONTROL::CloseControl();
}

void GUIRESOURCE::Update()
{
    cache.Compare(*this, GUICAMERACACHE::Find(layer));
    if (pivot.layer)
        InvalidateScreenPos();
    GUICONTROL::Update();
}

void GUIRESOURCE::SetScreenPosZ(float z)
{
    screenPosZ = z;
    InvalidateScreenPos();
    Actualize();
}

// A rotation of its own, before the facing of the camera.
void GUIRESOURCE::SetAng(const QUATERNION& q)
{
    ang = q;
    dirty |= CHANGED_ORIENTATION;
}

// As the actor control: the position ScreenPosZ ahead of the camera, the scale from the control's
// size times the template's scale, the z-sort, the opacity (written directly so an unchanged value
// does not mark the copy) and the facing.
void GUIRESOURCE::Actualize()
{
    ATTACHABLERESOURCE* thing = Resource();
    CAMERA* camera = GUICAMERACACHE::Find(layer);
    if (!thing || !camera || !m_resourceTemplate) {
        dirty &= ~CHANGED_ALL;
        return;
    }
    const float orientation = GetAbsOrientation();
    const int32_t zSort = GetAbsZSort();
    const uint32_t changed = dirty;
    if (changed & CHANGED_SCREENPOS)
        thing->SetPosition(cache.Place(camera, GetAbsScreenPos(), screenPosZ));
    if (changed & CHANGED_SIZE) {
        const VECTOR2 size = GetAbsSize();
        const float w = m_resourceTemplate->ctrlSize.x * size.x, h = m_resourceTemplate->ctrlSize.y * size.y;
        const VECTOR3& s = m_resourceTemplate->scale;
        thing->SetScale(VECTOR3(w * s.x, h * s.y, w * s.z));
        cache.fov = camera->GetFov();
    }
    if (changed & CHANGED_ZSORT)
        thing->SetZSort(zSort);
    if (changed & CHANGED_OPACITY) {
        const float opacity = GetAbsOpacity();
        if (thing->opacity != opacity || (thing->dirty & ATTACHABLERESOURCE::DIRTY_OPACITY)) {
            thing->opacity = opacity;
            thing->dirty |= ATTACHABLERESOURCE::DIRTY_OPACITY;
        }
    }
    if (changed & CHANGED_ORIENTATION)
        thing->SetRotation(QUATERNION::Multiply(ang, cache.Face(camera, orientation)));
    if (pivot.layer && (changed & (CHANGED_SCREENPOS | CHANGED_ORIENTATION)))
        ApplyPivot(camera);
    dirty &= ~CHANGED_ALL;
}

void GUIRESOURCE::ApplyPivot(CAMERA* camera)
{
    ATTACHABLERESOURCE* thing = Resource();
    if (!thing)
        return;
    VECTOR3 world[4];
    for (int i = 0; i < 4; ++i)
        world[i] = thing->LocalToParent(pivot.points[i]);
    pivot.Apply(camera, world);
}

bool GUIRESOURCE::SetAsPivotForLayer(const GUIPIVOT& p)
{
    pivot = p;
    if (pivot.layer)
        ApplyPivot(GUICAMERACACHE::Find(layer));
    return true;
}

void GUIRESOURCE::CmdSetAsPivotForLayer(SRESULT& result, const CMDARGS& args)
{
    GUIPIVOT p;
    p.Read(args);
    result.SetBool(SetAsPivotForLayer(p));
}

} // namespace vossik
