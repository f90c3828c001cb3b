#pragma once
// What the families of actors ask of the game object at the top: the state of play, the players
// they measure against, the level's quadtree, and the few things they report back. The game
// object implements it; the families reach it only through here, so none of them includes the
// top level. Main thread, save GamePlay() itself (the beam's worker asks whether a game exists).
#include "core/objects/SafeId.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

class ACTOR;
class GUICONTROL;
class IAIROOM;
class QUADTREE;
class QUADTREEENTRY;
struct COLLISIONCONTACT;
struct COLLISIONCONTACTLIST;
struct SEGMENT3;
struct SPHERE3;

// The characters a player can play: 1 to kCharacters where one is chosen (0: none), 0 to
// kCharacters - 1 in the configuration's and the profile record's tables.
inline constexpr int32_t kCharacters = 4;

// The difficulty chosen in the menus; the menu's arrows wrap through the three.
enum DIFFICULTY : int32_t { DIFFICULTY_EASY = 0, DIFFICULTY_MEDIUM = 1, DIFFICULTY_HARD = 2, DIFFICULTY_COUNT = 3 };

// The statistics a player gathers in a level, in their fixed order: the index into a slot's
// running statistics, into a level's results in a profile and the kind of a power-up's stat entry.
// Their script names are kStatsTypeNames (DestructibleMaster.h).
enum STATSTYPE : int32_t {
    STATS_NONE = 0,
    STATS_DAMAGEMULTIPLIER = 1,
    STATS_SCOREMULTIPLIER = 2,
    STATS_INVULNERABILITY = 3,
    STATS_HEALTH = 4,
    STATS_SCORE = 5,     // points scored
    STATS_DAMAGES = 6,   // damage dealt; shown added to the score
    STATS_LEVELTIME = 7, // seconds the run took
    STATS_COUNT = 8,
};

// A setting a script writes (the difficulty, a player's team or character, ...): true when value
// lies in low..high; otherwise the setter reports it and keeps its old value, as stepping on from a
// value outside the range overflowed.
bool SettingInRange(const char* setter, int32_t value, int32_t low, int32_t high);

// One of the four players: its running statistics, spree, team and profile. The fighter's
// handle is GAME::playerSlots of the same index.
struct PLAYERSLOT {
    float spreeTimer = 0.0f;
    int32_t spreeMultiplier = 1;
    float stats[STATS_COUNT] = {}; // running statistics
    int32_t team = 0;          // PlayerTeam value; -1 once reset
    int32_t profile = -1;      // profile slot 0-3 (0: this machine's); -1: none
    bool aiPlayer = false;     // the shooter is driven by the AI
    int32_t controller = -1;   // the human's controller; -1 for none
    float survivorBonus = 0.0f;
    // Revives its fighter completed, as this machine saw them, whose saviour bonus has not come
    // yet: a peer's bonus for the slot takes one.
    int32_t revivesUnclaimed = 0;
};

class IGAMEPLAY {
public:
    virtual ~IGAMEPLAY() = default;

    // ---- State of play.
    // Playing and not paused.
    virtual bool IsPlayingUnpaused() const = 0;
    // A level change was asked for: the next frame tears the level down.
    virtual bool IsChangingLevel() const = 0;
    // The lone-hero or survivor mode runs (projectiles deal double damage).
    virtual bool IsLoneHeroOrSurvivor() const = 0;
    // The control mode of the game configuration the level picked.
    virtual void SetControlMode(int32_t mode) = 0;

    // ---- Players (slots 0..kPlayers - 1).
    // The slot's character; null when unset or stale.
    virtual ACTOR* GetPlayerShooter(int32_t slot) const = 0;
    virtual bool IsPlayerAlive(int32_t slot) const = 0;
    // The mean position of the living players' characters; the origin when none lives.
    virtual VECTOR3 GetPlayersCentre() const = 0;
    // The slot's record; null outside 0..3.
    virtual PLAYERSLOT* GetPlayerSlot(int32_t index) = 0;
    // Adds to one of the slot's statistics.
    virtual void AddPlayerStat(int32_t slot, float value, STATSTYPE type) = 0;
    // A kill by a damage type the victim barely takes: the slot's player wins the award.
    virtual void AwardWrongColourKill(int32_t slot) = 0;
    // The profile flags (relics picked up) of the slot's player: the bits the profile lacks are
    // set and the profile saved, when the slot has a profile and a character. A slot outside
    // 0..3 is reported.
    virtual void SetProfileFlag(int32_t slot, uint32_t bits) = 0;
    // False when a slot with a profile and a character lacks any of the bits; true otherwise.
    virtual bool AllProfilesHaveFlags(uint32_t bits) const = 0;
    // The players' vehicle (unset when they have none) and its achievement, lost once the
    // vehicle falls below three quarters of its life.
    virtual const SAFEID& PlayersVehicle() const = 0;
    virtual void SetPlayersVehicle(const SAFEID& vehicle) = 0;
    virtual void CloseVehicleAchievement() = 0;
    // The camera the game draws through; unset before it exists.
    virtual const SAFEID& GameCamera() const = 0;

