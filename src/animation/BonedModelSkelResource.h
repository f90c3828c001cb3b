#pragma once
#include "Resources/system/AttachableTag.h"
#include "Resources/kinds/Timeline.h"
#include "animation/BonedModel.h"
#include "animation/BonedModelBones.h"
#include "fx/particles/ParticleSource.h"
#include "render/device/RenderObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class SkelAnimation;
class SkelMixer;
class SkelModel;
struct BoneWeightMask;

namespace vossik {

class BONEDMODELSKELMASTER;
class BONEDMODELSKELRESOURCE;
class SKINNEDBUFFERS;
class PHYSICLINK;

// A tag on one bone of a skeletal model copy; the caller of GetTag owns it.
class ATTACHABLEWKTAG : public ATTACHABLETAG {
public:
    ATTACHABLEWKTAG(int bone, BONEDMODELSKELRESOURCE* model) : m_bone(bone), m_model(model) {}
    QUATERNION GetWorldRotation() const override;
    VECTOR3 GetWorldScale() const override;
    VECTOR3 TransformToWorld(const VECTOR3& point) const override;
    int Bone() const { return m_bone; }

private:
    int m_bone;
    BONEDMODELSKELRESOURCE* m_model; // borrowed: the tag dies before its model
};

// The copy of a skeletal template on an actor: one animated model over the template's shared
// core model. Every start gets a play id from one counter; the mixer's events become the
// template's timeline events once per frame; bones are read and written in the engine's space,
// whose x is mirrored against the library's. Layers from scripts are checked before they reach
// the mixer. Main thread.
class BONEDMODELSKELRESOURCE : public BONEDMODELRESOURCE,
                               public RENDEROBJECT,
                               public TIMELINETRACKCONTAINER,
                               public BONEDMODELBONES,
                               public SKINNEDVERTEXSOURCE {
public:
    static constexpr int kLayerCount = 8;
    static constexpr float kMinimumStep = 1e-6f;

    explicit BONEDMODELSKELRESOURCE(RESOURCEMASTER* master);
    ~BONEDMODELSKELRESOURCE() override;

    // ---- life cycle ----
    // Everything the copy holds goes: ragdoll bodies, plays and their tracks, material overrides.
    void Release() override;
    void OnActivate() override;
    void Deactivate() override;
    void Step() override;
    bool IsReady() override;
    void Remove() override;
    void SetZSort(int key) override;
    int GetZSort() override { return zSort; }

    // ---- render object (BonedModelSkelRender.cpp) ----
    // Hardware path: per hardware mesh in the template's draw order, its bones' skin matrices,
    // then its part's material. Processor path: the model skinned into the shared buffer, then
    // each part in priority order. The world matrix is reset to the identity afterwards.
    void Render() override;
    // The current part's triangles; the material calls it back while it draws.
    void RenderGeometry() override;
    // Opaque materials only, and not faded.
    bool IsOpaque() override;
    // Drawn in place of the model while enabled (nothing sets one yet).
    void (*drawOverride)(void* context, RENDEROBJECT* object) = nullptr;
    void* drawOverrideContext = nullptr;
    bool drawOverrideEnabled = false;
    // While exploding, each bone's world matrix from its piece; identity for a bone without one.
    std::vector<MATRIX4> pieceMatrices;

    // ---- explosion (BonedModelSkelExplode.cpp) ----
    // Pieces from the template's decomposition or the colliders hung on this model's bones,
    // each a physics body pushed by the stored force; false, reported, when none can be made.
    bool BuildExplotion() override;
    // Each piece's bone takes its body's world transform; once the template's no-contact time
    // has passed (dt seconds a step), the pieces collide again.
    void StepExplosion(float dt);
    // Every piece's link deleted; the model animates again.
    void EndExplosion() override;
    int PieceCount() const { return int(m_pieceLinks.size()); }
    PHYSICLINK* PieceLink(int piece) const { return m_pieceLinks[size_t(piece)]; }
    int PieceBone(int piece) const { return m_pieceBones[size_t(piece)]; }
    float NoContactTime() const { return m_noContactTime; }

    // ---- ragdoll parts (BonedModelSkelExplode.cpp) ----
    // One record per bone: the body carrying it, its matrix, the bone whose body that is.
    struct RAGDOLLRECORD {
        PHYSICLINK* link = nullptr;
        MATRIX4 matrix;
        int carrier = 0;
    };
    // A fresh table (the old one's links deleted), then the template's RagDollScript runs in
    // this copy's context to add the parts; true.
    bool BuildRagDoll();
    // The two halves of BuildRagDoll, for a table built from code.
    void BeginRagDoll();
    void EndRagDoll();
    // While building only (else false, silently): a body from the parent bone to the bone,
    // `size` thick, joined to the parent's body by a constraint of that type and parameters.
    bool RagDollNewPart(const char* parent, const char* bone, float size, const char* constraintType,
                        const float* parameters, int parameterCount);
    const std::vector<RAGDOLLRECORD>& RagDollRecords() const { return m_ragdoll; }
    bool IsRagDollBuilt() const { return m_ragdollBuilt; }

    // ---- playback ----
    int PlayAnimation(const char* name, bool loop, float speed, float time, int layer, const char* mask) override;
    int BlendAnimation(const char* name, float blend, bool loop, float speed, float time, int layer,
                       const char* mask) override;
    int AddAnimation(const char* name, float blend, bool loop, float speed, float time, int layer, float weight,
                     float fadeOut, const char* mask) override;
    int PlayAnimationById(int id, bool loop, float speed, float time, int layer, const char* mask) override;
    int BlendAnimationById(int id, float blend, bool loop, float speed, float time, int layer,
                           const char* mask) override;
    int AddAnimationById(int id, float blend, bool loop, float speed, float time, int layer, float weight,
                         float fadeOut, const char* mask) override;
    // Stops every play on the layer, firing their stop keys; outside 0..7 reports and changes
    // nothing.
    void StopAnimation(int layer) override;
    void SetPaused(bool paused) override { m_paused = paused; }
    // Sets the layer clock without firing the events the jump makes. A negative layer means all
    // eight; above 7 nothing.
    void SetLayerTime(float time, int layer) override;
    bool SetAnimationTime(const char* name, float time) override;
    bool SetPlayWeight(int playId, float weight, float delay) override;
    bool StopPlay(int playId, float delay) override;
    int GetCurrentAnimationId() override;
    float GetAnimationDuration(const char* name) override;
    float GetAnimationTime() override;
    VECTOR3 TakeRootMotion() override;
    int GetVertexCount() override;
    // Positions and texture coordinates of every submesh, up to capacity; the count written.
    int GetVertices(VECTOR3* positions, VECTOR2* uvs, int capacity) override;
    int AddAnimationController(const char* mask, bool overrideTranslation, bool overrideRotation) override;
    void RemoveAnimationController(int controller) override;
    // An id the mixer does not know counts as a controller without that bone.
    void UpdateAnimationController(int controller, int slot, const QUATERNION& rotation,
                                   const VECTOR3& position) override;

    // ---- bones (core bone ids) ----
    int GetBoneCount();
    VECTOR3 GetBonePos(int bone);
    QUATERNION GetBoneAng(int bone);
    int GetBoneParent(int bone);
    const char* GetBoneName(int bone);
    int GetBoneId(const char* name);
    // The core bone id in that palette slot of the template's hardware model's selected hardware
    // mesh (the draw selects each in turn); -1 without hardware model or for a slot outside it.
    int GetHardwareBoneId(int slot) const;
    bool GetBoneBindPose(int bone, MATRIX4& out);
    bool GetBoneTransform(int bone, MATRIX4& out);
    bool GetBoneInverseBindPose(int bone, MATRIX4& out);
    bool GetBoneSkinTransform(int bone, MATRIX4& out);
    VECTOR3 GetBoneModelPos(int bone);
    QUATERNION GetBoneModelRot(int bone);
    void StoreBonesInfo();
    void RestoreBonesInfo();
    bool RebuildInstance() { return BuildInstance(); }
    // A new tag for the bone of that name (owned by the caller), or null with a report.
    ATTACHABLETAG* GetTag(const char* name) override;

    // ---- what motion controllers read ----
    VECTOR3 GetModelScale() const override { return scale; }
    int GetNumBones() const override;
    VECTOR3 GetBoneAbsTranslation(int bone) const override;
    QUATERNION GetBoneAbsRotation(int bone) const override;
    int GetBoneParentIndex(int bone) const override;
    int FindBoneIndex(const char* name) const override;
    void GetBoneSpaceMatrix(int bone, MATRIX4& out) const override;
    bool FindTagPosition(const char* name, VECTOR3& out) const override;
    PHYSICACTOR* GetOwnerPhysicActor() const override;
    // The current pose's vertices of every submesh in the model's own space, in mesh and submesh
    // order, for emitters; with uvs, set 0 of each (0 for a submesh without).
    void GetVertexPositions(std::unique_ptr<VECTOR3[]>& positions, std::unique_ptr<VECTOR2[]>* uvs,
                            int32_t& count) override;

    // ---- materials ----
    // Swaps one part's material for this copy only: a use of the new one is held, the old override
    // (if any) given back; false for an unknown material.
    bool ChangePartMaterial(int part, const char* material);
    bool ChangeMaterial(const char* from, const char* to) override;
    void ResetAllMaterials();
    bool ChangeAllMaterials(const char* material) override;
    bool ChangeMaterialByNumber(int32_t number, const char* material) override { return ChangePartMaterial(number, material); }
    bool ChangeMaterialByName(const char* from, const char* to) override { return ChangeMaterial(from, to); }
    void ResetMaterials() override { ResetAllMaterials(); }
    // Every part drawing that material (its own swap, else the template's; names without case)
    // stops or starts drawing; false when no part draws it. A part switched off stays off through
    // later swaps, resets and variations until it is switched on again or the copy is released.
    bool SetMaterialEnabled(const char* material, bool enabled) override;
    bool IsPartDrawn(int part) const { return m_hiddenParts.count(part) == 0; }
    void UseShaderVariation(int32_t variation) override;
    int GetShaderCount();
    // Null past the end.
    const char* GetShaderName(int n);
    RESOURCEMASTER* GetFirstMaterial();
    RESOURCEMASTER* GetInvalidMaterial() { return nullptr; }
    // Null when the part has no override.
    RESOURCEMASTER* PartOverride(int part) const;
    size_t OverrideCount() const { return m_overrides.size(); }

    SkelModel* GetSkelModel() const { return m_model; }
    BONEDMODELSKELMASTER* Template() const;
    bool IsPaused() const { return m_paused; }
    bool IsPosed() const { return m_posed; }

    // The next play id of every copy.
    static int32_t s_nextPlayId;

private:
    struct STOREDBONE {
        float translation[3] = {};
        float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    };
    // A mixer event copied out of the queue.
    struct EVENTCOPY {
        int32_t type, coreAnimationId, playId;
        float from, to;
    };

    bool BuildInstance();
    // Processor path: this copy's faces (at its current level of detail) into the template's
    // shared face buffer, submesh after submesh; false (reported) when the copy does not fit the
    // buffers the template sized.
    bool UpdateRenderResources();
    void RenderModel(BONEDMODELSKELMASTER& model, SKINNEDBUFFERS& buffers);
    void RenderModelHardware(BONEDMODELSKELMASTER& model, SKINNEDBUFFERS& buffers, bool explode);
    // The override of the part, else the template's material; null when neither resolves.
    RESOURCEMASTER* PartMaterial(BONEDMODELSKELMASTER& model, int part) const;
    // Layer 0 cleared, every playing animation aborted, the materials reset.
    void ReleaseSkeletal();
    void DestroyModel();
    SkelMixer* Mixer() const;
    const BoneWeightMask* FindMask(const char* name) const;
    bool CheckLayer(int layer, const char* method) const;
    int AnimationToStart(const char* name, int layer, const char* method) const;
    int TakePlayId() { return s_nextPlayId++; }
    // Runs the template's timeline keys of a play for one event kind. An end kind clears the
    // caller's id (so a play cannot end twice) and removes the play's track and events switch.
    void FireEvent(int32_t kind, float from, float to, int32_t playId, int32_t& coreAnimationId);
    void FireForAllPlaying(int32_t kind);
    void ReadEvents();
    // Finishes a start: the animation takes the play id, the copy unpauses, the play's events
    // switch on and its OnStart keys run. False (the track record dropped) when the mixer made no
    // animation.
    bool StartPlay(int playId, int coreAnimationId, SkelAnimation* animation);
    void ClearLayerAndPose(int layer);
    void ReleaseMaterial(RESOURCEMASTER* material);
    // Joins or leaves the renderer's bucket of the copy's z-sort, once (none without a renderer).
    void Queue(bool on);
    int FindBone(int bone) const;

    SkelModel* m_model = nullptr; // owned; from the library's model pool
    std::map<int, RESOURCEMASTER*> m_overrides; // part -> material, one acquisition each
    std::set<int> m_hiddenParts;                 // parts switched off by SetMaterialEnabled
    std::unique_ptr<STOREDBONE[]> m_storedBones;
    int m_storedCount = 0;
    std::vector<EVENTCOPY> m_events; // a frame's mixer events, reused frame to frame
    VECTOR3 m_rootMotion;
    VECTOR3 m_lastPosedOffset;
    float m_lastStamp = -1.0f;
    bool m_stamped = false;
    bool m_paused = false;
    bool m_posed = false;
    int m_vertexCount = 0;

    // What RenderGeometry draws next.
    struct DRAWSTATE {
        int mode = 0; // 0 none, 1 hardware mesh, 2 explosion piece, 3 processor part
        uint32_t firstVertex = 0;
        uint32_t vertexCount = 0;
        uint32_t firstFace = 0;
        uint32_t faceCount = 0;
    };
    DRAWSTATE m_draw;
    std::vector<PHYSICLINK*> m_pieceLinks; // null for a piece whose set-up failed
    std::vector<int> m_pieceBones;
    float m_noContactTime = 0.0f;
    float m_noContactLeft = 0.0f; // until the pieces' contact response comes back; 0 when it is on
    std::vector<RAGDOLLRECORD> m_ragdoll;
    bool m_ragdollBuilt = false;
    bool m_ragdollBuilding = false;
    void DeleteRagDollLinks();
    bool m_facesPending = true; // this copy has not written its faces yet
    int m_drawVertexCount = 0;  // processor path: the copy's summed counts
    int m_drawFaceCount = 0;
};

} // namespace vossik
