#pragma once
// A destructible placed as a point of interest for the AI: it joins the game's list of active
// markers (at the tail) when activated and leaves it when deactivated; its template's MarkerGroup
// says which behaviour leaves may pick it. Template "MARKER", tag "ITPT". Main thread.
#include "ai/AIGame.h"
#include "game/destructibles/Destructible.h"

#include <cstdint>

namespace vossik {

class MARKERMASTER : public DESTRUCTIBLEMASTER {
public:
    static constexpr const char* kTag = "ITPT";

    using DESTRUCTIBLEMASTER::DESTRUCTIBLEMASTER;
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* other) override;

    int32_t GetMarkerGroup() const { return m_markerGroup; }
    virtual void SetMarkerGroup(int32_t v) { m_markerGroup = v; }
    float GetRadius() const { return m_radius; }
    virtual void SetRadius(float v) { m_radius = v; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_markerGroup = 1; // bit mask
    float m_radius = -1.0f;
};

using MARKERMANAGER = TEMPLATEKINDMANAGER<MARKERMASTER>;

class MARKER : public DESTRUCTIBLE, public IAIMARKER {
public:
    MARKER();
    // Leaves the game's list.
    ~MARKER() override;
    VSK_GAME_RUNNER_TYPE(s_runner, DESTRUCTIBLE)
    VSK_ACTOR_TYPE(DESTRUCTIBLE)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    const char* GetNetName() override { return "MARKER"; }

    bool CopyFrom(CMDBASE* source) override;
    // Joins the list, then the destructible's activation.
    void OnActivate() override;
    void OnDeactivate() override;

    // Applies a marker template at once, created or not; an empty name keeps the one in force. It
    // becomes the destructible template too, so life and resources come from it.
    virtual void SetMarkerTemplate(const LITESTRING& name);
    const LITESTRING& GetMarkerTemplate() const { return markerTemplateName; }

    VECTOR3 GetPosition() const override { return position; }
    bool IsAlive() const override { return alive; }
    SAFEID GetNetId() const override { return netId; }
    // Group 0: a marker without a marker template matches no group.
    int32_t GetMarkerGroup() const override;

    LITESTRING markerTemplateName;
};

} // namespace vossik
