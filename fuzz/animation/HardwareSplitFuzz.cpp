// libFuzzer target for the hardware-mesh cut: the bytes become a core model of one or two core
// meshes (submeshes with any face corners, influence counts and bone ids, texture and tangent
// sets) and a bone budget, then the cut runs into buffers of exactly the room a template gives
// (three vertices and three indices per face). Nothing may read or write out of bounds; every
// record must lie inside the room and every matrix index inside the budget
// (or -1, a bone past it).
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreModel.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/model/SkelHardwareModel.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int Int16() { return int(int16_t(uint16_t(Byte()) | uint16_t(Byte()) << 8)); }
    float Float() { return float(int(Byte()) - 128) / 16.0f; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

SkelCoreSubmesh* MakeSubmesh(Bytes& in, int& faces)
{
    const int vertexCount = in.Byte() % 48;
    const int setCount = in.Byte() % 3;
    const int faceCount = in.Byte() % 64;
    auto* submesh = new SkelCoreSubmesh;
    submesh->Reserve(vertexCount, setCount, faceCount, 0);
    for (SkelCoreSubmesh::Vertex& vertex : submesh->GetVectorVertex()) {
        vertex.position = {in.Float(), in.Float(), in.Float()};
        vertex.normal = {0, 0, 1};
        const int influences = in.Byte() % 7;
        for (int k = 0; k < influences; ++k) {
            const uint8_t kind = in.Byte();
            // Mostly a few bones so records share them; sometimes any id.
            const int bone = kind < 200 ? kind % 12 : in.Int16();
            vertex.vectorInfluence.push_back({bone, in.Float()});
        }
    }
    for (auto& set : submesh->GetVectorVectorTextureCoordinate())
        for (SkelCoreSubmesh::TextureCoordinate& tc : set)
            tc = {in.Float(), in.Float()};
    for (SkelCoreSubmesh::Face& face : submesh->GetVectorFace())
        for (uint16_t& corner : face.vertexId) {
            const uint8_t kind = in.Byte();
            // Mostly a vertex of the submesh; sometimes one past it or anything.
            corner = kind < 240 || vertexCount == 0 ? uint16_t(vertexCount ? kind % vertexCount : kind)
                                                    : uint16_t(in.Int16());
        }
    if (setCount > 0 && (in.Byte() & 1))
        submesh->EnableTangents(0, true);
    submesh->SetCoreMaterialThreadId(in.Byte() % 3 - 1);
    faces += faceCount;
    return submesh;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    const uint8_t budget = in.Byte();
    const int maxBones = budget < 250 ? budget % 40 : in.Int16();
    const int sets = in.Byte() % 3;
    const bool tangents = in.Byte() & 1;
    const int base = in.Byte() % 4;
    const int start = 3 * (in.Byte() % 4);

    std::unique_ptr<SkelCoreModel> core(new SkelCoreModel("fuzz"));
    int faces = 0;
    const int meshes = 1 + in.Byte() % 2;
    for (int m = 0; m < meshes; ++m) {
        auto* mesh = new SkelCoreMesh;
        const int submeshes = 1 + in.Byte() % 3;
        for (int s = 0; s < submeshes; ++s)
            mesh->AddCoreSubmesh(MakeSubmesh(in, faces));
        core->AddCoreMesh(mesh);
    }

    // Exactly the template's room: ASan sees any write past it.
    const int vertexRoom = base + 3 * faces;
    const int indexRoom = start + 3 * faces;
    constexpr int kStride = 20 * sizeof(float);
    // new[] of the exact size (one byte when empty, so the address is valid but unused).
    std::unique_ptr<unsigned char[]> vertexBytes(new unsigned char[std::max<size_t>(size_t(vertexRoom) * kStride, 1)]);
    std::unique_ptr<uint16_t[]> indices(new uint16_t[std::max<size_t>(size_t(indexRoom), 1)]);
    unsigned char* v = vertexBytes.get();
    SkelHardwareModel model(core.get());
    model.SetVertexBuffer(v, kStride);
    model.SetWeightBuffer(v + 12, kStride);
    model.SetMatrixIndexBuffer(v + 28, kStride);
    model.SetNormalBuffer(v + 44, kStride);
    if (tangents)
        model.SetTangentSpaceBuffer(0, v + 56, kStride);
    model.SetTextureCoordBuffer(0, v + 72, kStride);
    model.SetTextureCoordBuffer(1, v + 72, kStride);
    model.SetTextureCoordNum(sets);
    model.SetIndexBuffer(indices.get());

    if (!model.Load(base, start, maxBones, vertexRoom, indexRoom))
        return 0;
    int vertexSum = 0;
    for (int h = 0; h < model.GetHardwareMeshCount(); ++h) {
        const SkelHardwareModel::HardwareMesh& mesh = model.GetVectorHardwareMesh()[size_t(h)];
        if (mesh.baseVertexIndex + mesh.vertexCount > vertexRoom || mesh.startIndex + 3 * mesh.faceCount > indexRoom)
            std::abort();
        if (maxBones >= 0 && int(mesh.boneIds.size()) > maxBones)
            std::abort();
        for (int i = 0; i < 3 * mesh.faceCount; ++i)
            if (indices[size_t(mesh.startIndex + i)] >= mesh.vertexCount)
                std::abort();
        for (int local = 0; local < mesh.vertexCount; ++local)
            for (int k = 0; k < 4; ++k) {
                float index;
                std::memcpy(&index, v + size_t(mesh.baseVertexIndex + local) * kStride + 28 + 4 * size_t(k), 4);
                // -1: a bone past the budget, which skinning takes as the identity.
                if (!(index == -1.0f || (index >= 0.0f && (index < float(mesh.boneIds.size()) || index == 0.0f))))
                    std::abort();
            }
        vertexSum += mesh.vertexCount;
    }
    if (vertexSum != model.GetTotalVertexCount())
        std::abort();
    return 0;
}
