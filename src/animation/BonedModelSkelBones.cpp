// Bones, tags, bone controllers, vertices and part materials of a skeletal model copy.
//
// The library's space is the engine's mirrored in x: a position read from a bone gets x negated
// and a rotation becomes S R S (S = diag(-1, 1, 1), R the rotation the library applies). The
// library turns a vector by the conjugate of its quaternion (q* v q) where the engine turns it by
// the quaternion itself, so S R S is the engine quaternion (-x, y, z, w): the quaternion with y
// and z negated, then inverted. Values handed to the library take the same way back.
#include "animation/BonedModelSkelResource.h"

#include "animation/BonedModelSkel.h"
#include "animation/SkinMaterials.h"
#include "animation/SkinnedBuffers.h"
#include "animation/skel/mixer/SkelAnimationController.h"
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/model/SkelHardwareModel.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelRenderer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "animation/skel/model/SkelSubmesh.h"
#include "Resources/system/IActor.h"
#include "collision/physics/PhysicActor.h"
#include "core/base/ErrorLog.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace vossik {

namespace {

// Library to engine and back: x mirrored (see the file head).
QUATERNION ToEngine(const SkelQuaternion& q)
{
    return QUATERNION(-q.x, q.y, q.z, q.w);
}

// The skeleton library's x axis points the other way: conversions flip it.
VECTOR3 ToEngine(const SkelVector& v)
{
    return VECTOR3(-v.x, v.y, v.z);
}

SkelQuaternion ToSkel(const QUATERNION& q)
{
    return SkelQuaternion(-q.x, q.y, q.z, q.w);
}

SkelVector ToSkel(const VECTOR3& v)
{
    return SkelVector(-v.x, v.y, v.z);
}

// The inverse of a unit quaternion: its conjugate.
QUATERNION Inverse(const QUATERNION& q)
{
    return QUATERNION(-q.x, -q.y, -q.z, q.w);
}

// Rotation then translation, as an engine transform (row vectors, translation in row 3).
void EngineTransform(const SkelVector& t, const SkelQuaternion& r, MATRIX4& out)
{
    out.FromQuaternion(ToEngine(r));
    const VECTOR3 p = ToEngine(t);
    out.SetRow(3, p.x, p.y, p.z, 1.0f);
}

// The posed bone of a copy, or null for a bad id or a copy without a model.
SkelBone* RuntimeBone(SkelModel* model, int bone)
{
    SkelSkeleton* skeleton = model ? model->GetSkeleton() : nullptr;
    return skeleton ? skeleton->GetBone(bone) : nullptr;
}

// The core (bind-pose) bone of a copy's model, or null.
SkelCoreBone* CoreBone(SkelModel* model, int bone)
{
    SkelCoreSkeleton* skeleton = model ? model->GetCoreModel()->GetCoreSkeleton() : nullptr;
    return skeleton && bone >= 0 && bone < skeleton->GetCoreBoneCount() ? skeleton->GetCoreBone(bone) : nullptr;
}

} // namespace

// ---- tag ----

// While exploding, a bone is where its piece's body is.
static const MATRIX4* PieceOf(const BONEDMODELSKELRESOURCE& model, int bone)
{
    return model.IsExploding() && bone >= 0 && bone < int(model.pieceMatrices.size()) ? &model.pieceMatrices[size_t(bone)]
                                                                                    : nullptr;
}

// A tag on a bone: its rotation and points follow the bone (or its piece while exploding).
QUATERNION ATTACHABLEWKTAG::GetWorldRotation() const
{
    if (const MATRIX4* piece = PieceOf(*m_model, m_bone))
        return QUATERNION::FromMatrix(*piece);
    return m_model->GetBoneAng(m_bone);
}

// A bone tag scales with the model.
VECTOR3 ATTACHABLEWKTAG::GetWorldScale() const
{
    return m_model->GetScale();
}

VECTOR3 ATTACHABLEWKTAG::TransformToWorld(const VECTOR3& point) const
{
    if (const MATRIX4* piece = PieceOf(*m_model, m_bone)) {
        VECTOR3 out;
        MATRIX4::TransformPoint(out, point, *piece);
        return out;
    }
    const QUATERNION model = m_model->GetBoneModelRot(m_bone);
    const VECTOR3 inModel = RotatePoint(point, model) + m_model->GetBoneModelPos(m_bone);
    return m_model->LocalToParent(inModel);
}

