// Groups and group templates: building children from entries, the child commands, random mode,
// the frame update's order with its scripts and effect tracks, and the refusals of bad slots,
// indexes and self-listing templates.
#include "GuiWorld.h"

#include "core/objects/CmdArgs.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace guitest;

namespace {





// A screen template whose entries 0..count-1 name the child template "GGRP:cell".
GUIGROUPMASTER* Filled(GUIWORLD& w, const char* name, int count)
{
    GUIGROUPMASTER* t = w.Group(name);
    for (int i = 0; i < count; ++i) {
        t->SetControl(i, GUIWORLD::Text("GGRP:cell"));
        // The names c0, c1 and so on follow the entry index, so a test can still find the child of
        // entry i after skipped entries have moved it to a lower slot.
        t->SetControlName(i, GUIWORLD::Text(("c" + std::to_string(i)).c_str()));
    }
    return t;
}

// Reads the raw slot array, skipping empty slots and children already marked closed. The result
// can therefore be lower than childCount, which counts slots up to the highest used one.
int OpenChildren(const GUIGROUP& g)
{
    int n = 0;
    for (GUICONTROL* c : g.children)
        n += c && !c->Closed();
    return n;
}

// Builds a screen from a full template of 32 entries, checks what an entry hands to its child,
// then tries a 33rd child. The add is refused while all slots are taken and succeeds once one
// child has been closed.
TEST(GuiGroupBuild, ThirtyTwoEntriesBuildThirtyTwoChildrenThenTheGroupIsFull)
{
    GUIWORLD w;
    w.Group("cell");
    GUIGROUPMASTER* t = Filled(w, "screen", 32);
    // Entry 5 gets values that differ from what its neighbours keep, and entry 6 is disabled but
    // not hidden. Checking five as enabled and six as disabled shows that the two flags are not
    // mixed up or written to the wrong entry.
    t->SetControlPos(5, VECTOR2(0.25f, -0.5f));
    t->SetControlSize(5, VECTOR2(2.0f, 0.5f));
    t->SetControlOrientation(5, 30.0f);
    t->SetControlZSort(5, 7);
    t->SetControlOpacity(5, 0.5f);
    t->SetControlVisible(5, false);
    t->SetControlEnabled(6, false);
    w.gui->SetScreen("screen");
    GUIGROUP* g = w.Screen();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(OpenChildren(*g), 32);
    EXPECT_EQ(g->childCount, 32);
    for (int i = 0; i < 32; ++i) {
        GUICONTROL* c = g->Child(i);
        EXPECT_EQ(c->slotIndex, i);
        EXPECT_EQ(c->GetName(), "c" + std::to_string(i));
        EXPECT_EQ(c->Parent(), g);
        EXPECT_TRUE(c->id.IsSet());
    }
    GUICONTROL* five = g->Child(5);
    // Exact comparison is fine here: 0.25, -0.5, 2, 30 and 0.5 are all exact in binary floating
    // point and reach the child without arithmetic.
    EXPECT_EQ(five->relScreenPos.x, 0.25f);
    EXPECT_EQ(five->relScreenPos.y, -0.5f);
    EXPECT_EQ(five->relSize.x, 2.0f);
    EXPECT_EQ(five->relOrientation, 30.0f);
    EXPECT_EQ(five->relZSort, 7);
    EXPECT_EQ(five->relOpacity, 0.5f);
    EXPECT_FALSE(five->GetVisible());
    EXPECT_TRUE(five->GetEnabled());
    EXPECT_FALSE(g->Child(6)->GetEnabled());
    // Take also empties the capture, so the next Take holds just the messages of the refused add.
    EXPECT_TRUE(w.errors.Take().empty());

    EXPECT_FALSE(Command(*g, GUIGROUP::s_commands, "AddControl", {Str("more"), Str("GGRP:cell"), V2(0, 0), Int(0)}).GetBool());
    std::vector<std::string> errors = w.errors.Take();
    ASSERT_FALSE(errors.empty());
    // Fixes the first message alone; the refused add may report more after it.
    EXPECT_EQ(errors.front(), "GUIGROUP::AddControl - Max controls reached!");

    // Slot 9 becomes the one free slot, so the next add has to land there. The values checked
    // below are the command's fourth argument (z sort 3) and its sixth (size 2 by 2).
    Command(*g, GUIGROUP::s_commands, "CloseControl", {Str("c9")});
    EXPECT_TRUE(Command(*g, GUIGROUP::s_commands, "AddControl", {Str("more"), Str("GGRP:cell"), V2(0.1f, 0.2f), Int(3), Int(1), V2(2, 2)})
                    .GetBool());
    EXPECT_STREQ(g->Child(9)->GetName(), "more");
    EXPECT_EQ(g->Child(9)->relZSort, 3);
    EXPECT_EQ(g->Child(9)->relSize.x, 2.0f);
}

// The slots' check: a child in two slots or above the used ones, one of another parent, a closed
// one left in its slot and a used count past the group are each named and undone; the test build
// stops at the next child to leave while one stands.
TEST(GuiGroupSlots, ValidateFindsChildrenOutOfTheirSlots)
{
    GUIWORLD w;
    w.Group("cell");
    Filled(w, "screen", 3);
    w.gui->SetScreen("screen");
    GUIGROUP* g = w.Screen();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->childCount, 3);
    const char* why = nullptr;
    ASSERT_TRUE(g->Validate(&why)) << why;
    // Kept so that the cases can put the right pointers back. With three children the used slots
    // are 0 to 2, which makes slot 5 one above the used ones.
    GUICONTROL* first = g->children[0];
    GUICONTROL* last = g->children[2];
    // One way to break the group: why is the exact text Validate must give, brk does the damage
    // and mend undoes it. Since all cases share one group, a mend that left something behind would
    // make the following case fail for the wrong reason.
    struct CASE {
        const char* why;
        std::function<void()> brk, mend;
    };
    const CASE cases[] = {
        {"a slot above the used ones holds a child", [&] { g->children[5] = first; }, [&] { g->children[5] = nullptr; }},
        {"a child sits in two slots", [&] { g->children[2] = first; }, [&] { g->children[2] = last; }},
        {"a child names another parent", [&] { first->parent = last; }, [&] { first->parent = g; }},
        {"a closed child holds its slot", [&] { last->closed = 1; }, [&] { last->closed = 0; }},
        {"the used slots run outside the group", [&] { g->childCount = GUIGROUP::kMaxChildren + 1; },
         [&] { g->childCount = 3; }},
    };
    for (const CASE& c : cases) {
        c.brk();
        EXPECT_FALSE(g->Validate(&why)) << c.why;
        EXPECT_STREQ(why, c.why);
        c.mend();
        // Validating again after the mend proves that the damage just undone was the sole cause of
        // the refusal.
        EXPECT_TRUE(g->Validate(&why)) << why;
    }
    // The check after a removal exists in builds with asserts on; elsewhere the statement would
    // not die and the death test would fail.
    if (VSK_ASSERTS_ON) {
        // The threadsafe style starts the test program again for the dying statement instead of
        // going on from a bare fork, which matters when other threads may be running.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(
            {
                g->children[7] = first;
                last->CloseControl();
            },
            "a group's child slots are broken after a removal");
    }
}

