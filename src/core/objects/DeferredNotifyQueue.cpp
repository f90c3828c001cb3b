// Notifications posted during a frame and delivered as its very last step: each writes a text into
// an attribute of an object. Main thread only.
#include "core/objects/DeferredNotifyQueue.h"

#include "core/objects/AttInfo.h"
#include "core/objects/CmdBase.h"
#include "core/objects/SResult.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>

namespace vossik {

namespace {
constexpr size_t kTextUnits = 511;
} // namespace

DEFERREDNOTIFYQUEUE::~DEFERREDNOTIFYQUEUE()
{
    for (DEFERREDNOTIFY* entry : m_pending)
        delete entry;
    for (DEFERREDNOTIFY* entry : m_processing)
        delete entry;
}

void DEFERREDNOTIFYQUEUE::Post(const char16_t* text, uint32_t element, CMDBASE* target, const char* attributeName)
{
    VSK_ASSERT(OnMainThread(), "a notification posted off the main thread");
    if (!text || !text[0])
        return;
    auto* entry = new DEFERREDNOTIFY();
    entry->text = text;
    // A null target is still queued: its attribute stays null, so Complete writes nothing and only
    // marks the entry done.
    if (target) {
        entry->target = target->id;
        // The attribute row is looked up once, at posting, while the object itself is looked up
        // again from its handle at delivery.
        entry->attribute = target->FindAttribute(attributeName, -1);
    }
    entry->element = element;
    m_pending.push_back(entry);
}

// Writes the text (cut at 511 units) into the attribute element, clamped to its last element.
void DEFERREDNOTIFYQUEUE::Complete(DEFERREDNOTIFY& entry)
{
    CMDBASE* target = entry.attribute ? GetObjectFromSafeId(entry.target) : nullptr;
    if (target && entry.attribute->setter.none) {
        const ATTINFO& row = *entry.attribute;
        int32_t index = 0;
        // With a count of 4, element 2 stays 2 and element 9 becomes 3. The comparison is
        // unsigned, so an element above the int32_t range is clamped too instead of turning
        // negative. A count of 1 or less gives index 0.
        if (row.count > 1)
            index = entry.element >= uint32_t(row.count) ? row.count - 1 : int32_t(entry.element);
        SRESULT value;
        value.SetUnicodeString(entry.text.substr(0, kTextUnits).c_str());
        target->SetAttribute(row, value, index);
    }
    // Reached by skipped entries as well, so neither flag tells whether a text was written.
    entry.done = true;
    entry.result = true;
}

void DEFERREDNOTIFYQUEUE::Process()
{
    VSK_ASSERT(OnMainThread(), "the notifications delivered off the main thread");
    VSK_ASSERT(Validate(), "the deferred notifications are broken");
    ++m_processDepth;
    while (!m_pending.empty()) {
        // The entry leaves the pending list before its setter runs, because that setter may post,
        // which can reallocate the vector, or call Process again, which must not pick up the same
        // entry.
        DEFERREDNOTIFY* entry = m_pending.back();
        m_pending.pop_back();
        m_processing.push_back(entry);
        Complete(*entry);
        // Removed by value and before the delete, so neither list is left holding a freed pointer.
        std::erase(m_processing, entry);
        delete entry;
    }
    --m_processDepth;
}

bool DEFERREDNOTIFYQUEUE::Validate(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    // One entry is delivered at a time, so each running Process holds at most one.
    if (m_processing.size() > size_t(m_processDepth))
        return fail("more entries in delivery than deliveries running");
    std::vector<const DEFERREDNOTIFY*> owned;
    owned.reserve(m_pending.size() + m_processing.size());
    for (const DEFERREDNOTIFY* entry : m_pending) {
        if (!entry)
            return fail("a pending entry is null");
        if (entry->done)
            return fail("a delivered entry is still pending");
        if (entry->text.empty())
            return fail("a pending entry holds no text");
        owned.push_back(entry);
    }
    for (const DEFERREDNOTIFY* entry : m_processing) {
        if (!entry)
            return fail("an entry in delivery is null");
        owned.push_back(entry);
    }
    // Sorting the pointers of both lists together puts equal ones side by side: pending p, q with
    // p also in delivery sorts p next to p, whichever list each came from.
    std::sort(owned.begin(), owned.end());
    if (std::adjacent_find(owned.begin(), owned.end()) != owned.end())
        return fail("an entry is queued twice");
    return true;
}

} // namespace vossik
