#pragma once
#include "animation/skel/SkelPoolAllocated.h"

#include <string>
#include <vector>

class SkelCoreSubmesh;

// The geometry of one mesh file: its submeshes by id.
class SkelCoreMesh : public Skel::pool_allocated<SkelCoreMesh> {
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

    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    void SetFilename(const std::string& filename) { m_filename = filename; }
    const std::string& GetFilename() const { return m_filename; }

    void IncRef() { ++m_referenceCount; }
    bool DecRef() { return --m_referenceCount <= 0; }
    int GetReferenceCount() const { return m_referenceCount; }

private:
    std::vector<SkelCoreSubmesh*> m_vectorCoreSubmesh;
    std::string m_name;
    std::string m_filename;
    int m_referenceCount = 0;
};
