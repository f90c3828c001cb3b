#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "collision/physics/PhysicLink.h"

class btRigidBody;
class btCollisionShape;
class btDefaultMotionState;
class btTriangleIndexVertexArray;

namespace vossik {

class PHYSICACTOR;

// A link with its rigid body, shape and motion state, and for mesh bodies the triangle data the
// shape reads: the collision mesh's own arrays, or private copies when they had to be baked or
// merged.
class PHYSICLINKBULLET : public PHYSICLINK {
public:
    static constexpr int kMaterialSize = 32;

    ~PHYSICLINKBULLET() override { ReleaseMeshData(); }

    bool GetWorldTransform(MATRIX4& out) override;
    bool GetLinearVelocity(VECTOR3& out) override;
    void SetLinearVelocity(const VECTOR3& v) override;
    void SetWorldTransform(const MATRIX4& m) override;
    bool HasBody() override { return body != nullptr; }
    void ApplyForce(const VECTOR3& force) override;
    void ApplyForceAt(const VECTOR3& force, const VECTOR3& worldPoint) override;
    void ApplyImpulse(const VECTOR3& impulse) override;
    void ApplyImpulseAt(const VECTOR3& impulse, const VECTOR3& worldPoint) override;
    void UpdateGravity() override;
    void DisableContactResponse() override;
    void EnableContactResponse() override;

    // The mesh of one resource slot: the body borrows the mesh's own arrays, or holds a private
    // copy of the vertices baked by the slot's and the actor's scale, rotation and offset when any
    // differs from neutral. A missing actor or mesh is reported.
    bool SetTrimeshDataFromColMesh(int slot, PHYSICACTOR* actor);
    // The meshes of every part merged into private arrays, vertices baked per slot; more than
    // 65536 vertices in all (the indices are 16-bit) or a missing mesh is reported.
    bool SetTrimeshDataFromColMeshes(PHYSICACTOR* actor, int partCount, const struct PHYSICPART* parts);
    void ReleaseMeshData();
    // Material record of a triangle: material 0 when the index is out of range.
    const char* TriangleMaterial(int triangle) const;

    static PHYSICLINK* Create() { return new PHYSICLINKBULLET(); }

    btRigidBody* body = nullptr;
    btCollisionShape* shape = nullptr;
    btDefaultMotionState* motionState = nullptr;

    const float* vertices = nullptr;
    const uint16_t* indices = nullptr;
    const uint16_t* materialIndices = nullptr;
    const char* materials = nullptr; // kMaterialSize bytes each
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    int32_t materialCount = 0;
    bool privateVertices = false;
    bool privateArrays = false;
    btTriangleIndexVertexArray* meshInterface = nullptr;

private:
    void BuildMeshInterface();

    std::vector<float> m_vertices;
    std::vector<uint16_t> m_indices;
    std::vector<uint16_t> m_materialIndices;
    std::vector<char> m_materials;
};

} // namespace vossik
