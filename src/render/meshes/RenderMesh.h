#pragma once
// Render meshes: one vertex buffer and one face buffer cut into sub-meshes, each drawn with its
// own material. RenderMesh draws its sub-meshes by draw order 0..23, then by material (in id
// order), and a run of sub-meshes that share a material inside one material call; the order is
// cached and rebuilt only after a change. RenderSimpleMesh is the one-material, one-draw form.
// Built on any thread before it is queued (the buffer tables lock themselves; the mesh's own
// fields carry no lock); drawn on the main thread.
#include "core/objects/SafeId.h"
#include "math/Matrix4.h"
#include "render/device/RenderObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vossik {

class RENDERER;
class RenderMesh;
class SHADERMASTER;
class TEXTUREMASTER;

// Hooks around a mesh's draws.
class RenderMeshCallBack {
public:
    virtual ~RenderMeshCallBack() = default;
    virtual void PreRender() {}
    virtual void PostRender() {}
};

// One draw of a mesh: a range of its buffers with one material. Holds a reference on both
// buffers and a use of its material while initialised.
struct RenderSubMesh {
    RenderSubMesh() = default;
    RenderSubMesh(const RenderSubMesh&) = delete;
    RenderSubMesh& operator=(const RenderSubMesh&) = delete;
    ~RenderSubMesh() { ReleaseAll(); }
    // Takes the references (dropping any it held); not opaque when the material blends.
    void Setup(const SAFEID& vertexBuffer, const SAFEID& faceBuffer, const SAFEID& material, int32_t firstVertex,
               int32_t vertexCount, int32_t firstFace, int32_t faceCount, int32_t baseVertex, RenderMesh* owner);
    void ReleaseAll();

    SAFEID vertexBuffer;
    SAFEID faceBuffer;
    SAFEID material;
    int32_t vertexCount = 0;
    int32_t faceCount = 0;
    bool opaque = true;
    RenderMesh* owner = nullptr;
    SAFEID firstMaterial; // the material it was added with
    int32_t firstVertex = 0; // lowest index the draw uses
    int32_t firstFace = 0;
    int32_t baseVertex = 0; // added to every index
    int32_t drawOrder = 0;  // 0..23; any other value is never drawn
    bool enabled = true;
    bool initialised = false;
};

class RenderMesh : public RENDEROBJECT {
public:
    static constexpr int32_t kDrawOrders = 24;
    static constexpr int32_t kManyFaces = 65000; // warned about: 16-bit indices run out

    RenderMesh();
    // Leaves the queue when releaseOnDestroy is set; releases the sub-meshes and both buffers.
    ~RenderMesh() override;

    // Creates and sizes both buffers; on a failure what was made is released and false answered.
    bool Create(int32_t vertexFormat, uint32_t vertexCount, uint32_t faceCount);
    // Answers the new sub-mesh's index. A transparent sub-mesh makes the whole mesh transparent.
    int32_t AddSubMesh(const SAFEID& material, int32_t firstVertex, int32_t vertexCount, int32_t firstFace,
                       int32_t faceCount, int32_t drawOrder, int32_t baseVertex);
    RenderSubMesh* GetSubMesh(int32_t index) const;
    int32_t GetSubMeshCount() const { return int32_t(m_subMeshes.size()); }
    // Moves a sub-mesh to another material; its opaque flag is kept.
    bool SetShader(int32_t index, const SAFEID& material);
    // A new mesh on the same buffers (one more reference each) with the same sub-meshes, holding
    // its own uses of their materials and its own draw-order cache; null when a buffer no longer
    // resolves (the source is left as it was).
    static RenderMesh* CreateCopy(RenderMesh* source);
    // Write access to the buffers (count 0: all); null when the buffer does not resolve.
    void* LockVertexBuffer(uint32_t count);
    void UnLockVertexBuffer();
    void* LockFaceBuffer(uint32_t count);
    void UnLockFaceBuffer();
    void CacheOrderPasses();

    void Render() override;
    // Draws the current run of sub-meshes with the current material; the material calls it once
    // per pass.
    void RenderGeometry() override;
    void SetZSort(int key) override { m_zSort = key; }
    int GetZSort() override { return m_zSort; }
    bool IsOpaque() override { return solid && opacity >= 0.99999f; }

