/*
 * Drives CONTENTMANAGERLZMA against real pack files built for each test. The fixture writes base
 * packs and add-on packs into a game folder, swaps the global file system, renderer, registry and
 * pack manager for its own, and puts them back or clears them afterwards. A test first runs a
 * search, which fills `list` from the folder, then sets `loaded` on the entries it wants and asks
 * for a load. Work advances only as Update is called, and the end of a request arrives through a
 * callback that appends its result to g_calls. What was mounted, read and unloaded is then checked
 * in the pack manager, the registry and the shader manager.
 */
#include "FileTestUtil.h"
#include "KindTestSetup.h"
#include "../core/ErrorCapture.h"

#include "PackBuilder.h"
#include "core/interfaces/IFileSystem.h"
#include "core/interfaces/IResources.h"
#include "Resources/packs/ContentManagerLzma.h"
#include "Resources/packs/FileLoaderLzma.h"
#include "Resources/packs/FileSystemLzma.h"
#include "Resources/packs/PackManager.h"
#include "Resources/packs/Package.h"
#include "Resources/packs/PackedFileInfo.h"
#include "Resources/system/Resources.h"
#include "render/shaders/ApiShaderManager.h"
#include "Resources/kinds/UniStringsManager.h"
#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// Written here from the definition, apart from the manager's own.
uint32_t RsHash(const std::string& text)
{
    // 64 bits hold the whole product of two 32-bit values plus one character, so masking
    // afterwards gives exact arithmetic modulo 2^32. An empty text skips the loop and hashes to 0.
    uint64_t h = 0, a = 63689;
    for (unsigned char c : text) {
        // For "ab" the first pass gives 0 * 63689 + 97 = 97, then the multiplier becomes 63689 *
        // 378551 mod 2^32 = 2634698159, and the second pass computes 97 * 2634698159 + 98 modulo
        // 2^32. The multiplier changes with position, so the order of the characters matters.
        h = (h * a + c) & 0xFFFFFFFFu;
        a = (a * 378551u) & 0xFFFFFFFFu;
    }
    return uint32_t(h);
}

// Counts suspend and resume calls and still passes them to the base class, so that
// renderingSuspended keeps its real value and a test can check that the pairs balance.
class RECORDINGRENDERER : public IRENDERER {
public:
    void SuspendRendering() override
    {
        ++suspends;
        IRENDERER::SuspendRendering();
    }
    void ResumeRendering() override
    {
        ++resumes;
        IRENDERER::ResumeRendering();
    }
    int suspends = 0, resumes = 0;
};

// Results of the callbacks in order of arrival. The callback handed to the manager is a plain
// function, so its record lives outside the fixture and SetUp has to clear it for each test.
std::vector<bool> g_calls;
void Answer(bool result) { g_calls.push_back(result); }

// Text of a template file with a single localized string, `name` being the full resource name such
// as dlca/hello. Both arguments go into the XML unescaped, so they must not contain markup
// characters or quotes.
std::string Strings(const std::u16string& name, const std::u16string& text)
{
    return Utf16File(u"<?xml version=\"1.0\"?>\n<Vossik>\n<object type=\"UNISTRINGSMASTER\" name=\"" + name +
                     u"\"><properties><p n=\"LocalizedText\" s=\"english\">" + text +
                     u"</p></properties></object>\n</Vossik>\n");
}

