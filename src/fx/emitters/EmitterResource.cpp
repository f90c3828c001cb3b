// An emitter on an actor: runs its template's emission schedule (a burst, or launches at a random
// rate for a random time, with an optional head start), owns the launched items (newest first) and
// steps them every frame, giving back those whose life is over.
#include "fx/emitters/EmitterResource.h"

#include "core/kernel/FrameClock.h"
#include "fx/emitters/EmittedResource.h"
#include "fx/emitters/EmitterMaster.h"
#include "math/FloatRange.h"
#include "platform/Assert.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstring>

namespace vossik {

namespace {

// A random value in the range.
float Draw(const VECTOR2& range) { return FLOATRANGE{range.x, range.y}.GetRandom(); }

// The game step of this frame.
float FrameStep() { return KernelClock().gameStep; }

} // namespace

EMITTERRESOURCE::EMITTERRESOURCE(RESOURCEMASTER* master)
    : ATTACHABLERESOURCE(master), m_template(static_cast<EMITTERMASTER*>(master))
{
    // One flag per picture point, sized from the template.
    const EMITTERMASTER* t = Template();
    SizeFlags(t ? t->PointCount() : 0);
}

EMITTERRESOURCE::~EMITTERRESOURCE()
{
    ReleaseAllItems();
    EMITTERRESOURCE::Release();
}

EMITTERMANAGER* EMITTERRESOURCE::Manager() const { return static_cast<EMITTERMANAGER*>(manager); }

// Sizes the picture flags to count points and clears them.
void EMITTERRESOURCE::SizeFlags(int32_t count)
{
    if (count < 0)
        count = 0;
    if (count != m_pointCount) {
        m_pointFlags.reset();
        m_pointCount = count;
        if (count > 0)
            m_pointFlags = std::make_unique<uint8_t[]>(size_t(count));
    }
    if (m_pointFlags)
        std::memset(m_pointFlags.get(), 0, size_t(m_pointCount));
}

// Back to a stopped emitter with no launches.
void EMITTERRESOURCE::ResetState()
{
    emissionTime = 0.0f;
    nextLaunch = 0.0f;
    headStartStep = 0.0f;
    emitting = false;
    color = RGB();
    headStartDone = false;
    inHeadStart = false;
    launched = 0;
}

// Each use starts with no items and a clean schedule.
void EMITTERRESOURCE::OnAcquire()
{
    ATTACHABLERESOURCE::OnAcquire();
    ReleaseAllItems();
    ResetState();
    const EMITTERMASTER* t = Template();
    SizeFlags(t ? t->PointCount() : 0);
}

void EMITTERRESOURCE::Release()
{
    // Giving the instance back deactivates it, and deactivating a stopped one releases it.
    if (m_releasing)
        return;
    m_releasing = true;
    ReleaseAllItems();
    ATTACHABLERESOURCE::Release();
    m_releasing = false;
}

// Activation takes the template's colour and starts emitting; the head start runs once more.
void EMITTERRESOURCE::OnActivate()
{
    if (const EMITTERMASTER* t = Template())
        color = t->GetMultiplyColor();
    StartEmission();
    headStartDone = false;
}

// Emission runs for a random time to live (0: no end); the first launch is due at once.
void EMITTERRESOURCE::StartEmission()
{
    emitting = true;
    const EMITTERMASTER* t = Template();
    emissionTime = t ? Draw(t->GetTimeToLive()) : 0.0f;
    nextLaunch = 0.0f;
    if (m_pointFlags)
        std::memset(m_pointFlags.get(), 0, size_t(m_pointCount));
    launched = 0;
}

// A stopped emitter is given back on deactivation; its items always go.
void EMITTERRESOURCE::Deactivate()
{
    if (!emitting && !m_releasing)
        Release();
    emitting = false;
    ReleaseAllItems();
}

// On detach the emitter stops emitting and lets its items live out, unless the template kills them.
void EMITTERRESOURCE::Remove()
{
    if (!Active()) {
        Release();
        return;
    }
    const EMITTERMASTER* t = Template();
    if (t && t->GetKillResourceOnDetach())
        Release();
    emitting = false;
}

void EMITTERRESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    EMITTERMASTER* t = Template();
    if (!Active() || !InUse() || !t)
        return;
    // The head start advances the emitter in steps of 0.1 s for the template's initial emit time,
    // within the first frame.
    float headStart = 0.0f;
    if (!headStartDone && t->GetInitialEmitTime() > 0.0f) {
        inHeadStart = true;
        headStartStep = 0.1f;
        headStart = t->GetInitialEmitTime();
    }
    for (;;) {
        // A big emission launches its count at once and stops emitting.
        if (emitting && t->GetOneBigEmission() > 0) {
            for (int32_t i = 0; i < t->GetOneBigEmission(); ++i)
                EmitOne();
            emitting = false;
        }
        const float dt = inHeadStart ? headStartStep : FrameStep();
        if (!(dt > 0.0f))
            return;
        if (emitting) {
            nextLaunch -= dt;
            // A rate so high that the interval vanishes beside the countdown would never end
            // the loop; more launches than the pool holds cannot succeed anyway.
            int32_t guard = EMITTERMANAGER::kItemsPerBlock * EMITTERMANAGER::kMaxBlocks;
            while (nextLaunch <= 0.0f && guard-- > 0) {
                EmitOne();
                ScheduleNextEmission();
            }
        // A stopped emitter with no items left gives itself back.
        } else if (!m_items) {
            Release();
            return;
        }
        EMITTEDRESOURCE::StepAll(m_items, EMITTEDPASS(*this, dt));
        VSK_ASSERT(ValidateItems(), "an emitter's item list is broken after its step");
        if (inHeadStart && headStart > 0.0f) {
            headStart -= 0.1f;
            headStartDone = true;
            continue;
        }
        break;
    }
    inHeadStart = false;
    // The emission time counts down by the real frame step.
    if (emissionTime > 0.0f) {
        emissionTime -= FrameStep();
        if (emissionTime <= 0.0f)
            emitting = false;
    }
}

