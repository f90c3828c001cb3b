// The engine's only door to rigid-body physics ("PHYSIC", "PHYS"): templates, links from actors to
// bodies, deferred link deletion, joints, force fields and the world settings.
#include "collision/physics/PhysicManager.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <strings.h>

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IPhysics.h"
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/Resources.h"
#include "collision/Capsule3.h"
#include "collision/CollisionMeshMaster.h"
#include "collision/physics/PhysicActor.h"
#include "collision/physics/PhysicFieldObject.h"
#include "collision/physics/PhysicMaster.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "math/OOBox3.h"
#include "math/Sphere.h"
#include "platform/Assert.h"

namespace vossik {

PHYSICMANAGER* PHYSICMANAGER::s_instance = nullptr;
PHYSICACTOR* (*PHYSICMANAGER::s_resolveActor)(const SAFEID&) = nullptr;
PHYSICLINK* (*PHYSICMANAGER::s_createLink)() = []() -> PHYSICLINK* { return new PHYSICLINK(); };
PHYSICCONSTRAINT* (*PHYSICMANAGER::s_createConstraint)() = []() -> PHYSICCONSTRAINT* {
    return new PHYSICCONSTRAINT();
};

namespace {

bool Finite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Finite(const MATRIX4& m)
{
    return std::all_of(std::begin(m.m), std::end(m.m), [](float f) { return std::isfinite(f); });
}

// The volume of a body part by its shape: box from its size, sphere from its radius (size.x),
// capsule as a cylinder of length size.y plus the two end caps. Meshes have none.
float PartVolume(const PHYSICPART& part)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    const float r = part.size.x;
    switch (part.kind) {
    case kShapeBox: return part.size.x * part.size.y * part.size.z;
    case kShapeSphere: return 4.0f / 3.0f * kPi * r * r * r;
    case kShapeCapsule: return kPi * r * r * part.size.y + 4.0f / 3.0f * kPi * r * r * r;
    default: return 0.0f;
    }
}

// The part a collider contributes; false for shapes bodies are not made of.
bool PartFromCollider(const CPRIMITIVE3& primitive, PHYSICPART& part)
{
    switch (primitive.GetType()) {
    case CPRIMITIVE3::kSphere:
        part.kind = kShapeSphere;
        part.size = VECTOR3(static_cast<const SPHERE3&>(primitive).radius, 0.0f, 0.0f);
        return true;
    case CPRIMITIVE3::kOOBox:
        part.kind = kShapeBox;
        part.size = static_cast<const OOBOX3&>(primitive).Size();
        return true;
    case CPRIMITIVE3::kCapsule: {
        const auto& capsule = static_cast<const CAPSULE3&>(primitive);
        part.kind = kShapeCapsule;
        part.size = VECTOR3(capsule.radius, capsule.axis.length, 0.0f);
        return true;
    }
    default: return false;
    }
}

} // namespace

bool PhysicPartFromCollider(const CPRIMITIVE3& primitive, PHYSICPART& part)
{
    return PartFromCollider(primitive, part);
}

PHYSICMANAGER::PHYSICMANAGER()
{
    // Managers nest (a test's inside the program's): the newest answers Instance(), and the one
    // before comes back when it is destroyed.
    m_previous = s_instance;
    s_instance = this;
    Init();
}

PHYSICMANAGER::~PHYSICMANAGER()
{
    // A world still running here is the owner's omission: reported, then torn down so that no
    // body outlives its manager. The same goes for links no one deleted.
    if (m_physicsEnabled) {
        ERRORLOG::LogError("%s> Destroying physics on destruction of the manager", "PHYSICMANAGER::~PHYSICMANAGER");
        DestroyPhysics();
    }
    for (PHYSICLINK* link : m_links) {
        ERRORLOG::LogError("%s> There are still links on the manager!!", "PHYSICMANAGER::~PHYSICMANAGER");
        delete link;
    }
    m_links.clear();
    for (PHYSICLINK* link : m_deletionQueue)
        delete link;
    m_deletionQueue.clear();
    for (PHYSICCONSTRAINT* c : m_constraints)
        delete c;
    m_constraints.clear();
    // Field objects outlive the manager; they only learn they are no longer registered.
    for (PHYSICFIELDOBJECT* object : m_fieldObjects)
        object->registered = false;
    if (g_Physics == this)
        g_Physics = nullptr;
    if (s_instance == this)
        s_instance = m_previous;
}