    // ---- The level's quadtree.
    // Null before a level is loaded.
    virtual QUADTREE* QuadTreeRoot() = 0;
    // Files the entry (its colliders collected too).
    virtual void AddToQuadTree(QUADTREEENTRY& entry) = 0;
    virtual void RemoveFromQuadTree(QUADTREEENTRY& entry) = 0;
    // The highest floor hit by the vertical segment point.y +- range; false when none.
    virtual bool FindFloor(const VECTOR3& point, VECTOR3& out, float range) = 0;
    // The highest floor hit by the segment from top straight down by depth; false when none.
    virtual bool FindFloorBelow(const VECTOR3& top, float depth, VECTOR3& out) = 0;
    // Appends a contact for every mesh and collider the sphere touches (floors only, when asked),
    // its normal toward the sphere; answers how many were added.
    virtual int32_t CollideSphere(const VECTOR3& centre, float radius, std::vector<COLLISIONCONTACT>& list,
                                  bool floorOnly) = 0;
    // The first floor actor hit by the vertical segment from point.y + up to point.y - down: the
    // actor, its highest hit (out) and the hit's distance from the segment's top; false when none.
    // floorHeight is point.y - offset.
    virtual bool FindGroundActor(const VECTOR3& point, float up, float down, float& floorHeight, VECTOR3& out,
                                 float offset, ACTOR*& actor, float& distance) = 0;

    // ---- The boss and the players' traps.
    // The spirit the players' trap goes for; unset when none.
    virtual const SAFEID& Boss() const = 0;
    virtual void SetBoss(const SAFEID& spirit) = 0;
    // The trap that is open (set and cleared by the traps); unset when none.
    virtual const SAFEID& OpenTrapId() const = 0;
    virtual void SetOpenTrap(const SAFEID& trap) = 0;
    // Every trap but the open one goes home.
    virtual void ReturnOtherTraps() = 0;
    // A capture under way runs back and is abandoned.
    virtual bool GetCaptureBackwards() const = 0;
    // The player who closed the trap last; -1 when none.
    virtual void SetCapturingPlayer(int32_t slot) = 0;
    // The actor joins the current room's horde; nothing without a current room.
    virtual void AddToCurrentHorde(ACTOR* actor) = 0;

    // ---- Reports.
    // A cinematic ran to its end page.
    virtual void OnCinematicWatched() = 0;

    // ---- What the characters ask (fighters, shooters, power-ups and the destructibles' bodies).
    // The level plays (paused or not); see IsPlayingUnpaused.
    virtual bool IsPlaying() const = 0;
    // The game runs a network session (not a local one).
    virtual bool IsNetworkGame() const = 0;
    // A checkpoint restart, a jump or a revival moves the players: action states are not sent.
    virtual bool IsMovingPlayers() const = 0;
    // From a checkpoint restart to the next load's end: debuff-end messages are not sent.
    virtual bool IsRestarting() const = 0;
    // The control mode the level set (scripts may change it).
    virtual int32_t GetControlMode() const = 0;
    // A boss that can be captured, and no trap open.
    virtual bool IsBossCapturable() const = 0;
    // The room last unlocked while current; null when none.
    virtual const IAIROOM* LastRoom() const = 0;
    // The template name of the power-up whose pick-up script runs next.
    virtual void SetPickupText(const char* text) = 0;
    // The slot's HUD: its current weapon index and its life bar (null when it has none).
    virtual void SetHudWeaponIndex(int32_t slot, int32_t index) = 0;
    virtual GUICONTROL* GetPlayerLifeBar(int32_t slot) = 0;
    // A player went down: the slot's knockdown penalty; the last one down ends the game.
    virtual void ApplyKnockdownPenalty(int32_t slot) = 0;
    virtual void EnterGameOver() = 0;
    // The level's quadtree against a segment: the first hit point and normal / any collider of
    // the groups in flags.
    virtual bool SegmentHitsQuadTree(const VECTOR3& start, const VECTOR3& end, VECTOR3& point, VECTOR3& normal) = 0;
    virtual bool SegmentTouchesQuadTree(const VECTOR3& start, const VECTOR3& end, uint32_t flags) = 0;
    // The highest floor the segment hits, into point; false when none.
    virtual bool FloorOnSegment(const SEGMENT3& segment, VECTOR3& point) = 0;
    // The sphere's contacts with the colliders of that mask: the quadtree's shared list, which
    // the next test overwrites.
    virtual const COLLISIONCONTACTLIST& SphereContacts(const SPHERE3& sphere, int32_t mask) = 0;
};

// The game object in use when it is this game's (the AI's game object); null otherwise.
IGAMEPLAY* GamePlay();

} // namespace vossik
