#pragma once
// An invisible wall across which a FIXEDVIEW camera's focus may not go: a segment on the ground
// along the limit's right axis, its scale x wide, the allowed side along its forward axis.
// Optionally in force only while one of up to four named overrides is. Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"
#include "game/common/GameClassType.h"
#include "game/cameras/CameraBehavior.h"

#include <vector>

namespace vossik {

class CAMERALIMIT : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static constexpr int32_t kOverrideSlots = 4;

    CAMERALIMIT();
    // Leaves the list of active limits.
    ~CAMERALIMIT() override;
    bool CopyFrom(CMDBASE* source) override;
    void OnCreate() override;
    // Goes to the head of the active list, then resolves its names up to the first empty one.
    void OnActivate() override;
    void OnDeactivate() override;

    // Resolves the name while active (an unknown one is reported), then stores it; the names
    // grow in blocks of four.
    virtual void SetOverrideName(int32_t index, const LITESTRING& name);
    const LITESTRING& GetOverrideName(int32_t index) const;

    // Moves target and eye of the view back onto the wall's allowed side.
    void Apply(CAMERASTATE& view, const SAFEID& activeOverride) const;
    // Every active limit, most recently activated first.
    static void ApplyAll(CAMERASTATE& view, const SAFEID& activeOverride);
    static CAMERALIMIT* FirstActive() { return s_head; }
    CAMERALIMIT* NextActive() const { return m_next; }
    // Whether the active list is whole: linked both ways, every entry marked linked, no circle.
    // Checked after each link and unlink in the test build; *why names a fault.
    static bool ValidateActive(const char** why = nullptr);

    std::vector<LITESTRING> names;
    SAFEID overrides[kOverrideSlots];
    int32_t overrideCount = 0; // leading valid handles

private:
    void Unlink();

    static CAMERALIMIT* s_head;
    CAMERALIMIT* m_prev = nullptr;
    CAMERALIMIT* m_next = nullptr;
    bool m_linked = false;
};

} // namespace vossik
