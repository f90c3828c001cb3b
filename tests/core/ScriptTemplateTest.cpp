// Script templates: the kind's classes, templates read from an entity file, run by name in a
// context, copied, compiled once; the global command object against the real registry.
#include "KernelWorld.h"

#include "core/objects/CmdMgr.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/files/EntityFile.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/ScriptsManager.h"
#include "Resources/kinds/ScriptsMaster.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/RunnerRegistry.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vossik;
using namespace vossik_test;

namespace {

// Prepares process-wide state for the world below. As the first base of SCRIPTSWORLD it is
// constructed before KERNELWORLD and destroyed after it, so the class tables and the replaced
// processor count are in place for the world's whole life.
struct INSTALLED {
    INSTALLED()
    {
        SCRIPTSMANAGER::Install();
        UNISTRINGSMASTER::InstallClassTables();
        // DefaultEnvironment hands out shared state that outlives the test. The old function is
        // kept so that the destructor can put it back; otherwise later tests in the same process
        // would see zero processors.
        saved = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
    }
    ~INSTALLED() { BGLOADERS::DefaultEnvironment().processorCount = saved; }
    std::function<int()> saved;
};

// The kernel world with a real registry holding the script-template kind.
struct SCRIPTSWORLD : INSTALLED, KERNELWORLD {
    SCRIPTSWORLD()
    {
        registry = std::make_unique<RESOURCES>();
        scripts = new SCRIPTSMANAGER();
        registry->AddManager(scripts, "SCRIPTS", 0x10);
        strings = new UNISTRINGSMANAGER();
        registry->AddManager(strings, "UNISTRINGS", 0x10);
        // Switched last, so code that goes through the global pointer finds both kinds already
        // registered.
        g_Resources = registry.get();
    }
    ~SCRIPTSWORLD()
    {
        // The global pointer leaves the real registry before that is destroyed; in the other order
        // g_Resources would point at a freed object for a moment.
        g_Resources = &resources;
        registry.reset();
    }
    // Wraps the objects in a root element and parses them as if they came from a file named
    // scripts.qxr. The size passed excludes the string's final zero.
    bool Load(const std::string& objects)
    {
        const std::string xml = "<?xml version=\"1.0\"?>\n<Vossik>\n" + objects + "</Vossik>\n";
        return ENTITYFILE::LoadEntitiesFromXMLBuffer(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                                                     "data/templates/scripts.qxr");
    }
    SCRIPTSMASTER* Template(const char* name) { return dynamic_cast<SCRIPTSMASTER*>(scripts->FindMaster(name)); }

    std::unique_ptr<RESOURCES> registry;
    SCRIPTSMANAGER* scripts = nullptr;
    UNISTRINGSMANAGER* strings = nullptr;
};

// Name and text go into the XML unescaped, so they must not hold an ampersand or a less-than sign.
// The language argument decides how the text is read: "vsk" texts use the one-line command form,
// such as me.Inc without parentheses.
std::string Script(const char* name, const char* text, const char* language = "lua")
{
    return std::string("<object type=\"SCRIPTSMASTER\" name=\"") + name + "\"><properties><p n=\"Script\" l=\"" +
           language + "\">" + text + "</p></properties></object>\n";
}

// Compares whole messages, so one that merely contains m does not count.
bool Has(const std::vector<std::string>& messages, const std::string& m)
{
    return std::find(messages.begin(), messages.end(), m) != messages.end();
}

} // namespace

TEST(ScriptTemplates, KindAndClass)
{
    SCRIPTSWORLD world;
    EXPECT_STREQ(RunnerTypeName(runner::SCRIPTSMASTER.id), "SCRIPTSMASTER");
    EXPECT_STREQ(RunnerDisplayName(runner::SCRIPTSMASTER.id), "SCRIPTS");
    EXPECT_EQ(RunnerParentId(runner::SCRIPTSMASTER.id), runner::RESOURCEMASTER.id);
    const ATTINFO* row = FindAttributeRow(runner::SCRIPTSMASTER.id, "Script");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type, 14);
    EXPECT_EQ(row->count, 1);
    EXPECT_STREQ(world.scripts->GetTypeCode(), "SCRI");
    EXPECT_STREQ(world.scripts->templateFileName.CStr(), "scripts");
    EXPECT_TRUE(world.scripts->hasTemplateFile);
    EXPECT_EQ(world.scripts->GetTypeId(), runner::SCRIPTSMASTER.id);
    // The lookup uses the type code SCRI, which differs from the name SCRIPTS given to AddManager.
    EXPECT_EQ(world.registry->FindManager("SCRI"), world.scripts);
    RESOURCEMASTER* made = world.scripts->CreateAndAddMaster("fresh");
    ASSERT_NE(dynamic_cast<SCRIPTSMASTER*>(made), nullptr);
    EXPECT_TRUE(static_cast<SCRIPTSMASTER*>(made)->GetScript().IsEmpty());
    EXPECT_EQ(static_cast<SCRIPTSMASTER*>(made)->GetScript().scriptType, kScriptTypeLua);
    EXPECT_EQ(made->AcquireCopy(), nullptr); // no copies of this kind
}

