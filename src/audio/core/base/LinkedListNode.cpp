// Intrusive doubly linked list node; an empty node, and a list head, points to itself.
#include "audio/core/base/LinkedListNode.h"
#include "platform/Assert.h"

namespace SONO {

// Leaves whatever list the node is in; a node alone is left alone.
void LinkedListNode::removeNode()
{
    // Reads both neighbours through this node's own links, so it has to come before those links
    // are reset.
    prev->next = next;
    next->prev = prev;
    next = prev = this;
    data = nullptr;
}

// The node must be out of any list first: its old links are overwritten, and former neighbours
// would keep pointing at it.
void LinkedListNode::addAfter(LinkedListNode* node)
{
    next = node->next;
    prev = node;
    // The old successor is reached through node->next, so this has to precede the line that
    // overwrites it.
    node->next->prev = this;
    node->next = this;
}

void LinkedListNode::addBefore(LinkedListNode* node)
{
    next = node;
    prev = node->prev;
    node->prev->next = this;
    node->prev = this;
}

// A walk: lists here are short.
bool LinkedListNode::isInList(const LinkedListNode& head) const
{
    for (const LinkedListNode* n = head.next; n != &head; n = n->next)
        if (n == this)
            return true;
    return false;
}

int LinkedListNode::count() const
{
    int n = 0;
    for (const LinkedListNode* p = next; p != this; p = p->next)
        ++n;
    return n;
}

bool LinkedListNode::checkList(int limit, int* count) const
{
    int n = 0;
    const LinkedListNode* p = this;
    do {
        // The head is checked but not counted: with limit 2, a third node fails. A failure leaves
        // *count unwritten.
        if (p->next->prev != p || (p != this && ++n > limit))
            return false;
        p = p->next;
    } while (p != this);
    if (count)
        *count = n;
    return true;
}

void SortedLinkedListNode::addSorted(SortedLinkedListNode& head, uint32_t newPriority)
{
    VSK_ASSERT(head.priority == 0xFFFFFFFFu, "a sorted list's head without the head's priority");
    priority = newPriority;
    LinkedListNode* n = head.next;
    // Equal priorities are passed: 20 added to 10, 20, 30 lands before 30. The head test ends the
    // walk even for priority 0xFFFFFFFF.
    while (n != &head && static_cast<SortedLinkedListNode*>(n)->priority <= newPriority)
        n = n->next;
    addBefore(n);
}

bool SortedLinkedListNode::checkSorted(int limit, int* count) const
{
    // Goes first because the walk below has no limit and ends only if the links lead back to the
    // head.
    if (!checkList(limit, count))
        return false;
    uint32_t last = 0;
    for (const LinkedListNode* p = next; p != this; p = p->next) {
        const uint32_t k = static_cast<const SortedLinkedListNode*>(p)->priority;
        if (k < last)
            return false;
        last = k;
    }
    return true;
}

} // namespace SONO
