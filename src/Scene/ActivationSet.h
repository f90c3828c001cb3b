#pragma once
#include "core/SafeId.h"

#include <cstdint>
#include <vector>

namespace vossik {

// The actors whose activation follows an occluding box: those with Activation or Deactivation
// UseOccludingBox. Until camera volumes can be visited, every member counts as lying in a volume
// each frame; only MarkVolumes changes when they can. Main thread only.
class ACTIVATIONSET {
public:
    void AddMember(const SAFEID& id);
    void RemoveMember(const SAFEID& id);
    // The member moved: its place is looked at again at the next pass.
    void MarkDirty(const SAFEID& id);
    bool IsMember(const SAFEID& id) const;
    int32_t MemberCount() const { return int32_t(m_members.size()); }
    int32_t DirtyCount() const { return m_dirtyCount; }
    // Sets the in-volume bit (0x02) in the flag byte of every member in a volume this frame.
    void MarkVolumes(uint8_t* actorFlags, int32_t capacity);

private:
    // Levels hold thousands of members: m_place (by table position) finds a member's place in
    // m_members without a search. One member per position: a live actor owns its position.
    std::vector<SAFEID> m_members;
    std::vector<int32_t> m_place; // -1: no member at that position
    int32_t m_dirtyCount = 0;
};

} // namespace vossik