TEST(ScriptTemplates, ConfigAndInitRunWithTheInvalidContext)
{
    SCRIPTSWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    ASSERT_TRUE(world.Load(Script("Config", "hero.Seen(); hero.Inc()") + Script("Init", "hero.Seen()")));
    EXPECT_TRUE(g_Resources->RunScriptTemplate("Config"));
    EXPECT_TRUE(g_Resources->RunScriptTemplate("Init"));
    ASSERT_EQ(hero.seen.size(), 2u);
    // Seen records the id of the calling context. RunScriptTemplate takes no object, so both
    // entries are the null id.
    EXPECT_EQ(hero.seen[0], SAFEID());
    EXPECT_EQ(hero.seen[1], SAFEID());
    EXPECT_EQ(hero.count, 1);
    // A missing template is the caller's business: false and nothing reported.
    EXPECT_FALSE(g_Resources->RunScriptTemplate("Missing"));
    EXPECT_TRUE(world.errors.Take().empty());
}

TEST(ScriptTemplates, RunScriptRunsInTheObjectsContext)
{
    SCRIPTSWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    KOBJECT& other = world.AddActor("other");
    // In Touch, me stands for whichever object runs the template, while other is looked up by
    // name. Run by hero, it raises hero.count and leaves hero's id in other.seen.
    ASSERT_TRUE(world.Load(Script("Touch", "me.Inc(); other.Seen()") + Script("Line", "me.Inc", "vsk")));
    EXPECT_TRUE(world.Lua("hero.RunScript('Touch')").GetBool());
    EXPECT_EQ(hero.count, 1);
    ASSERT_EQ(other.seen.size(), 1u);
    EXPECT_EQ(other.seen[0], hero.id);
    EXPECT_TRUE(world.OneLine("hero.RunScript Line").GetBool());
    EXPECT_EQ(hero.count, 2);
    // The global command object runs a template in its caller's context.
    EXPECT_TRUE(world.OneLine("RunScript Touch", other.id).GetBool());
    EXPECT_EQ(other.count, 1);
    // Unlike RunScriptTemplate, RunScript reports a missing template as well as answering false.
    EXPECT_FALSE(world.Lua("hero.RunScript('Nothing')").GetBool());
    EXPECT_TRUE(Has(world.errors.Take(), "could not find script master Nothing to run"));
}

TEST(ScriptTemplates, CopyTakesTextCompiledFormAndType)
{
    SCRIPTSWORLD world;
    world.AddActor("hero");
    ASSERT_TRUE(world.Load(Script("Source", "hero.Inc()") + Script("Target", "hero.Seen", "vsk")));
    SCRIPTSMASTER* source = world.Template("Source");
    SCRIPTSMASTER* target = world.Template("Target");
    ASSERT_TRUE(source && target);
    // This run compiles Source. Before a first run its code pointer is null, and there would be no
    // compiled form to copy.
    EXPECT_TRUE(g_CmdMgr->RunScriptMasterByName("Source", SAFEID()));
    ASSERT_NE(source->GetScript().code, nullptr);
    EXPECT_TRUE(target->CopyFrom(source));
    const SCRIPTVALUE& copied = target->GetScript();
    EXPECT_STREQ(copied.source.CStr(), "hero.Inc()");
    EXPECT_EQ(copied.scriptType, kScriptTypeLua);
    ASSERT_EQ(copied.codeSize, source->GetScript().codeSize);
    // The bytes match but the addresses differ: the two templates have separate buffers, so
    // freeing one does not leave the other with a dangling pointer.
    ASSERT_NE(copied.code, source->GetScript().code);
    EXPECT_EQ(std::memcmp(copied.code, source->GetScript().code, copied.codeSize), 0);

    RESOURCEMASTER plain("plain", nullptr);
    // A master of another class is refused, and the text copied earlier stays.
    EXPECT_FALSE(target->CopyFrom(&plain));
    EXPECT_STREQ(target->GetScript().source.CStr(), "hero.Inc()");
}

