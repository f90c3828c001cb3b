// The program manager: built-in programs, source cache, file names, the compiled-program cache
// (fixtures written by shader_cache_fixtures.py) and the permutation list.
#include "ShaderProgramFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/files/EntityFile.h"
#include "Resources/kinds/PlaceholderManager.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace programtest {
namespace {

// Fixture for the manager's tests. It adds cache files made by the Python script and a pair of
// small programs to what PROGRAMTEST sets up.
class MANAGER : public PROGRAMTEST {
protected:
    // Writes the Python fixtures once per test into the test's folder and returns one's bytes.
    std::string Fixture(const std::string& name)
    {
        // The folder's existence is the sign that the script has run, so a test may ask for
        // several fixtures and pay for one run.
        const std::filesystem::path dir = root / "fixtures";
        if (!std::filesystem::exists(dir)) {
            const std::string command = "/usr/bin/python3 '" VOSSIK_SOURCE_DIR
                                        "/tests/render/shader_cache_fixtures.py' '" +
                                        dir.string() + "'";
            // A failing script is reported without stopping the test; the open below then fails as
            // well and names the fixture.
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
        std::ifstream in(dir / name, std::ios::binary);
        EXPECT_TRUE(in.good()) << name;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The name is the one the manager builds for shader version 3 with no folder and no suffix.
    // With other capabilities LoadShaders looks for another file.
    void InstallCache(const std::string& fixture) { Write("data/art/dxshaders/precache_win32_3.bsh", Fixture(fixture)); }
    // A vertex and a pixel program with the same source file. Call it before using vs or ps, which
    // are null until then, and again after the manager is replaced.
    void MakeSimplePrograms()
    {
        vs = Program("simple/vs", APISHADERMASTER::kVertexShader, "dxshaders/simple.sha");
        ps = Program("simple/ps", APISHADERMASTER::kPixelShader, "dxshaders/simple.sha");
    }
    // Plain pointers to masters that belong to the manager; they dangle once the registry that
    // holds it is reset.
    DIRECTXSHADERMASTER* vs = nullptr;
    DIRECTXSHADERMASTER* ps = nullptr;
};

TEST_F(MANAGER, BuiltInProgramsInTableOrder)
{
    programs->CreateBuiltInPrograms();
    EXPECT_TRUE(programs->IsLoaded());
    EXPECT_EQ(programs->masterCount, 41);
    // Samples of the table, including its first and last entry. The index pins the position, and
    // type is 1 for a vertex program and 0 for a pixel program.
    const struct {
        int index;
        const char* name;
        const char* entry;
        const char* file;
        int32_t type;
    } rows[] = {
        {0, "composite/vs", "main_VS", "dxshaders/composite.sha", 1},
        {5, "simple/ps", "main_PS", "dxshaders/simple.sha", 0},
        {6, "bloom3/filterscreen_vs", "vsFilterScreen", "dxshaders/bloom3.sha", 1},
        {17, "kawase_bloom/Final_ps", "FinalPass_PS", "dxshaders/kawase_bloom.sha", 0},
        {21, "simple/RS_ps", "main_PS", "dxshaders/copy_video.sha", 0},
        {25, "DOF/OBJ_PS", "Object_PS", "dxshaders/DepthOfField.sha", 0},
        {30, "ShadowMap/frustum_ps", "frustum_PS", "dxshaders/shadowmap_debug.sha", 0},
        {32, "common/copy_ps", "main_copy_PS", "dxshaders/shadowmap_debug.sha", 0},
        {33, "bloom/bloom_vs", "bloom_VS", "dxshaders/postfx.sha", 1},
        {36, "focusblur/blur_ps", "blur_PS", "dxshaders/postfx.sha", 0},
        {38, "bloom3/focus_ps", "focus_PS", "dxshaders/postfx.sha", 0},
        {39, "vfx/fullScreenVS", "fullScreenVS", "dxshaders/vfx.sha", 1},
        {40, "vfx/gridRenderPS", "gridRenderPS", "dxshaders/vfx.sha", 0},
    };
    std::vector<APISHADERMASTER*> order;
    // The cast gives null for a master of another class, which the check on the sampled rows turns
    // into a failure instead of a bad access.
    for (RESOURCEMASTER* m = programs->firstMaster; m; m = m->nextMaster)
        order.push_back(dynamic_cast<APISHADERMASTER*>(m));
    // ASSERT, because the rows below index this vector up to 40.
    ASSERT_EQ(order.size(), 41u);
    for (const auto& row : rows) {
        const APISHADERMASTER* p = order[size_t(row.index)];
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->ShortName(), row.name);
        EXPECT_STREQ(p->GetFunctionEntryName(), row.entry) << row.name;
        EXPECT_STREQ(p->GetCode2(), row.file) << row.name;
        EXPECT_STREQ(p->GetCode3(), row.file) << row.name;
        EXPECT_EQ(p->GetShaderType(), row.type) << row.name;
        EXPECT_TRUE(p->IsNative()) << row.name;
        // No source files here: every program carries its built-in text.
        EXPECT_EQ(p->GetFallbackSource(), BuiltInShaderSource(row.file)) << row.name;
        // Needed beside the comparison above, which would also hold if both sides were null.
        EXPECT_NE(p->GetFallbackSource(), nullptr) << row.name;
    }
}

TEST_F(MANAGER, DataTemplatesAndSourceFilesDecideTheFallback)
{
    // A data template of a built-in name keeps its own attributes and files.
    DIRECTXSHADERMASTER* own = Program("composite/ps", APISHADERMASTER::kPixelShader, "mine3.sha", "mine2.sha");
    // Set before the built-ins are created, so the checks show that CreateBuiltInPrograms leaves a
    // program it finds under a built-in name as it was.
    own->SetFunctionEntryName("Mine");
    Write("data/art/dxshaders/simple.sha", "#version 330 core\n");
    // Only the file named by Code2 is written; mine3.sha does not exist. The missing fallback
    // below therefore follows Code2, not Code3.
    Write("data/art/mine2.sha", "#version 330 core\n");
    programs->CreateBuiltInPrograms();
    EXPECT_STREQ(own->GetFunctionEntryName(), "Mine");
    EXPECT_STREQ(own->GetCode3(), "mine3.sha");
    EXPECT_FALSE(own->IsNative());
    EXPECT_EQ(own->GetFallbackSource(), nullptr); // its Code2 file exists
    // The simple programs' file exists: no fallback; the others have none on disk.
    EXPECT_EQ(programs->GetProgram("simple/vs")->GetFallbackSource(), nullptr);
    // No file was written for this one, so it keeps its built-in text, in contrast to simple/vs
    // above.
    EXPECT_NE(programs->GetProgram("multilayer/vs")->GetFallbackSource(), nullptr);
    // Still 41 and not 42: the template takes the place of the built-in composite/ps instead of
    // standing beside it.
    EXPECT_EQ(programs->masterCount, 41);
}

// The sample content's templates of two built-in names ("simple/RS_vs", "simple/RS_ps"): the
// built-ins exist when the device is made, the start-up loading steps then read the template
// file while the registry already counts everything as loaded, and the templates' own file and
// entry take effect without a refusal. Once the steps are over, the same setters are refused.
TEST_F(MANAGER, DataTemplatesOfBuiltInNamesApplyDuringStartUp)
{
    // The reader is static and outlives this test, so the old value is kept and put back after the
    // loading loop.
    const RESOURCEMANAGER::ENTITYREADER saved = RESOURCEMANAGER::s_entityReader;
    RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
    std::ifstream content(VOSSIK_SOURCE_DIR "/content/data/templates/apishader.qxr", std::ios::binary);
    ASSERT_TRUE(content.good());
    Write("data/templates/apishader.qxr", std::string(std::istreambuf_iterator<char>(content), {}));
    programs->SetTemplateFileName("apishader");
    programs->CreateBuiltInPrograms();
    // Errors() returns the reports so far and empties the list; dropping them here leaves just
    // those of the loading steps for the check below.
    Errors();
    bool loadedBeforeTheEnd = false;
    // Steps the start-up by hand until the registry declares it finished. allLoaded is sampled
    // after each Update, before the next manager is loaded, to catch the moment when it is already
    // set while steps remain.
    while (!registry->startupLoadingFinished) {
        registry->Update();
        loadedBeforeTheEnd = loadedBeforeTheEnd || registry->allLoaded;
        registry->LoadNextManager();
    }
    RESOURCEMANAGER::s_entityReader = saved;
    // Proves that the test reached the case it is about. Without such a moment the templates would
    // have been applied before the registry counted as loaded, and the missing refusals would show
    // nothing.
    EXPECT_TRUE(loadedBeforeTheEnd);
    EXPECT_EQ(Errors(), std::vector<std::string>());
    for (const char* name : {"simple/RS_vs", "simple/RS_ps"}) {
        APISHADERMASTER* p = programs->GetProgram(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->IsNative()) << name;
        // The template has replaced the table's values: for simple/RS_ps the built-in file is
        // dxshaders/copy_video.sha with the entry main_PS, and now it is simple.sha with RS_PS.
        EXPECT_STREQ(p->GetCode2(), "dxshaders/simple.sha") << name;
        EXPECT_STREQ(p->GetCode3(), "dxshaders/simple.sha") << name;
        EXPECT_STREQ(p->GetFunctionEntryName(), p->IsVertexProgram() ? "RS_VS" : "RS_PS") << name;
    }
    // Start-up is over, so the setter leaves the old file name in place and reports the refusal.
    programs->GetProgram("simple/RS_vs")->SetCode2("other.sha");
    EXPECT_STREQ(programs->GetProgram("simple/RS_vs")->GetCode2(), "dxshaders/simple.sha");
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "APISHADERMASTER::SetCode2> You cannot set attributes of Vossik native shaders"});
}