// The pointers to the three resource managers are only for looking inside; they are handed to the
// registry and TearDown does not delete them. Globals are saved in SetUp and restored in TearDown,
// because some of them point at members of this fixture, which ends with the test.
class ContentManagerTest : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        RegisterOwnKinds();
        g_calls.clear();
        previousResources = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        strings = new UNISTRINGSMANAGER();
        registry->AddManager(strings, "UNISTRINGS", 0x10);
        tests = new TESTMANAGER("TEST", g_testMasterRunner, true);
        registry->AddManager(tests, "TESTKIND", 0x10);
        static const RESOURCEKIND kShaders{"APISHADER", "APSH", 0x10, true};
        shaders = new APISHADERMANAGER(kShaders);
        registry->AddManager(shaders, kShaders.typeName, kShaders.baseFlags);

        previousFileSystem = g_FileSystem;
        g_FileSystem = &fileSystem;
        previousLoader = RESOURCEPLUGINS.FILELOADER;
        RESOURCEPLUGINS.FILELOADER = &FILELOADERLZMA::Create;
        g_PackManager = new PACKMANAGER();
        previousRenderer = g_Renderer;
        g_Renderer = &renderer;

        // The game's own packs are mounted here under tag 1. The add-on packs below are only
        // written to the folder; mounting them is left to the content manager, whose packs are
        // counted under tag 2.
        for (const char* base : {"data_common.pak", "data_scripts.pak", "data_pc.pak"}) {
            Pack(base, {{"data/base.txt", "base"}});
            ASSERT_NE(g_PackManager->AddPack((Game() + base).c_str(), 1), nullptr);
        }
        Pack("dlca_1.pak", {{"data/templates_contentdlca/unistrings.qxru", Strings(u"dlca/hello", u"Hello A")}});
        Pack("dlca_2.pak", {{"data/templates_contentdlca/testkind.qxr",
                             "<Vossik><object type=\"TESTKINDMASTER\" name=\"dlca/box\"><properties/></object></Vossik>"}});
        Pack("dlcb.pak", {{"data/templates_contentdlcb/unistrings.qxru", Strings(u"dlcb/hi", u"Hi B")}});
    }
    void TearDown() override
    {
        // The content manager goes first, while g_PackManager and g_Resources still point at live
        // objects; the registry goes only after the pack manager. The saved globals come back once
        // their replacements are no longer needed.
        manager.reset();
        delete g_PackManager;
        g_PackManager = nullptr;
        registry.reset();
        g_Resources = previousResources;
        g_FileSystem = previousFileSystem;
        RESOURCEPLUGINS.FILELOADER = previousLoader;
        g_Renderer = previousRenderer;
        GAMEFOLDERTEST::TearDown();
    }

    // A pack in the game folder holding the given files.
    void Pack(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files)
    {
        // Each pack gets its own source folder, so files written for one pack never end up in
        // another.
        const std::filesystem::path source = root / ("src_" + name);
        for (const auto& [path, bytes] : files) {
            std::filesystem::create_directories((source / path).parent_path());
            std::ofstream(source / path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        }
        // Built aside and moved in: the builder's temporary name would not fit beside a long one.
        const std::string built = (root / "built.pak").string();
        std::string error;
        ASSERT_TRUE(BuildPack(built, source.string(), {}, error)) << error;
        std::filesystem::rename(built, Game() + name);
    }

    int MountedPacks(uint32_t tag)
    {
        const auto packs = g_PackManager->Packs();
        return int(std::count_if(packs.begin(), packs.end(), [tag](PACKAGE* p) { return p->Tag() == tag; }));
    }

    // Steps until a callback arrives (at most `limit` steps); the number of steps taken.
    int StepUntilAnswered(size_t answers, int limit = 1000)
    {
        // `answers` is the total g_calls should reach, not the number of new callbacks: after one
        // search, a load is awaited with 2. If the answer is already there no step is taken, and
        // the limit turns a request that never ends into a failed check, not a hang.
        int steps = 0;
        while (g_calls.size() < answers && steps < limit) {
            manager->Update();
            ++steps;
        }
        return steps;
    }

    void Search()
    {
        // Callers may have earlier answers in g_calls, so exactly one more is expected. ASSERT
        // macros need a function returning void, which is why the outcome is left in `list`.
        const size_t before = g_calls.size();
        ASSERT_TRUE(manager->CheckAdditionalContent(&list, &Answer));
        StepUntilAnswered(before + 1);
        ASSERT_EQ(g_calls.size(), before + 1);
    }

    CONTENTINFO* Entry(const char* stem)
    {
        // The result points into `list`, so subtracting list.entries from it gives the entry's
        // index. A later search refills the list, so look the entry up again after one.
        for (int i = 0; i < list.count; ++i)
            if (std::string(list.entries[i].stemName) == stem)
                return &list.entries[i];
        return nullptr;
    }

    bool Load()
    {
        const size_t before = g_calls.size();
        // A refused request returns here without a step, so any answer it may still give is left
        // for the test to await. Otherwise success means exactly one new answer, and that answer
        // true.
        if (!manager->LoadContent(&list, &Answer))
            return false;
        StepUntilAnswered(before + 1);
        return g_calls.size() == before + 1 && g_calls.back();
    }

    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* previousResources = nullptr;
    UNISTRINGSMANAGER* strings = nullptr;
    TESTMANAGER* tests = nullptr;
    APISHADERMANAGER* shaders = nullptr;
    FILESYSTEMLZMA fileSystem;
    IFILESYSTEM* previousFileSystem = nullptr;
    FILELOADER* (*previousLoader)() = nullptr;
    RECORDINGRENDERER renderer;
    IRENDERER* previousRenderer = nullptr;
    // Built together with the fixture, thus before SetUp has replaced any of the globals.
    std::unique_ptr<CONTENTMANAGERLZMA> manager = std::make_unique<CONTENTMANAGERLZMA>();
    CONTENTLIST list;
};

