// The processor path's fill of one 10,000-vertex submesh (4 influences over 60 bones, one
// texture set with tangents, no morphs) into 48-byte records {position, normal, tangent and
// cross factor, texture coordinate} through the renderer interface (GetVertices, GetNormals,
// GetTangentSpaces, GetTextureCoordinates at stride 48), beside a plain loop doing the same
// four passes over flat arrays with Eigen 3x3 matrices, and beside memset of the buffer.
#include "animation/skel/skeleton/SkelBone.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelRenderer.h"
#include "animation/skel/skeleton/SkelSkeleton.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <Eigen/Core>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// The flat arrays are indexed with kInfluences, so every vertex must be given exactly that many
// influences.
constexpr int kBones = 60;
constexpr int kVertices = 10000;
constexpr int kInfluences = 4;
constexpr int kStride = 48;

// Maps a draw of 0 to 32767 onto -1 to 1: 32767 / 16383.5 - 1 = 1.
float Signed() { return float(vossik::Random15()) / 16383.5f - 1.0f; }

// The shift puts z between 1 and 3 before normalising, so the vector can never have zero length.
// The directions lean towards +z as a result.
SkelVector RandomDirection()
{
    SkelVector v(Signed(), Signed(), Signed() + 2.0f);
    v.Normalize();
    return v;
}

// As with RandomDirection, w lies between 1 and 3 before normalising, which rules out a zero
// quaternion.
SkelQuaternion RandomRotation()
{
    Eigen::Vector4f q(Signed(), Signed(), Signed(), Signed() + 2.0f);
    q.normalize();
    return {q.x(), q.y(), q.z(), q.w()};
}

// The posed model, and the same data as flat arrays for the plain loop.
struct Rig {
    // Declared before the model, which is constructed with a pointer to it, and so destroyed after
    // it.
    std::unique_ptr<SkelCoreModel> core{new SkelCoreModel("bench")};
    std::unique_ptr<SkelModel> model;

    // One matrix and one translation per bone, in bone order, so that a bone id indexes them
    // directly.
    std::vector<Eigen::Matrix3f> matrices;
    std::vector<Eigen::Vector3f> translations;
    std::vector<Eigen::Vector3f> positions, normals, tangents;
    std::vector<float> crossFactors;
    std::vector<Eigen::Vector2f> uvs;
    // Flat, kInfluences entries per vertex: those of vertex i are at 4 * i to 4 * i + 3, in step
    // with the weights.
    std::vector<int> boneIds;
    std::vector<float> weights;

