#pragma once
#include "Scene/Spawner.h"

#include <map>
#include <vector>

namespace vossik {

// Drives up to 24 other spawners (its members, named in Spawner) as one: the spawner queries
// answer for the whole group, restart, finish, pause, removal and scripts pass on to every member,
// members that have spawned are paused while the group has MaxSpawnsOnScreen live spawns, and
// the group finishes at MaxSpawnsGlobal spawns. It never spawns from templates itself. Members
// are found by name at the first activation and whenever a name is set after creation; a member
// no longer in the scene is skipped. A spawner that would make the group contain itself (directly
// or through other groups) is refused with a report, so walking the members always ends.
// Main thread.
class SPAWNERGROUPBASE : public SPAWNERBASE {
public:
    static constexpr int32_t kMaxMembers = 24;
    VSK_RUNNER_TYPE(runner::SPAWNERGROUPBASE)
    VSK_ACTOR_TYPE(SPAWNERBASE)
    SPAWNERGROUPBASE() = default;
    ~SPAWNERGROUPBASE() override;

    bool CopyFrom(CMDBASE* source) override;
    // Past its limits: finished (all-killed check), paused, on-screen limit, global limit.
    void OnStep() override;
    // Own spawns (with KillMySpawns), then the members are switched off.
    void OnDeactivate() override;
    void OnFirstActivation() override;

    ACTOR* Spawn(const char*, const char*, const VECTOR3&, const QUATERNION&, float) override { return nullptr; }
    void Restart() override;
    void MarkSpawningDone() override;
    void FinishSpawning() override;
    bool HasStarted() const override;
    // True with no member; the group's own Finished flag is not consulted.
    bool IsFinished() const override;
    int32_t GetSpawnCount() const override;
    bool AreAllKilled() const override;
    int32_t GetLiveSpawnCount() const override;
    void SetPaused(bool on) override;
    void RunOnSpawns(const char* text, int32_t scriptType) override;
    void RemoveAllSpawns() override;

    virtual void SetMaxSpawnsOnScreen(int32_t v) { maxSpawnsOnScreen = v; }
    virtual void SetMaxSpawnsGlobal(int32_t v) { maxSpawnsGlobal = v; }
    // Grows the list in fours (an index outside 0 to 23 is refused with a report); once created,
    // the members are found again.
    virtual void SetSpawner(int32_t index, const LITESTRING& name);

    int32_t GetMaxSpawnsOnScreen() const { return maxSpawnsOnScreen; }
    int32_t GetMaxSpawnsGlobal() const { return maxSpawnsGlobal; }
    // The shared empty name beyond the stored entries.
    const LITESTRING& GetSpawner(int32_t index) const;
    int32_t SpawnerCount() const { return int32_t(spawnerNames.size()); }
    bool IsLimitPaused() const { return limitPaused; }
    // Every Spawner name that finds a spawner of the scene, as Members is built from them.
    // Members that would make the group contain itself (directly or through nested groups) are left
    // out.
    void BuildMembers();
    // The member's spawner, or null when it left the scene.
    SPAWNERBASE* ResolveMember(const SAFEID& member) const;
    // True when target is a member here or of a member group, at any depth.
    bool Contains(const SPAWNERBASE* target) const;

    static ATTINFO s_attributes[];

    int32_t maxSpawnsOnScreen = -1; // 0 or below: no limit
    int32_t maxSpawnsGlobal = -1;   // 0 or below: no limit
    std::vector<LITESTRING> spawnerNames;
    bool limitPaused = false;
    std::vector<SAFEID> members;

protected:
    // Calls apply on each member still in the scene, over a copy of the list (scripts may
    // rebuild it meanwhile).
    template <class F> void ForEachMember(F&& apply) const
    {
        const std::vector<SAFEID> walk = members;
        for (const SAFEID& member : walk)
            if (SPAWNERBASE* s = ResolveMember(member))
                apply(s);
    }
    // The spawner the name finds, or null for an empty name, no actor or a non-spawner.
    SPAWNERBASE* FindSpawnerNamed(int32_t index) const;
};

// A group that activates its members on a schedule: member i first at StartTime i of group time,
// Repetitions i times in all, TimeBetween i apart; a member still active when its time comes is
// restarted first. The group clock runs only while the group is unfinished, unpaused and not held
// by the on-screen limit. A scheduled member gone from the scene holds every later activation
// back, reported each step.
class SPAWNERGROUP : public SPAWNERGROUPBASE {
public:
    // Entries a member may have; the rest of a larger Repetitions is dropped with a report.
    static constexpr int32_t kMaxEntriesPerMember = 10000;
    VSK_RUNNER_TYPE(runner::SPAWNERGROUP)
    VSK_ACTOR_TYPE(SPAWNERGROUPBASE)
    SPAWNERGROUP() = default;
    ~SPAWNERGROUP() override;

    bool CopyFrom(CMDBASE* source) override;
    void OnStep() override;
    void OnFirstActivation() override;
    // Clock to 0, members off and restarted, schedule rebuilt.
    void Restart() override;

    // Each grows the settings in fours with defaults 0, 1, 5.0 (an index outside 0 to 23 is
    // refused with a report); the schedule is not rebuilt.
    virtual void SetStartTime(int32_t index, float v);
    virtual void SetRepetitions(int32_t index, int32_t v);
    virtual void SetTimeBetween(int32_t index, float v);
    // Activates the members whose time has come, in time order, equal times in insertion order.
    // A member still active is restarted; a member that no longer exists is reported once and its
    // entry dropped, the later entries still run.
    virtual void ActivateSpawners();

    // Defaults beyond the stored settings.
    float GetStartTime(int32_t index) const { return Setting(index).startTime; }
    int32_t GetRepetitions(int32_t index) const { return Setting(index).repetitions; }
    float GetTimeBetween(int32_t index) const { return Setting(index).timeBetween; }
    int32_t SettingCount() const { return int32_t(settings.size()); }
    void BuildSchedule();

    static ATTINFO s_attributes[];

    struct SCHEDULESETTING {
        float startTime = 0.0f;
        int32_t repetitions = 1;
        float timeBetween = 5.0f;
    };
    std::vector<SCHEDULESETTING> settings;
    float groupClock = 0.0f;
    // std::multimap inserts an equal key after those present: equal times keep insertion order.
    std::multimap<float, SAFEID> schedule;

private:
    const SCHEDULESETTING& Setting(int32_t index) const;
    SCHEDULESETTING* GrowSettings(int32_t index, const char* where);
};

} // namespace vossik
