#pragma once
#include "math/BoundsBox.h"
#include "math/Matrix4.h"

#include <cstdint>

namespace vossik {

// Anything the renderer draws. It joins a z-sort bucket of the render queue when it becomes
// drawable and leaves it when it stops; the derived class stores the key. The queue links are
// intrusive: an object sits in at most one bucket.
class RENDEROBJECT {
public:
    enum : uint32_t {
        kQueued = 1u << 0,    // in a bucket: only queued objects are drawn
        kHasBounds = 1u << 1, // culled against the camera and sorted by its bounds
    };

    virtual ~RENDEROBJECT() = default;
    // True when the object chose its own lights; false asks the light manager.
    virtual bool CollectLights() { return false; }
    virtual void Render() = 0;
    virtual void RenderGeometry() = 0;
    virtual void SetZSort(int key) = 0;
    virtual int GetZSort() = 0;
    virtual bool IsOpaque() = 0;

    // Moves a queued object to the bucket of key; an object out of the queue only stores it.
    void ChangeZSort(int key);
    // The culling bounds: box with its corners through matrix (no longer axis-aligned, stale);
    // sets kHasBounds.
    void SetBounds(const BOUNDSBOX& box, const MATRIX4& matrix);

    RENDEROBJECT* next = nullptr;
    RENDEROBJECT* prev = nullptr;
    uint32_t flags = 0;
    uint32_t renderMask = 1;
    uint32_t excludeMask = 0;
    uint32_t lightBits = 0;
    uint32_t ambientSum = 0;
    BOUNDSBOX bounds;
    uint32_t lightMask = 1;
    uint8_t solid = 1;
};

} // namespace vossik
