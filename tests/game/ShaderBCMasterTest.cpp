// The game's aura material: its settings and their derived values, its copy, and the manager the
// game installs after the graphics layer's.
#include "../core/ErrorCapture.h"

#include "Resources/system/ResourceKinds.h"
#include "core/objects/RunnerRegistry.h"
#include "game/look/ShaderBCMaster.h"
#include "render/dx9/RendererDX9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <typeinfo>

using namespace vossik;

namespace {

// Checks the aura material at three levels: its values, its creation and its registration. The
// first test drives the setters and reads back both stored and derived values, then copies the
// material into a second one. The second installs the platform's and then the game's factories and
// follows the kind table through the manager to the material it makes. The third registers a
// changed copy of the material's runner. The last two touch global tables, so each puts them back
// at its end.
TEST(ShaderBCMaster, AuraSettingsAndTheirDerivedValues)
{
    SHADERBCMASTER m("aura", nullptr);
    EXPECT_FLOAT_EQ(m.GetInverseColor().x, 0.01f);
    EXPECT_FLOAT_EQ(m.GetInverseColor().y, 0.01f);
    EXPECT_FLOAT_EQ(m.GetInverseColor().z, 0.01f);
    EXPECT_EQ(m.GetInverseOpacity(), 0.0f);
    EXPECT_EQ(m.GetAuraOpacity(), 1.0f);
    EXPECT_FALSE(m.IsAuraEnabled());

    const struct {
        float set, stored;
    } lengths[] = {{-3, 0}, {2.5f, 2.5f}, {0, 0}};
    for (const auto& r : lengths) {
        // A negative length is raised to 0 (-3 is stored as 0), and the aura vector's x must
        // follow the stored value, not the one passed in.
        m.SetAuraLen(r.set);
        EXPECT_EQ(m.GetAuraLen(), r.stored) << r.set;
        EXPECT_EQ(m.GetAuraVector().x, r.stored) << r.set;
    }
    m.SetAuraColor(RGB(255, 0, 128));
    // Each channel is 1 - c/255, but a full channel gives 0.01 instead of 0: 255 gives 0.01, 0
    // gives 1, and 128 gives 127/255.
    EXPECT_FLOAT_EQ(m.GetInverseColor().x, 0.01f);
    EXPECT_FLOAT_EQ(m.GetInverseColor().y, 1.0f);
    EXPECT_FLOAT_EQ(m.GetInverseColor().z, 127.0f / 255.0f);
    m.SetAuraOpacity(0.25f);
    EXPECT_FLOAT_EQ(m.GetInverseOpacity(), 0.75f);

    // The copy goes through the setters, so the derived values follow.
    m.SetAuraLen(4);
    SHADERBCMASTER copy("copy", nullptr);
    EXPECT_TRUE(copy.CopyFrom(&m));
    EXPECT_EQ(copy.GetAuraLen(), 4.0f);
    EXPECT_EQ(copy.GetAuraVector().x, 4.0f);
    EXPECT_TRUE(copy.GetAuraColor() == RGB(255, 0, 128));
    EXPECT_FLOAT_EQ(copy.GetInverseColor().z, 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(copy.GetInverseOpacity(), 0.75f);
}

TEST(ShaderBCMaster, TheGameFactoryReplacesTheGraphicsLayers)
{
    int kind = -1;
    // The kind is looked up by name, so the test doesn't depend on its position in the table; -1
    // is left if the name is absent.
    for (int i = 0; i < kEngineKindCount; ++i)
        if (std::strcmp(kEngineKinds[i].typeName, "SHADER") == 0)
            kind = i;
    ASSERT_GE(kind, 0);
    InstallDirect3D9Platform();
    // This must follow the platform's install, because the later factory takes over the kind.
    InstallGameMaterials();
    std::unique_ptr<RESOURCEMANAGER> manager(GetEngineKindFactory(kind)(kEngineKinds[kind]));
    ASSERT_NE(manager, nullptr);
    const RESOURCEMANAGER& madeManager = *manager; // (typeid of a call's result: a warning)
    ASSERT_EQ(typeid(madeManager), typeid(SHADERBCMANAGER));
    std::unique_ptr<RESOURCEMASTER> material(manager->CreateMaster("m"));
    ASSERT_NE(material, nullptr);
    const RESOURCEMASTER& madeMaster = *material;
    EXPECT_EQ(typeid(madeMaster), typeid(SHADERBCMASTER));
    EXPECT_EQ(SHADERBCMASTER::s_runner.parent, &SHADERDX9MASTER::s_runner);
    ClearEngineKindFactories();
}

TEST(ShaderBCMaster, RegistrationReportsAMissingParent)
{
    ERRORCAPTURE errors;
    RUNNERCLASS parent{"SCRATCHPARENT", "SCRATCHPARENT", nullptr, nullptr, nullptr};
    // A copy is changed so that the real runner keeps its parent, which the previous test
    // compares.
    RUNNERCLASS copy = SHADERBCMASTER::s_runner;
    copy.parent = &parent;
    const int32_t count = g_RunnerRegistry.count;
    RegisterRunner(copy);
    // Setting the old count back drops whatever the call added, so the registry keeps nothing of
    // the local runner.
    g_RunnerRegistry.count = count;
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"SHADERBCMASTER::CMD_init> father type of SHADERBCMASTER should "
                                                      "be defined before (or is incorrectly defined)!"});
}

} // namespace
