#pragma once
// A scene actor that carries level geometry: it sits in the game's quadtree, is a floor unless
// told otherwise, takes the physics template of its kind and, when dynamic, hands its colliders
// to the navigation mesh on request. Template "PLATFORM", tag "PLAT". Main thread.
#include "Resources/kinds/ActorResourcesMaster.h"
#include "Scene/Actor.h"
#include "animation/AnimationTemplates.h"
#include "collision/QuadTreeEntry.h"
#include "core/objects/CmdInfo.h"
#include "game/common/GameClassType.h"

#include <cstdint>

namespace vossik {

enum PLATFORMTYPE : int32_t { PLATFORM_STATIC = 0, PLATFORM_DYNAMIC = 1 };
extern const char kPlatformTypeNames[3][kEnumNameField];

class PLATFORMMASTER : public ACTORRESOURCESMASTER {
public:
    static constexpr const char* kTag = "PLAT";

    using ACTORRESOURCESMASTER::ACTORRESOURCESMASTER;
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* other) override;

    int32_t GetMyType() const { return m_myType; }
    virtual void SetMyType(int32_t v) { m_myType = v; }
    bool GetUseForFloor() const { return m_useForFloor; }
    virtual void SetUseForFloor(bool on) { m_useForFloor = on; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_myType = PLATFORM_STATIC;
    bool m_useForFloor = true;
};

using PLATFORMMANAGER = TEMPLATEKINDMANAGER<PLATFORMMASTER>;

class PLATFORM : public ACTOR {
public:
    PLATFORM();
    // Leaves its quadtree node.
    ~PLATFORM() override;
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];

    bool CopyFrom(CMDBASE* source) override;
    // Resolves a template named before it existed; active from the level's start, never
    // deactivated by occlusion.
    void OnCreate() override;
    void SetResources(int32_t slot, const LITESTRING& text) override;
    void OnActivate() override;
    void OnDeactivate() override;

    // Applies a platform template at once, created or not: its resources, box corners, type and
    // floor flag; an empty name drops the reference and keeps the values.
    virtual void SetPlatformTemplate(const LITESTRING& name);
    // STATIC and DYNAMIC choose the physics template; other values only store.
    virtual void SetMyType(int32_t v);
    virtual void SetUseForFloor(bool on);
    // A dynamic platform hands its colliders to the navigation mesh; false for a static one.
    virtual bool RequestNavmeshUpdate();
    // RequestNavmeshUpdate() registers a dynamic platform's obstacles where it stands now.
    void CmdRequestNavmeshUpdate(SRESULT& result, const CMDARGS& args);

    const LITESTRING& GetPlatformTemplate() const { return platformTemplateName; }
    int32_t GetMyType() const { return myType; }
    bool GetUseForFloor() const { return Flag(kActorFloor); }
    PLATFORMMASTER* GetMaster() const { return master; }

    LITESTRING platformTemplateName;
    int32_t myType = PLATFORM_STATIC;
    PLATFORMMASTER* master = nullptr; // not owned
    QUADTREEENTRY quadEntry;

private:
    void LeaveQuadTree();
};

} // namespace vossik
