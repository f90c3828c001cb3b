// Compiling permutations on the device: source and profile, failures, constant bindings,
// identical programs shared, default permutations shared for failed keys, includes, rebuilds.
#include "ShaderProgramFixture.h"

#include "platform/Assert.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>

namespace programtest {
namespace {

using COMPILE = PROGRAMTEST;

// Keeps the order of the macro list and puts one space after each name, so a test can search for
// two neighbouring macros as a single string.
std::string MacroNames(const COMPILECALL& call)
{
    std::string out;
    for (const auto& [name, value] : call.macros)
        out += name + " ";
    return out;
}

// three.sha does not exist at first, so the three rows compile two.sha. The first macro and the
// profile must both follow the text really used and not the one asked for first.
TEST_F(COMPILE, MissingCode3FallsBackToCode2WithItsProfile)
{
    DIRECTXSHADERMASTER* ps = Program("v/ps", APISHADERMASTER::kPixelShader, "dxshaders/three.sha", "dxshaders/two.sha");
    Write("data/art/dxshaders/two.sha", "two");
    const struct {
        int32_t ex;
        const char* profile;
    } rows[] = {{0, "ps_2_0"}, {1, "ps_2_a"}, {2, "ps_2_b"}};
    for (const auto& row : rows) {
        renderer.caps[CAP_SHADERVERSIONEX] = row.ex;
        // A permutation that has its program is handed out without compiling. Unless it is
        // released here, the second row would find calls empty and never see its own profile.
        ps->ReleaseAllPermutations();
        calls.clear();
        ASSERT_NE(ps->GetPermutation(SHADERKEY{}), nullptr);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].source, "two");
        EXPECT_EQ(calls[0].profile, row.profile);
        EXPECT_EQ(calls[0].macros.at(0).first, "SH_VERSION_SH2");
        EXPECT_EQ(calls[0].entry, "main_PS");
    }
    // With the file there, shader model 3.
    Write("data/art/dxshaders/three.sha", "three");
    // The program from two.sha is still cached, so it has to go before the new file is looked for.
    // CAP_SHADERVERSIONEX is still 2 from the last row, yet the profile becomes ps_3_0: the
    // extension matters for shader model 2 alone.
    ps->ReleaseAllPermutations();
    calls.clear();
    ASSERT_NE(ps->GetPermutation(SHADERKEY{}), nullptr);
    EXPECT_EQ(calls.at(0).source, "three");
    EXPECT_EQ(calls[0].profile, "ps_3_0");
    EXPECT_EQ(calls[0].macros.at(0).first, "SH_VERSION_SH3");
}