TEST_F(MANAGER, SourceCacheByExactPath)
{
    Write("data/art/dxshaders/a.sha", "first");
    size_t size = 0;
    const char* text = programs->GetShaderSource("data\\art\\dxshaders\\a.sha", &size, false);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "first");
    EXPECT_EQ(size, 5u);
    Write("data/art/dxshaders/a.sha", "second!");
    // With false as the last argument the stored text is returned, although the file has changed
    // since. The path string as written is the key.
    EXPECT_STREQ(programs->GetShaderSource("data\\art\\dxshaders\\a.sha", &size, false), "first");
    // Another spelling is another entry, read from the file.
    EXPECT_STREQ(programs->GetShaderSource("data/art/dxshaders/a.sha", &size, false), "second!");
    // One file under two spellings makes two entries, which can hold different texts, as they do
    // here.
    EXPECT_EQ(programs->SourceCount(), 2u);
    // True reads the file again and replaces the stored text, and the size follows: 7 for the new
    // text where it was 5.
    EXPECT_STREQ(programs->GetShaderSource("data\\art\\dxshaders\\a.sha", &size, true), "second!");
    EXPECT_EQ(size, 7u);
    // A file that cannot be opened gives null and a report carrying the path as it was passed.
    EXPECT_EQ(programs->GetShaderSource("data\\art\\dxshaders\\none.sha", &size, false), nullptr);
    EXPECT_TRUE(Reported("SHADERFILE::Load - Could not open :data\\art\\dxshaders\\none.sha"));
    programs->ClearShaderSources();
    EXPECT_EQ(programs->SourceCount(), 0u);
}

