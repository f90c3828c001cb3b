// Breaking a static mesh into pieces at load time: edge-connected triangles grown into pieces, each
// closed by an extrusion and fitted.
#include "render/formats/RvmPieces.h"

#include "math/OOBox3.h"
#include "platform/Random.h"
#include "render/formats/VertexFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <queue>

namespace vossik {

namespace {

// Corners of pieces are stored in the skinned layout, one bone (the piece) each.
constexpr int32_t kCornerFormat = VF_COLORLIGHTED3DTGSKIN;

// Corner positions equal exactly: -0 equals 0, and NaN nothing.
int SharedPairs(const RVMTRIANGLE& a, const RVMTRIANGLE& b)
{
    int n = 0;
    for (const RVMCORNERVERTEX& p : a.v)
        for (const RVMCORNERVERTEX& q : b.v)
            n += (p.x == q.x && p.y == q.y && p.z == q.z) ? 1 : 0;
    return n;
}

// Binds every corner wholly to the piece's skin matrix.
void Bind(RVMTRIANGLE& t, int32_t piece)
{
    for (RVMCORNERVERTEX& v : t.v) {
        v.weights[0] = 1.0f;
        v.weights[1] = v.weights[2] = v.weights[3] = 0.0f;
        v.indices[0] = float(piece);
        v.indices[1] = v.indices[2] = v.indices[3] = 0.0f;
    }
}

// A position as sortable bits, -0 folded onto 0; false for a position with a NaN.
bool PositionKey(const RVMCORNERVERTEX& v, uint32_t key[3])
{
    const float p[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
        if (std::isnan(p[k]))
            return false;
        const float f = p[k] == 0.0f ? 0.0f : p[k];
        std::memcpy(&key[k], &f, 4);
    }
    return true;
}

// The triangles touching each corner position: the corners grouped by position (a hash table
// of the positions, then a counting sort by group), with, per corner, the run of its group.
class CORNERINDEX {
public:
    // Builds the index once per mesh: open addressing over twice as many slots as corners, then a
    // counting sort that lists each position's triangles together. Corners with a NaN belong to no
    // group and have no neighbours.
    explicit CORNERINDEX(const std::vector<RVMTRIANGLE>& triangles)
    {
        const size_t corners = triangles.size() * 3;
        size_t capacity = 16;
        while (capacity < corners * 2)
            capacity *= 2;
        std::vector<SLOT> table(capacity);
        std::vector<uint32_t> groupOf(corners, kNone);
        std::vector<uint32_t> counts;
        for (size_t corner = 0; corner < corners; ++corner) {
            uint32_t key[3];
            if (!PositionKey(triangles[corner / 3].v[corner % 3], key))
                continue;
            size_t h = Hash(key) & (capacity - 1);
            while (table[h].group != kNone && std::memcmp(table[h].key, key, sizeof key) != 0)
                h = (h + 1) & (capacity - 1);
            if (table[h].group == kNone) {
                std::memcpy(table[h].key, key, sizeof key);
                table[h].group = uint32_t(counts.size());
                counts.push_back(0);
            }
            groupOf[corner] = table[h].group;
            ++counts[table[h].group];
        }
        std::vector<RUN> runs(counts.size());
        uint32_t offset = 0;
        for (size_t g = 0; g < counts.size(); ++g) {
            runs[g] = RUN{offset, offset};
            offset += counts[g];
        }
        // Corners in triangle order, so each run lists its triangles in rising order.
        m_triangles.resize(offset);
        for (size_t corner = 0; corner < corners; ++corner)
            if (groupOf[corner] != kNone)
                m_triangles[runs[groupOf[corner]].end++] = uint32_t(corner / 3);
        m_runOf.assign(corners, RUN{0, 0});
        for (size_t corner = 0; corner < corners; ++corner)
            if (groupOf[corner] != kNone)
                m_runOf[corner] = runs[groupOf[corner]];
    }
    // Calls fn(u) for every triangle with a corner at one of t's corner positions.
    template <typename FN> void ForNeighbours(uint32_t t, FN fn) const
    {
        for (int c = 0; c < 3; ++c) {
            const RUN r = m_runOf[size_t(t) * 3 + size_t(c)];
            for (uint32_t k = r.begin; k < r.end; ++k)
                fn(m_triangles[k]);
        }
    }

private:
    static constexpr uint32_t kNone = ~0u;
    struct SLOT {
        uint32_t key[3];
        uint32_t group = kNone;
    };
    struct RUN {
        uint32_t begin, end;
    };
    // Mixes the three coordinate words (golden-ratio multiply, then xor-shift).
    static size_t Hash(const uint32_t key[3])
    {
        uint64_t h = (uint64_t(key[0]) << 32 | key[1]) * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) + uint64_t(key[2]) * 0xC2B2AE3D27D4EB4Full;
        return size_t(h ^ (h >> 32));
    }

