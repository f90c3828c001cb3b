#pragma once
#include "core/CmdBase.h"

#include <cstdint>

namespace vossik {

// What the kernel needs of the scene. Lock and Unlock bracket iteration on the main thread:
// removals requested while locked are carried out when the last Unlock brings the count to 0.
class ISCENE : public CMDBASE {
public:
    // Runs the actor-type registrations once; false on a second call.
    virtual bool Setup() { return true; }
    virtual void Update(float gameStep, float gameTime) {}
    virtual void PrePhysicsHook() {}
    virtual CMDBASE* GetMainCamera() { return nullptr; }
    // The actor of a live handle of type 1 (slots up to 5999); null otherwise.
    virtual CMDBASE* GetActorBySafeId(const SAFEID& id) { return nullptr; }
    // The actor type registered for an actor class id; -1 when none.
    virtual int32_t ActorTypeOfClass(int32_t classId) const { return -1; }
    // Creates an actor of a registered actor type and enters it in the scene; null when it cannot.
    virtual CMDBASE* CreateActor(int32_t actorType) { return nullptr; }
    // Puts the main camera at the origin with the identity rotation.
    virtual void ResetMainCamera() {}

    void Lock() { ++m_lockCount; }
    void Unlock()
    {
        if (m_lockCount > 0 && --m_lockCount == 0)
            FlushDeferredDeletions();
    }
    bool IsLocked() const { return m_lockCount > 0; }

protected:
    virtual void FlushDeferredDeletions() {}

private:
    int m_lockCount = 0;
};

} // namespace vossik