TEST_F(MANAGER, FileNamesByShaderLevelFolderAndSuffix)
{
    // With version 2 the extended level picks the ending: 2 gives _b, 1 gives _a, 0 none. Version
    // 1 leaves the bare precache_. A folder goes between art and dxshaders with its slashes turned
    // into backslashes, and a suffix goes just before the extension.
    const struct {
        int32_t version, ex;
        const char* folder;
        const char* suffix;
        const char* cache;
    } rows[] = {
        {3, 0, nullptr, nullptr, "data\\art\\dxshaders\\precache_win32_3.bsh"},
        {2, 2, nullptr, nullptr, "data\\art\\dxshaders\\precache_win32_2_b.bsh"},
        {2, 1, nullptr, nullptr, "data\\art\\dxshaders\\precache_win32_2_a.bsh"},
        {2, 0, nullptr, nullptr, "data\\art\\dxshaders\\precache_win32_2.bsh"},
        {1, 0, nullptr, nullptr, "data\\art\\dxshaders\\precache_.bsh"},
        {3, 0, nullptr, "_init", "data\\art\\dxshaders\\precache_win32_3_init.bsh"},
        {3, 0, "dlc/one", nullptr, "data\\art\\dlc\\one\\dxshaders\\precache_win32_3.bsh"},
    };
    for (const auto& row : rows) {
        renderer.caps[CAP_SHADERVERSION] = row.version;
        renderer.caps[CAP_SHADERVERSIONEX] = row.ex;
        EXPECT_EQ(programs->GetCacheFileName(row.folder, row.suffix), row.cache);
        std::string list = row.cache;
        // The list file differs from the cache file in its last four characters alone, .txt for
        // .bsh.
        list.replace(list.size() - 4, 4, ".txt");
        EXPECT_EQ(programs->GetListFileName(row.folder, row.suffix), list);
    }
}

