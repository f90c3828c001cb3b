#pragma once
#include "core/base/CallbackList.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SafeIndex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace vossik {

class ACTOR;
class ACTIVATIONSET;
class CMDARGS;
class SRESULT;
struct RUNNERCLASS;

inline constexpr int kSceneActorCapacity = 6000;
inline constexpr int kSceneActorBuckets = 569;
inline constexpr int kMaxActorTypes = 128;
inline constexpr int kActorTypeNameSize = 30;
inline constexpr int kMaxStartPositions = 50;
using ACTORTABLE = SAFEINDEX<ACTOR, SAFEID_ACTOR, kSceneActorCapacity, kSceneActorBuckets>;

// The scene's byte per actor-table position.
enum ACTORSCENEFLAGS : uint8_t {
    SCENEFLAG_TEMPLATE = 0x01,
    SCENEFLAG_INVOLUME = 0x02,         // inside an activation volume this frame
    SCENEFLAG_ACTIVE = 0x04,
    SCENEFLAG_DEACTIVATEBYBOX = 0x08,  // the scene's copy of Deactivation UseOccludingBox, so the
                                       // activation pass reads actors only when it acts on them
    SCENEFLAG_ONSTART = 0x10,          // Activation OnStart
    SCENEFLAG_ALWAYSACTIVE = 0x20,     // Activation AlwaysActive
    SCENEFLAG_OCCLUDINGBOX = 0x40,     // Activation UseOccludingBox
    SCENEFLAG_REMOVEPENDING = 0x80,
};

// The registry of creatable actor types, shared by every scene: the engine's 13 at indices 0 to
// 12, the game's after them. A registration past the last index is refused.
struct ACTORTYPETABLE {
    using FACTORY = ACTOR* (*)();
    char names[kMaxActorTypes][kActorTypeNameSize]; // 29 characters and a terminator
    int32_t typeOfClass[512];                       // per class id; -1 when the class is no actor type
    FACTORY factories[kMaxActorTypes];
    int32_t classIds[kMaxActorTypes];
    uint8_t placeable[kMaxActorTypes];
    int32_t count = 0;

    // Enters a type at index count and writes its index to *typeIndex; -1 (and the fatal report)
    // when the table is full.
    int32_t Register(const RUNNERCLASS& cls, FACTORY factory, bool isPlaceable, int32_t* typeIndex);
    void Reset();
    // The type name as a terminated string.
    // At most kActorTypeNameSize characters; "" for an index that is not registered.
    const char* Name(int32_t index, char (&out)[kActorTypeNameSize + 1]) const;
};

extern ACTORTYPETABLE g_ActorTypes;

// The world of one loaded map: owns every actor through the actor table, keeps the active layer
// that is stepped each frame and deletes actors removed during an iteration only when the
// outermost Unlock ends it. Main thread only.
class SCENE : public ISCENE {
public:
    VSK_RUNNER_TYPE(runner::SCENE)
    SCENE();
    ~SCENE() override;

    // Registers the actor types (the engine's first, then every registration callback's); a
    // second call reports "already initted!!!!" and answers false.
    bool Init();
    bool Setup() override { return Init(); }
    bool IsInitialised() const { return m_initialised; }

    // An actor of a registered type, entered in the table; null for an index outside the
    // registered ones or when the table is full (the actor is then deleted).
    // The deactivation rule goes into the scene's flags at once.
    CMDBASE* CreateActor(int32_t typeIndex) override;
    CMDBASE* CreateActorByTypeName(const char* typeName) override;
    CMDBASE* GetActorBySafeId(const SAFEID& id) override;
    CMDBASE* FindActorByName(const char* name) override;
    int32_t ActorTypeOfClass(int32_t classId) const override;
    ACTOR* GetActor(const SAFEID& id) const;
    ACTOR* FindActor(const char* name) const;

    // The script commands' actor operations; objects that are no actors are ignored.
    void SetActorActive(CMDBASE* actor, bool active) override;
    void AttachActor(CMDBASE* actor, CMDBASE* target) override;
    CMDBASE* DuplicateActor(CMDBASE* actor, const char* newName) override;
    VECTOR3 GetActorPos(CMDBASE* actor) override;
    void SetActorPos(CMDBASE* actor, const VECTOR3& position) override;
    void RemoveActorObject(CMDBASE* actor) override;

    // Deactivates the actor; deleted now, or queued when the scene is locked (marked removed).
    // The actor leaves the network first; a queued deletion waits for the outermost Unlock. Deleted
    // at once, the caller may not touch it after.
    void RemoveActor(ACTOR* actor);
    void RemoveActorById(const SAFEID& id);
    void DeleteAllActors();

    void Update(float dt, float stamp) override;
    // Marks the actors in a volume, then wakes and puts to sleep by each actor's rule; the update
    // runs it inside its lock before any actor is stepped.
    void RunActivationPass();
    // Reads "data/maps/<name without extension>" (.qbm unless the .qxm is newer), then resolves
    // the links between actors whether or not the read succeeded.
    // False (reported) when it fails; what was read stays.
    bool Load(const char* mapName) override;

