/*
 * Serialises an in-memory mesh to a byte vector. The Put functions append single records to one
 * shared writer, so the order of calls is the file layout: header, positions, optional normals,
 * then the tree. QCOWRITER::Write makes those calls and hands all faces to Node, which chooses a
 * split, writes its own record and faces, then recurses into the lower and upper halves. Node also
 * logs each face as it is written, which gives callers the mapping from file numbers to mesh
 * faces. Counts are stored in 16 signed bits, so a mesh must stay within 32767 vertices and faces.
 */
#pragma once
// Writes ".qco" collision meshes for tests and benchmarks: a header, the vertices and a split
// tree built over the faces (each face in the deepest node that holds it whole; a face touching
// a split from above belongs to the upper side).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "math/Vector.h"
#include "platform/ByteOrder.h"

namespace vossik::test {

struct QCOFACE {
    uint16_t index[3] = {0, 0, 0};
    uint16_t material = 0;
};

struct QCOMESH {
    std::vector<VECTOR3> vertices;
    std::vector<QCOFACE> faces;
    std::vector<std::string> materials; // written when not empty
    // Decides whether each face record carries its material, making it four 16-bit values instead
    // of three; the header stores the same flag.
    bool faceMaterials = false;
    bool vertexNormals = false;
    uint8_t version = 1;
    int16_t treeParameter = 16;
};

inline void PutHeader(BYTEWRITER& w, const std::vector<std::string>& materials, int16_t v, int16_t f, int16_t a,
                      bool faceMaterials, bool vertexNormals, uint8_t version = 1, int16_t treeParameter = 16)
{
    w.WriteU8(version);
    w.WriteU8(materials.empty() ? 0 : 1);
    if (!materials.empty()) {
        // The count takes one signed byte, so at most 127 names fit.
        w.WriteU8(uint8_t(int8_t(materials.size())));
        for (const std::string& m : materials) {
            // Names fill a fixed 32 bytes, zero padded. Copying at most 31 characters keeps a
            // terminator: a 40-character name loses its last 9.
            char name[32] = {};
            std::copy_n(m.begin(), std::min<size_t>(m.size(), 31), name);
            w.WriteBytes(name, 32);
        }
    }
    w.WriteI16(v);
    w.WriteI16(f);
    w.WriteI16(a);
    w.WriteU8(faceMaterials ? 1 : 0);
    w.WriteU8(vertexNormals ? 1 : 0);
    w.WriteI16(treeParameter);
}

inline void PutVector(BYTEWRITER& w, const VECTOR3& v)
{
    w.WriteFloat(v.x);
    w.WriteFloat(v.y);
    w.WriteFloat(v.z);
}

inline void PutNode(BYTEWRITER& w, int16_t faceCount, int16_t axis, bool children, float split, const VECTOR3& mn,
                    const VECTOR3& mx)
{
    w.WriteI16(faceCount);
    w.WriteI16(axis);
    w.WriteU8(children ? 1 : 0);
    w.WriteFloat(split);
    PutVector(w, mn);
    PutVector(w, mx);
}

inline void PutFace(BYTEWRITER& w, const QCOFACE& f, bool material)
{
    for (uint16_t i : f.index) w.WriteU16(i);
    if (material) w.WriteU16(f.material);
}

class QCOWRITER {
public:
    // fileOrder receives, for each face number of the file, the index into mesh.faces.
    static std::vector<uint8_t> Write(const QCOMESH& mesh, std::vector<int>* fileOrder = nullptr, size_t leafFaces = 8,
                                      int maxDepth = 24)
    {
        QCOWRITER writer(mesh, leafFaces, maxDepth);
        BYTEWRITER w;
        PutHeader(w, mesh.materials, int16_t(mesh.vertices.size()), int16_t(mesh.faces.size()),
                  int16_t(mesh.vertices.size()), mesh.faceMaterials, mesh.vertexNormals, mesh.version,
                  mesh.treeParameter);
        for (const VECTOR3& v : mesh.vertices) PutVector(w, v);
        // Every normal is the same upward vector; none is derived from the faces.
        if (mesh.vertexNormals)
            for (size_t i = 0; i < mesh.vertices.size(); ++i) PutVector(w, VECTOR3(0, 1, 0));
        std::vector<int> all(mesh.faces.size());
        for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
        std::vector<int> order;
        writer.Node(w, all, 0, order);
        if (fileOrder) *fileOrder = order;
        return w.Bytes();
    }

private:
    QCOWRITER(const QCOMESH& mesh, size_t leafFaces, int maxDepth) : m_mesh(mesh), m_leaf(leafFaces), m_maxDepth(maxDepth) {}

