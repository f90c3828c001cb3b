// A list of functions without arguments, run in the order added; an owner may put its own entry in
// front. Platform layers and the game register themselves through these lists.
#include "core/CallbackList.h"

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
    auto* node = new CALLBACKNODE{m_last, nullptr, fn};
    if (m_last)
        m_last->next = node;
    else
        m_first = node;
    m_last = node;
}

void CALLBACKLIST::Prepend(Function fn)
{
    auto* node = new CALLBACKNODE{nullptr, m_first, fn};
    if (m_first)
        m_first->previous = node;
    else
        m_last = node;
    m_first = node;
}

// Runs every entry once, first to last; an entry must not change the list it runs in.
void CALLBACKLIST::Run() const
{
    for (const CALLBACKNODE* n = m_first; n; n = n->next)
        n->function();
}

// Frees every node; the list can be filled again.
void CALLBACKLIST::Clear()
{
    while (m_first) {
        CALLBACKNODE* next = m_first->next;
        delete m_first;
        m_first = next;
    }
    m_last = nullptr;
}

} // namespace vossik
