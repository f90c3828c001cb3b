#pragma once
// A fake world for the targeting, movement and marker leaves: characters that are plain
// records (position, rotation, velocity, alive, AI flag, network id, a blackboard with "target"
// and "marker"), markers, a room over a ground polygon, and a game object holding the team
// lists, the player slots, the room and the markers. One-leaf trees run under a probe so each
// frame tells what the leaf answered.
#include "BTFixture.h"
#include "ai/AIGame.h"
#include "ai/NavAgent.h"
#include "ai/NavMesh.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/KernelCommands.h"
#include "math/ScalarRoutines.h"

#include <memory>
#include <string>
#include <vector>

namespace vossik_test {

class AIFAKECHARACTER : public FAKECHARACTER {
public:
    AIFAKECHARACTER();
    VECTOR3 GetPosition() const override { return position; }
    void SetPosition(const VECTOR3& p) override { position = p; }
    const QUATERNION& GetRotation() const override { return rotation; }
    void SetRotation(const QUATERNION& q) override { rotation = q; }
    VECTOR3 GetVelocity() const override { return velocity; }
    void SetVelocity(const VECTOR3& v) override { velocity = v; }
    bool IsAlive() const override { return alive; }
    bool IsAIControlled() const override { return aiControlled; }
    SAFEID GetNetId() const override { return netId; }
    void EnterAIControlledState() override { ++aiStateEntries; }
    BLACKBOARD* GetBlackboard() override { return board.get(); }
    // Life, hits, scripts and the other services of the combat and spirit leaves.
    float CharacterLife() const override { return life; }
    float CharacterMaxLife() const override { return maxLife; }
    void SetCharacterLife(float v) override { life = v; }
    void KillCharacter() override
    {
        alive = false;
        ++kills;
    }
    void ShowCharacterHealthBar() override { ++healthBars; }
    bool IsCharacterIndestructible() const override { return indestructible; }
    void SetCharacterIndestructible(bool on) override { indestructible = on; }
    bool WasJustHit() const override { return hit; }
    int32_t GetCharacterVariationIndex() const override { return variation; }
    void SetCharacterVariationIndex(int32_t v) override { variation = v; }
    const AISCRIPTS* GetAIScripts() const override { return scripts.get(); }
    void SetAIStrategy(int32_t s) override { strategy = s; }
    int32_t GetAIStrategy() const override { return strategy; }
    bool IsSpirit() const override { return spirit; }
    bool IsAttackConnected() const override { return attackConnected; }
    void SetSpiritTemplate(const char* name) override { spiritTemplate = name ? name : ""; }
    VECTOR3 GetCharacterScale() const override { return scale; }
    void QueueCharacterBehavior(const char* name, const char* text) override
    {
        behaviors.push_back(std::string(name) + " " + text);
    }
    void DeleteCharacterBehaviors() override { behaviors.clear(); }
    void ActivateCharacter() override { ++activations; }
    void AddToOwnSpawner(CMDBASE* spawned) override { adopted.push_back(spawned); }
    void SendInternalMsg(NETMSG& message) override;
    bool IsCharacterActive() const override { return active; }
    bool IsInvisible() const override { return invisible; }
    int32_t GetAIState() const override { return aiState; }
    void SetAIState(int32_t s) override
    {
        aiState = s;
        states.push_back(s);
    }
    int32_t GetSavedAIState() const override { return savedState; }
    void SetSavedAIState(int32_t s) override { savedState = s; }
    SAFEID GetAITarget() const override { return aiTarget; }
    void SetAITarget(const SAFEID& t) override
    {
        aiTarget = t;
        ++aiTargetSets;
    }
    void OnCombatTargetChanged(const SAFEID& t) override { told.push_back(t); }
    SAFEID GetReviveTarget() const override { return reviveTarget; }
    void SetReviveTarget(const SAFEID& t) override { reviveTarget = t; }
    bool CanRevive() const override { return canRevive; }
    float GetWeaponRange() const override { return weaponRange; }
    // The template's scripts, made on first use.
    AISCRIPTS& Scripts();
    // A fresh blackboard ("target" and "marker" unset) that takes the owner flag from ownerPeer.
    void MakeBlackboard();
    // Heading in degrees (0 along +Z, 90 along +X).
    void Face(float yaw) { rotation = QUATERNION::FromAngles(yaw, 0, 0); }
    // The character's movement step: moves by the desired velocity, the agent follows on the
    // mesh and the character stands where the agent ends, at its own height.
    void Move(float dt);

    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 velocity;
    bool alive = true;
    bool aiControlled = true;
    SAFEID netId;
    int aiStateEntries = 0;
    std::unique_ptr<BLACKBOARD> board;
    float life = 1.0f;
    float maxLife = 1.0f;
    int kills = 0;
    int healthBars = 0;
    bool indestructible = false;
    bool hit = false;
    int32_t variation = -1;
    std::unique_ptr<AISCRIPTS> scripts;
    int32_t strategy = kStrategyBehaviorTree;
    bool spirit = false;
    bool attackConnected = false;
    std::string spiritTemplate = "(none)";
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    std::vector<std::string> behaviors;
    int activations = 0;
    std::vector<CMDBASE*> adopted;
    std::vector<std::vector<uint8_t>> sent; // internal messages as written (type byte first)
    std::vector<uint32_t> sentBits;
    bool active = true;
    bool invisible = false;
    int32_t aiState = 1;
    int32_t savedState = 0;
    std::vector<int32_t> states; // every state set, in order
    SAFEID aiTarget;
    int aiTargetSets = 0;
    std::vector<SAFEID> told; // every target the player squad reported, in order
    SAFEID reviveTarget;
    bool canRevive = true;
    float weaponRange = 10.0f;
};

struct FAKEMARKER : IAIMARKER {
    FAKEMARKER(const VECTOR3& p, int32_t group_);
    VECTOR3 GetPosition() const override { return position; }
    bool IsAlive() const override { return alive; }
    SAFEID GetNetId() const override { return netId; }
    int32_t GetMarkerGroup() const override { return group; }
    VECTOR3 position;
    int32_t group = 1;
    bool alive = true;
    SAFEID netId;
};

struct FAKEROOM : IAIROOM {
    bool ContainsPoint(const VECTOR3& p) const override
    {
        return PointInPolygonXZ(polygon.data(), polygon.size(), p.x, p.z);
    }
    bool RandomPoint(VECTOR3& out) const override;
    IAICHARACTER* FindPlayerInside() const override { return player; }
    bool IsActive() const override { return active; }
    std::vector<VECTOR2> polygon; // (x, z)
    IAICHARACTER* player = nullptr;
    bool active = true;
};

struct AIFAKEGAME : IAIGAME {
    AIFAKEGAME();
    ~AIFAKEGAME() override;
    const char* GetCurrentMapName() const override { return nullptr; }
    void ForEachActiveCharacter(const std::function<void(IAICHARACTER&)>& visit) override;
    void ForEachTeamMember(int32_t team, const std::function<void(IAICHARACTER&)>& visit) override;
    IAICHARACTER* GetPlayerCharacter(int32_t slot) override { return slot >= 0 && slot < 4 ? players[slot] : nullptr; }
    IAIROOM* GetCurrentRoom() override { return room; }
    void ForEachActiveMarker(const std::function<void(IAIMARKER&)>& visit) override;
    IAICHARACTER* FindCharacterByNetId(const SAFEID& id) override;
    IAIMARKER* FindMarkerByNetId(const SAFEID& id) override;
    void ForEachRoom(const std::function<void(IAIROOM&)>& visit) override
    {
        for (IAIROOM* r : rooms)
            visit(*r);
    }
    IAIROOM* GetLockedRoom() override { return lockedRoom; }
    PLAYERSQUAD* GetPlayerSquad() override { return playerSquad; }
    int32_t GetCountedSpirits() const override { return countedSpirits; }
    bool IsNetworked() const override { return networked; }

