#pragma once
#include "Scene/Actor.h"
#include "Scene/net/NetActor.h"
#include "core/text/LiteString.h"
#include "core/objects/ScriptValue.h"
#include "math/Vector.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vossik {

// Internal message kinds of a spawner's replication part.
enum SPAWNERMSG : uint8_t {
    SPAWNERMSG_SPAWN = 16,     // template net id, position, compressed rotation, scale
    SPAWNERMSG_START = 17,     // run OnStartSpawn
    SPAWNERMSG_END = 18,       // run OnEndSpawn
    SPAWNERMSG_ALLKILLED = 19, // run OnAllKilled
};

// Base of every spawner: copies template actors of the scene into live spawns, keeps the ids of
// those still alive, runs its start, end and all-killed scripts once each per round, and
// replicates its spawns: on a session only the deciding peer (no session, CREATING, or the host)
// spawns, and the others replay the host's spawn messages. Spawn messages and script messages are
// taken from the host peer only. Main thread.
class SPAWNERBASE : public ACTOR, public NETACTOR {
public:
    VSK_RUNNER_TYPE(runner::SPAWNERBASE)
    VSK_ACTOR_TYPE(ACTOR)
    SPAWNERBASE();
    // Clears the spawner link of every live spawn, so none reports back to a deleted spawner.
    ~SPAWNERBASE() override;

    bool CopyFrom(CMDBASE* source) override;
    // Registers the replication part once the actor part is created.
    void OnCreate() override;
    // Starts spawning (start script, message 17) on the first step of the deciding peer.
    void OnStep() override;
    // With KillMySpawns, the live spawns go first.
    void OnDeactivate() override;
    const char* GetNetName() override { return GetName() ? GetName() : ""; }
    void OnInternalMsg(int32_t peer, NETMSG& message) override;

    virtual void SetOnStartSpawn(const SCRIPTVALUE& s) { onStartSpawn.Assign(s); }
    virtual void SetOnEndSpawn(const SCRIPTVALUE& s) { onEndSpawn.Assign(s); }
    virtual void SetOnAllKilled(const SCRIPTVALUE& s) { onAllKilled.Assign(s); }
    virtual void SetKillMySpawns(bool on) { killMySpawns = on; }
    // Spawns a copy of the named template actor; null when the template is unknown, on a client
    // for a replicated template, or when creation fails. The host sends message 16 for a
    // replicated template; the actor is created with the manager's lockstep flag set.
    // Each peer makes the same actor with the same network ids.
    virtual ACTOR* Spawn(const char* templateName, const char* newName, const VECTOR3& position,
                         const QUATERNION& rotation, float scale);
    // Adopts an actor with no spawner; OnSpawned is not called.
    virtual void AddToSpawner(ACTOR* actor);
    virtual void Restart();
    void CmdRestart(SRESULT& result, const CMDARGS& args);
    // Finished at once; generated names continue from 1000.
    // For a room that hands the spawner spawns of its own.
    virtual void MarkSpawningDone();
    virtual void FinishSpawning();
    void CmdFinishSpawning(SRESULT& result, const CMDARGS& args);
    virtual void OnSpawned(ACTOR* actor) {}
    virtual bool HasStarted() const { return started; }
    virtual bool IsFinished() const { return finished; }
    virtual int32_t GetSpawnCount() const { return spawnCount; }
    virtual bool AreAllKilled() const { return IsFinished() && liveSpawns.empty(); }
    virtual int32_t GetLiveSpawnCount() const { return int32_t(liveSpawns.size()); }
    void CmdPause(SRESULT& result, const CMDARGS& args);
    virtual void SetPaused(bool on) { paused = on; }
    virtual bool IsPaused() const { return paused; }
    // A spawn going away; the all-killed check follows.
    virtual void OnSpawnRemoved(const SAFEID& spawned);
    void CmdMessage(SRESULT& result, const CMDARGS& args);
    // Runs the text in the context of every live spawn that is active.
    virtual void RunOnSpawns(const char* text, int32_t scriptType);
    void CmdRemoveMySpawns(SRESULT& result, const CMDARGS& args);
    // Only on the peer that owns the spawner; the spawns leave LiveSpawns as they are deleted.
    virtual void RemoveAllSpawns();

