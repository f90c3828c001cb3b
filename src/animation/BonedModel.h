#pragma once
#include "Resources/system/ResourceManager.h"
#include "animation/AnimatedModel.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"
#include "math/Matrix4.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class MOTIONCONTROLLER;
class PHYSICMASTER;

// One bone of a body built from code (SetBones): parent entry (kRootParent for a root),
// translation and rotation relative to the parent, and the bone's bind matrix.
struct BONEENTRY {
    static constexpr uint8_t kRootParent = 255;
    uint8_t parent = kRootParent;
    float translation[3] = {};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    MATRIX4 matrix;
};
using BONENAME = char[30];

// The material of one part of a skinned model and where the part starts in the shared buffers
// (set by the first processor-path draw).
struct PARTINFO {
    RESOURCEMASTER* material = nullptr; // not owned; acquired by the template while loaded
    int32_t firstVertex = 0;
    int32_t firstFace = 0;
};

// Template of every model with bones: material settings (draw priority of its parts, material
// lists and variations), explosion physics settings and the ragdoll script, over the animated
// model base. Its definition file is its FileName, or its own name when that is empty.
class BONEDMODELMASTER : public ANIMATEDMODELMASTER {
public:
    static constexpr int kMaxParts = 24;
    static constexpr int kVariations = 3;
    enum EXPLOSIONTYPE : int32_t {
        EXPLOSION_BONES = 0,
        EXPLOSION_DECOMPOSITION = 1,
    };

    BONEDMODELMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~BONEDMODELMASTER() override;
    VSK_RUNNER_TYPE(runner::BONEDMODELMASTER)
    RESOURCE* CreateNewCopy() override;
    // The animated copy, then every key of another boned template through its setter.
    bool CopyFrom(CMDBASE* other) override;
    // The full path falls back to the template's own name.
    void OnEntityLoaded() override;

    // Replaces the model's bones by a body built from code: entries in `order`, named by the
    // name slot of the same index, parents looked up in `parents`. Not offered here (reported).
    virtual bool SetBones(const BONEENTRY* bones, int count, const int* parents, const int* order, const BONENAME* names);
    virtual void CalculateBoundingBox() {}
    virtual void SetRunKeysOnEditor(bool on) { m_runKeysOnEditor = on; }
    // Parses the text into the draw order at once: listed parts first, in the text's order (each
    // token clamped to 0..23, repeats ignored); then, once the part count is known, the unlisted
    // parts below it in increasing order. Positions not written keep what they held.
    virtual void SetShadersPriorityList(const char* text);
    virtual void SetShadersList(const char* text) { m_shadersList.Assign(text); }
    virtual void SetPhysicMaster(const char* name)
    {
        m_physicMaster.Assign(name);
        m_physicMasterResolved = false;
    }
    virtual void SetPhysicNoContactTime(float seconds) { m_physicNoContactTime = seconds; }
    virtual void SetExplosionType(int32_t type) { m_explosionType = type; }
    virtual void SetRagDollScript(const char* text) { m_ragDollScript.Assign(text); }
    // The first set of any element makes all three.
    virtual void SetShaderVariations(int32_t index, const char* text);
    // Empty entry when the part has none.
    virtual PARTINFO GetPartInfo(int part) { return PARTINFO(); }
    virtual int GetPartCount() { return 0; }
    virtual bool CopyData() { return false; }
    virtual int GetBoneCount() { return 0; }

    // The physics template named by PhysicMaster, from the physics manager; null when there is
    // none (no manager, no name, unknown name).
    PHYSICMASTER* ResolvePhysicMaster();

    bool GetRunKeysOnEditor() const { return m_runKeysOnEditor; }
    const char* GetShadersPriorityList() const { return m_shadersPriorityList.CStr(); }
    const char* GetShadersList() const { return m_shadersList.CStr(); }
    const char* GetPhysicMaster() const { return m_physicMaster.CStr(); }
    float GetPhysicNoContactTime() const { return m_physicNoContactTime; }
    int32_t GetExplosionType() const { return m_explosionType; }
    const char* GetRagDollScript() const { return m_ragDollScript.CStr(); }
    // The empty text for an element not made yet.
    const char* GetShaderVariations(int32_t index) const { return GetShaderVariationsKey(index).CStr(); }

    // The keys as the object model reads and writes them.
    const LITESTRING& GetShadersPriorityListKey() const { return m_shadersPriorityList; }
    void SetShadersPriorityListKey(const LITESTRING& v) { SetShadersPriorityList(v.CStr()); }
    const LITESTRING& GetShadersListKey() const { return m_shadersList; }
    void SetShadersListKey(const LITESTRING& v) { SetShadersList(v.CStr()); }
    const LITESTRING& GetPhysicMasterKey() const { return m_physicMaster; }
    void SetPhysicMasterKey(const LITESTRING& v) { SetPhysicMaster(v.CStr()); }
    const LITESTRING& GetRagDollScriptKey() const { return m_ragDollScript; }
    void SetRagDollScriptKey(const LITESTRING& v) { SetRagDollScript(v.CStr()); }
    const LITESTRING& GetShaderVariationsKey(int32_t index) const;
    void SetShaderVariationsKey(int32_t index, const LITESTRING& v) { SetShaderVariations(index, v.CStr()); }
    static ATTINFO s_attributes[];
    static const char kExplosionTypeNames[3][kEnumNameField];

