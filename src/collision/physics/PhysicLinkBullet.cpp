// A link with its rigid body, shape and motion state, and for mesh bodies the triangle data the
// shape reads: the collision mesh's own arrays, or private copies when they had to be baked or
// merged.
#include "collision/physics/PhysicLinkBullet.h"

#include <btBulletDynamicsCommon.h>
#include <cstring>

#include "collision/physics/BulletConvert.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/physics/PhysicActor.h"
#include "collision/physics/PhysicManager.h"
#include "core/base/ErrorLog.h"

namespace vossik {

namespace {

// A mesh template with the counts read from its arrays.
struct MESHVIEW {
    const COLLISIONMESHMASTER* mesh = nullptr;
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    int32_t materialCount = 0;
};

// The loaded mesh of a slot with counts the arrays really hold; false when the slot has none.
bool SlotMesh(PHYSICACTOR* actor, int slot, MESHVIEW& view)
{
    const COLLISIONMESHMASTER* mesh = actor->GetSlotCollisionMesh(slot);
    if (!mesh || !mesh->IsLoaded() || !mesh->Vertices() || !mesh->FaceIndices())
        return false;
    view.mesh = mesh;
    view.vertexCount = mesh->VertexFloatCount() / 3;
    view.triangleCount = mesh->GetFaceCount();
    view.materialCount = int32_t(mesh->GetMaterialNames().size());
    // Faces with no vertices to index would be read out of bounds.
    return view.triangleCount == 0 || view.vertexCount > 0;
}

// Multiplies by a scale that is not (1, 1, 1); false when it is.
bool ApplyScale(MATRIX4& out, const VECTOR3& s)
{
    if (s.x == 1.0f && s.y == 1.0f && s.z == 1.0f)
        return false;
    MATRIX4 m;
    m.At(0, 0) = s.x, m.At(1, 1) = s.y, m.At(2, 2) = s.z;
    out.MultiplyInPlace(m);
    return true;
}

// Slot scale, slot rotation, slot offset, then the actor's scale; false when all are neutral.
bool BakingMatrix(PHYSICACTOR* actor, int slot, MATRIX4& out)
{
    out.SetIdentity();
    bool applied = ApplyScale(out, actor->GetResourcesScale(slot));
    const QUATERNION q = actor->GetResourcesAng(slot);
    if (q.w != 1.0f) {
        MATRIX4 m;
        q.GetMatrix(m);
        out.MultiplyInPlace(m);
        applied = true;
    }
    const VECTOR3 p = actor->GetResourcesPos(slot);
    if (p.x != 0.0f || p.y != 0.0f || p.z != 0.0f) {
        MATRIX4 m;
        m.At(3, 0) = p.x, m.At(3, 1) = p.y, m.At(3, 2) = p.z;
        out.MultiplyInPlace(m);
        applied = true;
    }
    return ApplyScale(out, actor->GetPhysicScale()) || applied;
}

// Appends count vertices (x, y, z triples) carried by m to out.
void AppendBaked(std::vector<float>& out, const float* v, int32_t count, const MATRIX4& m)
{
    for (int32_t i = 0; i < count; ++i) {
        VECTOR3 p;
        MATRIX4::TransformPoint(p, VECTOR3(v[3 * i], v[3 * i + 1], v[3 * i + 2]), m);
        out.insert(out.end(), {p.x, p.y, p.z});
    }
}

} // namespace

// The body's world transform, read from the motion state when it has one (the interpolated
// transform the renderer should show), else from the body.
bool PHYSICLINKBULLET::GetWorldTransform(MATRIX4& out)
{
    if (!body)
        return false;
    btTransform t;
    if (motionState)
        motionState->getWorldTransform(t);
    else
        t = body->getWorldTransform();
    out = FromBullet(t);
    return true;
}

bool PHYSICLINKBULLET::GetLinearVelocity(VECTOR3& out)
{
    if (!body)
        return false;
    out = FromBullet(body->getLinearVelocity());
    return true;
}

void PHYSICLINKBULLET::SetLinearVelocity(const VECTOR3& v)
{
    if (body)
        body->setLinearVelocity(ToBullet(v));
}

// Moves the body (and its motion state) to the transform given, for bodies the game drives.
void PHYSICLINKBULLET::SetWorldTransform(const MATRIX4& m)
{
    if (!body)
        return;
    const btTransform t = ToBullet(m);
    if (motionState)
        motionState->setWorldTransform(t);
    body->setWorldTransform(t);
}

// A force through the centre of mass; wakes the body so it reacts.
void PHYSICLINKBULLET::ApplyForce(const VECTOR3& f)
{
    if (!body || (f.x == 0.0f && f.y == 0.0f && f.z == 0.0f))
        return;
    body->applyCentralForce(ToBullet(f));
    body->activate();
}

// A force at a world point: the force through the centre plus the torque of its lever, the point
// taken into the body's frame.
void PHYSICLINKBULLET::ApplyForceAt(const VECTOR3& f, const VECTOR3& worldPoint)
{
    if (!body || (f.x == 0.0f && f.y == 0.0f && f.z == 0.0f))
        return;
    MATRIX4 world;
    GetWorldTransform(world);
    world.Invert();
    VECTOR3 lever;
    MATRIX4::TransformPoint(lever, worldPoint, world);
    const btVector3 force = ToBullet(f);
    body->applyCentralForce(force);
    body->applyTorque(ToBullet(lever).cross(force));
    body->activate();
}

// Impulses are not supported by this back end; asking for one is logged.
void PHYSICLINKBULLET::ApplyImpulse(const VECTOR3&)
{
    if (body)
        ERRORLOG::LogError("%s> not implemented", "PHYSICLINKBULLET::ApplyImpulse");
}

void PHYSICLINKBULLET::ApplyImpulseAt(const VECTOR3&, const VECTOR3&)
{
    if (body)
        ERRORLOG::LogError("%s> not implemented", "PHYSICLINKBULLET::ApplyImpulseAt");
}

// The body's gravity is the world's plus the link's own extra gravity.
void PHYSICLINKBULLET::UpdateGravity()
{
    PHYSICMANAGER* manager = PHYSICMANAGER::Instance();
    if (body && manager)
        body->setGravity(ToBullet(VECTOR3::Add(manager->Gravity(), extraGravity)));
}

// Contact response off: the body still reports contacts but is not pushed by them.
void PHYSICLINKBULLET::DisableContactResponse()
{
    if (body)
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

void PHYSICLINKBULLET::EnableContactResponse()
{
    if (body)
        body->setCollisionFlags(body->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

const char* PHYSICLINKBULLET::TriangleMaterial(int triangle) const
{
    if (!materials || materialCount <= 0)
        return nullptr;
    int32_t index = 0;
    if (materialCount > 1 && materialIndices && triangle >= 0 && triangle < triangleCount)
        index = int16_t(materialIndices[triangle]);
    if (index < 0 || index >= materialCount)
        index = 0;
    return materials + size_t(index) * kMaterialSize;
}

// Frees the triangle data and any private copies; the link holds no mesh afterwards.
void PHYSICLINKBULLET::ReleaseMeshData()
{
    delete meshInterface;
    meshInterface = nullptr;
    m_vertices = {};
    m_indices = {};
    m_materialIndices = {};
    m_materials = {};
    vertices = nullptr;
    indices = nullptr;
    materialIndices = nullptr;
    materials = nullptr;
    vertexCount = triangleCount = materialCount = 0;
    privateVertices = privateArrays = false;
}

// Wraps the current vertex and 16-bit index arrays for the back end's triangle shapes; the arrays
// must live as long as the interface.
void PHYSICLINKBULLET::BuildMeshInterface()
{
    btIndexedMesh mesh;
    mesh.m_numTriangles = triangleCount;
    mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices);
    mesh.m_triangleIndexStride = 3 * sizeof(uint16_t);
    mesh.m_numVertices = vertexCount;
    mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices);
    mesh.m_vertexStride = 3 * sizeof(float);
    mesh.m_indexType = PHY_SHORT;
    mesh.m_vertexType = PHY_FLOAT;
    meshInterface = new btTriangleIndexVertexArray();
    meshInterface->addIndexedMesh(mesh, PHY_SHORT);
}

bool PHYSICLINKBULLET::SetTrimeshDataFromColMesh(int slot, PHYSICACTOR* actor)
{
    if (!actor) {
        ERRORLOG::LogError("%s Actor Invalid", "PHYSICLINKBULLET::SetTrimeshDataFromColMesh");
        return false;
    }
    MESHVIEW view;
    if (!SlotMesh(actor, slot, view)) {
        ERRORLOG::LogError("%s Resource Invalid or is not a collisionmesh", "PHYSICLINKBULLET::SetTrimeshDataFromColMesh");
        return false;
    }
    ReleaseMeshData();
    vertexCount = view.vertexCount;
    triangleCount = view.triangleCount;
    materialCount = view.materialCount;
    indices = view.mesh->FaceIndices();
    materialIndices = view.mesh->FaceMaterials();
    materials = materialCount ? view.mesh->GetMaterialNames().front().data() : nullptr;
    MATRIX4 bake;
    if (BakingMatrix(actor, slot, bake)) {
        AppendBaked(m_vertices, view.mesh->Vertices(), vertexCount, bake);
        vertices = m_vertices.data();
        privateVertices = true;
    } else {
        vertices = view.mesh->Vertices();
    }
    BuildMeshInterface();
    return true;
}

// Indices and material indices are offset by the vertices and materials before them.
bool PHYSICLINKBULLET::SetTrimeshDataFromColMeshes(PHYSICACTOR* actor, int partCount, const PHYSICPART* parts)
{
    if (!actor) {
        ERRORLOG::LogError("Invalid Actor");
        return false;
    }
    std::vector<MESHVIEW> views(static_cast<size_t>(partCount));
    int64_t totalVertices = 0;
    for (int i = 0; i < partCount; ++i) {
        if (!SlotMesh(actor, parts[i].slot, views[size_t(i)])) {
            ERRORLOG::LogError("> ACTOR(%s) Resource[%d] Invalid or is not a collisionmesh", actor->GetPhysicName(),
                               int(parts[i].slot));
            return false;
        }
        totalVertices += views[size_t(i)].vertexCount;
    }
    // Merged indices are 16-bit: more vertices than that cannot be addressed.
    if (totalVertices > 65536) {
        ERRORLOG::LogError("> ACTOR(%s) merged collision meshes have %lld vertices, at most 65536 can be indexed",
                           actor->GetPhysicName(), static_cast<long long>(totalVertices));
        return false;
    }
    ReleaseMeshData();
    for (int i = 0; i < partCount; ++i) {
        const MESHVIEW& v = views[size_t(i)];
        MATRIX4 bake;
        BakingMatrix(actor, parts[i].slot, bake);
        const uint16_t vertexBase = uint16_t(m_vertices.size() / 3);
        const uint16_t materialBase = uint16_t(m_materials.size() / kMaterialSize);
        AppendBaked(m_vertices, v.mesh->Vertices(), v.vertexCount, bake);
        for (int32_t k = 0; k < 3 * v.triangleCount; ++k)
            m_indices.push_back(uint16_t(v.mesh->FaceIndices()[k] + vertexBase));
        for (int32_t t = 0; t < v.triangleCount; ++t)
            m_materialIndices.push_back(
                uint16_t((v.mesh->FaceMaterials() ? v.mesh->FaceMaterials()[t] : 0) + materialBase));
        for (const auto& name : v.mesh->GetMaterialNames())
            m_materials.insert(m_materials.end(), name.begin(), name.end());
    }
    vertexCount = int32_t(m_vertices.size() / 3);
    triangleCount = int32_t(m_indices.size() / 3);
    materialCount = int32_t(m_materials.size() / kMaterialSize);
    vertices = m_vertices.data();
    indices = m_indices.data();
    materialIndices = m_materialIndices.data();
    materials = materialCount ? m_materials.data() : nullptr;
    privateVertices = privateArrays = true;
    BuildMeshInterface();
    return true;
}

} // namespace vossik