RESOURCEMASTER* PHYSICMANAGER::CreateMaster(const char* name) { return new PHYSICMASTER(name, this); }

int32_t PHYSICMANAGER::GetTypeId() const { return runner::PHYSICMASTER.id; }

// The world's defaults: earth gravity, a 200-unit space around the origin, light air damping,
// and physics off until a world is started. This manager becomes the engine's physics service.
void PHYSICMANAGER::Init()
{
    m_gravity = VECTOR3(0.0f, -9.81f, 0.0f);
    m_spaceExtents = VECTOR3(200.0f, 200.0f, 200.0f);
    m_spaceCenter = VECTOR3();
    m_linearAirDamping = 0.2f;
    m_jitterVelocityDampingFactor = 0.0001f;
    m_worldERP = 0.001f;
    m_worldCFM = 100.0f;
    m_worldCSL = 0.0f;
    m_worldMaxVel = 0.0f;
    m_physicsEnabled = false;
    m_restartRequested = false;
    m_stepTime = 0.0f;
    g_Physics = this;
}

// The actor behind a physics owner id, through the resolver the scene installs.
PHYSICACTOR* PHYSICMANAGER::ResolveActor(const SAFEID& id)
{
    return id.type > 0 && s_resolveActor ? s_resolveActor(id) : nullptr;
}

// The physics template a link was made from, or null when it is gone.
PHYSICMASTER* PHYSICMANAGER::MasterOfLink(const PHYSICLINK* link) const
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!link || !registry || !link->masterId.IsSet())
        return nullptr;
    return dynamic_cast<PHYSICMASTER*>(registry->GetMasterById(link->masterId));
}

// A new link from the template of that name; null (logged) when there is none.
PHYSICLINK* PHYSICMANAGER::GetNewLink(const char* masterName)
{
    auto* master = dynamic_cast<PHYSICMASTER*>(masterName ? GetMaster(masterName) : nullptr);
    if (!master) {
        ERRORLOG::LogError("%s> Could not find physic master:%s for new link", "PHYSICMANAGER::GetNewLink",
                           masterName ? masterName : "");
        return nullptr;
    }
    return CreateLinkFromMaster(master);
}

PHYSICLINK* PHYSICMANAGER::GetNewLink(const SAFEID& masterId)
{
    PHYSICMASTER* master = nullptr;
    RESOURCES* registry = RESOURCES::Instance();
    if (registry && masterId.type > 0 && masterId.index >= 0 && masterId.index < kResourceTableCapacity) {
        master = dynamic_cast<PHYSICMASTER*>(registry->GetMasterById(masterId));
        // A handle whose slot was freed and reused names another template: only an exact match counts.
        if (master && master->id != masterId)
            master = nullptr;
    }
    if (!master) {
        ERRORLOG::LogError("%s> Could not find physic master for new link", "PHYSICMANAGER::GetNewLink");
        return nullptr;
    }
    return CreateLinkFromMaster(master);
}

// Links are made by the installed factory (the back end's own link class) and listed.
PHYSICLINK* PHYSICMANAGER::CreateLinkFromMaster(PHYSICMASTER* master)
{
    VSK_ASSERT(master, "a link asked for without its template");
    PHYSICLINK* link = s_createLink();
    // Mass and body type are copied now: the fields' pull and the body made later read the link.
    link->masterId = master->id;
    link->mass = master->GetMass();
    link->bodyType = master->GetType();
    m_links.push_back(link);
    return link;
}

