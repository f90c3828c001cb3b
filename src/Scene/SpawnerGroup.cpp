// A group that activates its members on a schedule: member i first at StartTime i of group time,
// Repetitions i times in all, TimeBetween i apart; a member still active when its time comes is
// restarted first.
#include "Scene/SpawnerGroup.h"

#include "Scene/Scene.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {

const LITESTRING kEmptyName;
const SPAWNERGROUP::SCHEDULESETTING kDefaultSetting;

// Group nesting deeper than this is taken as a loop: the member is refused.
constexpr int kMaxNestingDepth = 64;

const char* NameOf(const ACTOR* a) { return a && a->GetName() ? a->GetName() : ""; }

// Lists of names and settings grow in fours up to the member limit.
size_t GrownSize(int32_t index)
{
    return std::min<size_t>(4 * ((size_t(index) + 4) / 4), SPAWNERGROUPBASE::kMaxMembers);
}

// Whether target is a member of the group or of a group nested in it, at any depth.
bool ContainsWithin(const SPAWNERGROUPBASE& group, const SPAWNERBASE* target, int depth)
{
    if (depth > kMaxNestingDepth)
        return true;
    for (const SAFEID& member : group.members) {
        SPAWNERBASE* s = group.ResolveMember(member);
        if (!s)
            continue;
        if (s == target)
            return true;
        if (auto* inner = dynamic_cast<SPAWNERGROUPBASE*>(s); inner && ContainsWithin(*inner, target, depth + 1))
            return true;
    }
    return false;
}

} // namespace

ATTINFO SPAWNERGROUPBASE::s_attributes[] = {
    VSK_ATT(SPAWNERGROUPBASE, "Spawner", ATT_STRING, GetSpawner, SetSpawner, SPAWNERGROUPBASE::kMaxMembers),
    VSK_ATT(SPAWNERGROUPBASE, "MaxSpawnsOnScreen", ATT_INT, GetMaxSpawnsOnScreen, SetMaxSpawnsOnScreen),
    VSK_ATT(SPAWNERGROUPBASE, "MaxSpawnsGlobal", ATT_INT, GetMaxSpawnsGlobal, SetMaxSpawnsGlobal),
    ATTINFO{},
};

ATTINFO SPAWNERGROUP::s_attributes[] = {
    VSK_ATT(SPAWNERGROUP, "StartTime", ATT_FLOAT, GetStartTime, SetStartTime, SPAWNERGROUPBASE::kMaxMembers),
    VSK_ATT(SPAWNERGROUP, "Repetitions", ATT_INT, GetRepetitions, SetRepetitions, SPAWNERGROUPBASE::kMaxMembers),
    VSK_ATT(SPAWNERGROUP, "TimeBetween", ATT_FLOAT, GetTimeBetween, SetTimeBetween, SPAWNERGROUPBASE::kMaxMembers),
    ATTINFO{},
};

// Group base -------------------------------------------------------------------------------------

SPAWNERGROUPBASE::~SPAWNERGROUPBASE() = default;