// Walks one template through its failures in the order a request meets them: no source, refused
// version, failed compile, failed creation on the device. Each step must leave the key without a
// program, because the next step asks again and relies on a new attempt.
TEST_F(COMPILE, FailuresAreReportedInTheirWords)
{
    DIRECTXSHADERMASTER* vs = Program("f/vs", APISHADERMASTER::kVertexShader, "dxshaders/f.sha", "dxshaders/f.sha");
    // No text at all.
    EXPECT_EQ(vs->GetPermutation(SHADERKEY{}), nullptr);
    // The same path is given for both sources, and the report names version 2, where the fallback
    // from the missing version 3 text ends.
    EXPECT_TRUE(Reported("DIRECTXSHADERMASTER::_CreateShader> Could not create shader:f/vs ShaderVersion(2)"));
    // Version 1 is refused before compiling.
    Write("data/art/dxshaders/f.sha", "text");
    renderer.caps[CAP_SHADERVERSION] = 1;
    EXPECT_EQ(vs->GetPermutation(SHADERKEY{}), nullptr);
    EXPECT_TRUE(Reported("DIRECTXSHADERMASTER::_CreateShader> Support for shaders v1 has been deprecated"));
    // Covers both steps above: neither the missing text nor the refused version got as far as the
    // compiler.
    EXPECT_TRUE(calls.empty());
    // A failed compile: the key's text, then the messages or "No message!".
    renderer.caps[CAP_SHADERVERSION] = 3;
    const struct {
        std::string message;
        std::string reported;
    } rows[] = {{"line 3: oops", "line 3: oops"}, {"", "No message!"}};
    for (const auto& row : rows) {
        // Set again for each row because one setting fails one compile; the request after it would
        // succeed.
        failNext = 1;
        failMessage = row.message;
        EXPECT_EQ(vs->GetPermutation(SHADERKEY{2, 0, 9, 0}), nullptr);
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), 2u);
        // The options are not printed in the order of the key's fields. {2, 0, 9, 0} becomes "9 2
        // 0": the third field first, then the first and the second.
        EXPECT_EQ(errors[0], "Error compiling shader:f/vs - Options:9 2 0");
        EXPECT_EQ(errors[1], row.reported);
    }
    // Creation failures by result.
    const struct {
        // Here the compile succeeds and the device refuses the finished code. A result other than
        // the three named ones is reported as "Undefined".
        HRESULT hr;
        const char* name;
    } creation[] = {{E_OUTOFMEMORY, "Out of memory"},
                    {D3DERR_OUTOFVIDEOMEMORY, "Out of video memory"},
                    {D3DERR_INVALIDCALL, "Invalid Call"},
                    {HRESULT(0x80004005u), "Undefined"}};
    for (const auto& row : creation) {
        // The result is queued just before the request, so that the CreateVertexShader call made
        // by this GetPermutation takes it.
        g_log->QueueResult("CreateVertexShader", row.hr);
        EXPECT_EQ(vs->GetPermutation(SHADERKEY{}), nullptr);
        EXPECT_TRUE(Reported(std::string("_CreateShaders - Error creating shader:f/vs (") + row.name + ")"))
            << row.name;
        // The entry stays in the cache after the failure, but without bindings and without a
        // program. That is why the next row can ask for the same key and reach the device again.
        EXPECT_TRUE(vs->FindPermutation(SHADERKEY{})->bindings.empty());
    }
    // A permutation with a program is not compiled over.
    ASSERT_NE(vs->GetPermutation(SHADERKEY{}), nullptr);
    // GetPermutation would simply return the existing program, so CreateShader is called directly
    // to reach the check against overwriting it.
    EXPECT_EQ(vs->CreateShader(SHADERKEY{}), nullptr);
    EXPECT_TRUE(Reported("DIRECTXSHADERMASTER::_CreateShader> Shader already created, must be destroyed first"));
}

TEST_F(COMPILE, ConstantsBindByNameWithoutCase)
{
    DIRECTXSHADERMASTER* vs = Program("b/vs", APISHADERMASTER::kVertexShader, "dxshaders/b.sha");
    Write("data/art/dxshaders/b.sha", "text");
    // 25 registers, 40 to 64, for one constant: more than the 20 bindings kept for a name.
    COMPILEDCONSTANT wide{"g_lightColor0", {}};
    for (uint32_t i = 0; i < 25; ++i)
        wide.descriptions.push_back({false, 40 + i, 1});
    constantTable = {
        {"G_MATWORLD", {{false, 0, 4}}},
        {"g_matWorld", {{true, 3, 0}}},          // a sampler of that name
        {"g_notAnEngineName", {{false, 8, 1}}},  // unknown
        {"g_specialVector2", {{false, 9, 1}, {true, 1, 0}, {false, 12, 1}}},
        wide,
    };
    const DIRECTXSHADER* p = static_cast<const DIRECTXSHADER*>(vs->GetPermutation(SHADERKEY{}));
    ASSERT_NE(p, nullptr);
    // The report gives the number found, 25, and not the number kept.
    EXPECT_TRUE(Reported("DIRECTXSHADERMASTER::_CreateShader> Too much dx variables:25"));
    // One binding from G_MATWORLD, matched without regard to case; none from the sampler or the
    // unknown name; two from g_specialVector2, whose middle entry is a sampler; and the 20 kept
    // from the wide constant. That makes 23.
    ASSERT_EQ(p->bindings.size(), 1u + 2 + 20);
    // The values are the constant's index, the first register, the register count and 0.
    // g_matWorld has index 0 and fills four registers from 0.
    EXPECT_EQ(p->bindings[0], (SHADERBINDINGDX9{0, 0, 4, 0}));
    EXPECT_EQ(p->bindings[1], (SHADERBINDINGDX9{FindShaderConstant("g_specialVector2"), 9, 1, 0}));
    EXPECT_EQ(p->bindings[2], (SHADERBINDINGDX9{FindShaderConstant("g_specialVector2"), 12, 1, 0}));
    // The first 20 registers are the ones kept, so the last binding is register 40 + 19 = 59.
    EXPECT_EQ(p->bindings.back(), (SHADERBINDINGDX9{FindShaderConstant("g_lightColor0"), 59, 1, 0}));
}

