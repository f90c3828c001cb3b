#pragma once

namespace vossik {

class BONEDMODELBONES;
class MCRAGDOLL;

// What a ragdoll needs of the game's fighters: they drop their own bodies when they become a
// ragdoll, keep a reference to it, and grab other ragdolls by a tag of their model.
class RAGDOLLFIGHTER {
public:
    static constexpr int kEndingGrab = 15;

    virtual ~RAGDOLLFIGHTER() = default;
    virtual void ReleasePhysics() = 0;
    virtual void SetRagdoll(MCRAGDOLL* ragdoll) = 0;
    // The template's "RagdollGrabBone": the tag the fighter grabs with.
    virtual const char* GetRagdollGrabBone() const = 0;
    virtual BONEDMODELBONES* GetFighterModel() const = 0;
    virtual void SetFighterActionState(int state, int flag) = 0;
};

} // namespace vossik
