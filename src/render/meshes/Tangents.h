#pragma once
// Load-time tangent frames for normal mapping, from the triangles and texture-coordinate set 0,
// for the four formats with a normal and a four-float tangent (8, 9, 11, 12). Each vertex gets a
// unit tangent and a handedness w: +1 when N . (T x B) < 0, else -1. Any thread.
#include "render/device/RenderBuffers.h"

#include <cstdint>

namespace vossik {

// vertices: vertexCount vertices of the format, written in place. faces: read only; every index
// must be below vertexCount (callers check). Another format is reported and left untouched.
void CalculateTangents(uint32_t faceCount, uint32_t vertexCount, void* vertices, int32_t format,
                       const RenderFace* faces);
// The same, for vertices whose tangent bytes are all zero already (as ConvertVertices leaves them
// from a format without tangents): the sums start where they lie, with no pass to clear them.
void CalculateTangentsOverZeros(uint32_t faceCount, uint32_t vertexCount, void* vertices, int32_t format,
                                const RenderFace* faces);

} // namespace vossik
