// A skeletal model copy breaking into physics pieces.
//
// Decomposition pieces: one per (part, bone slot) of the template's load-time cut, a box body
// on the slot's bone. Bone pieces: the owning actor's colliders hung on this model's bones. Each
// body starts at its bone and is pushed by the stored force; from then on every step copies the
// bodies' world transforms into their bones' piece matrices, which the draw and the bone tags
// read, until the copy is released or physics shuts down.
#include "animation/BonedModelSkelResource.h"

#include "Scene/Actor.h"
#include "animation/BonedModelSkel.h"
#include "animation/SkinDecomposition.h"
#include "animation/SkinnedBuffers.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/physics/PhysicManager.h"
#include "collision/physics/PhysicMaster.h"
#include "core/base/ErrorLog.h"
#include "core/objects/CmdMgr.h"

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {

constexpr const char* kBuild = "BONEDMODELRESOURCE::BuildExplotion";
constexpr int kMaxBonePieces = 24;
constexpr int32_t kBonePrimitiveType = 2;

// A zero vector stays zero.
VECTOR3 SafeNormal(const VECTOR3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f && std::isfinite(length) ? VECTOR3(v.x / length, v.y / length, v.z / length) : VECTOR3();
}

MATRIX4 Frame(const QUATERNION& rotation, const VECTOR3& position)
{
    MATRIX4 m;
    rotation.GetMatrix(m);
    m.At(3, 0) = position.x, m.At(3, 1) = position.y, m.At(3, 2) = position.z;
    return m;
}

// One piece to be: its bone, its body part and where the body starts.
struct PIECE {
    bool made = false; // false: the piece stays without body
    int bone = -1;
    PHYSICPART part;
    MATRIX4 start;
};

} // namespace

