// A list of functions without arguments, run in the order added; an owner may put its own entry in
// front. Platform layers and the game register themselves through these lists.
#include "core/CallbackList.h"

namespace vossik {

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

void CALLBACKLIST::Run() const
{
    for (const CALLBACKNODE* n = m_first; n; n = n->next)
        n->function();
}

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