ATTACHABLETAG* BONEDMODELSKELRESOURCE::GetTag(const char* name)
{
    if (!m_model) {
        ERRORLOG::LogError("BONEDMODELSKELRESOURCE::GetTag - null skelModel");
        return nullptr;
    }
    const int bone = GetBoneId(name);
    if (bone < 0) {
        BONEDMODELSKELMASTER* model = Template();
        ERRORLOG::LogError("Error - tag not %s found for model:%s", name ? name : "",
                           model ? model->GetFullPath().c_str() : "");
        return nullptr;
    }
    return new ATTACHABLEWKTAG(bone, this);
}

// ---- bones ----

int BONEDMODELSKELRESOURCE::GetBoneCount()
{
    if (!m_model) {
        ERRORLOG::LogError("GetBoneCount - No skelmodel");
        return 0;
    }
    return int(m_model->GetSkeleton()->GetVectorBone().size());
}

// World position of a bone: model space to the copy's parent space.
VECTOR3 BONEDMODELSKELRESOURCE::GetBonePos(int bone)
{
    SkelBone* b = RuntimeBone(m_model, bone);
    return b ? LocalToParent(ToEngine(b->GetTranslationAbsolute())) : VECTOR3();
}

// World rotation of a bone: its model-space rotation, then the copy's.
QUATERNION BONEDMODELSKELRESOURCE::GetBoneAng(int bone)
{
    if (!m_model) {
        ERRORLOG::LogError("BONEDMODELSKELRESOURCE::GetBoneAng - No skel model");
        return QUATERNION();
    }
    if (!m_model->GetSkeleton()) {
        ERRORLOG::LogError("BONEDMODELSKELRESOURCE::GetBoneAng - No skel skeleton");
        return QUATERNION();
    }
    SkelBone* b = RuntimeBone(m_model, bone);
    if (!b) {
        ERRORLOG::LogError("%s> Invalid bone index", "BONEDMODELSKELRESOURCE::GetBoneAng");
        return QUATERNION();
    }
    return QUATERNION::Multiply(ToEngine(b->GetRotationAbsolute()), rotation);
}

int BONEDMODELSKELRESOURCE::GetBoneParent(int bone)
{
    SkelCoreBone* b = CoreBone(m_model, bone);
    return b ? b->GetParentId() : -1;
}

const char* BONEDMODELSKELRESOURCE::GetBoneName(int bone)
{
    SkelCoreBone* b = CoreBone(m_model, bone);
    return b ? b->GetName().c_str() : nullptr;
}

int BONEDMODELSKELRESOURCE::GetBoneId(const char* name)
{
    SkelCoreModel* core = m_model ? m_model->GetCoreModel() : nullptr;
    if (!core || !name || !core->GetCoreSkeleton())
        return -1;
    const int id = core->GetCoreSkeleton()->GetCoreBoneId(name);
    return id >= 0 && id < core->GetCoreSkeleton()->GetCoreBoneCount() ? id : -1;
}

int BONEDMODELSKELRESOURCE::GetHardwareBoneId(int slot) const
{
    const BONEDMODELSKELMASTER* model = Template();
    const SKINNEDBUFFERS* buffers = model ? model->RenderBuffers() : nullptr;
    const SkelHardwareModel* hardware = buffers ? buffers->HardwareModel() : nullptr;
    return hardware ? hardware->GetBoneId(slot) : -1;
}

// Bone matrices in engine space: bind pose, current pose, inverse bind pose and the skinning
// transform (inverse bind pose times current pose).
bool BONEDMODELSKELRESOURCE::GetBoneBindPose(int bone, MATRIX4& out)
{
    SkelCoreBone* b = CoreBone(m_model, bone);
    if (!b)
        return false;
    EngineTransform(b->GetTranslationAbsolute(), b->GetRotationAbsolute(), out);
    return true;
}

bool BONEDMODELSKELRESOURCE::GetBoneTransform(int bone, MATRIX4& out)
{
    SkelBone* b = RuntimeBone(m_model, bone);
    if (!b)
        return false;
    EngineTransform(b->GetTranslationAbsolute(), b->GetRotationAbsolute(), out);
    return true;
}

