// The load-time cut of a skinned model into rigid per-bone pieces: every triangle goes whole to one
// bone slot of its hardware mesh and is written out as three vertices rigidly on that slot (84-byte
// vertices of the coloured skinned format), so the pieces can be drawn flying apart.
#include "animation/SkinDecomposition.h"

#include "core/base/ErrorLog.h"
#include "render/device/RenderBuffers.h"

#include <algorithm>
#include <cstring>

namespace vossik {

namespace {
constexpr const char* kMethod = "BONEDMODELMASTER::_AcquirePhysicDecomposition";
constexpr int kWeights = 12;
constexpr int kIndices = 28;
constexpr int kColour = 72;

float ReadFloat(const uint8_t* at)
{
    float f;
    std::memcpy(&f, at, sizeof f);
    return f;
}
} // namespace

int SKINDECOMPOSITION::LightestCandidate(const std::vector<CANDIDATE>& sortedAscending)
{
    return sortedAscending.front().slot;
}

int SKINDECOMPOSITION::ChooseSlot(std::vector<CANDIDATE> candidates)
{
    if (candidates.empty())
        return 0;
    if (candidates.size() == 1)
        return candidates.front().slot;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CANDIDATE& a, const CANDIDATE& b) { return a.weight < b.weight; });
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (it->count >= 3)
            return it->slot;
    return LightestCandidate(candidates);
}

// Steps, per source part:
//   1. the part's record: its bones, flags and boxes, its first vertex in the output;
//   2. per face inside the vertex range, the bone slot that takes it (ChooseSlot over the
//      corners' weights), marked used;
//   3. the face's three vertices written out rigidly on that slot, white, until the output is full;
// then one box per used slot around the vertices given to it.
bool SKINDECOMPOSITION::Build(const uint8_t* vertices, int vertexCount, const RenderFace* faces, int faceCount,
                              const std::vector<BONEMODELPART>& sources)
{
    m_vertices.clear();
    m_parts.clear();
    m_overflowed = false;
    std::vector<uint8_t> out;
    out.reserve(size_t(kCapacity) * kVertexSize);
    int outCount = 0;
    std::vector<BONEMODELPART> parts;
    for (const BONEMODELPART& source : sources) {
        // 1. The part's record.
        BONEMODELPART part;
        part.firstVertex = outCount;
        part.firstFace = source.firstFace;
        part.part = source.part;
        part.boneCount = source.boneCount;
        part.boneIds = source.boneIds;
        part.boneIds.resize(size_t(std::max(source.boneCount, 0)), -1);
        part.flags.assign(part.boneIds.size(), 0);
        part.boxes.assign(part.boneIds.size(), OOBOX3());
        for (int f = 0; f < source.faceCount && !m_overflowed; ++f) {
            const int face = source.firstFace + f;
            if (face < 0 || face >= faceCount)
                break;
            const uint8_t* corner[3];
            bool inside = true;
            for (int c = 0; c < 3; ++c) {
                const int64_t v = int64_t(source.firstVertex) + faces[face].index[c];
                inside = inside && v >= 0 && v < vertexCount;
                corner[c] = inside ? vertices + size_t(v) * kVertexSize : nullptr;
            }
            if (!inside)
                continue;
            // 2. The slot.
            std::vector<CANDIDATE> candidates;
            for (const uint8_t* vertex : corner)
                for (int k = 0; k < 4; ++k) {
                    const float weight = ReadFloat(vertex + kWeights + 4 * k);
                    const float index = ReadFloat(vertex + kIndices + 4 * k);
                    // Only slots of the part's bones can carry a piece.
                    if (!(index >= 0.0f && index < float(part.boneIds.size())))
                        continue;
                    const int slot = int(index);
                    auto found = std::find_if(candidates.begin(), candidates.end(),
                                              [slot](const CANDIDATE& c) { return c.slot == slot; });
                    if (found == candidates.end())
                        candidates.push_back({slot, weight, 1});
                    else {
                        found->weight += weight;
                        if (weight > kWeightFloor)
                            ++found->count;
                    }
                }
            if (candidates.empty())
                continue;
            const int slot = ChooseSlot(candidates);
            part.flags[size_t(slot)] = 1;
            // 3. The rigid vertices.
            for (const uint8_t* vertex : corner) {
                const size_t at = out.size();
                out.insert(out.end(), vertex, vertex + kVertexSize);
                uint8_t* written = out.data() + at;
                const float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
                const float indices[4] = {float(slot), 0.0f, 0.0f, 0.0f};
                std::memcpy(written + kWeights, weights, sizeof weights);
                std::memcpy(written + kIndices, indices, sizeof indices);
                const int32_t white = -1;
                std::memcpy(written + kColour, &white, sizeof white);
            }
            outCount += 3;
            if (outCount >= kOverflowAt) {
                ERRORLOG::LogError("%s> Overflow, no more vertex space", kMethod);
                m_overflowed = true;
            }
        }
        part.vertexCount = outCount - part.firstVertex;
        part.faceCount = part.vertexCount / 3;
        parts.push_back(std::move(part));
    }
    if (outCount == 0)
        return false;

    // One box per slot around the vertices given to it.
    std::vector<VECTOR3> points;
    for (BONEMODELPART& part : parts)
        for (size_t slot = 0; slot < part.boneIds.size(); ++slot) {
            points.clear();
            for (int v = part.firstVertex; v < part.firstVertex + part.vertexCount; ++v) {
                const uint8_t* vertex = out.data() + size_t(v) * kVertexSize;
                if (ReadFloat(vertex + kIndices) != float(slot) || !(ReadFloat(vertex + kWeights) > kWeightFloor))
                    continue;
                points.push_back({ReadFloat(vertex), ReadFloat(vertex + 4), ReadFloat(vertex + 8)});
            }
            if (points.size() >= 3)
                part.boxes[slot] = OOBOX3::FitToPoints(points.data(), points.size());
        }
    m_vertices = std::move(out);
    m_parts = std::move(parts);
    return true;
}

} // namespace vossik