TEST_F(ContentManagerTest, SearchGroupsPacksByStemAndSkipsTheGamesOwn)
{
    ASSERT_TRUE(manager->CheckAdditionalContent(&list, &Answer));
    EXPECT_TRUE(manager->IsBusy());
    // The request only starts the search: no answer may come from inside the call, and the second
    // Update delivers it.
    EXPECT_TRUE(g_calls.empty());
    manager->Update();
    manager->Update();
    EXPECT_EQ(g_calls, std::vector<bool>{true});
    EXPECT_FALSE(manager->IsBusy());
    // Idle updates must not repeat the answer.
    for (int i = 0; i < 3; ++i)
        manager->Update();
    EXPECT_EQ(g_calls.size(), 1u);

    // Five add-on and base packs beyond the grouping would give more entries: dlca_1 and dlca_2
    // share the stem dlca, dlcb stands alone, and the three data_ packs are left out.
    ASSERT_EQ(list.count, 2);
    CONTENTINFO* a = Entry("dlca");
    CONTENTINFO* b = Entry("dlcb");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->packPaths, (std::vector<std::string>{"dlca_1.pak", "dlca_2.pak"}));
    EXPECT_EQ(b->packPaths, (std::vector<std::string>{"dlcb.pak"}));
    EXPECT_EQ(std::string(a->displayName), "dlca");
    EXPECT_EQ(a->nameHash, RsHash("dlca"));
    // A fixed number guards the test's own hash, so an error shared by both implementations would
    // still show.
    EXPECT_EQ(RsHash("dlca"), 3215792406u);
    EXPECT_EQ(a->loaded, 0);
    // Five updates have run, but only the two that worked on the search suspend rendering.
    EXPECT_EQ(renderer.suspends, 2);
    EXPECT_EQ(renderer.resumes, 2);
}

TEST_F(ContentManagerTest, StemAndHashOfAwkwardNames)
{
    std::string stem;
    EXPECT_EQ(CONTENTMANAGERLZMA::ContentNameHash("dlca_1.pak", &stem), 3215792406u);
    EXPECT_EQ(stem, "dlca");
    EXPECT_EQ(CONTENTMANAGERLZMA::ContentNameHash("plain", &stem), RsHash("plain"));
    EXPECT_EQ(stem, "plain");
    // Cut at the '_' this is "a.b", and then at the '.' it is "a".
    EXPECT_EQ(CONTENTMANAGERLZMA::ContentNameHash("a.b_c.pak", &stem), RsHash("a"));
    EXPECT_EQ(CONTENTMANAGERLZMA::ContentNameHash("", &stem), 0u);
    const std::string longName(250, 'x');
    EXPECT_EQ(CONTENTMANAGERLZMA::ContentNameHash((longName + ".pak").c_str(), &stem), RsHash(longName));
    EXPECT_EQ(stem, longName);
    const std::string tooLong(700, 'y');
    // Only the stem's length is checked here: 700 characters come back as 511.
    CONTENTMANAGERLZMA::ContentNameHash(tooLong.c_str(), &stem);
    EXPECT_EQ(stem.size(), 511u);
}

