// The registry's kinds: creation order, lookups, the start-up loading steps and the frame step.
#include "ResourceTestKinds.h"

#include "core/kernel/Kernel.h"
#include "Resources/kinds/PlaceholderManager.h"
#include "core/base/CallbackList.h"
#include "core/kernel/App.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/objects/RunnerRegistry.h"

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

// Gives each row of the engine's table the placeholder factory, so that CreateManagers can build
// the full set of kinds without their real managers. The factories are not tied to a registry and
// outlast the test, so tests that need other ones clear them first.
void InstallAllEnginePlaceholders()
{
    RegisterTestKinds();
    for (const RESOURCEKIND& kind : kEngineKinds)
        SetEngineKindFactory(kind.typeName, &PLACEHOLDERMANAGER::Create);
}

TEST(ResourceRegistry, EngineKindsAreCreatedInTableOrderWithTagsAndFlags)
{
    InstallAllEnginePlaceholders();
    REGISTRYFIXTURE f;
    // CreateManagers adds one manager per table row here because each row has a factory. A row
    // without one would shift the indices of those behind it.
    f.registry->CreateManagers();
    ASSERT_EQ(f.registry->ManagerCount(), kEngineKindCount);
    // A few rows pinned by hand against the table, so a shifted or mistyped row shows.
    struct ROW {
        int index;
        const char* typeName;
        const char* tag;
        uint32_t flags;
    };
    const ROW pinned[] = {{0, "PHYSIC", "PHYS", 0x14},        {2, "SOUND", "SNFX", 0x06},
                          {5, "TEXTURE", "QKTT", 0x14},       {9, "MESH", "MESH", 0x00},
                          {12, "SIMPLEMODEL", "QTMD", 0x02}, {13, "DECAL", "DECL", 0x26},
                          {21, "RenderVertexModel", "RVMP", 0x06}, {27, "UNISTRINGS", "UNIS", 0x14},
                          {30, "KEYFX", "KYFX", 0x00},       {34, "GUIPROGRESSBAR", "GPGB", 0x1d},
                          {44, "GUIMESSAGE", "GMSG", 0x1c}};
    for (const ROW& row : pinned) {
        SCOPED_TRACE(row.typeName);
        RESOURCEMANAGER* m = f.registry->GetManager(row.index);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(f.registry->GetManagerTypeName(row.index), row.typeName);
        EXPECT_STREQ(m->GetTypeCode(), row.tag);
        // The manager must know the same index under which the registry holds it.
        EXPECT_EQ(m->registryIndex, row.index);
        EXPECT_EQ(m->KindFlags(), row.flags);
    }
    for (int i = 0; i < kEngineKindCount; ++i) {
        RESOURCEMANAGER* m = f.registry->GetManager(i);
        SCOPED_TRACE(kEngineKinds[i].typeName);
        // Each kind's template class is the one named after it, registered when nobody had.
        EXPECT_TRUE(RunnerNamesEqual(RunnerTypeName(m->GetTypeId()),
                                     (std::string(kEngineKinds[i].typeName) + "MASTER").c_str()));
        // The 0x04 bit is added for kinds with a template file, so the flags pinned above are the
        // combined value and not the base flags alone.
        EXPECT_EQ(m->KindFlags(), kEngineKinds[i].baseFlags | (kEngineKinds[i].hasTemplateFile ? 0x04u : 0u));
    }
    EXPECT_STREQ(f.registry->RenderLayerName(0), "Main");
    // Layer 0 has bit 1 << 0 = 1, and its name matches without case. An unknown layer gives 0, no
    // bit at all.
    EXPECT_EQ(f.registry->RenderLayerBit("main"), 1u);
    EXPECT_EQ(f.registry->RenderLayerBit("Reflection"), 0u);
}

TEST(ResourceRegistry, FindManagerByTypeNameThenTagWithoutCase)
{
    InstallAllEnginePlaceholders();
    REGISTRYFIXTURE f;
    f.registry->CreateManagers();
    // Row 5 is TEXTURE with the tag QKTT, as pinned in the test above.
    RESOURCEMANAGER* texture = f.registry->GetManager(5);
    EXPECT_EQ(f.registry->FindManager("texture"), texture);
    EXPECT_EQ(f.registry->FindManager("QKTT"), texture);
    EXPECT_EQ(f.registry->FindManager("qktt"), texture);
    // The whole text must match: a template's full name with its tag in front does not find the
    // kind. Empty and null names give null as well.
    EXPECT_EQ(f.registry->FindManager("QKTT:x"), nullptr);
    EXPECT_EQ(f.registry->FindManager(""), nullptr);
    EXPECT_EQ(f.registry->FindManager(nullptr), nullptr);
    // MESH is both a type name and a tag of the same kind.
    EXPECT_EQ(f.registry->FindManager("mesh"), f.registry->GetManager(9));
}

