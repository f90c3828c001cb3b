// A destructible's controls on a loaded level's HUD: the health bar kept 3 s after each accepted
// damage and fading in its last second, and the killer's score popup with its multiplier in the
// player's colour; the HEALTH power-up shows the fighter's bar.
#include "VerureWorld.h"

#include "game/common/GameConfig.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/characters/PowerUp.h"
#include "game/destructibles/Destructible.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiLabel.h"
#include "gui/controls/GuiProgressBar.h"

#include <gtest/gtest.h>

using namespace veruretest;

namespace {

// Casts each UTF-16 unit to char, which loses nothing for the ASCII digits and "x" compared here.
// A null pointer gives an empty string, so a label without text fails the comparison instead of
// crashing.
std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return out;
}

// The constructor brings a level up to GS_PLAYING, so each test starts with a running game, an
// empty error list and a "crate" template of life 100 and score 50.
struct DestructibleHud : ::testing::Test, VERUREWORLD {
    DestructibleHud()
    {
        Hud();
        LabelTemplate("hud/score_text");
        GUIGROUPMASTER* popup = Group("hud/popup");
        // The popup test recognises its group by the control name "score" given here.
        popup->SetControl(0, Text("GLBL:hud/score_text"));
        popup->SetControlName(0, Text("score"));
        popup->SetControlSize(0, VECTOR2(1.0f, 1.0f));
        // Both kinds must exist before the lookups below, which use the result of FindManager
        // without a check. The first letter picks the tag: 'D' gives "DSTR", otherwise "PWUP".
        for (const char* kind : {"DESTRUCTIBLE", "POWERUP"})
            registry->CreateKind(RESOURCEKIND{kind, kind[0] == 'D' ? "DSTR" : "PWUP", 0x10, true},
                                 GameTemplateKindFactory(kind));
        crateTemplate = dynamic_cast<DESTRUCTIBLEMASTER*>(registry->FindManager("DESTRUCTIBLE")->CreateAndAddMaster("crate"));
        crateTemplate->SetLife(100.0f);
        crateTemplate->SetHealthBar(Text("GPGB:hud/life"));
        crateTemplate->SetScore(50.0f);
        crateTemplate->SetDisplayScore(true);
        crateTemplate->SetScoreGui(Text("GGRP:hud/popup"));
        Config()->SetPlayerColor(1, RGB(10, 20, 30));
        // Instances counted in an earlier level.
        leftOver = dynamic_cast<POWERUPMASTER*>(registry->FindManager("POWERUP")->CreateAndAddMaster("left"));
        // Counted before Start(), so a zero found once the level plays shows that loading did the
        // reset.
        leftOver->AddActiveInstance(4);
        g = Start();
        // An EXPECT, because gtest's ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_GT(Until(GS_PLAYING), 0);
        g->Update();
        errors.Take();
    }
    DESTRUCTIBLE* Crate(const char* name)
    {
        DESTRUCTIBLE* d = Make<DESTRUCTIBLE>(name);
        d->SetDestructibleTemplate(Text("crate"));
        d->SetActive(true);
        return d;
    }
    GUIPROGRESSBAR* Bar(const DESTRUCTIBLE* d) const
    {
        // The destructible keeps an id, not a pointer, so the control is looked up anew each time.
        // Null means that the id led to no progress bar.
        return dynamic_cast<GUIPROGRESSBAR*>(GUI::Instance()->GetControlById(d->healthBar));
    }
    TESTVERURE* g = nullptr;
    DESTRUCTIBLEMASTER* crateTemplate = nullptr;
    POWERUPMASTER* leftOver = nullptr;
    // Raised by 1 before each Tick so that no two steps share a stamp. It runs apart from dt,
    // which is what the bar's timing follows.
    float stamp = 1000.0f;
};

TEST_F(DestructibleHud, TheLoadEndResetsThePowerUpInstanceCounts)
{
    EXPECT_EQ(g->State(), GS_PLAYING);
    EXPECT_EQ(leftOver->ActiveInstances(), 0);
}

