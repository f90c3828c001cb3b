// Spirit hordes: the spawn schedule over an area, kept away from the players.
#include "game/spirits/SpiritHorde.h"

#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "game/level/Area.h"
#include "game/characters/Shooter.h"
#include "math/ScalarRoutines.h"
#include "platform/Assert.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vossik {

// Turns a level's list of horde entries into a timed stream of spawned spirits. Activation expands
// the entries into a flat schedule of countdowns. Each step on the owning peer lowers them, and an
// item that falls due is removed, given a position and spawned from its template actor. The entry
// list is shared by the attribute setters, which grow it, and by the schedule, whose items refer
// to it by index, so an index must stay valid for as long as an item names it. An empty schedule
// is what marks the horde as finished.
const char kHordeStrategyNames[kHordeStrategies + 1][kEnumNameField] = {"Random", "Near Players", "Specific Point",
                                                                     ""};

namespace {

// Entry() hands this out by reference for an index the list does not hold, so it has to outlive
// the call and stay unmodified.
const HORDEENTRY kDefaultEntry;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Gives the log calls a printable string in place of a null, which %s must not receive.
const char* NameOf(const ACTOR* a) { return a && a->GetName() ? a->GetName() : ""; }

// u in [0, 1] from one draw of the project's generator.
float Unit() { return float(Random15()) / float(kRandomMax); }

} // namespace

// Indexed attributes carry their element count as the last number: kEntries for the per-entry
// values, AREA::kMaxPoints for the two point lists. The per-entry getters answer defaults past the
// list, while the setters go through Grow, so writing can lengthen the list and reading can't. The
// empty ATTINFO closes the table.
ATTINFO SPIRITHORDE::s_attributes[] = {
    VSK_ATT(SPIRITHORDE, "Area", ATT_STRING, GetArea, SetArea),
    VSK_ATT(SPIRITHORDE, "Repetitions", ATT_INT, GetRepetitions, SetRepetitions),
    VSK_ATT(SPIRITHORDE, "TimeBetween", ATT_FLOAT, GetTimeBetween, SetTimeBetween),
    VSK_ATT(SPIRITHORDE, "SpawnObjectName", ATT_STRING, GetSpawnObjectName, SetSpawnObjectName, SPIRITHORDE::kEntries),
    VSK_ATT(SPIRITHORDE, "HordeSize", ATT_INT, GetHordeSize, SetHordeSize, SPIRITHORDE::kEntries),
    VSK_ATT(SPIRITHORDE, "SpawnStrategy", ATT_ENUM, GetSpawnStrategy, SetSpawnStrategy, SPIRITHORDE::kEntries,
            kHordeStrategyNames[0]),
    VSK_ATT(SPIRITHORDE, "MinDistance", ATT_FLOAT, GetMinDistance, SetMinDistance, SPIRITHORDE::kEntries),
    VSK_ATT(SPIRITHORDE, "MaxDistance", ATT_FLOAT, GetMaxDistance, SetMaxDistance, SPIRITHORDE::kEntries),
    VSK_ATT(SPIRITHORDE, "MinTimeSpawn", ATT_FLOAT, GetMinTimeSpawn, SetMinTimeSpawn, SPIRITHORDE::kEntries),
    VSK_ATT(SPIRITHORDE, "MaxTimeSpawn", ATT_FLOAT, GetMaxTimeSpawn, SetMaxTimeSpawn, SPIRITHORDE::kEntries),
    VSK_ATT(SPIRITHORDE, "InsideAreaPoint", ATT_V2, GetInsideAreaPoint, SetInsideAreaPoint, SPIRITHORDE::kEntries),
    VSK_ATT(SPIRITHORDE, "SpawnPointsPos", ATT_V2, GetSpawnPointsPos, SetSpawnPointsPos, AREA::kMaxPoints),
    VSK_ATT(SPIRITHORDE, "SpawnAreaPos", ATT_V2, GetSpawnAreaPos, SetSpawnAreaPos, AREA::kMaxPoints),
    ATTINFO{},
};

