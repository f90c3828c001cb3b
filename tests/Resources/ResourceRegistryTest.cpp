// The registry's kinds: creation order, lookups, the start-up loading steps and the frame step.
#include "ResourceTestKinds.h"

#include "Resources/PlaceholderManager.h"
#include "core/CallbackList.h"
#include "core/RunnerRegistry.h"

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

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
        EXPECT_EQ(m->registryIndex, row.index);
        EXPECT_EQ(m->KindFlags(), row.flags);
    }
    for (int i = 0; i < kEngineKindCount; ++i) {
        RESOURCEMANAGER* m = f.registry->GetManager(i);
        SCOPED_TRACE(kEngineKinds[i].typeName);
        // Each kind's template class is the one named after it, registered when nobody had.
        EXPECT_TRUE(RunnerNamesEqual(RunnerTypeName(m->GetTypeId()),
                                     (std::string(kEngineKinds[i].typeName) + "MASTER").c_str()));
        EXPECT_EQ(m->KindFlags(), kEngineKinds[i].baseFlags | (kEngineKinds[i].hasTemplateFile ? 0x04u : 0u));
    }
    EXPECT_STREQ(f.registry->RenderLayerName(0), "Main");
    EXPECT_EQ(f.registry->RenderLayerBit("main"), 1u);
    EXPECT_EQ(f.registry->RenderLayerBit("Reflection"), 0u);
}

TEST(ResourceRegistry, FindManagerByTypeNameThenTagWithoutCase)
{
    InstallAllEnginePlaceholders();
    REGISTRYFIXTURE f;
    f.registry->CreateManagers();
    RESOURCEMANAGER* texture = f.registry->GetManager(5);
    EXPECT_EQ(f.registry->FindManager("texture"), texture);
    EXPECT_EQ(f.registry->FindManager("QKTT"), texture);
    EXPECT_EQ(f.registry->FindManager("qktt"), texture);
    EXPECT_EQ(f.registry->FindManager("QKTT:x"), nullptr);
    EXPECT_EQ(f.registry->FindManager(""), nullptr);
    EXPECT_EQ(f.registry->FindManager(nullptr), nullptr);
    // MESH is both a type name and a tag of the same kind.
    EXPECT_EQ(f.registry->FindManager("mesh"), f.registry->GetManager(9));
}

TEST(ResourceRegistry, KindsPastTheLimitAreReportedAndNotCreated)
{
    RegisterTestKinds();
    ClearEngineKindFactories();
    REGISTRYFIXTURE f;
    ERRORCAPTURE errors;
    for (int i = 0; i < kMaxResourceManagers; ++i)
        ASSERT_NE(f.Add("KIND", "KIND", 0, false), nullptr);
    EXPECT_TRUE(errors.Take().empty());
    auto* extra = new TESTMANAGER("XTRA", g_testMasterRunner, false);
    EXPECT_FALSE(f.registry->AddManager(extra, "EXTRA", 0));
    EXPECT_EQ(f.registry->ManagerCount(), kMaxResourceManagers);
    const auto messages = errors.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ERROR!! RESOURCES::LoadManagers>FATAL ERROR, max number of supported resource "
                               "managers exceded"),
              std::string::npos);
}

TEST(ResourceRegistry, EngineKindWithoutFactoryIsReportedAndSkipped)
{
    RegisterTestKinds();
    ClearEngineKindFactories();
    SetEngineKindFactory("TEXTURE", &PLACEHOLDERMANAGER::Create);
    REGISTRYFIXTURE f;
    ERRORCAPTURE errors;
    f.registry->CreateManagers();
    EXPECT_EQ(f.registry->ManagerCount(), 1);
    EXPECT_STREQ(f.registry->GetManagerTypeName(0), "TEXTURE");
    EXPECT_EQ(errors.Take().size(), size_t(kEngineKindCount - 1));
    EXPECT_FALSE(SetEngineKindFactory("NOSUCHKIND", &PLACEHOLDERMANAGER::Create));
}

} // namespace