TEST(ResourceRegistry, KindsPastTheLimitAreReportedAndNotCreated)
{
    RegisterTestKinds();
    // CreateManagers is not called here, so only the kinds added by hand count towards the limit.
    ClearEngineKindFactories();
    REGISTRYFIXTURE f;
    ERRORCAPTURE errors;
    // Type name and tag repeat on purpose: AddManager accepts duplicates, so only the count can
    // stop it. Filling the registry to the limit must raise no message.
    for (int i = 0; i < kMaxResourceManagers; ++i)
        ASSERT_NE(f.Add("KIND", "KIND", 0, false), nullptr);
    EXPECT_TRUE(errors.Take().empty());
    auto* extra = new TESTMANAGER("XTRA", g_testMasterRunner, false);
    // The first manager beyond the limit is refused with false, and the count stays where it was.
    EXPECT_FALSE(f.registry->AddManager(extra, "EXTRA", 0));
    EXPECT_EQ(f.registry->ManagerCount(), kMaxResourceManagers);
    const auto messages = errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ERROR!! RESOURCES::LoadManagers>FATAL ERROR, max number of supported resource "
                               "managers exceded"),
              std::string::npos);
}

// Kinds added by the start-up creation functions until the count reaches 128: reported once,
// after the game's kinds; the limit is reached, not passed.
TEST(ResourceRegistry, CreatingAHundredAndTwentyEightKindsIsReported)
{
    InstallAllEnginePlaceholders();
    // The callback runs inside CreateManagers and adds just enough kinds to fill the registry. It
    // captures nothing and so reaches the registry through Instance().
    ResourceManagerCallbacks.Append([] {
        for (int i = 0; i < kMaxResourceManagers - kEngineKindCount; ++i)
            RESOURCES::Instance()->AddManager(new TESTMANAGER("MORE", g_testMasterRunner, false), "MORE", 0);
    });
    REGISTRYFIXTURE f;
    ERRORCAPTURE errors;
    f.registry->CreateManagers();
    EXPECT_EQ(f.registry->ManagerCount(), kMaxResourceManagers);
    // All of these kinds were accepted, as the count shows, yet the message comes: it is given on
    // reaching the limit, not only on a refused manager.
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"ERROR!! RESOURCES::LoadManagers>FATAL ERROR, max number of "
                                                       "supported resource managers exceded"}));
    // The callback list is global. Left filled, it would add these kinds in every later
    // CreateManagers call.
    ResourceManagerCallbacks.Clear();
}

TEST(ResourceRegistry, EngineKindWithoutFactoryIsReportedAndSkipped)
{
    RegisterTestKinds();
    ClearEngineKindFactories();
    // Only one row keeps a factory, so exactly one manager can be made.
    SetEngineKindFactory("TEXTURE", &PLACEHOLDERMANAGER::Create);
    REGISTRYFIXTURE f;
    ERRORCAPTURE errors;
    f.registry->CreateManagers();
    EXPECT_EQ(f.registry->ManagerCount(), 1);
    // TEXTURE sits at row 5 of the table but gets index 0, since skipped rows leave no gap in the
    // registry.
    EXPECT_STREQ(f.registry->GetManagerTypeName(0), "TEXTURE");
    // One message for each row without a factory, which is all rows but TEXTURE.
    EXPECT_EQ(errors.Take().size(), size_t(kEngineKindCount - 1));
    // A name that is not in the engine's table is refused with false.
    EXPECT_FALSE(SetEngineKindFactory("NOSUCHKIND", &PLACEHOLDERMANAGER::Create));
}

} // namespace

