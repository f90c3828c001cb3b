#pragma once
#include "core/objects/CmdBase.h"
#include "math/Vector.h"
#include "platform/Assert.h"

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
    // Switches the main camera between orthographic and perspective projection.
    virtual void SetOrthoProjection(bool on) {}
    // Loads a map into the scene; false when it could not be read.
    virtual bool Load(const char* sceneName) { return false; }
    // An actor of the actor type with that name (without case), entered in the scene; null when unknown.
    virtual CMDBASE* CreateActorByTypeName(const char* typeName) { return nullptr; }
    // The actor of that name (without case), or null.
    virtual CMDBASE* FindActorByName(const char* name) { return nullptr; }

    // Actor operations the script commands use.
    virtual void SetActorActive(CMDBASE* actor, bool active) {}
    virtual void AttachActor(CMDBASE* actor, CMDBASE* target) {}
    // An actor of the same type with the source's attributes under the new name; null when it cannot.
    virtual CMDBASE* DuplicateActor(CMDBASE* actor, const char* newName) { return nullptr; }
    virtual VECTOR3 GetActorPos(CMDBASE* actor) { return VECTOR3(); }
    virtual void SetActorPos(CMDBASE* actor, const VECTOR3& position) {}
    // Takes an actor out of the scene: deleted now, or at the last Unlock while locked.
    virtual void RemoveActorObject(CMDBASE* actor) {}

    void Lock() { ++m_lockCount; }
    void Unlock()
    {
        // An Unlock without its Lock would flush removals while an outer walk still runs.
        VSK_ASSERT(m_lockCount > 0, "the scene is unlocked more often than locked");
        if (m_lockCount > 0 && --m_lockCount == 0)
            FlushDeferredDeletions();
    }
    bool IsLocked() const { return m_lockCount > 0; }

protected:
    virtual void FlushDeferredDeletions() {}

private:
    int m_lockCount = 0; // nesting depth of Lock; removals wait while it is above 0
};

// Created and deleted by the kernel.
extern ISCENE* g_Scene;
// The trigger whose command is running (the root name "trigger"); null outside such a run.
extern CMDBASE* g_CurrentTrigger;

} // namespace vossik
