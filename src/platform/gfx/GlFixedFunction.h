#pragma once
// The original device's fixed pipeline on the GL back end, for draws made with neither a vertex
// nor a pixel program: transforms, up to eight lights with the material, texture coordinates
// (channels, camera-space generation, texture matrices) and up to eight texture stages with
// their colour and alpha operations, the texture factor, specular and linear fog. The state that
// shapes the program (which inputs, lights, stages and operations) makes a short key and the
// GLSL text of a program pair; everything else (matrices, colours, lights' places) goes up as
// uniforms named vk_ff* at each draw. Internal to src/platform/gfx; the text is pure work, the
// uniforms go to the current context.
#include "platform/gfx/Direct3D9.h"
#include "platform/gfx/GlFunctions.h"

#include <cstdint>
#include <string>

namespace vossik {

inline constexpr uint32_t kFixedStages = 8;
inline constexpr uint32_t kFixedLights = 8;
inline constexpr uint32_t kFixedStageStates = 33; // D3DTSS codes up to 32

// Transforms the pipeline keeps: world, view, projection, then the texture matrix of each stage.
enum FIXEDTRANSFORM : uint32_t { FIXED_WORLD, FIXED_VIEW, FIXED_PROJECTION, FIXED_TEXTURE0, kFixedTransforms = 11 };

// The fixed pipeline's state beside the render states, with the original device's defaults.
struct GLFIXEDSTATE {
    GLFIXEDSTATE();
    // The slot of a transform state type, or -1 for one the pipeline does not keep.
    static int TransformSlot(D3DTRANSFORMSTATETYPE state);

    float transforms[kFixedTransforms][16];
    D3DLIGHT9 lights[kFixedLights];
    bool lightOn[kFixedLights] = {};
    D3DMATERIAL9 material;
    uint32_t stages[kFixedStages][kFixedStageStates];
};

// What the vertices of a draw carry; texCoordSize[i] is the float count of set i (0: none).
struct GLFIXEDINPUTS {
    bool normal = false, colour0 = false, colour1 = false, transformed = false;
    uint8_t texCoordSize[8] = {};
};

// What each stage has bound: GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D, or 0 for none.
struct GLFIXEDDRAW {
    const GLFIXEDSTATE* state = nullptr;
    const uint32_t* renderStates = nullptr; // by D3DRS code
    GLFIXEDINPUTS inputs;
    GLenum targets[kFixedStages] = {};
};

// The key of the program a draw needs; equal keys, equal programs.
std::string FixedFunctionKey(const GLFIXEDDRAW& draw);

// The program pair of a draw, GLSL 3.30 with the entries "FixedVS" and "FixedPS", ready for the
// back end's preparation (which adds clip planes, the y and z change and the alpha test).
void FixedFunctionTexts(const GLFIXEDDRAW& draw, std::string* vertex, std::string* pixel);

// Where a linked fixed program takes its uniforms.
struct GLFIXEDUNIFORMS {
    void Find(GLuint program);
    // Main thread, with the program in use. viewport: x, y, width, height of the target's area.
    void Upload(const GLFIXEDDRAW& draw, const float viewport[4]) const;

    GLint world = -1, view = -1, projection = -1, texture = -1, viewport = -1;
    GLint lightDiffuse = -1, lightSpecular = -1, lightAmbient = -1, lightPosition = -1, lightDirection = -1,
          lightAttenuation = -1, lightSpot = -1;
    GLint materialDiffuse = -1, materialAmbient = -1, materialSpecular = -1, materialEmissive = -1, ambient = -1;
    GLint textureFactor = -1, fogColour = -1, fogRange = -1;
};

} // namespace vossik