namespace {

// Records when its kind is told that loading is over. The events go to the shared g_events list,
// as do those of the three recorders below, so one comparison checks the order between all of
// them.
struct LOADINGMANAGER : TESTMANAGER {
    LOADINGMANAGER(const char* tag, const char* file) : TESTMANAGER(tag, g_testMasterRunner, true)
    {
        SetTemplateFileName(file);
    }
    void OnLoaded() override { g_events.push_back(std::string("loaded ") + GetTypeCode()); }
};

struct RECORDINGGUI : IGUI {
    void SetLanguage(const char* language) override { g_events.push_back(std::string("language '") + language + "'"); }
};
struct RECORDINGRENDERER : IRENDERER {
    void OnResourcesLoaded() override { g_events.push_back("renderer loaded"); }
};
struct RECORDINGREGISTRY : RESOURCES {
    void SetCriticalMessagesPriority() override { g_events.push_back("priorities"); }
};

// Replaces the manager's template file reader: it notes which files were asked for and claims
// success without touching the disk. The parts are joined into one string, and the binary part may
// be null.
bool RecordRead(const char* path, const char* xml, const char* binary)
{
    g_events.push_back(std::string("read ") + path + xml + (binary ? binary : ""));
    return true;
}

// A fixed environment in which only LANG is set and any other variable is missing (null), so the
// result does not depend on the machine's own locale.
const char* EnglishSystem(const char* name)
{
    return std::string(name) == "LANG" ? "en_US.UTF-8" : nullptr;
}

TEST(ResourceRegistry, LoadNextManagerReadsOneTemplateFilePerCallThenFinishes)
{
    RegisterTestKinds();
    // The list is shared by the tests and still holds what earlier ones recorded.
    g_events.clear();
    RECORDINGREGISTRY registry;
    registry.SetEnvironment(&EnglishSystem);
    RECORDINGGUI gui;
    RECORDINGRENDERER renderer;
    IGUI* previousGui = g_Gui;
    IRENDERER* previousRenderer = g_Renderer;
    g_Gui = &gui;
    g_Renderer = &renderer;
    // The reader is static, shared by all managers, so it is saved here and put back at the end.
    const auto previousReader = RESOURCEMANAGER::s_entityReader;
    RESOURCEMANAGER::s_entityReader = &RecordRead;
    registry.AddManager(new LOADINGMANAGER("AAAA", "First"), "A", 0x10);
    registry.AddManager(new LOADINGMANAGER("BBBB", "second"), "B", 0x10);

    registry.LoadNextManager();
    // One call reads one kind's file, and no kind is told that loading is over yet. The name
    // "First" was turned to lower case for the path.
    EXPECT_EQ(g_events, (std::vector<std::string>{"read data/templates/first.qxr.qbr"}));
    EXPECT_FALSE(registry.startupLoadingFinished);
    EXPECT_EQ(registry.NextManagerIndex(), 1);
    g_events.clear();
    // The read of the last kind and the closing steps happen in the same call: first each kind's
    // OnLoaded in index order, then the language, the renderer and the priorities.
    registry.LoadNextManager();
    EXPECT_TRUE(registry.startupLoadingFinished);
    // The default language gives an empty name.
    EXPECT_EQ(g_events, (std::vector<std::string>{"read data/templates/second.qxr.qbr", "loaded AAAA", "loaded BBBB",
                                                  "language ''", "renderer loaded", "priorities"}));
    g_events.clear();
    // Once loading has finished, a further call neither reads again nor repeats the closing steps.
    registry.LoadNextManager();
    EXPECT_TRUE(g_events.empty());

    RESOURCEMANAGER::s_entityReader = previousReader;
    // The gui and the renderer are locals, so the globals must stop pointing at them before the
    // test returns.
    g_Gui = previousGui;
    g_Renderer = previousRenderer;
}

// The frame step runs the managers from the last kind to the first.
TEST(ResourceRegistry, UpdateStepsTheManagersLastToFirst)
{
    REGISTRYFIXTURE f;
    f.Add("FIRST", "FRST", 0x10, false)->CreateAndAddMaster("a");
    // A runner of its own keeps this kind's template class apart from that of the first.
    f.Add("SECOND", "SCND", 0x10, false, g_otherMasterRunner)->CreateAndAddMaster("b");
    g_events.clear();
    f.registry->Update();
    EXPECT_EQ(g_events, (std::vector<std::string>{"step master b", "step master a"}));
}

TEST(ResourceRegistry, EngineLanguageIsEmptyForTheDefaultAndNamedForAnotherSupportedOne)
{
    RESOURCES registry;
    registry.SetEnvironment(&EnglishSystem);
    // An empty name means the default language: with a null folder there is nothing else to
    // return.
    EXPECT_STREQ(registry.GetOSLanguage(nullptr), "");
    // The engine supports english alone: a German system still gets the default.
    registry.SetEnvironment([](const char* name) -> const char* { return std::string(name) == "LC_ALL" ? "de_DE" : nullptr; });
    EXPECT_STREQ(registry.GetOSLanguage(nullptr), "");
    // The list carries no length and ends at kLanguageListEnd. With 1 added to it, the same de_DE
    // system gives german instead of the default.
    static const int32_t withGerman[] = {0, 1, kLanguageListEnd};
    registry.SetLanguages(withGerman);
    // A folder is put in front of the language with a slash. With null only the name comes back.
    EXPECT_STREQ(registry.GetOSLanguage("data/lang"), "data/lang/german");
    EXPECT_STREQ(registry.GetOSLanguage(nullptr), "german");
    // LC_ALL wins over LANG; an empty LC_ALL does not.
    registry.SetEnvironment([](const char* name) -> const char* {
        // LC_ALL is set but empty, so the search goes on to LC_MESSAGES, which must win over the
        // fr_FR that LANG would give.
        const std::string n(name);
        return n == "LC_ALL" ? "" : n == "LC_MESSAGES" ? "de_AT" : "fr_FR";
    });
    EXPECT_EQ(registry.SystemLocale(), "de_AT");
}

} // namespace