// A bad entry costs its own child and nothing else: the remaining entries are still built, and the
// group itself stays on screen.
TEST(GuiGroupBuild, MissingAndRecursiveEntriesAreSkipped)
{
    GUIWORLD w;
    w.Group("cell");
    GUIGROUPMASTER* t = Filled(w, "screen", 4);
    t->SetControl(1, GUIWORLD::Text("GGRP:nowhere"));
    t->SetControl(2, GUIWORLD::Text("GGRP:screen")); // itself
    // The inner group does not list itself but its parent's template. Without a check that looks
    // up through the parents, screen would build inner and inner would build screen without end.
    GUIGROUPMASTER* inner = w.Group("inner");
    inner->SetControl(0, GUIWORLD::Text("GGRP:screen")); // its parent's template
    inner->SetControl(1, GUIWORLD::Text("GGRP:cell"));
    t->SetControl(3, GUIWORLD::Text("GGRP:inner"));
    w.gui->SetScreen("screen");
    GUIGROUP* g = w.Screen();
    // The messages come in build order: entry 1 is not found, entry 2 names the screen itself, and
    // entry 3 builds inner, whose own entry 0 is then refused. The last two texts are equal
    // because both name the same template.
    EXPECT_EQ(w.errors.Take(), (std::vector<std::string>{"Control not found GGRP:nowhere",
                                                         "GUIGROUP::Init - recursive group template GGRP:screen",
                                                         "GUIGROUP::Init - recursive group template GGRP:screen"}));
    EXPECT_NE(g->FindControl("c0"), nullptr);
    auto* innerGroup = dynamic_cast<GUIGROUP*>(g->FindControl("c3"));
    ASSERT_NE(innerGroup, nullptr);
    EXPECT_EQ(OpenChildren(*innerGroup), 1);
    // Of four entries two are left, c0 and c3; the skipped ones leave no open child behind.
    EXPECT_EQ(OpenChildren(*g), 2);
}

