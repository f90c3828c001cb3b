// A scene actor dressed with an actor-resources template and kept in front of the layer's camera:
// the screen position becomes a point ScreenPosZ ahead, the control size the scale, the orientation
// a roll about the view axis.
#include "gui/controls/GuiActor.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/kinds/ActorResourcesMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiLayer.h"
#include "render/device/RenderView.h"

#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

// Every actor made for a control takes the next number, so two controls never share a name.
int32_t g_actorCounter = 0;

// The control's actor, or null once the scene removed it.
ACTOR* ActorOf(const SAFEID& id)
{
    return g_Scene && id.IsSet() ? dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(id)) : nullptr;
}

} // namespace

// ---- camera and pivot ----

CAMERA* GUICAMERACACHE::Find(const GUILAYER* layer)
{
    IRENDERVIEW* renderer = RenderView();
    CAMERA* camera = nullptr;
    if (renderer)
        camera = layer ? renderer->LayerCamera(layer->renderMask) : renderer->MainCamera();
    if (!camera && g_Scene)
        camera = dynamic_cast<CAMERA*>(g_Scene->GetMainCamera());
    return camera;
}

void GUICAMERACACHE::Compare(GUICONTROL& control, CAMERA* camera) const
{
    if (!camera)
        return;
    if (camera->GetFov() != fov)
        control.InvalidateSize();
    if (camera->GetPos() != position)
        control.InvalidateScreenPos();
    if (camera->GetAng() != rotation)
        control.InvalidateOrientation();
}

VECTOR3 GUICAMERACACHE::Place(CAMERA* camera, const VECTOR2& screenPos, float z)
{
    const VECTOR3 p = camera->ScreenToWorld(screenPos, z);
    position = camera->GetPos();
    return p;
}

QUATERNION GUICAMERACACHE::Face(CAMERA* camera, float orientation)
{
    const QUATERNION roll = QUATERNION::FromAngles(0.0f, 0.0f, -orientation);
    const QUATERNION view = QUATERNION::FromDirection(camera->GetForwardVector(), camera->GetUpVector());
    rotation = camera->GetAng();
    return QUATERNION::Multiply(roll, view);
}

void GUIPIVOT::Read(const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    GUI* gui = GUI::Instance();
    layer = gui ? gui->FindLayer(name) : nullptr;
    for (uint32_t i = 0; i < 4; ++i) {
        points[i] = VECTOR3();
        args.GetV3Arg(2 + i, points[i]);
    }
}

void GUIPIVOT::Apply(CAMERA* camera, const VECTOR3 world[4]) const
{
    if (!layer || !camera)
        return;
    VECTOR2 screen[4];
    for (int i = 0; i < 4; ++i)
        screen[i] = camera->WorldToScreen(world[i]);
    // The layer names its corners A (bottom right), B (top left), C (top right), D (bottom left).
    layer->SetMapping(screen[3], screen[0], screen[1], screen[2]);
}

// ---- template ----

ATTINFO GUIACTORMASTER::s_attributes[] = {
    VSK_ATT(GUIACTORMASTER, "ActorResources", ATT_STRING, GetActorResources, SetActorResources),
    VSK_ATT(GUIACTORMASTER, "ScreenPosZ", ATT_FLOAT, GetScreenPosZ, SetScreenPosZ),
    ATTINFO{},
};

bool GUIACTORMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUIACTORMASTER*>(other);
    if (!source || !GUICONTROLMASTER::CopyFrom(other))
        return false;
    SetActorResources(source->actorResources);
    SetScreenPosZ(source->screenPosZ);
    return true;
}

// ---- control ----

CMDINFO GUIACTOR::s_commands[] = {
    CMDINFO{"SetAsPivotForLayer", 0, 5, 5, &CmdThunk<GUIACTOR, &GUIACTOR::CmdSetAsPivotForLayer>},
    CMDINFO{},
};

GUIACTOR::GUIACTOR(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICONTROL(master, templateId, parent, layer), m_actorTemplate(dynamic_cast<GUIACTORMASTER*>(master))
{
}

GUIACTOR::~GUIACTOR() = default;

GUICONTROL* GUIACTOR::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                             GUILAYER* layer)
{
    return dynamic_cast<GUIACTORMASTER*>(master) ? new GUIACTOR(master, templateId, parent, layer) : nullptr;
}