// The item joins the front of the list.
void EMITTERRESOURCE::EmitOne()
{
    EMITTERMASTER* t = Template();
    EMITTERMANAGER* pool = Manager();
    if (!t || !pool)
        return;
    if (t->GetMaxGlobalParticles() > 0 && t->liveCount >= t->GetMaxGlobalParticles())
        return;
    ++t->liveCount;
    EMITTEDRESOURCE* item = pool->TakeItem();
    if (!item) {
        --t->liveCount;
        return;
    }
    // Counted before the birth, which picks the picture point from the launches before it.
    item->Birth(*this);
    item->lightMask = lightMask;
    item->next = m_items;
    item->previous = nullptr;
    if (m_items)
        m_items->previous = item;
    m_items = item;
    ++m_liveItems;
    ++launched;
}

// The next launch is due one interval later: one over a random rate (at least 0.0001 per second).
void EMITTERRESOURCE::ScheduleNextEmission()
{
    const EMITTERMASTER* t = Template();
    float r = t ? Draw(t->GetRate()) : 0.0f;
    if (r < 0.0001f)
        r = 0.0001f;
    nextLaunch += 1.0f / r;
}

// Unlinks an item, lowers both counts and gives the item back to the pool.
void EMITTERRESOURCE::ReleaseItem(EMITTEDRESOURCE* item)
{
    if (!item)
        return;
    VSK_ASSERT(item->owner == this && m_liveItems > 0, "an item released by an emitter that does not hold it");
    VSK_ASSERT(item->previous ? item->previous->next == item : m_items == item,
               "an item released with a broken back link");
    if (item->previous)
        item->previous->next = item->next;
    else if (m_items == item)
        m_items = item->next;
    if (item->next)
        item->next->previous = item->previous;
    item->next = item->previous = nullptr;
    --m_liveItems;
    if (EMITTERMASTER* t = Template())
        --t->liveCount;
    if (EMITTERMANAGER* pool = Manager())
        pool->ReturnItem(item);
}

void EMITTERRESOURCE::ReleaseAllItems()
{
    while (m_items)
        ReleaseItem(m_items);
}

bool EMITTERRESOURCE::ValidateItems(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (m_items && m_items->previous)
        return fail("the first item has an item before it");
    int32_t count = 0;
    for (const EMITTEDRESOURCE* item = m_items; item; item = item->next) {
        // More than the live count means a circle or uncounted items; stop before walking forever.
        if (++count > m_liveItems)
            return fail("the list holds more items than its count, or runs in a circle");
        if (item->owner != this)
            return fail("an item on the list belongs to another emitter");
        if (item->next && item->next->previous != item)
            return fail("an item's links disagree");
    }
    return count == m_liveItems ? true : fail("the list holds fewer items than its count");
}

// A point is free when its flag has the pass's parity: each pass flips it, so no flags are cleared.
int32_t EMITTERRESOURCE::PickPicturePoint()
{
    const EMITTERMASTER* t = Template();
    const int32_t n = std::min(m_pointCount, t ? t->PointCount() : 0);
    if (n <= 0 || !m_pointFlags)
        return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t pass = launched / n;
        const uint8_t parity = uint8_t(pass & 1);
        const int32_t left = n - launched % n;
        int32_t rank = left > 1 ? 1 + int32_t(int64_t(Random15()) * left / 32768) : 1;
        int32_t lastFree = -1;
        for (int32_t i = 0; i < n; ++i) {
            if (m_pointFlags[size_t(i)] != parity)
                continue;
            lastFree = i;
            if (--rank == 0)
                return i;
        }
        // Fewer free points than launches left in the pass: a launch that took no point, or
        // flags sized to an older picture.
        if (lastFree >= 0)
            return lastFree;
        // None free: the next pass starts.
        launched = (pass + 1) * n;
    }
    return -1;
}

// Marks a point used in the current pass (or unused, for the next).
void EMITTERRESOURCE::FlipPoint(int32_t index)
{
    if (index >= 0 && index < m_pointCount && m_pointFlags)
        m_pointFlags[size_t(index)] ^= 1u;
}

} // namespace vossik
