// The material programs' GLSL: every macro the draw paths set is read by the program of its path,
// and every key of the key list (gathered from the draw tests) prepares into text that
// glslangValidator accepts.
#include "platform/gfx/GlslSource.h"
#include "render/shaders/ApiShaderManager.h"
#include "render/shaders/ApiShaderMaster.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vossik;

namespace {

// Ties the beginning of a key's name to the shader source it is built from and to the functions
// that serve as the vertex and pixel entry points in that source.
struct PROGRAMFILE {
    const char* prefix;
    const char* file;
    const char* vertexEntry;
    const char* pixelEntry;
};
// The slash is part of most prefixes so that related names stay apart: "bloom3/focus" does not
// begin with "bloom/", and therefore gets the focus entry points and not the bloom ones.
const PROGRAMFILE kFiles[] = {
    {"composite/", "dxshaders/composite.sha", "main_VS", "main_PS"},
    {"multilayer/", "dxshaders/multilayer.sha", "main_VS", "main_PS"},
    {"ShadowMap/", "dxshaders/ShadowMap.sha", "Object_VS", "Object_PS"},
    {"bloom/", "dxshaders/postfx.sha", "bloom_VS", "bloom_PS"},
    {"focusblur/", "dxshaders/postfx.sha", "blur_VS", "blur_PS"},
    {"bloom3/focus", "dxshaders/postfx.sha", "focus_VS", "focus_PS"},
    {"vfx/", "dxshaders/vfx.sha", "fullScreenVS", "gridRenderPS"},
};

TEST(MaterialProgramText, EveryMacroOfAPathIsReadByItsProgram)
{
    // Each source file is listed with the macros its draw path can set. A macro that the source
    // does not mention would have no effect on the program, and the test names it.
    const struct {
        const char* file;
        std::vector<const char*> macros;
    } rows[] = {
        {"dxshaders/composite.sha",
         {"_PIXELOPTION0", "_PIXELOPTION1", "_PIXELOPTION2", "_PIXELOPTION3", "_PIXELOPTION4",
          "_COMPOSITE_L0_MULTIPLY2X", "_COMPOSITE_L0_REPLACE", "_COMPOSITE_L1_ADD", "_COMPOSITE_L1_MULTIPLY",
          "_COMPOSITE_L1_MULTIPLY2X", "_COMPOSITE_L1_REPLACE", "_COMPOSITE_L1_ALPHABLEND", "_RIM_FADING", "_USE_BLOOM",
          "_USE_SKINMATRIX", "_HAS_NORMAL", "_HAS_COLOR", "_HAS_UV0", "_HAS_UV1", "_PIXEL_FOG", "_VERTICAL_FOG",
          "_MATERIAL_NOSPECULAR", "_POINTSPRITE", "_UV0_AUTO_REFLECTION", "_UV0_AUTO_POSITION", "_UV0_AUTO_NORMAL",
          "_UV0_AUTO_SPHERE", "_UV0_AUTO_SPHEREVIEW", "_UV1_AUTO_REFLECTION", "_LIGHT0_DIRECTIONAL",
          "_LIGHT0_POINT", "_MRT1", "_LIGHT0_SPOT", "_LIGHT1_SPOT", "_LIGHT1_DIRECTIONAL", "_LIGHT1_POINT",
          "_LIGHT2_DIRECTIONAL", "_LIGHT2_POINT", "_LIGHT3_DIRECTIONAL", "_LIGHT3_POINT", "_SHADOW_LOW", "_SHADOW_MED",
          "_SHADOW_HI", "_PERPIXEL_LIGHTING"}},
        {"dxshaders/multilayer.sha",
         {"_MAP_DIFFUSE", "_MAP_SPECULAR", "_MAP_ENVIROMENT", "_MAP_ENVIROMENT_CUBE", "_MAP_ENVIROMENTGLOSS",
          "_MAP_LIGHTMAP", "_MAP_EMISSIVE", "_MAP_PLANAR_REFLECTION", "_ALPHAENVIROMENTMASK", "_ALPHACAMERALIGHTMASK",
          "_PERPIXEL_LIGHTING", "_PARALLAX", "_CAMERA_LIGHT", "_TRANSLUCENCY", "_EMISSIVE_FLIPBOOK", "_PIXELOPTION3",
          "_USE_TAPER", "_NON_LIGHTED", "_ADDITIVE_PIXEL_FOG", "_PIXEL_FOG", "_RIM_FADING", "_UV1_AUTO_REFLECTION",
          "_UV1_AUTO_POSITION", "_UV1_AUTO_NORMAL", "_UV1_AUTO_SPHERE", "_UV1_AUTO_SPHEREVIEW", "_USE_SKINMATRIX",
          "_HAS_TANGENT", "_HAS_TANGENT3", "_ONLYSHADOW", "_SHADOWLIGHTMAP", "_LIGHT0_SPOT", "_SHADOW_HI"}},
        {"dxshaders/postfx.sha",
         {"_VERTEXOPTION0", "_VERTEXOPTION1", "_PIXELOPTION0", "_PIXELOPTION1", "_PIXEL_FOG", "_USE_SKINMATRIX",
          "_HAS_UV0", "_MRT1"}},
        {"dxshaders/ShadowMap.sha",
         {"_SHADOWMAP_FLOAT", "_LIGHT0_POINT", "_MAP_DIFFUSE", "_USE_SKINMATRIX", "_HAS_UV0"}},
    };
    for (const auto& row : rows) {
        const char* text = BuiltInShaderSource(row.file);
        ASSERT_NE(text, nullptr) << row.file;
        const std::string source = text;
        for (const char* macro : row.macros) {
            // As a whole word: _PIXEL_FOG must not be found inside _ADDITIVE_PIXEL_FOG.
            bool found = false;
            // The search goes on after a rejected match, moving one character at a time, because
            // the first occurrence may lie inside a longer name while a later one stands alone.
            for (size_t at = source.find(macro); at != std::string::npos && !found; at = source.find(macro, at + 1)) {
                // When the match ends exactly at the end of the text, this reads the string's
                // terminating zero, which the language allows and which counts as a word end.
                const char after = source[at + std::strlen(macro)];
                // Both neighbours are tested. _HAS_TANGENT is rejected inside _HAS_TANGENT3
                // because of the 3 that follows. The cast to uint8_t keeps isalnum defined for
                // characters with a negative char value.
                found = (at == 0 || (!std::isalnum(uint8_t(source[at - 1])) && source[at - 1] != '_')) &&
                        !std::isalnum(uint8_t(after)) && after != '_';
            }
            EXPECT_TRUE(found) << row.file << " " << macro;
        }
    }
}

TEST(MaterialProgramText, EveryListedKeyPreparesIntoValidGlsl)
{
    std::ifstream list(VOSSIK_SOURCE_DIR "/tests/render/data/material_keys.txt");
    ASSERT_TRUE(list.good());
    // The process id in the folder name keeps test processes running at the same time from writing
    // over each other's files.
    const std::string folder = "/tmp/vossik_material_glsl_" + std::to_string(getpid());
    ::mkdir(folder.c_str(), 0700);
    std::vector<std::string> files;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string name;
        SHADERKEY key;
        // A line holds the program name and then the light, pixel and vertex keys in that order.
        // The stream reads the numbers as decimal, so a hexadecimal spelling would not come
        // through as intended.
        ASSERT_TRUE(in >> name >> key.light >> key.pixel >> key.vertex) << line;
        const PROGRAMFILE* file = nullptr;
        // rfind with position 0 tests whether the name begins with the prefix. The loop does not
        // stop at a match, so a later row would win if two prefixes fitted.
        for (const PROGRAMFILE& f : kFiles)
            if (name.rfind(f.prefix, 0) == 0)
                file = &f;
        ASSERT_NE(file, nullptr) << line;
        // The last two letters tell the stage. Taking them is in range because the name has
        // matched a prefix, and the shortest prefix has four characters.
        const std::string kind = name.substr(name.size() - 2);
        const bool vertex = kind == "vs" || kind == "VS";
        APISHADERMASTER program(name.c_str(), nullptr);
        program.SetShaderType(vertex ? APISHADERMASTER::kVertexShader : APISHADERMASTER::kPixelShader);
        SHADERMACROS macros;
        // The key's bits become macro definitions for this program, and PrepareGlsl reads them
        // through a plain pointer. The macros object therefore has to stay alive until that call
        // returns.
        BuildShaderMacros(3, program, key, nullptr, &macros);
        std::string text, error;
        ASSERT_TRUE(PrepareGlsl(BuiltInShaderSource(file->file), macros.entries.data(), {},
                                vertex ? file->vertexEntry : file->pixelEntry,
                                vertex ? GLSLSTAGE::Vertex : GLSLSTAGE::Pixel, &text, &error))
            << line << ": " << error;
        // The number of files written so far makes each name unique, and the extension tells
        // glslangValidator which stage to check the text as.
        const std::string path = folder + "/" + std::to_string(files.size()) + (vertex ? ".vert" : ".frag");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the validator starts.
        std::ofstream(path) << text;
        files.push_back(path);
    }
    // Guards against a list that has shrunk or was mostly skipped, which would otherwise let the
    // test pass after checking very little.
    ASSERT_GT(files.size(), 80u);
    std::string command = "glslangValidator";
    for (const std::string& f : files)
        command += " " + f;
    // popen captures standard output alone, so the error stream is joined to it and the
    // validator's messages reach the failure text.
    command += " 2>&1";
    std::string output;
    // The value stays -1 when the command cannot be started, which makes the check below fail
    // instead of passing without a validation.
    int status = -1;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        // The output is read to its end before pclose, so the validator is not held up by a full
        // pipe.
        while (std::fgets(buffer, sizeof buffer, p))
            output += buffer;
        status = pclose(p);
    }
    EXPECT_EQ(status, 0) << output;
    // The files go first because rmdir removes a folder only when it is empty.
    for (const std::string& f : files)
        std::remove(f.c_str());
    ::rmdir(folder.c_str());
}

