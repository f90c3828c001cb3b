// The program's registry as installed at start-up: the engine's 45 kinds, then the game's 33.
#include "game/ResourcesXA.h"

#include "app/EngineDefaults.h"
#include "core/CallbackList.h"
#include "core/PluginFactoryTable.h"
#include "core/RunnerRegistry.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vossik;

namespace {

TEST(ResourcesXA, CreatesTheSeventyEightKindsAndLayersInOrder)
{
    LoadRunnersInformation();
    InstallEngineDefaults();
    RESOURCESXA::Register();
    ASSERT_EQ(PLUGINFACTORYTABLE.RESOURCES, &RESOURCESXA::Create);
    std::unique_ptr<IRESOURCES> created(PLUGINFACTORYTABLE.RESOURCES());
    auto* registry = static_cast<RESOURCES*>(created.get());
    registry->CreateManagers();
    ASSERT_EQ(registry->ManagerCount(), 78);
    for (int i = 0; i < 78; ++i) {
        const RESOURCEKIND& kind = i < kEngineKindCount ? kEngineKinds[i] : kGameKinds[i - kEngineKindCount];
        SCOPED_TRACE(kind.typeName);
        RESOURCEMANAGER* m = registry->GetManager(i);
        EXPECT_STREQ(registry->GetManagerTypeName(i), kind.typeName);
        EXPECT_STREQ(m->GetTypeCode(), kind.tag);
        EXPECT_EQ(m->KindFlags(), kind.baseFlags | (kind.hasTemplateFile ? 0x04u : 0u));
    }
    EXPECT_STREQ(registry->GetManagerTypeName(45), "OBSTACLEAVOIDANCEQUERY");
    EXPECT_STREQ(registry->GetManager(53)->GetTypeCode(), "ITPT");
    EXPECT_EQ(registry->GetManager(74)->KindFlags(), 0x06u); // FUSIONBEAM
    EXPECT_STREQ(registry->GetManager(77)->GetTypeCode(), "LEAD");
    // The engine's "Main", then the game's six (the graphics layer's "Reflection" is not registered here).
    const char* layers[] = {"Main", "Shadows", "Gui", "Distortion", "Minimap", "Bloom", "ProcessAura"};
    ASSERT_EQ(registry->RenderLayerCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(registry->RenderLayerName(i), layers[i]);
    EXPECT_EQ(registry->RenderLayerBit("bloom"), 1u << 5);
}

} // namespace
