#pragma once
// A room of a level: the arena the players fight a sequence of spirit hordes in. Once every
// player character stands in its trigger area the room locks (cameras on the room area, traps
// returned, checkpoint saved, OnLocked run); its commands close the doors and select the first
// horde; it then runs the hordes named in its Horde list one after the other, each after its
// wait, and when the last is killed it unlocks, revives the fallen and hands the cameras to the
// transition area. A checkpoint restart resets its hordes and puts the room's destructibles back
// where the level placed them. Only the authority drives the room; the other copies follow
// messages 51 to 53. On every copy the room reverberates: a reverb zone of the sound layer
// follows it. Main thread.
#include "Scene/Actor.h"
#include "Scene/net/NetActor.h"
#include "ai/AIGame.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/ScriptValue.h"
#include "game/common/GameClassType.h"
#include "game/level/Area.h"
#include "math/Quaternion.h"

#include <cstdint>
#include <vector>

namespace vossik {

class SPAWNERBASE;

inline constexpr uint8_t kMsgCloseRoom = 51;       // no payload
inline constexpr uint8_t kMsgOpenRoom = 52;        // no payload
inline constexpr uint8_t kMsgChangeHordeRoom = 53; // uint8: the next horde index

// A destructible of the room as the level placed it.
struct RESTOREENTRY {
    SAFEID id;
    VECTOR3 position;
    QUATERNION rotation;
};

class ROOM : public ACTOR, public NETACTOR, public POINTSLIST3DVIEWPIVOT, public IAIROOM, public ISPAWNAREAHOLDER {
public:
    static constexpr int32_t kSlots = 16; // doors, back doors and hordes
    static constexpr int32_t kStartPositions = 4;
    enum AREAKIND : int32_t { AREA_TRANSITION = 0, AREA_ROOM = 1, AREA_TRIGGER = 2, AREA_SPAWN = 3, kAreaKinds = 4 };

    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];

    // Names its four areas, takes this peer as owner and joins the game's list of rooms; the net id
    // is registered in OnCreate.
    ROOM();
    // Leaves the game's list, and its current and last room.
    ~ROOM() override;

    bool CopyFrom(CMDBASE* source) override;
    // Registers the replication part's net id at the first creation, when none is set yet.
    void OnCreate() override;
    // The state machine, on the authority only.
    void OnStep() override;
    // 51 locks, 52 unlocks, 53 stores the next horde index; anything else (or a cut message) is
    // ignored.
    void OnInternalMsg(int32_t peer, NETMSG& message) override;
    const char* GetNetName() override { return GetName() ? GetName() : ""; }
    ACTOR* GetOwner() override { return this; }

    VECTOR3 LocalToWorld(const VECTOR3& p) const override { return ACTOR::LocalToWorld(p); }
    VECTOR3 WorldToLocal(const VECTOR3& p) const override { return ACTOR::WorldToLocal(p); }

    // ---- IAIROOM: the room area.
    bool ContainsPoint(const VECTOR3& point) const override { return areas[AREA_ROOM].ContainsPoint(point); }
    bool RandomPoint(VECTOR3& out) const override { return areas[AREA_ROOM].TryRandomPoint(out); }
    // The first human player character (whatever LockWithoutAis says) inside the test area.
    IAICHARACTER* FindPlayerInside() const override;
    bool IsActive() const override { return active; }

    // ---- Attributes.
    // The start positions a checkpoint restart places the players at; an index outside is ignored.
    virtual void SetStartPos(int32_t index, const LITESTRING& name);
    virtual void SetCheckPointIndex(int32_t v) { checkPointIndex = v; }
    virtual void SetOnRestartCheckPoint(const SCRIPTVALUE& s) { onRestartCheckPoint.Assign(s); }
    virtual void SetOnLocked(const SCRIPTVALUE& s) { onLocked.Assign(s); }
    virtual void SetOnUnlocked(const SCRIPTVALUE& s) { onUnlocked.Assign(s); }
    virtual void SetLockWithoutAis(bool on) { lockWithoutAis = on; }
    virtual void SetActiveDestructiblesOnRestart(bool on) { activeDestructiblesOnRestart = on; }
    // The lists grow to the next multiple of 4 holding the index, at most 16; other indices are
    // refused.
    virtual void SetDoor(int32_t index, const LITESTRING& name);
    virtual void SetBackDoor(int32_t index, const LITESTRING& name);
    virtual void SetHorde(int32_t index, const LITESTRING& name);
    virtual void SetWaitTime(int32_t index, float seconds);
    virtual void SetTopBorder(float v) { borders[0] = v; }
    virtual void SetBottomBorder(float v) { borders[1] = v; }
    virtual void SetRightBorder(float v) { borders[2] = v; }
    virtual void SetLeftBorder(float v) { borders[3] = v; }
    virtual void SetTransitionAreaPos(int32_t i, const VECTOR2& p) { areas[AREA_TRANSITION].SetPoint(i, p); }
    virtual void SetRoomAreaPos(int32_t i, const VECTOR2& p) { areas[AREA_ROOM].SetPoint(i, p); }
    virtual void SetTriggerAreaPos(int32_t i, const VECTOR2& p) { areas[AREA_TRIGGER].SetPoint(i, p); }
    virtual void SetSpawnAreaPos(int32_t i, const VECTOR2& p) { areas[AREA_SPAWN].SetPoint(i, p); }