// Steps:
//   1. not already exploding, a physics template and bones, else refused;
//   2. the pieces: the decomposition's boxes on their bones (fitted in the bind pose, moved into
//      each bone's frame), or one piece per bone collider tagged to this model (the copy must sit
//      in a slot of an actor, itself on no tag);
//   3. per piece a body placed at its bone in the world, contacts off for a while;
//   4. the copy marked exploding.
bool BONEDMODELSKELRESOURCE::BuildExplotion()
{
    if (IsExploding()) {
        ERRORLOG::LogError("%s - Boned model is still exploding", kBuild);
        return false;
    }
    BONEDMODELSKELMASTER* model = Template();
    PHYSICMASTER* physicMaster = model ? model->ResolvePhysicMaster() : nullptr;
    if (!physicMaster) {
        ERRORLOG::LogError("%s - No defined physic master for :%s", kBuild, model ? model->ShortName() : "");
        return false;
    }
    const int bones = GetBoneCount();
    if (bones == 0) {
        ERRORLOG::LogError("%s - No bones!", kBuild);
        return false;
    }

    // 2. The pieces.
    std::vector<PIECE> pieces;
    if (model->GetExplosionType() == BONEDMODELMASTER::EXPLOSION_DECOMPOSITION) {
        const SKINNEDBUFFERS* buffers = model->RenderBuffers();
        const SKINDECOMPOSITION* decomposition = buffers ? buffers->Decomposition() : nullptr;
        for (const BONEMODELPART& part : decomposition ? decomposition->Parts() : std::vector<BONEMODELPART>()) {
            for (int slot = 0; slot < part.boneCount; ++slot) {
                PIECE piece;
                if (size_t(slot) < part.flags.size() && part.flags[size_t(slot)] && size_t(slot) < part.boxes.size()) {
                    const OOBOX3& box = part.boxes[size_t(slot)];
                    piece.made = true;
                    piece.bone = part.boneIds[size_t(slot)];
                    piece.part.kind = kShapeBox;
                    piece.part.size = box.Size();
                    // The box was fitted in the bind pose: into the bone's frame, where the body is.
                    MATRIX4 inverseBind;
                    if (!GetBoneInverseBindPose(piece.bone, inverseBind))
                        inverseBind = MATRIX4::Identity();
                    MATRIX4::Multiply(Frame(box.Rotation(), box.Centre()), inverseBind, piece.part.local);
                    piece.start = Frame(GetBoneAng(piece.bone), GetBonePos(piece.bone));
                }
                pieces.push_back(piece);
            }
        }
    } else {
        // Without fitted boxes, the pieces come from the bone colliders attached to this model's tags.
        auto* actor = dynamic_cast<ACTOR*>(GetOwnerActor());
        if (!actor) {
            ERRORLOG::LogError("%s - Not attached to a valid actor", kBuild);
            return false;
        }
        // This model's own slot in the owner actor.
        int index = -1;
        for (int slot = 0; slot < actor->GetResourceSlotCount() && index < 0; ++slot)
            if (actor->GetSlotResource(slot) == this)
                index = slot;
        if (index < 0) {
            ERRORLOG::LogError("%s - Could not find the index", kBuild);
            return false;
        }
        if (AttachedToTag()) {
            ERRORLOG::LogError("%s - Will not work for attached to tag resources", kBuild);
            return false;
        }
        // Each bone collider tagged to this model gives one piece on its bone.
        for (int slot = 0; slot < actor->GetResourceSlotCount() && int(pieces.size()) < kMaxBonePieces; ++slot) {
            auto* collider = dynamic_cast<CPRIMITIVE3RESOURCE*>(actor->GetSlotResource(slot));
            if (!collider || !collider->AttachedToTag() || collider->tagOwner != id || !collider->Master() ||
                collider->Master()->GetPrimitiveType() != kBonePrimitiveType)
                continue;
            PIECE piece;
            piece.bone = GetBoneId(collider->TagName());
            piece.made = collider->GetPrimitive() && PhysicPartFromCollider(*collider->GetPrimitive(), piece.part);
            piece.start = Frame(GetBoneAng(piece.bone), GetBonePos(piece.bone));
            pieces.push_back(piece);
        }
    }
    if (pieces.empty()) {
        ERRORLOG::LogError("%s - No enough physic links to explode the boned model:%s", kBuild, model->ShortName());
        return false;
    }

    // 3. The bodies.
    m_pieceLinks.assign(pieces.size(), nullptr);
    m_pieceBones.assign(pieces.size(), -1);
    pieceMatrices.assign(size_t(bones), MATRIX4::Identity());
    // Each piece gets a body of the model's physics template, started at its bone.
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    const float noContact = model->GetPhysicNoContactTime();
    const MATRIX4 own = GetLocalMatrix();
    for (size_t k = 0; k < pieces.size(); ++k) {
        const PIECE& piece = pieces[k];
        if (!piece.made)
            continue;
        m_pieceBones[k] = piece.bone;
        PHYSICLINK* link = physics ? physics->GetNewLink(physicMaster->id) : nullptr;
        if (!physics || !physics->PhysicsEnabled() || !link) {
            ERRORLOG::LogError("%s> physics are not ready, we got a null link or the link was ready",
                               "PHYSICMANAGER::SetUpLink");
            if (link)
                physics->DeleteLink(link);
            continue;
        }
        if (!physics->SetUpLink(link, 1, &piece.part, piece.start, nullptr)) {
            physics->DeleteLink(link);
            continue;
        }
        m_pieceLinks[k] = link;
        if (piece.bone >= 0 && piece.bone < bones)
            pieceMatrices[size_t(piece.bone)] = piece.start;
        // Contact stays off for the template's no-contact time, so the pieces first fly apart.
        m_noContactTime = m_noContactLeft = noContact > 0.0f ? noContact : 0.0f;
        if (noContact > 0.0f)
            link->DisableContactResponse();
        if (!(ExplosionForce() > 0.0f))
            continue;
        // The push: from the explosion point (0), along a world direction (1) or a direction in model space (2).
        VECTOR3 direction;
        switch (ExplosionMode()) {
        case 0:
            direction = SafeNormal(VECTOR3(own.At(3, 0), own.At(3, 1), own.At(3, 2)) - ExplosionPoint());
            break;
        case 1:
            direction = SafeNormal(ExplosionPoint());
            break;
        case 2: {
            const VECTOR3& d = ExplosionPoint();
            direction = SafeNormal(VECTOR3(d.x * own.At(0, 0) + d.y * own.At(1, 0) + d.z * own.At(2, 0),
                                           d.x * own.At(0, 1) + d.y * own.At(1, 1) + d.z * own.At(2, 1),
                                           d.x * own.At(0, 2) + d.y * own.At(1, 2) + d.z * own.At(2, 2)));
            break;
        }
        default:
            ERRORLOG::LogError("Switch used with default value in %d %s: undefined behavior", __LINE__, __FILE__);
            continue;
        }
        link->ApplyForce(direction * ExplosionForce());
    }
    m_exploding = true;
    return true;
}

void BONEDMODELSKELRESOURCE::StepExplosion(float dt)
{
    if (m_noContactLeft > 0.0f) {
        m_noContactLeft -= dt;
        if (m_noContactLeft <= 0.0f) {
            m_noContactLeft = 0.0f;
            for (PHYSICLINK* link : m_pieceLinks)
                if (link)
                    link->EnableContactResponse();
        }
    }
    for (size_t k = 0; k < m_pieceLinks.size(); ++k) {
        const int bone = m_pieceBones[k];
        MATRIX4 world;
        if (m_pieceLinks[k] && bone >= 0 && bone < int(pieceMatrices.size()) && m_pieceLinks[k]->GetWorldTransform(world))
            pieceMatrices[size_t(bone)] = world;
    }
}

void BONEDMODELSKELRESOURCE::EndExplosion()
{
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    for (PHYSICLINK* link : m_pieceLinks)
        if (link && physics)
            physics->DeleteLink(link);
    m_pieceLinks.clear();
    m_pieceBones.clear();
    pieceMatrices.clear();
    m_noContactLeft = 0.0f;
    m_exploding = false;
}

// ---- ragdoll parts ----