// Two children whose names differ in case alone show which lookups tell them apart.
TEST(GuiGroupCommands, FindIgnoresCaseCloseDoesNot)
{
    GUIWORLD w;
    w.Group("cell");
    GUIGROUPMASTER* t = Filled(w, "screen", 2);
    t->SetControlName(0, GUIWORLD::Text("ok"));
    t->SetControlName(1, GUIWORLD::Text("OK"));
    w.gui->SetScreen("screen");
    GUIGROUP* g = w.Screen();
    // Both names match when case is ignored, and the lower slot wins: asking for "OK" yields the
    // child in slot 0, which is named "ok".
    EXPECT_EQ(g->FindControl("OK"), g->Child(0));
    EXPECT_TRUE(Command(*g, GUIGROUP::s_commands, "HasControl", {Str("Ok")}).GetBool());
    EXPECT_TRUE(Command(*g, GUIGROUP::s_commands, "CloseControl", {Str("ok")}).GetBool());
    EXPECT_EQ(g->Child(0), nullptr);
    // The child named "OK" has to outlive the closing of "ok", in its own slot and still open.
    ASSERT_NE(g->Child(1), nullptr);
    EXPECT_STREQ(g->Child(1)->GetName(), "OK");
    EXPECT_FALSE(g->Child(1)->Closed());
}

// The replacement takes over name and placement of the old child but not its slot: with slot 0
// emptied first, the child of slot 2 is replaced by one in slot 0.
TEST(GuiGroupCommands, ReplaceCopiesPlacementIntoTheFirstFreeSlot)
{
    GUIWORLD w;
    w.Group("cell");
    w.Group("other");
    GUIGROUPMASTER* t = Filled(w, "screen", 3);
    t->SetControlPos(2, VECTOR2(0.3f, 0.4f));
    t->SetControlOpacity(2, 0.25f);
    w.gui->SetScreen("screen");
    GUIGROUP* g = w.Screen();
    Command(*g, GUIGROUP::s_commands, "CloseControl", {Str("c0")});
    GUICONTROL* old = g->Child(2);
    // These three values are changed on the live child, while position and opacity came from the
    // template entry. A replacement that read the entry again would miss them, so the copy must be
    // taken from the child itself.
    old->SetRelOrientation(45.0f);
    old->SetRelZSort(9);
    old->SetEnabled(false);

    EXPECT_TRUE(Command(*g, GUIGROUP::s_commands, "ReplaceControl", {Str("c2"), Str("GGRP:other")}).GetBool());
    // The old child is read after its removal, so a closed control has to stay in memory at least
    // until the command has returned.
    EXPECT_TRUE(old->Closed());
    GUICONTROL* fresh = g->Child(0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->Template()->ShortName(), "other");
    EXPECT_STREQ(fresh->GetName(), "c2");
    EXPECT_EQ(fresh->relScreenPos.x, 0.3f);
    EXPECT_EQ(fresh->relScreenPos.y, 0.4f);
    EXPECT_EQ(fresh->relOpacity, 0.25f);
    EXPECT_EQ(fresh->relOrientation, 45.0f);
    EXPECT_EQ(fresh->relZSort, 9);
    EXPECT_FALSE(fresh->GetEnabled());
    EXPECT_TRUE(fresh->id.IsSet());

    // A failed replacement keeps the child.
    EXPECT_FALSE(Command(*g, GUIGROUP::s_commands, "ReplaceControl", {Str("c1"), Str("GGRP:nowhere")}).GetBool());
    // Two different failures: above, the child exists but the new template does not; here there is
    // no such child. Each has its own message, and neither may close anything.
    EXPECT_FALSE(Command(*g, GUIGROUP::s_commands, "ReplaceControl", {Str("nobody"), Str("GGRP:other")}).GetBool());
    EXPECT_EQ(w.errors.Take(), (std::vector<std::string>{"Could not add control to replace c1 GGRP:nowhere",
                                                         "Could not find control nobody that should be replaced"}));
    ASSERT_NE(g->FindControl("c1"), nullptr);
    EXPECT_FALSE(g->FindControl("c1")->Closed());
}