CMDBASE* GUIACTOR::FindObjectInMyContext(const char* name)
{
    if (name && std::strcmp(name, "actor") == 0)
        return ActorOf(actorId);
    ERRORLOG::LogError("%s> Invalid call", "GUIACTOR::FindObjectInMyContext");
    return nullptr;
}

// Makes a plain actor dressed by the template's resources list under a unique name, and places it.
// Nothing is made when the list is missing.
void GUIACTOR::Init()
{
    GUICONTROL::Init();
    GUIACTORMASTER* t = m_actorTemplate;
    if (!t || t->actorResources.Empty())
        return;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* lists = registry ? registry->FindManager("ACRS") : nullptr;
    auto* list = lists ? dynamic_cast<ACTORRESOURCESMASTER*>(lists->FindMaster(t->actorResources.CStr())) : nullptr;
    if (!list)
        return;
    ACTOR* actor = g_Scene ? dynamic_cast<ACTOR*>(g_Scene->CreateActorByTypeName("ACTOR")) : nullptr;
    if (!actor) {
        ERRORLOG::LogError("%s> could not create actor", "GUIACTOR::Init");
        return;
    }
    char name[600];
    std::snprintf(name, sizeof name, "_guiactor_%s%d", t->actorResources.CStr(), g_actorCounter++);
    actor->SetName(name);
    actor->actorResourcesTemplateName.Assign(t->actorResources.CStr());
    actor->SetActorResourcesTemplate(list);
    actor->SetActive(true);
    actorId = actor->id;
    InvalidateAll();
    Actualize();
}

// The actor leaves the scene with the control.
void GUIACTOR::CloseControl()
{
    if (Closed())
        return;
    if (actorId.IsSet())
        if (auto* scene = dynamic_cast<SCENE*>(g_Scene))
            scene->RemoveActorById(actorId);
    actorId.Reset();
    GUICONTROL::CloseControl();
}

// The camera is checked every frame, so the actor stays in front of it.
void GUIACTOR::Update()
{
    cache.Compare(*this, GUICAMERACACHE::Find(layer));
    GUICONTROL::Update();
}

// Pushes the changed values to the actor: the position ScreenPosZ ahead of the camera, the scale
// from the control's size (the depth as the width), the z-sort, the opacity and the facing; a
// layer pivoting on the actor follows.
void GUIACTOR::Actualize()
{
    ACTOR* actor = ActorOf(actorId);
    CAMERA* camera = GUICAMERACACHE::Find(layer);
    if (!actor || !camera || !m_actorTemplate) {
        dirty &= ~CHANGED_ALL;
        return;
    }
    const float orientation = GetAbsOrientation();
    const int32_t zSort = GetAbsZSort();
    const uint32_t changed = dirty;
    if (changed & CHANGED_SCREENPOS)
        actor->SetPos(cache.Place(camera, GetAbsScreenPos(), m_actorTemplate->screenPosZ));
    if (changed & CHANGED_SIZE) {
        const VECTOR2 size = GetAbsSize();
        const float w = m_actorTemplate->ctrlSize.x * size.x, h = m_actorTemplate->ctrlSize.y * size.y;
        actor->SetScale(VECTOR3(w, h, w));
        cache.fov = camera->GetFov();
    }
    if (changed & CHANGED_ZSORT)
        actor->SetZSort(zSort);
    if (changed & CHANGED_OPACITY)
        actor->SetOpacity(GetAbsOpacity());
    if (changed & CHANGED_ORIENTATION)
        actor->SetAng(cache.Face(camera, orientation));
    if (pivot.layer && (changed & (CHANGED_SCREENPOS | CHANGED_ORIENTATION)))
        ApplyPivot(camera);
    dirty &= ~CHANGED_ALL;
}

// The pivot points carried from the actor's frame into the world.
void GUIACTOR::ApplyPivot(CAMERA* camera)
{
    ACTOR* actor = ActorOf(actorId);
    if (!actor)
        return;
    VECTOR3 world[4];
    for (int i = 0; i < 4; ++i)
        world[i] = actor->LocalToWorld(pivot.points[i]);
    pivot.Apply(camera, world);
}

bool GUIACTOR::SetAsPivotForLayer(const GUIPIVOT& p)
{
    pivot = p;
    if (pivot.layer)
        ApplyPivot(GUICAMERACACHE::Find(layer));
    return true;
}

void GUIACTOR::CmdSetAsPivotForLayer(SRESULT& result, const CMDARGS& args)
{
    GUIPIVOT p;
    p.Read(args);
    result.SetBool(SetAsPivotForLayer(p));
}

} // namespace vossik