    // Draw order: position -> part, and part -> position.
    int PriorityCount() const { return m_priorityCount; }
    int PriorityOrder(int position) const { return m_priorityOrder[position]; }
    int PriorityRank(int part) const { return m_priorityRank[part]; }
    bool PriorityListDirty() const { return m_priorityListDirty; }
    void ClearPriorityListDirty() { m_priorityListDirty = false; }

private:
    bool m_priorityListDirty = true;
    int m_priorityCount = 0;
    int m_priorityOrder[kMaxParts];
    int m_priorityRank[kMaxParts];
    bool m_runKeysOnEditor = false;
    std::vector<LITESTRING> m_shaderVariations;
    LITESTRING m_shadersPriorityList{"0"};
    LITESTRING m_shadersList;
    LITESTRING m_physicMaster;
    bool m_physicMasterResolved = false;
    float m_physicNoContactTime = 0.0f;
    int32_t m_explosionType = EXPLOSION_BONES;
    LITESTRING m_ragDollScript;
};

// Instance of a boned model: motion controllers, explosion settings and the material interface,
// whose operations the skeletal copy implements (neutral here: false, nothing changed).
class BONEDMODELRESOURCE : public ANIMATEDMODELRESOURCE, public ISKINNEDMATERIALS {
public:
    explicit BONEDMODELRESOURCE(RESOURCEMASTER* master);
    ~BONEDMODELRESOURCE() override;
    VSK_RUNNER_TYPE(runner::BONEDMODELRESOURCE)
    // "shader<n>" names the material of part n; anything else is reported and answers null.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    // Deletes the motion controller after the attachable release.
    void Release() override;

    // Replaces the motion controller by a new one of that registry type, initialised with
    // the texts; false (none kept) when the type is unknown or its Init refuses them.
    bool SetMotionController(const char* type, int count, const char* const* texts);
    void RemoveMotionController();
    MOTIONCONTROLLER* GetMotionController() const { return m_controller.get(); }
    // The attachable step, then the controller's by the kernel's game step.
    void Step() override;
    // Steps the controller and takes its bone matrices as the bones' world transforms; nothing
    // without a controller.
    void StepMotionController(float dt);
    // The bones' world transforms from the last controller step; empty before the first.
    const std::vector<MATRIX4>& ControlledBones() const { return m_controlledBones; }
    // Stored for the next Explode.
    void SetExplosion(const VECTOR3& pointOrDirection, float force, int32_t mode);
    virtual bool ChangeMaterial(const char* from, const char* to) { return false; }
    bool ChangeMaterialByNumber(int32_t number, const char* material) override { return false; }
    bool ChangeMaterialByName(const char* oldName, const char* material) override { return false; }
    bool ChangeAllMaterials(const char* material) override { return false; }
    void ResetMaterials() override {}
    bool SetMaterialEnabled(const char* material, bool enabled) override { return false; }
    void UseShaderVariation(int32_t variation) override {}
    virtual bool IsExploding() const { return m_exploding; }
    // Physics shuts down: an explosion ends.
    virtual void EndExplosion() { m_exploding = false; }
    // Only an active copy that is not exploding explodes: the values are stored and the pieces
    // built. False (nothing touched) otherwise or when the pieces cannot be made.
    bool Explode(const VECTOR3& pointOrDirection, float force, int32_t mode);
    // The pieces of an explosion; none here.
    virtual bool BuildExplotion() { return false; }

    const VECTOR3& ExplosionPoint() const { return m_explosionPoint; }
    float ExplosionForce() const { return m_explosionForce; }
    int32_t ExplosionMode() const { return m_explosionMode; }

    // Script commands. SetMotionController: the controller type, then up to twelve texts for its
    // Init (more are ignored); SetMotionController's answer.
    void CmdSetMotionController(SRESULT& result, const CMDARGS& args);
    void CmdExplode(SRESULT& result, const CMDARGS& args);
    void CmdSetExplosion(SRESULT& result, const CMDARGS& args);
    void CmdRemoveMotionController(SRESULT& result, const CMDARGS& args);
    void CmdChangeMaterial(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

protected:
    bool m_exploding = false;

private:
    std::unique_ptr<MOTIONCONTROLLER> m_controller;
    std::vector<MATRIX4> m_controlledBones;
    VECTOR3 m_explosionPoint;
    float m_explosionForce = 0.0f;
    int32_t m_explosionMode = 0;
};

// Manager of the boned models ("BNMD"): its templates, and the events switch of each play
// (main thread).
class BONEDMODELMANAGER : public RESOURCEMANAGER {
public:
    BONEDMODELMANAGER() { s_current = this; }
    ~BONEDMODELMANAGER() override
    {
        if (s_current == this)
            s_current = nullptr;
    }
    const char* GetTypeCode() const override { return "BNMD"; }
    int32_t GetTypeId() const override { return runner::BONEDMODELMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new BONEDMODELMASTER(name, this); }

    // A play starts with its events on, and its switch is erased when it ends.
    void StartEvents(int32_t playId) { m_events[playId] = true; }
    void EraseEvents(int32_t playId) { m_events.erase(playId); }
    // Main thread. A play's timeline events are sent only while it is switched on. Changes a play
    // already known; false (nothing changed) otherwise: unknown plays are off.
    bool SetEventsEnabled(int32_t playId, bool enabled);
    // False for a play without a switch.
    bool AreEventsEnabled(int32_t playId) const;
    // Physics shuts down: explosions end and controllers that use physics are deleted.
    void DropPhysics(RESOURCEMASTER* model);

    // The manager the script commands switch: the last one made, while it lives.
    static BONEDMODELMANAGER* s_current;

private:
    std::map<int32_t, bool> m_events;
};

} // namespace vossik
