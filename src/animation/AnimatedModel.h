#pragma once
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/AttachableTag.h"
#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/SlotInstances.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"
#include "fx/particles/ParticleSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vossik {

// A named tag of an animated model, in the model's own space.
struct MODELTAGPLACE {
    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
};

// The tag object GetTag hands out: the tag carried by its model's world placement. The caller
// owns it; every deletion is counted so that tests can see the owners let go.
class ANIMATEDMODELTAG : public ATTACHABLETAG {
public:
    ANIMATEDMODELTAG(const ATTACHABLERESOURCE* model, const MODELTAGPLACE& place) : m_model(model), m_place(place) {}
    ~ANIMATEDMODELTAG() override { ++s_deleted; }
    QUATERNION GetWorldRotation() const override;
    VECTOR3 GetWorldScale() const override;
    VECTOR3 TransformToWorld(const VECTOR3& point) const override;

    static inline int64_t s_deleted = 0;

private:
    const ATTACHABLERESOURCE* m_model;
    MODELTAGPLACE m_place;
};

// A per-bone weight mask a model template owns under a name; the skeletal template's masks
// weigh its core bones.
class MASKINFO {
public:
    virtual ~MASKINFO() = default;
    virtual int GetBoneCount() const = 0;
    virtual float GetBoneWeight(int index) const { return 0.0f; }
};

// The animated model instance held in an actor's slot: the play interface the skeletal copy
// implements (neutral here: no play, -1, false and 0), the start of a clip on activation and the
// commands PlayAnimation, BlendAnimation and EmmitParticles. Its tags, until bones answer them,
// are the places set on its template. Main thread.
class ANIMATEDMODELRESOURCE : public ATTACHABLERESOURCE, public PARTICLESOURCE, public IANIMATEDMODEL {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    VSK_RUNNER_TYPE(runner::ANIMATEDMODELRESOURCE)
    // A new tag object, owned by the caller, for a tag of the template (names compared exactly);
    // null when none.
    ATTACHABLETAG* GetTag(const char* name) override;
    // The owner's StartFirstAnim and AnimSpeed, then the start request or the first clip.
    void OnActivate() override;
    // Stops layer 0.
    void Deactivate() override;
    void OnAttached() override;
    void UpdateFromActor(IACTOR* actor) override;
    // The actor template's specific value of this slot is the start request: n > 0 plays clip
    // n - 1 looping, n < 0 clip -n - 1 once, at the next activation only.
    void SetSpecific(int32_t value) override;

    int PlayAnimation(const char* name, bool loop, float speed, float time, int layer, const char* mask) override
    {
        return -1;
    }
    int BlendAnimation(const char* name, float blend, bool loop, float speed, float time, int layer,
                       const char* mask) override
    {
        return -1;
    }
    int AddAnimation(const char* name, float blend, bool loop, float speed, float time, int layer, float weight,
                     float fadeOut, const char* mask) override
    {
        return -1;
    }
    void StopAnimation(int layer) override {}
    void SetPaused(bool paused) override {}
    bool SetAnimationTime(const char* name, float time) override { return false; }
    float GetAnimationDuration(const char* name) override { return 0.0f; }
    virtual int PlayAnimationById(int id, bool loop, float speed, float time, int layer, const char* mask) { return -1; }
    virtual int BlendAnimationById(int id, float blend, bool loop, float speed, float time, int layer, const char* mask)
    {
        return -1;
    }
    virtual int AddAnimationById(int id, float blend, bool loop, float speed, float time, int layer, float weight,
                                 float fadeOut, const char* mask)
    {
        return -1;
    }
    void PlayFirstAnimation() { PlayAnimationById(0, true, 1.0f, 0.0f, 0, ""); }
    virtual void SetAnimationSpeed(float speed) { m_animSpeed = speed; }
    // A negative layer means all.
    virtual void SetLayerTime(float time, int layer) {}
    virtual bool SetPlayWeight(int playId, float weight, float delay) { return false; }
    virtual bool StopPlay(int playId, float delay) { return false; }
    virtual int GetCurrentAnimationId() { return -1; }
    virtual float GetAnimationTime() { return 0.0f; }
    // The root motion gathered since the last call; cleared.
    virtual VECTOR3 TakeRootMotion() { return VECTOR3(); }
    int GetVertexCount() override { return 0; }
    int GetVertices(VECTOR3* positions, VECTOR2* uvs, int capacity) override { return 0; }
    VECTOR3 SourceToParent(const VECTOR3& point) const override { return LocalToParent(point); }
    virtual int AddAnimationController(const char* mask, bool overrideTranslation, bool overrideRotation) { return -1; }
    virtual void RemoveAnimationController(int controller) {}
    virtual void UpdateAnimationController(int controller, int slot, const QUATERNION& rotation, const VECTOR3& position)
    {
    }
    // Emits the particle emitter in the owner actor's resource slot from this model's vertices.
    bool EmmitParticles(int slot);

