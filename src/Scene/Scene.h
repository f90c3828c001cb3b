#pragma once
#include "core/IScene.h"
#include "core/SafeIndex.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vossik {

class ACTOR;
inline constexpr int kSceneActorCapacity = 6000;
using ACTORTABLE = SAFEINDEX<ACTOR, SAFEID_ACTOR, kSceneActorCapacity, 569>;

// The scene of actors. Removal of an actor requested while the scene is locked is deferred to
// the Unlock that ends the iteration.
class SCENE : public ISCENE {
public:
    // Runs the actor-type registrations once; a second call reports and returns false.
    bool Setup() override;
    void Update(float gameStep, float gameTime) override {}

    SCENE();
    ~SCENE() override;

    // A plain actor of any type, entered in the actor table (the handle stays null when the
    // table is full).
    CMDBASE* CreateActor(int32_t actorType) override;
    // The actor of a live handle whose slot is below 6000; null otherwise.
    CMDBASE* GetActorBySafeId(const SAFEID& id) override;
    // Takes the actor out of the table and deletes it now.
    void DestroyActor(ACTOR* actor);

    void RequestActorRemoval(uint32_t actorId);
    bool IsSetUp() const { return m_setUp; }

protected:
    // Deletes one actor now.
    virtual void DeleteActor(uint32_t actorId) {}
    void FlushDeferredDeletions() override;

private:
    bool m_setUp = false;
    std::unique_ptr<ACTORTABLE> m_actors;
    std::vector<uint32_t> m_deferred;
};

// Sets the scene layer's engine default in the factory table.
void InstallSceneDefaults();

} // namespace vossik
