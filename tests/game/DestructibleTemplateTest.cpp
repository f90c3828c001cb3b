// The destructible template and the pattern every game-actor template follows: load-only lookup,
// the score-popup record, list growth, copies, the players'-vehicle flag and the actor's copy.
#include "DestructibleWorld.h"

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

struct DestructibleTemplate : ::testing::Test, DESTRUCTIBLEWORLD {
    // Goes the whole way of a template file: the properties are written as text, loaded, and the
    // result is fetched by name. Properties are applied in the order given, which the score test
    // depends on.
    DESTRUCTIBLEMASTER* Loaded(const char* name, const std::string& properties)
    {
        Load("DESTRUCTIBLE", Object("DESTRUCTIBLEMASTER", name, properties));
        return FindDestructibleTemplate(name);
    }
    // Makes the template directly in the manager, without any text, so it starts with default
    // values and empty lists.
    DESTRUCTIBLEMASTER* Fresh(const char* name)
    {
        return dynamic_cast<DESTRUCTIBLEMASTER*>(registry->FindManager("DESTRUCTIBLE")->CreateAndAddMaster(name));
    }
};

TEST_F(DestructibleTemplate, UnknownNameMakesNoTemplate)
{
    RESOURCEMANAGER* manager = registry->FindManager("DESTRUCTIBLE");
    // Looking up a name must not create a master for it. The count is compared after each miss,
    // because a template made by accident would carry default values and go unnoticed.
    EXPECT_EQ(FindDestructibleTemplate("ghost"), nullptr);
    EXPECT_EQ(manager->masterCount, 0);
    ASSERT_NE(Loaded("crate", P("Life", "7")), nullptr);
    EXPECT_EQ(manager->masterCount, 1);
    EXPECT_EQ(FindDestructibleTemplate("crate")->GetLife(), 7.0f);
    EXPECT_EQ(FindDestructibleTemplate("ghost"), nullptr);
    EXPECT_EQ(manager->masterCount, 1);
    EXPECT_STREQ(manager->GetTypeCode(), "DSTR");
    EXPECT_EQ(manager->GetTypeId(), DESTRUCTIBLEMASTER::s_runner.id);
}

TEST_F(DestructibleTemplate, ScoreGuiNeedsDisplayScoreFirst)
{
    // The two templates give the same two properties in opposite order. The popup's name is kept
    // only where DisplayScore is already on when it arrives.
    DESTRUCTIBLEMASTER* late = Loaded("late", P("ScoreGui", "popup") + P("DisplayScore", "1"));
    DESTRUCTIBLEMASTER* early = Loaded("early", P("DisplayScore", "1") + P("ScoreGui", "popup") +
                                                   P("ScoreGuiOffset", "1 2 3"));
    ASSERT_NE(late, nullptr);
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(late->GetDisplayScore());
    // The text pointer of an empty string may be null, which EXPECT_STREQ would not treat as equal
    // to "".
    EXPECT_STREQ(late->GetScoreGui().CStr() ? late->GetScoreGui().CStr() : "", "");
    EXPECT_STREQ(early->GetScoreGui().CStr(), "popup");
    EXPECT_EQ(early->GetScoreGuiOffset().y, 2.0f);
    EXPECT_EQ(early->GetScoreGuiOffset().z, 3.0f);
    // Off and on again: fresh defaults.
    early->SetDisplayScore(false);
    EXPECT_EQ(early->GetScoreGuiOffset().y, 2.0f); // the default offset reads (0, 2, 0)
    // While the display is off there is no record to take the name, so it is lost and does not
    // come back when the display is switched on.
    early->SetScoreGui(LITESTRING("ignored"));
    early->SetDisplayScore(true);
    EXPECT_TRUE(early->GetScoreGui().Empty());
    // The loaded offset (1, 2, 3) and the default (0, 2, 0) agree in y, so it is x and z that show
    // the old record is gone.
    EXPECT_EQ(early->GetScoreGuiOffset().x, 0.0f);
    EXPECT_EQ(early->GetScoreGuiOffset().z, 0.0f);
    EXPECT_EQ(early->GetScoreGuiScale().x, 1.0f);
    EXPECT_EQ(early->GetScoreGuiScale().y, 1.0f);
}

