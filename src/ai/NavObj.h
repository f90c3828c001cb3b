#pragma once
// Level geometry from a Wavefront OBJ text, for building navigation meshes outside a level.
#include "ai/NavMesh.h"

#include <cstddef>
#include <string>

namespace vossik {

inline constexpr size_t kObjMaxVertices = 65535; // a static mesh's indices are 16-bit

// Reads the "v" and "f" lines as one mesh; other lines are ignored. A face of n corners is
// fanned from its first into n - 2 triangles; a corner "7/2/5" names vertex 7, counted from 1,
// and a negative index counts back from the last vertex read. False, with a one-line reason led
// by its line number ("line 4: ..."), for a number that does not parse, a corner naming no
// vertex, a face of fewer than three corners or more than 65,535 vertices; "no faces" for a text
// without a triangle.
bool ParseObjMesh(const char* text, size_t size, NAVSTATICMESH& out, std::string& error);

} // namespace vossik
