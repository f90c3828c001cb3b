// A list of functions without arguments, run in the order added; an owner may put its own entry in
// front. Platform layers and the game register themselves through these lists.
#include "core/base/CallbackList.h"

#include "platform/Assert.h"

namespace vossik {

// The lists the start-up runs, in its order: process start, class registration, actor types,
// resource managers, resource setup.
CALLBACKLIST StartupCallbacks;
CALLBACKLIST ClassRegistrationCallbacks;
CALLBACKLIST ActorTypeCallbacks;
CALLBACKLIST ResourceManagerCallbacks;
CALLBACKLIST ResourceSetupCallbacks;

void CALLBACKLIST::Append(Function fn)
{
    VSK_ASSERT(!m_running, "a callback list is changed while it runs");
    auto* node = new CALLBACKNODE{m_last, nullptr, fn};
    if (m_last)
        m_last->next = node;
    else
        m_first = node;
    m_last = node;
    ++m_count;
}

void CALLBACKLIST::Prepend(Function fn)
{
    VSK_ASSERT(!m_running, "a callback list is changed while it runs");
    auto* node = new CALLBACKNODE{nullptr, m_first, fn};
    if (m_first)
        m_first->previous = node;
    else
        m_last = node;
    m_first = node;
    ++m_count;
}

// Runs every entry once, first to last; an entry must not change the list it runs in.
void CALLBACKLIST::Run() const
{
    VSK_ASSERT(Validate(), "a callback list's links are broken");
    VSK_ASSERT(!m_running, "a callback list is run from one of its own entries");
    m_running = true;
    for (const CALLBACKNODE* n = m_first; n; n = n->next)
        n->function();
    m_running = false;
}

// Frees every node; the list can be filled again.
void CALLBACKLIST::Clear()
{
    VSK_ASSERT(!m_running, "a callback list is changed while it runs");
    while (m_first) {
        CALLBACKNODE* next = m_first->next;
        delete m_first;
        m_first = next;
    }
    m_last = nullptr;
    m_count = 0;
}

bool CALLBACKLIST::Validate(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if ((m_first == nullptr) != (m_last == nullptr))
        return fail("one end of the list is set and the other not");
    if (m_first && m_first->previous)
        return fail("the first entry has an entry before it");
    if (m_last && m_last->next)
        return fail("the last entry has an entry after it");
    // A walk longer than the count has left the list or runs in a circle: stop there.
    size_t forward = 0;
    const CALLBACKNODE* before = nullptr;
    for (const CALLBACKNODE* n = m_first; n; before = n, n = n->next) {
        if (++forward > m_count)
            return fail("the list holds more entries than its count, or runs in a circle");
        if (n->previous != before)
            return fail("an entry's links disagree");
    }
    if (forward != m_count)
        return fail("the list holds fewer entries than its count");
    if (before != m_last)
        return fail("the walk from the first entry does not end at the last");
    return true;
}

} // namespace vossik