    const SAFEID& GetVertexBufferId() const { return m_vertexBuffer; }
    const SAFEID& GetFaceBufferId() const { return m_faceBuffer; }
    int32_t GetCacheCount() const { return m_cacheCount; }
    bool IsCacheDirty() const { return m_cacheDirty; }
    RenderSubMesh* GetCachedSubMesh(int32_t slot) const
    {
        return slot >= 0 && slot < m_cacheCount ? m_cachedSubMeshes[size_t(slot)] : nullptr;
    }

    MATRIX4 world;        // written by the owner before the frame
    float opacity = 1.0f; // 0 or less draws nothing
    bool strip = false;   // sub-meshes are indexed strips, not lists
    // Set by the owner while it keeps the mesh queued: the destructor then takes it out.
    bool releaseOnDestroy = false;
    RenderMeshCallBack* callback = nullptr; // not owned
    TEXTUREMASTER* vertexTexture = nullptr; // vertex-texture stage 0 while drawing; not owned
    float vertexTextureInfo[4] = {0, 0, 0, 0};

private:
    struct SERIALORDER {
        bool operator()(const SAFEID& a, const SAFEID& b) const
        {
            return a.serial != b.serial ? a.serial < b.serial : a.index < b.index;
        }
    };

    void DrawSubMesh(const RenderSubMesh& sub);
    void ReleaseBuffers();

    std::map<SAFEID, std::vector<RenderSubMesh*>, SERIALORDER> m_byMaterial;
    SAFEID m_vertexBuffer;
    SAFEID m_faceBuffer;
    int32_t m_zSort = 0;
    int32_t m_position = 0;
    int32_t m_cacheCount = 0;
    bool m_cacheDirty = true;
    std::vector<SHADERMASTER*> m_cachedMaterials;
    std::vector<RenderSubMesh*> m_cachedSubMeshes;
    SHADERMASTER* m_currentMaterial = nullptr;
    int32_t m_runEnd = 0;
    int32_t m_nextIndex = 0;
    std::map<int32_t, std::unique_ptr<RenderSubMesh>> m_subMeshes;
};

// All faces of its buffers with one material.
class RenderSimpleMesh : public RENDEROBJECT {
public:
    RenderSimpleMesh() = default;
    // Leaves the queue when queued; deletes the callback; releases buffers and material.
    ~RenderSimpleMesh() override;

    // Takes a use of the material and a reference on each buffer (counts and format from them);
    // stops at the first buffer that does not resolve. A second call gives the first call's back.
    void SetBuffers(const SAFEID& faceBuffer, const SAFEID& vertexBuffer, const SAFEID& material);
    // Answers the new material's opaque flag (false when it does not resolve).
    bool SetShader(const SAFEID& material);

    void Render() override;
    void RenderGeometry() override;
    void SetZSort(int key) override { m_zSort = key; }
    int GetZSort() override { return m_zSort; }
    bool IsOpaque() override { return solid && opacity > 0.99999f; }

    MATRIX4 world;
    float opacity = 1.0f;
    std::unique_ptr<RenderMeshCallBack> callback;
    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetFaceCount() const { return m_faceCount; }
    int32_t GetVertexFormat() const { return m_vertexFormat; }

private:
    void ReleaseBuffers(RENDERER* r);

    SAFEID m_vertexBuffer;
    SAFEID m_faceBuffer;
    SAFEID m_material;
    // What this mesh took, so that it gives back only that.
    bool m_holdsVertexBuffer = false;
    bool m_holdsFaceBuffer = false;
    bool m_holdsMaterial = false;
    int32_t m_vertexCount = 0;
    int32_t m_faceCount = 0;
    int32_t m_zSort = 0;
    int32_t m_vertexFormat = 0;
};

// A mesh joins the renderer's queue under key, or leaves it, once: kQueued marks it. A null
// mesh or no renderer does nothing.
void EnqueueMesh(RenderMesh* mesh, int32_t key);
void DequeueMesh(RenderMesh* mesh);

} // namespace vossik