    Rig()
    {
        vossik::SeedRandom(11);
        auto* skeleton = new SkelCoreSkeleton;
        for (int i = 0; i < kBones; ++i) {
            auto* bone = new SkelCoreBone("bone" + std::to_string(i));
            // Draws a parent among the bones already made, 0 to i - 1, so the tree has no cycles.
            // The root is handled apart, which also avoids a modulo by zero.
            bone->SetParentId(i == 0 ? -1 : vossik::Random15() % i);
            bone->SetTranslation({Signed(), Signed(), Signed()});
            bone->SetRotation(RandomRotation());
            bone->SetCoreSkeleton(skeleton);
            skeleton->AddCoreBone(bone);
        }
        for (int i = 1; i < kBones; ++i)
            skeleton->GetCoreBone(skeleton->GetCoreBone(i)->GetParentId())->AddChildId(i);
        // The absolute transforms read in the next loop depend on this call, and it in turn needs
        // the parent and child links complete.
        skeleton->CalculateState();
        for (SkelCoreBone* bone : skeleton->GetVectorCoreBone()) {
            // Inverts the bind transform: conjugate the rotation, negate the translation, then
            // turn it by the inverse. A point at the bone's bind position comes out at the origin.
            SkelQuaternion inverse = bone->GetRotationAbsolute();
            inverse.Conjugate();
            SkelVector t = bone->GetTranslationAbsolute() * -1.0f;
            t.Rotate(inverse);
            bone->SetRotationBoneSpace(inverse);
            bone->SetTranslationBoneSpace(t);
        }
        core->SetCoreSkeleton(skeleton);

        auto* submesh = new SkelCoreSubmesh;
        // Sizes the vertex and texture coordinate arrays, which the loop below indexes instead of
        // appending to. Tangents are switched on before any is set.
        submesh->Reserve(kVertices, 1, 0, 0);
        submesh->EnableTangents(0, true);
        for (int i = 0; i < kVertices; ++i) {
            SkelCoreSubmesh::Vertex& vertex = submesh->GetVectorVertex()[i];
            vertex.position = {Signed() * 2, Signed() * 2, Signed() * 2};
            vertex.normal = RandomDirection();
            float left = 1.0f;
            for (int k = 0; k < kInfluences; ++k) {
                // Halves what is left and gives the last influence the rest: 0.5, 0.25, 0.125,
                // 0.125. The sum is exactly 1. The same bone may be drawn twice for a vertex, and
                // its shares then simply add up.
                const float w = k == kInfluences - 1 ? left : left * 0.5f;
                left -= w;
                vertex.vectorInfluence.push_back({vossik::Random15() % kBones, w});
            }
            submesh->SetTangentSpace(i, 0, RandomDirection(), 1.0f);
            submesh->GetVectorVectorTextureCoordinate()[0][i] = {Signed(), Signed()};
        }
        auto* mesh = new SkelCoreMesh;
        mesh->AddCoreSubmesh(submesh);
        core->AddCoreMesh(mesh);

        // Made only once the core model has its skeleton and mesh, since it is the mesh with id 0
        // that gets attached.
        model.reset(new SkelModel(core.get()));
        model->AttachMesh(0);
        SkelSkeleton& posed = *model->GetSkeleton();
        // The random pose is blended in after the clearing and before the lock, and CalculateState
        // comes last, so that the matrices copied below are those of this pose.
        posed.ClearState();
        for (int i = 0; i < kBones; ++i)
            posed.GetBone(i)->BlendState(1.0f, {Signed(), Signed(), Signed()}, RandomRotation());
        posed.LockState();
        posed.CalculateState();

        for (SkelBone* bone : posed.GetVectorBone()) {
            const float* m = bone->GetTransformMatrix().m;
            Eigen::Matrix3f matrix;
            // The bone's nine floats run column by column while Eigen's comma initialiser fills
            // row by row, so the first row takes elements 0, 3 and 6.
            matrix << m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8];
            matrices.push_back(matrix);
            // This is the translation that goes with the skinning matrix: together they take a
            // bind-pose vertex straight to its posed place.
            const SkelVector& t = bone->GetTranslationBoneSpace();
            translations.emplace_back(t.x, t.y, t.z);
        }
        for (int i = 0; i < kVertices; ++i) {
            const SkelCoreSubmesh::Vertex& vertex = submesh->GetVectorVertex()[i];
            positions.emplace_back(vertex.position.x, vertex.position.y, vertex.position.z);
            normals.emplace_back(vertex.normal.x, vertex.normal.y, vertex.normal.z);
            const SkelCoreSubmesh::TangentSpace& ts = submesh->GetVectorVectorTangentSpace()[0][i];
            tangents.emplace_back(ts.tangent.x, ts.tangent.y, ts.tangent.z);
            crossFactors.push_back(ts.crossFactor);
            const SkelCoreSubmesh::TextureCoordinate& tc = submesh->GetVectorVectorTextureCoordinate()[0][i];
            uvs.emplace_back(tc.u, tc.v);
            // Appends in vertex order with no count stored, so a vertex with more or fewer
            // influences would shift the entries of all those after it.
            for (const SkelCoreSubmesh::Influence& influence : vertex.vectorInfluence) {
                boneIds.push_back(influence.boneId);
                weights.push_back(influence.weight);
            }
        }
    }
};

// Built once, at the first call, and read by both fills, so they skin the same pose.
Rig& TheRig()
{
    static Rig rig;
    return rig;
}

// 12 + 12 + 16 + 8 = 48 bytes without padding. The fourth tangent float holds the cross factor.
struct Record {
    float position[3];
    float normal[3];
    float tangent[4];
    float uv[2];
};
// The getters are told only the stride, so a Record of another size would make them write across
// field boundaries.
static_assert(sizeof(Record) == kStride);

