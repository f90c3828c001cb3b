#pragma once
#include <cstdint>
#include <vector>

// Boxes of items (polygons of a geometry, or the geometries of a world) in a bounding-volume
// tree for segment walks. Items are added or changed freely; the tree is built again by the
// next walk after a change, top down, splitting each node's items at the median of their
// centres on the node's longest axis, so a walk visits only the nodes the segment crosses.
// Not thread-safe: the geometry manager's lock guards it.
namespace SONO {

struct GeometryBox {
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};
    void include(const GeometryBox& b);
};

class GeometryTree {
public:
    // Offered every item whose box the segment touches; false stops the walk.
    using Callback = bool (*)(void* item, void* user, const float from[3], const float to[3]);

    // Stores a box and its item in a free slot (one a removed item left, else a new one): the
    // item's handle until removed. The tree is rebuilt on the next query.
    int add(const GeometryBox& box, void* item);
    void setBox(int slot, const GeometryBox& box);
    void setItem(int slot, void* item);
    void remove(int slot); // the slot is reused by a later add; a slot not in use is ignored
    void clear();
    int itemCount() const { return int(items_.size()) - int(freeSlots_.size()); }
    bool bounds(GeometryBox* box); // the union of every item; false when empty

    // Walks the segment from..to; answers false when a callback stopped it.
    // Branches whose box the segment misses are skipped whole. One walk at a time: the stack is a
    // member so a walk allocates nothing once it has grown.
    bool testLine(Callback callback, void* user, const float from[3], const float to[3]);

private:
    struct Item {
        GeometryBox box;
        void* data = nullptr;
        bool used = false;
    };
    struct Node {
        GeometryBox box;
        int left = -1, right = -1; // inner node: children; leaf: -1
        int first = 0, count = 0;  // leaf: a range of order_
    };
    static constexpr int kLeafItems = 4;

    void build();
    int buildNode(int first, int count);

    std::vector<Item> items_;
    std::vector<int> freeSlots_;
    std::vector<int> order_; // item slots, grouped by leaf
    std::vector<Node> nodes_;
    std::vector<int> stack_;
    bool dirty_ = true;
};

// Whether the segment from + t (to - from), t in [0, 1], touches the box (touching its faces
// counts).
bool segmentTouchesBox(const GeometryBox& box, const float from[3], const float to[3]);

} // namespace SONO