namespace {

// Runs a registry command with text arguments.
SRESULT RunCommand(RESOURCES& registry, void (RESOURCES::*command)(SRESULT&, const CMDARGS&),
            std::vector<std::string> texts = {})
{
    // Element 0 is the command's name, as the command manager passes it.
    texts.insert(texts.begin(), "command");
    std::vector<SRESULT> values(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        values[i].SetString(texts[i].c_str());
    // The arguments refer to the values array, which therefore lives until the command has
    // returned. The count includes the name in element 0: one text gives 2.
    CMDARGS args(values.data(), uint32_t(values.size()), 0, SAFEID());
    SRESULT result;
    (registry.*command)(result, args);
    return result;
}

// Two kinds with one template each, alike but for their flags: 0x10 marks the kind whose copies
// the trimming commands spare. The members are initialized in the order they are declared, so f
// has to stay first and the managers before their templates.
struct COMMANDS : ::testing::Test {
    REGISTRYFIXTURE f;
    TESTMANAGER* kept = f.Add("KEPT", "KEEP", 0x10, true, g_otherMasterRunner); // kind flags are per template class
    TESTMANAGER* trimmed = f.Add("TRIMMED", "TRIM", 0x02, true);
    RESOURCEMASTER* keptMaster = kept->CreateAndAddMaster("a");
    RESOURCEMASTER* trimmedMaster = trimmed->CreateAndAddMaster("b");

    // Two copies each: one given back (free), one still held.
    void AcquireTwoReleaseOne(RESOURCEMASTER* m)
    {
        RESOURCE* freeCopy = m->AcquireCopy();
        // The first copy is still held at this point, so the template has to create a second one.
        // Releasing before this call would let the free copy be handed out again, and only one
        // would exist.
        m->AcquireCopy();
        freeCopy->Release();
        // A failed ASSERT leaves only this helper. The calling test goes on.
        ASSERT_EQ(m->copiesCreated, 2);
    }
};

TEST_F(COMMANDS, GetMastersCountByTypeNameOrTagAndZeroForAnUnknownKind)
{
    // The second template of the kind, so that "trim" gives 2 and cannot be mistaken for the
    // single one of KEPT.
    trimmed->CreateAndAddMaster("c");
    EXPECT_EQ(RunCommand(*f.registry, &RESOURCES::GetMastersCount, {"trim"}).GetInt(), 2);
    EXPECT_EQ(RunCommand(*f.registry, &RESOURCES::GetMastersCount, {"KEPT"}).GetInt(), 1);
    EXPECT_EQ(RunCommand(*f.registry, &RESOURCES::GetMastersCount, {"NONE"}).GetInt(), 0);
}

TEST_F(COMMANDS, UnloadMasterDeletesOnlyFreeCopiesAndReportsUnknownNames)
{
    AcquireTwoReleaseOne(trimmedMaster);
    ERRORCAPTURE errors;
    EXPECT_TRUE(RunCommand(*f.registry, &RESOURCES::UnloadMaster, {"TRIM:b"}).GetBool());
    // Of the two copies only the free one goes. The held copy and the template itself stay.
    EXPECT_EQ(trimmedMaster->copiesCreated, 1);
    EXPECT_EQ(f.registry->FindMasterByName("TRIM:b"), trimmedMaster); // stays registered
    EXPECT_TRUE(errors.Take().empty());
    // An unknown template gives false and a message with the full name that was asked for.
    EXPECT_FALSE(RunCommand(*f.registry, &RESOURCES::UnloadMaster, {"TRIM:zz"}).GetBool());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"RESOURCE::UnloadMaster - Could not find:TRIM:zz"}));
}