    // A character of the team at p, joined at the end of its list.
    AIFAKECHARACTER& Add(int32_t team, const VECTOR3& p);
    FAKEMARKER& AddMarker(const VECTOR3& p, int32_t group = 1);

    std::vector<std::unique_ptr<AIFAKECHARACTER>> owned;
    std::vector<std::unique_ptr<FAKEMARKER>> ownedMarkers;
    std::vector<AIFAKECHARACTER*> teams[3];
    IAICHARACTER* players[4] = {};
    IAIROOM* room = nullptr;
    std::vector<FAKEMARKER*> markers;
    std::vector<IAIROOM*> rooms;
    IAIROOM* lockedRoom = nullptr;
    PLAYERSQUAD* playerSquad = nullptr;
    int32_t countedSpirits = 0;
    bool networked = false;
    IAIGAME* saved = nullptr;
};

// The scene as the spirit leaves reach it: handles resolve to the game's characters, "SPIRIT"
// makes a new spirit of team 2 at the origin, a duplicate copies the team, position and
// rotation under the new name. Installed as the scene while it exists.
struct FAKESCENE : ISCENE {
    explicit FAKESCENE(AIFAKEGAME& game);
    ~FAKESCENE() override;
    CMDBASE* GetActorBySafeId(const SAFEID& id) override;
    CMDBASE* CreateActorByTypeName(const char* typeName) override;
    CMDBASE* DuplicateActor(CMDBASE* actor, const char* newName) override;
    // The characters, then the other objects named here.
    CMDBASE* FindActorByName(const char* name) override;
    AIFAKECHARACTER* Find(const char* name);
    std::vector<CMDBASE*> others;