TEST_F(MANAGER, LoadShadersNeedsRendererAndShaderVersion)
{
    g_Renderer = nullptr;
    EXPECT_FALSE(programs->LoadShaders(nullptr, nullptr));
    // The renderer is back before the version is set to 0, so the second refusal can come from the
    // version alone.
    g_Renderer = &renderer;
    renderer.caps[CAP_SHADERVERSION] = 0;
    EXPECT_FALSE(programs->LoadShaders(nullptr, nullptr));
    // Neither refused call may mark the manager as loaded.
    EXPECT_FALSE(programs->IsLoaded());
    renderer.caps[CAP_SHADERVERSION] = 3;
    EXPECT_TRUE(programs->LoadShaders(nullptr, nullptr)); // no files: nothing read
    EXPECT_TRUE(programs->IsLoaded());
}

// Notes whether rendering was suspended while its cache block was read.
class SUSPENSIONPROGRAM : public DIRECTXSHADERMASTER {
public:
    using DIRECTXSHADERMASTER::DIRECTXSHADERMASTER;
    bool LoadShaders(SHADERCACHEREADER& reader) override
    {
        // Noted before the base class reads the block, so the value is the one in force on entry.
        suspended.push_back(g_Renderer->renderingSuspended);
        return DIRECTXSHADERMASTER::LoadShaders(reader);
    }
    std::vector<int32_t> suspended;
};

TEST_F(MANAGER, CacheLoadsPermutationsWithBindingsAndSharing)
{
    // Built directly and added by hand, so that the manager calls the override when it reaches
    // this program's block in the cache.
    vs = new SUSPENSIONPROGRAM("simple/vs", programs);
    programs->AddMaster(vs);
    ps = Program("simple/ps", APISHADERMASTER::kPixelShader, "dxshaders/simple.sha");
    InstallCache("good.bsh");
    const int32_t suspendedBefore = renderer.renderingSuspended;
    EXPECT_TRUE(programs->LoadShaders(nullptr, nullptr));
    // One entry, one higher than before: the block is read in a single call with rendering
    // suspended. The next line checks that the count is brought back down.
    EXPECT_EQ(static_cast<SUSPENSIONPROGRAM*>(vs)->suspended, std::vector<int32_t>{suspendedBefore + 1});
    EXPECT_EQ(renderer.renderingSuspended, suspendedBefore);
    EXPECT_TRUE(Errors().empty());
    ASSERT_EQ(vs->GetPermutationCount(), 3);
    EXPECT_EQ(ps->GetPermutationCount(), 1);
    EXPECT_FALSE(vs->IsDirty());
    DIRECTXSHADER* first = vs->FindPermutation({0x2, 0, 0x9, 0});
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->created && first->fromCache);
    ASSERT_EQ(first->bindings.size(), 2u);
    // The binding's first two numbers are the constant and its first register, here constant 42 at
    // register 4.
    EXPECT_EQ(first->bindings[1], (SHADERBINDINGDX9{42, 4, 1, 0}));
    EXPECT_NE(first->vertexShader, nullptr);
    // The second has the same code and bindings: it shares the first's program.
    DIRECTXSHADER* second = vs->FindPermutation({0x2, 0, 0xB, 0});
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->shared, first);
    // A sharing permutation has no shader of its own, so code that binds it must go through
    // shared.
    EXPECT_EQ(second->vertexShader, nullptr);
    // The third permutation shares with nobody and keeps its own program.
    EXPECT_EQ(vs->FindPermutation({0x4, 0, 0x9, 0})->shared, nullptr);
    // Sharing does not save a creation: three vertex permutations make three calls, although the
    // second ends without a shader of its own.
    EXPECT_EQ(DeviceCalls("CreateVertexShader"), 3);
    EXPECT_EQ(DeviceCalls("CreatePixelShader"), 1);
    EXPECT_TRUE(calls.empty()); // nothing compiled
}