TEST(ScriptTemplates, ATemplateCompilesOnceOverManyRuns)
{
    SCRIPTSWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    ASSERT_TRUE(world.Load(Script("Again", "hero.Inc()")));
    SCRIPTSMASTER* again = world.Template("Again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetScript().code, nullptr);
    EXPECT_TRUE(g_CmdMgr->RunScriptMasterByName("Again", SAFEID()));
    const uint8_t* compiled = again->GetScript().code;
    ASSERT_NE(compiled, nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(g_CmdMgr->RunScriptMasterByName("Again", SAFEID()));
    // The same address after five more runs shows that the first compiled form was reused. One run
    // plus five gives the count of 6.
    EXPECT_EQ(again->GetScript().code, compiled);
    EXPECT_EQ(hero.count, 6);
}

TEST(ScriptTemplates, ASyntaxErrorIsReportedAndTheNextTemplateRuns)
{
    SCRIPTSWORLD world;
    KOBJECT& hero = world.AddActor("hero");
    // Config lacks its closing parenthesis, so it does not compile and Inc is not reached; the
    // final count of 1 comes from Init alone.
    ASSERT_TRUE(world.Load(Script("Config", "hero.Inc(") + Script("Init", "hero.Inc()")));
    EXPECT_FALSE(g_Resources->RunScriptTemplate("Config"));
    EXPECT_FALSE(world.errors.Take().empty());
    EXPECT_TRUE(g_Resources->RunScriptTemplate("Init"));
    EXPECT_EQ(hero.count, 1);
    // A failed run still names a template that exists; only a missing one does not.
    EXPECT_TRUE(g_Resources->HasScriptTemplate("Config"));
    EXPECT_TRUE(g_Resources->HasScriptTemplate("Init"));
    EXPECT_FALSE(g_Resources->HasScriptTemplate("Missing"));
    EXPECT_FALSE(g_Resources->HasScriptTemplate(nullptr));
}

TEST(ScriptTemplates, RenderPassMaskAndEffectsThroughTheRegistry)
{
    SCRIPTSWORLD world;
    // Registration order decides the mask, one bit per layer: Main is first and gives 1, Bloom is
    // seventh and gives 64, ProcessAura is eighth and gives 128. Reordering these names changes
    // the expected values.
    for (const char* name : {"Main", "Reflection", "Shadows", "Gui", "Distortion", "Minimap", "Bloom", "ProcessAura"})
        world.registry->AddRenderLayer(name);
    EXPECT_EQ(world.OneLine("GetRenderPassMask Main").GetInt(), 1);
    // Layer names match without regard to case.
    EXPECT_EQ(world.OneLine("GetRenderPassMask bloom").GetInt(), 64);
    EXPECT_EQ(world.OneLine("GetRenderPassMask PROCESSAURA").GetInt(), 128);
    EXPECT_EQ(world.OneLine("GetRenderPassMask Sky").GetInt(), 0);
    // No effect kind here: the command still answers true.
    EXPECT_TRUE(world.OneLine("CreateFX spark '1 2 3' 0").GetBool());
}

TEST(ScriptTemplates, LocalisedStringsByKey)
{
    SCRIPTSWORLD world;
    auto* greeting = dynamic_cast<UNISTRINGSMASTER*>(world.strings->CreateAndAddMaster("greeting"));
    ASSERT_NE(greeting, nullptr);
    greeting->SetText(LITESTRINGW(u"hello"));
    world.strings->CreateAndAddMaster("silent");
    SRESULT r = world.OneLine("GetUnistring greeting");
    ASSERT_TRUE(r.Is(SRKIND::UNICODESTRING));
    EXPECT_EQ(std::u16string(r.GetUnicodeString()), u"hello");
    // A master without text and a name without a master both yield an empty string, so the result
    // alone does not tell them apart.
    EXPECT_EQ(std::u16string(world.OneLine("GetUnistring silent").GetUnicodeString()), u"");
    EXPECT_EQ(std::u16string(world.OneLine("GetUnistring unknown").GetUnicodeString()), u"");
}