namespace {
// Holds the closing element alone: the horde adds no commands of its own.
CMDINFO g_hordeCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS SPIRITHORDE::s_runner{"SPIRITHORDE", "Spirit Horde", &runner::SPAWNERBASE, g_hordeCommands,
                                  SPIRITHORDE::s_attributes};

// The horde's two drawn shapes: its spawn points and its own spawn area, which is in its frame.
SPIRITHORDE::SPIRITHORDE()
{
    actorTypeName = "SPIRITHORDE";
    spawnPoints.name = "SpawnPoints";
    spawnArea.name = "SpawnArea";
    // The area converts its points through this horde's LocalToWorld and WorldToLocal, so they
    // follow the horde when it moves. The spawn points get no pivot; PlaceEntry converts them
    // through the area in use.
    spawnArea.pivot = this;
}

SPIRITHORDE::~SPIRITHORDE() = default;

// The reference points into the entry list or at the shared defaults. A later Grow may reallocate
// the list, so don't keep it across a setter call.
const HORDEENTRY& SPIRITHORDE::Entry(int32_t index) const
{
    return index >= 0 && size_t(index) < entries.size() ? entries[size_t(index)] : kDefaultEntry;
}

// The entry at index, the list grown in fours to hold it; null, and reported, past kEntries.
HORDEENTRY* SPIRITHORDE::Grow(int32_t index, const char* setter)
{
    if (index < 0 || index >= kEntries) {
        ERRORLOG::LogError("%s> entry %d outside 0..%d", setter, int(index), int(kEntries - 1));
        return nullptr;
    }
    // Rounds the size up to a multiple of four: index 0 to 3 gives 4, index 4 to 7 gives 8. The
    // slots added along the way hold defaults with an empty name, which BuildSchedule skips.
    if (entries.size() < size_t(index) + 1)
        entries.resize(std::min(size_t((index + 4) / 4 * 4), size_t(kEntries)));
    return &entries[size_t(index)];
}

// The name is stored even when no actor matches, so GetArea still answers it. Keeping the id and
// not the pointer lets SpawnAreaInUse look the actor up again at each use.
void SPIRITHORDE::SetArea(const LITESTRING& name)
{
    areaName = name;
    ACTOR* found = scene && !name.Empty() ? scene->FindActor(name.CStr()) : nullptr;
    areaActor = found ? found->id : SAFEID();
}

// As in the other entry setters, a refused index leaves the list untouched and the value is stored
// without a range check; BuildSchedule and PlaceEntry deal with odd values when they read them.
void SPIRITHORDE::SetSpawnObjectName(int32_t index, const LITESTRING& v)
{
    if (HORDEENTRY* e = Grow(index, "SPIRITHORDE::SetSpawnObjectName"))
        e->spawnObjectName = v;
}

void SPIRITHORDE::SetHordeSize(int32_t index, int32_t v)
{
    if (HORDEENTRY* e = Grow(index, "SPIRITHORDE::SetHordeSize"))
        e->hordeSize = v;
}

void SPIRITHORDE::SetSpawnStrategy(int32_t index, int32_t v)
{
    if (HORDEENTRY* e = Grow(index, "SPIRITHORDE::SetSpawnStrategy"))
        e->spawnStrategy = v;
}

void SPIRITHORDE::SetMinDistance(int32_t index, float v)
{
    if (HORDEENTRY* e = Grow(index, "SPIRITHORDE::SetMinDistance"))
        e->minDistance = v;
}

void SPIRITHORDE::SetMaxDistance(int32_t index, float v)
{
    if (HORDEENTRY* e = Grow(index, "SPIRITHORDE::SetMaxDistance"))
        e->maxDistance = v;
}

void SPIRITHORDE::SetMinTimeSpawn(int32_t index, float v)
{
    if (HORDEENTRY* e = Grow(index, "SPIRITHORDE::SetMinTimeSpawn"))
        e->minTimeSpawn = v;
}

void SPIRITHORDE::SetMaxTimeSpawn(int32_t index, float v)
{
    if (HORDEENTRY* e = Grow(index, "SPIRITHORDE::SetMaxTimeSpawn"))
        e->maxTimeSpawn = v;
}

bool SPIRITHORDE::CopyFrom(CMDBASE* source)
{
    if (!SPAWNERBASE::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<SPIRITHORDE*>(source);
    // Copying from itself must stop here, since the clear below would empty the very list being
    // read. A source that isn't a horde gives false, though the spawner part has been copied by
    // then.
    if (!other || other == this)
        return other != nullptr;
    // Points go over one at a time, not as whole AREA objects, so this horde's area keeps its own
    // pivot.
    for (int32_t i = 0; i < other->spawnPoints.PointCount(); ++i)
        SetSpawnPointsPos(i, other->spawnPoints.GetPoint(i));
    for (int32_t i = 0; i < other->spawnArea.PointCount(); ++i)
        SetSpawnAreaPos(i, other->spawnArea.GetPoint(i));
    // Emptied first so that entries beyond the source's count don't survive the copy.
    entries.clear();
    // Through the setter, so the name is looked up in this horde's own scene.
    SetArea(other->areaName);
    SetRepetitions(other->repetitions);
    SetTimeBetween(other->timeBetween);
    for (int32_t i = 0; i < other->EntryCount(); ++i) {
        const HORDEENTRY& e = other->entries[size_t(i)];
        SetSpawnObjectName(i, e.spawnObjectName);
        SetHordeSize(i, e.hordeSize);
        SetSpawnStrategy(i, e.spawnStrategy);
        SetMinDistance(i, e.minDistance);
        SetMaxDistance(i, e.maxDistance);
        SetMinTimeSpawn(i, e.minTimeSpawn);
        SetMaxTimeSpawn(i, e.maxTimeSpawn);
    }
    return true;
}

void SPIRITHORDE::OnActivate()
{
    ACTOR::OnActivate();
    BuildSchedule();
}

// Once the schedule is empty the base step is skipped too. The test comes before the countdown, so
// the step that spawns the last spirit still runs the base step.
void SPIRITHORDE::OnStep()
{
    if (IsFinished() || IsPaused())
        return;
    // Only the owner spawns; the spirits it makes replicate to the others.
    NETMAN* nm = GetNetMan();
    // Without a network manager or a connection there is no owner to compare, and the local
    // machine does the stepping.
    if (!nm || !nm->IsConnected() || nm->GetLocalPeerIdx() == ownerPeer) {
        StepSchedule(lastStep);
        SPAWNERBASE::OnStep();
    }
}

// The schedule is left as it stands; the next activation on the deciding peer clears and rebuilds
// it.
void SPIRITHORDE::OnDeactivate()
{
    RemoveAllSpawns();
    SPAWNERBASE::OnDeactivate();
}

void SPIRITHORDE::BuildSchedule()
{
    if (!IsDecidingPeer())
        return;
    playerPositions.clear();
    schedule.clear();
    // Every entry's spirits, hordeSize of them, each repetitions times: a random delay within the
    // entry's range, later by timeBetween for each repetition. The list is capped at
    // kMaxScheduleItems and the shortfall reported.
    int64_t asked = 0;
    for (int32_t i = 0; i < EntryCount(); ++i) {
        const HORDEENTRY& e = entries[size_t(i)];
        if (e.spawnObjectName.Empty() || e.hordeSize <= 0 || repetitions <= 0)
            continue;
        // Counted in 64 bits because two large 32-bit values can overflow when multiplied, and
        // added up even after the cap is reached, so the report shows the full demand.
        asked += int64_t(e.hordeSize) * int64_t(repetitions);
        // Entries fill the list in order, so the cap costs the later ones first: 10000 items from
        // entry 0 leave none for entry 1.
        for (int32_t k = 0; k < e.hordeSize && int32_t(schedule.size()) < kMaxScheduleItems; ++k)
            for (int32_t r = 0; r < repetitions && int32_t(schedule.size()) < kMaxScheduleItems; ++r) {
                // Drawn anew for every item. With a size of 3, 2 repetitions, a window of 0 to 0.3
                // and a TimeBetween of 5, three spirits come at 0 to 0.3 s and three at 5 to 5.3
                // s. An empty or reversed window uses the minimum and draws nothing.
                const float t = e.minTimeSpawn < e.maxTimeSpawn
                                    ? e.minTimeSpawn + Unit() * (e.maxTimeSpawn - e.minTimeSpawn)
                                    : e.minTimeSpawn;
                schedule.push_back(SPAWNSCHEDULEITEM{t + float(r) * timeBetween, i});
            }
    }
    if (asked > int64_t(schedule.size()))
        ERRORLOG::LogError("%s> horde '%s' asks for %lld spirits: only the first %d are scheduled",
                           "SPIRITHORDE::BuildSchedule", NameOf(this), static_cast<long long>(asked),
                           int(schedule.size()));
    VSK_ASSERT(ValidateSpawns(), "a horde's spawns or schedule are broken");
}

void SPIRITHORDE::StepSchedule(float dt)
{
    // Every item counts down together; those due spawn in list order.
    for (size_t i = 0; i < schedule.size();) {
        schedule[i].remaining -= dt;
        if (schedule[i].remaining <= 0.0f) {
            // Copied out because the erase below invalidates the item.
            const int32_t entry = schedule[i].entry;
            // Items name entries of this horde, whose list never shrinks.
            VSK_ASSERT(entry >= 0 && entry < EntryCount(), "a scheduled spirit names no entry");
            // The next item slides into position i, so the index advances only in the other
            // branch. The item is gone before the spawn is tried, so a spawn that fails is not
            // repeated.
            schedule.erase(schedule.begin() + std::ptrdiff_t(i));
            SpawnEntry(entry);
        } else {
            ++i;
        }
    }
    VSK_ASSERT(ValidateSpawns(), "a horde's spawns or schedule are broken");
}

// Stops at the first fault found and logs it; *why becomes null when there is none.
bool SPIRITHORDE::ValidateSpawns(const char** why) const
{
    const char* fault = nullptr;
    if (schedule.size() > size_t(kMaxScheduleItems))
        fault = "the schedule holds more items than it may";
    for (size_t i = 0; i < schedule.size() && !fault; ++i)
        if (schedule[i].entry < 0 || schedule[i].entry >= EntryCount())
            fault = "a scheduled spirit names no entry";
    for (auto it = liveSpawns.begin(); it != liveSpawns.end() && !fault; ++it) {
        // Searches just the part of the list before this element, so a duplicate is caught at its
        // second appearance. An id the scene no longer resolves is not a fault.
        if (std::find(liveSpawns.begin(), it, *it) != it)
            fault = "a spawn is listed twice";
        else if (const ACTOR* spawn = scene ? scene->GetActor(*it) : nullptr; spawn && spawn->spawner != id)
            fault = "a listed spawn names another spawner";
    }
    if (fault)
        ERRORLOG::LogError("SPIRITHORDE::ValidateSpawns> '%s' %s", NameOf(this), fault);
    if (why)
        *why = fault;
    return !fault;
}

const AREA* SPIRITHORDE::SpawnAreaInUse() const
{
    // The horde's own area when drawn (three points or more), else its room's spawn area.
    if (spawnArea.PointCount() > 2)
        return &spawnArea;
    // The cast yields null both for an actor that is gone and for one that holds no spawn area,
    // and either way the horde has no area.
    if (auto* room = scene ? dynamic_cast<ISPAWNAREAHOLDER*>(scene->GetActor(areaActor)) : nullptr)
        return &room->SpawnArea();
    return nullptr;
}

void SPIRITHORDE::CollectPlayerPositions()
{
    playerPositions.clear();
    for (SHOOTER* s = SHOOTER::TeamHead(TEAM_PLAYER0); s; s = s->NextInTeam())
        if (s->alive)
            playerPositions.push_back(s->GetPos());
}

// The order of the tests matters: a missing specific point turns into the random strategy before
// the range check, and an unknown strategy returns before the area is needed.
VECTOR3 SPIRITHORDE::PlaceEntry(int32_t index)
{
    const HORDEENTRY& e = Entry(index);
    const AREA* area = SpawnAreaInUse();
    int32_t strategy = e.spawnStrategy;
    // A point the list does not hold: the random strategy.
    if (strategy == HORDE_SPECIFICPOINT && index >= spawnPoints.PointCount())
        strategy = HORDE_RANDOM;
    // An unknown strategy spawns at the horde itself; no area to spawn in gives the world's origin.
    if (strategy < HORDE_RANDOM || strategy > HORDE_SPECIFICPOINT)
        return position;
    if (!area)
        return VECTOR3();
    if (strategy == HORDE_RANDOM)
        return area->RandomPoint();
    // The point is read as lying in the frame of the area in use, so the same numbers land
    // elsewhere when the room's area replaces the horde's own.
    if (strategy == HORDE_SPECIFICPOINT)
        return area->ToWorld(spawnPoints.GetPoint(index));

    // Near a player: a random living player, a random heading, a distance within the entry's range,
    // and no other player closer than the minimum. After kNearPlayerAttempts misses, or with no
    // player alive, anywhere in the area.
    const float m = e.minDistance;
    // Gathered afresh for each placement, since players move and die between the schedule's build
    // and this spawn.
    CollectPlayerPositions();
    if (playerPositions.empty())
        return area->RandomPoint();
    const size_t count = playerPositions.size();
    for (int32_t attempt = 0; attempt < kNearPlayerAttempts; ++attempt) {
        // Dividing by 32768 keeps the fraction of a 15-bit draw below 1, where Unit() can reach 1
        // and would index past the end. With two players, a draw of 32767 gives 1.9999 and so
        // index 1. A single player needs no draw.
        const size_t j = count == 1 ? 0 : size_t(float(Random15()) / 32768.0f * float(count));
        VSK_ASSERT(j < count, "the chosen player is past the list");
        const float a = Unit() * kTwoPi;
        // Turning a unit Z vector about Y leaves its height at 0, so the candidate lies level with
        // the chosen player.
        const VECTOR3 d = RotateVectorAroundAxis(VECTOR3(0.0f, 0.0f, 1.0f), VECTOR3(0.0f, 1.0f, 0.0f), a);
        // With the default range of 2 to 4, a draw of 0.5 gives 3. A maximum not above the minimum
        // fixes the distance at the minimum.
        const float r = e.maxDistance > m ? m + Unit() * (e.maxDistance - m) : m;
        const VECTOR3 c = playerPositions[j] + d * r;
        bool tooClose = false;
        for (size_t o = 0; o < count && !tooClose; ++o) {
            // The chosen player is already r away, and testing it could reject a candidate at
            // exactly the minimum through rounding.
            if (o == j)
                continue;
            const VECTOR3 v = c - playerPositions[o];
            // Compares squares to avoid a root: with a minimum of 2, a player 1.5 away gives 2.25
            // < 4 and the candidate is dropped. Height counts in this distance.
            tooClose = v.x * v.x + v.y * v.y + v.z * v.z < m * m;
        }
        if (!tooClose && area->ContainsPoint(c))
            return c;
    }
    return area->RandomPoint();
}

void SPIRITHORDE::SpawnEntry(int32_t index)
{
    const VECTOR3 p = PlaceEntry(index);
    const LITESTRING& templateName = Entry(index).spawnObjectName;
    // Looked up here for its orientation and to report a missing template by name; Spawn itself
    // takes the name.
    ACTOR* templateActor = scene && !templateName.Empty() ? scene->FindActor(templateName.CStr()) : nullptr;
    if (!templateActor) {
        ERRORLOG::LogError("Could not spawn from NULL template! spawner:%s  templateName:%s)", NameOf(this),
                           templateName.Empty() ? "" : templateName.CStr());
        return;
    }
    // A spawned spirit steps wherever it is and stays until it dies, as placed spirits do.
    if (ACTOR* made = Spawn(templateName.CStr(), nullptr, p, templateActor->GetAng(), 1.0f)) {
        made->SetActivation(ACTIVATION_ALWAYSACTIVE);
        made->SetDeactivation(DEACTIVATION_MANUALLY);
    }
}

} // namespace vossik