TEST_F(MANAGER, CacheFilesThatStopTheReading)
{
    // The counts are what the cache alone leaves in the two programs. A cache for another renderer
    // is ignored without a message. The program numbers in the messages start at 0, so program 1
    // is the second, and what stood before it is kept. A pixel record that fails still counts 1,
    // as its permutation has been added by then. With many_bindings.bsh the error does not end the
    // reading: the counts are 2 and 1.
    const struct {
        const char* fixture;
        std::string message;
        int vsPermutations, psPermutations;
    } rows[] = {
        {"other_renderer.bsh", "", 0, 0},
        {"unknown_program.bsh", "APISHADERMANAGER::LoadShaders> Loading file shader Master:foo/vs not found", 1, 0},
        {"name_too_long.bsh", "APISHADERMANAGER::LoadShaders> Bad name length:513 (program 1)", 1, 0},
        {"empty_name.bsh", "APISHADERMANAGER::LoadShaders> Bad name length:0 (program 1)", 1, 0},
        {"code_past_end.bsh", "DIRECTXSHADERMASTER::LoadShaders> Code past the end of the file:simple/ps (0)", 0, 1},
        {"many_bindings.bsh", "DIRECTXSHADERMASTER::LoadShaders> Too much constants!:200 (0)", 2, 1},
        {"gl_code_wraps.bsh", "DIRECTXSHADERMASTER::LoadShaders> Error creating shader:simple/ps", 0, 1},
    };
    for (const auto& row : rows) {
        // A fresh manager for each fixture, so permutations from the row before cannot count. The
        // reset leaves programs, vs and ps dangling until they are assigned again below.
        registry.reset();
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        programs = new DIRECTXSHADERMANAGER();
        registry->AddManager(programs, "APISHADER", 0x10);
        MakeSimplePrograms();
        InstallCache(row.fixture);
        Write("data/art/dxshaders/precache_win32_3.txt", "simple/ps 0 0 0\n");
        Write("data/art/dxshaders/simple.sha", "source");
        // The new manager needs the test's compiler set again. The permutation asked for by the
        // list is compiled through it.
        programs->compiler = [this](const SHADERCOMPILEREQUEST& r, ID3DXBuffer** c, ID3DXBuffer** m,
                                    std::vector<COMPILEDCONSTANT>* k) { return Compile(r, c, m, k); };
        // Drops what the set-up of this row recorded, so the checks see the loading alone.
        calls.clear();
        Errors();
        // True for a damaged cache as well: the trouble is told by the reports, not by the result.
        EXPECT_TRUE(programs->LoadShaders(nullptr, nullptr)) << row.fixture;
        const std::vector<std::string> errors = Errors();
        if (!row.message.empty())
            EXPECT_NE(std::find(errors.begin(), errors.end(), row.message), errors.end()) << row.fixture;
        else
            EXPECT_TRUE(errors.empty()) << row.fixture;
        EXPECT_EQ(vs->GetPermutationCount(), row.vsPermutations) << row.fixture;
        // The list is read whatever the cache held: simple/ps 0 0 0 is asked for.
        EXPECT_NE(ps->FindPermutation({}), nullptr) << row.fixture;
        // The extra one is the list's key 0 0 0, which adds a permutation beside whatever the
        // cache left.
        EXPECT_EQ(ps->GetPermutationCount(), row.psPermutations + 1) << row.fixture;
    }
}