bool BONEDMODELSKELRESOURCE::GetBoneInverseBindPose(int bone, MATRIX4& out)
{
    SkelCoreBone* b = CoreBone(m_model, bone);
    if (!b)
        return false;
    EngineTransform(b->GetTranslationBoneSpace(), b->GetRotationBoneSpace(), out);
    return true;
}

bool BONEDMODELSKELRESOURCE::GetBoneSkinTransform(int bone, MATRIX4& out)
{
    SkelBone* b = RuntimeBone(m_model, bone);
    if (!b)
        return false;
    EngineTransform(b->GetTranslationBoneSpace(), b->GetRotationBoneSpace(), out);
    return true;
}

VECTOR3 BONEDMODELSKELRESOURCE::GetBoneModelPos(int bone)
{
    SkelBone* b = RuntimeBone(m_model, bone);
    return b ? ToEngine(b->GetTranslationAbsolute()) : VECTOR3();
}

QUATERNION BONEDMODELSKELRESOURCE::GetBoneModelRot(int bone)
{
    SkelBone* b = RuntimeBone(m_model, bone);
    return b ? ToEngine(b->GetRotationAbsolute()) : QUATERNION();
}

// Saves every bone's relative pose (after a tiny update so the pose is current), to be put back by
// RestoreBonesInfo after code posed the bones by hand.
void BONEDMODELSKELRESOURCE::StoreBonesInfo()
{
    if (!m_model)
        return;
    if (m_storedBones)
        RestoreBonesInfo();
    m_model->Update(0.001f);
    const int count = int(m_model->GetSkeleton()->GetVectorBone().size());
    m_storedBones = std::make_unique<STOREDBONE[]>(size_t(count));
    m_storedCount = count;
    for (int i = 0; i < count; ++i) {
        SkelBone* b = RuntimeBone(m_model, i);
        if (!b) {
            ERRORLOG::LogError("BONEDMODELSKELRESOURCE::StoreBonesInfo - NULL bone");
            continue;
        }
        const SkelVector& t = b->GetTranslation();
        const SkelQuaternion& r = b->GetRotation();
        m_storedBones[size_t(i)] = STOREDBONE{{t.x, t.y, t.z}, {r.x, r.y, r.z, r.w}};
    }
}

// Puts the saved poses back and recomputes the skeleton from its roots.
void BONEDMODELSKELRESOURCE::RestoreBonesInfo()
{
    if (!m_storedBones || !m_model)
        return;
    for (int i = 0; i < m_storedCount; ++i) {
        SkelBone* b = RuntimeBone(m_model, i);
        if (!b) {
            ERRORLOG::LogError("BONEDMODELSKELRESOURCE::RestoreBonesInfo - null bone");
            continue;
        }
        const STOREDBONE& s = m_storedBones[size_t(i)];
        b->SetTranslation(SkelVector(s.translation[0], s.translation[1], s.translation[2]));
        b->SetRotation(SkelQuaternion(s.rotation[0], s.rotation[1], s.rotation[2], s.rotation[3]));
    }
    SkelCoreSkeleton* core = m_model->GetCoreModel()->GetCoreSkeleton();
    for (int root : core->GetListRootCoreBoneId())
        if (SkelBone* b = RuntimeBone(m_model, root))
            b->CalculateState();
}

// ---- what motion controllers read ----

int BONEDMODELSKELRESOURCE::GetNumBones() const
{
    return m_model ? int(m_model->GetSkeleton()->GetVectorBone().size()) : 0;
}

VECTOR3 BONEDMODELSKELRESOURCE::GetBoneAbsTranslation(int bone) const
{
    SkelBone* b = RuntimeBone(m_model, bone);
    return b ? ToEngine(b->GetTranslationAbsolute()) : VECTOR3();
}

QUATERNION BONEDMODELSKELRESOURCE::GetBoneAbsRotation(int bone) const
{
    SkelBone* b = RuntimeBone(m_model, bone);
    return b ? ToEngine(b->GetRotationAbsolute()) : QUATERNION();
}

int BONEDMODELSKELRESOURCE::GetBoneParentIndex(int bone) const
{
    SkelCoreBone* b = CoreBone(m_model, bone);
    return b ? b->GetParentId() : -1;
}

int BONEDMODELSKELRESOURCE::FindBoneIndex(const char* name) const
{
    return const_cast<BONEDMODELSKELRESOURCE*>(this)->GetBoneId(name);
}

