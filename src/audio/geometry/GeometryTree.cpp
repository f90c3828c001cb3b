// A bounding-volume tree over boxes of polygons or geometries, rebuilt lazily after changes, and
// the segment walk over it.
#include "audio/geometry/GeometryTree.h"
#include "platform/Assert.h"

#include <algorithm>

namespace SONO {

// Grows the box to hold b as well.
void GeometryBox::include(const GeometryBox& b)
{
    for (int a = 0; a < 3; ++a) {
        min[a] = std::min(min[a], b.min[a]);
        max[a] = std::max(max[a], b.max[a]);
    }
}

// Slabs: the part of [0, 1] inside each pair of faces, narrowed axis by axis; a segment parallel
// to an axis must lie between that axis's faces.
bool segmentTouchesBox(const GeometryBox& box, const float from[3], const float to[3])
{
    float t0 = 0.0f, t1 = 1.0f;
    for (int a = 0; a < 3; ++a) {
        const float d = to[a] - from[a];
        if (d == 0.0f) {
            if (from[a] < box.min[a] || from[a] > box.max[a])
                return false;
            continue;
        }
        float ta = (box.min[a] - from[a]) / d;
        float tb = (box.max[a] - from[a]) / d;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

int GeometryTree::add(const GeometryBox& box, void* item)
{
    int slot;
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slot = int(items_.size());
        items_.emplace_back();
    }
    items_[size_t(slot)] = Item{box, item, true};
    dirty_ = true;
    return slot;
}

void GeometryTree::setBox(int slot, const GeometryBox& box)
{
    VSK_ASSERT(slot >= 0 && size_t(slot) < items_.size() && items_[size_t(slot)].used, "a box set on a slot not in use");
    items_[size_t(slot)].box = box;
    dirty_ = true;
}

void GeometryTree::setItem(int slot, void* item)
{
    VSK_ASSERT(slot >= 0 && size_t(slot) < items_.size() && items_[size_t(slot)].used, "an item set on a slot not in use");
    items_[size_t(slot)].data = item;
}

void GeometryTree::remove(int slot)
{
    if (slot < 0 || size_t(slot) >= items_.size() || !items_[size_t(slot)].used)
        return;
    items_[size_t(slot)] = Item{};
    freeSlots_.push_back(slot);
    dirty_ = true;
}

void GeometryTree::clear()
{
    items_.clear();
    freeSlots_.clear();
    order_.clear();
    nodes_.clear();
    dirty_ = true;
}

bool GeometryTree::bounds(GeometryBox* box)
{
    bool any = false;
    for (const Item& it : items_) {
        if (!it.used)
            continue;
        if (!any)
            *box = it.box;
        else
            box->include(it.box);
        any = true;
    }
    return any;
}

// Rebuilds the whole tree from the items in use. Cheap enough to do on the first query after any
// change, as geometry changes rarely and queries come in batches.
void GeometryTree::build()
{
    order_.clear();
    nodes_.clear();
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].used)
            order_.push_back(int(i));
    VSK_ASSERT(order_.size() + freeSlots_.size() == items_.size(), "a slot both free and in use, or neither");
    if (!order_.empty()) {
        nodes_.reserve(order_.size() * 2 / kLeafItems + 2);
        buildNode(0, int(order_.size()));
    }
    dirty_ = false;
}

// Builds the node over order_[first, first + count): the box of its items, a leaf of up to
// kLeafItems items, else a split at the median of the items' centres along the box's longest
// axis. nth_element orders the range only as far as the split needs. Returns the node's index;
// nodes are addressed by index, as the recursion grows nodes_ and may move it.
int GeometryTree::buildNode(int first, int count)
{
    const int index = int(nodes_.size());
    nodes_.emplace_back();
    GeometryBox box = items_[size_t(order_[size_t(first)])].box;
    for (int i = 1; i < count; ++i)
        box.include(items_[size_t(order_[size_t(first + i)])].box);
    nodes_[size_t(index)].box = box;
    if (count <= kLeafItems) {
        nodes_[size_t(index)].first = first;
        nodes_[size_t(index)].count = count;
        return index;
    }
    int axis = 0;
    float extent[3];
    for (int a = 0; a < 3; ++a)
        extent[a] = box.max[a] - box.min[a];
    if (extent[1] > extent[axis])
        axis = 1;
    if (extent[2] > extent[axis])
        axis = 2;
    const int half = count / 2;
    auto begin = order_.begin() + first;
    std::nth_element(begin, begin + half, begin + count, [&](int a, int b) {
        const Item& x = items_[size_t(a)];
        const Item& y = items_[size_t(b)];
        return x.box.min[axis] + x.box.max[axis] < y.box.min[axis] + y.box.max[axis];
    });
    const int left = buildNode(first, half);
    const int right = buildNode(first + half, count - half);
    nodes_[size_t(index)].left = left;
    nodes_[size_t(index)].right = right;
    return index;
}

bool GeometryTree::testLine(Callback callback, void* user, const float from[3], const float to[3])
{
    if (dirty_)
        build();
    if (nodes_.empty())
        return true;
    stack_.clear();
    stack_.push_back(0);
    while (!stack_.empty()) {
        const Node& n = nodes_[size_t(stack_.back())];
        stack_.pop_back();
        if (!segmentTouchesBox(n.box, from, to))
            continue;
        if (n.left < 0) {
            for (int i = 0; i < n.count; ++i) {
                const Item& it = items_[size_t(order_[size_t(n.first + i)])];
                if (segmentTouchesBox(it.box, from, to) && !callback(it.data, user, from, to))
                    return false;
            }
            continue;
        }
        stack_.push_back(n.right);
        stack_.push_back(n.left);
    }
    return true;
}

} // namespace SONO
