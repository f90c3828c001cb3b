// The bodies of physics links: shapes from the parts, the rigid body, its removal.
#include <btBulletDynamicsCommon.h>
#include <cstdlib>
#include <string>

#include "collision/physics/BulletConvert.h"
#include "collision/physics/PhysicActor.h"
#include "collision/physics/PhysicBulletManager.h"
#include "collision/physics/PhysicBulletMaster.h"
#include "collision/physics/PhysicLinkBullet.h"
#include "core/base/ErrorLog.h"

namespace vossik {

namespace {

// Shape kinds by code for messages; codes outside the table are named by number.
std::string ShapeName(int32_t kind)
{
    static const char* const kNames[] = {"box", "sphere", "cylinder", "mesh", "capsule"};
    return kind >= 0 && kind < 5 ? kNames[kind] : std::to_string(kind);
}

// A box part's size is its full extent, where the library takes half extents; a capsule's is its
// radius and the length of its straight middle, as the library takes them.
btCollisionShape* PrimitiveShape(const PHYSICPART& part)
{
    switch (part.kind) {
    case kShapeBox: return new btBoxShape(ToBullet(VECTOR3::Scale(part.size, 0.5f)));
    case kShapeSphere: return new btSphereShape(part.size.x);
    case kShapeCapsule: return new btCapsuleShape(part.size.x, part.size.y);
    default: return nullptr;
    }
}

} // namespace

// The shape of a one-part body: a triangle mesh over the slot's collision mesh (its triangles may
// carry materials, so the body asks for the material callback), or the primitive itself.
btCollisionShape* PHYSICBULLETMANAGER::CreateSingleShape(PHYSICLINKBULLET* link, const PHYSICPART& part,
                                                         PHYSICACTOR* actor, bool& customMaterial)
{
    // A primitive off the body's origin needs a compound around it to carry its placement.
    if (part.kind != kShapeMesh && part.local.IsNotIdentity())
        return CreateCompoundShape(link, 1, &part, actor, customMaterial);
    if (part.kind == kShapeMesh) {
        // No shape over missing or empty triangle data.
        if (!link->SetTrimeshDataFromColMesh(part.slot, actor))
            return nullptr;
        if (link->triangleCount <= 0) {
            ERRORLOG::LogError("PHYSICMANAGER::SetUpLink - collision mesh without triangles");
            return nullptr;
        }
        customMaterial = true;
        return new btBvhTriangleMeshShape(link->meshInterface, true, true);
    }
    if (btCollisionShape* shape = PrimitiveShape(part))
        return shape;
    ERRORLOG::LogError(">unsupported physic shape");
    return nullptr;
}

// The shape of a body of several parts: all meshes merge into one triangle mesh; otherwise each
// primitive becomes a child of a compound, placed by its part's local transform.
btCollisionShape* PHYSICBULLETMANAGER::CreateCompoundShape(PHYSICLINKBULLET* link, int n, const PHYSICPART* parts,
                                                           PHYSICACTOR* actor, bool& customMaterial)
{
    // Meshes merge into one triangle mesh and do not mix with primitives in one body. A part of
    // an unknown kind is left out, and a compound left empty is no shape.
    int meshes = 0;
    for (int i = 0; i < n; ++i)
        meshes += parts[i].kind == kShapeMesh ? 1 : 0;
    if (meshes == n)
        return CreateMergedTrimesh(link, n, parts, actor, customMaterial);
    if (meshes > 0) {
        ERRORLOG::LogError(
            "unsupported use of trimesh, multiples trimesh cannot be used with other primitives at the same time for now!");
        return nullptr;
    }
    auto* compound = new btCompoundShape(true);
    for (int i = 0; i < n; ++i) {
        btCollisionShape* child = PrimitiveShape(parts[i]);
        if (!child) {
            ERRORLOG::LogError("PHYSICMANAGER::SetUpLink - No support for primitive type:%s",
                               ShapeName(parts[i].kind).c_str());
            continue;
        }
        compound->addChildShape(ToBullet(parts[i].local), child);
    }
    if (compound->getNumChildShapes() == 0) {
        delete compound;
        return nullptr;
    }
    return compound;
}

// One triangle mesh over the collision meshes of every part.
btCollisionShape* PHYSICBULLETMANAGER::CreateMergedTrimesh(PHYSICLINKBULLET* link, int n, const PHYSICPART* parts,
                                                           PHYSICACTOR* actor, bool& customMaterial)
{
    if (!link->SetTrimeshDataFromColMeshes(actor, n, parts) || link->triangleCount <= 0) {
        ERRORLOG::LogError("> An error happened when trying to setup multiples trimeshes(%d) for an actor[%s]", n,
                           actor ? actor->GetPhysicName() : "<null>");
        return nullptr;
    }
    customMaterial = true;
    return new btBvhTriangleMeshShape(link->meshInterface, true, true);
}

// Builds the link's rigid body: refuses a link that has one already, a world that is not running
// or a full broadphase; builds the shape (user bodies always through a compound), then the body
// with the template's mass, damping, friction and restitution at the start transform, and adds
// it to the world.
bool PHYSICBULLETMANAGER::SetUpLink(PHYSICLINK* baseLink, PHYSICMASTER* master, int n, const PHYSICPART* parts,
                                    const MATRIX4& start, PHYSICACTOR* actor)
{
    auto* link = dynamic_cast<PHYSICLINKBULLET*>(baseLink);
    if (!link || link->body || !m_world) {
        ERRORLOG::LogError("> physics are not ready, we got a null link or the link was ready");
        return false;
    }
    // The sweep-and-prune broadphase has no room past its handles and would be corrupted.
    if (m_world->getNumCollisionObjects() >= kBroadphaseHandles - 1) {
        ERRORLOG::LogError("PHYSICMANAGER::SetUpLink - the broadphase is full (%d bodies)",
                           m_world->getNumCollisionObjects());
        return false;
    }
    link->bodyType = master->GetType();
    bool customMaterial = false;
    btCollisionShape* shape = n == 1 && link->bodyType != kPhysicUser
                                  ? CreateSingleShape(link, parts[0], actor, customMaterial)
                                  : CreateCompoundShape(link, n, parts, actor, customMaterial);
    if (!shape)
        return false;
    link->shape = shape;
    // Mass 0 makes a static body, which has no inertia.
    const float mass = master->GetMass();
    btVector3 inertia(0, 0, 0);
    if (mass > 0.0f)
        shape->calculateLocalInertia(mass, inertia);
    link->motionState = new btDefaultMotionState(ToBullet(start));
    btRigidBody::btRigidBodyConstructionInfo info(mass, link->motionState, shape, inertia);
    link->body = new btRigidBody(info);
    auto* bulletMaster = dynamic_cast<PHYSICBULLETMASTER*>(master);
    link->body->setDamping(bulletMaster ? bulletMaster->GetLinearDampling() : 0.0f,
                           bulletMaster ? bulletMaster->GetAngularDampling() : 0.0f);
    link->body->setFriction(master->GetFriction());
    link->body->setRestitution(master->GetRestitution());
    link->body->setUserPointer(static_cast<PHYSICLINK*>(link));
    // A user body follows a bone of the actor's model (the slot's attach text, "index,name"): the
    // program moves it, the solver never does, and it never sleeps.
    if (link->bodyType == kPhysicUser) {
        const char* text = actor && n == 1 ? actor->GetResourcesBoneAttach(parts[0].slot) : nullptr;
        if (text && *text) {
            const std::string bone(text);
            const size_t comma = bone.find(',');
            link->boneIndex = std::atoi(bone.substr(0, comma).c_str());
            if (comma != std::string::npos)
                link->boneName += bone.substr(comma + 1);
        }
        link->body->setCollisionFlags(link->body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        link->body->setActivationState(DISABLE_DEACTIVATION);
    }
    if (customMaterial)
        link->body->setCollisionFlags(link->body->getCollisionFlags() |
                                      btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    m_world->addRigidBody(link->body);
    return true;
}

// Takes the body out of the world and frees the body, its motion state and its shape.
void PHYSICBULLETMANAGER::DestroyLinkObjects(PHYSICLINK* baseLink)
{
    auto* link = dynamic_cast<PHYSICLINKBULLET*>(baseLink);
    if (!link || !link->body)
        return;
    if (m_world)
        m_world->removeRigidBody(link->body);
    // A compound does not own its children in the library: they are freed here, last first.
    if (link->shape && link->shape->isCompound()) {
        auto* compound = static_cast<btCompoundShape*>(link->shape);
        if (compound->getNumChildShapes() == 0)
            ERRORLOG::LogError("0 shapecount!");
        for (int i = compound->getNumChildShapes() - 1; i >= 0; --i) {
            btCollisionShape* child = compound->getChildShape(i);
            compound->removeChildShapeByIndex(i);
            delete child;
        }
    }
    delete link->shape;
    delete link->body;
    delete link->motionState;
    link->shape = nullptr;
    link->body = nullptr;
    link->motionState = nullptr;
}

} // namespace vossik
