#pragma once
#include "Resources/system/Behavior2Object.h"
#include "Resources/system/IActor.h"
#include "Resources/system/ResourceSlots.h"
#include "collision/CollisionListener.h"
#include "collision/CollisionResult.h"
#include "collision/physics/PhysicActor.h"
#include "collision/QuadTreeActor.h"
#include "core/objects/CmdBase.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "core/objects/ScriptValue.h"
#include "math/BoundsBox.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

class ACTORRESOURCESMASTER;
class ATTACHABLETAG;
class CMDARGS;
class RESOURCE;
class SRESULT;
class NETACTOR;
class PHYSICLINK;
class SCENE;
struct MATRIX4;

// The actor's flag word (attribute rows of type BOOL read and write these bits).
enum ACTORFLAGS : uint32_t {
    ACTORFLAG_ISTEMPLATE = 0x00001,
    ACTORFLAG_COLLIDERCOLOROVERRIDE = 0x00008,
    ACTORFLAG_SHOWCOLLIDER = 0x00010,
    ACTORFLAG_ROTATETOMOVE = 0x00100,
    ACTORFLAG_VELRELATIVE = 0x00200,
    ACTORFLAG_PHYSIC = 0x00400,
    ACTORFLAG_LOOP = 0x00800,
    ACTORFLAG_PATHRELATIVEPOS = 0x01000,
    ACTORFLAG_ALSOLINEAL = 0x02000,
    ACTORFLAG_DETECTBOUNDINGBOX = 0x08000,
    ACTORFLAG_STARTFIRSTANIM = 0x10000,
    ACTORFLAG_CHECKRENDERFRUSTRUM = 0x20000,
};
inline constexpr uint32_t kActorDefaultFlags = 0x22810;

enum ACTORACTIVATION : int32_t { ACTIVATION_ONSTART = 0, ACTIVATION_ALWAYSACTIVE = 1, ACTIVATION_OCCLUDINGBOX = 2,
                                 ACTIVATION_MANUALLY = 3 };
enum ACTORDEACTIVATION : int32_t { DEACTIVATION_OCCLUDINGBOX = 0, DEACTIVATION_MANUALLY = 1 };
enum ACTORBEHAVIOR : int32_t { BEHAVIOR_LINEAL = 0, BEHAVIOR_STATIC = 1, BEHAVIOR_ATTACHED = 2,
                               BEHAVIOR_BONEATTACHED = 3, BEHAVIOR_CAMERAATTACHED = 4, BEHAVIOR_PATH = 5 };
enum ACTORBOXMODE : int32_t { BOXMODE_MANUALLY = 0, BOXMODE_DETECTINGAME = 1, BOXMODE_DETECTINEDITOR = 2 };

// The actor-type operations of a class deriving from Parent: its own registered type index and
// its parent class's.
#define VSK_ACTOR_TYPE(Parent)                                                                                         \
    static inline int32_t s_actorTypeIndex = -1;                                                                       \
    int32_t GetActorTypeIndex() const override { return s_actorTypeIndex; }                                            \
    int32_t GetParentActorTypeIndex() const override { return Parent::s_actorTypeIndex; }

