// Skinning passes. Each call prepares what it reads of the submesh once (bones, base weight,
// spring rule), then runs one loop over the level's vertices. A submesh whose influences were
// all found below the bone count when its mesh was attached takes the loop without per-
// influence checks; any other takes the checked one. The morph blend is skipped when the base
// weight is exactly 1, so the targets are not read then.
#include "animation/skel/model/SkelPhysique.h"

#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreSubMorphTarget.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelMesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "animation/skel/model/SkelSubmesh.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {
using Vertex = SkelCoreSubmesh::Vertex;
using Influence = SkelCoreSubmesh::Influence;

// What one pass reads of a submesh.
struct SkinInput {
    SkelSubmesh* submesh = nullptr;
    SkelCoreSubmesh* core = nullptr;
    const Vertex* vertices = nullptr;
    SkelBone* const* bones = nullptr;
    int boneCount = 0;
    int vertexCount = 0;
    float baseWeight = 1.0f;
    bool checkBones = true;
};

// Fills in what a pass reads; false for a null submesh. Without a skeleton the bone count is 0,
// so every influence is skipped and vertices keep their rest values.
bool Prepare(SkelModel* model, SkelSubmesh* submesh, SkinInput& in)
{
    if (!submesh)
        return false;
    in.submesh = submesh;
    in.core = submesh->GetCoreSubmesh();
    in.vertices = in.core->GetVectorVertex().data();
    if (SkelSkeleton* skeleton = model ? model->GetSkeleton() : nullptr) {
        in.bones = skeleton->GetVectorBone().data();
        in.boneCount = int(skeleton->GetVectorBone().size());
    }
    in.vertexCount = submesh->GetVertexCount();
    VSK_ASSERT(in.vertexCount <= int(in.core->GetVectorVertex().size()),
               "a level of detail keeps more vertices than its core submesh has");
    in.baseWeight = submesh->GetBaseWeight();
    in.checkBones = !submesh->AreInfluencesChecked();
    return true;
}

// The morphed rest value (position or normal) of vertex i.
// base x rest + sum of weight_j x offset_j over the morph targets; targets shorter than the
// vertex list add nothing to the vertices past their end.
SkelVector Morphed(const SkinInput& in, int i, SkelVector Vertex::*restMember,
                   SkelVector SkelCoreSubMorphTarget::BlendVertex::*blendMember)
{
    const SkelVector& rest = in.vertices[i].*restMember;
    if (in.baseWeight == 1.0f)
        return rest;
    SkelVector value = rest * in.baseWeight;
    const int targetCount = in.core->GetCoreSubMorphTargetCount();
    for (int j = 0; j < targetCount; ++j) {
        const SkelCoreSubMorphTarget* target = in.core->GetCoreSubMorphTarget(j);
        if (!target || i >= target->GetBlendVertexCount())
            continue;
        value += target->GetVectorBlendVertex()[i].*blendMember * in.submesh->GetMorphTargetWeight(j);
    }
    return value;
}

// The morphed position and normal of vertex i.
SkelVector MorphedPosition(const SkinInput& in, int i)
{
    return Morphed(in, i, &Vertex::position, &SkelCoreSubMorphTarget::BlendVertex::position);
}

SkelVector MorphedNormal(const SkinInput& in, int i)
{
    return Morphed(in, i, &Vertex::normal, &SkelCoreSubMorphTarget::BlendVertex::normal);
}

// sum += w * (M v), and + t when a translation is given.
// The bone matrix is 3 x 3, column-major (m[0..2] the first column).
inline void AddTransformed(SkelVector& sum, float w, const SkelMatrix& matrix, const SkelVector& v, const SkelVector* t)
{
    const float* m = matrix.m;
    float x = m[0] * v.x + m[3] * v.y + m[6] * v.z;
    float y = m[1] * v.x + m[4] * v.y + m[7] * v.z;
    float z = m[2] * v.x + m[5] * v.y + m[8] * v.z;
    if (t) {
        x += t->x;
        y += t->y;
        z += t->z;
    }
    sum.x += w * x;
    sum.y += w * y;
    sum.z += w * z;
}

// Sum over the influences of vertex i of w * (M v (+ t)); false for a vertex without any.
// The checked loop skips influences naming no bone; the unchecked one (influences verified when the
// mesh was attached) saves the test per influence.
template <bool kCheckBones>
inline bool Skin(const SkinInput& in, int i, const SkelVector& v, bool translate, SkelVector& sum)
{
    const std::vector<Influence>& influences = in.vertices[i].vectorInfluence;
    if (influences.empty())
        return false;
    sum.Clear();
    for (const Influence& influence : influences) {
        if (kCheckBones && (influence.boneId < 0 || influence.boneId >= in.boneCount))
            continue;
        const SkelBone* bone = in.bones[influence.boneId];
        AddTransformed(sum, influence.weight, bone->GetTransformMatrix(), v,
                       translate ? &bone->GetTranslationBoneSpace() : nullptr);
    }
    return true;
}

