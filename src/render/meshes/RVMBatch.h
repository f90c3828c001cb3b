#pragma once
// One draw for many placements of a static mesh: the template's geometry is copied N times into
// a skinned vertex buffer, copy k bound wholly to skin matrix k, and each frame up to N - 1
// visible placements go in as skin matrices, one indexed draw per material. Made on the loader
// thread with the template's load; registration, lights and drawing on the main thread.
#include "core/objects/SafeId.h"
#include "math/BoundsBox.h"
#include "math/Matrix4.h"
#include "render/device/RenderObject.h"

#include <cstdint>
#include <vector>

namespace vossik {

class RenderVertexModelMASTER;
struct RVMPART;

// A placement registered with a batch: its world matrix and bounds, and the lights chosen for it.
struct RVMBATCHNODE {
    RVMBATCHNODE* next = nullptr;
    RVMBATCHNODE* prev = nullptr;
    MATRIX4 world;
    BOUNDSBOX bounds;
    uint32_t lightMask = 1;
    uint32_t lightBits = 0;
    uint32_t ambientSum = 0;
    bool registered = false;
};

class RVMBatch : public RENDEROBJECT {
public:
    static constexpr uint32_t kMaxCopies = 32;
    static constexpr uint32_t kBufferLimit = 64000; // vertices, and face indices, per buffer

    struct PART {
        SAFEID material;
        SAFEID faces; // invalid for a part without faces
        uint16_t firstFace = 0;
        uint16_t faceCount = 0;
    };

    // copies placements of the owner's mesh of vertexCount vertices, each part with its own face
    // buffer; the owner is not owned.
    RVMBatch(RenderVertexModelMASTER* owner, uint16_t copies, uint16_t vertexCount, const std::vector<RVMPART>& parts);
    // Leaves the render queue and releases every buffer.
    ~RVMBatch() override;

    // Copies that fit one batch: min(64000 / V, 64000 / (3 F)), at most 32 (one skin matrix each); 0
    // when none fits.
    static uint32_t CopyCount(uint32_t vertexCount, uint32_t faceCount);
    // The buffers: a skinned vertex buffer of N x V and a face buffer of N x count per part; on a
    // failure everything made is given back.
    bool Init();
    void* LockVertexBuffer();
    void UnLockVertexBuffer();
    void* LockFaceBuffer(size_t part);
    void UnLockFaceBuffer(size_t part);

    // Front of the node list; the batch joins the render queue with its first node.
    void Register(RVMBATCHNODE* node);
    // The batch leaves the queue with its last node.
    void Unregister(RVMBATCHNODE* node);
    const RVMBATCHNODE* FirstNode() const { return m_nodes; }
    // Whether the node list is whole: nothing before the first node, links agreeing both ways,
    // every node marked registered, no circle, and the batch queued only while it has nodes.
    // O(nodes); *why names the first fault.
    bool Validate(const char** why = nullptr) const;

    bool CollectLights() override;
    void Render() override;
    void RenderGeometry() override;
    void SetZSort(int key) override { m_zSort = key; }
    int GetZSort() override { return m_zSort; }
    bool IsOpaque() override { return false; }

    uint16_t GetCopyCount() const { return m_copies; }
    uint16_t GetVertexCount() const { return m_vertexCount; }
    const SAFEID& GetVertexBufferId() const { return m_vertexBuffer; }
    const std::vector<PART>& GetParts() const { return m_parts; }
    int32_t GetDrawCount() const { return m_drawCount; }

private:
    void Flush(const PART& part, class SHADERMASTER* material, uint32_t& count, uint32_t& mask, uint32_t& bits);
    void ReleaseBuffers();

    RenderVertexModelMASTER* m_template;
    int32_t m_zSort = 1;
    uint8_t m_opaque = 0;
    uint16_t m_copies;
    uint16_t m_vertexCount;
    uint32_t m_totalVertices;
    SAFEID m_vertexBuffer;
    std::vector<PART> m_parts;
    int32_t m_drawCount = 0;
    const PART* m_currentPart = nullptr;
    RVMBATCHNODE* m_nodes = nullptr;
};

} // namespace vossik
