#pragma once
// Breaking a static mesh into pieces at load time: the triangles (in the skinned corner layout)
// are grown into pieces of edge-connected triangles, each optionally closed by an extrusion
// towards its inside, and every piece gets the oriented box its rigid body is made from.
#include "math/Matrix4.h"
#include "math/Vector.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vossik {

// One vertex of the ColorLighted3DTGSkin layout (vertex format 16).
struct RVMCORNERVERTEX {
    float x, y, z;
    float weights[4];
    float indices[4];
    float nx, ny, nz;
    float tangent[4];
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(RVMCORNERVERTEX) == 84);

struct RVMTRIANGLE {
    RVMCORNERVERTEX v[3] = {};
    uint32_t word = 0; // carried along untouched
};

struct RVMPIECESETTINGS {
    int32_t piecesCount = 16;
    int32_t groupCount = 100;
    bool extrude = false;
    float extrudeDistance = 0.2f;
    float physicFactor = 1.0f;
};

// Where each piece's triangles lie in the output list.
struct RVMPIECERANGE {
    int32_t first = 0;
    int32_t count = 0;
};

struct RVMPIECEBOX {
    MATRIX4 matrix;  // the box's orientation
    MATRIX4 inverse; // its transpose
    VECTOR3 centre;
    VECTOR3 extents; // full size times the physics factor
};

// Converts face i (three indices into vertexCount vertices of sourceFormat) into a triangle of
// white corner vertices; false for a face with an index at or past the vertex count.
bool MakeRvmTriangle(const uint8_t* vertices, int32_t sourceFormat, int32_t vertexCount, const uint16_t* face,
                     RVMTRIANGLE& out);

// Grows the pieces out of the triangles, in order: the first remaining triangle starts a piece,
// and the first remaining triangle sharing two corner positions with one of the piece's joins
// next, until nothing joins or the piece has taken more than groupCount after its first. The
// last piece takes all that remain. Each piece's vertices are bound to its index. The output
// holds each piece's triangles (then its closing triangles with extrude) in join order.
// pieceDone runs after each piece (the loader thread sleeps there).
void GrowRvmPieces(const std::vector<RVMTRIANGLE>& triangles, const RVMPIECESETTINGS& settings,
                   std::vector<RVMTRIANGLE>& out, std::vector<RVMPIECERANGE>& pieces,
                   const std::function<void()>& pieceDone = {});

// Appends the three closing triangles of each of the n triangles from first on, towards an
// inner point r behind the mean surface (r from d/2 to d, one random draw when d > 0).
void ExtrudeRvmPiece(std::vector<RVMTRIANGLE>& triangles, size_t first, float distance);

// The oriented box of a piece's corner positions that its physics uses, extents scaled by
// physicFactor.
RVMPIECEBOX FitRvmPiece(const RVMTRIANGLE* triangles, int32_t count, float physicFactor);

} // namespace vossik