// A group command runs for an index that holds a script, on a group that is both visible and
// enabled. Other indexes give false and run nothing.
TEST(GuiGroupCommands, RunCmdRefusesBadIndexesAndHiddenGroups)
{
    GUIWORLD w;
    GUIGROUPMASTER* t = w.Group("screen");
    t->SetGroupCommand(0, GUIWORLD::Script("first"));
    t->SetGroupCommand(3, GUIWORLD::Script("last"));
    // Indexes 4 and -1 lie just outside the commands that can be run, 0 to 3. Scripts are offered
    // for them too, so that a missing bounds check would show up as a run.
    t->SetGroupCommand(4, GUIWORLD::Script("beyond"));
    t->SetGroupCommand(-1, GUIWORLD::Script("before"));
    w.gui->SetScreen("screen");
    GUIGROUP* g = w.Screen();
    // Drops whatever ran while the screen was being built, so that the first run recorded below is
    // that of index 0.
    w.interpreter->runs.clear();
    struct CASE {
        int32_t index;
        bool ran;
    };
    // Index 1 is in range but has no script and is refused like the ones outside. The last index,
    // -32768, is the lowest 16-bit value and tests a far negative number.
    for (const CASE& c : {CASE{0, true}, CASE{3, true}, CASE{1, false}, CASE{4, false}, CASE{-1, false},
                          CASE{-32768, false}}) {
        SCOPED_TRACE(c.index);
        // Read anew in each round, because EvalCmd at the end of the previous one may have added
        // runs of its own.
        const size_t before = w.interpreter->runs.size();
        EXPECT_EQ(Command(*g, GUIGROUP::s_commands, "RunCmd", {Int(c.index)}).GetBool(), c.ran);
        EXPECT_EQ(w.interpreter->runs.size(), before + (c.ran ? 1 : 0));
        EXPECT_EQ(Command(*g, GUIGROUP::s_commands, "EvalCmd", {Int(c.index)}).Kind() == SRKIND::STRING, c.ran);
    }
    EXPECT_EQ(w.interpreter->runs.front().text, "first");
    // The script is run in the name of the group, whose id the interpreter receives as context.
    EXPECT_EQ(w.interpreter->runs.front().context, g->id);

    g->SetVisible(false);
    EXPECT_FALSE(Command(*g, GUIGROUP::s_commands, "RunCmd", {Int(0)}).GetBool());
    // Shown again before it is disabled, so that the second refusal can come from the enabled flag
    // alone.
    g->SetVisible(true);
    g->SetEnabled(false);
    EXPECT_FALSE(Command(*g, GUIGROUP::s_commands, "RunCmd", {Int(0)}).GetBool());
}