TEST_F(MANAGER, TooManyBindingsKeepsTheFirstAndReadsOnInStep)
{
    MakeSimplePrograms();
    InstallCache("many_bindings.bsh");
    EXPECT_TRUE(programs->LoadShaders(nullptr, nullptr));
    DIRECTXSHADER* wide = vs->FindPermutation({0x2, 0, 0x9, 0});
    ASSERT_NE(wide, nullptr);
    // The record holds 200 bindings, of which the first 134 are kept. The other 66 must still be
    // stepped over, or the records after it would be read from the wrong place.
    ASSERT_EQ(wide->bindings.size(), 134u);
    // The last binding kept is number 133, so the cut comes at the end of the list and the order
    // is unchanged.
    EXPECT_EQ(wide->bindings[133], (SHADERBINDINGDX9{3, 133, 1, 0}));
    EXPECT_EQ(wide->code, std::vector<uint8_t>({'w', 'i', 'd', 'e', ' ', 'c', 'o', 'd', 'e'}));
    // The records after it were read in step.
    DIRECTXSHADER* next = vs->FindPermutation({0x4, 0, 0x9, 0});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->bindings, std::vector<SHADERBINDINGDX9>({{7, 0, 4, 0}}));
    EXPECT_TRUE(ps->FindPermutation({0, 0x2, 0, 0})->fromCache);
}

