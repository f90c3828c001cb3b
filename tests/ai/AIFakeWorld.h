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
    IAICHARACTER* FindPlayerInside() const override { return nullptr; }
    std::vector<VECTOR2> polygon; // (x, z)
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

    // A character of the team at p, joined at the end of its list.
    AIFAKECHARACTER& Add(int32_t team, const VECTOR3& p);
    FAKEMARKER& AddMarker(const VECTOR3& p, int32_t group = 1);

    std::vector<std::unique_ptr<AIFAKECHARACTER>> owned;
    std::vector<std::unique_ptr<FAKEMARKER>> ownedMarkers;
    std::vector<AIFAKECHARACTER*> teams[3];
    IAICHARACTER* players[4] = {};
    IAIROOM* room = nullptr;
    std::vector<FAKEMARKER*> markers;
    IAIGAME* saved = nullptr;
};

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