// Registers a multilayer draw with a directional and a point light sends to its two programs,
// lit per vertex and per pixel (a normal map): lighting per pixel moves the lights' constants to
// the pixel program and may cost at most half again as much.
TEST(MaterialProgramText, PerPixelLightingSendsAtMostHalfAgainTheConstants)
{
    // Adds up the constant registers of the vertex and the pixel program for one light key. Both
    // are counted because per-pixel lighting moves constants from one to the other, and a single
    // program's total would hide that.
    auto registers = [](uint32_t light) {
        uint32_t total = 0;
        for (bool vertex : {true, false}) {
            APISHADERMASTER program("multilayer", nullptr);
            program.SetShaderType(vertex ? APISHADERMASTER::kVertexShader : APISHADERMASTER::kPixelShader);
            SHADERKEY key;
            key.light = light;
            key.pixel = 0x2;                 // _MAP_DIFFUSE
            key.vertex = vertex ? 0xB : 0x0; // _HAS_NORMAL, _HAS_TANGENT, _HAS_UV0 (the pixel key has none)
            SHADERMACROS macros;
            BuildShaderMacros(3, program, key, nullptr, &macros);
            std::string text, error;
            EXPECT_TRUE(PrepareGlsl(BuiltInShaderSource("dxshaders/multilayer.sha"), macros.entries.data(), {},
                                    vertex ? "main_VS" : "main_PS", vertex ? GLSLSTAGE::Vertex : GLSLSTAGE::Pixel,
                                    &text, &error))
                << error;
            // The sum is taken from the prepared text, after the macros have chosen which parts of
            // the source remain.
            for (const GLSLCONSTANT& c : ListGlslConstants(text))
                total += c.registerCount;
        }
        return total;
    };
    const uint32_t lights = 0x2 | 0x100; // _LIGHT0_DIRECTIONAL, _LIGHT1_POINT
    // The two keys differ in the single bit 0x1000, which switches the lighting to per pixel; the
    // lights and the other keys stay the same.
    const uint32_t perVertex = registers(lights), perPixel = registers(lights | 0x1000);
    // Without this, two programs that list no constants would satisfy the limit below as 0 against
    // 0.
    EXPECT_GT(perVertex, 0u);
    // Compares against one and a half times in whole numbers. With 40 registers per vertex, 60 per
    // pixel pass (120 against 120) and 61 fail (122 against 120).
    EXPECT_LE(perPixel * 2, perVertex * 3) << perPixel << " against " << perVertex;
}

} // namespace