void BM_RendererFill(benchmark::State& state)
{
    Rig& rig = TheRig();
    std::vector<Record> buffer(kVertices);
    SkelRenderer& renderer = *rig.model->GetRenderer();
    for (auto _ : state) {
        // The submesh is selected inside the begin and end pair and before the getters, which take
        // no submesh of their own.
        renderer.BeginRendering();
        renderer.SelectMeshSubmesh(0, 0);
        // Each getter receives its field in the first record and steps by the stride, so the four
        // passes interleave their output in one buffer.
        renderer.GetVertices(buffer[0].position, kStride);
        renderer.GetNormals(buffer[0].normal, kStride);
        renderer.GetTangentSpaces(0, buffer[0].tangent, kStride);
        renderer.GetTextureCoordinates(0, buffer[0].uv, kStride);
        renderer.EndRendering();
        // Exposes the buffer and then forces the pending writes to memory, so the compiler cannot
        // drop a fill whose result is never read.
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // Reported as vertices and bytes per second; an iteration counts 10,000 vertices and 480,000
    // bytes.
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.SetBytesProcessed(state.iterations() * kVertices * kStride);
}
BENCHMARK(BM_RendererFill);

// Mirrors x of a direction and renormalises it, as the processor path's normals are.
inline Eigen::Vector3f Mirrored(Eigen::Vector3f d)
{
    d.x() = -d.x();
    // Blended directions are generally shorter than 1, hence the division. (3, 0, 4) becomes (-3,
    // 0, 4), with n = 25, then (-0.6, 0, 0.8). A zero vector is returned as it is, avoiding a
    // division by zero.
    const float n = d.squaredNorm();
    return n != 0.0f ? Eigen::Vector3f(d / std::sqrt(n)) : d;
}

// Keeps the four fields in separate passes over the buffer, in the renderer's order, so that both
// fills touch memory in the same pattern.
void BM_PlainEigenFill(benchmark::State& state)
{
    Rig& rig = TheRig();
    std::vector<Record> buffer(kVertices);
    const Eigen::Matrix3f* m = rig.matrices.data();
    const Eigen::Vector3f* t = rig.translations.data();
    const int* ids = rig.boneIds.data();
    const float* w = rig.weights.data();
    for (auto _ : state) {
        for (int i = 0; i < kVertices; ++i) {
            Eigen::Vector3f p = Eigen::Vector3f::Zero();
            for (int k = 0; k < kInfluences; ++k) {
                const int b = ids[kInfluences * i + k];
                // Every bone transforms the bind position by itself and the results are mixed by
                // weight; the weights sum to 1, so the translations are neither scaled up nor
                // down.
                p += w[kInfluences * i + k] * (m[b] * rig.positions[i] + t[b]);
            }
            // Positions get the mirrored x as well, but no renormalising, as their length carries
            // meaning.
            const float out[3] = {-p.x(), p.y(), p.z()};
            std::memcpy(buffer[i].position, out, sizeof out);
        }
        for (int i = 0; i < kVertices; ++i) {
            // Directions take the matrices alone: a translation would tilt them.
            Eigen::Vector3f n = Eigen::Vector3f::Zero();
            for (int k = 0; k < kInfluences; ++k)
                n += w[kInfluences * i + k] * (m[ids[kInfluences * i + k]] * rig.normals[i]);
            n = Mirrored(n);
            std::memcpy(buffer[i].normal, n.data(), 3 * sizeof(float));
        }
        for (int i = 0; i < kVertices; ++i) {
            Eigen::Vector3f d = Eigen::Vector3f::Zero();
            for (int k = 0; k < kInfluences; ++k)
                d += w[kInfluences * i + k] * (m[ids[kInfluences * i + k]] * rig.tangents[i]);
            d = Mirrored(d);
            std::memcpy(buffer[i].tangent, d.data(), 3 * sizeof(float));
            // Copied unchanged, neither skinned nor affected by the mirroring.
            buffer[i].tangent[3] = rig.crossFactors[i];
        }
        for (int i = 0; i < kVertices; ++i)
            std::memcpy(buffer[i].uv, rig.uvs[i].data(), 2 * sizeof(float));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.SetBytesProcessed(state.iterations() * kVertices * kStride);
}
BENCHMARK(BM_PlainEigenFill);

// Gives the cost of merely writing the 480,000 bytes, a yardstick for the two fills.
void BM_MemsetBuffer(benchmark::State& state)
{
    std::vector<Record> buffer(kVertices);
    int value = 0;
    for (auto _ : state) {
        // The byte changes at each iteration, running through 1 to 255 and then 0, so successive
        // fills do not store the same contents.
        std::memset(buffer.data(), ++value & 0xFF, buffer.size() * sizeof(Record));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    state.SetBytesProcessed(state.iterations() * kVertices * kStride);
}
BENCHMARK(BM_MemsetBuffer);
} // namespace