void BONEDMODELSKELRESOURCE::GetBoneSpaceMatrix(int bone, MATRIX4& out) const
{
    SkelCoreBone* b = CoreBone(m_model, bone);
    if (b)
        EngineTransform(b->GetTranslationBoneSpace(), b->GetRotationBoneSpace(), out);
    else
        out.SetIdentity();
}

bool BONEDMODELSKELRESOURCE::FindTagPosition(const char* name, VECTOR3& out) const
{
    const int bone = FindBoneIndex(name);
    if (bone < 0)
        return false;
    out = LocalToParent(GetBoneAbsTranslation(bone));
    return true;
}

void BONEDMODELSKELRESOURCE::GetVertexPositions(std::unique_ptr<VECTOR3[]>& positions, std::unique_ptr<VECTOR2[]>* uvs,
                                                int32_t& count)
{
    count = 0;
    positions.reset();
    if (uvs)
        uvs->reset();
    SkelRenderer* skin = m_model ? m_model->GetRenderer() : nullptr;
    if (!skin || !skin->BeginRendering())
        return;
    int total = 0;
    for (int mesh = 0; mesh < skin->GetMeshCount(); ++mesh)
        for (int submesh = 0; submesh < skin->GetSubmeshCount(mesh); ++submesh)
            if (skin->SelectMeshSubmesh(mesh, submesh))
                total += skin->GetVertexCount();
    if (total > 0) {
        positions = std::make_unique<VECTOR3[]>(size_t(total));
        if (uvs)
            *uvs = std::make_unique<VECTOR2[]>(size_t(total)); // zeroed: a submesh may have none
        int at = 0;
        for (int mesh = 0; mesh < skin->GetMeshCount(); ++mesh)
            for (int submesh = 0; submesh < skin->GetSubmeshCount(mesh); ++submesh) {
                if (!skin->SelectMeshSubmesh(mesh, submesh))
                    continue;
                skin->GetVertices(&positions[size_t(at)].x, int(sizeof(VECTOR3)));
                if (uvs)
                    skin->GetTextureCoordinates(0, &(*uvs)[size_t(at)].x, int(sizeof(VECTOR2)));
                at += skin->GetVertexCount();
            }
        count = at;
    }
    skin->EndRendering();
}

PHYSICACTOR* BONEDMODELSKELRESOURCE::GetOwnerPhysicActor() const
{
    return dynamic_cast<PHYSICACTOR*>(const_cast<BONEDMODELSKELRESOURCE*>(this)->GetOwnerActor());
}

// ---- bone controllers ----

// A controller over the bones of a named mask; -1 when the mask or the mixer is missing.
int BONEDMODELSKELRESOURCE::AddAnimationController(const char* mask, bool overrideTranslation,
                                                   bool overrideRotation)
{
    SkelMixer* mixer = Mixer();
    const BoneWeightMask* weights = FindMask(mask);
    if (!weights) {
        ERRORLOG::LogError("%s> invalid mask info", "BONEDMODELSKELRESOURCE::AddAnimationController");
        return -1;
    }
    return mixer ? mixer->AddAnimationController(weights, overrideTranslation, overrideRotation) : -1;
}

void BONEDMODELSKELRESOURCE::RemoveAnimationController(int controller)
{
    if (SkelMixer* mixer = Mixer())
        mixer->RemoveAnimationController(controller);
}

// Sets one controller bone from a world pose: the pose is made relative to the bone's parent and
// turned into the library's space before the mixer stores it.
void BONEDMODELSKELRESOURCE::UpdateAnimationController(int controller, int slot, const QUATERNION& worldRotation,
                                                       const VECTOR3& worldPosition)
{
    SkelMixer* mixer = Mixer();
    if (!mixer)
        return;
    SkelAnimationController* c = mixer->GetAnimationController(controller);
    SkelBone* bone = c ? c->GetBone(slot) : nullptr;
    if (!bone) {
        ERRORLOG::LogError("%s> invalid bone for boneId: %d", "BONEDMODELSKELRESOURCE::UpdateAnimationController",
                           slot);
        return;
    }
    const int parent = bone->GetCoreBone()->GetParentId();
    if (!RuntimeBone(m_model, parent)) {
        ERRORLOG::LogError("%s> no parent for bone %d(%s)", "BONEDMODELSKELRESOURCE::UpdateAnimationController", slot,
                           bone->GetCoreBone()->GetName().c_str());
        return;
    }
    // Relative to the parent, then into the library's space.
    const QUATERNION parentInverse = Inverse(GetBoneModelRot(parent));
    const QUATERNION relative = QUATERNION::Multiply(worldRotation, parentInverse);
    const VECTOR3 offset = RotatePoint(worldPosition - GetBonePos(parent), parentInverse);
    mixer->SetAnimationControllerBone(controller, slot, ToSkel(relative), ToSkel(offset));
}