    // The local creation shared by Spawn and the spawn message; newName null or empty makes one.
    // A generated name is "spawner_spw_NN"; a name in use gets the first free suffix _001, _002 and
    // so on. Null when the scene cannot make the actor.
    ACTOR* SpawnElement(ACTOR* templateActor, const char* newName, const VECTOR3& position,
                        const QUATERNION& rotation, float scale);
    // No session, a session being created, or the host.
    static bool IsDecidingPeer();

    const SCRIPTVALUE& GetOnStartSpawn() const { return onStartSpawn; }
    const SCRIPTVALUE& GetOnEndSpawn() const { return onEndSpawn; }
    const SCRIPTVALUE& GetOnAllKilled() const { return onAllKilled; }
    bool GetKillMySpawns() const { return killMySpawns; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    SCRIPTVALUE onStartSpawn;
    SCRIPTVALUE onEndSpawn;
    SCRIPTVALUE onAllKilled;
    bool killMySpawns = true;
    int32_t spawnNameCounter = 0;
    std::vector<SAFEID> liveSpawns; // in order of creation
    bool paused = false;
    int32_t spawnCount = 0;
    bool finished = false;
    bool started = false;
    bool allKilledReported = false;

protected:
    // Runs one of the spawner's scripts in its own context and, on a session, sends its message.
    void RunAndAnnounce(SCRIPTVALUE& script, uint8_t message);
    void CheckOnAllKilledScript();
    void ReceiveSpawn(NETMSG& message);
};

// A spawner that spawns on a timer from up to eight template names, with limits on the total,
// on the number alive at once and on the spawning time.
class SPAWNERSINGLE : public SPAWNERBASE {
public:
    static constexpr int32_t kMaxTemplates = 8;
    VSK_RUNNER_TYPE(runner::SPAWNERSINGLE)
    VSK_ACTOR_TYPE(SPAWNERBASE)
    SPAWNERSINGLE() = default;
    ~SPAWNERSINGLE() override;

    bool CopyFrom(CMDBASE* source) override;
    // The timer: at most one spawn per step when no wait applies after a spawn.
    void OnStep() override;
    // Finishes once MaxSpawns spawns are reached.
    // MaxSpawns 0 means no limit.
    ACTOR* Spawn(const char* templateName, const char* newName, const VECTOR3& position, const QUATERNION& rotation,
                 float scale) override;
    void Restart() override;
    // TargetCommand in the new actor's context, then SpawnerCommand in the spawner's.
    void OnSpawned(ACTOR* actor) override;

    virtual void SetUseSpawnerAngleScale(bool on) { useSpawnerAngleScale = on; }
    virtual void SetUseRandomAngle(bool on) { useRandomAngle = on; }
    virtual void SetRandomAngleRange(const VECTOR2& v) { randomAngleRange = v; }
    virtual void SetManualSpawnerScript(const SCRIPTVALUE& s) { manualSpawnerScript.Assign(s); }
    virtual void SetWaitTime(const VECTOR2& v) { waitTime = v; }
    virtual void SetMaxSpawns(int32_t v) { maxSpawns = v; }
    virtual void SetMaxSpawnsOnScreen(int32_t v) { maxSpawnsOnScreen = v; }
    virtual void SetMaxSpawnTime(float v) { maxSpawnTime = v; }
    virtual void SetWaitOnFirst(const VECTOR2& v) { waitOnFirst = v; }
    virtual void SetTargetCommand(const SCRIPTVALUE& s) { targetCommand.Assign(s); }
    virtual void SetSpawnerCommand(const SCRIPTVALUE& s) { spawnerCommand.Assign(s); }
    // Stores the name (an index outside 0 to 7 is refused); once created, a name of an actor that
    // is no template is reported and kept.
    // The list grows in blocks of four.
    virtual void SetSpawnObjectName(int32_t index, const LITESTRING& name);
    // Five arguments: that template at that place; fewer: SpawnObject.
    void CmdSpawn(SRESULT& result, const CMDARGS& args);
    virtual ACTOR* SpawnObject();
    // Drawn from WaitTime.
    virtual float GetNextWaitTime();
    virtual int32_t ChooseTemplateIndex();

