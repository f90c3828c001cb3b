#pragma once
// The spirit boss's actions: Spawn Spirit makes spirits from a list of spirit templates around
// the owner in waves and counts the live ones; Split makes a numbered copy of the owner and
// pushes the two apart; Absorb pulls nearby spirits of the owner's team in, kills them and turns
// their energy into the owner's life. They act on the peer that drives the owner; spawns travel
// to the other peers as internal message 66, absorptions through the blackboard's
// "ABSORBS_NET_IDS".
#include "ai/bt/BTLeaf.h"
#include "ai/bt/Blackboard.h"
#include "core/text/LiteString.h"
#include "core/objects/ScriptValue.h"

#include <vector>

namespace vossik {

inline constexpr uint8_t kMsgSpawnSpirit = 66;
inline constexpr int kSpawnListMax = 5;

// The peer's spawn message for the owner's tree (after the kind byte): the node's index among
// the tree's actions, the facing and the entry. Every field is checked before anything is made:
// only a Spawn Spirit node and a list index it can use are accepted; anything else is reported
// and dropped (false).
bool ReceiveSpawnSpiritMessage(IAICHARACTER& owner, BITSTREAM& message);

class BTACTION_SPAWN_SPIRITMASTER;
class BTACTION_SPAWN_SPIRIT : public BTACTIONMIXIN<BTACTION_SPAWN_SPIRIT, BTACTION_SPAWN_SPIRITMASTER> {
public:
    // The spirits still listed forget this node; they live on.
    ~BTACTION_SPAWN_SPIRIT() override;
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;

    // Erases the spirit (first match) and lowers the live count; nothing when it is not listed.
    void RemoveSpawnedSpirit(IAICHARACTER* spirit);
    // Creates the spirit of list entry k turned by rotation, placed where this peer thinks.
    // The spirit is an actor this peer has authority over, linked to this node (leaving any node it
    // belonged to), and the spawn script runs. Null (reported) when the scene cannot make the
    // actor.
    IAICHARACTER* CreateSpirit(int32_t k, const VECTOR3& position, const QUATERNION& rotation);

    // The program-wide number the next spawn's name takes (0 after 100000).
    // One counter for every spawn node, so spawned names are unique across nodes.
    static int32_t& NameCounter();

    float waveTimer = 0.0f;
    int32_t spawnsDone = 0;
    int32_t currentIndex = 0;
    int32_t validCount = 0;
    std::vector<IAICHARACTER*> spawned; // not owned, in spawn order
    int32_t liveCount = 0;

private:
    void SpawnEntry(int32_t k);
    void Place(VECTOR3& position, QUATERNION& rotation) const;
};

class BTACTION_SPAWN_SPIRITMASTER : public BTLEAFMASTER<BTACTION_SPAWN_SPIRIT, BTACTION_SPAWN_SPIRITMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    enum METHOD : int32_t { RANDOM_SELECT = 0, SEQUENCE = 1 };
    enum ORIENTATION : int32_t { FROM_SPAWNER_AREA_CENTER = 0, SPAWNER_ORIENTATION = 1 };
    enum AREA : int32_t { CENTER = 0, XZRING = 1, CUBE = 2 };

    int32_t GetWaveSpawnMethod() const { return m_method; }
    virtual void SetWaveSpawnMethod(int32_t v) { m_method = v; }
    int32_t GetWaveOrientation() const { return m_orientation; }
    virtual void SetWaveOrientation(int32_t v) { m_orientation = v; }
    const VECTOR2& GetWaveDelay() const { return m_waveDelay; }
    virtual void SetWaveDelay(const VECTOR2& v) { m_waveDelay = v; }
    int32_t GetSpawnsTodoCount() const { return m_todo; }
    virtual void SetSpawnsTodoCount(int32_t v) { m_todo = v; }
    int32_t GetSpawnsWithScoreCount() const { return m_withScore; }
    virtual void SetSpawnsWithScoreCount(int32_t v) { m_withScore = v; }
    int32_t GetSpawnsMaxInstances() const { return m_maxInstances; }
    virtual void SetSpawnsMaxInstances(int32_t v) { m_maxInstances = v; }
    int32_t GetSpawnsMaxGlobalInstances() const { return m_maxGlobal; }
    virtual void SetSpawnsMaxGlobalInstances(int32_t v) { m_maxGlobal = v; }
    bool GetRegisterSpawnOnMySpawner() const { return m_register; }
    virtual void SetRegisterSpawnOnMySpawner(bool v) { m_register = v; }
    const SCRIPTVALUE& GetOnSpawn() const { return m_onSpawn; }
    virtual void SetOnSpawn(const SCRIPTVALUE& v) { m_onSpawn.Assign(v); }
    const SCRIPTVALUE& GetOnLastSpawn() const { return m_onLastSpawn; }
    virtual void SetOnLastSpawn(const SCRIPTVALUE& v) { m_onLastSpawn.Assign(v); }
    int32_t GetSpawnAreaType() const { return m_areaType; }
    virtual void SetSpawnAreaType(int32_t v) { m_areaType = v; }
    const VECTOR4& GetSpawnAreaDim() const { return m_areaDim; }
    virtual void SetSpawnAreaDim(const VECTOR4& v) { m_areaDim = v; }
    const VECTOR3& GetSpawnAreaCenter() const { return m_areaCenter; }
    virtual void SetSpawnAreaCenter(const VECTOR3& v) { m_areaCenter = v; }
    bool GetSpawnAreaRandom() const { return m_areaRandom; }
    virtual void SetSpawnAreaRandom(bool v) { m_areaRandom = v; }
    // Entries 0-4; reading past the list gives an empty name and 0.
    const LITESTRING& GetSpawnResource(int32_t i) const;
    virtual void SetSpawnResource(int32_t i, const LITESTRING& v);
    float GetSpawnDelay(int32_t i) const;
    virtual void SetSpawnDelay(int32_t i, float v);
    int32_t SpawnListLength() const { return int32_t(m_list.size()); }