// An index makes its list grow to the next multiple of four that holds it: 5 gives 8, 0 gives 4
// and 4 gives 8. The variation list stops at 10, so index 9 gives 10 and not 12.
TEST_F(DestructibleTemplate, ListsGrowByFourUpToTheirCount)
{
    struct CASE {
        const char* key;
        int32_t index;
        uint32_t count;
    } cases[] = {
        {"DropCount", 5, 8}, {"DropPowerup", 0, 4}, {"DropSelectProbability", 7, 8},
        {"OnActivateVariation", 9, 10}, {"OnActivateVariation", 3, 4}, {"Interaction", 4, 8},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.key);
        // A new name per case gives each a template with empty lists; growth left over from an
        // earlier case would hide a wrong count.
        DESTRUCTIBLEMASTER* t = Fresh(("t" + std::to_string(n++)).c_str());
        const ATTINFO* row = t->FindAttribute(c.key, -1);
        ASSERT_NE(row, nullptr);
        CMDBASE::SetAttributeFromText(t, *row, c.index, 0, "3");
        // The three drop keys write to fields of the same entries, so they share one count;
        // interactions and variations have lists of their own.
        const uint32_t count = std::string(c.key) == "Interaction"           ? t->InteractionCount()
                               : std::string(c.key) == "OnActivateVariation" ? t->VariationCount()
                                                                             : t->DropEntryCount();
        EXPECT_EQ(count, c.count);
    }
    DESTRUCTIBLEMASTER* t = Fresh("drops");
    t->SetDropCount(5, 3);
    EXPECT_EQ(t->DropEntryCount(), 8u);
    // Setting entry 5 also brought seven others into being. They must read as one piece at 100
    // percent with no powerup, the same as if they had never been made.
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(t->GetDropCount(i), i == 5 ? 3 : 1) << i;
        EXPECT_EQ(t->GetDropSelectProbability(i), 100) << i;
        EXPECT_TRUE(t->GetDropPowerup(i).Empty()) << i;
    }
    EXPECT_EQ(t->GetDropCount(20), 1); // past the end: the default
}

TEST_F(DestructibleTemplate, CopyReplacesListsWholly)
{
    DESTRUCTIBLEMASTER* longer = Fresh("long");
    // The target starts with more than the source in each list: eight drops, eight interactions
    // and ten variations. A copy that only wrote over the source's entries would leave the rest
    // standing.
    for (int32_t i = 0; i < 8; ++i) {
        longer->SetDropPowerup(i, LITESTRING(("p" + std::to_string(i)).c_str()));
        longer->SetInteraction(i, LITESTRING("use"));
    }
    longer->SetOnActivateVariation(9, MakeScriptValue("v9", kRecType));
    longer->SetLife(50);
    DESTRUCTIBLEMASTER* shorter = Fresh("short");
    shorter->SetDropPowerup(1, LITESTRING("only"));
    shorter->SetDropCount(1, 4);
    shorter->SetDisplayScore(true);
    shorter->SetScoreGui(LITESTRING("popup"));
    shorter->SetHitThreshold(12);
    ASSERT_TRUE(longer->CopyFrom(shorter));
    // Entry 1 made the source's drop list four long, and the target shrinks from eight to that.
    EXPECT_EQ(longer->DropEntryCount(), 4u);
    EXPECT_EQ(longer->InteractionCount(), 0u);
    EXPECT_EQ(longer->VariationCount(), 0u);
    // This entry held "p0" before; the source's empty entry replaces it instead of being skipped.
    EXPECT_TRUE(longer->GetDropPowerup(0).Empty());
    EXPECT_STREQ(longer->GetDropPowerup(1).CStr(), "only");
    EXPECT_EQ(longer->GetDropCount(1), 4);
    EXPECT_TRUE(longer->GetDropPowerup(5).Empty());
    // The source's life was never set, so 5 is the default, and it overwrites the 50 given above.
    EXPECT_EQ(longer->GetLife(), 5.0f);
    EXPECT_EQ(longer->GetHitThreshold(), 12.0f);
    EXPECT_TRUE(longer->GetDisplayScore());
    EXPECT_STREQ(longer->GetScoreGui().CStr(), "popup");
}