// Two keys that compile to the same code end up on one device program. The later key keeps its own
// cache entry, which holds no program and points to the earlier entry through "shared".
TEST_F(COMPILE, IdenticalProgramsAreShared)
{
    DIRECTXSHADERMASTER* vs = Program("s/vs", APISHADERMASTER::kVertexShader, "dxshaders/s.sha");
    Write("data/art/dxshaders/s.sha", "same for every key");
    constantTable = {{"g_matWorld", {{false, 0, 4}}}};
    const SHADERKEY first{0, 0, 1, 0}, second{0, 0, 9, 0};
    ASSERT_NE(vs->GetPermutation(first), nullptr);
    // GetPermutationFor writes to its argument, so it gets a copy. On return the copy holds the
    // key whose program is really used: {0, 0, 9, 0} goes in and {0, 0, 1, 0} comes out.
    SHADERKEY asked = second;
    DIRECTXSHADER* got = vs->GetPermutationFor(asked);
    EXPECT_EQ(got, vs->FindPermutation(first));
    EXPECT_EQ(asked, first);
    EXPECT_EQ(vs->FindPermutation(second)->shared, got);
    // A sharing entry must not hold a program of its own; ValidatePermutations treats that as a
    // broken cache.
    EXPECT_EQ(vs->FindPermutation(second)->vertexShader, nullptr);
    // Two device programs were made, one is left.
    EXPECT_EQ(DeviceCalls("CreateVertexShader"), 2);
    // Code that differs by key is not shared; neither with sharing switched off.
    codeHasKey = true;
    ASSERT_NE(vs->GetPermutation(SHADERKEY{0, 0, 3, 0}), nullptr);
    EXPECT_EQ(vs->FindPermutation({0, 0, 3, 0})->shared, nullptr);
    // With codeHasKey off, the code for key 5 is again the same as that of the first key. The
    // switch below is then the one reason left for not sharing.
    codeHasKey = false;
    programs->shareIdentical = false;
    ASSERT_NE(vs->GetPermutation(SHADERKEY{0, 0, 5, 0}), nullptr);
    EXPECT_EQ(vs->FindPermutation({0, 0, 5, 0})->shared, nullptr);
    // Entries are counted, not device programs: keys 1, 9, 3 and 5 make four, although 9 borrows
    // the program of 1.
    EXPECT_EQ(vs->GetPermutationCount(), 4);
    EXPECT_EQ(programs->GetPermutationCount(), 4);
}

// The cache's check names each break made by hand and passes again once it is mended; sharing
// over a broken cache stops the test build.
TEST_F(COMPILE, ValidateFindsABrokenPermutationCache)
{
    DIRECTXSHADERMASTER* vs = Program("v/vs", APISHADERMASTER::kVertexShader, "dxshaders/v.sha");
    Write("data/art/dxshaders/v.sha", "same for every key");
    const SHADERKEY first{0, 0, 1, 0}, second{0, 0, 9, 0};
    ASSERT_NE(vs->GetPermutation(first), nullptr);
    ASSERT_NE(vs->GetPermutation(second), nullptr);
    DIRECTXSHADER* a = vs->FindPermutation(first);
    DIRECTXSHADER* b = vs->FindPermutation(second);
    // The cases below need exactly this state: a owns the program and b borrows it. The breaks and
    // their mends are written for these two roles.
    ASSERT_EQ(b->shared, a);
    ASSERT_NE(a->vertexShader, nullptr);
    const char* why = nullptr;
    ASSERT_TRUE(vs->ValidatePermutations(&why)) << why;
    // Never put in the cache, so a link to it is a link to the outside.
    DIRECTXSHADER stray;
    struct CASE {
        const char* why;
        std::function<void()> breakIt, mend;
    };
    // Each break changes one pointer, and its mend puts back the value checked above. The last
    // case copies the program pointer without taking a reference, so its mend just clears the
    // pointer; a Release there would take away the reference that a holds.
    const CASE cases[] = {
        {"a permutation of another template is cached", [&] { a->owner = nullptr; }, [&] { a->owner = vs; }},
        {"a permutation shares its own program", [&] { b->shared = b; }, [&] { b->shared = a; }},
        {"a permutation shares a program from outside the cache", [&] { b->shared = &stray; }, [&] { b->shared = a; }},
        {"a sharing permutation holds a program of its own", [&] { b->vertexShader = a->vertexShader; },
         [&] { b->vertexShader = nullptr; }},
    };
    // Each case is mended and checked again before the next one, so that a reported reason can
    // come from a single break.
    for (const CASE& k : cases) {
        k.breakIt();
        EXPECT_FALSE(vs->ValidatePermutations(&why)) << k.why;
        EXPECT_STREQ(why, k.why);
        k.mend();
        EXPECT_TRUE(vs->ValidatePermutations(&why)) << why;
    }
    // The death check needs the assertion compiled in; without it SharePermutation would not stop.
    if (VSK_ASSERTS_ON) {
        const SHADERKEY third{0, 0, 5, 0};
        // SharePermutation leaves a key alone that was never asked for, so the third key gets its
        // entry first.
        ASSERT_NE(vs->GetPermutation(third), nullptr);
        // In this style the child process starts the test program anew and runs this test up to
        // the death statement, instead of continuing from a fork. The steps above therefore run a
        // second time in the child.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        b->shared = &stray;
        EXPECT_DEATH(vs->SharePermutation(first, third), "a program template's permutation cache is broken");
        // The death happens in the child, so the cache here is still broken and has to be mended.
        // stray is a local and would otherwise leave b pointing to an object that is gone.
        b->shared = a;
    }
}