TEST(GuiGroupCommands, OverrideControlRefusesSlotsOutsideTheGroup)
{
    GUIWORLD w;
    w.Group("cell");
    Filled(w, "screen", 2);
    w.gui->SetScreen("screen");
    GUIGROUP* g = w.Screen();
    // Slots run from 0 to 31, so 32 is the first one past the end; 40 lies further out and -1
    // below the start.
    for (int32_t slot : {32, 40, -1}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(Command(*g, GUIGROUP::s_commands, "OverrideControl", {Int(slot), Str("GGRP:cell")}).GetBool());
        EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"GUIGROUP::OverrideControl - Invalid Slot"});
    }
    GUICONTROL* old = g->Child(1);
    // On a taken slot the command closes the child that was there and puts the new one, registered
    // with an id, in its place.
    EXPECT_TRUE(Command(*g, GUIGROUP::s_commands, "OverrideControl", {Int(1), Str("GGRP:cell")}).GetBool());
    EXPECT_TRUE(old->Closed());
    EXPECT_TRUE(g->Child(1)->id.IsSet());
    // Called directly instead of through the command, AddChild makes its own slot check and
    // reports it under another name, so a caller in code is covered too.
    EXPECT_EQ(g->AddChild(g->templateId, -1), nullptr);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"GUIGROUP::AddControl - Invalid slot"});
}

// Walks over a group's children stop at the highest slot ever used: a child there, with empty
// slots below it, still takes every change that passes down, is found, updated and closed.
TEST(GuiGroupWalks, AChildInTheHighestUsedSlotTakesEveryWalk)
{
    GUIWORLD w;
    w.Group("cell");
    Filled(w, "screen", 2);
    w.gui->SetScreen("screen");
    GUIGROUP* g = w.Screen();
    // Slots 2 to 19 stay empty. The group now has three children, in slots 0, 1 and 20, but its
    // childCount is 20 + 1 = 21: the count is the end of the used slots and not the number of
    // children.
    ASSERT_TRUE(Command(*g, GUIGROUP::s_commands, "OverrideControl", {Int(20), Str("GGRP:cell")}).GetBool());
    GUICONTROL* far = g->Child(20);
    ASSERT_NE(far, nullptr);
    far->SetName("far");
    EXPECT_EQ(g->childCount, 21);
    // The range covers the empty slots as well, so a loop over UsedSlots has to skip null
    // pointers.
    EXPECT_EQ(g->UsedSlots().end() - g->UsedSlots().begin(), 21);
    for (int32_t i = 21; i < GUIGROUP::kMaxChildren; ++i)
        EXPECT_EQ(g->Child(i), nullptr) << i;
    // Slot 1 empties; the slots above it keep their children and the walks still reach slot 20.
    GUICONTROL* one = g->Child(1);
    one->CloseControl();
    EXPECT_EQ(g->Child(1), nullptr);
    EXPECT_EQ(g->FindControl("FAR"), far);
    EXPECT_EQ(g->FindControlExact("far"), far);
    EXPECT_EQ(g->FindControlRecursive("far"), far);

    // Placement, opacity and visibility pass down to it: its absolute values, read (and kept)
    // before, are worked out again from the group's new ones.
    far->SetRelScreenPos(VECTOR2(1.0f, 0.0f));
    const VECTOR2 at = far->GetAbsScreenPos();
    const VECTOR2 size = far->GetAbsSize();
    EXPECT_EQ(far->GetAbsOpacity(), 1.0f);
    g->SetRelSize(VECTOR2(0.5f, 0.5f));
    g->SetRelScreenPos(VECTOR2(0.25f, 0.0f));
    // Halving is exact in floating point, so the two sizes can be compared without a tolerance.
    EXPECT_EQ(far->GetAbsSize().x, size.x * 0.5f);
    EXPECT_NE(far->GetAbsScreenPos().x, at.x);
    EXPECT_EQ(far->GetAbsScreenPos().x, g->ChildScreenPos(VECTOR2(1.0f, 0.0f)).x);
    g->SetRelOpacity(0.5f);
    EXPECT_EQ(far->GetAbsOpacity(), 0.5f);
    g->SetVisible(false);
    EXPECT_FALSE(far->GetAbsVisible());
    g->SetVisible(true);
    g->SetEnabled(false);
    EXPECT_FALSE(far->GetAbsEnabled());
    g->SetEnabled(true);
    EXPECT_TRUE(far->GetAbsEnabled());

    // A new child takes the free slot below, not one above the highest used.
    GUICONTROL* refill = g->AddControlFromTemplate(g->Child(0)->templateId);
    // Slot 1 was emptied above and lies below the end of the used slots, so filling it leaves
    // childCount at 21.
    EXPECT_EQ(refill, g->Child(1));
    EXPECT_EQ(g->childCount, 21);

    // Closing the group closes the child in its highest slot too.
    w.gui->SetScreen("");
    // Both pointers are read right after the screen was closed, with no frame in between; closed
    // controls must not be freed within SetScreen itself.
    EXPECT_TRUE(far->Closed());
    EXPECT_TRUE(refill->Closed());
    EXPECT_TRUE(w.errors.Take().empty());
}

