#pragma once
// A box that sets the volume of the directional shadow map: always (GAME), only in the frame it
// is touched and the next (GAMECONTACT), or only while a player camera runs the attached camera
// behaviour (CINEMATIC). Active volumes are kept in one list, newest first. Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "game/common/GameClassType.h"
#include "math/BoundsBox.h"

#include <climits>
#include <cstdint>

namespace vossik {

class SHADOWVOLUME : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static const char kTypeNames[4][kEnumNameField];
    static constexpr const char* kContactCollider = "CLP3:trigger/shadows";

    enum TYPE : int32_t { GAME = 0, GAMECONTACT = 1, CINEMATIC = 2 };

    SHADOWVOLUME();
    // Leaves the list the frame walks.
    ~SHADOWVOLUME() override;
    bool CopyFrom(CMDBASE* source) override;
    void OnActivate() override;
    void OnDeactivate() override;
    // Called by the collision pass: notes the kernel's game frame, which Counts reads afterwards.
    void OnCollision(COLLISIONPAIR* pair) override;

    // While active, a new type sets the collider up again.
    virtual void SetShadowVolumeType(int32_t v);
    int32_t GetShadowVolumeType() const { return volumeType; }

    // Whether the volume counts in the frame given.
    bool Counts(bool cameraAttached, int32_t frame) const;
    // The union of the counted volumes' boxes (centred on each position, scale as full size,
    // rotation ignored); false, box untouched, when none counts.
    static bool FrameVolume(bool cameraAttached, int32_t frame, BOUNDSBOX& out);
    static SHADOWVOLUME* First() { return s_first; }
    SHADOWVOLUME* Next() const { return next; }
    // Whether the active list is whole: linked both ways, every entry marked listed, no circle.
    // Checked after each change in the test build; *why names a fault.
    static bool ValidateList(const char** why = nullptr);

    int32_t volumeType = GAME;
    int32_t lastContactFrame = INT_MIN;

private:
    void SetUpCollider();
    void Unlink();

    static inline SHADOWVOLUME* s_first = nullptr;
    SHADOWVOLUME* next = nullptr;
    SHADOWVOLUME* previous = nullptr;
    bool listed = false;
};

} // namespace vossik