// SharePermutation lets a key that failed to compile use the program of a default key. Unlike the
// link between identical programs, this copies the program pointer with a reference of its own, so
// the two entries can be released independently.
TEST_F(COMPILE, DefaultPermutationServesAFailedKey)
{
    DIRECTXSHADERMASTER* ps = Program("d/ps", APISHADERMASTER::kPixelShader, "dxshaders/d.sha");
    Write("data/art/dxshaders/d.sha", "text");
    // Code that differs by key rules out sharing of identical programs, so an equal program
    // pointer below can come from SharePermutation alone.
    codeHasKey = true;
    const SHADERKEY defaultKey{0, 0, 0, 0}, failing{0, 7, 0, 0}, never{0, 8, 0, 0};
    failNext = 1;
    EXPECT_EQ(ps->GetPermutation(failing), nullptr);
    // Takes the reports of the expected failure out of the list.
    Errors();
    // The default has no program yet: the copy is empty and the key compiles again.
    ps->SharePermutation(defaultKey, failing);
    calls.clear();
    ASSERT_NE(ps->GetPermutation(failing), nullptr);
    // One compile shows that copying from an empty default did not mark the key as served.
    // Otherwise the key would stay without a program for good.
    EXPECT_EQ(calls.size(), 1u);
    // Now from a compiled default.
    ps->ReleasePermutation(failing);
    // The default must have its program before the copy is made, since an empty one was shown
    // above to give nothing.
    ASSERT_NE(ps->GetPermutation(defaultKey), nullptr);
    ps->SharePermutation(defaultKey, failing);
    calls.clear();
    const SHADERPERMUTATIONDX9* served = ps->GetPermutation(failing);
    ASSERT_NE(served, nullptr);
    // The failed key is now answered from the copy, with no new attempt to compile it.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(served->pixelShader, ps->FindPermutation(defaultKey)->pixelShader);
    // Each holds its own reference: releasing the default leaves the copy's program alive.
    ps->ReleasePermutation(defaultKey);
    // Releasing empties the entry but leaves it in the cache, so FindPermutation still returns it.
    EXPECT_EQ(ps->FindPermutation(defaultKey)->pixelShader, nullptr);
    const DIRECTXSHADER* copy = ps->FindPermutation(failing);
    ASSERT_NE(copy->pixelShader, nullptr);
    // AddRef returns the new count: the copy's one reference plus this one makes 2. The Release
    // after it restores the count for the cache.
    EXPECT_EQ(copy->pixelShader->AddRef(), 2u); // only the copy held it
    copy->pixelShader->Release();
    // A key never asked for is left alone.
    ps->SharePermutation(defaultKey, never);
    // FindPermutation does not create entries, so null here means that SharePermutation made none
    // either.
    EXPECT_EQ(ps->FindPermutation(never), nullptr);
}

