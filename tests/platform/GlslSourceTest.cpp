/*
 * Checks, on plain strings, how shader text is prepared for a stage, how its uniforms become
 * registers, where vertex inputs sit and which code bytes are accepted. The preparation tests go
 * through one helper that turns a failure into an empty string, then search the returned text for
 * what must have been inserted and in which order. The uniform tests give raw text straight to the
 * listing, so they do not depend on the preparation. The tests share no mutable state and can run
 * in any order.
 */
#include "platform/gfx/GlDevice.h"
#include "platform/gfx/GlslSource.h"

#include <gtest/gtest.h>

#include <map>

namespace vossik {
namespace {

// An empty result stands for failure, so callers compare with "" instead of looking at a flag. The
// defaults describe the plainest request: no macros, an empty include handler and an entry called
// Main.
std::string Prepare(const std::string& source, GLSLSTAGE stage, const GLSLMACRO* macros = nullptr,
                    const GLSLINCLUDE& include = {}, std::string* error = nullptr, const char* entry = "Main")
{
    std::string out, why;
    const bool ok = PrepareGlsl(source, macros, include, entry, stage, &out, &why);
    // Copied on success as well as on failure, so a test that expects success can still print the
    // reason when it gets none.
    if (error)
        *error = why;
    return ok ? out : std::string();
}

// Anything whose first line is not the GLSL 3.30 core version line is refused with one message.
TEST(GlslSource, RefusesTextThatIsNotGlsl330Core)
{
    // Each row breaks one thing: another shading language, a missing "core", another version, a
    // blank line ahead of the version line, and no text at all. The fourth row shows that the
    // version line must be the very first line, not just the first one with content.
    const char* refused[] = {
        "float4 main(float2 uv : TEXCOORD0) : COLOR { return 1; }\n",
        "#version 330\nvoid Main() {}\n",
        "#version 450 core\nvoid Main() {}\n",
        "\n#version 330 core\nvoid Main() {}\n",
        "",
    };
    for (const char* text : refused) {
        std::string error;
        EXPECT_EQ(Prepare(text, GLSLSTAGE::Pixel, nullptr, {}, &error), "") << text;
        EXPECT_EQ(error, kGlslNotGlsl) << text;
    }
    std::string error;
    // A carriage return before the newline is tolerated, so text with Windows line ends passes.
    EXPECT_NE(Prepare("#version 330 core\r\nvoid Main() {}\n", GLSLSTAGE::Pixel, nullptr, {}, &error), "") << error;
}

// One #define per macro directly after the version line, in order; no definition means 1.
TEST(GlslSource, MacrosFollowTheVersionLine)
{
    // The empty last element ends the list, because only a pointer is passed and no count. TINT
    // has spaces and commas in its value, which must arrive unchanged.
    const GLSLMACRO macros[] = {{"_MAP_DIFFUSE", nullptr}, {"LIGHTS", "3"}, {"TINT", "vec4(1, 0, 0, 1)"}, {}};
    const std::string out = Prepare("#version 330 core\nvoid Main() {}\n", GLSLSTAGE::Pixel, macros);
    // Searching backwards from position 0 can match only at position 0, so this is a "starts with"
    // test. Text added after the body is left unchecked.
    EXPECT_EQ(out.rfind("#version 330 core\n#define _MAP_DIFFUSE 1\n#define LIGHTS 3\n#define TINT vec4(1, 0, 0, 1)\n"
                        "void Main() {}\n",
                        0),
              0u)
        << out;
    // A macro name may not start with a digit. The message has to quote the name, which also shows
    // that the macro, not the absent entry function, caused the refusal.
    const GLSLMACRO bad[] = {{"2BAD", "1"}, {}};
    std::string error;
    EXPECT_EQ(Prepare("#version 330 core\n", GLSLSTAGE::Pixel, bad, {}, &error), "");
    EXPECT_NE(error.find("2BAD"), std::string::npos);
}

// Includes go through the handler, <x> as a system include, nested ones too; a missing or
// endlessly nested include fails with the name.
TEST(GlslSource, IncludesExpandThroughTheHandler)
{
    // common.glsl has no newline at its end, yet the expected text below has a line break between
    // Common and Main. Without one, a following directive would be glued to the last included
    // line.
    std::map<std::string, std::string> files = {{"common.glsl", "#include <light.glsl>\nfloat Common() { return 1.0; }"},
                                                {"light.glsl", "float Light() { return 2.0; }\n"},
                                                {"loop.glsl", "#include \"loop.glsl\"\n"}};
    std::vector<std::pair<bool, std::string>> asked;
    GLSLINCLUDE include = [&](bool system, const std::string& name, std::string* text) {
        // Noted before the lookup, so requests for missing files are recorded too. The size check
        // on this list therefore has to come before the failing cases, which add more requests.
        asked.emplace_back(system, name);
        auto it = files.find(name);
        if (it == files.end())
            return false;
        *text = it->second;
        return true;
    };
    // The two spaces before the directive are deliberate input: an indented include must still be
    // expanded.
    const std::string out = Prepare("#version 330 core\n  #include \"common.glsl\"\nvoid Main() {}\n",
                                    GLSLSTAGE::Pixel, nullptr, include);
    EXPECT_NE(out.find("float Light() { return 2.0; }\nfloat Common() { return 1.0; }\nvoid Main() {}"),
              std::string::npos)
        << out;
    ASSERT_EQ(asked.size(), 2u);
    // The outer file is asked for first and the nested one second, although the nested text comes
    // out ahead of Common. The flag is false for a quoted name and true for one in angle brackets.
    EXPECT_EQ(asked[0], std::make_pair(false, std::string("common.glsl")));
    EXPECT_EQ(asked[1], std::make_pair(true, std::string("light.glsl")));
    struct CASE {
        const char* text;
        const char* error;
    };
    const CASE failing[] = {{"#version 330 core\n#include \"missing.glsl\"\n", "missing.glsl"},
                            {"#version 330 core\n#include \"loop.glsl\"\n", "loop.glsl"}};
    for (const CASE& c : failing) {
        std::string error;
        EXPECT_EQ(Prepare(c.text, GLSLSTAGE::Pixel, nullptr, include, &error), "");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // With an empty handler an include must fail in the ordinary way. Only the empty result is
    // checked here, not the message.
    std::string error;
    EXPECT_EQ(Prepare(failing[0].text, GLSLSTAGE::Pixel, nullptr, {}, &error), "");
}

// The added main calls the entry and then does the fixed work of each stage.
TEST(GlslSource, MainCallsTheEntryThenTheFixedSteps)
{
    const std::string vs = Prepare("#version 330 core\nvoid VS() { gl_Position = vec4(0); }\n", GLSLSTAGE::Vertex,
                                   nullptr, {}, nullptr, "VS");
    // The position is kept as the starting point of the next two searches, so the fixed steps
    // count only if they follow the call. Run earlier, they would be overwritten by what the entry
    // writes to gl_Position.
    const size_t call = vs.find("void main()\n{\n    VS();");
    ASSERT_NE(call, std::string::npos) << vs;
    EXPECT_NE(vs.find("gl_Position.y = -gl_Position.y;", call), std::string::npos);
    // Moves depth from the 0..w range to GL's -w..w. With w = 1, z = 0 becomes -1, 0.5 becomes 0
    // and 1 stays 1.
    EXPECT_NE(vs.find("gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;", call), std::string::npos);
    const std::string ps = Prepare("#version 330 core\nout vec4 oC0;\nvoid PS() { oC0 = vec4(1); }\n",
                                   GLSLSTAGE::Pixel, nullptr, {}, nullptr, "PS");
    EXPECT_NE(ps.find("PS();\n    if (!vk_AlphaPasses(oC0.a))\n        discard;"), std::string::npos) << ps;
    // Without a declared oC0 there is no alpha to test, and a line that reads oC0.a would not
    // compile, so no part of the alpha test may be added.
    const std::string depthOnly =
        Prepare("#version 330 core\nvoid PS() {}\n", GLSLSTAGE::Pixel, nullptr, {}, nullptr, "PS");
    EXPECT_EQ(depthOnly.find("vk_Alpha"), std::string::npos) << depthOnly;
    // "main" would collide with the main that gets added; the other three are not valid
    // identifiers.
    for (const char* entry : {"main", "1x", "a b", ""}) {
        std::string error;
        EXPECT_EQ(Prepare("#version 330 core\n", GLSLSTAGE::Pixel, nullptr, {}, &error, entry), "") << entry;
        EXPECT_FALSE(error.empty());
    }
}

// Registers follow declaration order and size; samplers sN sit on unit N.
TEST(GlslSource, ConstantTable)
{
    // The comments inside the text give the registers expected for each uniform. Two names are
    // there to be left out of the table: vk_AlphaFunc, although it is a uniform, and tint2, which
    // is a local variable.
    const char* text = "#version 330 core\n"
                       "#define BONES 3\n"
                       "uniform vec4 tint;               // c0\n"
                       "uniform mat4 worldViewProj;      /* c1..c4 */\n"
                       "uniform float fade[3], scale;    // c5..c7, c8\n"
                       "uniform sampler2D s3;\n"
                       "uniform mat4 bones[BONES];       // c9..c20\n"
                       "uniform sampler2D shadow;\n"
                       "uniform vec2 offset;             // c21\n"
                       "uniform int vk_AlphaFunc;\n"
                       "uniform sampler2D s0;\n"
                       "void Main() { vec4 tint2 = vec4(1); }\n";
    struct ROW {
        const char* name;
        bool sampler;
        uint32_t first, count, unit, columns;
    };
    // Registers are counted per vec4 slot: a mat4 takes 4, and each array element takes its own
    // even when it is a single float. So bones needs 3 * 4 = 12 and, after scale at c8, covers c9
    // to c20. Samplers use up none, which is why offset follows at c21. The name s3 gives unit 3,
    // while shadow has no number in its name and reports 0.
    const ROW expected[] = {{"tint", false, 0, 1, 0, 4},   {"worldViewProj", false, 1, 4, 0, 4},
                            {"fade", false, 5, 3, 0, 1},   {"scale", false, 8, 1, 0, 1},
                            {"s3", true, 0, 0, 3, 4},      {"bones", false, 9, 12, 0, 4},
                            {"shadow", true, 0, 0, 0, 4},  {"offset", false, 21, 1, 0, 2},
                            {"s0", true, 0, 0, 0, 4}};
    const std::vector<GLSLCONSTANT> table = ListGlslConstants(text);
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].sampler, expected[i].sampler) << expected[i].name;
        EXPECT_EQ(table[i].registerIndex, expected[i].first) << expected[i].name;
        EXPECT_EQ(table[i].registerCount, expected[i].count) << expected[i].name;
        EXPECT_EQ(table[i].unit, expected[i].unit) << expected[i].name;
        EXPECT_EQ(table[i].columns, expected[i].columns) << expected[i].name;
    }
    // Alike text gets alike registers: spacing and comments do not count.
    const std::vector<GLSLCONSTANT> again = ListGlslConstants(
        "#version 330 core\n#define BONES 3\nuniform   vec4 tint;\n// uniform vec4 gone;\nuniform mat4 worldViewProj;"
        "uniform float fade[ 3 ],scale;uniform sampler2D s3;uniform mat4 bones[BONES];uniform sampler2D shadow;"
        "uniform vec2 offset;uniform sampler2D s0;");
    // The size must match before the loop indexes both tables. Had the commented-out uniform been
    // counted, worldViewProj would start at 2 instead of 1.
    ASSERT_EQ(again.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(again[i].registerIndex, table[i].registerIndex) << table[i].name;
}

// Sections switched off by #ifdef, #ifndef and #else list nothing, so that a text holding both
// stages lists for each only its own uniforms; nested sections follow the outer one.
TEST(GlslSource, ConstantTableSkipsSectionsThatAreOff)
{
    // LATE is defined inside the #else branch, so the later #ifndef depends on which branch was
    // on: a define in a section that is off must not count. The #if condition is not evaluated,
    // and its content is listed in every row.
    const char* body = "#ifdef _VERTEX_SHADER\n"
                       "uniform vec4 vertexOnly;\n"
                       "#ifdef _SKIN\n"
                       "uniform mat4 bones[4];\n"
                       "#else\n"
                       "uniform vec4 noSkin;\n"
                       "#endif\n"
                       "#else\n"
                       "uniform vec4 pixelOnly;\n"
                       "#define LATE 1\n"
                       "#endif\n"
                       "#ifndef LATE\n"
                       "uniform vec4 notLate;\n"
                       "#endif\n"
                       "#if SOMETHING\n"
                       "uniform vec4 unevaluated;\n"
                       "#endif\n"
                       "uniform sampler2D s0;\n";
    // A macro defined without a value counts as defined, and #undef takes it back. No section
    // tests _PIXEL_SHADER; the pixel branch is chosen because _VERTEX_SHADER is absent.
    const struct {
        const char* defines;
        std::vector<std::string> names;
    } rows[] = {
        {"#define _VERTEX_SHADER\n", {"vertexOnly", "noSkin", "notLate", "unevaluated", "s0"}},
        {"#define _VERTEX_SHADER 1\n#define _SKIN\n", {"vertexOnly", "bones", "notLate", "unevaluated", "s0"}},
        {"#define _PIXEL_SHADER\n", {"pixelOnly", "unevaluated", "s0"}},
        {"#define _VERTEX_SHADER\n#undef _VERTEX_SHADER\n", {"pixelOnly", "unevaluated", "s0"}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> names;
        for (const GLSLCONSTANT& c : ListGlslConstants(std::string("#version 330 core\n") + row.defines + body))
            names.push_back(c.name);
        // Comparing whole vectors checks the order of the names as well as which ones are listed.
        EXPECT_EQ(names, row.names) << row.defines;
    }
}

// Vertex inputs sit at fixed locations by declaration usage.
TEST(GlslSource, AttributeLocationsByUsage)
{
    struct CASE {
        uint8_t usage, index;
        int location;
    };
    // Usage 5 fills locations 8 to 15 with indices 0 to 7, so index 8 has no place and gives -1.
    // Usage 10 has two places, 4 and 5.
    const CASE cases[] = {{0, 0, 0},  {1, 0, 1},  {2, 0, 2},   {3, 0, 3},   {10, 0, 4}, {10, 1, 5}, {6, 0, 6},
                          {7, 0, 7},  {5, 0, 8},  {5, 7, 15},  {5, 8, -1},  {0, 1, -1}, {4, 0, -1}, {10, 2, -1},
                          {9, 0, -1}, {12, 0, -1}};
    for (const CASE& c : cases) {
        EXPECT_EQ(GlslAttributeLocation(c.usage, c.index), c.location) << int(c.usage) << "/" << int(c.index);
        // The result indexes the name array, so -1 has to be kept out.
        if (c.location >= 0) {
            EXPECT_STRNE(kGlslAttributeNames[c.location], "");
        }
    }
}

} // namespace
} // namespace vossik