TEST_F(DestructibleTemplate, PlayersVehicleOnlyForTheExactNames)
{
    // The near misses have one letter more and one less than a flagged name, so comparing only a
    // beginning of the name would fail one of them.
    struct CASE {
        const char* name;
        bool flag;
    } cases[] = {
        {"player/the_one_true_rumbler", true},
        {"player/the_not_so_one_and_only_rumbler", true},
        {"player/the_one_true_rumblers", false},
        {"player/the_one_true_rumble", false},
        {"crate", false},
    };
    for (const CASE& c : cases) {
        DESTRUCTIBLEMASTER* t = Loaded(c.name, P("Life", "3"));
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->IsPlayersVehicle(), c.flag) << c.name;
    }
    // An actor taking such a template keeps its network part at death.
    DESTRUCTIBLE* d = MakeActor("van", "crate");
    // Set by hand so that the two templates can be told apart: "crate", loaded by the last case
    // above, leaves the flag alone, and the vehicle's template clears it.
    d->unregisterAtDeath = true;
    d->SetDestructibleTemplate(LITESTRING("crate"));
    EXPECT_TRUE(d->unregisterAtDeath);
    d->SetDestructibleTemplate(LITESTRING("player/the_one_true_rumbler"));
    EXPECT_FALSE(d->unregisterAtDeath);
}

TEST_F(DestructibleTemplate, ActorCopiesItsEighteenAttributes)
{
    Loaded("crate", P("Life", "9"));
    DESTRUCTIBLE* source = MakeActor("a", "crate");
    // These seventeen setters and the template's name given to MakeActor are the eighteen
    // attributes. One added to the actor needs a line here and a check below.
    source->SetOnActivateVariationIndex(3);
    source->SetMyOnDeath(MakeScriptValue("bye", kRecType));
    source->SetMass(4);
    source->SetEnableInteraction(false);
    source->SetIndestructible(true);
    source->SetImmortal(true);
    source->SetCanBePlatform(true);
    source->SetBlockHitConeAngle(0.7f);
    source->SetInteraction(1, LITESTRING("lever"));
    source->SetDropTemplatePowerups(false);
    source->SetDropPos(VECTOR3(1, 2, 3));
    source->SetDropSelection(DROP_RANDOM);
    source->SetDropRadius(6);
    source->SetDropPowerup(0, LITESTRING("coin"));
    source->SetDropCount(0, 2);
    source->SetDropSelectProbability(0, 40);
    source->SetDropRelicId(0, 12);

    DESTRUCTIBLE* target = MakeActor("b", "");
    // The target's list is made longer than the source's, so old entries would remain visible if
    // the copy merged the lists.
    for (int32_t i = 0; i < 8; ++i)
        target->SetDropPowerup(i, LITESTRING("old"));
    ASSERT_TRUE(target->CopyFrom(source));
    EXPECT_STREQ(target->GetDestructibleTemplate().CStr(), "crate");
    // The target was made without a template, so the 9 shows that more than the template's name
    // has reached it.
    EXPECT_EQ(target->maxLife, 9.0f);
    EXPECT_EQ(target->GetOnActivateVariationIndex(), 3);
    EXPECT_STREQ(target->GetMyOnDeath().source.CStr(), "bye");
    EXPECT_EQ(target->GetMass(), 4.0f);
    EXPECT_FALSE(target->GetEnableInteraction());
    EXPECT_TRUE(target->GetIndestructible());
    EXPECT_TRUE(target->GetImmortal());
    EXPECT_TRUE(target->GetCanBePlatform());
    EXPECT_EQ(target->GetBlockHitConeAngle(), 0.7f);
    EXPECT_EQ(target->InteractionCount(), 4u);
    EXPECT_STREQ(target->GetInteraction(1).CStr(), "lever");
    EXPECT_FALSE(target->GetDropTemplatePowerups());
    EXPECT_EQ(target->GetDropPos().z, 3.0f);
    EXPECT_EQ(target->GetDropSelection(), DROP_RANDOM);
    EXPECT_EQ(target->GetDropRadius(), 6.0f);
    EXPECT_EQ(target->DropEntryCount(), 4u); // the old eight entries are gone
    EXPECT_STREQ(target->GetDropPowerup(0).CStr(), "coin");
    // This entry held "old", and the source's list has it empty.
    EXPECT_TRUE(target->GetDropPowerup(1).Empty());
    EXPECT_EQ(target->GetDropCount(0), 2);
    EXPECT_EQ(target->GetDropSelectProbability(0), 40);
    EXPECT_EQ(target->GetDropRelicId(0), 12);
}

} // namespace