TEST_F(ContentManagerTest, LoadMountsReadsTemplatesAndShadersThenUnloads)
{
    Search();
    // `loaded` is the caller's request on the way in: 1 asks for the content, 0 for its absence.
    // The manager also writes to it, as a refused content shows by coming back as 0.
    Entry("dlca")->loaded = 1;
    renderer.suspends = renderer.resumes = 0;
    ASSERT_TRUE(manager->LoadContent(&list, &Answer));
    // Packs are mounted inside LoadContent, before the first Update; reading templates and shaders
    // is what takes the steps.
    EXPECT_EQ(MountedPacks(2), 2);
    EXPECT_EQ(Entry("dlca")->packCount, 2);
    EXPECT_EQ(Entry("dlca")->loaded, 1);
    const int steps = StepUntilAnswered(2);
    EXPECT_EQ(g_calls, (std::vector<bool>{true, true}));
    // Mounted -> loading, one step per kind of the registry, then shaders and their end.
    EXPECT_EQ(steps, 1 + registry->ManagerCount() + 3);
    // The counters were zeroed just before LoadContent, so this means one suspend and one resume
    // for each step and none from the request itself. With three managers in the registry that is
    // 1 + 3 + 3 = 7.
    EXPECT_EQ(renderer.suspends, steps);
    EXPECT_EQ(renderer.resumes, steps);
    EXPECT_EQ(renderer.renderingSuspended, 0);
    EXPECT_EQ(shaders->LoadedSets(), std::vector<std::string>{"dlca"});
    EXPECT_NE(registry->FindMasterByName("UNIS:dlca/hello"), nullptr);
    EXPECT_NE(registry->FindMasterByName("TEST:dlca/box"), nullptr);
    EXPECT_EQ(std::u16string(UNISTRINGSMANAGER::GetUnistring("dlca/hello", u"")), u"Hello A");
    EXPECT_EQ(registry->FindMasterByName("UNIS:dlcb/hi"), nullptr);
    // The manager keeps its own copy of the list state, compared here at the same index as the
    // caller's entry.
    EXPECT_TRUE(manager->CurrentList().entries[Entry("dlca") - list.entries].loaded);

    Entry("dlca")->loaded = 0;
    // Unloading needs no callback and no steps: templates and packs are gone when the call
    // returns, while the three packs with tag 1 stay.
    EXPECT_TRUE(manager->UnloadContent(&list));
    EXPECT_EQ(registry->FindMasterByName("UNIS:dlca/hello"), nullptr);
    EXPECT_EQ(registry->FindMasterByName("TEST:dlca/box"), nullptr);
    EXPECT_EQ(MountedPacks(2), 0);
    EXPECT_EQ(MountedPacks(1), 3);
    EXPECT_FALSE(fileSystem.FileExists("data/templates_contentdlca/unistrings.qxru"));
    EXPECT_FALSE(manager->CurrentList().entries[Entry("dlca") - list.entries].loaded);
}

TEST_F(ContentManagerTest, RequestsWhileBusyAreRefused)
{
    ERRORCAPTURE errors;
    Search();
    Entry("dlca")->loaded = 1;
    ASSERT_TRUE(manager->LoadContent(&list, &Answer));
    CONTENTLIST other;
    EXPECT_FALSE(manager->CheckAdditionalContent(&other, &Answer));
    EXPECT_FALSE(manager->LoadContent(&other, &Answer));
    EXPECT_FALSE(manager->UnloadContent(&list));
    EXPECT_FALSE(manager->ReSet());
    // Four requests were refused but only two reported: UnloadContent and ReSet return false
    // silently while busy.
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                                 "CONTENTMANAGERLZMA::CheckAdditionalContent>  System is busy now. Please try again later",
                                 "CONTENTMANAGERLZMA::LoadContent>  System is busy now. Please try again later"}));
    // The refused requests neither disturb the running load nor add answers of their own.
    StepUntilAnswered(2);
    EXPECT_EQ(g_calls, (std::vector<bool>{true, true}));

    // The manager is idle again, so these calls fail on their arguments and not on the busy check.
    EXPECT_FALSE(manager->LoadContent(&list, nullptr));
    EXPECT_FALSE(manager->LoadContent(nullptr, &Answer));
    EXPECT_FALSE(manager->CheckAdditionalContent(&list, nullptr));
    EXPECT_FALSE(manager->UnloadContent(nullptr));
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"CONTENTMANAGERLZMA::LoadContent> Callback required",
                                                       "CONTENTMANAGERLZMA::LoadContent>  No valid info pass in!!!",
                                                       "CONTENTMANAGERLZMA::CheckAdditionalContent>  A callback "
                                                       "function is required!",
                                                       "CONTENTMANAGERLZMA::UnloadContent>  NO info pass in !!!"}));
}

