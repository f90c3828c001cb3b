#pragma once
// Registry, physics manager and stand-in actors for the physics tests.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>
#include <memory>
#include <string>
#include <vector>

#include "../core/ErrorCapture.h"
#include "QcoWriter.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/physics/PhysicActor.h"
#include "collision/physics/PhysicBulletManager.h"
#include "collision/physics/PhysicBulletMaster.h"
#include "collision/physics/PhysicLinkBullet.h"
#include "core/objects/EngineRunners.h"
#include "core/kernel/Kernel.h"
#include "math/Primitive3.h"

namespace vossik::test {

// One resource slot of a stand-in actor.
struct FAKESLOT {
    std::shared_ptr<CPRIMITIVE3> collider;
    int32_t group = 0;
    int32_t mask = 0;
    const COLLISIONMESHMASTER* mesh = nullptr;
    VECTOR3 pos;
    QUATERNION ang;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    std::string bone;
};

struct MATERIALCALL {
    PHYSICACTOR* meshActor;
    std::string material;
};

// An actor with 24 slots, found by handle through the manager's resolver while it lives.
class FAKEACTOR : public PHYSICACTOR {
public:
    explicit FAKEACTOR(const char* n = "actor") : name(n)
    {
        static int32_t s_serial = 100;
        id = SAFEID(++s_serial, int16_t(Table().size()), SAFEID_ACTOR);
        Table().push_back(this);
    }
    // The slot is found by the id's index, and trailing empty slots are given back, so a process
    // that makes and drops actors by the million (the physics fuzz targets) keeps a short table.
    ~FAKEACTOR() override
    {
        auto& t = Table();
        if (id.index >= 0 && size_t(id.index) < t.size() && t[size_t(id.index)] == this)
            t[size_t(id.index)] = nullptr;
        while (!t.empty() && !t.back())
            t.pop_back();
    }
    static std::vector<FAKEACTOR*>& Table()
    {
        static std::vector<FAKEACTOR*> s_table;
        return s_table;
    }
    static PHYSICACTOR* Resolve(const SAFEID& id)
    {
        auto& t = Table();
        if (id.index < 0 || size_t(id.index) >= t.size() || !t[size_t(id.index)])
            return nullptr;
        return t[size_t(id.index)]->id == id ? t[size_t(id.index)] : nullptr;
    }

    SAFEID GetPhysicId() const override { return id; }
    const char* GetPhysicName() const override { return name.c_str(); }
    VECTOR3 GetPhysicPosition() const override { return position; }
    QUATERNION GetPhysicRotation() const override { return rotation; }
    VECTOR3 GetPhysicScale() const override { return scale; }
    QUATERNION GetResourcesAng(int s) const override { return slots[s].ang; }
    VECTOR3 GetResourcesPos(int s) const override { return slots[s].pos; }
    VECTOR3 GetResourcesScale(int s) const override { return slots[s].scale; }
    const char* GetResourcesBoneAttach(int s) const override { return slots[s].bone.c_str(); }
    const CPRIMITIVE3* GetSlotCollider(int s, int32_t& group, int32_t& mask) const override
    {
        group = slots[s].group;
        mask = slots[s].mask;
        return slots[s].collider.get();
    }
    const COLLISIONMESHMASTER* GetSlotCollisionMesh(int s) const override { return slots[s].mesh; }
    bool OnMaterialContact(btManifoldPoint& point, PHYSICACTOR* meshActor, const char* material) override
    {
        materialCalls.push_back({meshActor, material ? std::string(material) : std::string()});
        if (answerMaterial) {
            point.m_combinedFriction = 0.125f;
            point.m_combinedRestitution = 0.25f;
        }
        return answerMaterial;
    }

