// The fighter on a loaded level's HUD: its slot's life bar, and the revive display with its
// progress bar, its placement and the button prompt that only a human saviour keeps.
#include "VerureWorld.h"

#include "game/common/GameConfig.h"
#include "game/characters/FighterActionState.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiProgressBar.h"

#include <gtest/gtest.h>

using namespace veruretest;

namespace {

struct FighterHud : ::testing::Test, VERUREWORLD {
    FighterHud()
    {
        Hud();
        GUIGROUPMASTER* revive = Group("hud/revive");
        const char* entries[][2] = {{"GPGB:hud/life", "work"}, {"GLBL:hud/text", "buta"}};
        for (int i = 0; i < 2; ++i) {
            revive->SetControl(i, Text(entries[i][0]));
            revive->SetControlName(i, Text(entries[i][1]));
            revive->SetControlSize(i, VECTOR2(1.0f, 1.0f));
        }
        GUIGROUPMASTER* broken = Group("hud/revive_without_bar");
        broken->SetControl(0, Text("GLBL:hud/text"));
        broken->SetControlName(0, Text("buta"));
        Config()->SetUseAIPlayers(true);
        Config()->SetReviveGroup(LITESTRING("hud/revive"));
        Config()->SetReviveTime(3.0f);
        zider->SetPlayersCount(2);
        g = Start();
        EXPECT_GT(Until(GS_PLAYING), 0);
        errors.Take();
    }
    FIGHTER* Slot(int32_t slot) { return dynamic_cast<FIGHTER*>(g->GetPlayerShooter(slot)); }
    TESTVERURE* g = nullptr;
};

TEST_F(FighterHud, LifeBarShowsTheClampedLifeFraction)
{
    FIGHTER* f = Slot(1);
    ASSERT_NE(f, nullptr);
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(g->GetPlayerLifeBar(1));
    ASSERT_NE(bar, nullptr);
    g->Update(); // the first play step
    ASSERT_TRUE(g->IsPlaying());
    const struct {
        float life, shown;
    } cases[] = {{0.25f, 0.25f}, {2.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 1.0f}};
    float stamp = 100.0f;
    for (const auto& c : cases) {
        f->maxLife = 1.0f;
        f->life = c.life;
        f->Tick(0.02f, stamp += 1.0f);
        EXPECT_EQ(bar->GetValue(), c.shown) << c.life;
    }
}

TEST_F(FighterHud, ReviveDisplayKeepsThePromptForALocalHumanOnly)
{
    FIGHTER* downed = Slot(0);
    FIGHTER* human = Slot(1);
    ASSERT_NE(downed, nullptr);
    ASSERT_NE(human, nullptr);
    // A computer saviour: no prompt.
    human->SetAIControlled(true);
    downed->mate = human->id;
    downed->DisplayReviveUI();
    ASSERT_TRUE(downed->reviveGroup.IsSet()) << ::testing::PrintToString(errors.Take());
    auto* group = dynamic_cast<GUIGROUP*>(g->GetPlayerShooter(0) ? GUI::Instance()->GetControlById(downed->reviveGroup)
                                                                 : nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->FindControl("buta"), nullptr);
    EXPECT_EQ(downed->reviveTotal, 3.0f);
    EXPECT_EQ(downed->reviveTimeLeft, 3.0f);

    // A human saviour on this machine: the prompt stays; the old display was closed.
    human->SetAIControlled(false);
    downed->DisplayReviveUI();
    EXPECT_TRUE(group->Closed());
    auto* again = dynamic_cast<GUIGROUP*>(GUI::Instance()->GetControlById(downed->reviveGroup));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->FindControl("buta"), nullptr);

    // The bar fills as the time runs down.
    downed->reviveTimeLeft = 0.75f;
    downed->UpdateReviveUI();
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(again->FindControl("work"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->GetValue(), 0.75f);

    // Leaving BEINGREVIVED closes it.
    downed->SetFighterActionState(FS_BEINGREVIVED, false);
    const SAFEID shown = downed->reviveGroup;
    ASSERT_TRUE(shown.IsSet());
    downed->SetFighterActionState(FS_DEATH, false);
    EXPECT_FALSE(downed->reviveGroup.IsSet());
    EXPECT_EQ(GUI::Instance()->GetControlById(shown), nullptr);

    // A group without its progress bar is reported and closed.
    Config()->SetReviveGroup(LITESTRING("hud/revive_without_bar"));
    errors.Take();
    downed->DisplayReviveUI();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"FIGHTER::DisplayReviveUI> null progress bar on revive group"});
    EXPECT_FALSE(downed->reviveGroup.IsSet());
}

} // namespace
