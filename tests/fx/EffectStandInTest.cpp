// The effect kinds the kernel's commands reach: keyframed effects restarted and paused over the
// active copies in use, effect copies placed by CreateFX.
#include "../core/KernelWorld.h"

#include "core/interfaces/IResources.h"
#include "core/kernel/KernelCommands.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "fx/effects/FxManager.h"
#include "fx/keys/KeyFx.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace vossik_test;

namespace {

// While this object lives, the default loader environment reports zero processors, and the
// destructor puts the previous function back. EFFECTSWORLD names it as its first base, so it is
// built before KERNELWORLD and destroyed after it, and the override spans the whole life of that
// world.
struct NOLOADERS {
    NOLOADERS()
    {
        // The old function has to be copied out before the next line overwrites it, or the
        // destructor would have nothing to restore.
        saved = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
    }
    ~NOLOADERS() { BGLOADERS::DefaultEnvironment().processorCount = saved; }
    std::function<int()> saved;
};

struct EFFECTSWORLD : NOLOADERS, KERNELWORLD {
    EFFECTSWORLD()
    {
        registry = std::make_unique<RESOURCES>();
        keyFx = new KEYFXMANAGER();
        effects = new FXMANAGER();
        // The managers are created with plain new and handed to the registry. The raw pointers
        // kept here are for the tests to use, and the destructor does not delete them.
        registry->AddManager(keyFx, "KEYFX", 0x00);
        registry->AddManager(effects, "FX", 0x02);
        g_Resources = registry.get();
        g_RestartAllKeyFx = &RestartAllKeyFx;
        g_TogglePauseAllKeyFx = &TogglePauseAllKeyFx;
    }
    ~EFFECTSWORLD()
    {
        // The global goes back to the base world's resources before the registry is destroyed, so
        // it does not point at a registry that is being torn down.
        g_Resources = &resources;
        registry.reset();
    }
    // A copy plays from its creation; an idle one is switched off.
    KEYFXRESOURCE* NewKeyFx(RESOURCEMASTER* master, bool active)
    {
        // The cast gives null when no copy came back or it is of another kind. Callers check the
        // result before using it.
        auto* copy = dynamic_cast<KEYFXRESOURCE*>(master->AcquireCopy());
        if (copy)
            copy->SetActive(active);
        return copy;
    }
    std::unique_ptr<RESOURCES> registry;
    KEYFXMANAGER* keyFx = nullptr;
    FXMANAGER* effects = nullptr;
};

} // namespace

TEST(KeyFx, CommandsRestartAndPauseOnlyActiveCopies)
{
    EFFECTSWORLD world;
    RESOURCEMASTER* glow = world.keyFx->CreateAndAddMaster("glow");
    ASSERT_NE(glow, nullptr);
    EXPECT_STREQ(world.keyFx->GetTypeCode(), "KYFX");
    KEYFXRESOURCE* playing = world.NewKeyFx(glow, true);
    KEYFXRESOURCE* idle = world.NewKeyFx(glow, false);
    ASSERT_TRUE(playing && idle);
    // Two steps of 0.5 bring the playing copy to 1.0. The idle copy gets 3.0 by hand, so a restart
    // that touched it would show up as a changed time.
    world.kernel->gameStep = 0.5f;
    playing->Step();
    playing->Step();
    idle->playTime = 3.0f;
    EXPECT_EQ(playing->playTime, 1.0f);

    EXPECT_TRUE(world.OneLine("KeyFxPlayAll").GetBool());
    EXPECT_EQ(playing->playTime, 0.0f);
    EXPECT_EQ(idle->playTime, 3.0f);

    // The command is a toggle: this first call pauses the playing copy, whose time then stays at 0
    // through a step, and the second call below lets it run again.
    EXPECT_TRUE(world.OneLine("KeyFxPauseAll").GetBool());
    EXPECT_TRUE(playing->paused);
    EXPECT_FALSE(idle->paused);
    playing->Step();
    EXPECT_EQ(playing->playTime, 0.0f);
    EXPECT_TRUE(world.OneLine("KeyFxPauseAll").GetBool());
    EXPECT_FALSE(playing->paused);
    playing->Step();
    EXPECT_EQ(playing->playTime, 0.5f);
}

