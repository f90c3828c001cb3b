// The spirit boss's leaves: spawning spirits in waves, splitting, absorbing spirits and the
// conditions on them, replicated to the other peers.
#include "ai/bt/SpiritLeaves.h"

#include "core/interfaces/INetMan.h"
#include "Scene/net/BitStream.h"
#include "Scene/net/NetMan.h"
#include "ai/AIGame.h"
#include "ai/NavAgent.h"
#include "ai/bt/BTRunner.h"
#include "ai/bt/CombatLeaves.h"
#include "core/interfaces/IResourceManager.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "math/Matrix4.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstdio>

namespace vossik {

namespace {
CMDINFO s_noCommands[] = {CMDINFO{}};
const char kMethodNames[3][kEnumNameField] = {"RANDOM_SELECT", "SEQUENCE", ""};
const char kOrientationNames[3][kEnumNameField] = {"FROM_SPAWNER_AREA_CENTER", "SPAWNER_ORIENTATION", ""};
const char kAreaNames[4][kEnumNameField] = {"CENTER", "XZRING", "CUBE", ""};

// Spawned names carry a counter that wraps here, so names stay short over a long game.
constexpr int32_t kMaxNameCounter = 100000;
// A wave whose delays are all 0 and that nothing limits would spawn for ever in one step.
constexpr int kMaxSpawnsPerStep = 100;
constexpr float kFullWait = 0.5f; // seconds between checks while the limits hold the spawns back
// Squared distance in world units at which an attracted spirit counts as absorbed.
constexpr float kAbsorbedDistance2 = 0.5f;

// min + rand()/32767 x (max - min); min without a draw when max <= min.
float DrawInRange(float lo, float hi)
{
    if (hi <= lo)
        return lo;
    return lo + float(Random15()) / float(kRandomMax) * (hi - lo);
}

// An AI character's actor name, or "" when it has none.
const char* NameOf(IAICHARACTER& c)
{
    CMDBASE* object = c.AsObject();
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

// The character behind a handle, or null once it has left the scene.
IAICHARACTER* ResolveCharacter(const SAFEID& id)
{
    return g_Scene && id.IsSet() ? dynamic_cast<IAICHARACTER*>(g_Scene->GetActorBySafeId(id)) : nullptr;
}

// New replicated actors register as this peer's authority while it is held.
class AUTHORITYCREATION {
public:
    AUTHORITYCREATION() : m_net(dynamic_cast<NETMAN*>(g_NetMan))
    {
        if (m_net) {
            m_saved = m_net->lockstepCreation;
            m_net->lockstepCreation = 1;
        }
    }
    ~AUTHORITYCREATION()
    {
        if (m_net)
            m_net->lockstepCreation = m_saved;
    }
    AUTHORITYCREATION(const AUTHORITYCREATION&) = delete;
    AUTHORITYCREATION& operator=(const AUTHORITYCREATION&) = delete;

private:
    NETMAN* m_net;
    uint8_t m_saved = 0;
};

// A vector turned by a rotation.
VECTOR3 Rotate(const QUATERNION& q, const VECTOR3& v)
{
    MATRIX4 m;
    q.GetMatrix(m);
    VECTOR3 out;
    MATRIX4::TransformPoint(out, v, m);
    return out;
}

// Whether the game runs with peers, so that the authority must tell them what it spawned.
bool IsNetworked() { return g_AIGame && g_AIGame->IsNetworked(); }
} // namespace

// ---- Spawn Spirit: template

BTACTION_SPAWN_SPIRITMASTER::ENTRY* BTACTION_SPAWN_SPIRITMASTER::Entry(int32_t i)
{
    if (i < 0 || i >= kSpawnListMax)
        return nullptr;
    if (size_t(i) >= m_list.size())
        m_list.resize(size_t(std::min((i + 1 + 3) / 4 * 4, kSpawnListMax)));
    return &m_list[size_t(i)];
}

const LITESTRING& BTACTION_SPAWN_SPIRITMASTER::GetSpawnResource(int32_t i) const
{
    static const LITESTRING s_empty;
    return i >= 0 && size_t(i) < m_list.size() ? m_list[size_t(i)].name : s_empty;
}

void BTACTION_SPAWN_SPIRITMASTER::SetSpawnResource(int32_t i, const LITESTRING& v)
{
    if (ENTRY* e = Entry(i))
        e->name = v;
}

float BTACTION_SPAWN_SPIRITMASTER::GetSpawnDelay(int32_t i) const
{
    return i >= 0 && size_t(i) < m_list.size() ? m_list[size_t(i)].delay : 0.0f;
}

void BTACTION_SPAWN_SPIRITMASTER::SetSpawnDelay(int32_t i, float v)
{
    if (ENTRY* e = Entry(i))
        e->delay = v;
}

int32_t BTACTION_SPAWN_SPIRITMASTER::CountValidResources(bool report) const
{
    IRESOURCEMANAGER* spirits = g_Resources ? g_Resources->FindManager("SPIRIT") : nullptr;
    int32_t n = 0;
    for (int32_t i = 0; i < kSpawnListMax; ++i) {
        const LITESTRING& name = GetSpawnResource(i);
        if (name.Empty())
            break;
        if (!spirits || !spirits->FindMaster(name.CStr())) {
            if (report)
                ERRORLOG::LogError("%s> Spirit resource was not found:%s (index:%d)", "BTACTION_SPAWN_SPIRIT::OnStart",
                                   name.CStr(), i);
            break;
        }
        ++n;
    }
    return n;
}

// ---- Spawn Spirit: node

int32_t& BTACTION_SPAWN_SPIRIT::NameCounter()
{
    static int32_t s_counter = 0;
    return s_counter;
}

BTACTION_SPAWN_SPIRIT::~BTACTION_SPAWN_SPIRIT()
{
    for (IAICHARACTER* spirit : spawned)
        if (spirit->spawnLeaf == this)
            spirit->spawnLeaf = nullptr;
}

void BTACTION_SPAWN_SPIRIT::RemoveSpawnedSpirit(IAICHARACTER* spirit)
{
    auto at = std::find(spawned.begin(), spawned.end(), spirit);
    if (at == spawned.end())
        return;
    spawned.erase(at);
    --liveCount;
}

// A new run: the first spawn is due at once, the count of spawns and live spirits start again.
BTSTATUS BTACTION_SPAWN_SPIRIT::OnStart()
{
    started = 1;
    waveTimer = 0.0f;
    spawnsDone = 0;
    currentIndex = 0;
    liveCount = 0; // spirits of earlier runs stay listed and still lower it when they go
    validCount = master->CountValidResources(true);
    return BT_RUNNING;
}

// Each step on the authority: while the wave timer has run out, spawn the next entry (in sequence
// with each entry's own delay and a wave delay after the last, or drawn at random with a wave
// delay each), unless the node's or the game's limit of live spirits holds them back (checked
// again every kFullWait seconds). Other peers only wait for the last spawn to be done, which the
// spawn messages count. The node completes after SpawnsTodoCount spawns (0: never).
BTSTATUS BTACTION_SPAWN_SPIRIT::OnStep(BTRUNNER&, float dt)
{
    const int32_t todo = master->GetSpawnsTodoCount();
    if (!owner->IsLocallyOwned()) {
        if (todo > 0 && spawnsDone >= todo) {
            RunScriptFor(master->GetOnLastSpawn(), *owner);
            return BT_COMPLETED;
        }
        return BT_RUNNING;
    }
    waveTimer -= dt;
    if (waveTimer > 0.0f)
        return BT_RUNNING;
    const int32_t maxLive = master->GetSpawnsMaxInstances();
    const int32_t maxGlobal = master->GetSpawnsMaxGlobalInstances();
    for (int spawns = 0; waveTimer <= 0.0f; ++spawns) {
        if (spawns >= kMaxSpawnsPerStep)
            return BT_RUNNING;
        if ((maxLive > 0 && liveCount >= maxLive) ||
            (maxGlobal > 0 && g_AIGame && g_AIGame->GetCountedSpirits() > maxGlobal)) {
            waveTimer = kFullWait;
            return BT_RUNNING;
        }
        const VECTOR2& wave = master->GetWaveDelay();
        if (master->GetWaveSpawnMethod() == BTACTION_SPAWN_SPIRITMASTER::SEQUENCE) {
            SpawnEntry(currentIndex);
            ++currentIndex;
            if (currentIndex < validCount) {
                waveTimer += master->GetSpawnDelay(currentIndex);
            } else {
                currentIndex = 0;
                waveTimer += DrawInRange(wave.x, wave.y);
            }
        } else {
            const int32_t index = validCount >= 2 ? int32_t(float(Random15()) / 32768.0f * float(validCount)) : 0;
            currentIndex = index;
            SpawnEntry(index);
            waveTimer += DrawInRange(wave.x, wave.y);
        }
        if (todo > 0 && spawnsDone >= todo) {
            RunScriptFor(master->GetOnLastSpawn(), *owner);
            return BT_COMPLETED;
        }
    }
    return BT_RUNNING;
}

// Where the next spirit appears and which way it faces. XZRING: on a ring around the area's
// centre (a random radius and angle, or the entries evenly spaced at the outer radius); CUBE: in
// a box of half-sizes dim (x evenly spread by entry unless random); CENTER: at the centre. It
// faces away from the centre, or the way the spawner faces.
void BTACTION_SPAWN_SPIRIT::Place(VECTOR3& position, QUATERNION& rotation) const
{
    const QUATERNION& r = owner->GetRotation();
    const VECTOR3 centre = owner->GetPosition() + Rotate(r, master->GetSpawnAreaCenter());
    const VECTOR4& dim = master->GetSpawnAreaDim();
    const bool random = master->GetSpawnAreaRandom();
    // The even spread counts at least one entry: with none valid it would divide by 0.
    const float spread = float(std::max(validCount, 1));
    VECTOR3 offset;
    switch (master->GetSpawnAreaType()) {
    case BTACTION_SPAWN_SPIRITMASTER::XZRING: {
        float radius, angle;
        if (random) {
            radius = DrawInRange(dim.x, dim.y);
            angle = float(Random15()) / float(kRandomMax) * 360.0f;
        } else {
            radius = dim.y;
            angle = float(currentIndex) * (360.0f / spread);
        }
        MATRIX4 turn;
        turn.RotationAxis(VECTOR3(0.0f, 1.0f, 0.0f), angle);
        VECTOR3 ring;
        MATRIX4::TransformPoint(ring, VECTOR3(0.0f, 0.0f, 1.0f), turn);
        offset = Rotate(r, ring) * radius;
        break;
    }
    case BTACTION_SPAWN_SPIRITMASTER::CUBE: {
        auto draw = [](float d) { return d > 0.0f ? float(Random15()) / float(kRandomMax) * 2.0f * d - d : -d; };
        VECTOR3 local;
        local.z = draw(dim.z);
        local.y = draw(dim.y);
        local.x = random ? draw(dim.x) : float(currentIndex) * 2.0f * dim.x / spread - dim.x;
        offset = Rotate(r, local);
        break;
    }
    default: break;
    }
    position = centre + offset;
    VECTOR3 forward = owner->GetForward();
    if (master->GetWaveOrientation() == BTACTION_SPAWN_SPIRITMASTER::FROM_SPAWNER_AREA_CENTER) {
        const VECTOR3 away = position - centre;
        if (away.Length() > 0.0f)
            forward = away.GetNormalized();
    }
    MATRIX4 basis;
    basis.FromForwardUp(owner->GetUp(), forward);
    rotation = QUATERNION::FromMatrix(basis);
}

// Spawns entry k: the peers are told the node, the facing and the entry, then the spirit is made
// here.
void BTACTION_SPAWN_SPIRIT::SpawnEntry(int32_t k)
{
    VECTOR3 position;
    QUATERNION rotation;
    Place(position, rotation);
    if (IsNetworked()) {
        NETMSG message(kMsgSpawnSpirit);
        message.WriteUInt8(actionIndex);
        message.WriteCompressedQuaternion(rotation.x, rotation.y, rotation.z, rotation.w);
        message.WriteInt32(k);
        owner->SendInternalMsg(message);
    }
    CreateSpirit(k, position, rotation);
}

IAICHARACTER* BTACTION_SPAWN_SPIRIT::CreateSpirit(int32_t k, const VECTOR3& position, const QUATERNION& rotation)
{
    AUTHORITYCREATION authority;
    char name[512];
    std::snprintf(name, sizeof(name), "_spawns/%s/bt_%d", NameOf(*owner), NameCounter());
    if (++NameCounter() > kMaxNameCounter)
        NameCounter() = 0;
    CMDBASE* made = g_Scene ? g_Scene->CreateActorByTypeName("SPIRIT") : nullptr;
    auto* spirit = dynamic_cast<IAICHARACTER*>(made);
    if (!spirit) {
        ERRORLOG::LogError("%s> could not create the spirit %s", "BTACTION_SPAWN_SPIRIT::CreateSpirit", name);
        return nullptr;
    }
    made->SetName(name);
    spirit->SetPosition(position);
    spirit->SetRotation(rotation);
    spirit->SetSpiritTemplate(k >= 0 && k < validCount ? master->GetSpawnResource(k).CStr() : "");
    if (master->GetRegisterSpawnOnMySpawner())
        owner->AddToOwnSpawner(made);
    ++liveCount;
    ++spawnsDone;
    spawned.push_back(spirit);
    spirit->LeaveSpawnLeaf();
    spirit->spawnLeaf = this;
    spirit->ActivateCharacter();
    RunScriptFor(master->GetOnSpawn(), *owner);
    return spirit;
}

bool ReceiveSpawnSpiritMessage(IAICHARACTER& owner, BITSTREAM& message)
{
    constexpr const char* kWhere = "BTACTION_SPAWN_SPIRIT::OnSpawnMessage";
    BTRUNNER* runner = owner.GetRunner();
    uint8_t action = 0;
    QUATERNION rotation;
    int32_t index = -1;
    if (!runner || !message.ReadUInt8(action) ||
        !message.ReadCompressedQuaternion(rotation.x, rotation.y, rotation.z, rotation.w) || !message.ReadInt32(index))
        return false;
    // The peer names the node and the entry: only a Spawn Spirit node and an entry it can use.
    const std::vector<BTNODE*>& actions = runner->Actions();
    auto* node = action < actions.size() ? dynamic_cast<BTACTION_SPAWN_SPIRIT*>(actions[action]) : nullptr;
    if (!node) {
        ERRORLOG::LogError("%s> action %d is no spirit spawn", kWhere, int(action));
        return false;
    }
    const int32_t valid = node->master->CountValidResources(false);
    if (index < 0 || index >= std::max(valid, 1)) {
        ERRORLOG::LogError("%s> spawn entry %d out of range", kWhere, index);
        return false;
    }
    node->validCount = valid;
    return node->CreateSpirit(index, owner.GetPosition(), rotation) != nullptr;
}

// ---- Split

// The authority splits; other peers get the copy through replication.
BTSTATUS BTACTION_SPLIT::OnStart()
{
    started = 1;
    if (owner->IsLocallyOwned())
        Split();
    return BT_RUNNING;
}

// Duplicates the owner as the next generation, with the template's variation or the owner's own,
// at the owner's place and path. Both run the split script; the pair is pushed apart for
// SplitTime seconds. Nothing happens past the template's maximum generation.
void BTACTION_SPLIT::Split()
{
    if (owner->generation > master->GetMaxGeneration())
        return;
    char name[512];
    std::snprintf(name, sizeof(name), "%s.%d", NameOf(*owner), owner->generation + 1);
    {
        AUTHORITYCREATION authority;
        CMDBASE* made = g_Scene ? g_Scene->DuplicateActor(owner->AsObject(), name) : nullptr;
        if (auto* twin = dynamic_cast<IAICHARACTER*>(made)) {
            const int32_t variation = master->GetCopyOnActivateVariationIndex();
            twin->SetCharacterVariationIndex(variation < 0 ? owner->GetCharacterVariationIndex() : variation);
            const VECTOR3 here = owner->GetPosition();
            twin->SetPosition(here);
            twin->Agent().Reset(here, owner->Agent().path[0]);
            twin->ActivateCharacter();
            twin->generation = owner->generation + 1;
            copy = made->id;
            ++owner->generation;
            if (!master->GetOnSplit().IsEmpty()) {
                RunScriptFor(master->GetOnSplit(), *owner);
                RunScriptFor(master->GetOnSplit(), *twin);
            }
            pushTimer = master->GetSplitTime();
            if (master->GetRegisterSpawnOnMySpawner())
                owner->AddToOwnSpawner(made);
        } else if (made) {
            ERRORLOG::LogError("%s> the copy %s is no character", "BTACTION_SPLIT::Split", name);
        }
    }
    owner->velocityPlanning = VP_NONE;
}

// Pushes the owner and its copy apart along the owner's right until the time is up or the copy
// is gone.
BTSTATUS BTACTION_SPLIT::OnStep(BTRUNNER&, float dt)
{
    if (owner->generation > master->GetMaxGeneration())
        return BT_COMPLETED;
    IAICHARACTER* twin = ResolveCharacter(copy);
    pushTimer -= dt;
    if (pushTimer < 0.0f || !twin || !twin->IsAlive())
        return BT_COMPLETED;
    const VECTOR3 right = owner->GetRight();
    owner->SetMoveDirection(right);
    twin->SetMoveDirection(right * -1.0f);
    return BT_RUNNING;
}

// ---- Absorb

void BTACTION_ABSORB::Init()
{
    if (BLACKBOARD* board = owner->GetBlackboard())
        board->RegisterVariable(kVariable, record);
}

// Starts pulling a spirit in: it stops thinking, moves to the owner and shrinks to half its size
// over the attraction time, and its absorption script runs.
void BTACTION_ABSORB::StartAbsorption(IAICHARACTER& c)
{
    char text[256];
    c.beingAbsorbed = true;
    c.SetAIStrategy(kStrategyDumb);
    const VECTOR3 to = owner->GetPosition();
    const float time = master->GetAttractionTime();
    std::snprintf(text, sizeof(text), "(%f,%f,%f),%f", double(to.x), double(to.y), double(to.z), double(time));
    c.QueueCharacterBehavior("B2Goto3", text);
    const VECTOR3 s = c.GetCharacterScale();
    std::snprintf(text, sizeof(text), "(%f,%f,%f),(%f,%f,%f),%f", double(s.x), double(s.y), double(s.z),
                  double(s.x * 0.5f), double(s.y * 0.5f), double(s.z * 0.5f), double(time));
    c.QueueCharacterBehavior("B2Scale3To", text);
    if (const AISCRIPTS* scripts = c.GetAIScripts())
        RunScriptFor(scripts->onAbsorption, c);
}

// The authority picks up to MaxSpirit spirits of the owner's team within the radius that can be
// absorbed and publishes their network ids; other peers read the list from the blackboard. The
// owner cannot be destroyed while it absorbs.
BTSTATUS BTACTION_ABSORB::OnStart()
{
    started = 1;
    absorbing.clear();
    absorbingStarted = false;
    savedIndestructible = owner->IsCharacterIndestructible();
    owner->SetCharacterIndestructible(true);
    owner->velocityPlanning = VP_NONE;
    BLACKBOARD* board = owner->GetBlackboard();
    int32_t taken = 0;
    if (owner->IsLocallyOwned()) {
        record = AbsorbsNetIds();
        const int32_t limit = std::min(master->GetMaxSpirit(), int32_t(AbsorbsNetIds::kMaxIds));
        const VECTOR3 here = owner->GetPosition();
        if (g_AIGame && limit > 0)
            g_AIGame->ForEachTeamMember(owner->team, [&](IAICHARACTER& c) {
                const AISCRIPTS* scripts = c.GetAIScripts();
                if (taken >= limit || &c == owner || !scripts || !scripts->canBeAbsorbed || c.beingAbsorbed ||
                    VECTOR3::Distance(c.GetPosition(), here) > master->GetRadius())
                    return;
                StartAbsorption(c);
                absorbing.push_back(c.GetSafeId());
                record.ids[taken++] = c.GetNetId();
            });
        record.count = taken;
        if (board)
            board->SetVariable(kVariable, record);
    } else {
        if (board)
            board->GetVariable(kVariable, record);
        // The record's reader holds the count to 0-10; a record set by hand is held here too.
        const int32_t count = std::clamp(record.count, 0, int32_t(AbsorbsNetIds::kMaxIds));
        for (int32_t i = 0; i < count; ++i)
            if (IAICHARACTER* c = g_AIGame ? g_AIGame->FindCharacterByNetId(record.ids[i]) : nullptr) {
                StartAbsorption(*c);
                ++taken;
            }
    }
    if (taken > 0) {
        absorbingStarted = true;
        if (const AISCRIPTS* scripts = owner->GetAIScripts())
            RunScriptFor(scripts->onStartAbsorb, *owner);
    }
    return BT_RUNNING;
}

// A spirit close enough is absorbed: killed, its energy added to the owner's life. The node fails
// when no spirit was taken, and completes when all have arrived or gone.
BTSTATUS BTACTION_ABSORB::OnStep(BTRUNNER&, float)
{
    if (!owner->IsLocallyOwned())
        return BT_RUNNING;
    if (absorbing.empty())
        return BT_FAILED;
    const VECTOR3 here = owner->GetPosition();
    float energy = 0.0f;
    for (auto it = absorbing.begin(); it != absorbing.end();) {
        IAICHARACTER* c = ResolveCharacter(*it);
        if (!c) {
            it = absorbing.erase(it);
            continue;
        }
        if (VECTOR3::DistanceSquared(c->GetPosition(), here) < kAbsorbedDistance2) {
            it = absorbing.erase(it);
            if (const AISCRIPTS* scripts = c->GetAIScripts())
                energy += scripts->energyTransfered;
            c->beingAbsorbed = false;
            c->KillCharacter();
            continue;
        }
        ++it;
    }
    if (energy > 0.0f) {
        owner->SetCharacterLife(owner->CharacterLife() + energy);
        owner->ShowCharacterHealthBar();
    }
    return absorbing.empty() ? BT_COMPLETED : BT_RUNNING;
}

// Spirits still on their way are released to their own trees; the owner's destructibility comes
// back and the end script runs if the absorption had started.
void BTACTION_ABSORB::OnEnd()
{
    if (!started)
        return;
    for (const SAFEID& id : absorbing)
        if (IAICHARACTER* c = ResolveCharacter(id)) {
            c->beingAbsorbed = false;
            c->SetAIStrategy(kStrategyBehaviorTree);
            c->DeleteCharacterBehaviors();
        }
    if (absorbingStarted) {
        absorbingStarted = false;
        if (const AISCRIPTS* scripts = owner->GetAIScripts())
            RunScriptFor(scripts->onEndAbsorb, *owner);
    }
    owner->SetCharacterIndestructible(savedIndestructible);
}

// ---- Classes

ATTINFO BTACTION_SPAWN_SPIRITMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "WaveSpawnMethod", ATT_ENUM, GetWaveSpawnMethod, SetWaveSpawnMethod, 1,
            kMethodNames[0]),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "WaveOrientation", ATT_ENUM, GetWaveOrientation, SetWaveOrientation, 1,
            kOrientationNames[0]),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "WaveDelay", ATT_V2, GetWaveDelay, SetWaveDelay),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnsTodoCount", ATT_INT, GetSpawnsTodoCount, SetSpawnsTodoCount),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnsWithScoreCount", ATT_INT, GetSpawnsWithScoreCount,
            SetSpawnsWithScoreCount),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnsMaxInstances", ATT_INT, GetSpawnsMaxInstances, SetSpawnsMaxInstances),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnsMaxGlobalInstances", ATT_INT, GetSpawnsMaxGlobalInstances,
            SetSpawnsMaxGlobalInstances),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "RegisterSpawnOnMySpawner", ATT_BOOL, GetRegisterSpawnOnMySpawner,
            SetRegisterSpawnOnMySpawner),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "OnSpawn", ATT_SCRIPT, GetOnSpawn, SetOnSpawn),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "OnLastSpawn", ATT_SCRIPT, GetOnLastSpawn, SetOnLastSpawn),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnAreaType", ATT_ENUM, GetSpawnAreaType, SetSpawnAreaType, 1,
            kAreaNames[0]),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnAreaDim", ATT_V4, GetSpawnAreaDim, SetSpawnAreaDim),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnAreaCenter", ATT_V3, GetSpawnAreaCenter, SetSpawnAreaCenter),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnAreaRandom", ATT_BOOL, GetSpawnAreaRandom, SetSpawnAreaRandom),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnResource", ATT_STRING, GetSpawnResource, SetSpawnResource,
            kSpawnListMax),
    VSK_ATT(BTACTION_SPAWN_SPIRITMASTER, "SpawnDelay", ATT_FLOAT, GetSpawnDelay, SetSpawnDelay, kSpawnListMax),
    ATTINFO{},
};
ATTINFO BTACTION_SPLITMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_SPLITMASTER, "MaxGeneration", ATT_INT, GetMaxGeneration, SetMaxGeneration),
    VSK_ATT(BTACTION_SPLITMASTER, "SplitTime", ATT_FLOAT, GetSplitTime, SetSplitTime),
    VSK_ATT(BTACTION_SPLITMASTER, "SplitSpeed", ATT_FLOAT, GetSplitSpeed, SetSplitSpeed),
    VSK_ATT(BTACTION_SPLITMASTER, "OnSplit", ATT_SCRIPT, GetOnSplit, SetOnSplit),
    VSK_ATT(BTACTION_SPLITMASTER, "RegisterSpawnOnMySpawner", ATT_BOOL, GetRegisterSpawnOnMySpawner,
            SetRegisterSpawnOnMySpawner),
    VSK_ATT(BTACTION_SPLITMASTER, "CopyOnActivateVariationIndex", ATT_INT, GetCopyOnActivateVariationIndex,
            SetCopyOnActivateVariationIndex),
    ATTINFO{},
};
ATTINFO BTACTION_ABSORBMASTER::s_attributes[] = {
    VSK_ATT(BTACTION_ABSORBMASTER, "Radius", ATT_FLOAT, GetRadius, SetRadius),
    VSK_ATT(BTACTION_ABSORBMASTER, "MaxSpirit", ATT_INT, GetMaxSpirit, SetMaxSpirit),
    VSK_ATT(BTACTION_ABSORBMASTER, "AttractionTime", ATT_FLOAT, GetAttractionTime, SetAttractionTime),
    ATTINFO{},
};

RUNNERCLASS BTACTION_SPLITMASTER::s_runner{"BTACTION_SPLITMASTER", "Action: Split", &BTNODEMASTER::s_runner,
                                           s_noCommands, BTACTION_SPLITMASTER::s_attributes};
RUNNERCLASS BTACTION_ABSORBMASTER::s_runner{"BTACTION_ABSORBMASTER", "Action: Absorb", &BTNODEMASTER::s_runner,
                                            s_noCommands, BTACTION_ABSORBMASTER::s_attributes};
RUNNERCLASS BTACTION_SPAWN_SPIRITMASTER::s_runner{"BTACTION_SPAWN_SPIRITMASTER", "Action: Spawn Spirit",
                                                  &BTNODEMASTER::s_runner, s_noCommands,
                                                  BTACTION_SPAWN_SPIRITMASTER::s_attributes};

} // namespace vossik