bool PHYSICMANAGER::SetUpLink(PHYSICLINK* link, int partCount, const PHYSICPART* parts, const MATRIX4& start,
                              PHYSICACTOR* actor)
{
    if (partCount <= 0) {
        ERRORLOG::LogError("%s> cannot set up a link if it has 0 physic parts (no colliders on actor!?), actor=%s",
                           "PHYSICMANAGER::SetUpLink", actor ? actor->GetPhysicName() : "<null>");
        return false;
    }
    if (!m_physicsEnabled || !link) {
        ERRORLOG::LogError("%s> physics are not ready, we got a null link or the link was ready",
                           "PHYSICMANAGER::SetUpLink");
        return false;
    }
    PHYSICMASTER* master = MasterOfLink(link);
    if (!master) {
        ERRORLOG::LogError("%s> null physic master", "PHYSICMANAGER::SetUpLink");
        return false;
    }
    // Bad numbers would poison the whole world at its next step.
    if (!std::isfinite(master->GetMass()) || master->GetMass() < 0.0f || !Finite(start)) {
        ERRORLOG::LogError("%s> non-finite transform or invalid mass %g", "PHYSICMANAGER::SetUpLink",
                           double(master->GetMass()));
        return false;
    }
    for (int i = 0; i < partCount; ++i) {
        const PHYSICPART& p = parts[i];
        if (!Finite(p.size) || p.size.x < 0.0f || p.size.y < 0.0f || p.size.z < 0.0f || !Finite(p.local)) {
            ERRORLOG::LogError("%s> physic part %d has a non-finite or negative size or transform",
                               "PHYSICMANAGER::SetUpLink", i);
            return false;
        }
    }
    return SetUpLink(link, master, partCount, parts, start, actor);
}

bool PHYSICMANAGER::SetUpLinkForActor(PHYSICACTOR* actor, PHYSICLINK* link)
{
    if (!actor) {
        ERRORLOG::LogError("%s> null actor", "PHYSICMANAGER::SetUpLinkForActor");
        return false;
    }
    PHYSICMASTER* master = MasterOfLink(link);
    if (!master) {
        ERRORLOG::LogError("%s> null physic master", "PHYSICMANAGER::SetUpLinkForActor");
        return false;
    }
    // One part per resource slot that holds a collider of a body shape or a collision mesh, placed
    // at the slot's offset (scaled with the actor) and turned by the slot's rotation.
    PHYSICPART parts[PHYSICACTOR::kResourceSlots];
    int count = 0;
    const VECTOR3 actorScale = actor->GetPhysicScale();
    for (int slot = 0; slot < PHYSICACTOR::kResourceSlots; ++slot) {
        PHYSICPART& part = parts[count];
        int32_t group = -1, mask = -1;
        if (const CPRIMITIVE3* collider = actor->GetSlotCollider(slot, group, mask)) {
            if (!PartFromCollider(*collider, part))
                continue;
            part.group = group;
            part.mask = mask;
        } else if (const COLLISIONMESHMASTER* mesh = actor->GetSlotCollisionMesh(slot)) {
            part.kind = kShapeMesh;
            part.size = VECTOR3(1.0f, 1.0f, 1.0f);
            part.group = mesh->GetCategoryGroup();
            part.mask = mesh->GetCollisionMask();
            part.meshFaces = mesh->FaceIndices();
            part.meshVertices = mesh->Vertices();
            part.meshFaceCount = uint16_t(mesh->GetFaceCount());
            part.meshVertexCount = uint16_t(mesh->GetVertexCount());
        } else {
            continue;
        }
        actor->GetResourcesAng(slot).GetMatrix(part.local);
        const VECTOR3 pos = actor->GetResourcesPos(slot);
        part.local.At(3, 0) = pos.x * actorScale.x;
        part.local.At(3, 1) = pos.y * actorScale.y;
        part.local.At(3, 2) = pos.z * actorScale.z;
        part.slot = uint8_t(slot);
        ++count;
    }
    // The template's mass spreads over the parts by volume: one density for the whole body.
    float volume = 0.0f;
    for (int i = 0; i < count; ++i)
        volume += PartVolume(parts[i]);
    // Meshes have no volume here; an all-mesh body keeps density 1.
    if (volume > 0.0f)
        for (int i = 0; i < count; ++i)
            parts[i].density = master->GetMass() / volume;
    MATRIX4 start;
    actor->GetPhysicRotation().GetMatrix(start);
    const VECTOR3 position = actor->GetPhysicPosition();
    start.At(3, 0) = position.x;
    start.At(3, 1) = position.y;
    start.At(3, 2) = position.z;
    if (!SetUpLink(link, count, parts, start, actor))
        return false;
    link->ownerId = actor->GetPhysicId();
    return true;
}