// Every prefix of a good cache: no read past the end, what came before the cut is kept, and
// the records read never go back as the cut moves on.
TEST_F(MANAGER, CacheCutAtEveryByte)
{
    MakeSimplePrograms();
    const std::string good = Fixture("good.bsh");
    int previous = 0;
    // Runs from no bytes at all up to and including the whole file.
    for (size_t cut = 0; cut <= good.size(); ++cut) {
        // Both programs start empty on each pass; otherwise permutations from the longer history
        // would hide what this prefix gives.
        vs->ReleaseAllPermutations();
        ps->ReleaseAllPermutations();
        // A copy whose allocation ends at the cut, so that a memory checker can notice a read
        // beyond it. Passing a shorter length over the full string would hide such a read.
        std::vector<uint8_t> bytes(good.begin(), good.begin() + std::ptrdiff_t(cut));
        programs->ReadShaderCache(bytes.data(), bytes.size());
        int loaded = 0;
        for (DIRECTXSHADERMASTER* p : {vs, ps})
            for (const SHADERKEY& k : p->Keys())
                loaded += p->FindPermutation(k)->created;
        EXPECT_GE(loaded, previous) << cut;
        previous = loaded;
        const std::vector<std::string> errors = Errors();
        // From 13 bytes up to one short of the end a cut has to be reported. Shorter prefixes may
        // pass in silence.
        if (cut > 12 && cut < good.size()) {
            EXPECT_FALSE(errors.empty()) << cut;
        }
    }
    // The whole file gives four: the three vertex permutations and one pixel permutation also seen
    // in CacheLoadsPermutationsWithBindingsAndSharing.
    EXPECT_EQ(previous, 4);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MANAGER, ListLinesMakeAdjustedKeys)
{
    MakeSimplePrograms();
    DIRECTXSHADERMASTER* composite = Program("composite/ps", APISHADERMASTER::kPixelShader, "dxshaders/c.sha");
    // The position in this list is the method number stored in the key: normal is 1 and depth is
    // 2.
    renderer.mrtOutputNames = {"pso_MRT_default_output", "normal", "depth"};
    const std::string longName(300, 'n');
    Write("data/art/dxshaders/c.sha", "c");
    Write("data/art/dxshaders/simple.sha", "s");
    // Good lines are mixed with lines that must add no key: too few numbers, an unknown program,
    // runs of 1023 and 2000 characters, and a name of 300. The good line at the end shows that
    // reading finds the next line's start again after the long ones.
    Write("data/art/dxshaders/precache_win32_3.txt",
          "mrt:composite/ps 1 2 3 (normal|depth|)\n"
          "composite/vs 1 2\n"
          "foo/ps 1 2 3\n"
          "simple/vs 4 57344 0\n"
          "mrt:composite/ps 0 0 0 (unknown|normal)\n"
          "mrt:composite/ps 5 0 0 (depth\n" +
              std::string(1023, 'x') + "\n" + std::string(2000, 'y') + "\n" + longName + " 1 2 3\n" +
              "simple/ps 7 0 0\n");
    // Set before loading, because keys are adjusted to the capabilities as the list is read.
    renderer.caps[CAP_SHADOWMAPS] = 0;
    EXPECT_TRUE(programs->LoadShaders(nullptr, nullptr));
    const std::vector<std::string> errors = Errors();
    auto has = [&](const std::string& m) { return std::find(errors.begin(), errors.end(), m) != errors.end(); };
    EXPECT_TRUE(has("APISHADERMANAGER::LoadShaders> No master!:foo/ps"));
    // The missing parenthesis is reported, yet the line still makes its key, as the search for
    // unclosed below shows.
    EXPECT_TRUE(has("APISHADERMANAGER::LoadShaders> No closing parenthesis:mrt:composite/ps 5 0 0 (depth"));

    // The line reads 1 2 3 and the key is {2, 3, 1, 0}: the first number goes to the third field,
    // the second to the first and the third to the second.
    SHADERKEY mrt{2, 3, 1, 0};
    mrt.SetMrtOutputMethod(0, 1);
    mrt.SetMrtOutputMethod(1, 2);
    const std::vector<SHADERKEY> compositeKeys = composite->Keys();
    EXPECT_NE(std::find(compositeKeys.begin(), compositeKeys.end(), mrt), compositeKeys.end());
    // Unknown names leave their target empty; the MRT bit stays.
    SHADERKEY partial{0, 0, 0, 0};
    partial.SetMrtOutputMethod(1, 1);
    EXPECT_NE(std::find(compositeKeys.begin(), compositeKeys.end(), partial), compositeKeys.end());
    // The text after the open parenthesis still counts: depth sets target 0 to method 2.
    SHADERKEY unclosed{0, 0, 5, 0};
    unclosed.SetMrtOutputMethod(0, 2);
    EXPECT_NE(std::find(compositeKeys.begin(), compositeKeys.end(), unclosed), compositeKeys.end());
    // One key for each of the three composite/ps lines; the bad lines added none here.
    EXPECT_EQ(compositeKeys.size(), 3u);
    // Shadow bits 13-15 gone without shadow maps: light 57344 becomes 0.
    EXPECT_EQ(vs->Keys(), std::vector<SHADERKEY>({{0, 0, 4, 0}}));
    // Comes from the last line of the list, after the overlong ones.
    EXPECT_EQ(ps->Keys(), std::vector<SHADERKEY>({{0, 0, 7, 0}}));
}