TEST_F(COMMANDS, TrimmingCommandsSpareKindsThatKeepTheirCopies)
{
    using COMMAND = void (RESOURCES::*)(SRESULT&, const CMDARGS&);
    for (COMMAND command : {&RESOURCES::JustKeepOneCopy, &RESOURCES::UnloadUnusedResources}) {
        AcquireTwoReleaseOne(keptMaster);
        AcquireTwoReleaseOne(trimmedMaster);
        EXPECT_TRUE(RunCommand(*f.registry, command).GetBool());
        // The free copy of the kept kind survives both commands, while the other kind drops from 2
        // copies to 1.
        EXPECT_EQ(keptMaster->copiesCreated, 2);
        EXPECT_EQ(trimmedMaster->copiesCreated, 1);
        // With true the held copy is destroyed too. Otherwise the second round would start with
        // copies left over, and the helper's check for exactly 2 would fail.
        keptMaster->DestroyCopies(true);
        trimmedMaster->DestroyCopies(true);
    }
    // DeleteUnused frees the free copies of every kind.
    AcquireTwoReleaseOne(keptMaster);
    EXPECT_TRUE(RunCommand(*f.registry, &RESOURCES::DeleteUnused).GetBool());
    // Here the 0x10 flag does not help: 2 copies become 1, and only the held one remains.
    EXPECT_EQ(keptMaster->copiesCreated, 1);
}

// Unused code-built meshes go after the copies, and before the templates of a prefix.
TEST_F(COMMANDS, CodeBuiltMeshesAreRemovedByTheUnloadingCommands)
{
    // The hook is a lambda without captures, so it reaches the local log through this static
    // pointer.
    static std::vector<std::string>* s_log = nullptr;
    std::vector<std::string> log;
    s_log = &log;
    RESOURCES::s_removeCodeBuiltMeshes = [] { s_log->push_back("meshes"); };
    trimmed->CreateAndAddMaster("level/x");
    AcquireTwoReleaseOne(trimmedMaster);
    EXPECT_TRUE(RunCommand(*f.registry, &RESOURCES::UnloadUnusedResources).GetBool());
    // UnloadUnusedResources calls the hook exactly once.
    EXPECT_EQ(log, (std::vector<std::string>{"meshes"}));
    EXPECT_EQ(trimmedMaster->copiesCreated, 1);
    f.registry->UnloadMastersByPrefix("level");
    // Unloading by prefix calls the hook again and then removes the template itself, unlike the
    // commands that only destroy copies.
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(trimmed->FindMaster("level/x"), nullptr);
    // The hook writes through a pointer to a local log, so it must not stay installed after the
    // test.
    RESOURCES::s_removeCodeBuiltMeshes = nullptr;
}

TEST_F(COMMANDS, ReloadReadsTheKindsTemplateFileByTag)
{
    // The capital letter shows that the file name is turned to lower case, as "trim" in the
    // expected path confirms.
    trimmed->SetTemplateFileName("Trim");
    g_events.clear();
    const auto previousReader = RESOURCEMANAGER::s_entityReader;
    RESOURCEMANAGER::s_entityReader = &RecordRead;
    EXPECT_TRUE(RunCommand(*f.registry, &RESOURCES::Reload, {"trim"}).GetBool());
    // An unknown kind also answers true but reads nothing, so the result does not tell whether a
    // file was read. The single event below does.
    EXPECT_TRUE(RunCommand(*f.registry, &RESOURCES::Reload, {"NOKIND"}).GetBool());
    RESOURCEMANAGER::s_entityReader = previousReader;
    EXPECT_EQ(g_events, (std::vector<std::string>{"read data/templates/trim.qxr.qbr"}));
}

