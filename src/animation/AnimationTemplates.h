#pragma once
// Registration of the character data templates (clips, attacks, combos, camera moves, collision
// queries, ragdolls) and the one manager class their kinds share.
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceManager.h"
#include "core/objects/RunnerRegistry.h"

namespace vossik {

class ANIMATIONMASTER;
class ATTACKMASTER;
class COMBOMASTER;
class CAMERAANIMATIONMASTER;
class COLLISIONQUERYMASTER;
class RAGDOLLMASTER;

// The class's id, registering it first when the registry does not hold it under that id and name
// (a kind built before the class-registration pass, or a registry reset since); the undefined id
// when the registration fails.
int32_t EnsureTemplateClass(RUNNERCLASS& cls);
// Registers the six template classes in order, those not registered yet, so once per
// registration pass however many times it was installed; a class-registration callback.
void RegisterAnimationTemplateClasses();
// Appends that registration to the class-registration callbacks.
void InstallAnimationTemplates();
// The factory of "ANIMATION", "ATTACK", "COMBO", "CAMERAANIMATION", "COLLISIONQUERY" or
// "RAGDOLL"; null for any other kind.
KINDFACTORY AnimationTemplateKindFactory(const char* typeName);

// The manager of one template kind: MASTER names its class (s_runner) and tag (kTag).
template <class MASTER>
class TEMPLATEKINDMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override
    {
        EnsureTemplateClass(MASTER::s_runner);
        return new MASTER(name, this);
    }
    const char* GetTypeCode() const override { return MASTER::kTag; }
    int32_t GetTypeId() const override { return EnsureTemplateClass(MASTER::s_runner); }
};

using ANIMATIONMANAGER = TEMPLATEKINDMANAGER<ANIMATIONMASTER>;
using ATTACKMANAGER = TEMPLATEKINDMANAGER<ATTACKMASTER>;
using COMBOMANAGER = TEMPLATEKINDMANAGER<COMBOMASTER>;
using CAMERAANIMATIONMANAGER = TEMPLATEKINDMANAGER<CAMERAANIMATIONMASTER>;
using COLLISIONQUERYMANAGER = TEMPLATEKINDMANAGER<COLLISIONQUERYMASTER>;
using RAGDOLLMANAGER = TEMPLATEKINDMANAGER<RAGDOLLMASTER>;

} // namespace vossik
