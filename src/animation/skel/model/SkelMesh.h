#pragma once
#include "animation/skel/base/SkelPoolAllocated.h"

#include <vector>

class SkelCoreMesh;
class SkelModel;
class SkelSubmesh;

// One model's instance of a core mesh: a submesh instance per core submesh, in core order,
// owned. The core mesh is borrowed and must outlive it. Thread: the one that updates the model.
class SkelMesh : public Skel::pool_allocated<SkelMesh> {
public:
    // When a submesh block cannot be had the error is recorded (3, source "mesh") and the
    // mesh keeps no submeshes; IsComplete then answers false.
    explicit SkelMesh(SkelCoreMesh* coreMesh);
    ~SkelMesh();
    SkelMesh(const SkelMesh&) = delete;
    SkelMesh& operator=(const SkelMesh&) = delete;

    void SetModel(SkelModel* model) { m_model = model; }
    SkelModel* GetModel() const { return m_model; }
    SkelCoreMesh* GetCoreMesh() const { return m_coreMesh; }
    bool IsComplete() const { return m_isComplete; }

    // Null with error 2 (source "mesh") for an id outside the submeshes.
    SkelSubmesh* GetSubmesh(int id) const;
    int GetSubmeshCount() const { return int(m_vectorSubmesh.size()); }
    std::vector<SkelSubmesh*>& GetVectorSubmesh() { return m_vectorSubmesh; }

    void SetLodLevel(float level);
    // Each submesh takes the core model's material for (its thread, setId), -1 for a pair the
    // core model lacks. Nothing happens before SetModel.
    void SetMaterialSet(int setId);
    void DisableInternalData();
    // Marks the submeshes whose influences all name one of the model's bones.
    void CheckInfluences(int boneCount);

    // A complete mesh holds one submesh per core submesh, each of its own core submesh in core
    // order; an incomplete one holds none. `why` receives the first fault.
    bool Validate(const char** why = nullptr) const;

private:
    SkelModel* m_model = nullptr;
    SkelCoreMesh* m_coreMesh;
    std::vector<SkelSubmesh*> m_vectorSubmesh; // owned
    bool m_isComplete = true;
};
