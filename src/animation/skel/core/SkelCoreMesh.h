#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"
#include "animation/skel/core/SkelSharedCore.h"

#include <string>
#include <vector>

class SkelCoreSubmesh;

// The geometry of one mesh file: its submeshes by id.
class SkelCoreMesh : public Skel::pool_allocated<SkelCoreMesh>, public SkelSharedCore {
public:
    SkelCoreMesh() = default;
    ~SkelCoreMesh();
    SkelCoreMesh(const SkelCoreMesh&) = delete;
    SkelCoreMesh& operator=(const SkelCoreMesh&) = delete;

    // Takes ownership; returns the new submesh's id.
    int AddCoreSubmesh(SkelCoreSubmesh* submesh);
    SkelCoreSubmesh* GetCoreSubmesh(int id);
    int GetCoreSubmeshCount() const { return int(m_vectorCoreSubmesh.size()); }
    std::vector<SkelCoreSubmesh*>& GetVectorCoreSubmesh() { return m_vectorCoreSubmesh; }
    const std::vector<SkelCoreSubmesh*>& GetVectorCoreSubmesh() const { return m_vectorCoreSubmesh; }

    // Adds the other mesh's positions and normals as one new morph target of every submesh;
    // returns its id, or -1 with nothing changed when the meshes do not match.
    int AddAsMorphTarget(SkelCoreMesh* other);
    void Scale(float factor);

private:
    std::vector<SkelCoreSubmesh*> m_vectorCoreSubmesh;
};