// Adds controls from code: first the popup by its fixed template name, before and after that
// template exists, then a control by template id.
TEST(GuiGroupCommands, InvitationPopupAndAddingByTemplateId)
{
    GUIWORLD w;
    GUILAYER* main = w.gui->MainLayer();
    // No template for the popup exists yet. The call still creates the layer's group from the base
    // screen, and then reports that the popup could not be added to it.
    main->AddInvitationPopup(VECTOR2(0.5f, 0.25f), VECTOR2(0.5f, 0.5f), 0.75f);
    ASSERT_NE(main->group, nullptr); // the empty screen, shown first
    EXPECT_STREQ(main->group->Template()->ShortName(), kBaseScreen);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{
                                   "GUIGROUP::AddNewControl - Could not add control _invitationReceived "
                                   "(GGRP:invitationReceived) to main"});

    w.Group("invitationReceived");
    main->AddInvitationPopup(VECTOR2(0.5f, 0.25f), VECTOR2(0.5f, 0.5f), 0.75f);
    GUICONTROL* popup = main->group->FindControl("_invitationReceived");
    ASSERT_NE(popup, nullptr);
    // The caller passes position, size and opacity; the z sort of 160 is set by the popup call
    // itself.
    EXPECT_EQ(popup->relZSort, 160);
    EXPECT_EQ(popup->relScreenPos.y, 0.25f);
    EXPECT_EQ(popup->relSize.x, 0.5f);
    EXPECT_EQ(popup->relOpacity, 0.75f);
    EXPECT_TRUE(popup->id.IsSet());

    GUICONTROL* byId = main->group->AddNewControl(popup->templateId, "twin", VECTOR2(0.1f, 0.1f), 0.5f, 4);
    ASSERT_NE(byId, nullptr);
    // The 0.5 passed above is not a size: a control added this way starts at a relative size of 1.
    EXPECT_EQ(byId->relSize.x, 1.0f);
    EXPECT_EQ(byId->relZSort, 4);
    // An unset id names no template, so the result is null and the message carries the control's
    // name alone.
    EXPECT_EQ(main->group->AddNewControl(SAFEID(), "none", VECTOR2(), 1.0f, 0), nullptr);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"GUIGROUP::AddNewControl - Could not add control none to main"});
}

// The entry the random draw picks among n filled ones, with the generator seeded as given.
int32_t Draw(uint32_t seed, int32_t n)
{
    SeedRandom(seed);
    // This must stay the same arithmetic, in float and in the same order, as the group's own draw.
    // With n = 3 a value of 16384 gives 0.5 * 3 = 1.5, so entry 1; up to 32767 the quotient stays
    // below 1 and the index below n.
    return int32_t(float(Random15()) / 32768.0f * float(n));
}