TEST_F(COMPILE, IncludesComeFromTheSourceCache)
{
    DIRECTXSHADERMASTER* vs = Program("i/vs", APISHADERMASTER::kVertexShader, "dxshaders/i.sha");
    Write("data/art/dxshaders/i.sha", "main");
    Write("data/art/dxshaders/common.h", "shared part");
    // Loads the header into the source cache before the file is changed. The path uses
    // backslashes, the same form in which the include messages below name their files.
    ASSERT_NE(programs->GetShaderSource("data\\art\\dxshaders\\common.h", nullptr, false), nullptr);
    Write("data/art/dxshaders/common.h", "changed on disk");
    // The flag set to true marks an include that is not local; it is refused before any file is
    // looked for.
    includes = {{false, "common.h"}, {true, "x"}, {false, "missing.h"}};
    ASSERT_NE(vs->GetPermutation(SHADERKEY{}), nullptr);
    EXPECT_EQ(calls.at(0).included, "shared part"); // the cached text, not the disk's
    const std::vector<std::string> errors = Errors();
    // The order follows the include list: one message for the refused "x", then two for missing.h,
    // first from the file load and then from the include callback.
    EXPECT_EQ(errors, (std::vector<std::string>{"DXSINCLUDECALLBACK::Open - Only support for local includes",
                                                "SHADERFILE::Load - Could not open :data\\art\\dxshaders\\missing.h",
                                                "Error loading directx include file:data\\art\\dxshaders\\missing.h"}));
}

TEST_F(COMPILE, RebuildCompilesEveryKeyInOrderAndFailuresMarkDirty)
{
    DIRECTXSHADERMASTER* ps = Program("r/ps", APISHADERMASTER::kPixelShader, "dxshaders/r.sha");
    Write("data/art/dxshaders/r.sha", "old");
    codeHasKey = true;
    // Deliberately out of order, so that the sequence of the rebuild shows the order of the keys
    // and not that of the requests.
    const SHADERKEY keys[] = {{3, 0, 0, 0}, {0, 0, 1, 0}, {0, 2, 0, 0}};
    for (const SHADERKEY& k : keys)
        ASSERT_NE(ps->GetPermutation(k), nullptr);
    Write("data/art/dxshaders/r.sha", "new");
    calls.clear();
    ps->RebuildShaders();
    // The three compiles succeeded, so nothing is left to do over.
    EXPECT_FALSE(ps->IsDirty());
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(MacroNames(calls[0]).find("_HAS_NORMAL"), std::string::npos);  // {0, 0, 1}
    EXPECT_NE(MacroNames(calls[1]).find("_MAP_DIFFUSE"), std::string::npos);  // {0, 2, 0}
    // The last key in order is the one that differs in the first field. Its value 3 switches on
    // two macros, which stand next to each other in the list.
    EXPECT_NE(MacroNames(calls[2]).find("_FREETOUSE_1 _LIGHT0_DIRECTIONAL"), std::string::npos); // {3, 0, 0}
    for (const COMPILECALL& c : calls)
        EXPECT_EQ(c.source, "new");
    // The next compile is the first of the rebuild, and that is {0, 0, 1, 0}, or keys[1], not the
    // key requested first.
    failNext = 1;
    ps->RebuildShaders();
    EXPECT_TRUE(ps->IsDirty());
    EXPECT_EQ(ps->FindPermutation(keys[1])->created, false);
    // One failure does not end the rebuild: {3, 0, 0, 0} comes later in the order and still gets
    // its program.
    EXPECT_TRUE(ps->FindPermutation(keys[0])->created);
}

// With the device's own compiler: an HLSL text is refused with the GLSL message.
TEST_F(COMPILE, HlslSourceIsRefused)
{
    // Replaces the fixture's compiler, which records calls, with the one that hands the text to
    // the device; the messages below come from there.
    programs->compiler = &CompileWithDevice;
    DIRECTXSHADERMASTER* ps = Program("h/ps", APISHADERMASTER::kPixelShader, "dxshaders/h.sha");
    Write("data/art/dxshaders/h.sha", "float4 main_PS() : COLOR0 { return 1; }\n");
    EXPECT_EQ(ps->GetPermutation(SHADERKEY{}), nullptr);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Error compiling shader:h/ps - Options:0 0 0");
    EXPECT_EQ(errors[1], kGlslNotGlsl);
    // Every built-in text prepares and lists its constants on the recording device.
    programs->CreateBuiltInPrograms();
    for (RESOURCEMASTER* m = programs->firstMaster; m; m = m->nextMaster) {
        auto* p = static_cast<DIRECTXSHADERMASTER*>(m);
        // The HLSL program from above is in the same list. It has to be passed over, as asking for
        // it again would fail and leave errors for the check after the loop.
        if (!p->IsNative())
            continue;
        EXPECT_NE(p->GetPermutation(SHADERKEY{}), nullptr) << p->ShortName();
    }
    EXPECT_TRUE(Errors().empty());
    auto* rs = static_cast<DIRECTXSHADERMASTER*>(programs->GetProgram("simple/RS_vs"));
    const SHADERPERMUTATIONDX9* copy = rs->GetPermutation(SHADERKEY{});
    ASSERT_NE(copy, nullptr);
    // Compared as a list, so the order of the bindings counts as well as their presence.
    std::vector<int32_t> ids;
    for (const SHADERBINDINGDX9& b : copy->bindings)
        ids.push_back(b.constant);
    EXPECT_EQ(ids, (std::vector<int32_t>{FindShaderConstant("g_specialVector1"), FindShaderConstant("g_specialVector2")}));
}

} // namespace
} // namespace programtest