TEST_F(MANAGER, AdjustKeyByCapabilities)
{
    // Without shadow maps bits 13, 14, 15, 29 and 30 of the light field go; with shader version 2
    // bit 23 goes. The last row has both limits at once: bits 23 and 13 are cleared and bit 0 is
    // left, giving 1.
    const struct {
        int32_t shadowMaps, version;
        uint32_t light, expected;
    } rows[] = {
        {0, 3, 0xFFFFFFFFu, 0xFFFFFFFFu & ~(1u << 13 | 1u << 14 | 1u << 15 | 1u << 29 | 1u << 30)},
        {1, 3, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {1, 2, 0xFFFFFFFFu, 0xFFFFFFFFu & ~(1u << 23)},
        {0, 2, 1u << 23 | 1u << 13 | 1u, 1u},
    };
    for (const auto& row : rows) {
        renderer.caps[CAP_SHADOWMAPS] = row.shadowMaps;
        renderer.caps[CAP_SHADERVERSION] = row.version;
        // The other fields hold distinct values, so a change to one of them or an exchange between
        // them would show.
        SHADERKEY key{row.light, 7, 8, 9};
        programs->AdjustKey(key);
        EXPECT_EQ(key, (SHADERKEY{row.expected, 7, 8, 9})) << row.shadowMaps << " " << row.version;
    }
}

TEST(PermutationList, LineParsing)
{
    // The limits, case by case: a name may have 255 characters and 256 are refused; an output name
    // is cut to 127; a fourth output name is dropped; an mrt line needs its parenthesis, though it
    // may be empty. A null name in a row stands for 255 times the letter n, filled in by the check
    // below.
    const struct {
        std::string line;
        bool ok;
        const char* name;
        SHADERKEY key;
        bool mrt;
        std::vector<std::string> methods;
    } rows[] = {
        {"simple/vs 9 8194 2", true, "simple/vs", {8194, 2, 9, 0}, false, {"", "", ""}},
        {"composite/vs 1 2", false, "", {}, false, {"", "", ""}},
        {"mrt:composite/ps 1 2 3 (normal|depth|)", true, "composite/ps", {2, 3, 1, 0}, true, {"normal", "depth", ""}},
        {"mrt:p 1 2 3 (a|b|c|d)", true, "p", {2, 3, 1, 0}, true, {"a", "b", "c"}},
        {"mrt:p 1 2 3", false, "", {}, false, {"", "", ""}},
        {"mrt:p 1 2 3 ()", true, "p", {2, 3, 1, 0}, true, {"", "", ""}},
        {"mrt:p 1 2 3 (" + std::string(200, 'm') + ")", true, "p", {2, 3, 1, 0}, true,
         {std::string(127, 'm'), "", ""}},
        {std::string(256, 'n') + " 1 2 3", false, "", {}, false, {"", "", ""}},
        {std::string(255, 'n') + " 1 2 3", true, nullptr, {2, 3, 1, 0}, false, {"", "", ""}},
        {"", false, "", {}, false, {"", "", ""}},
    };
    for (const auto& row : rows) {
        PERMUTATIONLINE parsed;
        EXPECT_EQ(ParsePermutationLine(row.line.c_str(), &parsed), row.ok) << row.line;
        // For a refused line the test asks nothing of the parsed fields, so callers should not
        // rely on them.
        if (!row.ok)
            continue;
        EXPECT_EQ(parsed.name, row.name ? std::string(row.name) : std::string(255, 'n'));
        // The key holds the numbers alone, even for an mrt line. The output names stay text in
        // methods and become method numbers later, when the manager knows the renderer's list.
        EXPECT_EQ(parsed.key, row.key) << row.line;
        EXPECT_EQ(parsed.mrt, row.mrt) << row.line;
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(parsed.methods[t], row.methods[size_t(t)]) << row.line;
    }
}

} // namespace
} // namespace programtest

namespace programtest {
namespace {

// Both managers read the kind's template file, as every kind with one does; the Direct3D 9
// layer installs its manager as the kind's factory.
TEST(ShaderKind, ManagersKeepTheKindsTemplateFile)
{
    const RESOURCEKIND kind{"APISHADER", "APSH", 0x10, true};
    // Gives the expected template file name, so the test compares with the general rule instead of
    // spelling the name out.
    const PLACEHOLDERMANAGER reference(kind);
    // Both factories have the same signature, so one loop puts the base manager and the Direct3D 9
    // one through the same checks.
    for (RESOURCEMANAGER* (*make)(const RESOURCEKIND&) : {&APISHADERMANAGER::Create, &DIRECTXSHADERMANAGER::Create}) {
        // These managers are not added to a registry, so the test owns them and deletes them
        // itself.
        std::unique_ptr<RESOURCEMANAGER> m(make(kind));
        EXPECT_TRUE(m->hasTemplateFile);
        EXPECT_STREQ(m->templateFileName.CStr(), reference.templateFileName.CStr());
        EXPECT_STREQ(m->GetTypeCode(), "APSH");
    }
    // The last member of the kind decides: with false the manager must not claim a template file.
    const RESOURCEKIND without{"APISHADER", "APSH", 0x10, false};
    std::unique_ptr<RESOURCEMANAGER> m(DIRECTXSHADERMANAGER::Create(without));
    EXPECT_FALSE(m->hasTemplateFile);
}

} // namespace
} // namespace programtest
