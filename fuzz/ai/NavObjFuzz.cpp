// Bytes as an OBJ text for vossik-tool nav build: every mesh it accepts must be one the
// navigation mesh accepts too (indices inside its vertices, whole triangles).
#include "ai/NavObj.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vossik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NAVSTATICMESH mesh;
    std::string error;
    if (!ParseObjMesh(reinterpret_cast<const char*>(data), size, mesh, error))
        return error.empty() ? (std::abort(), 0) : 0;
    if (mesh.verts.size() % 3 || mesh.indices.size() % 3 || mesh.indices.empty())
        std::abort();
    for (uint16_t i : mesh.indices)
        if (i >= mesh.verts.size() / 3)
            std::abort();
    return 0;
}