    // Only ACTOR::SetActive calls these two.
    int32_t PutActorOnActiveLayer(ACTOR* actor);
    void RemoveFromActiveLayer(ACTOR* actor);
    // Brings the active layer's high-water mark down to just above its highest slot in use and
    // drops the free slots above it; those below keep their order. After a burst of actors has
    // come and gone, the frame walks only up to the actors still on; when the layer is empty it
    // is as a new scene's, so the next actors switched on take slots 0, 1, 2 ... in turn. Not
    // during an update.
    void TrimActiveLayer();

    // At most 50 start-position actors, in table order.
    int32_t CollectActorsOfType(ACTOR** out);
    void ReleasePhysicsLinkById(const SAFEID& id);

    // Hooks and settings.
    virtual void SetAutoActivateActors(bool on);
    bool GetAutoActivateActors() const { return (m_sceneFlags & kAutoActivate) != 0; }
    virtual void OnPreUpdate(float dt, float stamp) {}
    virtual void OnPostUpdate(float dt, float stamp) {}
    virtual bool CanAutoActivate(ACTOR* actor);
    virtual void ResolveActorLinks();
    virtual void NotifyActors() {}
    virtual void ReleasePhysics();
    virtual void OnFrameStart() {}
    // Mirrors points below y = 0 back above the ground, their velocities scaled by restitution.
    // Positions and velocities are read with a byte stride, so they may sit in arrays of larger
    // records.
    virtual void BounceOnGround(VECTOR3* positions, VECTOR3* velocities, float restitution, int32_t count,
                                int32_t strideBytes);
    virtual void QueryGround(float x, float y, float z, VECTOR3& point, VECTOR3& normal);
    virtual bool GetViewBounds(VECTOR3& centre, VECTOR3& size, const void* light) { return false; }
    virtual bool TestVisibility(const void* box) { return false; }

    // Script commands.
    virtual void MoveAllActors(SRESULT& result, const CMDARGS& args);
    virtual void RotateAllActors(SRESULT& result, const CMDARGS& args);
    virtual void DuplicateActorsByName(SRESULT& result, const CMDARGS& args);
    bool MoveAllActors(const VECTOR3& offset);
    bool RotateAllActors(float degrees);
    // The number of copies; -1 when a copy could not be created.
    int32_t DuplicateActorsByName(const char* prefix, const char* newPrefix, const VECTOR3& offset,
                                  const QUATERNION& rotation, const VECTOR3& scale, const VECTOR3& pivot);
    bool CopyFrom(CMDBASE* source) override;

    uint8_t& ActorFlags(int32_t position) { return m_actorFlags[position]; }
    ACTORTABLE& Actors() { return *m_actors; }
    ACTIVATIONSET& Activation() { return *m_activation; }
    int32_t ActiveCount() const { return m_activeCount; }
    int32_t LayerHighWater() const { return m_layerHighWater; }
    int32_t DeferredCount() const { return m_deferredCount; }
    // Whether the actor lists are whole: the actor table (SAFEINDEX::Validate); every actor on
    // the active layer owned by the table and knowing its slot; the free slots each once, empty,
    // below the high-water mark and with the taken ones adding up to it; the active count.
    // Checked after every update in the test build; a fault is reported, *why names it.
    bool Validate(const char** why = nullptr) const;

    // Numbered names (name_001, name_002 ...): the number a search for the first free one may
    // start from, every lower one having been found taken. Such knowledge holds while names are
    // only added: whenever an actor leaves the table or gives up its name it is all forgotten
    // (the start is 1 again). The answers are those of a search from 1, without asking again
    // about numbers known taken.
    int32_t NumberingStart(const std::string& name) const;
    void NoteNumberingStart(const std::string& name, int32_t start);
    void ForgetNumbering() { m_numbering.clear(); }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    // Runs each frame inside the update, head first; empty unless someone registers.
    // They run after the activation pass.
    static CALLBACKLIST& FrameCallbacks();

private:
    static constexpr uint32_t kAutoActivate = 0x1;

    // The outermost Unlock: deletes the queued actors whose ids still resolve.
    void FlushDeferredDeletions() override;

    uint8_t m_actorFlags[kSceneActorCapacity] = {};
    uint32_t m_sceneFlags = kAutoActivate;
    bool m_initialised = false;
    SAFEID m_deferred[kSceneActorCapacity];
    int32_t m_deferredCount = 0;
    std::unique_ptr<ACTORTABLE> m_actors;
    int32_t m_activeCount = 0;
    ACTOR* m_layer[kSceneActorCapacity] = {};
    int32_t m_freeSlots[kSceneActorCapacity] = {};
    int32_t m_freeSlotCount = 0;
    int32_t m_layerHighWater = 0;
    std::unique_ptr<ACTIVATIONSET> m_activation;
    std::unordered_map<std::string, int32_t> m_numbering; // see NumberingStart
};

// Registers the engine's 13 actor types at indices 0 to 12 (sets the count to 0 first), in a
// fixed order: maps store the indexes.
void LoadActorsInformation();
// Binds the script tables of the scene, the actor, the trigger, the spawners and replication, and
// sets the scene layer's engine default in the factory table.
void InstallSceneDefaults();

} // namespace vossik