    std::string name;
    SAFEID id;
    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    FAKESLOT slots[kResourceSlots];
    std::vector<MATERIALCALL> materialCalls;
    bool answerMaterial = false;
};

inline void RegisterPhysicClasses()
{
    static const bool done = [] {
        LoadRunnersInformation();
        runner::PHYSICMASTER.attributes = PHYSICMASTER::s_attributes;
        RegisterPhysicBulletMaster();
        return true;
    }();
    (void)done;
}

// A registry holding one physics manager of the given class, a kernel for the game step and
// the stand-in actor resolver.
template <class MANAGER = PHYSICBULLETMANAGER>
struct PHYSICFIXTURE {
    PHYSICFIXTURE()
    {
        RegisterPhysicClasses();
        previousResources = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        manager = new MANAGER();
        // As in the game: templates come from a file, none is made on demand.
        manager->hasTemplateFile = true;
        registry->AddManager(manager, "PHYSIC", 0x10);
        previousKernel = g_Kernel;
        g_Kernel = &kernel;
        kernel.gameStep = 1.0f / 60.0f;
        PHYSICMANAGER::s_resolveActor = &FAKEACTOR::Resolve;
        PHYSICMANAGER::s_createLink = &PHYSICBULLETMANAGER::CreateLink;
        PHYSICMANAGER::s_createConstraint = &PHYSICBULLETMANAGER::CreatePhysicConstraintRecord;
    }
    ~PHYSICFIXTURE()
    {
        registry.reset();
        g_Resources = previousResources;
        g_Kernel = previousKernel;
        PHYSICMANAGER::s_resolveActor = nullptr;
    }
    void EnableWorld()
    {
        manager->CreateWorld();
        manager->SetPhysicsEnabled(true);
    }
    PHYSICBULLETMASTER* Master(const char* name, float mass, int32_t contacts = 0, float friction = 0.5f,
                               int32_t type = kPhysicDynamic)
    {
        auto* m = static_cast<PHYSICBULLETMASTER*>(manager->CreateAndAddMaster(name));
        m->SetType(type);
        if (type == kPhysicDynamic || type == kPhysicParticle)
            m->SetMass(mass);
        m->SetContactsForPair(contacts);
        m->SetFriction(friction);
        return m;
    }
    // A frame's physics: field forces, then one step at the kernel's game step.
    void Step()
    {
        manager->PrePhysicUpdate();
        manager->PhysicStep();
    }

    ERRORCAPTURE errors;
    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    MANAGER* manager = nullptr;
    IRESOURCES* previousResources = nullptr;
    KERNEL* previousKernel = nullptr;
};

// A loaded collision mesh made from the test writer's mesh description.
inline std::unique_ptr<COLLISIONMESHMASTER> LoadMesh(const QCOMESH& mesh, const char* name = "mesh.qco")
{
    auto master = std::make_unique<COLLISIONMESHMASTER>(name);
    const std::vector<uint8_t> bytes = QCOWRITER::Write(mesh);
    if (!master->ReadCollisionMesh(bytes.data(), bytes.size(), name))
        return nullptr;
    return master;
}

// A flat square of two triangles over [-h, h] in x and z at height y, facing up.
inline QCOMESH FlatSquare(float h, float y, std::vector<std::string> materials = {})
{
    QCOMESH mesh;
    mesh.vertices = {VECTOR3(-h, y, -h), VECTOR3(h, y, -h), VECTOR3(-h, y, h), VECTOR3(h, y, h)};
    mesh.faces = {QCOFACE{{0, 2, 1}, 0}, QCOFACE{{1, 2, 3}, uint16_t(materials.size() > 1 ? 1 : 0)}};
    mesh.materials = std::move(materials);
    mesh.faceMaterials = !mesh.materials.empty();
    return mesh;
}

inline bool HasMessage(const std::vector<std::string>& messages, const std::string& text)
{
    for (const auto& m : messages)
        if (m.find(text) != std::string::npos)
            return true;
    return false;
}

inline VECTOR3 PositionOf(PHYSICLINK* link)
{
    MATRIX4 m;
    link->GetWorldTransform(m);
    return VECTOR3(m.At(3, 0), m.At(3, 1), m.At(3, 2));
}

} // namespace vossik::test
