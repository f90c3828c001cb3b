#pragma once
// Squads: characters that fight together. Every UpdateTimer seconds a squad picks a target for
// each AI-driven member and asks the tactical database for a good position, to which the member
// plans a path. The player squad (one per level, kept and stepped by the game) also sends AI
// teammates after the players into rooms and sends one of them to revive a fallen member each
// update; enemy squads are actors of a map whose members are enemy fighters. A fighter joins a
// squad by name (JoinSquadByName). Main thread only.
#include "Scene/Actor.h"
#include "ai/bt/AICharacter.h"
#include "core/text/LiteString.h"
#include "math/Vector.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vossik {

struct TACTICALPOINT;

// A squad configuration's values, read by attribute name from its template ("SQUADCONFIG").
struct SQUADCONFIG {
    float updateTimer = 1.0f;
    VECTOR2 fightingRange{2.0f, 10.0f};
    float desiredRange = 10.0f;
    float inDesiredRangeScore = 20.0f;
    float desiredSquadRange = 10.0f;
    float inDesiredSquadRangeScore = 20.0f;
    float friendProximityPenalty = 20.0f;
    float primaryThreatAttackScore = 20.0f;
    float primaryThreatCoverScore = 25.0f;
    float primaryThreatInRangeScore = 10.0f;
    float secondaryThreatCoverScore = 20.0f;
    float reviveRange = 10.0f;

    // The template of that name; null when the manager does not know it.
    static CMDBASE* Find(const char* name);
    // Every value the template has an attribute for; the rest stay.
    // The fighting range is a two-component value.
    void ReadFrom(CMDBASE* master);
};

class SQUAD {
public:
    SQUAD() = default;
    SQUAD(const SQUAD&) = delete;
    SQUAD& operator=(const SQUAD&) = delete;
    // Members still linked forget the squad.
    virtual ~SQUAD();
    virtual VECTOR3 GetCenter() = 0;
    virtual void AddMember(IAICHARACTER* character);
    // The first match leaves the members.
    // The member's assigned point is forgotten too; its squad link is cleared only when it is this
    // squad.
    virtual void RemoveMember(IAICHARACTER* character);

    // The common update, every frame: nothing until the timer falls below 0, then targets and
    // positions for the AI-driven members.
    void Update(float dt);
    // Uses the named configuration; false (the old one kept) when it is unknown.
    // The values are reloaded from the defaults.
    bool UseConfig(const char* name);
    bool IsMember(const IAICHARACTER* c) const;
    // Whether the lists agree: each member listed once and linked back to this squad, and each
    // remembered point a member's. Asserted after each join, leave and update. A fault is
    // reported; *why names it.
    virtual bool Validate(const char** why = nullptr) const;

    std::vector<IAICHARACTER*> members;   // in joining order, not owned
    std::vector<IAICHARACTER*> opponents; // not owned, rebuilt before each update
    float updateTimer = 0.0f;
    CMDBASE* config = nullptr; // the configuration's template; null when built
    SQUADCONFIG values;

protected:
    // Whether the squad has a centre to place its members around.
    virtual bool HasCenter() const { return true; }
    // Hands member m the target the update chose (the empty id for none).
    virtual void GiveTarget(IAICHARACTER& m, const SAFEID& target);

    // The first fault of the squad's own lists, or null.
    virtual const char* Fault() const;

private:
    friend struct SQUADTESTLINKS; // breaks the lists by hand to show Validate sees it
    // The opponent member m goes for; null when there is none.
    // A member holding its target keeps it while that opponent is still in the list; otherwise the
    // nearest opponent wins, opponents aiming at a human player ranked after all the others.
    IAICHARACTER* ChooseTarget(IAICHARACTER& m) const;
    // The tactical point assigned to each member before.
    std::vector<std::pair<IAICHARACTER*, const TACTICALPOINT*>> m_assigned;
    const TACTICALPOINT*& Assigned(IAICHARACTER* c);
    // The point the member was last sent to; null when none.
    const TACTICALPOINT* AssignedPoint(const IAICHARACTER* c) const;
};

class PLAYERSQUAD : public SQUAD {
public:
    static constexpr const char* kIdle = "defaults/player/idle";
    static constexpr const char* kAttacking = "defaults/player/attacking";

    PLAYERSQUAD();
    // Mean position of the AI-driven members; attacking, 0.6 of it and 0.4 of the opponents'.
    VECTOR3 GetCenter() override;
    void AddMember(IAICHARACTER* character) override;
    void RemoveMember(IAICHARACTER* character) override;
    // The game's play step, every frame: when the update is due and the navigation mesh is
    // ready, the opponents, the configuration, the rooms and the revives; then the update.
    void Step(float dt);

    std::vector<IAICHARACTER*> aiList; // members that were AI-driven when they joined
    int32_t mode = 0;                  // 1 while attacking

protected:
    // An empty AI list has no mean position: that update moves nobody.
    bool HasCenter() const override { return !aiList.empty(); }
    // The AI list too: members only, each once.
    const char* Fault() const override;
    // The player characters also pick their weapon for the target they are given.
    void GiveTarget(IAICHARACTER& m, const SAFEID& target) override;

private:
    void FollowIntoRooms();
    // At most one revive a step; true when one was assigned.
    // A fallen AI member only gets idle AI revivers within the revive range; a fallen human gets
    // any reviver not busy with state 8, at any distance, even one reviving an AI member.
    bool AssignRevive();
};

class ENEMYSQUAD : public ACTOR, public SQUAD {
public:
    VSK_ACTOR_TYPE(ACTOR)
    enum TEAM : int32_t { PLAYER0 = 0, PLAYER1 = 1, AI0 = 2 };
    static constexpr const char* kDefaultConfig = "defaults/enemy";

    ENEMYSQUAD();
    // Members still linked follow their squad no more and are unlinked.
    ~ENEMYSQUAD() override;
    int32_t GetTypeId() const override;
    int32_t GetParentTypeId() const override;
    const char* GetTypeName() const override;
    // The actor's copy, then Config and TeamToAttack through their setters.
    bool CopyFrom(CMDBASE* source) override;
    // Activation by hand, deactivation by hand.
    void OnCreate() override;
    // The actor's step, then the squad's.
    void OnStep() override;

    // The squad actor's own position.
    VECTOR3 GetCenter() override { return position; }
    // Activates the squad actor, then appends.
    void AddMember(IAICHARACTER* character) override;

    // An unknown name keeps "defaults/enemy" and its configuration.
    const LITESTRING& GetConfig() const { return m_configName; }
    virtual void SetConfig(const LITESTRING& name);
    int32_t GetTeamToAttack() const { return m_teamToAttack; }
    virtual void SetTeamToAttack(int32_t v) { m_teamToAttack = v; }

    // The squad's step: when due, deactivates itself without a living member, else takes the
    // opponents from the team it attacks; then the update.
    void StepSquad(float dt);

    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    static RUNNERCLASS s_runner;

private:
    LITESTRING m_configName;
    int32_t m_teamToAttack = PLAYER0;
};

// The fighter's EnemySquad was set: "player" joins the player squad, the name of an enemy squad
// actor joins that one; any other name leaves the squad it was in (following no squad). Only
// for an active fighter and a non-empty name; joining its own squad changes nothing. A fighter
// that changes squad or leaves one switches to the follow-squad strategy.
void JoinSquadByName(IAICHARACTER& fighter, const char* name);

} // namespace vossik