    void Bounds(const std::vector<int>& faces, VECTOR3& mn, VECTOR3& mx) const
    {
        // Starts inside out so that the first vertex replaces both corners; coordinates must lie
        // within 3e33 of zero.
        mn = VECTOR3(3e33f, 3e33f, 3e33f);
        mx = VECTOR3(-3e33f, -3e33f, -3e33f);
        for (int f : faces)
            for (uint16_t i : m_mesh.faces[size_t(f)].index)
                for (int k = 0; k < 3; ++k) {
                    mn[k] = std::min(mn[k], m_mesh.vertices[i][k]);
                    mx[k] = std::max(mx[k], m_mesh.vertices[i][k]);
                }
        // Replaces the inverted box with zeros. Only the root of a mesh without faces gets here,
        // since a split needs faces on both sides.
        if (faces.empty()) mn = mx = VECTOR3();
    }

    std::pair<float, float> FaceRange(int f, int axis) const
    {
        float lo = 3e33f, hi = -3e33f;
        for (uint16_t i : m_mesh.faces[size_t(f)].index) {
            lo = std::min(lo, m_mesh.vertices[i][axis]);
            hi = std::max(hi, m_mesh.vertices[i][axis]);
        }
        return {lo, hi};
    }

    void Node(BYTEWRITER& w, const std::vector<int>& faces, int depth, std::vector<int>& order) const
    {
        VECTOR3 mn, mx;
        Bounds(faces, mn, mx);
        std::vector<int> here, below, above;
        int axis = 0;
        float split = 0.0f;
        if (faces.size() > m_leaf && depth < m_maxDepth) {
            // On each axis split on the median of the faces' lower coordinates (on a grid, a grid
            // line: faces that only touch it from above go up, so no row stays behind); keep the
            // axis that leaves the fewest faces straddling.
            size_t fewest = faces.size() + 1;
            for (int k = 0; k < 3; ++k) {
                std::vector<float> lows;
                for (int f : faces) lows.push_back(FaceRange(f, k).first);
                // Only the middle element needs its sorted place. For an even count it is the
                // upper of the two: lows 0, 0, 1, 1 give 1.
                std::nth_element(lows.begin(), lows.begin() + long(lows.size() / 2), lows.end());
                const float at = lows[lows.size() / 2];
                std::vector<int> b, a, h;
                for (int f : faces) {
                    // With a split at 1, a face spanning 0 to 1 goes below, 1 to 2 goes above and
                    // 0 to 2 stays here. The lower test comes first, so a face lying flat at 1
                    // goes below.
                    const auto [lo, hi] = FaceRange(f, k);
                    (hi <= at ? b : (lo >= at ? a : h)).push_back(f);
                }
                // An axis that leaves one side empty would pass every face on or separate nothing
                // useful, so it is skipped. On a tie the earlier axis stays.
                if (b.empty() || a.empty() || h.size() >= fewest) continue;
                fewest = h.size();
                axis = k;
                split = at;
                below.swap(b);
                above.swap(a);
                here.swap(h);
            }
        }
        const bool children = !below.empty() || !above.empty();
        // When no axis divides the faces, the node becomes a leaf holding them all, even above the
        // leaf limit, and is written with axis 3.
        if (!children) here = faces;
        // The count covers only the faces kept here, while the box encloses those of the whole
        // subtree.
        PutNode(w, int16_t(here.size()), int16_t(children ? axis : 3), children, split, mn, mx);
        for (int f : here) {
            PutFace(w, m_mesh.faces[size_t(f)], m_mesh.faceMaterials);
            // Must follow each PutFace in step, because the position in order is the face's number
            // in the file.
            order.push_back(f);
        }
        if (children) {
            // No child offsets are written, so a reader depends on the lower subtree coming
            // complete before the upper one.
            Node(w, below, depth + 1, order);
            Node(w, above, depth + 1, order);
        }
    }

    // Held by reference, so the mesh must outlive the writer, which exists only during Write.
    const QCOMESH& m_mesh;
    size_t m_leaf;
    int m_maxDepth;
};

} // namespace vossik::test
