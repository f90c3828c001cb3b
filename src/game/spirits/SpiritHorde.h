#pragma once
// The spawner that releases one wave of spirits into a room. Each activation schedules every
// spirit of its up to eight entries at its own time (within the entry's spawn window, one
// repetition TimeBetween after the other), places each by the entry's strategy (anywhere in the
// spawn area, near a living player, at a given point, or at the horde) and copies it from a
// template actor of the scene. Counting, scripts, pausing and replication are the spawner base's;
// only the deciding peer schedules. Main thread.
#include "Scene/Spawner.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "game/common/GameClassType.h"
#include "game/level/Area.h"

#include <cstdint>
#include <vector>

namespace vossik {

enum HORDESTRATEGY : int32_t {
    HORDE_RANDOM = 0,       // anywhere in the spawn area
    HORDE_NEARPLAYERS = 1,  // in a ring around a living player, away from the others
    HORDE_SPECIFICPOINT = 2 // the entry's own point of SpawnPointsPos
};
inline constexpr int32_t kHordeStrategies = 3;
// The enumeration's names, closed by an empty one as the name lookup needs.
extern const char kHordeStrategyNames[kHordeStrategies + 1][kEnumNameField];

struct HORDEENTRY {
    LITESTRING spawnObjectName; // the template actor to copy
    int32_t hordeSize = 0;
    int32_t spawnStrategy = HORDE_RANDOM;
    float minDistance = 2.0f; // to the chosen player, and the least to every other one
    float maxDistance = 4.0f;
    float minTimeSpawn = 0.0f;
    float maxTimeSpawn = 0.3f;
};

struct SPAWNSCHEDULEITEM {
    float remaining = 0.0f; // seconds
    int32_t entry = 0;
};

class SPIRITHORDE : public SPAWNERBASE, public POINTSLIST3DVIEWPIVOT {
public:
    static constexpr int32_t kEntries = 8;
    // A level's sizes and repetitions could ask for billions of spirits: the rest is dropped.
    static constexpr int32_t kMaxScheduleItems = 10000;
    static constexpr int32_t kNearPlayerAttempts = 50;

    VSK_GAME_RUNNER_TYPE(s_runner, SPAWNERBASE)
    VSK_ACTOR_TYPE(SPAWNERBASE)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];

    SPIRITHORDE();
    ~SPIRITHORDE() override;

    // The spawner part; from another horde its points, then its values through the setters.
    bool CopyFrom(CMDBASE* source) override;
    // Builds a new schedule: a horde restarted by its room spawns afresh.
    void OnActivate() override;
    // Counts the schedule down on the peer that owns the horde, then the spawner's step.
    void OnStep() override;
    // Removes every spawn whatever KillMySpawns says.
    void OnDeactivate() override;
    // Spawning is over once the schedule is empty.
    bool IsFinished() const override { return schedule.empty(); }

    VECTOR3 LocalToWorld(const VECTOR3& p) const override { return ACTOR::LocalToWorld(p); }
    VECTOR3 WorldToLocal(const VECTOR3& p) const override { return ACTOR::WorldToLocal(p); }

    // ---- Attributes. Entry indices outside 0..7 are refused; reads past the entries answer the
    // defaults, reads past a point list (0, 0).
    virtual void SetSpawnPointsPos(int32_t index, const VECTOR2& p) { spawnPoints.SetPoint(index, p); }
    virtual void SetSpawnAreaPos(int32_t index, const VECTOR2& p) { spawnArea.SetPoint(index, p); }
    // Looks the actor of that name up now (none when not found), so a room made later is not found
    // until the name is set again.
    virtual void SetArea(const LITESTRING& name);
    virtual void SetRepetitions(int32_t v) { repetitions = v; }
    virtual void SetTimeBetween(float v) { timeBetween = v; }
    virtual void SetSpawnObjectName(int32_t index, const LITESTRING& v);
    virtual void SetHordeSize(int32_t index, int32_t v);
    virtual void SetSpawnStrategy(int32_t index, int32_t v);
    virtual void SetMinDistance(int32_t index, float v);
    virtual void SetMaxDistance(int32_t index, float v);
    virtual void SetMinTimeSpawn(int32_t index, float v);
    virtual void SetMaxTimeSpawn(int32_t index, float v);
    // Writes SpawnPointsPos at the same index.
    virtual void SetInsideAreaPoint(int32_t index, const VECTOR2& p) { SetSpawnPointsPos(index, p); }
    // The living player characters of team 0, in list order.
    virtual void CollectPlayerPositions();

    const VECTOR2& GetSpawnPointsPos(int32_t index) const { return spawnPoints.GetPoint(index); }
    const VECTOR2& GetSpawnAreaPos(int32_t index) const { return spawnArea.GetPoint(index); }
    const LITESTRING& GetArea() const { return areaName; }
    int32_t GetRepetitions() const { return repetitions; }
    float GetTimeBetween() const { return timeBetween; }
    const LITESTRING& GetSpawnObjectName(int32_t index) const { return Entry(index).spawnObjectName; }
    int32_t GetHordeSize(int32_t index) const { return Entry(index).hordeSize; }
    int32_t GetSpawnStrategy(int32_t index) const { return Entry(index).spawnStrategy; }
    float GetMinDistance(int32_t index) const { return Entry(index).minDistance; }
    float GetMaxDistance(int32_t index) const { return Entry(index).maxDistance; }
    float GetMinTimeSpawn(int32_t index) const { return Entry(index).minTimeSpawn; }
    float GetMaxTimeSpawn(int32_t index) const { return Entry(index).maxTimeSpawn; }
    const VECTOR2& GetInsideAreaPoint(int32_t) const { return spawnPoints.GetPoint(-1); } // always (0, 0)
    // The shared defaults past the entries.
    const HORDEENTRY& Entry(int32_t index) const;
    int32_t EntryCount() const { return int32_t(entries.size()); }

    // ---- Work.
    // Only on the deciding peer: one item per spirit of every entry with a name and a size.
    void BuildSchedule();
    void StepSchedule(float dt);
    // Places and spawns one spirit of entry i.
    void SpawnEntry(int32_t index);
    // Where entry i's next spirit goes (draws from the project's generator); the specific point is
    // the one of the same index in the horde's list of spawn points.
    VECTOR3 PlaceEntry(int32_t index);
    // The horde's own spawn area with more than 2 points, else the area actor's; null for none.
    const AREA* SpawnAreaInUse() const;
    // The spawn list and the schedule walked: no spawn listed twice, every listed spawn still in
    // the scene naming this horde as its spawner, every item naming an entry, no more items than
    // kMaxScheduleItems. Checked after each schedule build and step in the test build; *why names
    // a fault.
    bool ValidateSpawns(const char** why = nullptr) const;

    LITESTRING areaName;
    SAFEID areaActor; // resolved at each use
    int32_t repetitions = 1;
    float timeBetween = 5.0f;
    std::vector<HORDEENTRY> entries; // grows in fours, at most kEntries
    AREA spawnPoints;                // no pivot: the points are used as given
    AREA spawnArea;                  // in the horde's frame
    std::vector<SPAWNSCHEDULEITEM> schedule;
    std::vector<VECTOR3> playerPositions;

private:
    HORDEENTRY* Grow(int32_t index, const char* setter);
};

} // namespace vossik
