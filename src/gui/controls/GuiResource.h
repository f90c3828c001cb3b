#pragma once
#include "gui/controls/GuiActor.h"

namespace vossik {

class ATTACHABLERESOURCE;

// The template of a resource control: the full reference ("TAG:name") of the resource shown, its
// depth in front of the camera, a scale on top of the control size, an extra rotation and the
// value handed to the resource's SetSpecific.
class GUIRESOURCEMASTER : public GUICONTROLMASTER {
public:
    using GUICONTROLMASTER::GUICONTROLMASTER;
    VSK_RUNNER_TYPE(runner::GUIRESOURCEMASTER)
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetResource(const LITESTRING& s) { resource.Assign(s.CStr()); }
    virtual void SetScreenPosZ(float v) { screenPosZ = v; }
    virtual void SetScale(const VECTOR3& v) { scale = v; }
    virtual void SetAng(const QUATERNION& q) { ang = q; }
    virtual void SetSpecific(int32_t v) { specific = v; }
    const LITESTRING& GetResource() const { return resource; }
    float GetScreenPosZ() const { return screenPosZ; }
    const VECTOR3& GetScale() const { return scale; }
    const QUATERNION& GetAng() const { return ang; }
    int32_t GetSpecific() const { return specific; }

    static ATTINFO s_attributes[];

    QUATERNION ang;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    LITESTRING resource;
    float screenPosZ = 10.0f;
    int32_t specific = 0;
};

// The resource control kind ("GRES").
class GUIRESOURCEMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GRES"; }
    int32_t GetTypeId() const override { return runner::GUIRESOURCEMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUIRESOURCEMASTER(name, this); }
};

// Any single resource (an effect, a model) placed in front of the layer's camera like the actor
// control places its actor. The control holds the resource's copy from Init to CloseControl.
// Takes no input. Main thread only.
class GUIRESOURCE : public GUICONTROL {
public:
    GUIRESOURCE(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUIRESOURCE() override;
    VSK_RUNNER_TYPE(runner::GUIRESOURCE)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);

    int32_t GetControlType() const override { return 5; }
    // The control part, then ScreenPosZ and Ang of another resource control.
    bool CopyFrom(CMDBASE* other) override;
    // "resource": the resource; any other name is reported.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    void Init() override;
    void CloseControl() override;
    // The camera is checked every frame; with a pivot layer the position is pushed every frame: the
    // resource may move on its own.
    void Update() override;
    void Actualize() override;

    virtual void SetScreenPosZ(float z);
    virtual void SetAng(const QUATERNION& q);
    virtual bool SetAsPivotForLayer(const GUIPIVOT& pivot);
    float GetScreenPosZ() const { return screenPosZ; }
    const QUATERNION& GetAng() const { return ang; }
    // The shown copy; null before Init, after CloseControl or once it is gone.
    ATTACHABLERESOURCE* Resource() const;

    void CmdSetAsPivotForLayer(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    QUATERNION ang;
    float screenPosZ = 10.0f;
    SAFEID resourceId;
    GUICAMERACACHE cache;
    GUIPIVOT pivot;

private:
    void ApplyPivot(CAMERA* camera);

    GUIRESOURCEMASTER* m_resourceTemplate; // not owned; null for a template of another kind
};

} // namespace vossik