void PHYSICMANAGER::DeleteLink(PHYSICLINK* link)
{
    auto it = std::find(m_links.begin(), m_links.end(), link);
    if (!link || it == m_links.end())
        return;
    // A joint never outlives either of its bodies.
    for (size_t i = 0; i < m_constraints.size();) {
        PHYSICCONSTRAINT* c = m_constraints[i];
        if (c->linkA == link || c->linkB == link) {
            DestroyConstraint(c);
            c->linkA = c->linkB = nullptr;
            delete c;
            m_constraints.erase(m_constraints.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // The body goes at once; the record leaves the live list but is freed by the fourth step
    // after (PhysicStep): with two steps a threaded frame, during the second frame from now.
    DestroyLinkObjects(link);
    m_links.erase(std::find(m_links.begin(), m_links.end(), link));
    link->deletionAge = 0;
    m_deletionQueue.push_back(link);
}

// Creates a joint of the given type between two links' bodies, each with its own frame and up to
// count parameters. The back end builds it; null when it refuses or the numbers are not finite.
PHYSICCONSTRAINT* PHYSICMANAGER::CreateConstraint(int32_t type, PHYSICLINK* a, PHYSICLINK* b, const MATRIX4& frameA,
                                                  const MATRIX4& frameB, const float* params, int count)
{
    // A non-finite frame or parameter would spread through the solver to every body it touches.
    bool finite = Finite(frameA) && Finite(frameB);
    for (int i = 0; finite && params && i < count; ++i)
        finite = std::isfinite(params[i]);
    if (!finite) {
        ERRORLOG::LogError("%s> non-finite joint frame or parameter", "PHYSICMANAGER::CreateConstraint");
        return nullptr;
    }
    PHYSICCONSTRAINT* record = s_createConstraint();
    record->linkA = a;
    record->linkB = b;
    record->type = type;
    if (!OnCreateConstraint(record, type, a, b, frameA, frameB, params, count)) {
        delete record;
        return nullptr;
    }
    m_constraints.push_back(record);
    VSK_ASSERT(Validate(), "the physics lists disagree after a joint was made");
    return record;
}

void PHYSICMANAGER::DeleteConstraint(PHYSICCONSTRAINT* constraint)
{
    auto it = std::find(m_constraints.begin(), m_constraints.end(), constraint);
    if (it == m_constraints.end())
        return;
    DestroyConstraint(constraint);
    m_constraints.erase(it);
    delete constraint;
    VSK_ASSERT(Validate(), "the physics lists disagree after a joint was deleted");
}

int32_t PHYSICMANAGER::GetConstraintType(const char* name)
{
    // Any other name gives 3, which names no joint kind.
    static const char* const kNames[] = {"ball", "hinge", "cone"};
    for (int32_t i = 0; i < 3; ++i)
        if (name && strncasecmp(name, kNames[i], 30) == 0)
            return i;
    return 3;
}

void PHYSICMANAGER::StartWorld()
{
    if (m_physicsEnabled)
        return;
    CreateWorld();
    m_physicsEnabled = true;
    m_restartRequested = false;
    for (auto hook : m_worldCreatedHooks)
        hook();
}

void PHYSICMANAGER::AddReleasePhysicsHook(void (*hook)())
{
    if (std::find(m_releasePhysicsHooks.begin(), m_releasePhysicsHooks.end(), hook) == m_releasePhysicsHooks.end())
        m_releasePhysicsHooks.push_back(hook);
}

// Before each step: a restart asked for since the last one (the broadphase's space changed) is
// done here, between steps, where no body is in use; then the force fields push the bodies.
void PHYSICMANAGER::PrePhysicUpdate()
{
    if (m_restartRequested) {
        DestroyPhysics();
        CreateWorld();
        m_physicsEnabled = true;
        for (auto hook : m_worldCreatedHooks)
            hook();
    }
    m_restartRequested = false;
    m_stepTime = KernelClock().gameStep;
    if (!m_physicsEnabled || !(m_stepTime > 0.0f))
        return;
    // Only bodies that move feel a field: dynamic bodies and particles.
    auto applyToLinks = [this](auto&& forceAt) {
        for (size_t i = 0; i < m_links.size(); ++i) {
            PHYSICLINK* link = m_links[i];
            if (!link || (link->bodyType != kPhysicDynamic && link->bodyType != kPhysicParticle))
                continue;
            MATRIX4 m;
            if (!link->GetWorldTransform(m))
                continue;
            const VECTOR3 force = forceAt(VECTOR3(m.At(3, 0), m.At(3, 1), m.At(3, 2)), link->mass);
            if (force.x != 0.0f || force.y != 0.0f || force.z != 0.0f)
                link->ApplyForce(force);
        }
    };
    for (PHYSICFIELDSOURCE* field : m_fields)
        applyToLinks([field](const VECTOR3& p, float m) { return field->GetForceAt(p, m); });
    for (PHYSICFIELDOBJECT* object : m_fieldObjects)
        applyToLinks([object](const VECTOR3& p, float m) { return object->ForceAt(p, m); });
}

// Steps the world, then ages the deleted links and frees those older than kDeletionSteps steps.
void PHYSICMANAGER::PhysicStep()
{
    if (!m_physicsEnabled || !(m_stepTime > 0.0f))
        return;
    InsidePhysicUpdate();
    for (size_t i = 0; i < m_deletionQueue.size();) {
        PHYSICLINK* link = m_deletionQueue[i];
        if (++link->deletionAge > kDeletionSteps) {
            delete link;
            m_deletionQueue.erase(m_deletionQueue.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    VSK_ASSERT(Validate(), "the physics lists disagree after a step");
}

// Tears the world down: the release hooks first, then every link's body, then the world itself.
void PHYSICMANAGER::DestroyPhysics()
{
    if (!m_physicsEnabled)
        return;
    m_physicsEnabled = false;
    // The release hooks hear of it first. DeleteLink erases from the list, so each pass looks up
    // the next link still listed.
    for (auto hook : m_releasePhysicsHooks)
        hook();
    for (;;) {
        auto it = std::find_if(m_links.begin(), m_links.end(), [](PHYSICLINK* l) { return l != nullptr; });
        if (it == m_links.end())
            break;
        DeleteLink(*it);
    }
    m_links.clear();
    DestroyWorld();
    VSK_ASSERT(Validate(), "the physics lists disagree after the world was torn down");
}

bool PHYSICMANAGER::Validate(const char** why) const
{
    const char* fault = nullptr;
    std::vector<const PHYSICLINK*> live(m_links.begin(), m_links.end());
    std::sort(live.begin(), live.end());
    std::vector<const PHYSICLINK*> all(live);
    all.insert(all.end(), m_deletionQueue.begin(), m_deletionQueue.end());
    std::sort(all.begin(), all.end());
    auto isLive = [&live](const PHYSICLINK* l) { return std::binary_search(live.begin(), live.end(), l); };
    if (std::find(all.begin(), all.end(), nullptr) != all.end())
        fault = "a null link is listed";
    else if (std::adjacent_find(all.begin(), all.end()) != all.end())
        fault = "a link is listed twice (live and queued, or twice in one list)";
    for (const PHYSICLINK* link : m_deletionQueue)
        if (!fault && (link->deletionAge < 0 || link->deletionAge > kDeletionSteps))
            fault = "a queued link outlived its deletion steps";
    std::vector<const PHYSICCONSTRAINT*> joints(m_constraints.begin(), m_constraints.end());
    std::sort(joints.begin(), joints.end());
    if (!fault && std::adjacent_find(joints.begin(), joints.end()) != joints.end())
        fault = "a joint is listed twice";
    // A joint released from the world keeps its record with both links cleared until it is deleted.
    for (const PHYSICCONSTRAINT* c : m_constraints)
        if (!fault && (!c || (!c->linkA && c->linkB)))
            fault = "a joint names a second link without a first";
        else if (!fault && ((c->linkA && !isLive(c->linkA)) || (c->linkB && !isLive(c->linkB))))
            fault = "a joint names a link that is not live";
    if (fault)
        ERRORLOG::LogError("PHYSICMANAGER::Validate> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

// Unregisters a force field or field object; unknown ones are ignored.
void PHYSICMANAGER::RemovePhysicField(PHYSICFIELDSOURCE* field)
{
    auto it = std::find(m_fields.begin(), m_fields.end(), field);
    if (it != m_fields.end())
        m_fields.erase(it);
}

void PHYSICMANAGER::RemoveFieldObject(PHYSICFIELDOBJECT* object)
{
    auto it = std::find(m_fieldObjects.begin(), m_fieldObjects.end(), object);
    if (it != m_fieldObjects.end())
        m_fieldObjects.erase(it);
}

} // namespace vossik

namespace vossik {

void InstallPhysicKind()
{
    runner::PHYSICMASTER.attributes = PHYSICMASTER::s_attributes;
    SetEngineKindFactory("PHYSIC", &MakeKindManager<PHYSICMANAGER>);
}

} // namespace vossik