    float GetAnimationSpeed() const { return m_animSpeed; }
    int32_t GetStartRequest() const { return m_startRequest; }

    // Script commands. PlayAnimation: name, loop, then optional speed, start time and layer;
    // true. BlendAnimation: name, blend time, loop, then optional speed, start time and layer;
    // true. EmmitParticles: the owner's resource slot of the emitter; EmmitParticles's answer.
    void CmdPlayAnimation(SRESULT& result, const CMDARGS& args);
    void CmdBlendAnimation(SRESULT& result, const CMDARGS& args);
    void CmdEmmitParticles(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

private:
    int32_t m_startRequest = 0;
    float m_animSpeed = 1.0f;
};

// Base template of every model that plays animations: its definition file under the art
// folder, read line by line ("key = value", '#' and ';' comments, "include = file") by
// ProcessConfigFile, each line handed to the derived template's ReadLineInfo; and its named
// bone masks. Keys: FileName, OverrideBoundingBox, RenderPassesFlags.
class ANIMATEDMODELMASTER : public ATTACHABLEMASTER, public BGLOADERMASTER {
public:
    using VISITEDSET = std::set<std::string>;
    // The longest full path kept; the rest of a longer one is cut.
    static constexpr size_t kMaxFullPath = 511;

    ANIMATEDMODELMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~ANIMATEDMODELMASTER() override;
    VSK_RUNNER_TYPE(runner::ANIMATEDMODELMASTER)
    RESOURCE* CreateNewCopy() override { return new ANIMATEDMODELRESOURCE(this); }
    // The attachable copy, then the three keys of another animated template through the
    // setters (a non-empty file name renames this one).
    bool CopyFrom(CMDBASE* other) override;
    // Run once every key of a loaded or cloned template is set: composes the full path.
    virtual void OnEntityLoaded();

    void SetTag(const char* name, const MODELTAGPLACE& place) { m_tags[name ? name : ""] = place; }
    const MODELTAGPLACE* Tag(const char* name) const;

    // Called at the end of every definition file read (includes too).
    virtual void OnConfigFileProcessed() {}
    // One "key = value" line; folder is the folder of the file being read (with its final
    // separator), path the file's path. False stops the whole read; the caller has reported why.
    virtual bool ReadLineInfo(const char* key, const char* value, const char* folder, const char* path) { return true; }
    // A non-empty text renames the template to it first.
    virtual void SetFileName(const char* text);
    virtual void SetOverrideBoundingBox(const VECTOR3& box) { m_overrideBox = box; }
    virtual void SetRenderPassesFlags(int32_t flags) { m_renderPassesFlags = flags; }
    virtual int GetAnimId(const char* name) { return -1; }
    virtual const char* GetAnimName(int id) { return nullptr; }
    virtual int GetAnimCount() { return 0; }
    virtual const char* GetMaskInfoAt(int position) { return nullptr; }

    void LoadInBackground() override;
    const char* GetLoadName() override { return ShortName() ? ShortName() : ""; }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }

    // Reads one definition file and its includes. A path already in `visited` fails without a
    // report, so a file is read at most once per template: a second include or a cycle fails.
    bool ProcessConfigFile(const char* path, VISITEDSET& visited);
    // The mask of that name (any case); null when none.
    MASKINFO* FindMaskInfo(const char* name) const;

    const char* GetFileName() const { return m_fileName.CStr(); }
    const LITESTRING& GetFileNameKey() const { return m_fileName; }
    void SetFileNameKey(const LITESTRING& v) { SetFileName(v.CStr()); }
    static ATTINFO s_attributes[];
    const VECTOR3& GetOverrideBoundingBox() const { return m_overrideBox; }
    int32_t GetRenderPassesFlags() const { return m_renderPassesFlags; }
    // "data\art\" and the file name with '\' separators; empty while the file name is.
    const std::string& GetFullPath() const { return m_fullPath; }

protected:
    // "data/art/" + name into the full path, '/' turned into '\'; an empty name empties it.
    void ComposeFullPath(const char* name);
    // Masks by upper-case name, owned.
    std::map<std::string, std::unique_ptr<MASKINFO>> m_masks;

private:
    bool ReadConfigText(const char* text, size_t size, const char* path, const std::string& folder, VISITEDSET& visited);

    std::map<std::string, MODELTAGPLACE> m_tags;
    VECTOR3 m_overrideBox{-1.0f, -1.0f, -1.0f};
    LITESTRING m_fileName;
    int32_t m_renderPassesFlags = 1;
    std::string m_fullPath;
};

} // namespace vossik