    AIFAKEGAME& game;
    ISCENE* saved = nullptr;
    bool refuse = false; // creation fails
};

// One script call as the global object's Record received it.
struct SCRIPTRECORD {
    std::string what;
    SAFEID context;
};

// A command manager with the Lua interpreter over the tree world's registry (made after the
// tree world). Scripts reach the global object's Record(text), which appends a row, and
// Wait(t), which suspends the script until game time t; UpdateScripts moves the time on.
struct AISCRIPTWORLD {
    AISCRIPTWORLD();
    ~AISCRIPTWORLD();
    AISCRIPTWORLD(const AISCRIPTWORLD&) = delete;
    AISCRIPTWORLD& operator=(const AISCRIPTWORLD&) = delete;
    void UpdateScripts(float gameTime);
    // The Record calls so far (cleared by Take).
    static std::vector<SCRIPTRECORD>& Records();
    std::vector<std::string> Take();

    CMDMGR* manager = nullptr;
    CMDMGR* savedManager = nullptr;
    KERNELCOMMANDS* savedKernel = nullptr;
};

// A Lua script value.
SCRIPTVALUE Lua(const char* text);

// One leaf under a probe as the root of a new tree, instantiated for the owner.
struct LEAFTREE {
    // type: the leaf template's class; props: its <p> rows.
    LEAFTREE(BTWORLD& world, AIFAKECHARACTER& owner, const std::string& type, const std::string& props = "");
    // One frame of dt; what the leaf finished with in it, else RUNNING.
    BTSTATUS Frame(float dt = 0.1f);
    // Frames until the leaf finishes (at most max); the number taken, max + 1 when it did not.
    int RunUntilDone(float dt, int max, BTSTATUS* status = nullptr);
    BTWORLD& world;
    std::unique_ptr<BTRUNNER> runner;
};

// The 20 x 20 m test level of the navigation tests, built and current while in scope.
struct NAVLEVEL {
    NAVLEVEL();
    NAVMESH nav;
};

} // namespace vossik_test