TEST_F(COMMANDS, FirstKindThenNextWalksTheKindsTemplates)
{
    RESOURCEMASTER* second = trimmed->CreateAndAddMaster("c");
    // The name is the word "first" followed directly by a kind's tag. From there nextMaster leads
    // through the templates in the order they were created.
    EXPECT_EQ(f.registry->FindObjectInMyContext("firstTRIM"), trimmedMaster);
    EXPECT_EQ(trimmedMaster->nextMaster, second);
    ERRORCAPTURE errors;
    // The tag cut from the name matches no kind, which gives null and a message naming that tag.
    EXPECT_EQ(f.registry->FindObjectInMyContext("firstNOPE"), nullptr);
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{"RESOURCES::FindObjectInMyContext> There is no manager NOPE"}));
}

} // namespace

namespace {

TEST(ResourceRegistry, MotionControllersOfUnknownKindsAreReported)
{
    RESOURCES registry;
    ERRORCAPTURE errors;
    EXPECT_EQ(registry.CreateMotionController("MCRope", nullptr), nullptr); // no builder yet
    EXPECT_TRUE(errors.Take().empty());
    // A known type gave null in silence above, an unknown one gives null with a message. Null
    // alone does not tell the two cases apart.
    EXPECT_EQ(registry.CreateMotionController("MCRAGDOLL", nullptr), nullptr);
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                                 "BONEDMODELRESOURCE::SetMotionController - Invalid motion controller type:MCRAGDOLL"}));
}

} // namespace

namespace {

// A copy that can be placed. The manager below creates FXTESTMASTER templates, and these create
// FXCOPY copies, which is what lets CreateFXResource set position, scale and the rest.
struct FXCOPY : ATTACHABLERESOURCE {
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
};
struct FXTESTMASTER : TESTMASTER {
    using TESTMASTER::TESTMASTER;
    RESOURCE* CreateNewCopy() override { return new FXCOPY(this); }
};
struct FXTESTMANAGER : TESTMANAGER {
    FXTESTMANAGER() : TESTMANAGER("FXFX", g_testMasterRunner, true) {}
    RESOURCEMASTER* CreateMaster(const char* name) override { return new FXTESTMASTER(name, this, true); }
};

TEST(ResourceRegistry, CreateFXResourceGivesAnActivePlacedCopy)
{
    REGISTRYFIXTURE f;
    auto* effects = new FXTESTMANAGER();
    ASSERT_TRUE(f.registry->AddManager(effects, "FX", 0x02));
    effects->CreateAndAddMaster("spark");
    const QUATERNION turn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    // The call gives back an id and not a pointer, so the copy is looked up again through the
    // registry, and the cast confirms its class.
    const SAFEID id = f.registry->CreateFXResource("spark", VECTOR3(1, 2, 3), 7, turn);
    auto* copy = dynamic_cast<FXCOPY*>(f.registry->GetCopyById(id));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Active());
    EXPECT_TRUE(copy->InUse());
    // One effect counts as active in its manager, in step with the copy's own flag.
    EXPECT_EQ(effects->activeCount, 1);
    EXPECT_EQ(copy->position.y, 2.0f);
    // Scale, opacity and specific are not among the arguments. The values checked here are the
    // ones an effect starts with: 1, 1 and 0.
    EXPECT_EQ(copy->scale.z, 1.0f);
    EXPECT_EQ(copy->rotation.y, turn.y);
    EXPECT_EQ(copy->opacity, 1.0f);
    EXPECT_EQ(copy->specific, 0.0f);
    EXPECT_EQ(copy->zSort, 7);
    // An empty, an unknown and a null name each give an id that is not set.
    EXPECT_FALSE(f.registry->CreateFXResource("", VECTOR3(), 0, turn).IsSet());
    EXPECT_FALSE(f.registry->CreateFXResource("nothing", VECTOR3(), 0, turn).IsSet());
    EXPECT_FALSE(f.registry->CreateFXResource(nullptr, VECTOR3(), 0, turn).IsSet());
}

