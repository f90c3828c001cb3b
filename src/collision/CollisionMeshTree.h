#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include <boost/pool/pool.hpp>
#include <boost/pool/singleton_pool.hpp>

#include "core/memory/LockedPool.h"
#include "math/Vector.h"

namespace vossik {

// Meshes load on background threads: nodes, 4-byte values and 2-byte indices each come from a
// pool of their own, under the pool's own lock.
struct MESHVALUEPOOLTAG {};
struct MESHINDEXPOOLTAG {};
struct MESHNODEPOOLTAG {};
using MESHVALUEPOOL = LOCKEDPOOL<MESHVALUEPOOLTAG, 4>;
using MESHINDEXPOOL = LOCKEDPOOL<MESHINDEXPOOLTAG, 2>;

// A zero-filled array of T from one of the mesh pools; empty for a count of 0.
template <class T, class POOL>
class MESHARRAY {
public:
    static_assert(sizeof(T) == POOL::requested_size);
    MESHARRAY() = default;
    MESHARRAY(const MESHARRAY&) = delete;
    MESHARRAY& operator=(const MESHARRAY&) = delete;
    ~MESHARRAY() { Free(); }

    bool Allocate(size_t count)
    {
        Free();
        if (count == 0) return true;
        void* p = POOL::ordered_malloc(count);
        if (!p) return false;
        m_data = static_cast<T*>(p);
        m_count = count;
        for (size_t i = 0; i < count; ++i) new (m_data + i) T();
        return true;
    }
    void Free()
    {
        if (m_data) POOL::ordered_free(m_data, m_count);
        m_data = nullptr;
        m_count = 0;
    }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    size_t Size() const { return m_count; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }

private:
    T* m_data = nullptr;
    size_t m_count = 0;
};

// One node of the split tree: the faces that lie whole in its region but straddle its split.
struct COLLISIONMESHNODE {
    MESHARRAY<int32_t, MESHVALUEPOOL> faces; // face numbers
    int32_t axis = 3;                        // 0 x, 1 y, 2 z; 3 or more: no split
    float split = 0.0f;
    bool hasChildren = false;
    COLLISIONMESHNODE* child[2] = {nullptr, nullptr}; // at or below the split, above it
    int16_t faceCount = 0;
    VECTOR3 max;
    VECTOR3 min;

    static COLLISIONMESHNODE* Create();
    // Destroys the node and its subtree (at most the loader's depth limit deep).
    static void Destroy(COLLISIONMESHNODE* node);
};

// The tree record: the file header's counts and flags and the root.
struct COLLISIONMESHTREE {
    int16_t treeParameter = 16; // stored, not used by the queries
    COLLISIONMESHNODE* root = nullptr;
    bool facesCarryMaterials = true;
    bool hasVertexNormals = true;
    int vertexCount = 0; // V
    int faceCount = 0;   // F

    COLLISIONMESHTREE() : root(COLLISIONMESHNODE::Create()) {}
    ~COLLISIONMESHTREE() { COLLISIONMESHNODE::Destroy(root); }
    COLLISIONMESHTREE(const COLLISIONMESHTREE&) = delete;
    COLLISIONMESHTREE& operator=(const COLLISIONMESHTREE&) = delete;
};

} // namespace vossik