// Code read from a file is checked before a device reads it: the announced length must fit,
// however large it is, and end at a zero byte.
TEST(GlslSource, CodeFromFilesMustHoldWhatItAnnounces)
{
    // Builds the 12-byte header by hand: four mark bytes, the stage letter, three zero bytes and
    // the length, followed by the text.
    auto code = [](uint32_t length, const std::string& text, char stage = 'p') {
        std::string b = "VKGL";
        b += stage;
        // Built from a count, because a literal of zero bytes would be read as an empty C string.
        b += std::string(3, '\0');
        // Lowest byte first: a length of 9 is written as 9, 0, 0, 0.
        for (int i = 0; i < 4; ++i)
            b += char(length >> (8 * i));
        return b + text;
    };
    // The announced length leaves out the closing zero, so "whole" is 12 + 3 + 1 = 16 bytes. In
    // "length wraps", adding 1 for that zero in 32 bits would give 0 and seem to fit. In "no zero
    // after the text" the byte at offset 15 is 'd'. Bytes without the mark pass, since they do not
    // claim to be GL code.
    const struct {
        const char* name;
        std::string bytes;
        bool safe;
    } rows[] = {
        {"whole", code(3, std::string("abc") + '\0'), true},
        {"not GL code", "plain bytes", true},
        {"length wraps", code(0xFFFFFFFFu, std::string("abc") + '\0'), false},
        {"length past the end", code(9, std::string("abc") + '\0'), false},
        {"no zero after the text", code(3, "abcd"), false},
        {"header cut", code(3, "").substr(0, 10), false},
        {"unknown stage", code(3, std::string("abc") + '\0', 'g'), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(vossik::GlCodeIsSafe(row.bytes.data(), row.bytes.size()), row.safe) << row.name;
}