// The same effect asked for twice in one frame at one place is one effect: two copies would start
// their sounds in step, at twice the level (four beams on one spirit made eight hit sounds a
// frame, which clipped the mix). Another place, another name, the next frame or a copy already
// given back make a new one.
TEST(ResourceRegistry, CreateFXResourceMakesOneEffectOfTheSameInOneFrameAtOnePlace)
{
    REGISTRYFIXTURE f;
    KERNEL kernel;
    KERNEL* savedKernel = g_Kernel;
    // The frame count that decides what "the same frame" means is read from the global kernel, so
    // the test puts in its own and controls it.
    g_Kernel = &kernel;
    auto* effects = new FXTESTMANAGER();
    ASSERT_TRUE(f.registry->AddManager(effects, "FX", 0x02));
    effects->CreateAndAddMaster("hit");
    effects->CreateAndAddMaster("spark");
    const VECTOR3 at(-1.95f, 1.2f, 3.82f);
    const SAFEID first = f.registry->CreateFXResource("hit", at, 7, QUATERNION());
    ASSERT_TRUE(first.IsSet());
    EXPECT_EQ(f.registry->CreateFXResource("hit", at, 7, QUATERNION()), first);
    // A shift of 0.005 still counts as the same place, while the 0.02 in the cases below does not.
    // The different sort value, 9 instead of 7, does not make a new effect either.
    EXPECT_EQ(f.registry->CreateFXResource("HIT", at + VECTOR3(0.005f, 0, 0), 9, QUATERNION()), first) << "names are matched without case";
    EXPECT_EQ(effects->activeCount, 1);
    struct CASE {
        const char* what;
        const char* name;
        VECTOR3 position;
        int frames; // frames the kernel counts first
        QUATERNION facing = QUATERNION();
    };
    // The first three cases stay in the frame of the first effect, so each differs from it in one
    // respect only. The case that advances the frame must come last, or the others would pass for
    // the wrong reason.
    const CASE cases[] = {
        {"another place", "hit", at + VECTOR3(0, 0.02f, 0), 0},
        {"another name", "spark", at, 0},
        {"another facing", "hit", at, 0, QUATERNION::FromAngles(90, 0, 0)},
        {"the next frame", "hit", at, 1},
    };
    // Each new id is compared with all earlier ones, so a case that answered with another case's
    // effect would fail as well.
    std::vector<SAFEID> made{first};
    for (const CASE& c : cases) {
        kernel.realFrameCount += c.frames;
        const SAFEID id = f.registry->CreateFXResource(c.name, c.position, 7, c.facing);
        ASSERT_TRUE(id.IsSet()) << c.what;
        for (const SAFEID& before : made)
            EXPECT_NE(id, before) << c.what;
        made.push_back(id);
    }
    // A copy given back within its frame is not answered again.
    const SAFEID last = made.back();
    // Name, place and frame still match this copy, so only its release can keep it from being
    // answered again.
    f.registry->GetCopyById(last)->Release();
    const SAFEID again = f.registry->CreateFXResource("hit", at, 7, QUATERNION());
    ASSERT_TRUE(again.IsSet());
    EXPECT_NE(again, last);
    EXPECT_TRUE(f.registry->GetCopyById(again)->InUse());
    // The kernel is a local of this test, so the global must not keep pointing at it.
    g_Kernel = savedKernel;
}

TEST(ResourceRegistry, CreateFXResourceGivesBackACopyThatCannotBePlaced)
{
    REGISTRYFIXTURE f;
    // A plain test manager, whose copies are not the attachable ones of FXTESTMANAGER.
    TESTMANAGER* plain = f.Add("FX", "FXFX", 0x02, true);
    RESOURCEMASTER* master = plain->CreateAndAddMaster("spark");
    EXPECT_FALSE(f.registry->CreateFXResource("spark", VECTOR3(), 0, QUATERNION()).IsSet());
    // The copy was made before it turned out unusable. It is released and not destroyed: one copy
    // exists, none is in use, and the free list holds it for the next request.
    ASSERT_EQ(master->copiesCreated, 1);
    EXPECT_EQ(master->firstInUse, nullptr);
    EXPECT_NE(master->firstFree, nullptr);
}

} // namespace

