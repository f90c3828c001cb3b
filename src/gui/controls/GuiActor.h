#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/objects/SResult.h"
#include "gui/base/GuiControl.h"
#include "math/Quaternion.h"

#include <cstdint>

namespace vossik {

class CAMERA;

// What a control that shows a 3D thing remembers of the camera it placed the thing with, so that
// a moved, turned or zoomed camera re-places it.
struct GUICAMERACACHE {
    VECTOR3 position;
    QUATERNION rotation;
    float fov = 0.0f;

    // The camera that draws the layer: the one of the first render pass with the layer's mask, else
    // the renderer's main camera, else the scene's.
    static CAMERA* Find(const GUILAYER* layer);
    // Invalidates the control's size, position or orientation where the camera zoomed, moved or
    // turned since the last placement, so the actor follows the camera.
    void Compare(GUICONTROL& control, CAMERA* camera) const;
    // Where a screen point lies at depth z in front of the camera; notes the camera's position.
    VECTOR3 Place(CAMERA* camera, const VECTOR2& screenPos, float z);
    // The turn that faces the camera, rolled by the control's orientation in degrees; notes the
    // camera's turn.
    QUATERNION Face(CAMERA* camera, float orientation);
};

// Four points on a thing that carry a whole layer: the layer's corners follow their projections.
struct GUIPIVOT {
    GUILAYER* layer = nullptr; // owned by the interface; null for none
    VECTOR3 points[4];

    // Reads "layer, P1..P4" from a command (arguments after the command's name):
    // SetAsPivotForLayer(layer, a, b, c, d), a layer by name and four points in the object's frame.
    void Read(const CMDARGS& args);
    // The layer's top-left, top-right, bottom-left and bottom-right corners go to the screen
    // projections of the world points P1 to P4. Maps the layer onto the screen quad the four points
    // project to, so the layer's controls are drawn over the object as it moves.
    void Apply(CAMERA* camera, const VECTOR3 world[4]) const;
};

// The template of an actor control: the actor-resources template dressing the actor and its
// depth in front of the camera.
class GUIACTORMASTER : public GUICONTROLMASTER {
public:
    using GUICONTROLMASTER::GUICONTROLMASTER;
    VSK_RUNNER_TYPE(runner::GUIACTORMASTER)
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetActorResources(const LITESTRING& s) { actorResources.Assign(s.CStr()); }
    virtual void SetScreenPosZ(float v) { screenPosZ = v; }
    const LITESTRING& GetActorResources() const { return actorResources; }
    float GetScreenPosZ() const { return screenPosZ; }

    static ATTINFO s_attributes[];

    LITESTRING actorResources;
    float screenPosZ = 10.0f;
};

// The actor control kind ("GACT").
class GUIACTORMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GACT"; }
    int32_t GetTypeId() const override { return runner::GUIACTORMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUIACTORMASTER(name, this); }
};

// A scene actor dressed with an actor-resources template and kept in front of the layer's camera:
// the screen position becomes a point ScreenPosZ ahead, the control size the scale, the
// orientation a roll about the view axis. The control owns the actor from Init to CloseControl.
// Takes no input. Main thread only.
class GUIACTOR : public GUICONTROL {
public:
    GUIACTOR(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUIACTOR() override;
    VSK_RUNNER_TYPE(runner::GUIACTOR)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);

    int32_t GetControlType() const override { return 4; }
    // "actor": the actor; any other name is reported.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    void Init() override;
    void CloseControl() override;
    void Update() override;
    void Actualize() override;

    // Stores the layer (none for an unknown name) and the points; maps the layer at once.
    virtual bool SetAsPivotForLayer(const GUIPIVOT& pivot);
    void CmdSetAsPivotForLayer(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

    const SAFEID& ActorId() const { return actorId; }
    const GUIPIVOT& Pivot() const { return pivot; }

    SAFEID actorId;
    GUICAMERACACHE cache;
    GUIPIVOT pivot;

private:
    void ApplyPivot(CAMERA* camera);

    GUIACTORMASTER* m_actorTemplate; // not owned; null for a template of another kind
};

} // namespace vossik