// The second damage at 2 s restarts the 3 s, so the bar closes at 2 + 3 = 5 s. In the last second
// the opacity equals the time left: at 4.5 s it is 0.5.
TEST_F(DestructibleHud, TwoDamagesTwoSecondsApartKeepTheBarFiveSeconds)
{
    DESTRUCTIBLE* d = Crate("crate");
    d->ReceiveDamage(30.0f, -1);
    ASSERT_NE(Bar(d), nullptr) << ::testing::PrintToString(errors.Take());
    // Shown as the damage arrives, before it counts; the next step reads the new life.
    EXPECT_EQ(Bar(d)->GetValue(), 1.0f);
    // A step of zero length refreshes the value to 70 / 100 without using up any of the bar's
    // time.
    d->Tick(0.0f, stamp += 1.0f);
    EXPECT_EQ(Bar(d)->GetValue(), 0.7f);
    EXPECT_EQ(Bar(d)->GetRelZSort(), DESTRUCTIBLE::kHudZSort);
    // A quarter is exact in binary, so t reaches 2.0 exactly and the opacities can be compared
    // with EXPECT_EQ.
    const float dt = 0.25f;
    struct CASE {
        float time;    // since the first damage
        float opacity; // -1: closed
    };
    // Rows must stay in ascending time, because t runs on from one row to the next.
    const CASE cases[] = {{1.0f, 1.0f}, {2.0f, 1.0f}, {4.0f, 1.0f}, {4.5f, 0.5f}, {4.75f, 0.25f}, {5.0f, -1.0f}};
    float t = 0.0f;
    for (const CASE& c : cases) {
        while (t < c.time) {
            t += dt;
            d->Tick(dt, stamp += 1.0f);
            if (t == 2.0f)
                d->ReceiveDamage(10.0f, -1); // restarts the 3 s
        }
        if (c.opacity < 0.0f) {
            EXPECT_FALSE(d->healthBar.IsSet()) << c.time;
            EXPECT_EQ(d->healthBarTimer, 0.0f);
        } else {
            ASSERT_NE(Bar(d), nullptr) << c.time;
            EXPECT_EQ(Bar(d)->GetRelOpacity(), c.opacity) << c.time;
        }
    }
    // A template without a progress-bar template shows nothing.
    crateTemplate->SetHealthBar(Text("GGRP:hud/popup"));
    d->ReceiveDamage(1.0f, -1);
    EXPECT_FALSE(d->healthBar.IsSet());
    // Removing answers true even though no bar is up.
    EXPECT_TRUE(d->RemoveHealthBar());
}

// The multiplier shown is spree times scoreMultiplier, here 2 * 2.5 = 5, and it is left out when
// it is 1.
TEST_F(DestructibleHud, TheScorePopupShowsTheMultiplierInThePlayersColour)
{
    auto* killer = dynamic_cast<SHOOTER*>(g->GetPlayerShooter(0));
    ASSERT_NE(killer, nullptr);
    zider->SetPlayerCharacter(0, 2); // the configuration's colour 1
    struct CASE {
        int32_t spree;
        float multiplier;
        const char* text;
    };
    int n = 0;
    for (const CASE c : {CASE{1, 1.0f, "50"}, CASE{3, 1.0f, "50 x3"}, CASE{2, 2.5f, "50 x5"}}) {
        g->slots[0].spreeMultiplier = c.spree;
        killer->scoreMultiplier = c.multiplier;
        DESTRUCTIBLE* d = Crate(("crate" + std::to_string(n++)).c_str());
        GUILAYER* main = gui->MainLayer();
        ASSERT_NE(main, nullptr);
        d->ShowScorePopup(killer, 50.0f, DESTRUCTIBLE::KillerColour(0));
        // The newest popup holds the highest slot of the HUD.
        GUIGROUP* group = nullptr;
        // Earlier rounds' popups may still be on the HUD, so the loop does not stop at the first
        // match: the last one found wins.
        for (int32_t slot = 0; slot < GUIGROUP::kMaxChildren; ++slot)
            if (auto* child = dynamic_cast<GUIGROUP*>(main->group->Child(slot)))
                if (child->FindControl("score"))
                    group = child;
        ASSERT_NE(group, nullptr);
        auto* label = dynamic_cast<GUILABEL*>(group->FindControl("score"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(Narrow(label->GetText()), c.text);
        EXPECT_EQ(label->GetTextColor(), RGB(10, 20, 30));
        EXPECT_EQ(group->GetRelZSort(), DESTRUCTIBLE::kHudZSort);
    }
}

// 90 + 25 would be 115; life is held at maxLife, so the bar reads 1.0.
TEST_F(DestructibleHud, AHealthPowerUpHealsAndShowsTheFightersBar)
{
    auto* f = dynamic_cast<FIGHTER*>(g->GetPlayerShooter(0));
    ASSERT_NE(f, nullptr);
    f->master = crateTemplate; // a destructible template with a health bar
    f->maxLife = 100.0f;
    f->life = 90.0f;
    auto* t = dynamic_cast<POWERUPMASTER*>(registry->FindManager("POWERUP")->CreateAndAddMaster("heal"));
    t->SetStatType(0, STATS_HEALTH);
    t->SetStatValue(0, 25.0f);
    auto* p = Make<POWERUP>("p");
    p->SetPowerUpTemplate(Text("heal"));
    f->PickupPowerup(p, t);
    EXPECT_EQ(f->life, 100.0f);
    ASSERT_TRUE(f->healthBar.IsSet());
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(GUI::Instance()->GetControlById(f->healthBar));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetValue(), 1.0f);
    EXPECT_EQ(f->healthBarTimer, DESTRUCTIBLE::kHealthBarTime);
    // The borrowed template is taken off the fighter again before the bar closes and the world is
    // torn down.
    f->master = nullptr;
    f->CloseHealthBar();
}

} // namespace