// Deletes the bodies of the ragdoll records and clears the links.
void BONEDMODELSKELRESOURCE::DeleteRagDollLinks()
{
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    for (size_t bone = 0; bone < m_ragdoll.size(); ++bone) {
        RAGDOLLRECORD& record = m_ragdoll[bone];
        // A body carries its own bone's record and those of the bones between it and its parent.
        if (record.link && physics && record.carrier == int(bone))
            physics->DeleteLink(record.link);
        record.link = nullptr;
    }
}

// A new build starts from empty records, one per bone.
void BONEDMODELSKELRESOURCE::BeginRagDoll()
{
    if (m_ragdollBuilt)
        DeleteRagDollLinks();
    m_ragdoll.assign(size_t(std::max(GetBoneCount(), 0)), RAGDOLLRECORD());
    m_ragdollBuilding = true;
}

void BONEDMODELSKELRESOURCE::EndRagDoll()
{
    m_ragdollBuilding = false;
    m_ragdollBuilt = true;
}

bool BONEDMODELSKELRESOURCE::BuildRagDoll()
{
    BeginRagDoll();
    BONEDMODELSKELMASTER* model = Template();
    if (g_CmdMgr && model && model->GetRagDollScript()[0] != '\0')
        g_CmdMgr->RunScriptMasterByName(model->GetRagDollScript(), id);
    EndRagDoll();
    return true;
}

// Steps:
//   1. a ragdoll in the making, a physics template and a known constraint type, else refused;
//   2. the bone below the parent (a looping parent list ends the walk), the parent already a body;
//   3. a capsule from the parent to the bone, the joint at the parent's end;
//   4. the bone, and the bones between it and the parent, follow the new body.
bool BONEDMODELSKELRESOURCE::RagDollNewPart(const char* parent, const char* bone, float size, const char* constraintType,
                                           const float* parameters, int parameterCount)
{
    static const char* const kMethod = "BONEDMODELRESOURCE::RagDollNewPart";
    if (!m_ragdollBuilding)
        return false;
    BONEDMODELSKELMASTER* model = Template();
    PHYSICMASTER* physicMaster = model ? model->ResolvePhysicMaster() : nullptr;
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (!physicMaster || !physics) {
        ERRORLOG::LogError("%s - Invalid physic master!", kMethod);
        return false;
    }
    // An unknown constraint type is refused.
    const int32_t type = PHYSICMANAGER::GetConstraintType(constraintType);
    if (type == 3) {
        ERRORLOG::LogError("%s - Invalid constriant type:%s", kMethod, constraintType ? constraintType : "");
        return false;
    }
    const int parentId = GetBoneId(parent ? parent : "");
    const int boneId = GetBoneId(bone ? bone : "");
    // 2. Up from the bone; a parent list that loops ends the walk.
    bool below = false;
    const int bones = int(m_ragdoll.size());
    for (int walk = boneId, guard = 0; walk >= 0 && walk < bones && guard <= bones; walk = GetBoneParent(walk), ++guard)
        if (walk == parentId && walk != boneId) {
            below = true;
            break;
        }
    if (!below) {
        ERRORLOG::LogError("%s bone %s is not a child from %s", kMethod, bone ? bone : "", parent ? parent : "");
        return false;
    }
    PHYSICLINK* parentLink = m_ragdoll[size_t(parentId)].link;
    if (!parentLink) {
        ERRORLOG::LogError("%s Parent bone is not physic!", kMethod);
        return false;
    }

    // 3. A capsule from the parent to the bone, along the bone's own axis closest to that span.
    const VECTOR3 from = GetBonePos(parentId);
    const VECTOR3 to = GetBonePos(boneId);
    const VECTOR3 span = to - from;
    const float length = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
    MATRIX4 frame = Frame(GetBoneAng(boneId), (from + to) * 0.5f);
    PHYSICPART part;
    part.kind = kShapeCapsule;
    part.size = VECTOR3(size, length, 0.0f);
    PHYSICLINK* link = physics->GetNewLink(physicMaster->id);
    if (!link || !physics->SetUpLink(link, 1, &part, frame, nullptr)) {
        if (link)
            physics->DeleteLink(link);
        return false;
    }
    // The joint sits at the parent's position: in the new body's frame half the span back.
    MATRIX4 pivot = MATRIX4::Identity();
    pivot.At(3, 1) = -0.5f * length;
    float kept[4] = {};
    const int count = std::clamp(parameterCount, 0, 4);
    for (int k = 0; k < count; ++k)
        kept[k] = parameters[k];
    MATRIX4 parentFrame = MATRIX4::Identity();
    physics->CreateConstraint(type, link, parentLink, pivot, parentFrame, kept, count);
    m_ragdoll[size_t(boneId)] = {link, frame, boneId};
    for (int walk = GetBoneParent(boneId), guard = 0; walk >= 0 && walk != parentId && guard <= bones;
         walk = GetBoneParent(walk), ++guard) {
        MATRIX4 current;
        GetBoneTransform(walk, current);
        m_ragdoll[size_t(walk)] = {link, current, boneId};
    }
    return true;
}

} // namespace vossik
