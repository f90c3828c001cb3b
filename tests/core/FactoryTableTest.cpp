#include "core/CallbackList.h"
#include "core/ErrorLog.h"
#include "core/IRenderer.h"
#include "core/PluginFactoryTable.h"
#include "core/RootNamespace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;

namespace {
std::vector<std::string> g_messages;

struct FactoryTable : ::testing::Test {
    void SetUp() override
    {
        ResetPluginFactoryTable();
        g_messages.clear();
        ERRORLOG::SetTestHook([](const char* m) { g_messages.push_back(m); });
    }
    void TearDown() override
    {
        ERRORLOG::SetTestHook(nullptr);
        ResetPluginFactoryTable();
    }
};

struct RENDERERA : IRENDERER {};
struct RENDERERB : IRENDERER {};

std::vector<int> g_order;
} // namespace

TEST_F(FactoryTable, SlotsWithoutDefaultReportAndGiveNull)
{
    EXPECT_EQ(PLUGINFACTORYTABLE.RENDERER(), nullptr);
    EXPECT_EQ(PLUGINFACTORYTABLE.NETMAN(), nullptr);
    EXPECT_EQ(g_messages, (std::vector<std::string>{"No default plugin for RENDERER", "No default plugin for NETMAN"}));
}

TEST_F(FactoryTable, TheLastReplacementWinsAndIsReadAtEachCreation)
{
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new RENDERERA(); };
    IRENDERER* a = PLUGINFACTORYTABLE.RENDERER();
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new RENDERERB(); };
    IRENDERER* b = PLUGINFACTORYTABLE.RENDERER();
    EXPECT_NE(dynamic_cast<RENDERERA*>(a), nullptr);
    EXPECT_NE(dynamic_cast<RENDERERB*>(b), nullptr);
    delete a;
    delete b;
    ResetPluginFactoryTable();
    EXPECT_EQ(PLUGINFACTORYTABLE.RENDERER(), nullptr);
}

TEST(CallbackList, RunsInOrderAddedWithTheOwnersFrontEntryFirst)
{
    CALLBACKLIST list;
    g_order.clear();
    list.Append([] { g_order.push_back(1); });
    list.Append([] { g_order.push_back(2); });
    list.Prepend([] { g_order.push_back(0); });
    list.Append([] { g_order.push_back(3); });
    list.Run();
    EXPECT_EQ(g_order, (std::vector<int>{0, 1, 2, 3}));
    list.Clear();
    EXPECT_TRUE(list.Empty());
    g_order.clear();
    list.Run();
    EXPECT_TRUE(g_order.empty());
}

TEST(RootNamespace, RegistersLooksUpWithoutCaseAndRefusesDuplicatesAndOverflow)
{
    ClearRootNamespace();
    static CMDBASE object;
    EXPECT_TRUE(RegisterRootNamespaceObject("scene", [] { return &object; }));
    EXPECT_EQ(FindRootNamespaceObject("SCENE"), &object);
    EXPECT_EQ(FindRootNamespaceObject("Scene"), &object);
    EXPECT_EQ(FindRootNamespaceObject("nothing"), nullptr);
    EXPECT_FALSE(RegisterRootNamespaceObject("Scene", [] { return static_cast<CMDBASE*>(nullptr); }));
    EXPECT_EQ(FindRootNamespaceObject("scene"), &object); // the first entry stays
    EXPECT_FALSE(RegisterRootNamespaceObject(std::string(51, 'x').c_str(), [] { return &object; }));
    for (int i = RootNamespaceObjectCount(); i < kMaxRootNamespaceObjects; ++i)
        EXPECT_TRUE(RegisterRootNamespaceObject(("n" + std::to_string(i)).c_str(), [] { return &object; }));
    EXPECT_FALSE(RegisterRootNamespaceObject("onetoomany", [] { return &object; }));
    ClearRootNamespace();
}
