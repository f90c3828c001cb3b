#pragma once

// Walks a doubly linked list whose links live in its entries, for the Validate() of such lists.
namespace vossik {

enum class LISTFAULT { NONE, LINKS, UNMARKED, CIRCLE };

// The first fault from the head: an entry whose back link is not the entry before it, an entry not
// marked as listed, or a run that comes round again (a second walk two steps a turn meets the first
// only in a circle).
template <class T>
LISTFAULT CheckLinkedList(const T* head, T* T::*next, T* T::*prev, bool T::*listed)
{
    const T* before = nullptr;
    const T* fast = head;
    for (const T* at = head; at; at = at->*next) {
        if (at->*prev != before)
            return LISTFAULT::LINKS;
        if (!(at->*listed))
            return LISTFAULT::UNMARKED;
        before = at;
        fast = fast && fast->*next ? (fast->*next)->*next : nullptr;
        if (fast && fast == at->*next)
            return LISTFAULT::CIRCLE;
    }
    return LISTFAULT::NONE;
}

} // namespace vossik