// Copies the limits and member names; the names rebuild the members once created.
bool SPAWNERGROUPBASE::CopyFrom(CMDBASE* source)
{
    if (!SPAWNERBASE::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<SPAWNERGROUPBASE*>(source);
    if (!other)
        return false;
    spawnerNames.clear();
    SetMaxSpawnsOnScreen(other->maxSpawnsOnScreen);
    SetMaxSpawnsGlobal(other->maxSpawnsGlobal);
    for (int32_t i = 0; i < other->SpawnerCount(); ++i)
        SetSpawner(i, other->spawnerNames[size_t(i)]);
    return true;
}

const LITESTRING& SPAWNERGROUPBASE::GetSpawner(int32_t index) const
{
    if (index < 0 || index >= SpawnerCount())
        return kEmptyName;
    return spawnerNames[size_t(index)];
}

void SPAWNERGROUPBASE::SetSpawner(int32_t index, const LITESTRING& name)
{
    if (index < 0 || index >= kMaxMembers) {
        ERRORLOG::LogError("%s> index %d out of range for %s", "SPAWNERGROUPBASE::SetSpawner", int(index),
                           NameOf(this));
        return;
    }
    if (spawnerNames.size() < GrownSize(index))
        spawnerNames.resize(GrownSize(index));
    spawnerNames[size_t(index)].Assign(name.CStr());
    if (flags & kCmdBaseCreated)
        BuildMembers();
}

SPAWNERBASE* SPAWNERGROUPBASE::ResolveMember(const SAFEID& member) const
{
    return scene ? dynamic_cast<SPAWNERBASE*>(scene->GetActor(member)) : nullptr;
}

SPAWNERBASE* SPAWNERGROUPBASE::FindSpawnerNamed(int32_t index) const
{
    const LITESTRING& name = GetSpawner(index);
    if (name.Empty() || !scene)
        return nullptr;
    return dynamic_cast<SPAWNERBASE*>(scene->FindActor(name.CStr()));
}

bool SPAWNERGROUPBASE::Contains(const SPAWNERBASE* target) const { return ContainsWithin(*this, target, 0); }

void SPAWNERGROUPBASE::BuildMembers()
{
    members.clear();
    for (int32_t i = 0; i < kMaxMembers; ++i) {
        SPAWNERBASE* s = FindSpawnerNamed(i);
        if (!s)
            continue;
        auto* group = dynamic_cast<SPAWNERGROUPBASE*>(s);
        if (s == this || (group && group->Contains(this))) {
            ERRORLOG::LogError("%s> %s would contain itself through %s, left out", "SPAWNERGROUPBASE::BuildMembers",
                               NameOf(this), NameOf(s));
            continue;
        }
        members.push_back(s->id);
    }
}

void SPAWNERGROUPBASE::OnFirstActivation()
{
    ACTOR::OnFirstActivation();
    BuildMembers();
}

void SPAWNERGROUPBASE::OnStep()
{
    // A finished group only checks its all-killed script. Otherwise the on-screen limit pauses the
    // members that are spawning while the group's live spawns reach it, and unpauses every active
    // member below it; reaching the global limit finishes the group.
    SPAWNERBASE::OnStep();
    if (IsFinished()) {
        CheckOnAllKilledScript();
        return;
    }
    if (IsPaused())
        return;
    if (maxSpawnsOnScreen > 0 && GetLiveSpawnCount() >= maxSpawnsOnScreen) {
        limitPaused = true;
        ForEachMember([](SPAWNERBASE* s) {
            if (!s->IsPaused() && s->IsActive() && s->GetSpawnCount() > 0)
                s->SetPaused(true);
        });
        return;
    }
    limitPaused = false;
    // Also members a script paused: the group's limit owns their pause while it runs.
    ForEachMember([](SPAWNERBASE* s) {
        if (s->IsPaused() && s->IsActive())
            s->SetPaused(false);
    });
    if (maxSpawnsGlobal > 0 && GetSpawnCount() >= maxSpawnsGlobal)
        FinishSpawning();
}

void SPAWNERGROUPBASE::OnDeactivate()
{
    SPAWNERBASE::OnDeactivate();
    ForEachMember([](SPAWNERBASE* s) { s->SetActive(false); });
}

void SPAWNERGROUPBASE::Restart()
{
    SPAWNERBASE::Restart();
    ForEachMember([](SPAWNERBASE* s) { s->SetActive(false); });
    ForEachMember([](SPAWNERBASE* s) { s->Restart(); });
}

void SPAWNERGROUPBASE::MarkSpawningDone()
{
    SPAWNERBASE::MarkSpawningDone();
    ForEachMember([](SPAWNERBASE* s) { s->MarkSpawningDone(); });
}

void SPAWNERGROUPBASE::FinishSpawning()
{
    SPAWNERBASE::FinishSpawning();
    ForEachMember([](SPAWNERBASE* s) { s->FinishSpawning(); });
}

// Started when any member started; finished when every member finished.
bool SPAWNERGROUPBASE::HasStarted() const
{
    bool any = false;
    ForEachMember([&any](SPAWNERBASE* s) { any = any || s->HasStarted(); });
    return any;
}

bool SPAWNERGROUPBASE::IsFinished() const
{
    bool all = true;
    ForEachMember([&all](SPAWNERBASE* s) { all = all && s->IsFinished(); });
    return all;
}

// Counts add the group's own spawns to the members', saturating at the largest int.
int32_t SPAWNERGROUPBASE::GetSpawnCount() const
{
    int64_t total = spawnCount;
    ForEachMember([&total](SPAWNERBASE* s) { total += s->GetSpawnCount(); });
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

// All killed: finished, no own live spawns, and every member reports all killed.
bool SPAWNERGROUPBASE::AreAllKilled() const
{
    if (!IsFinished() || !liveSpawns.empty())
        return false;
    bool all = true;
    ForEachMember([&all](SPAWNERBASE* s) { all = all && s->AreAllKilled(); });
    return all;
}

int32_t SPAWNERGROUPBASE::GetLiveSpawnCount() const
{
    int64_t total = int64_t(liveSpawns.size());
    ForEachMember([&total](SPAWNERBASE* s) { total += s->GetLiveSpawnCount(); });
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

void SPAWNERGROUPBASE::SetPaused(bool on)
{
    SPAWNERBASE::SetPaused(on);
    ForEachMember([on](SPAWNERBASE* s) { s->SetPaused(on); });
}

void SPAWNERGROUPBASE::RunOnSpawns(const char* text, int32_t scriptType)
{
    SPAWNERBASE::RunOnSpawns(text, scriptType);
    ForEachMember([text, scriptType](SPAWNERBASE* s) { s->RunOnSpawns(text, scriptType); });
}

void SPAWNERGROUPBASE::RemoveAllSpawns()
{
    SPAWNERBASE::RemoveAllSpawns();
    ForEachMember([](SPAWNERBASE* s) { s->RemoveAllSpawns(); });
}

// Scheduled group --------------------------------------------------------------------------------

SPAWNERGROUP::~SPAWNERGROUP() = default;

// Copies the group base, then each member's schedule setting.
bool SPAWNERGROUP::CopyFrom(CMDBASE* source)
{
    if (!SPAWNERGROUPBASE::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<SPAWNERGROUP*>(source);
    if (!other)
        return false;
    settings.clear();
    for (int32_t i = 0; i < other->SettingCount(); ++i) {
        SetStartTime(i, other->GetStartTime(i));
        SetRepetitions(i, other->GetRepetitions(i));
        SetTimeBetween(i, other->GetTimeBetween(i));
    }
    return true;
}

const SPAWNERGROUP::SCHEDULESETTING& SPAWNERGROUP::Setting(int32_t index) const
{
    if (index < 0 || index >= SettingCount())
        return kDefaultSetting;
    return settings[size_t(index)];
}

// The setting slot at index, the list grown in fours; null (logged) out of range.
SPAWNERGROUP::SCHEDULESETTING* SPAWNERGROUP::GrowSettings(int32_t index, const char* where)
{
    if (index < 0 || index >= kMaxMembers) {
        ERRORLOG::LogError("%s> index %d out of range for %s", where, int(index), NameOf(this));
        return nullptr;
    }
    if (settings.size() < GrownSize(index))
        settings.resize(GrownSize(index));
    return &settings[size_t(index)];
}

void SPAWNERGROUP::SetStartTime(int32_t index, float v)
{
    if (SCHEDULESETTING* s = GrowSettings(index, "SPAWNERGROUP::SetStartTime"))
        s->startTime = v;
}

void SPAWNERGROUP::SetRepetitions(int32_t index, int32_t v)
{
    if (SCHEDULESETTING* s = GrowSettings(index, "SPAWNERGROUP::SetRepetitions"))
        s->repetitions = v;
}

void SPAWNERGROUP::SetTimeBetween(int32_t index, float v)
{
    if (SCHEDULESETTING* s = GrowSettings(index, "SPAWNERGROUP::SetTimeBetween"))
        s->timeBetween = v;
}

// Expands each member's setting into its activation times: startTime, then every timeBetween,
// repetitions times (capped), keyed by time so the earliest come first.
void SPAWNERGROUP::BuildSchedule()
{
    schedule.clear();
    for (int32_t i = 0; i < kMaxMembers; ++i) {
        SPAWNERBASE* s = FindSpawnerNamed(i);
        if (!s || std::find(members.begin(), members.end(), s->id) == members.end())
            continue;
        const SCHEDULESETTING& setting = Setting(i);
        if (setting.repetitions > kMaxEntriesPerMember)
            ERRORLOG::LogError("%s> %d repetitions of %s in %s, only the first %d scheduled", "SPAWNERGROUP::BuildSchedule",
                               int(setting.repetitions), NameOf(s), NameOf(this), int(kMaxEntriesPerMember));
        const int32_t count = std::min(setting.repetitions, kMaxEntriesPerMember);
        for (int32_t k = 0; k < count; ++k) {
            const float time = setting.startTime + float(k) * setting.timeBetween;
            // A NaN key would break the map's ordering.
            if (std::isnan(time)) {
                ERRORLOG::LogError("%s> activation time of %s in %s is not a number, not scheduled",
                                   "SPAWNERGROUP::BuildSchedule", NameOf(s), NameOf(this));
                break;
            }
            schedule.emplace(time, s->id);
        }
    }
}

// The schedule is built once the members are known.
void SPAWNERGROUP::OnFirstActivation()
{
    SPAWNERGROUPBASE::OnFirstActivation();
    BuildSchedule();
}

// The group clock only runs while the group is neither finished nor paused (by a script or by
// the on-screen limit).
void SPAWNERGROUP::OnStep()
{
    SPAWNERGROUPBASE::OnStep();
    if (IsFinished() || IsPaused() || limitPaused)
        return;
    groupClock += lastStep;
    ActivateSpawners();
}

void SPAWNERGROUP::ActivateSpawners()
{
    while (!schedule.empty() && schedule.begin()->first <= groupClock) {
        const auto due = schedule.begin();
        SPAWNERBASE* s = ResolveMember(due->second);
        if (!s) {
            ERRORLOG::LogError("%s> Spawner does not exist. %s", "SPAWNERGROUP::ActivateSpawners", NameOf(this));
            schedule.erase(due);
            continue;
        }
        // Erased before the member runs anything: its scripts may rebuild the schedule.
        schedule.erase(due);
        if (s->IsActive())
            s->Restart();
        s->SetActive(true);
    }
}

void SPAWNERGROUP::Restart()
{
    SPAWNERGROUPBASE::Restart();
    groupClock = 0.0f;
    ForEachMember([](SPAWNERBASE* s) {
        s->SetActive(false);
        s->Restart();
    });
    BuildSchedule();
}

} // namespace vossik
