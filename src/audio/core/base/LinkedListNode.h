#pragma once
#include <cstdint>

namespace SONO {

// Intrusive doubly linked list node; an empty node, and a list head, points to itself.
class LinkedListNode {
public:
    LinkedListNode* next = this;
    LinkedListNode* prev = this;
    void* data = nullptr;

    constexpr LinkedListNode() = default;
    LinkedListNode(const LinkedListNode&) = delete;
    LinkedListNode& operator=(const LinkedListNode&) = delete;

    void initNode() { next = prev = this; data = nullptr; }
    bool isEmpty() const { return next == this; }
    void removeNode();
    void addAfter(LinkedListNode* node);  // links this right after node
    void addBefore(LinkedListNode* node); // links this right before node
    void addToTail(LinkedListNode& head) { addBefore(&head); }
    void addToHead(LinkedListNode& head) { addAfter(&head); }
    bool isInList(const LinkedListNode& head) const;
    int count() const; // when used as a head
    // Whether the list headed here is whole: links that agree both ways, back to the head within
    // limit nodes (so a circle that misses the head ends too). *count gets the nodes walked.
    bool checkList(int limit, int* count = nullptr) const;
};

// Node kept in a list sorted by an unsigned priority; a head carries 0xFFFFFFFF.
class SortedLinkedListNode : public LinkedListNode {
public:
    uint32_t priority = 0xFFFFFFFFu;

    // Inserts before the first node whose priority is greater, so equal priorities keep their order.
    void addSorted(SortedLinkedListNode& head, uint32_t newPriority);
    // checkList of the list headed here, and its priorities never falling from the head on.
    bool checkSorted(int limit, int* count = nullptr) const;
};

} // namespace SONO