// In random mode a group holds one child, made from a drawn entry. The test predicts the draws by
// seeding the same generator, so a change in how many numbers a build or reload takes will break
// it.
TEST(GuiGroupRandom, BuildsOneEntryAndReloadReachesEveryEntry)
{
    GUIWORLD w;
    w.Group("cell");
    GUIGROUPMASTER* t = Filled(w, "screen", 3);
    t->SetRandomResource(true);
    for (uint32_t seed : {1u, 70001u, 12345678u}) {
        SCOPED_TRACE(seed);
        const int32_t expected = Draw(seed, 3);
        // Working out the expected entry used up a number, so the generator is set back before the
        // group makes its own draw.
        SeedRandom(seed);
        w.gui->SetScreen("screen");
        GUIGROUP* g = w.Screen();
        EXPECT_EQ(OpenChildren(*g), 1);
        EXPECT_EQ(g->randomEntry, expected);
        // The group remembers the child by id, not by pointer; the child's name tells which entry
        // it was made from.
        EXPECT_EQ(g->randomChild, g->FindControl(("c" + std::to_string(expected)).c_str())->id);
    }

    // Reloading draws over all three entries: each one, the last included, is reached.
    GUIGROUP* g = w.Screen();
    std::vector<int> reached(3, 0);
    // One seed, forty reloads: the draws are the generator's next forty values.
    std::vector<int32_t> draws;
    SeedRandom(99);
    for (int i = 0; i < 40; ++i)
        draws.push_back(int32_t(float(Random15()) / 32768.0f * 3.0f));
    // Back to the start of the sequence just recorded. Every reload must take one number from it,
    // or all later expectations would be shifted.
    SeedRandom(99);
    for (int32_t expected : draws) {
        const int32_t before = g->randomEntry;
        EXPECT_TRUE(Command(*g, GUIGROUP::s_commands, "RandomReload", {}).GetBool());
        EXPECT_EQ(g->randomEntry, expected);
        EXPECT_EQ(OpenChildren(*g), 1);
        // A draw of the entry already shown does not prove that a reload can get there, so just
        // the changes are counted.
        if (expected != before)
            ++reached[size_t(expected)];
        // The id has to lead to the new child and not to the one the reload closed.
        EXPECT_EQ(w.gui->GetControlById(g->randomChild), g->FindControl(("c" + std::to_string(expected)).c_str()));
    }
    EXPECT_GT(reached[0], 0);
    EXPECT_GT(reached[1], 0);
    EXPECT_GT(reached[2], 0);

    GUIGROUPMASTER* single = Filled(w, "single", 1);
    single->SetRandomResource(true);
    w.gui->SetScreen("single");
    // With a single entry there is nothing else to draw, so the command answers false.
    EXPECT_FALSE(Command(*w.Screen(), GUIGROUP::s_commands, "RandomReload", {}).GetBool());
}

// Texts of the scripts in the order they ran. The interpreter's callback appends to it, so it is
// emptied before a stretch of frames is checked.
std::vector<std::string> g_events;

