#pragma once
#include "Resources/system/AttachableResource.h"
#include "core/base/Rgb.h"

#include <cstdint>
#include <memory>

namespace vossik {

class EMITTERMASTER;
class EMITTERMANAGER;
class EMITTEDRESOURCE;

// An emitter on an actor: runs its template's emission schedule (a burst, or launches at a
// random rate for a random time, with an optional head start), owns the launched items (newest
// first) and steps them every frame, giving back those whose life is over.
class EMITTERRESOURCE : public ATTACHABLERESOURCE {
public:
    explicit EMITTERRESOURCE(RESOURCEMASTER* master);
    ~EMITTERRESOURCE() override;

    void OnAcquire() override;
    // Every item given back, then the instance.
    void Release() override;
    void OnActivate() override;
    void Deactivate() override;
    void Step() override;
    void Remove() override;

    void StartEmission();
    // Launches one item unless the template's limit is reached or the pool is empty.
    void EmitOne();
    void ScheduleNextEmission();
    void ReleaseItem(EMITTEDRESOURCE* item);
    void ReleaseAllItems();
    // The index of the next picture point, a random one of those not yet used in this pass (so
    // every point is used once per pass), below both this instance's flag count and the
    // template's point count; -1 when there is none.
    int32_t PickPicturePoint();
    void FlipPoint(int32_t index);

    EMITTERMASTER* Template() const { return m_template; }
    EMITTERMANAGER* Manager() const;
    EMITTEDRESOURCE* FirstItem() const { return m_items; }
    int32_t LiveItems() const { return m_liveItems; }
    // Whether the item list is whole: linked both ways from a first item with none before it,
    // every item this emitter's, and as many as the live count. O(items); *why names the first
    // fault.
    bool ValidateItems(const char** why = nullptr) const;
    int32_t PointFlagCount() const { return m_pointCount; }
    const uint8_t* PointFlags() const { return m_pointFlags.get(); }

    float emissionTime = 0.0f;
    float nextLaunch = 0.0f;
    bool emitting = false;
    RGB color;
    bool headStartDone = false;
    bool inHeadStart = false;
    float headStartStep = 0.0f;
    int32_t launched = 0;

private:
    void ResetState();
    void SizeFlags(int32_t count);

    EMITTERMASTER* m_template; // the master pointer as the class it is
    EMITTEDRESOURCE* m_items = nullptr;
    int32_t m_liveItems = 0;
    int32_t m_pointCount = 0;
    std::unique_ptr<uint8_t[]> m_pointFlags;
    bool m_releasing = false;
};

} // namespace vossik