template <bool kCheckBones>
inline SkelVector SkinnedPosition(const SkinInput& in, int i)
{
    const SkelVector rest = MorphedPosition(in, i);
    SkelVector sum;
    return Skin<kCheckBones>(in, i, rest, true, sum) ? sum : rest;
}

template <bool kCheckBones>
inline SkelVector SkinnedNormal(const SkinInput& in, int i)
{
    const SkelVector rest = MorphedNormal(in, i);
    SkelVector sum;
    return Skin<kCheckBones>(in, i, rest, false, sum) ? sum : rest;
}

inline void Store(unsigned char* at, const SkelVector& v)
{
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(at, f, sizeof f);
}

inline void StoreFloat(unsigned char* at, float f) { std::memcpy(at, &f, sizeof f); }

// Runs body(integral_constant<bool, check>) with the submesh's bone-check mode.
template <class Body>
inline void WithBoneCheck(const SkinInput& in, Body body)
{
    if (in.checkBones)
        body(std::true_type{});
    else
        body(std::false_type{});
}

// A vertex the springs own: internal data on, springs present and a spring weight other than 0.
struct SpringRule {
    const SkelCoreSubmesh::PhysicalProperty* weights = nullptr;
    int count = 0;

    explicit SpringRule(const SkinInput& in)
    {
        if (in.core->GetSpringCount() > 0 && in.submesh->HasInternalData()) {
            weights = in.core->GetVectorPhysicalProperty().data();
            count = int(in.core->GetVectorPhysicalProperty().size());
        }
    }
    bool Owns(int i) const { return i < count && weights[i].weight != 0.0f; }
};
} // namespace

void SkelPhysique::SetAxisFactorX(float factor)
{
    m_axisFactorX = factor;
    m_isNormalize = true;
}

// A new axis factor also turns on normalisation.
void SkelPhysique::SetAxisFactorY(float factor)
{
    m_axisFactorY = factor;
    m_isNormalize = true;
}

void SkelPhysique::SetAxisFactorZ(float factor)
{
    m_axisFactorZ = factor;
    m_isNormalize = true;
}

namespace {
// Applies the axis factors to results: positions scaled, directions scaled inversely (as normals
// transform) and made unit again.
struct Output {
    float ax, ay, az;
    bool normalize;

    SkelVector Position(const SkelVector& p) const { return {p.x * ax, p.y * ay, p.z * az}; }
    SkelVector Direction(SkelVector d) const
    {
        if (!normalize)
            return d;
        d.x /= ax;
        d.y /= ay;
        d.z /= az;
        const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
        if (lengthSquared != 0.0f) // a zero sum has no direction: it stays zero
            d *= 1.0f / std::sqrt(lengthSquared);
        return d;
    }
};
} // namespace

int SkelPhysique::CalculateVertices(SkelSubmesh* submesh, float* buffer, int stride)
{
    SkinInput in;
    if (!buffer || !Prepare(m_model, submesh, in))
        return 0;
    if (stride <= 0)
        stride = 3 * sizeof(float);
    const Output out{m_axisFactorX, m_axisFactorY, m_axisFactorZ, m_isNormalize};
    const SpringRule springs(in);
    unsigned char* at = reinterpret_cast<unsigned char*>(buffer);
    WithBoneCheck(in, [&](auto check) {
        for (int i = 0; i < in.vertexCount; ++i, at += stride) {
            if (springs.Owns(i))
                continue;
            Store(at, out.Position(SkinnedPosition<decltype(check)::value>(in, i)));
        }
    });
    return in.vertexCount;
}

// Skinned normals into buffer; directions do not take the bone translation.
int SkelPhysique::CalculateNormals(SkelSubmesh* submesh, float* buffer, int stride)
{
    SkinInput in;
    if (!buffer || !Prepare(m_model, submesh, in))
        return 0;
    if (stride <= 0)
        stride = 3 * sizeof(float);
    const Output out{m_axisFactorX, m_axisFactorY, m_axisFactorZ, m_isNormalize};
    unsigned char* at = reinterpret_cast<unsigned char*>(buffer);
    WithBoneCheck(in, [&](auto check) {
        for (int i = 0; i < in.vertexCount; ++i, at += stride)
            Store(at, out.Direction(SkinnedNormal<decltype(check)::value>(in, i)));
    });
    return in.vertexCount;
}