    std::vector<uint32_t> m_triangles;
    std::vector<RUN> m_runOf;
};

// The frame of the side over edge p-q of a triangle whose third corner is o, towards the inner
// point d: its unit normal, facing away from o, and the copied tangent made perpendicular to it
// (any direction in the side's plane when the copy lies along the normal). False for a side of no
// area, which keeps what it copied.
bool SideFrame(const float* p, const float* q, const float* o, const float* d, const RVMCORNERVERTEX& copied,
               VECTOR3& normal, VECTOR3& tangent)
{
    const VECTOR3 pq(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
    const VECTOR3 pd(d[0] - p[0], d[1] - p[1], d[2] - p[2]);
    VECTOR3 m(pq.y * pd.z - pq.z * pd.y, pq.z * pd.x - pq.x * pd.z, pq.x * pd.y - pq.y * pd.x);
    const float length = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    if (!(length > 1e-12f) || !std::isfinite(length))
        return false;
    m = VECTOR3(m.x / length, m.y / length, m.z / length);
    if (m.x * (o[0] - p[0]) + m.y * (o[1] - p[1]) + m.z * (o[2] - p[2]) > 0.0f)
        m = VECTOR3(-m.x, -m.y, -m.z);
    normal = m;
    const VECTOR3 t(copied.tangent[0], copied.tangent[1], copied.tangent[2]);
    const float along = t.x * m.x + t.y * m.y + t.z * m.z;
    VECTOR3 in(t.x - along * m.x, t.y - along * m.y, t.z - along * m.z);
    float inLength = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z);
    if (!(inLength > 1e-4f)) {
        in = pq;
        inLength = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z);
    }
    tangent = VECTOR3(in.x / inLength, in.y / inLength, in.z / inLength);
    return true;
}

} // namespace

bool MakeRvmTriangle(const uint8_t* vertices, int32_t sourceFormat, int32_t vertexCount, const uint16_t* face,
                     RVMTRIANGLE& out)
{
    const uint32_t stride = GetVertexFormatStride(sourceFormat);
    for (int c = 0; c < 3; ++c)
        if (int32_t(face[c]) >= vertexCount)
            return false;
    out = RVMTRIANGLE{};
    for (int c = 0; c < 3; ++c) {
        out.v[c].colour = 0xFFFFFFFFu;
        if (stride != 0)
            ConvertVertex(vertices + size_t(face[c]) * stride, &out.v[c], kCornerFormat, sourceFormat);
    }
    return true;
}

void ExtrudeRvmPiece(std::vector<RVMTRIANGLE>& triangles, size_t first, float distance)
{
    const float half = distance / 2.0f;
    const float r = distance > 0.0f ? half + (float(Random15()) / 32767.0f) * (distance - half) : half;
    const size_t last = triangles.size();
    if (first >= last)
        return;
    double sum[3] = {0.0, 0.0, 0.0};
    for (size_t t = first; t < last; ++t)
        for (const RVMCORNERVERTEX& v : triangles[t].v) {
            sum[0] += double(v.x - r * v.nx);
            sum[1] += double(v.y - r * v.ny);
            sum[2] += double(v.z - r * v.nz);
        }
    const double n = double(last - first) * 3.0;
    const float inner[3] = {float(sum[0] / n), float(sum[1] / n), float(sum[2] / n)};
    triangles.reserve(last + (last - first) * 3);
    for (size_t t = first; t < last; ++t) {
        const RVMTRIANGLE source = triangles[t];
        const float* a = &source.v[0].x;
        const float* b = &source.v[1].x;
        const float* c = &source.v[2].x;
        const float* corners[3][3] = {{a, inner, b}, {inner, b, c}, {inner, c, a}};
        // The side over each edge, and the corner it faces away from.
        const float* edges[3][3] = {{a, b, c}, {b, c, a}, {c, a, b}};
        for (int e = 0; e < 3; ++e) {
            RVMTRIANGLE made = source;
            for (int s = 0; s < 3; ++s) {
                made.v[s].x = corners[e][s][0];
                made.v[s].y = corners[e][s][1];
                made.v[s].z = corners[e][s][2];
            }
            // A side shows the piece's inside. Lit with the copied normal of the outer face, a piece
            // that lands face down shows black sides; so each side takes its own normal, facing away
            // from the triangle's third corner, and a tangent in its plane.
            VECTOR3 normal, tangent;
            if (SideFrame(edges[e][0], edges[e][1], edges[e][2], inner, source.v[0], normal, tangent))
                for (RVMCORNERVERTEX& v : made.v) {
                    v.nx = normal.x;
                    v.ny = normal.y;
                    v.nz = normal.z;
                    v.tangent[0] = tangent.x;
                    v.tangent[1] = tangent.y;
                    v.tangent[2] = tangent.z;
                }
            triangles.push_back(made);
        }
    }
}