TEST_F(ContentManagerTest, ALoadRequestingNothingUnloadsWhatIsLoaded)
{
    Search();
    Entry("dlca")->loaded = 1;
    Entry("dlcb")->loaded = 1;
    ASSERT_TRUE(Load());
    EXPECT_EQ(MountedPacks(2), 3);
    EXPECT_EQ(shaders->LoadedSets(), (std::vector<std::string>{"dlca", "dlcb"}));

    Entry("dlca")->loaded = 0;
    Entry("dlcb")->loaded = 0;
    // An empty request is a valid load: it answers true after taking down what was loaded before.
    ASSERT_TRUE(Load());
    EXPECT_EQ(MountedPacks(2), 0);
    EXPECT_EQ(registry->FindMasterByName("UNIS:dlcb/hi"), nullptr);
    // Shader sets stay listed after their content is unloaded, unlike templates and packs.
    EXPECT_EQ(shaders->LoadedSets().size(), 2u);
}

TEST_F(ContentManagerTest, AFailingTemplateFileAnswersFalseAndLoadsNoShaders)
{
    ERRORCAPTURE errors;
    // The length is passed because the bytes include zeros, at which a string built from the bare
    // literal would end.
    Pack("dlcc.pak", {{"data/templates_contentdlcc/testkind.qbr", std::string("\x02\x00\x01\x00\xff", 5)}});
    Search();
    Entry("dlcc")->loaded = 1;
    EXPECT_FALSE(Load());
    // The search answered true, so this false came from the load itself and not from a refusal.
    EXPECT_EQ(g_calls.back(), false);
    EXPECT_TRUE(shaders->LoadedSets().empty());
    EXPECT_FALSE(manager->IsBusy());
    const auto messages = errors.Take();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "CONTENTMANAGERLZMA::LoadExpansionMasters> Unable to load master "
                        "data/templates_contentdlcc/TESTKIND"),
              messages.end());
}

TEST_F(ContentManagerTest, ResetUnloadsEverything)
{
    Search();
    Entry("dlca")->loaded = 1;
    Entry("dlcb")->loaded = 1;
    ASSERT_TRUE(Load());
    // Like UnloadContent this finishes within the call, but it also forgets the search results and
    // the current list.
    EXPECT_TRUE(manager->ReSet());
    EXPECT_EQ(MountedPacks(2), 0);
    EXPECT_EQ(registry->FindMasterByName("UNIS:dlca/hello"), nullptr);
    EXPECT_EQ(manager->CurrentList().count, 0);
    EXPECT_TRUE(manager->FoundContents().empty());
}

TEST_F(ContentManagerTest, AContentThatASearchLostIsUnmountedByClearContentList)
{
    Search();
    Entry("dlcb")->loaded = 1;
    ASSERT_TRUE(Load());
    EXPECT_EQ(MountedPacks(2), 1);
    // Still mounted, but gone from the folder.
    std::filesystem::remove(Game() + "dlcb.pak");
    // The second search finds only dlca. The mounted dlcb moves to the missing list and stays in
    // use until ClearContentList, so a search alone never pulls packs from under loaded resources.
    Search();
    EXPECT_EQ(list.count, 1);
    ASSERT_EQ(manager->MissingList().count, 1);
    EXPECT_EQ(std::string(manager->MissingList().entries[0].stemName), "dlcb");
    EXPECT_EQ(MountedPacks(2), 1);
    manager->ClearContentList();
    EXPECT_EQ(MountedPacks(2), 0);
    EXPECT_EQ(registry->FindMasterByName("UNIS:dlcb/hi"), nullptr);
    EXPECT_EQ(manager->MissingList().count, 0);
}

TEST_F(ContentManagerTest, AContentOfMoreThanTenPacksIsRefusedWhole)
{
    ERRORCAPTURE errors;
    for (int i = 0; i < 11; ++i)
        Pack("many_" + std::to_string(i) + ".pak", {{"data/f" + std::to_string(i) + ".txt", "x"}});
    Search();
    ASSERT_NE(Entry("many"), nullptr);
    // The search lists all eleven packs; the limit of ten applies only when mounting, and then
    // none of them stays mounted.
    EXPECT_EQ(Entry("many")->packPaths.size(), 11u);
    Entry("many")->loaded = 1;
    EXPECT_FALSE(manager->LoadContent(&list, &Answer));
    EXPECT_EQ(MountedPacks(2), 0);
    EXPECT_EQ(Entry("many")->loaded, 0);
    EXPECT_EQ(Entry("many")->packCount, 0);
    // Even though LoadContent returned false, the callback still gets a false answer, the second
    // one after the search's true.
    StepUntilAnswered(2);
    EXPECT_EQ(g_calls.back(), false);
    EXPECT_EQ(errors.Take().front(), "CONTENTMANAGERLZMA::MountContent> content many has 11 packs, more than 10");
}

} // namespace