int SkelPhysique::CalculateVerticesAndNormals(SkelSubmesh* submesh, float* buffer, int stride)
{
    SkinInput in;
    if (!buffer || !Prepare(m_model, submesh, in))
        return 0;
    if (stride <= 0)
        stride = 6 * sizeof(float);
    const Output out{m_axisFactorX, m_axisFactorY, m_axisFactorZ, m_isNormalize};
    const SpringRule springs(in);
    unsigned char* at = reinterpret_cast<unsigned char*>(buffer);
    WithBoneCheck(in, [&](auto check) {
        constexpr bool kCheck = decltype(check)::value;
        for (int i = 0; i < in.vertexCount; ++i, at += stride) {
            if (!springs.Owns(i))
                Store(at, out.Position(SkinnedPosition<kCheck>(in, i)));
            Store(at + 3 * sizeof(float), out.Direction(SkinnedNormal<kCheck>(in, i)));
        }
    });
    return in.vertexCount;
}

int SkelPhysique::CalculateVerticesNormalsAndTexCoords(SkelSubmesh* submesh, float* buffer, int numberOfSets)
{
    SkinInput in;
    if (!buffer || !Prepare(m_model, submesh, in))
        return 0;
    const auto& sets = in.core->GetVectorVectorTextureCoordinate();
    const int setCount = int(sets.size());
    if (!((numberOfSets >= 0 && setCount >= numberOfSets) || setCount == 0))
        return -1;
    const int written = setCount == 0 ? 0 : numberOfSets;
    for (int s = 0; s < written; ++s) {
        if (int(sets[s].size()) < in.vertexCount)
            return 0;
    }
    const size_t stride = (6 + 2 * size_t(numberOfSets > 0 ? numberOfSets : 0)) * sizeof(float);
    const Output out{m_axisFactorX, m_axisFactorY, m_axisFactorZ, m_isNormalize};
    unsigned char* at = reinterpret_cast<unsigned char*>(buffer);
    WithBoneCheck(in, [&](auto check) {
        constexpr bool kCheck = decltype(check)::value;
        for (int i = 0; i < in.vertexCount; ++i, at += stride) {
            Store(at, out.Position(SkinnedPosition<kCheck>(in, i)));
            Store(at + 3 * sizeof(float), SkinnedNormal<kCheck>(in, i));
            for (int s = 0; s < written; ++s) {
                StoreFloat(at + (6 + 2 * s) * sizeof(float), sets[s][i].u);
                StoreFloat(at + (7 + 2 * s) * sizeof(float), sets[s][i].v);
            }
        }
    });
    return in.vertexCount;
}

int SkelPhysique::CalculateTangentSpaces(SkelSubmesh* submesh, int textureCoordinateId, float* buffer, int stride)
{
    SkinInput in;
    if (!buffer || !Prepare(m_model, submesh, in))
        return 0;
    const auto& sets = in.core->GetVectorVectorTangentSpace();
    if (textureCoordinateId < 0 || textureCoordinateId >= int(sets.size()))
        return 0;
    const std::vector<SkelCoreSubmesh::TangentSpace>& tangents = sets[textureCoordinateId];
    if (int(tangents.size()) < in.vertexCount)
        return 0; // tangents of this set are off
    if (stride <= 0)
        stride = 4 * sizeof(float);
    const Output out{m_axisFactorX, m_axisFactorY, m_axisFactorZ, m_isNormalize};
    unsigned char* at = reinterpret_cast<unsigned char*>(buffer);
    WithBoneCheck(in, [&](auto check) {
        for (int i = 0; i < in.vertexCount; ++i, at += stride) {
            SkelVector sum;
            Skin<decltype(check)::value>(in, i, tangents[i].tangent, false, sum);
            Store(at, out.Direction(sum));
            StoreFloat(at + 3 * sizeof(float), tangents[i].crossFactor);
        }
    });
    return in.vertexCount;
}

SkelVector SkelPhysique::CalculateVertex(SkelSubmesh* submesh, int vertexId)
{
    SkinInput in;
    if (!Prepare(m_model, submesh, in) || vertexId < 0 || vertexId >= in.core->GetVertexCount())
        return {};
    const Output out{m_axisFactorX, m_axisFactorY, m_axisFactorZ, m_isNormalize};
    return out.Position(in.checkBones ? SkinnedPosition<true>(in, vertexId) : SkinnedPosition<false>(in, vertexId));
}

void SkelPhysique::Update()
{
    if (!m_model)
        return;
    for (SkelMesh* mesh : m_model->GetVectorMesh()) {
        for (SkelSubmesh* submesh : mesh->GetVectorSubmesh()) {
            if (!submesh->HasInternalData() || submesh->GetVectorVertex().empty())
                continue;
            CalculateVertices(submesh, &submesh->GetVectorVertex().data()->x);
            CalculateNormals(submesh, &submesh->GetVectorNormal().data()->x);
            auto& ownSets = submesh->GetVectorVectorTangentSpace();
            for (int set = 0; set < int(ownSets.size()); ++set) {
                if (!submesh->IsTangentsEnabled(set) || ownSets[set].size() < submesh->GetVectorVertex().size())
                    continue;
                CalculateTangentSpaces(submesh, set, &ownSets[set].data()->tangent.x, sizeof(SkelCoreSubmesh::TangentSpace));
            }
        }
    }
}