TEST(GuiGroupUpdate, ScriptsChildrenBehavioursAndTracksInOrder)
{
    GUIWORLD w;
    GUIGROUPMASTER* cell = w.Group("cell");
    cell->SetOnStepCommand(GUIWORLD::Script("child step"));
    GUIGROUPMASTER* t = Filled(w, "screen", 4);
    // An entry without a control gives no child, and those after it move down: entries 0, 2 and 3
    // land in slots 0, 1 and 2. That is why "child step" is expected three times.
    t->SetControl(1, GUIWORLD::Text(""));
    t->SetOnActivateCommand(GUIWORLD::Script("activate"));
    t->SetOnStepCommand(GUIWORLD::Script("step"));
    t->SetOnDeactivateCommand(GUIWORLD::Script("deactivate"));
    t->SetTimeSpace(GUICONTROL::TIME_GAME);
    t->SetTrack(GUIWORLD::Text("intro"));
    t->SetControlTrack(0, GUIWORLD::Text("glow"));
    t->SetControlTrack(1, GUIWORLD::Text("glow")); // no control: counts for k, plays nothing
    // No effect template of this name is made, so this track plays nothing although its control
    // exists.
    t->SetControlTrack(2, GUIWORLD::Text("missing"));
    t->SetControlTrack(3, GUIWORLD::Text("glow"));
    w.effects->CreateAndAddMaster("glow");
    w.gui->SetScreen("screen");
    GUIGROUP* g = w.Screen();
    EXPECT_EQ(g->timeSpace, GUICONTROL::TIME_GAME);
    // Queued before the frame, so the behaviour is already waiting when the step script runs.
    // Finding the opacity still at 1 in that script proves the order.
    BEHAVIOR2OBJECT::QueueBehavior("B2FadeTo", g, "1,0,1");

    g_events.clear();
    w.interpreter->onRun = [g](const RECORDINGINTERPRETER::RUN& run) {
        g_events.push_back(run.text);
        if (run.text == "step") {
            // Behaviours and Actualize come after the step script.
            g_events.push_back(g->relOpacity == 1.0f ? "opacity untouched" : "opacity moved");
        }
    };
    g->SetRelZSort(g->relZSort);
    w.Frame(0.25f, 0.0f);
    const std::vector<std::string> expected = {"activate", "child step", "child step", "child step", "step",
                                               "opacity untouched"};
    EXPECT_EQ(g_events, expected);
    // The frame has dealt with the pending changes and cleared their bits, so nothing is left over
    // for the following one.
    EXPECT_EQ(g->dirty & GUICONTROL::CHANGED_ALL, 0u);
    // Five tracks are set but three play: the group's own, then those of entries 0 and 3.
    ASSERT_EQ(w.effects->calls.size(), 3u);
    EXPECT_EQ(w.effects->calls[0].name, "intro");
    EXPECT_EQ(w.effects->calls[0].id, g->id);
    EXPECT_EQ(w.effects->calls[0].track, 0);
    EXPECT_EQ(w.effects->calls[1].name, "glow");
    EXPECT_EQ(w.effects->calls[1].id, g->Child(0)->id);
    EXPECT_EQ(w.effects->calls[1].track, 0);
    EXPECT_EQ(w.effects->calls[2].id, g->FindControl("c3")->id); // entry 3, in array slot 2
    // The track number is the entry's index, 3, and not the child's slot, 2.
    EXPECT_EQ(w.effects->calls[2].track, 3);

    // Activation once; tracks once per template: a second group of it plays none.
    g_events.clear();
    w.Frame(0.25f, 0.0f);
    EXPECT_EQ(g_events.front(), "child step");
    w.gui->FindLayer("main")->DisplayGroup("screen");
    w.Frame(0.25f, 0.0f);
    EXPECT_EQ(w.effects->calls.size(), 3u);

    // Pause, play and stop reach both effects.
    GUIGROUP* second = w.Screen();
    // This group has played no tracks and so has no effects of its own. Made-up ids with the
    // serials 100 and 101 stand for them and can be told apart in the recorded calls.
    second->trackFx = SAFEID(100, 1, SAFEID_RESOURCE);
    second->controlTrackFx = SAFEID(101, 2, SAFEID_RESOURCE);
    for (const char* command : {"PauseKeyFx", "PlayKeyFx", "StopKeyFx"})
        EXPECT_TRUE(Command(*second, GUIGROUP::s_commands, command, {}).GetBool());
    std::vector<std::string> calls;
    // Starts at 3 to pass over the calls of the first frame. PlayKeyFx shows up as a restart, and
    // each command reaches the group's effect before the one of its controls.
    for (size_t i = 3; i < w.effects->calls.size(); ++i)
        calls.push_back(w.effects->calls[i].what + std::to_string(w.effects->calls[i].id.serial));
    EXPECT_EQ(calls, (std::vector<std::string>{"pause100", "pause101", "restart100", "restart101", "stop100",
                                               "stop101"}));
}

} // namespace