    // Reads past a list answer the empty name, 0 or (0, 0).
    const LITESTRING& GetStartPos(int32_t index) const;
    int32_t GetCheckPointIndex() const { return checkPointIndex; }
    const SCRIPTVALUE& GetOnRestartCheckPoint() const { return onRestartCheckPoint; }
    const SCRIPTVALUE& GetOnLocked() const { return onLocked; }
    const SCRIPTVALUE& GetOnUnlocked() const { return onUnlocked; }
    bool GetLockWithoutAis() const { return lockWithoutAis; }
    bool GetActiveDestructiblesOnRestart() const { return activeDestructiblesOnRestart; }
    const LITESTRING& GetDoor(int32_t index) const;
    const LITESTRING& GetBackDoor(int32_t index) const;
    const LITESTRING& GetHorde(int32_t index) const;
    float GetWaitTime(int32_t index) const;
    float GetTopBorder() const { return borders[0]; }
    float GetBottomBorder() const { return borders[1]; }
    float GetRightBorder() const { return borders[2]; }
    float GetLeftBorder() const { return borders[3]; }
    const VECTOR2& GetTransitionAreaPos(int32_t i) const { return areas[AREA_TRANSITION].GetPoint(i); }
    const VECTOR2& GetRoomAreaPos(int32_t i) const { return areas[AREA_ROOM].GetPoint(i); }
    const VECTOR2& GetTriggerAreaPos(int32_t i) const { return areas[AREA_TRIGGER].GetPoint(i); }
    const VECTOR2& GetSpawnAreaPos(int32_t i) const { return areas[AREA_SPAWN].GetPoint(i); }
    const AREA& Area(int32_t kind) const { return areas[kind]; }
    const AREA& SpawnArea() const override { return areas[AREA_SPAWN]; }

    // ---- Commands.
    // Starts the next horde of a started room; false when the room has not started or has no horde
    // left.
    virtual void CmdActivateHordes(SRESULT& result, const CMDARGS& args);
    virtual void CmdLockDoors(SRESULT& result, const CMDARGS& args);
    virtual void CmdUnlockDoors(SRESULT& result, const CMDARGS& args);
    virtual void CmdDeleteHordes(SRESULT& result, const CMDARGS& args);

    // ---- Work.
    // No session, a session being created, or the host.
    static bool IsAuthority();
    // All tested characters inside the trigger area (the room area when it has under 3 points);
    // false when none was tested.
    bool CheckAllPlayersInside() const;
    void LockRoom(bool fromMessage);
    void UnlockRoom(bool fromMessage);
    // Selects the horde at the next index and starts its wait (ReallyActivateNextHorde spawns it
    // when the wait ends); the index moves on even when the name finds nothing, which leaves no
    // current horde.
    void ActivateNextHorde();
    void ReallyActivateNextHorde();
    // Closes the OPEN doors and back doors; a door already moving is left to finish.
    void CloseDoors();
    // Opens the CLOSED doors; back doors stay.
    void OpenDoors();
    void DeleteHordes();
    void RestartCheckPoint();
    // The actor leaves its spawner and joins the current horde (authority only).
    void AddToCurrentHorde(ACTOR* actor);
    void TakeOverHordes();
    // Opacity 0 or 1 on every listed destructible still there.
    void HideDestructibles() { SetDestructiblesOpacity(0.0f); }
    void ShowDestructibles() { SetDestructiblesOpacity(1.0f); }
    // The current horde as a spawner; null when none or removed.
    SPAWNERBASE* CurrentHorde() const;
    // Asks the sound layer for the room's reverb zone (a stone hall at full strength out to the
    // room area's farthest corner from the room, fading out over as much again; it goes with the
    // room); true once it has one.
    bool PlaceReverbZone() const;

    LITESTRING startPos[kStartPositions];
    int32_t checkPointIndex = 0;
    SCRIPTVALUE onRestartCheckPoint;
    SCRIPTVALUE onLocked;
    SCRIPTVALUE onUnlocked;
    bool lockWithoutAis = false;
    bool activeDestructiblesOnRestart = true;
    bool reverbZonePlaced = false;
    std::vector<LITESTRING> doors;
    std::vector<LITESTRING> backDoors;
    struct HORDESLOT {
        LITESTRING name;
        float wait = 0.0f;
    };
    std::vector<HORDESLOT> hordes;
    float borders[4] = {}; // top, bottom, right, left
    AREA areas[kAreaKinds];

    // Run-time state.
    bool started = false;
    bool finished = false;
    int32_t nextHorde = 0;
    bool waiting = false;
    float waitTimer = 0.0f;
    SAFEID currentHorde; // resolved at each use: a removed horde counts as none
    std::vector<RESTOREENTRY> restoreList;

private:
    const AREA& TestArea() const;
    ACTOR* FindNamed(const LITESTRING& name) const;
    void SetDestructiblesOpacity(float opacity);
};

} // namespace vossik