namespace {

TEST(ResourceRegistry, IsReadyWaitsForEveryKindAndOnceRunningForRealTimeToPassTheLastLoad)
{
    REGISTRYFIXTURE f;
    KERNEL kernel;
    APP app;
    KERNEL* savedKernel = g_Kernel;
    APP* savedApp = g_App;
    g_Kernel = &kernel;
    g_App = &app;
    TESTMANAGER* kind = f.Add("KIND", "KIND", 0x10, true);
    RESOURCEMASTER* master = kind->CreateAndAddMaster("m");
    // Asks through the script command, which takes no arguments. The answer follows what the last
    // Update found, so each step below runs Update between a change and the question.
    auto isReady = [&] {
        SRESULT result;
        f.registry->IsReady(result, CMDARGS());
        return result.GetBool();
    };

    // Starting: ready as soon as every kind reports loaded, whatever the time.
    app.state = APP_STARTING;
    // One template that is still loading is enough to keep the whole registry from being ready.
    master->loadState = kMasterLoading;
    f.registry->Update();
    EXPECT_FALSE(isReady());
    master->loadState = kMasterLoaded;
    f.registry->Update();
    EXPECT_TRUE(isReady());

    // Running: a load stamped now is not ready in the same instant, only once real time moves on.
    app.state = APP_RUNNING;
    kernel.realTime = 10.0f;
    // Stamps the load with the current real time, 10.0. Update at 10.0 is not past the stamp, at
    // 10.5 it is.
    f.registry->MarkLoading();
    f.registry->Update();
    EXPECT_FALSE(isReady());
    kernel.realTime = 10.5f;
    f.registry->Update();
    EXPECT_TRUE(isReady());
    // Once set it stays set until the next load.
    master->loadState = kMasterLoading;
    f.registry->Update();
    EXPECT_TRUE(isReady());

    g_Kernel = savedKernel;
    g_App = savedApp;
}

} // namespace

namespace {

TEST(ResourceRegistry, CopyFromTakesTheOtherRegistrysVolumes)
{
    RESOURCES source;
    source.SetSoundMasterVolume(0.25f);
    source.SetMusicMasterVolume(0.5f);
    RESOURCES target;
    // The target starts with its default of 0.7, so the 0.25 below can only come from the source.
    EXPECT_EQ(target.GetSoundMasterVolume(), 0.7f);
    EXPECT_TRUE(target.CopyFrom(&source));
    EXPECT_EQ(target.GetSoundMasterVolume(), 0.25f);
    EXPECT_EQ(target.GetMusicMasterVolume(), 0.5f);
    // CopyFrom takes a general command object and answers false for one that is not a registry.
    CMDBASE other;
    EXPECT_FALSE(target.CopyFrom(&other));
}

// Sound goes to channel groups 0 and 2, music to 1, through the installed setter.
TEST(ResourceRegistry, MasterVolumesReachTheSoundChannelGroups)
{
    // Static so that the setter, a lambda without captures, can reach it. It is cleared in case
    // the test runs more than once in a process.
    static std::vector<std::pair<int32_t, float>> s_set;
    s_set.clear();
    RESOURCES registry;
    registry.SetSoundMasterVolume(0.1f); // nothing installed: only stored
    RESOURCES::s_setChannelGroupVolume = [](int32_t group, float volume) { s_set.emplace_back(group, volume); };
    // One sound call sets two groups, 0 and then 2, while each music call sets group 1 alone.
    registry.SetSoundMasterVolume(0.25f);
    registry.SetMusicMasterVolume(0.5f);
    registry.SetMusicMasterVolume(0.75f);
    RESOURCES::s_setChannelGroupVolume = nullptr;
    // The 0.1 set before the setter was installed is missing: a stored volume is not sent on
    // afterwards.
    EXPECT_EQ(s_set, (std::vector<std::pair<int32_t, float>>{{0, 0.25f}, {2, 0.25f}, {1, 0.5f}, {1, 0.75f}}));
    EXPECT_EQ(registry.GetMusicMasterVolume(), 0.75f);
}

// A game whose loading state the test switches by hand.
struct LOADINGGAME : IGAME {
    bool IsLoading() const override { return loading; }
    bool loading = false;
};

TEST(ResourceRegistry, GameLoadingAndLightGroupsForTheKernel)
{
    RESOURCES registry;
    IGAME* previous = g_Game;
    // Without a game nothing can be loading, so a null global must give false instead of being
    // followed.
    g_Game = nullptr;
    EXPECT_FALSE(registry.IsGameLoading());
    LOADINGGAME game;
    g_Game = &game;
    EXPECT_FALSE(registry.IsGameLoading());
    game.loading = true;
    EXPECT_TRUE(registry.IsGameLoading());
    g_Game = previous;
    // The call gives 1, and the group at index 0 is the ambient one.
    EXPECT_EQ(registry.PrepareLightGroups(), 1);
    EXPECT_STREQ(registry.LightGroupName(0), "Ambient");
}

} // namespace