    ACTOR* SpawnFromTemplates(const VECTOR3& position, const QUATERNION& rotation, float scale);
    // The leading SpawnObjectName entries that name actors of the scene.
    void ComputeValidTemplates();

    bool GetUseSpawnerAngleScale() const { return useSpawnerAngleScale; }
    bool GetUseRandomAngle() const { return useRandomAngle; }
    const VECTOR2& GetRandomAngleRange() const { return randomAngleRange; }
    const SCRIPTVALUE& GetManualSpawnerScript() const { return manualSpawnerScript; }
    const VECTOR2& GetWaitTime() const { return waitTime; }
    int32_t GetMaxSpawns() const { return maxSpawns; }
    int32_t GetMaxSpawnsOnScreen() const { return maxSpawnsOnScreen; }
    float GetMaxSpawnTime() const { return maxSpawnTime; }
    const VECTOR2& GetWaitOnFirst() const { return waitOnFirst; }
    const SCRIPTVALUE& GetTargetCommand() const { return targetCommand; }
    const SCRIPTVALUE& GetSpawnerCommand() const { return spawnerCommand; }
    // The shared empty name beyond the stored entries.
    const LITESTRING& GetSpawnObjectName(int32_t index) const;
    int32_t SpawnObjectNameCount() const { return int32_t(spawnObjectNames.size()); }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    SCRIPTVALUE manualSpawnerScript;
    SCRIPTVALUE targetCommand;
    SCRIPTVALUE spawnerCommand;
    VECTOR2 randomAngleRange{0.0f, 180.0f};
    VECTOR2 waitTime{2.0f, 3.0f};
    VECTOR2 waitOnFirst{0.0f, 0.0f};
    int32_t maxSpawns = -1;
    int32_t maxSpawnsOnScreen = -1;
    float maxSpawnTime = 0.0f;
    bool useSpawnerAngleScale = false;
    bool useRandomAngle = false;
    std::vector<LITESTRING> spawnObjectNames; // grows in fours, at most 8
    float nextSpawnTimer = 0.0f;
    float spawnTime = 0.0f;
    int32_t validTemplateCount = -1; // -1: not computed yet
    const char* templateNames[kMaxTemplates] = {};
};

// Room for a numbered spawn name: the scene tells names apart by their first
// kSafeIndexNameCompare characters, and every numbered name is kept within them.
inline constexpr int kNumberedNameSize = 512;
// Names that agree in this many first characters (all of them when shorter) are numbered alike:
// their numbered names are the same.
inline constexpr size_t kNumberedNameStem = 507;

// The name a spawn takes when its own is in use: the first of name_first, name_first+1 ... (each
// number at least three digits: name_001) that taken refuses, written to out; its number, or 0
// when none of the inUse + 1 names asked about was free (out then holds the last). A name too
// long to keep the suffix inside the characters the scene tells names apart by is cut before the
// suffix, so no two numbers give the same name: when taken refuses at most inUse names, one is
// found.
int32_t NumberedSpawnName(const char* name, int32_t first, int32_t inUse,
                          const std::function<bool(const char*)>& taken, char (&out)[kNumberedNameSize]);

// A value drawn evenly from a (min, max) pair with the project's generator; min when max is not
// above it.
float DrawBetween(const VECTOR2& range);

// Sets the spawners' script tables.
void InstallSpawnerTables();

} // namespace vossik