// ---- vertices ----

// Counted once and cached: the attached meshes do not change while the copy lives.
int BONEDMODELSKELRESOURCE::GetVertexCount()
{
    if (!m_model) {
        ERRORLOG::LogError("GetVertexCount - No skelmodel");
        return 0;
    }
    if (m_vertexCount == 0)
        for (SkelMesh* mesh : m_model->GetVectorMesh())
            for (SkelSubmesh* submesh : mesh->GetVectorSubmesh())
                m_vertexCount += submesh->GetVertexCount();
    return m_vertexCount;
}

// A submesh that does not fit whole goes through scratch buffers and is cut at the capacity.
int BONEDMODELSKELRESOURCE::GetVertices(VECTOR3* positions, VECTOR2* uvs, int capacity)
{
    if (!m_model || !positions || !uvs || capacity <= 0)
        return 0;
    SkelRenderer* renderer = m_model->GetRenderer();
    if (!renderer || !renderer->BeginRendering())
        return 0;
    static_assert(sizeof(VECTOR3) == 3 * sizeof(float) && sizeof(VECTOR2) == 2 * sizeof(float));
    std::vector<float> xyz, uv; // for a submesh that does not fit whole
    int written = 0;
    const int meshes = renderer->GetMeshCount();
    for (int m = 0; m < meshes && written < capacity; ++m) {
        for (int s = 0; s < renderer->GetSubmeshCount(m) && written < capacity; ++s) {
            if (!renderer->SelectMeshSubmesh(m, s))
                continue;
            const int count = renderer->GetVertexCount();
            const int room = capacity - written;
            if (count <= room) {
                const int got = renderer->GetVertices(&positions[written].x);
                if (renderer->GetTextureCoordinates(0, &uvs[written].x) < 0)
                    std::memset(static_cast<void*>(&uvs[written]), 0, size_t(count) * sizeof(VECTOR2));
                written += got;
                continue;
            }
            xyz.assign(size_t(count) * 3, 0.0f);
            uv.assign(size_t(count) * 2, 0.0f);
            renderer->GetVertices(xyz.data());
            renderer->GetTextureCoordinates(0, uv.data());
            std::memcpy(static_cast<void*>(&positions[written]), xyz.data(), size_t(room) * sizeof(VECTOR3));
            std::memcpy(static_cast<void*>(&uvs[written]), uv.data(), size_t(room) * sizeof(VECTOR2));
            written = capacity;
        }
    }
    renderer->EndRendering();
    return written;
}

// ---- materials ----

RESOURCEMASTER* BONEDMODELSKELRESOURCE::PartOverride(int part) const
{
    auto it = m_overrides.find(part);
    return it == m_overrides.end() ? nullptr : it->second;
}

void BONEDMODELSKELRESOURCE::ReleaseMaterial(RESOURCEMASTER* material)
{
    // The material kind reports a release without references.
    if (material)
        SKINMATERIALS::Get()->Release(material);
}

bool BONEDMODELSKELRESOURCE::ChangePartMaterial(int part, const char* name)
{
    RESOURCEMASTER* material = name ? SKINMATERIALS::Get()->Find(name) : nullptr;
    if (!material)
        return false;
    auto it = m_overrides.find(part);
    if (it != m_overrides.end()) {
        ReleaseMaterial(it->second);
        m_overrides.erase(it);
    }
    SKINMATERIALS::Get()->Acquire(material);
    m_overrides[part] = material;
    return true;
}