// Pause, stop and restart of one effect by its handle, as the interface's groups ask for them.
TEST(KeyFx, OneEffectPausesStopsAndRestartsByHandle)
{
    EFFECTSWORLD world;
    RESOURCEMASTER* glow = world.keyFx->CreateAndAddMaster("glow");
    ASSERT_NE(glow, nullptr);
    IKEYFXPLAYER* player = world.keyFx;
    KEYFXRESOURCE* fx = world.NewKeyFx(glow, true);
    ASSERT_NE(fx, nullptr);
    const SAFEID id = fx->id;
    KEYFXRESOURCE* other = world.NewKeyFx(glow, true);
    world.kernel->gameStep = 0.5f;
    struct CASE {
        const char* what;
        bool (IKEYFXPLAYER::*call)(const SAFEID&);
        bool paused, finished;
        float playTime; // after the call and one step
    };
    // The rows run in order on one effect and each starts from the state the last one left. The
    // time reaches 0.5 before the first row and is held there while paused or finished; restart
    // clears both flags and sets it to 0, so the following step brings it to 0.5 again.
    const CASE cases[] = {
        {"pause", &IKEYFXPLAYER::PauseEffect, true, false, 0.5f},
        {"stop", &IKEYFXPLAYER::StopEffect, true, true, 0.5f},
        {"pause clears the stop", &IKEYFXPLAYER::PauseEffect, true, false, 0.5f},
        {"restart", &IKEYFXPLAYER::RestartEffect, false, false, 0.5f},
        {"stop", &IKEYFXPLAYER::StopEffect, false, true, 0.5f},
    };
    fx->Step();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE((player->*c.call)(id));
        EXPECT_EQ(fx->paused, c.paused);
        EXPECT_EQ(fx->finished, c.finished);
        fx->Step();
        EXPECT_EQ(fx->playTime, c.playTime);
    }
    EXPECT_FALSE(other->paused || other->finished); // only the one named
    // The template's handle reaches its first copy in use; a stale handle nothing.
    EXPECT_TRUE(player->RestartEffect(glow->id));
    // Index and type are those of the live effect and the serial alone differs, so this fails
    // unless the serial is compared too.
    EXPECT_FALSE(player->PauseEffect(SAFEID(id.serial + 100, id.index, id.type)));
    EXPECT_FALSE(player->StopEffect(SAFEID()));
}

TEST(EffectCopies, CreateFXPlacesAnActiveCopy)
{
    EFFECTSWORLD world;
    EXPECT_STREQ(world.effects->GetTypeCode(), "FXFX");
    EXPECT_STREQ(world.effects->templateFileName.CStr(), "fx");
    RESOURCEMASTER* spark = world.effects->CreateAndAddMaster("spark");
    ASSERT_NE(spark, nullptr);
    EXPECT_TRUE(world.OneLine("CreateFX spark '1 2 3' 5 (CreateAng3 90 0 0)").GetBool());
    ASSERT_NE(world.effects->firstActive, nullptr);
    auto* copy = dynamic_cast<FXRESOURCE*>(world.effects->firstActive);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Active());
    EXPECT_EQ(copy->position.x, 1.0f);
    EXPECT_EQ(copy->position.z, 3.0f);
    EXPECT_EQ(copy->zSort, 5);
    // The command line gives no scale and no specific value, so these two are the defaults of 1
    // and 0.
    EXPECT_EQ(copy->scale.y, 1.0f);
    EXPECT_EQ(copy->specific, 0.0f);
    EXPECT_NEAR(copy->rotation.GetYaw(), 90.0f, 1e-3f);
    // An unknown template places nothing and the command still answers true.
    EXPECT_TRUE(world.OneLine("CreateFX nothing '0 0 0' 0").GetBool());
    EXPECT_EQ(world.effects->activeCount, 1);
}