    // Entries from 0 up to the first empty name or the first that names no spirit template
    // (reported when report is set).
    // Entries past a gap are never spawned.
    int32_t CountValidResources(bool report) const;

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    struct ENTRY {
        LITESTRING name;
        float delay = 0.0f;
    };
    // Writing entry i grows the list to whole blocks of four, at most five entries.
    ENTRY* Entry(int32_t i);

    int32_t m_method = RANDOM_SELECT;
    int32_t m_orientation = FROM_SPAWNER_AREA_CENTER;
    VECTOR2 m_waveDelay;
    int32_t m_todo = -1;
    int32_t m_withScore = -1;
    int32_t m_maxInstances = -1;
    int32_t m_maxGlobal = -1;
    bool m_register = true;
    SCRIPTVALUE m_onSpawn;
    SCRIPTVALUE m_onLastSpawn;
    int32_t m_areaType = CENTER;
    VECTOR4 m_areaDim;
    VECTOR3 m_areaCenter;
    bool m_areaRandom = true;
    std::vector<ENTRY> m_list;
};

class BTACTION_SPLITMASTER;
class BTACTION_SPLIT : public BTACTIONMIXIN<BTACTION_SPLIT, BTACTION_SPLITMASTER> {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;

    float pushTimer = 0.0f;
    SAFEID copy; // the copy's handle in the scene

private:
    void Split();
};

class BTACTION_SPLITMASTER : public BTLEAFMASTER<BTACTION_SPLIT, BTACTION_SPLITMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    int32_t GetMaxGeneration() const { return m_maxGeneration; }
    virtual void SetMaxGeneration(int32_t v) { m_maxGeneration = v; }
    float GetSplitTime() const { return m_splitTime; }
    virtual void SetSplitTime(float v) { m_splitTime = v; }
    float GetSplitSpeed() const { return m_splitSpeed; }
    virtual void SetSplitSpeed(float v) { m_splitSpeed = v; }
    const SCRIPTVALUE& GetOnSplit() const { return m_onSplit; }
    virtual void SetOnSplit(const SCRIPTVALUE& v) { m_onSplit.Assign(v); }
    bool GetRegisterSpawnOnMySpawner() const { return m_register; }
    virtual void SetRegisterSpawnOnMySpawner(bool v) { m_register = v; }
    int32_t GetCopyOnActivateVariationIndex() const { return m_copyVariation; }
    virtual void SetCopyOnActivateVariationIndex(int32_t v) { m_copyVariation = v; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_maxGeneration = 3;
    float m_splitTime = 2.0f;
    float m_splitSpeed = 2.0f;
    SCRIPTVALUE m_onSplit;
    bool m_register = true;
    int32_t m_copyVariation = -1;
};

class BTACTION_ABSORBMASTER;
class BTACTION_ABSORB : public BTACTIONMIXIN<BTACTION_ABSORB, BTACTION_ABSORBMASTER> {
public:
    using AbsorbsNetIds = ABSORBSNETIDS;
    static constexpr const char* kVariable = "ABSORBS_NET_IDS";

    // Registers the record on the owner's blackboard unless the variable exists.
    void Init();
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnEnd() override;

    AbsorbsNetIds record;
    bool savedIndestructible = false;
    std::vector<SAFEID> absorbing; // scene handles of the spirits flying in
    bool absorbingStarted = false;

private:
    void StartAbsorption(IAICHARACTER& spirit);
};

class BTACTION_ABSORBMASTER : public BTLEAFMASTER<BTACTION_ABSORB, BTACTION_ABSORBMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    float GetRadius() const { return m_radius; }
    virtual void SetRadius(float v) { m_radius = v; }
    int32_t GetMaxSpirit() const { return m_maxSpirit; }
    virtual void SetMaxSpirit(int32_t v) { m_maxSpirit = v; }
    float GetAttractionTime() const { return m_attractionTime; }
    virtual void SetAttractionTime(float v) { m_attractionTime = v; }

    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_radius = 1.0f;
    int32_t m_maxSpirit = 5;
    float m_attractionTime = 1.0f;
};

} // namespace vossik