namespace programtest {
namespace {

// The keys every built-in text is tried with: a plain key and one writing three targets, so that
// each macro the texts test (type, _MRT1 to _MRT3) is on in one of them.
const char kOracleList[] = "simple/vs 0 0 0\n"
                           "mrt:simple/ps 0 0 0 (normal|depth|bloom)\n";

// Every built-in text, prepared as the device prepares it for each key, passes glslangValidator
// (the stage by the program's type).
TEST_F(COMPILE, BuiltInTextsPassTheReferenceCompiler)
{
    // A missing tool fails the test instead of skipping it, so the texts cannot go unchecked
    // without notice.
    ASSERT_EQ(std::system("glslangValidator --version > /dev/null 2>&1"), 0)
        << "glslangValidator is missing (package glslang-tools)";
    // Has to be set before the keys are built, because the method names in the list are looked up
    // among these.
    renderer.mrtOutputNames = {"normal", "depth", "bloom"};
    programs->CreateBuiltInPrograms();
    std::vector<SHADERKEY> keys;
    // Each line of the list must end in a newline, the last one too: the end found by strchr is
    // used without a check for null.
    for (const char* line = kOracleList; *line;) {
        const char* end = std::strchr(line, '\n');
        PERMUTATIONLINE parsed;
        ASSERT_TRUE(ParsePermutationLine(std::string(line, end).c_str(), &parsed));
        SHADERKEY key = parsed.key;
        // A result of 0 means that the name was not found, and the target keeps its default. Other
        // results are one higher than the number stored in the key.
        for (int t = 0; t < 3; ++t)
            if (const int32_t m = FindMrtOutputMethod(renderer.mrtOutputNames, parsed.methods[t].c_str()))
                key.SetMrtOutputMethod(t, uint32_t(m - 1));
        keys.push_back(key);
        line = end + 1;
    }
    // Makes sure that "bloom" really reached the third target. If the names were not found, both
    // keys would be plain and the code for several targets would pass without being tried.
    ASSERT_EQ(keys[1].MrtOutputMethod(2), 3u);
    int checked = 0;
    std::string files, labels;
    // This test adds no programs of its own, so the list holds what CreateBuiltInPrograms made.
    for (RESOURCEMASTER* m = programs->firstMaster; m; m = m->nextMaster) {
        auto* p = static_cast<DIRECTXSHADERMASTER*>(m);
        for (const SHADERKEY& key : keys) {
            SHADERMACROS macros;
            BuildShaderMacros(3, *p, key, &renderer, &macros);
            const GLSLSTAGE stage = p->IsVertexProgram() ? GLSLSTAGE::Vertex : GLSLSTAGE::Pixel;
            std::string text, error;
            ASSERT_TRUE(PrepareGlsl(p->GetFallbackSource(), macros.entries.data(), {}, p->GetFunctionEntryName(), stage,
                                    &text, &error))
                << p->ShortName() << ": " << error;
            // One file per text, all checked by one run of the validator.
            const std::string name = "oracle/" + std::to_string(checked) + (p->IsVertexProgram() ? ".vert" : ".frag");
            // Write works from a folder one level below root, hence the "../"; the next line names
            // the same file from root. The validator tells the stage from the ending .vert or
            // .frag.
            Write("../" + name, text);
            files += " '" + (root / name).string() + "'";
            // The files are named by number, so this list leads from a number in the validator's
            // output back to the program and key. It is printed if the run fails.
            labels += name + ": " + p->ShortName() + " " + PermutationKeyText(key, {}) + "\n";
            ++checked;
        }
    }
    // 41 texts with two keys each give 82 files. The number has to follow when a built-in text is
    // added or removed, and it also keeps an empty list from passing.
    EXPECT_EQ(checked, 41 * 2);
    const std::string log = (root / "oracle.log").string();
    // stdout goes to the log first and stderr is then joined to it, so both end up in the file
    // read below.
    const int status = std::system(("glslangValidator" + files + " > '" + log + "' 2>&1").c_str());
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(status, 0) << labels << output;
}

} // namespace
} // namespace programtest