// Finds the part by its material name (without case) and swaps that part's material.
bool BONEDMODELSKELRESOURCE::ChangeMaterial(const char* from, const char* to)
{
    BONEDMODELSKELMASTER* model = Template();
    if (!model || !from)
        return false;
    for (int part = 0; part < model->GetPartCount(); ++part) {
        RESOURCEMASTER* material = model->GetPartInfo(part).material;
        if (material && material->ShortName() && strcasecmp(material->ShortName(), from) == 0)
            return ChangePartMaterial(part, to);
    }
    return false;
}

void BONEDMODELSKELRESOURCE::ResetAllMaterials()
{
    for (auto& [part, material] : m_overrides)
        ReleaseMaterial(material);
    m_overrides.clear();
}

// Every part takes the same material.
bool BONEDMODELSKELRESOURCE::ChangeAllMaterials(const char* name)
{
    RESOURCEMASTER* material = name ? SKINMATERIALS::Get()->Find(name) : nullptr;
    BONEDMODELSKELMASTER* model = Template();
    if (!material || !model)
        return false;
    ResetAllMaterials();
    for (int part = 0; part < model->GetPartCount(); ++part) {
        SKINMATERIALS::Get()->Acquire(material);
        m_overrides[part] = material;
    }
    return true;
}

bool BONEDMODELSKELRESOURCE::SetMaterialEnabled(const char* name, bool enabled)
{
    BONEDMODELSKELMASTER* model = Template();
    if (!model || !name || !*name)
        return false;
    bool found = false;
    for (int part = 0; part < model->GetPartCount(); ++part) {
        const RESOURCEMASTER* material = PartMaterial(*model, part);
        if (!material || !material->ShortName() || strcasecmp(material->ShortName(), name) != 0)
            continue;
        found = true;
        if (enabled)
            m_hiddenParts.erase(part);
        else
            m_hiddenParts.insert(part);
    }
    return found;
}

// A variation is a string of "from=to;" pairs from the template; each pair swaps one material.
// Variation -1 goes back to the template's materials.
void BONEDMODELSKELRESOURCE::UseShaderVariation(int32_t variation)
{
    ResetAllMaterials();
    if (variation == -1)
        return;
    BONEDMODELSKELMASTER* model = Template();
    if (variation < 0 || variation >= BONEDMODELMASTER::kVariations) {
        ERRORLOG::LogError("UseShaderVariation(): Incorrect variation index");
        return;
    }
    const char* text = model ? model->GetShaderVariations(variation) : "";
    if (!text || !*text)
        return;
    // "from=to;" pairs, no blanks, the last one ended too.
    bool lastSucceeded = false;
    std::string from, to, *field = &from;
    for (const char* c = text; *c; ++c) {
        if (*c == '=' && field == &from) {
            field = &to;
        } else if (*c == ';') {
            lastSucceeded = ChangeMaterial(from.c_str(), to.c_str());
            if (!lastSucceeded)
                ERRORLOG::LogError("Shader replacement failed for pair %s -> %s", from.c_str(), to.c_str());
            from.clear();
            to.clear();
            field = &from;
        } else {
            *field += *c;
            lastSucceeded = false;
        }
    }
    if (!lastSucceeded)
        ERRORLOG::LogError("Shader replacement string is not well formed!!(no spaces,use ; to end replacement pairs, "
                           "even the last one): '%s'",
                           text);
}

// Part materials in mesh and submesh order; GetShaderName(n) answers null past the last one.
int BONEDMODELSKELRESOURCE::GetShaderCount()
{
    int count = 0;
    while (GetShaderName(count))
        ++count;
    return count;
}

const char* BONEDMODELSKELRESOURCE::GetShaderName(int n)
{
    BONEDMODELSKELMASTER* model = Template();
    if (!m_model || !model || n < 0)
        return nullptr;
    int seen = 0;
    for (SkelMesh* mesh : m_model->GetVectorMesh())
        for (int s = 0; s < mesh->GetSubmeshCount(); ++s) {
            RESOURCEMASTER* material = s < model->GetPartCount() ? model->GetPartInfo(s).material : nullptr;
            if (!material)
                continue;
            if (seen++ == n)
                return material->ShortName();
        }
    return nullptr;
}

RESOURCEMASTER* BONEDMODELSKELRESOURCE::GetFirstMaterial()
{
    BONEDMODELSKELMASTER* model = Template();
    return model && model->GetPartCount() > 0 ? model->GetPartInfo(0).material : nullptr;
}

} // namespace vossik
