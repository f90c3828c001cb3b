#pragma once
#include "core/IScene.h"

#include <cstdint>
#include <vector>

namespace vossik {

// The scene of actors. Removal of an actor requested while the scene is locked is deferred to
// the Unlock that ends the iteration.
class SCENE : public ISCENE {
public:
    // Runs the actor-type registrations once; a second call reports and returns false.
    bool Setup() override;
    void Update(float gameStep, float gameTime) override {}

    void RequestActorRemoval(uint32_t actorId);
    bool IsSetUp() const { return m_setUp; }

protected:
    // Deletes one actor now.
    virtual void DeleteActor(uint32_t actorId) {}
    void FlushDeferredDeletions() override;

private:
    bool m_setUp = false;
    std::vector<uint32_t> m_deferred;
};

// Sets the scene layer's engine default in the factory table.
void InstallSceneDefaults();

} // namespace vossik