// The base of every scene object: transform, movement, attachment, activation rules, resource
// slots, bounding box and queued tweens, published as 64 attributes. The scene creates,
// activates, ticks and deletes it; other objects hold its SAFEID or its name.
class ACTOR : public CMDBASE,
              public IACTOR,
              public QUADTREEACTOR,
              public PHYSICACTOR,
              public COLLISIONLISTENER,
              public BEHAVIOR2OBJECT {
public:
    ACTOR();
    // Deactivates (reporting it) an actor still active, leaves its group and the activation set
    // and tells its spawner.
    // It also gives back every copy it held.
    ~ACTOR() override;
    VSK_RUNNER_TYPE(runner::ACTOR)
    // Entity files saved with a higher data version are refused.
    static constexpr int32_t kVersion = 1;
    int32_t GetVersion() const override { return kVersion; }

    // The type registered for the class, its parent class's, and the type's placeable flag.
    int32_t GetActorTypeIndex() const override { return s_actorTypeIndex; }
    virtual int32_t GetParentActorTypeIndex() const { return -1; }
    bool IsPlaceableType() const;
    static inline int32_t s_actorTypeIndex = -1;

    const VECTOR3& GetPos() const override { return position; }
    const QUATERNION& GetRotation() const override { return rotation; }
    const VECTOR3& GetScale() const override { return scale; }
    float GetOpacity() const override { return opacity; }
    int32_t GetZSort() const override { return zSort; }
    int32_t GetLightMask() const override { return lightMask; }
    bool IsActive() const override { return active; }
    void MarkBoundingBoxDirty() override
    {
        boxDirty = 1;
        worldBoxValid = false;
    }

    // Lifecycle.
    void Tick(float dt, float stamp);
    virtual void SetActive(bool on);
    void OnCreate() override;
    virtual void OnInsertedInScene() {}
    // Moves the actor by its Behavior, then the shared services (physics sync, fades, behaviours,
    // tracks) and a pending in-game bounding box.
    virtual void OnStep();
    virtual void OnStepPaused() {}
    virtual void OnActivate();
    virtual void OnDeactivate();
    virtual void OnFirstActivation();
    virtual void OnAttachedChildStep(ACTOR* child) {}
    // Hooks derived actors may fill; the actor itself does nothing in them. DebugDump has no
    // observable effect; the reserved queries answer true (B) and false (C).
    virtual void DebugDump() {}
    virtual void OnContact(const PHYSICCONTACT& contact) {}
    virtual bool ReservedActorB(int32_t value) { return true; }
    virtual bool ReservedActorC(int32_t a, int32_t b, int32_t c) { return false; }
    bool CopyFrom(CMDBASE* source) override;
    // Renames the actor in the scene's name index; an empty name or no scene changes nothing.
    // A name in use is refused and the old one kept.
    void SetName(const char* text) override;
    void NotifySpawner();
    bool IsRemoved() const { return removed; }

    // What queued tweens read and write: the transform (the offsets from the target while
    // attached), opacity and z-order; the 2D properties mean nothing for an actor.
    VECTOR3 GetBehaviorPosition() const override { return position; }
    void SetBehaviorPosition(const VECTOR3& p) override;
    QUATERNION GetBehaviorRotation() const override { return rotation; }
    void SetBehaviorRotation(const QUATERNION& r) override;
    VECTOR3 GetBehaviorScale() const override { return scale; }
    void SetBehaviorScale(const VECTOR3& s) override;
    float GetBehaviorOpacity() const override { return opacity; }
    void SetBehaviorOpacity(float o) override { SetOpacity(o); }
    int32_t GetBehaviorZSort() const override { return zSort; }
    void SetBehaviorZSort(int32_t z) override { SetZSort(z); }
    float GetBehaviorPathPos() const override { return pathPos; }
    // Marks the actor removed only: it stays in the scene, its slots refuse changes.
    void BehaviorDie() override { removed = true; }
    void BehaviorActivate() override { SetActive(true); }
    const char* GetBehaviorOwnerName() const override { return GetName() ? GetName() : ""; }
    void AttachTo(ACTOR* target);

    // Frames.
    VECTOR3 LocalToWorld(const VECTOR3& point) const override;
    VECTOR3 WorldToLocal(const VECTOR3& point) const;
    VECTOR3 GetForwardVector() const { return rotation.GetForward(); }
    VECTOR3 GetUpVector() const { return rotation.GetUp(); }
    VECTOR3 GetRightVector() const { return rotation.GetRight(); }
    void LookAt(const VECTOR3& forward, const VECTOR3& up);
    void SetRotationMatrix(const MATRIX4& m);

    // Attribute setters, in table order (virtual, so derived actors see every write).
    virtual void SetPos(const VECTOR3& p) override;
    virtual void SetAng(const QUATERNION& r);
    virtual void SetScale(const VECTOR3& s);
    virtual void SetIsTemplate(bool on);
    virtual void SetActorGroupName(const LITESTRING& text);
    virtual void SetColliderColor(RGB c) { colliderColor = c; }
    virtual void SetColliderColorOverride(bool on) { SetFlag(ACTORFLAG_COLLIDERCOLOROVERRIDE, on); }
    virtual void SetShowCollider(bool on) { SetFlag(ACTORFLAG_SHOWCOLLIDER, on); }
    virtual void SetAttachOptions(int32_t v) { attachOptions = v; }
    virtual void SetAttachTo(const LITESTRING& text);
    virtual void SetAttachBone(const LITESTRING& text);
    virtual void SetAttachBoneResId(int32_t v) { attachBoneResId = v; }
    virtual void SetAttachPos(const VECTOR3& v) { attachPos = v; }
    virtual void SetAttachAng(const QUATERNION& v) { attachAng = v; }
    virtual void SetAttachScale(const VECTOR3& v) { attachScale = v; }
    virtual void SetAttachOpacity(float v) { attachOpacity = v; }
    virtual void SetAttachZSort(int32_t v) { attachZSort = v; }
    virtual void SetActivation(int32_t kind);
    virtual void SetDeactivation(int32_t kind);
    virtual void SetOnActivate(const SCRIPTVALUE& s) { onActivateScript.Assign(s); }
    virtual void SetOnDeactivate(const SCRIPTVALUE& s) { onDeactivateScript.Assign(s); }
    virtual void SetOcclusionDeactivationTimer(float v) { occlusionDeactivationTimer = v; }
    virtual void SetBehavior(int32_t v) { behavior = v; }
    virtual void SetVel(const VECTOR3& v) { velocity = v; }
    virtual void SetAngVel(const VECTOR3& v) { angVel = v; }
    virtual void SetAngAceleration(const VECTOR3& v) { angAcceleration = v; }
    virtual void SetAceleration(const VECTOR3& v) { acceleration = v; }
    virtual void SetForcedCamDist(float v) { forcedCamDist = v; }
    virtual void SetRotateToMove(bool on) { SetFlag(ACTORFLAG_ROTATETOMOVE, on); }
    virtual void SetVelRelative(bool on) { SetFlag(ACTORFLAG_VELRELATIVE, on); }
    virtual void SetPhysicMaster(const LITESTRING& text);
    virtual void SetPhysic(bool on);
    virtual void SetPathName(const LITESTRING& text);
    virtual void SetPathBehavior(int32_t v) { pathBehavior = v; }
    virtual void SetVectorUp(const VECTOR3& v) { vectorUp = v; }
    virtual void SetVectorForward(const VECTOR3& v) { vectorForward = v; }
    virtual void SetLoop(bool on) { SetFlag(ACTORFLAG_LOOP, on); }
    virtual void SetFlowAngle(float v) { flowAngle = v; }
    virtual void SetFlowRadius(float v) { flowRadius = v; }
    virtual void SetPathPos(float v) { pathPos = v; }
    virtual void SetPathRelativePos(bool on);
    virtual void SetAlsoLineal(bool on) { SetFlag(ACTORFLAG_ALSOLINEAL, on); }
    virtual void SetOpacity(float v) { opacity = v; }
    virtual void SetZSort(int32_t v) { zSort = v; }
    virtual void SetAnimSpeed(float v) { animSpeed = v; }
    virtual void SetLightMask(int32_t v) { lightMask = v; }
    // The flag keeps its value whatever is asked.
    virtual void SetDetectBoundingBox(bool) {}
    virtual void SetStartFirstAnim(bool on) { SetFlag(ACTORFLAG_STARTFIRSTANIM, on); }
    virtual void SetCheckRenderFrustrum(bool on) { SetFlag(ACTORFLAG_CHECKRENDERFRUSTRUM, on); }
    virtual void SetTrack(const LITESTRING& text);
    virtual void SetActorResourcesTemplateName(const LITESTRING& text);
    virtual void SetResources(int32_t slot, const LITESTRING& text);
    virtual void SetResourcesPos(int32_t slot, const VECTOR3& v);
    virtual void SetResourcesAng(int32_t slot, const QUATERNION& v);
    virtual void SetResourcesScale(int32_t slot, const VECTOR3& v);
    virtual void SetResourcesOpacity(int32_t slot, float v);
    virtual void SetResourcesZSort(int32_t slot, int32_t v);
    virtual void SetResourcesSpecific(int32_t slot, int32_t v);
    virtual void SetResourcesBoneAttach(int32_t slot, const LITESTRING& text);
    virtual void SetResourcesTrack(int32_t slot, const LITESTRING& text);
    // DetectInEditor is stored as DetectInGame, which computes the box at once. A change of mode
    // puts the manual box and the include-axis setting back to their defaults.
    virtual void SetBoundingBoxMode(int32_t mode);
    // Whether the actor's origin is kept inside the detected box, recomputed at once. Only in
    // DetectInGame mode: in Manually mode the corners are the settings, and nothing changes.
    virtual void SetIncludeAxis(bool on);
    virtual void SetBoundingBoxMin(const VECTOR3& v);
    virtual void SetBoundingBoxMax(const VECTOR3& v);

    // Attribute getters.
    const QUATERNION& GetAng() const { return rotation; }
    bool GetIsTemplate() const { return Flag(ACTORFLAG_ISTEMPLATE); }
    const LITESTRING& GetActorGroupName() const { return actorGroupName; }
    RGB GetColliderColor() const { return colliderColor; }
    bool GetColliderColorOverride() const { return Flag(ACTORFLAG_COLLIDERCOLOROVERRIDE); }
    bool GetShowCollider() const { return Flag(ACTORFLAG_SHOWCOLLIDER); }
    int32_t GetAttachOptions() const { return attachOptions; }
    const LITESTRING& GetAttachTo() const { return attachToName; }
    const LITESTRING& GetAttachBone() const { return attachBone; }
    int32_t GetAttachBoneResId() const { return attachBoneResId; }
    const VECTOR3& GetAttachPos() const { return attachPos; }
    const QUATERNION& GetAttachAng() const { return attachAng; }
    const VECTOR3& GetAttachScale() const { return attachScale; }
    float GetAttachOpacity() const { return attachOpacity; }
    int32_t GetAttachZSort() const { return attachZSort; }
    int32_t GetActivation() const { return activation; }
    int32_t GetDeactivation() const { return deactivation; }
    const SCRIPTVALUE& GetOnActivate() const { return onActivateScript; }
    const SCRIPTVALUE& GetOnDeactivate() const { return onDeactivateScript; }
    float GetOcclusionDeactivationTimer() const { return occlusionDeactivationTimer; }
    int32_t GetBehavior() const { return behavior; }
    const VECTOR3& GetVel() const { return velocity; }
    const VECTOR3& GetAngVel() const { return angVel; }
    const VECTOR3& GetAngAceleration() const { return angAcceleration; }
    const VECTOR3& GetAceleration() const { return acceleration; }
    float GetForcedCamDist() const { return forcedCamDist; }
    bool GetRotateToMove() const { return Flag(ACTORFLAG_ROTATETOMOVE); }
    bool GetVelRelative() const { return Flag(ACTORFLAG_VELRELATIVE); }
    const LITESTRING& GetPhysicMaster() const { return physicMaster; }
    bool GetPhysic() const { return Flag(ACTORFLAG_PHYSIC); }
    const LITESTRING& GetPathName() const { return pathName; }
    int32_t GetPathBehavior() const { return pathBehavior; }
    const VECTOR3& GetVectorUp() const { return vectorUp; }
    const VECTOR3& GetVectorForward() const { return vectorForward; }
    bool GetLoop() const { return Flag(ACTORFLAG_LOOP); }
    float GetFlowAngle() const { return flowAngle; }
    float GetFlowRadius() const { return flowRadius; }
    float GetPathPos() const { return pathPos; }
    bool GetPathRelativePos() const { return Flag(ACTORFLAG_PATHRELATIVEPOS); }
    bool GetAlsoLineal() const { return Flag(ACTORFLAG_ALSOLINEAL); }
    float GetAnimSpeed() const { return animSpeed; }
    bool GetDetectBoundingBox() const { return Flag(ACTORFLAG_DETECTBOUNDINGBOX); }
    bool GetStartFirstAnim() const { return Flag(ACTORFLAG_STARTFIRSTANIM); }
    bool GetCheckRenderFrustrum() const { return Flag(ACTORFLAG_CHECKRENDERFRUSTRUM); }
    const LITESTRING& GetTrack() const { return track; }
    const LITESTRING& GetActorResourcesTemplateName() const { return actorResourcesTemplateName; }
    const LITESTRING& GetResources(int32_t slot) const;
    const VECTOR3& GetResourcesPosAt(int32_t slot) const;
    const QUATERNION& GetResourcesAngAt(int32_t slot) const;
    const VECTOR3& GetResourcesScaleAt(int32_t slot) const;
    float GetResourcesOpacity(int32_t slot) const;
    int32_t GetResourcesZSort(int32_t slot) const;
    int32_t GetResourcesSpecific(int32_t slot) const;
    const LITESTRING& GetResourcesBoneAttachAt(int32_t slot) const;
    const LITESTRING& GetResourcesTrack(int32_t slot) const;
    int32_t GetBoundingBoxMode() const { return boundingBoxMode; }
    // Manually mode reads true: the origin is never left out there.
    bool GetIncludeAxis() const { return boundingBoxMode == BOXMODE_MANUALLY || includeAxis; }
    const VECTOR3& GetBoundingBoxMin() const { return boxMin; }
    const VECTOR3& GetBoundingBoxMax() const { return boxMax; }

    // Shares the list's slots (the list keeps them) and writes their values through the setters; a
    // list with a manual bounding box also gives the actor that box. Null keeps the slots as the
    // actor's own.
    void SetActorResourcesTemplate(ACTORRESOURCESMASTER* list);
    const RESOURCESLOTS* ResourceSlots() const { return resourceSlots; }

    const BOUNDSBOX& GetQuadBoundingBox() override { return boundingBox; }
    // The local box placed by the actor's scale, rotation and position, axis-aligned.
    const BOUNDSBOX& GetQuadWorldBoundingBox() override;
    uint32_t GetActorFlags() const override { return actorFlags; }
    const char* GetActorTypeName() const override { return actorTypeName; }
    int GetResourceSlotCount() const override { return resourceCount; }
    SAFEID GetResourceSlot(int index) const override
    {
        if (index < 0 || index >= resourceCount)
            return SAFEID();
        return resources[index].IsSet() ? resources[index] : slotMasters[index];
    }
    // Puts a copy's or a template's handle in the next slot; false when all 24 are taken.
    bool AddResource(const SAFEID& id);

    // What physics reads of the actor: placement, the slots' offsets and copies.
    SAFEID GetPhysicId() const override { return id; }
    const char* GetPhysicName() const override { return GetName(); }
    VECTOR3 GetPhysicPosition() const override { return position; }
    QUATERNION GetPhysicRotation() const override { return rotation; }
    VECTOR3 GetPhysicScale() const override { return scale; }
    QUATERNION GetResourcesAng(int slot) const override;
    VECTOR3 GetResourcesPos(int slot) const override;
    VECTOR3 GetResourcesScale(int slot) const override;
    const char* GetResourcesBoneAttach(int slot) const override;
    // A slot's copy; for a template, its first copy in use (none is acquired here).
    RESOURCE* GetSlotResource(int slot) const override;
    // Appends the pair to the collision list when the actor collects them (at most 100).
    // The actor's own step must clear the list.
    void OnCollision(COLLISIONPAIR* pair) override;

    // Resource slots (ActorSlots.cpp). Indices outside 0 to 23 are reported and refused.
    // Creates the slot's instance: a copy from a master, or the named resource itself, placed with
    // the slot's offsets, attached to the actor and stepped once so it starts in place.
    virtual void ActivateResource(int32_t slot);
    virtual void DeactivateResource(int32_t slot);
    // Empties every slot and puts its values back to the defaults, but its opacity and track; the
    // used count becomes 0.
    virtual void ResetResources();
    // The slot's instance; null when there is none.
    RESOURCE* GetResourceInSlot(int32_t slot) const;
    // Names scripts resolve relative to the actor: "father" (the actor an attached one follows),
    // "res%d" (the instance in slot N), "spawner" (the actor that spawned it) and "master%d" (the
    // master of slot N's instance); anything else is reported and gives null.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    // Plays the pending tracks: the actor's own Track once, then each slot's track on that slot's
    // instance. A slot's member number counts the slots before it that name a track, whether or
    // not they play.
    void BindTracks();

    // Bounding box, collisions and physics link (ActorBox.cpp).
    // Unites the boxes of the slots' templates, each placed by its slot's scale, rotation and
    // position. The union starts as the origin point, so it holds the actor's axis, unless
    // includeAxis is off: then the first slot's box starts it. No template box gives the origin.
    virtual void ComputeBoundingBox();
    void SetBoundingBox(const BOUNDSBOX& box);
    const BOUNDSBOX& GetWorldBoundingBox();
    bool HasDynamicPhysics() const;
    // Slot 0's instance when it is a collision mesh; null otherwise.
    RESOURCE* GetCollisionMesh() const;
    void SyncPhysics();
    // Commands: each answers a bool in result.
    // Pushes the body by a force (argument 1); a zero force is skipped.
    void ApplyForce(SRESULT& result, const CMDARGS& args);
    // A force (argument 1) applied at a point (argument 2).
    void ApplyForceAt(SRESULT& result, const CMDARGS& args);
    // Joins this actor's body to another physic actor's (argument 1) with a constraint of the
    // named type (argument 2), optional frames for each body (arguments 3 to 6) and up to six float
    // parameters after them.
    void SetConstraint(SRESULT& result, const CMDARGS& args);

    // Movement (ActorMotion.cpp).
    virtual void UpdatePath();
    // Looks up the bone tag of a BONEATTACHED actor on the animated model in its target's slot
    // attachBoneResId; false when there is none (reported when that model is missing or has no
    // bone of that name).
    bool GetAttachedBone();
    // Opacity: set to `from` at once, then moved to `to` over `seconds`; with no seconds it stays
    // at `from`.
    void Fade(float from, float to, float seconds);
    void FadeAnimSpeed(float from, float to, float seconds);

    static ATTINFO s_attributes[];

    // Script commands (ActorCommands.cpp), 74 rows in table order. Each answers in result;
    // failures are reported and answered false, -1 or 0 as the row says, the actor unchanged.
    static CMDINFO s_commands[];
    virtual void CmdRemove(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsRemoved(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetAnimationTime(SRESULT& result, const CMDARGS& args);
    virtual void CmdPlayAnimation(SRESULT& result, const CMDARGS& args);
    virtual void CmdStopAnimation(SRESULT& result, const CMDARGS& args);
    virtual void CmdBlendAnimation(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetAnimationLength(SRESULT& result, const CMDARGS& args);
    virtual void CmdAddAnimation(SRESULT& result, const CMDARGS& args);
    virtual void CmdPauseAnimation(SRESULT& result, const CMDARGS& args);
    virtual void CmdAttachFx(SRESULT& result, const CMDARGS& args);
    virtual void CmdCreateFx(SRESULT& result, const CMDARGS& args);
    virtual void CmdCreateTagFx(SRESULT& result, const CMDARGS& args);
    virtual void CmdSpawnTag(SRESULT& result, const CMDARGS& args);
    virtual void CmdFade(SRESULT& result, const CMDARGS& args);
    virtual void CmdFadeAnimSpeed(SRESULT& result, const CMDARGS& args);
    virtual void CmdResetResources(SRESULT& result, const CMDARGS& args);
    virtual void CmdActivate(SRESULT& result, const CMDARGS& args);
    virtual void CmdIsActive(SRESULT& result, const CMDARGS& args);
    virtual void CmdDeactivate(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetLight(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetSpeed(SRESULT& result, const CMDARGS& args);
    virtual void CmdActivateResource(SRESULT& result, const CMDARGS& args);
    virtual void CmdDeactivateResource(SRESULT& result, const CMDARGS& args);
    virtual void CmdMove(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetScreenPos(SRESULT& result, const CMDARGS& args);
    virtual void CmdCreate(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetPathPointPos(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetPathPointPos(SRESULT& result, const CMDARGS& args);
    virtual void CmdResetPath(SRESULT& result, const CMDARGS& args);
    virtual void CmdDistanceTo(SRESULT& result, const CMDARGS& args);
    virtual void CmdChangeResourceMaterial(SRESULT& result, const CMDARGS& args);
    virtual void CmdResetResourceMaterials(SRESULT& result, const CMDARGS& args);
    virtual void CmdResetAllMaterials(SRESULT& result, const CMDARGS& args);
    virtual void CmdChangeAllMaterials(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetMaterialEnabled(SRESULT& result, const CMDARGS& args);
    virtual void CmdUseShaderVariation(SRESULT& result, const CMDARGS& args);
    virtual void CmdGetActorType(SRESULT& result, const CMDARGS& args);
    virtual void CmdAddSoundFx(SRESULT& result, const CMDARGS& args);
    virtual void CmdRemoveSoundFx(SRESULT& result, const CMDARGS& args);
    virtual void CmdPauseKeyFx(SRESULT& result, const CMDARGS& args);
    virtual void CmdPlayKeyFx(SRESULT& result, const CMDARGS& args);
    // The animation workers the commands call, on the animated model of a slot: the model's track
    // number, -1 when the slot holds no animated model. Blend fades the animation in over `blend`
    // seconds at normal speed; Add queues it after the current one.
    virtual int32_t PlayAnimation(int32_t slot, const char* name, bool loop, float speed, float time, int32_t layer);
    virtual int32_t BlendAnimation(int32_t slot, const char* name, float blend, bool loop);
    virtual int32_t AddAnimation(int32_t slot, const char* name, bool loop);
    // An effect copy hung on the actor (and on "slot,bone" of a slot's instance when the bone text
    // says so), placed by an offset and a rotation from it, drawn just above the actor (z-sort + 5)
    // while it is in the scene, activated; the null id when there is none or the bone cannot be
    // had.
    SAFEID CreateFXAttached(const char* name, const VECTOR3& offset, const QUATERNION& rotation, const char* bone);

    static constexpr size_t kMaxCollisions = 100;
    bool collectsCollisions = false;
    std::vector<COLLISIONPAIR> collisions;

    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    int32_t zSort = 0;
    int32_t lightMask = 1;
    bool active = false;
    uint8_t boxDirty = 1;
    const RESOURCESLOTS* resourceSlots = nullptr; // the list in use: ownSlots or a template's
    RESOURCESLOTS ownSlots;
    BOUNDSBOX boundingBox; // local, min and max kept up to date
    BOUNDSBOX worldBoundingBox;
    uint32_t actorFlags = kActorDefaultFlags;
    const char* actorTypeName = "ACTOR";
    SAFEID resources[kMaxResourceSlots];
    int32_t resourceCount = 0;

    // Attribute values.
    QUATERNION attachAng;
    SCRIPTVALUE onActivateScript;
    SCRIPTVALUE onDeactivateScript;
    VECTOR3 attachPos;
    VECTOR3 velocity;
    VECTOR3 attachScale{1.0f, 1.0f, 1.0f};
    VECTOR3 angVel;
    VECTOR3 angAcceleration;
    VECTOR3 acceleration;
    VECTOR3 vectorUp{0.0f, 1.0f, 0.0f};
    VECTOR3 vectorForward{0.0f, 0.0f, 1.0f};
    int32_t attachBoneResId = 0;
    float attachOpacity = 1.0f;
    int32_t attachZSort = 0;
    int32_t activation = ACTIVATION_OCCLUDINGBOX;
    int32_t deactivation = DEACTIVATION_OCCLUDINGBOX;
    float occlusionDeactivationTimer = 0.0f;
    int32_t behavior = BEHAVIOR_STATIC;
    LITESTRING actorGroupName;
    int32_t attachOptions = 31;
    float forcedCamDist = -1.0f;
    LITESTRING physicMaster;
    LITESTRING pathName;
    int32_t pathBehavior = 0;
    LITESTRING attachToName;
    LITESTRING attachBone;
    float flowAngle = 0.0f;
    float flowRadius = 1.0f;
    float pathPos = 0.0f;
    float animSpeed = 1.0f;
    LITESTRING track;
    RGB colliderColor{0, 0, 0};
    int32_t boundingBoxMode = BOXMODE_DETECTINGAME;
    bool includeAxis = true;
    VECTOR3 boxMin{-0.5f, -0.5f, -0.5f};
    VECTOR3 boxMax{0.5f, 0.5f, 0.5f};
    LITESTRING actorResourcesTemplateName;

    // Lifecycle state.
    SCENE* scene = nullptr; // the scene that holds the actor; null outside one
    bool firstActivationDone = false;
    int32_t layerSlot = 0;
    float lastStamp = 0.0f;
    float lastStep = 0.0f;
    float currentStamp = 0.0f;
    float timeSinceActivation = 0.0f;
    int32_t activationCount = 0;
    VECTOR3 previousPos;
    QUATERNION previousRotation;
    VECTOR3 previousVel;
    SAFEID spawner;
    SAFEID attachTarget;
    SAFEID actorGroup;
    PHYSICLINK* physicLink = nullptr; // owned by the physics manager
    bool registeredForActivation = false;
    bool removed = false;
    NETACTOR* netPart = nullptr; // the replication part; set when a replicated actor is built

    // Slots, box, physics and movement state.
    SAFEID slotMasters[kMaxResourceSlots]; // the template (or resource) each filled slot names
    ACTORRESOURCESMASTER* resourcesTemplate = nullptr;
    SAFEID trackFx;
    SAFEID resourceTrackFx;
    bool trackPending = false;
    bool resourceTracksPending = false;
    bool boxPending = true;
    bool worldBoxValid = false;
    SAFEID physicMasterId;
    ATTACHABLETAG* boneTag = nullptr; // owned
    SAFEID pathResource;
    float previousPathPos = 0.0f;
    VECTOR3 relativeParentPos;
    QUATERNION relativeParentRotation;
    float fadeTimeLeft = 0.0f;
    float fadeTarget = 0.0f;
    struct ANIMSPEEDFADE {
        float from = 0.0f, to = 0.0f, time = 0.0f, duration = 0.0f, value = 0.0f;
        bool hasDuration = false;
        bool running = false;
    } animSpeedFade;

protected:
    bool Flag(uint32_t bit) const { return (actorFlags & bit) != 0; }
    void SetFlag(uint32_t bit, bool on) { actorFlags = on ? (actorFlags | bit) : (actorFlags & ~bit); }
    // Writes the scene's flag byte of this actor's position; nothing outside a scene or for an
    // actor not in its table.
    void SetSceneFlag(uint8_t bit, bool on);
    void UpdateActivationRegistration();
    void LeaveGroup();
    RESOURCESLOT* WritableSlot(int32_t slot);
    // The common step of the slot setters: nothing when equal, else copy-on-write and store; true
    // when written.
    template <class T, class V> bool WriteSlotValue(int32_t slot, T RESOURCESLOT::*field, const V& value);
    void ReleaseSlotInstance(int32_t slot);
    // Gives back the effect played on the actor itself (its Track).
    void StopOwnTrack();
    bool IsAttachedBehavior() const;
    void StepLineal(float dt);
    void StepAttached(float dt);
    void StepBoneAttached(float dt);
    void StepCameraAttached();
    void BringPathToParent();
    void ResetPathPlacement();
    void StepFades(float dt);
    const RESOURCESLOT* ReadSlot(int32_t slot) const;
};

} // namespace vossik