namespace {

// The search lists names in lower case; a pack whose name on disk has capitals is still
// opened and mounted. A found pack that cannot be opened is reported.
TEST_F(ContentManagerTest, PacksWithCapitalsMountAndAFailedMountIsReported)
{
    ERRORCAPTURE errors;
    Pack("DLCX_1.pak", {{"data/templates_contentdlcx/unistrings.qxru", Strings(u"dlcx/hello", u"Hello X")}});
    Pack("DlcX_2.PAK", {{"data/x2.txt", "x2"}});
    Search();
    ASSERT_NE(Entry("dlcx"), nullptr);
    EXPECT_EQ(Entry("dlcx")->packPaths, (std::vector<std::string>{"dlcx_1.pak", "dlcx_2.pak"}));
    Entry("dlcx")->loaded = 1;
    EXPECT_TRUE(Load());
    EXPECT_EQ(MountedPacks(2), 2);
    EXPECT_EQ(Entry("dlcx")->packCount, 2);
    EXPECT_EQ(std::u16string(UNISTRINGSMANAGER::GetUnistring("dlcx/hello", u"")), u"Hello X");
    EXPECT_TRUE(fileSystem.FileExists("data/x2.txt"));
    EXPECT_TRUE(errors.Take().empty());

    // Found by the search, gone before the load: the mount fails and says which pack.
    std::filesystem::remove(Game() + "dlcb.pak");
    // dlcx is still marked as wanted in the list, so only the missing pack of dlcb can make this
    // request fail.
    Entry("dlcb")->loaded = 1;
    EXPECT_FALSE(manager->LoadContent(&list, &Answer));
    const std::vector<std::string> reports = errors.Take();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), "CONTENTMANAGERLZMA::MountContent> could not mount pack " + Game() + "dlcb.pak of content dlcb");
}

TEST_F(ContentManagerTest, AwkwardPackNamesStillFormContents)
{
    const std::string longStem(246, 'q'); // 250 characters with ".pak"
    Pack(longStem + ".pak", {{"data/l.txt", "l"}});
    Pack("solo.pak", {{"data/s.txt", "s"}});
    Pack("dlca.extra_9.pak", {{"data/e.txt", "e"}}); // cut at the '_' and then at the '.'
    Search();
    ASSERT_NE(Entry(longStem.c_str()), nullptr);
    EXPECT_EQ(Entry(longStem.c_str())->nameHash, RsHash(longStem));
    ASSERT_NE(Entry("solo"), nullptr);
    EXPECT_EQ(Entry("solo")->packPaths, std::vector<std::string>{"solo.pak"});
    // The order is by name, and '.' sorts before '_', so dlca.extra_9.pak comes first.
    EXPECT_EQ(Entry("dlca")->packPaths, (std::vector<std::string>{"dlca.extra_9.pak", "dlca_1.pak", "dlca_2.pak"}));
    // The four are dlca, dlcb, solo and the long stem.
    EXPECT_EQ(list.count, 4);
}

} // namespace

namespace {

TEST_F(ContentManagerTest, ASearchFindsAtMostFiftyContents)
{
    // These names have no '_', so each pack is a content of its own. With dlca and dlcb from SetUp
    // there are 57 candidates for the 50 places.
    for (int i = 0; i < 55; ++i)
        Pack("extra" + std::to_string(i) + ".pak", {{"data/x.txt", "x"}});
    Search();
    EXPECT_EQ(list.count, kContentListSize);
    EXPECT_EQ(manager->FoundContents().size(), size_t(kContentListSize));
    // Contents beyond the limit are simply not listed; they do not count as missing, since none
    // was loaded.
    EXPECT_EQ(manager->MissingList().count, 0);
}

} // namespace
