#pragma once
// GLSL text as the OpenGL back end compiles it. A program is written in GLSL 3.30 core with an
// entry function of its own; preparing it checks the version line, adds one #define per macro,
// expands #include through the caller's handler and appends a main() that calls the entry and
// then does what the fixed pipeline of the original device did around programs:
//   vertex: user clip planes on the clip-space position, then y negated (row 0 of every target
//           at the top) and z taken from 0..1 to -1..1;
//   pixel:  the alpha test on oC0 (only when the text writes oC0).
// Pixel programs write their targets through `out vec4 oC0` .. `oC3`; vertex inputs are bound by
// usage names (POSITION, BLENDWEIGHT, BLENDINDICES, NORMAL, COLOR0, COLOR1, TANGENT, BINORMAL,
// TEXCOORD0 .. TEXCOORD7), see kGlslAttributeNames.
// Pure text work: no GL call, any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vossik {

struct GLSLMACRO {
    const char* name = nullptr; // null ends a list
    const char* definition = nullptr; // null: "1"
};

// Answers an #include: system true for <x>, false for "x". False: the include fails.
using GLSLINCLUDE = std::function<bool(bool system, const std::string& name, std::string* text)>;

enum class GLSLSTAGE : uint8_t { Vertex = 'v', Pixel = 'p' };

inline constexpr char kGlslNotGlsl[] = "HLSL sources are not supported: GLSL (#version 330 core) expected";

// The text GL compiles, in *out: the version line, the macros as defines (no value means 1), the
// body with includes expanded, and a main that calls the entry. macros may be null; include may be
// empty (every #include then fails). False with *error set on a bad version line, a failing or too
// deep include, or an entry that is not an identifier.
bool PrepareGlsl(std::string_view source, const GLSLMACRO* macros, const GLSLINCLUDE& include, const char* entry,
                 GLSLSTAGE stage, std::string* out, std::string* error);

// One uniform of a prepared text. Registers are float4 slots given in declaration order
// (float..vec4 one, mat4 four, arrays times their length), so alike text gets alike registers;
// samplers get no register: sN sits on unit N, others on the next free unit.
struct GLSLCONSTANT {
    std::string name;
    bool sampler = false;
    bool compare = false; // a shadow sampler: its unit compares a depth texture with the lookup's reference
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0; // float4 slots; 0 for samplers
    uint32_t unit = 0;          // samplers only
    uint32_t columns = 4;       // components per slot the uniform reads (1..4)
    bool matrix = false;
};

// The uniforms the text declares at global scope, in order; names starting with vk_ are the back
// end's own and are left out.
std::vector<GLSLCONSTANT> ListGlslConstants(std::string_view text);

// Attribute location by declaration usage (index: location). Usage codes follow the vertex
// declaration; -1 when the usage has no location here.
extern const char* const kGlslAttributeNames[16];
int GlslAttributeLocation(uint8_t usage, uint8_t usageIndex);

} // namespace vossik
