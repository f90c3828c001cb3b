#pragma once
// The built-in shapes of simple models: small white meshes in the NonLighted3D layout chosen by
// the template's name, made in code so that no art file is needed.
#include "math/Vector.h"
#include "render/meshes/MeshMaster.h"

#include <cstdint>
#include <vector>

namespace vossik {

enum SIMPLESHAPE : int32_t {
    SHAPE_BOX,
    SHAPE_ARROW,
    SHAPE_PLANE,
    SHAPE_TRI,
    SHAPE_HEXAGON,
    SHAPE_EDITORBOX,
    SHAPE_CYLINDER,
    SHAPE_CYLINDERZ,
    SHAPE_ORIENTEDEXAGON,
    SHAPE_CAMERA,
    SHAPE_LOOKAT,
    SHAPE_CONE,
    SHAPE_HEMISPHERE,
    SHAPE_CUSTOM,
    SHAPE_SPHERE,
};

struct SIMPLESHAPEDATA {
    std::vector<MESHVERTEX> vertices;
    std::vector<uint16_t> faces; // three per face
    int32_t FaceCount() const { return int32_t(faces.size() / 3); }
};

// The shape a template name selects: the thirteen names compared exactly, then "custom" as the
// first six characters in any case, and the sphere for any other name (or none).
SIMPLESHAPE SimpleShapeForName(const char* name);

// The vertices and faces of a built-in shape; empty for SHAPE_CUSTOM, the sphere's for a value
// outside the list. Built once, then shared.
const SIMPLESHAPEDATA& GetSimpleShape(SIMPLESHAPE shape);

// Custom data as both templates and instances take it: vertex i at point i, white, texture
// coordinate (0, 0). False (out left empty) for a count at or below 0, a vertex count beyond
// 16-bit indices, a null array, or a face index at or past the vertex count.
bool BuildCustomShape(const VECTOR3* points, int32_t vertexCount, const uint16_t* faces, int32_t faceCount,
                      SIMPLESHAPEDATA& out);

} // namespace vossik
