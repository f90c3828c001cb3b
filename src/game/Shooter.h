#pragma once
// The game's character as far as behaviour trees reach it: the template fields its AI reads,
// its tree runner and blackboard, its owning peer and AI strategy, and the two internal messages
// that carry blackboard changes (64) and action starts and ends (65) to the other peers. The rest
// of the character arrives with its own work.
#include "Scene/Actor.h"
#include "Scene/net/NetActor.h"
#include "ai/bt/AICharacter.h"
#include "core/LiteString.h"
#include "game/actors/Destructible.h"
#include "game/GameClassType.h"

#include <cstdint>

namespace vossik {

class BEHAVIORTREEMASTER;
class BLACKBOARD;
class BTRUNNER;

inline constexpr int kShooterBTPairs = 50;
inline constexpr uint8_t kMsgBlackboardUpdate = 64;
inline constexpr uint8_t kMsgBehaviorTreeUpdate = 65;
// The delivery mode of both messages.
inline constexpr uint32_t kAISyncSendFlags = 3;

// The character template's AI fields: the tree's name and up to 50 key/value pairs that lookups
// with a key resolve through.
struct SHOOTERMASTER {
    LITESTRING behaviorTree;
    LITESTRING btKeys[kShooterBTPairs];
    LITESTRING btVals[kShooterBTPairs];
    int32_t btPairCount = 0;
    AIMOVETEMPLATE move; // RunSpeed, VelocityPlanning, SteeringRadius
};

// Actor flag bit set while the AI drives the character.
inline constexpr uint32_t kActorFlagAIControlled = 0x40000;

enum AISTRATEGY : int32_t { AI_DUMB = 0, AI_BEHAVIOR_TREE = 1, AI_FOLLOWSQUAD = 2 };

class SHOOTER : public ACTOR, public NETACTOR, public IAICHARACTER {
public:
    static void SetRegisteredTypeIndex(int32_t index) { s_typeIndex = index; }
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    // Registered under the destructible: its keys come with the character's own work.
    static RUNNERCLASS s_runner;
    SHOOTER();
    // The blackboard first, then the runner.
    ~SHOOTER() override;

    int32_t GetActorTypeIndex() const override { return s_typeIndex; }
    void OnCreate() override;
    // Steps the tree when the strategy is the behaviour tree.
    void OnStep() override;
    // "blackboard": the character's blackboard.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    // 64 to the blackboard, 65 to the runner.
    void OnInternalMsg(int32_t peer, NETMSG& message) override;
    const char* GetNetName() override { return "SHOOTER"; }

    CMDBASE* AsObject() override { return this; }
    uint8_t GetOwnerPeer() const override { return ownerPeer; }
    const char* FindBehaviorTreeValue(const char* key) override;
    BLACKBOARD* GetBlackboard() override { return m_blackboard; }
    BTRUNNER* GetRunner() override { return m_runner; }

    // What the leaves read and change of the actor.
    VECTOR3 GetPosition() const override { return position; }
    void SetPosition(const VECTOR3& p) override { SetPos(p); }
    const QUATERNION& GetRotation() const override { return rotation; }
    void SetRotation(const QUATERNION& q) override { SetAng(q); }
    VECTOR3 GetVelocity() const override { return GetVel(); }
    void SetVelocity(const VECTOR3& v) override { SetVel(v); }
    bool IsAlive() const override { return alive; }
    bool IsAIControlled() const override { return Flag(kActorFlagAIControlled); }
    void SetAIControlled(bool on) { SetFlag(kActorFlagAIControlled, on); }
    SAFEID GetNetId() const override { return netId; }

    // A fresh blackboard with "target" and "marker", then the template's tree; the template's
    // movement values. The template is borrowed and must outlive the character.
    void InitAI(const SHOOTERMASTER* master);
    // Frees the current runner, then instantiates the tree (null: no tree).
    void SetBehaviorTree(BEHAVIORTREEMASTER* tree);
    // Steps the runner to the end of its pass; the owning peer of a network game then sends the
    // blackboard's changes and the action starts and ends.
    void UpdateAI(float dt);
    // After a peer left: the tree starts afresh and the blackboard re-reads who owns it.
    void OnPeerLeft();

    int32_t aiStrategy = AI_BEHAVIOR_TREE;
    const SHOOTERMASTER* master = nullptr;
    bool alive = true;

    // ---- what the game object sets and clears of a player's character (team and combat
    // target are the AI character's) ----
    int32_t playerIndex = -1;    // the player slot; -1 for none
    int32_t controllerIndex = -1;
    SAFEID camera;               // the camera following the character
    SAFEID carriedTrap;

private:
    static int32_t s_typeIndex;
    BTRUNNER* m_runner = nullptr;       // owned
    BLACKBOARD* m_blackboard = nullptr; // owned
};

} // namespace vossik