// Steps:
//   1. the corner index over the triangles;
//   2. pieces grown one at a time from the first triangle left, each taking the earliest
//      adjacent triangles until its share is reached (the last piece takes the rest);
//   3. each finished piece closed (extruded when asked) and its range noted.
void GrowRvmPieces(const std::vector<RVMTRIANGLE>& triangles, const RVMPIECESETTINGS& settings,
                   std::vector<RVMTRIANGLE>& out, std::vector<RVMPIECERANGE>& pieces,
                   const std::function<void()>& pieceDone)
{
    out.clear();
    pieces.clear();
    const size_t n = triangles.size();
    const int64_t cornerFaces = int64_t(n) * (settings.extrude ? 4 : 1);
    out.reserve(size_t(cornerFaces));
    const CORNERINDEX index(triangles);
    std::vector<uint8_t> taken(n, 0), waiting(n, 0);
    size_t remaining = n, next = 0;

    auto finish = [&](size_t first, int32_t piece) {
        if (settings.extrude)
            ExtrudeRvmPiece(out, first, settings.extrudeDistance);
        pieces.push_back({int32_t(first), int32_t(out.size() - first)});
        (void)piece;
        if (pieceDone)
            pieceDone();
    };

    int32_t p = 0;
    // The first remaining triangle adjacent to the piece joins next: the candidates wait in a
    // heap by their place in the list. A triangle once adjacent stays so, as pieces only grow.
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> candidates;
    std::vector<uint32_t> waited;
    // Grows pieces one at a time from the first untaken triangle, taking neighbours that share an edge
    // (two corner positions), lowest index first, up to groupCount triangles per piece. The last piece
    // takes every triangle left.
    while (remaining > 0 && p < settings.piecesCount - 1 && int64_t(p) < cornerFaces - 1) {
        while (taken[next])
            ++next;
        const size_t first = out.size();
        auto take = [&](uint32_t t) {
            taken[t] = 1;
            --remaining;
            out.push_back(triangles[t]);
            Bind(out.back(), p);
            index.ForNeighbours(t, [&](uint32_t u) {
                if (!taken[u] && !waiting[u] && SharedPairs(triangles[u], triangles[t]) >= 2) {
                    waiting[u] = 1;
                    waited.push_back(u);
                    candidates.push(u);
                }
            });
        };
        take(uint32_t(next));
        int64_t added = 0;
        while (!candidates.empty()) {
            const uint32_t t = candidates.top();
            candidates.pop();
            take(t);
            if (++added > settings.groupCount)
                break;
        }
        while (!candidates.empty())
            candidates.pop();
        for (uint32_t u : waited)
            waiting[u] = 0;
        waited.clear();
        finish(first, p);
        ++p;
    }
    if (remaining > 0) {
        const size_t first = out.size();
        for (size_t t = 0; t < n; ++t)
            if (!taken[t]) {
                out.push_back(triangles[t]);
                Bind(out.back(), p);
            }
        finish(first, p);
    }
}

RVMPIECEBOX FitRvmPiece(const RVMTRIANGLE* triangles, int32_t count, float physicFactor)
{
    std::vector<VECTOR3> points;
    points.reserve(size_t(count > 0 ? count : 0) * 3);
    for (int32_t t = 0; t < count; ++t)
        for (const RVMCORNERVERTEX& v : triangles[t].v)
            points.emplace_back(v.x, v.y, v.z);
    const OOBOX3 box = OOBOX3::FitToPoints(points.data(), points.size());
    RVMPIECEBOX out;
    box.Rotation().GetMatrix(out.matrix);
    MATRIX4::GetTranspose(out.matrix, out.inverse);
    out.centre = box.Centre();
    const VECTOR3& s = box.Size();
    out.extents = VECTOR3(s.x * physicFactor, s.y * physicFactor, s.z * physicFactor);
    return out;
}

} // namespace vossik
