// Clickable controls: key-binding texts, the registered state and the layers' clickable counts,
// the input layer, the mouse-area test, replicated pad buttons, cursor overrides and clicks
// that tell their scripts which device acted.
#include "ClickWorld.h"

#include "Resources/files/EntityFile.h"
#include "gui/controls/GuiClickable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace guitest;

namespace {

// Index 0 holds the bindings for the active state and 1 those for focus. Codes come out in
// ascending order, not in the order of the text, so expected lists must be sorted.
std::vector<int32_t> Codes(const GUICLICKABLEMASTER& t, int index)
{
    std::vector<int32_t> out;
    for (const auto& [code, script] : t.keyBindings[index])
        out.push_back(code);
    return out;
}

// The codes are in ascending order and the errors in the order of the lines that caused them.
struct BINDINGCASE {
    const char* text;
    bool standardLayout;
    std::vector<int32_t> codes;
    std::vector<std::string> errors;
};

TEST(GuiKeyBindings, TextsBindTheirCodesAndReportBadLines)
{
    // A leading minus adds 2048 for release, so -esc is 27 + 2048 = 2075, while a minus alone is
    // the minus key. The layout flag swaps the codes of buta and butb. Spaces are not trimmed, so
    // " a" and "a " are unknown names. Blank lines are skipped silently, and a bad line does not
    // stop the ones after it.
    const BINDINGCASE cases[] = {
        {"a=X\n-esc=Y", true, {65, 2075}, {}},
        {"ENTER=go", true, {13}, {}},
        {"enter=go", true, {13}, {}},
        {"x=go", true, {88}, {}},
        {"f12=go", true, {123}, {}},
        {"F1=go", true, {112}, {}},
        {"f13=go", true, {}, {"invalid key name in key bindings line! GGRP:keys f13=go"}},
        {"shift=go", true, {0x10000}, {}},
        {"but1=go", true, {1035}, {}},
        {"buta=go", true, {1024}, {}},
        {"buta=go", false, {1025}, {}},
        {"butb=go", true, {1025}, {}},
        {"butb=go", false, {1024}, {}},
        {"-=go", true, {'-'}, {}},
        {"butstart\na=go", true, {65}, {"Master:keys - invalid format in key bindings! 'butstart'"}},
        {" a=X", true, {}, {"invalid key name in key bindings line! GGRP:keys  a=X"}},
        {"a =X\n\n\nb=Y", true, {66}, {"invalid key name in key bindings line! GGRP:keys a =X"}},
        {"=X", true, {}, {"invalid key name in key bindings line! GGRP:keys =X"}},
    };
    for (const BINDINGCASE& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh world for each case keeps bindings and reported errors from leaking into the
        // next.
        CLICKWORLD w;
        // The layout has to be set before the text, because the text is turned into codes as soon
        // as it is set.
        w.input.standardLayout = c.standardLayout;
        GUIGROUPMASTER* t = w.Group("keys");
        t->SetKeyBindingsActive(GUIWORLD::Text(c.text));
        EXPECT_EQ(Codes(*t, 0), c.codes);
        // Setting the active text must not touch the focus bindings.
        EXPECT_TRUE(t->keyBindings[1].empty());
        EXPECT_EQ(w.errors.Take(), c.errors);
    }
}

// Names are the given bytes only: cut from a longer text, prefixes and extensions of a name,
// the function keys' numbers and the release mark.
TEST(GuiKeyBindings, KeyNamesAreReadForTheirLengthOnly)
{
    // The text may run on past the length, and the reader must stop there. A code of 0 means that
    // the bytes name no key.
    struct NAMECASE {
        const char* text;
        size_t length;
        bool standardLayout;
        int32_t code;
    };
    // Function keys are 111 plus their number, 1 to 12, without leading zeros: f9 is 120 and f12
    // is 123. So "f123" cut to three bytes is f12, but at four bytes it is nothing. In "--" the
    // first minus is the release mark and the second the key.
    const NAMECASE cases[] = {
        {"downtown", 4, true, 40},
        {"downtown", 3, true, 0},
        {"shifty", 5, true, 0x10000},
        {"shifty", 6, true, 0},
        {"UP", 2, true, 38},
        {"u", 1, true, 'U'},
        {"escape", 3, true, 27},
        {"butaxe", 4, false, 1025},
        {"butb", 4, false, 1024},
        {"but", 3, true, 0},
        {"f1", 2, true, 112},
        {"F9", 2, true, 120},
        {"f10", 3, true, 121},
        {"f12", 3, true, 123},
        {"f123", 3, true, 123},
        {"f123", 4, true, 0},
        {"f13", 3, true, 0},
        {"f0", 2, true, 0},
        {"f01", 3, true, 0},
        {"f1x", 3, true, 0},
        {"fa", 2, true, 0},
        {"-f3", 3, true, 114 + kKeyRelease},
        {"-homeward", 5, true, 1034 + kKeyRelease},
        {"-", 1, true, '-'},
        {"--", 2, true, '-' + kKeyRelease},
        {"up", 0, true, 0},
    };
    for (const NAMECASE& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.length));
        EXPECT_EQ(KeyBindingCode(c.text, c.length, c.standardLayout), c.code);
    }
}

// Every key name, written in lower and upper case, with one byte more and one less, and
// released: a name is found only at its own length, whatever the lengths of the others.
TEST(GuiKeyBindings, EveryNameIsFoundAtItsLengthInEitherCase)
{
    // Two pairs are synonyms: butlb and butls share 1032, butrb and butrs share 1033. The codes
    // for buta and butb hold for the standard layout, which all calls below pass.
    const std::pair<std::string, int32_t> names[] = {
        {"up", 38},           {"down", 40},          {"left", 37},      {"right", 39},
        {"shift", kKeyShift}, {"ctrl", kKeyCtrl},    {"alt", kKeyAlt},  {"enter", 13},
        {"esc", 27},          {"tab", 9},            {"space", 32},     {"butstart", kPadButtonStart},
        {"butback", kPadButtonBack}, {"home", 1034}, {"butx", 1026},    {"buty", 1027},
        {"butlt", 1030},      {"butrt", 1031},       {"butlb", 1032},   {"butls", 1032},
        {"butrb", 1033},      {"butrs", 1033},       {"but1", 1035},    {"but2", 1036},
        {"buta", kPadButtonA}, {"butb", kPadButtonA + 1},
    };
    for (const auto& [name, code] : names) {
        SCOPED_TRACE(name);
        std::string upper = name;
        // The names are plain ASCII, so no char is negative when it reaches toupper.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
        EXPECT_EQ(KeyBindingCode(name.c_str(), name.size(), true), code);
        EXPECT_EQ(KeyBindingCode(upper.c_str(), upper.size(), true), code);
        const std::string longer = name + "x";
        EXPECT_EQ(KeyBindingCode(longer.c_str(), longer.size(), true), 0);
        // Cutting "up" leaves "u", which is a valid key with the code of U, so the shortest name
        // is left out.
        if (name.size() > 2) { // one byte is a character key
            EXPECT_EQ(KeyBindingCode(name.c_str(), name.size() - 1, true), 0);
        }
        const std::string released = "-" + upper;
        EXPECT_EQ(KeyBindingCode(released.c_str(), released.size(), true), code + kKeyRelease);
    }
    // The first is longer than any name in the table. The second has the length of "butstart" but
    // the start of "butback", so matching on length or on prefix alone would accept it.
    EXPECT_EQ(KeyBindingCode("butstartx", 9, true), 0);
    EXPECT_EQ(KeyBindingCode("butbacks", 8, true), 0);
}

TEST(GuiKeyBindings, ALaterLineReplacesACopyParsesAgainAndANewTextStartsAfresh)
{
    CLICKWORLD w;
    GUIGROUPMASTER* t = w.Group("keys");
    t->SetKeyBindingsOnFocus(GUIWORLD::Text("a=first\nA=second\nup=third"));
    // "a" and "A" give the same code 65, so the second line replaces the first and three lines
    // leave two bindings.
    ASSERT_EQ(Codes(*t, 1), (std::vector<int32_t>{38, 65}));
    EXPECT_EQ(t->keyBindings[1].at(65).source.CStr(), std::string("second"));

    GUIGROUPMASTER* copy = w.Group("copy");
    // An old binding in the target shows that copying replaces the whole set: z must be gone
    // afterwards, not merged with the new ones.
    copy->SetKeyBindingsOnFocus(GUIWORLD::Text("z=old"));
    ASSERT_TRUE(copy->CopyFrom(t));
    EXPECT_EQ(Codes(*copy, 1), (std::vector<int32_t>{38, 65}));
    EXPECT_EQ(copy->keyBindings[1].at(38).source.CStr(), std::string("third"));

    // Codes from the earlier text are dropped, not kept beside the new one.
    t->SetKeyBindingsOnFocus(GUIWORLD::Text("esc=quit"));
    EXPECT_EQ(Codes(*t, 1), (std::vector<int32_t>{27}));
    EXPECT_TRUE(w.errors.Take().empty());
}

TEST(GuiKeyBindings, ADamagedTemplateFileBindsItsGoodLinesOnly)
{
    CLICKWORLD w;
    // The reader is a static pointer shared by the whole test program. It is put back right after
    // loading, and the check in between is an EXPECT, which does not return early and skip the
    // restore.
    const auto saved = RESOURCEMANAGER::s_entityReader;
    RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
    EXPECT_TRUE(w.groups->LoadMasters(VOSSIK_SOURCE_DIR "/tests/gui/fixtures/corrupt_bindings"));
    RESOURCEMANAGER::s_entityReader = saved;
    const std::vector<std::string> errors = w.errors.Take();
    const std::string longScript(600, 'x');
    // The reporter cuts long lines short: the long one is known by its start.
    const std::vector<std::string> expected = {
        "Master:keys - invalid format in key bindings! 'butstart'",
        "invalid key name in key bindings line! GGRP:keys  b=spaced",
        "invalid key name in key bindings line! GGRP:keys =nothing",
        "invalid key name in key bindings line! GGRP:keys zzxxxxxxxx",
        "invalid key name in key bindings line! GGRP:keys -x-=odd",
    };
    // Further errors may follow the ones listed. This guards the indexing in the loop, which
    // compares only the start of each message.
    ASSERT_GE(errors.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(errors[i].substr(0, expected[i].size()), expected[i]);

    GUIGROUPMASTER* t = w.Template("keys");
    ASSERT_NE(t, nullptr);
    // In ascending order: minus is 45, A is 65, f1 is 112, and released esc is 27 + 2048 = 2075.
    // The script of the last must survive at its full 600 units.
    EXPECT_EQ(Codes(*t, 0), (std::vector<int32_t>{'-', 'A', 112, 2075}));
    EXPECT_EQ(t->keyBindings[0].at(2075).source.CStr(), longScript);
    // 2086 is 38 + 2048, the release of the up key.
    EXPECT_EQ(Codes(*t, 1), (std::vector<int32_t>{2086}));

    // A NaN mouse area is no area; a NaN speed does not move the cursor.
    CURSORMASTER* broken = CURSORMANAGER::FindCursor("broken");
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->GetInputDevices(), 0x1ff);
    t->SetCursor(GUIWORLD::Text("broken"));
    // Bindings alone would make the control count as clickable, so they are removed to leave the
    // mouse area as the only possible reason.
    t->SetKeyBindingsActive(GUIWORLD::Text(""));
    t->SetKeyBindingsOnFocus(GUIWORLD::Text(""));
    CLICKWORLD::Place(w.screen, 0, "keys", "keys", VECTOR2(0, 0));
    w.Show();
    EXPECT_FALSE(w.Control("keys")->HasMouseArea());
    EXPECT_FALSE(w.Control("keys")->registered);
    t->SetKeyBindingsActive(GUIWORLD::Text("a=b"));
    // The control is already on screen. Changing its template does not by itself bring the
    // registered state up to date in this test, so the update is asked for.
    w.Control("keys")->UpdateClickableState();
    // The cursor becomes active only once the rebuild has found a clickable for it.
    CURSORMANAGER::FlushRebuilds();
    ASSERT_TRUE(broken->active);
    w.input.CreatePads(1);
    w.input.GetPad(0)->active = true;
    // A deflected stick makes Step compute a movement with the NaN speed; with the stick at rest
    // the case would prove little.
    w.input.GetPad(0)->axes[1] = -1000;
    broken->SetCursorPosition(VECTOR2(0.5f, 0.5f), true);
    broken->Step();
    // NaN compares unequal to everything, so this fails if the position was spoilt as well as if
    // it moved.
    EXPECT_EQ(broken->position.y, 0.5f);
}

// ---- registered state ----

TEST(GuiClickableState, WithoutMouseAreaOrBindingsNothingCountsWhateverTheVisibility)
{
    CLICKWORLD w;
    w.Group("plain")->SetMouseAreaSize(VECTOR2(0.0f, 0.0f));
    // One side of zero is enough to have no area, however wide the other is.
    w.Group("thin")->SetMouseAreaSize(VECTOR2(1.0f, 0.0f));
    CLICKWORLD::Place(w.screen, 0, "plain", "plain", VECTOR2(0, 0));
    CLICKWORLD::Place(w.screen, 1, "thin", "thin", VECTOR2(0.2f, 0));
    w.Show();
    GUILAYER* main = w.gui->MainLayer();
    // Visible comes round twice, so that returning from hidden is covered too, each time with the
    // control disabled and then enabled.
    for (bool visible : {true, false, true})
        for (bool enabled : {false, true}) {
            for (const char* name : {"plain", "thin"}) {
                w.Control(name)->SetVisible(visible);
                w.Control(name)->SetEnabled(enabled);
                EXPECT_FALSE(w.Control(name)->registered) << name;
            }
            EXPECT_EQ(main->clickableCount, 0);
        }
    // A layer without clickables cannot take input, so there is no input layer at all.
    EXPECT_EQ(w.gui->InputLayer(), nullptr);
}

TEST(GuiClickableState, HidingAParentGroupTakesEveryClickableDescendantOut)
{
    CLICKWORLD w;
    w.Button("button");
    GUIGROUPMASTER* panel = w.Group("panel");
    CLICKWORLD::Place(panel, 0, "button", "b0", VECTOR2(-0.2f, 0), VECTOR2(0.3f, 0.3f));
    CLICKWORLD::Place(panel, 1, "button", "b1", VECTOR2(0.2f, 0), VECTOR2(0.3f, 0.3f));
    GUIGROUPMASTER* inner = w.Group("inner");
    CLICKWORLD::Place(inner, 0, "button", "deep", VECTOR2(0, 0.3f));
    CLICKWORLD::Place(panel, 2, "inner", "inner", VECTOR2(0, 0), VECTOR2(1, 1));
    CLICKWORLD::Place(w.screen, 0, "panel", "panel", VECTOR2(0, 0), VECTOR2(0.5f, 0.5f));
    CLICKWORLD::Place(w.screen, 1, "button", "outside", VECTOR2(0.4f, 0.4f));
    w.Show();
    GUILAYER* main = w.gui->MainLayer();
    // b0, b1, deep and outside. The two groups have neither an area nor bindings and do not count
    // themselves.
    ASSERT_EQ(main->clickableCount, 4);
    EXPECT_EQ(w.gui->InputLayer(), main);

    w.Control("panel")->SetVisible(false);
    // Only "outside" remains: hiding reaches through "inner" down to "deep", though neither was
    // hidden directly.
    EXPECT_EQ(main->clickableCount, 1);
    for (const char* name : {"b0", "b1", "deep"})
        EXPECT_FALSE(w.Control(name)->registered) << name;
    EXPECT_TRUE(w.Control("outside")->registered);

    // Disabled while hidden, then shown: the descendants must stay out, as a clickable needs its
    // ancestors both visible and enabled. Enabling the panel then brings all three back.
    w.Control("panel")->SetEnabled(false);
    w.Control("panel")->SetVisible(true);
    EXPECT_EQ(main->clickableCount, 1);
    w.Control("panel")->SetEnabled(true);
    EXPECT_EQ(main->clickableCount, 4);

    w.Control("outside")->CloseControl();
    w.Control("panel")->CloseControl();
    // Closing takes controls out of the count, whether closed directly or along with their parent,
    // and the input layer goes with the last one.
    EXPECT_EQ(main->clickableCount, 0);
    EXPECT_EQ(w.gui->InputLayer(), nullptr);
}

TEST(GuiClickableState, TheNextLayerWithClickablesTakesOverAndEveryCursorIsMarked)
{
    CLICKWORLD w;
    w.Button("button");
    CLICKWORLD::Place(w.screen, 0, "button", "b", VECTOR2(0, 0));
    GUIGROUPMASTER* pause = w.Group("pauseScreen");
    CLICKWORLD::Place(pause, 0, "button", "p", VECTOR2(0, 0));
    GUILAYER* top = w.gui->CreateLayer("top", 200, true, 1);
    w.Show();
    CURSORMASTER* other = w.Cursor("other");
    ASSERT_TRUE(w.gui->DisplayGroup("top", "pauseScreen"));
    // As soon as the upper layer has a clickable it takes the input, and after the flush the
    // cursor lists only "p"; "b" below is still shown but out of reach.
    EXPECT_EQ(w.gui->InputLayer(), top);
    CURSORMANAGER::FlushRebuilds();
    ASSERT_EQ(w.Default()->clickables.size(), 1u);
    EXPECT_STREQ(w.Default()->clickables[0]->GetName(), "p");

    ASSERT_TRUE(w.gui->DisplayGroup("top", ""));
    EXPECT_EQ(w.gui->InputLayer(), w.gui->MainLayer());
    // Both cursors are marked, even the one that no control here uses, because a change of input
    // layer can alter any cursor's list. dirtyCount follows the marks and drops to 0 when they are
    // worked off.
    EXPECT_TRUE(w.Default()->needsRebuild);
    EXPECT_TRUE(other->needsRebuild);
    EXPECT_EQ(w.cursors->dirtyCount, 2);
    CURSORMANAGER::FlushRebuilds();
    EXPECT_EQ(w.cursors->dirtyCount, 0);
    ASSERT_EQ(w.Default()->clickables.size(), 1u);
    EXPECT_STREQ(w.Default()->clickables[0]->GetName(), "b");
}

// ---- mouse area ----

TEST(GuiClickableArea, EdgesAreInsideAndAZeroControlSizeHasNoArea)
{
    CLICKWORLD w;
    // Control at (0.5, 0.5) of size (1, 1); the area spans q.x 0..0.5, q.y -0.25..0.25 in
    // control-size units, so x 0.5..1.5 and y 0.25..0.75 on the screen.
    GUIGROUPMASTER* t = w.Button("wide", VECTOR2(0.5f, 0.5f));
    t->SetMouseAreaOffset(VECTOR2(0.25f, 0.0f));
    t->SetCtrlSize(VECTOR2(2.0f, 1.0f));
    CLICKWORLD::Place(w.screen, 0, "wide", "wide", VECTOR2(0, 0), VECTOR2(1, 1));
    w.Show();
    GUICLICKABLE* c = w.Control("wide");
    struct CASE {
        VECTOR2 p;
        bool inside;
    };
    // The edge values 0.25, 0.5, 0.75, 1 and 1.5 are exact in binary, so the boundary tests do not
    // hang on rounding. Just outside, 1.51 gives (1.51 - 0.5) / 2 = 0.505, over the limit of 0.5.
    const CASE cases[] = {
        {{0.5f, 0.5f}, true},  {{1.5f, 0.5f}, true},  {{1.0f, 0.25f}, true}, {{1.0f, 0.75f}, true},
        {{0.5f, 0.25f}, true}, {{1.5f, 0.75f}, true}, {{0.49f, 0.5f}, false}, {{1.51f, 0.5f}, false},
        {{1.0f, 0.24f}, false}, {{1.0f, 0.76f}, false},
    };
    for (const CASE& k : cases)
        EXPECT_EQ(c->IsInMouseArea(k.p), k.inside) << k.p.x << ", " << k.p.y;

    // The size is changed on the template and the live control follows. The first point lay inside
    // before. The second is the control's own position, where dividing by the zero size would mean
    // 0 / 0.
    for (VECTOR2 zero : {VECTOR2(0.0f, 1.0f), VECTOR2(2.0f, 0.0f)}) {
        t->SetCtrlSize(zero);
        EXPECT_FALSE(c->IsInMouseArea(VECTOR2(1.0f, 0.5f)));
        EXPECT_FALSE(c->IsInMouseArea(VECTOR2(0.5f, 0.5f)));
    }
}

// ---- bindings, cursors, clicks ----

TEST(GuiClickableBindings, ReplicatedDefaultButtonsRunTheABindingForStart)
{
    CLICKWORLD w;
    GUIGROUPMASTER* t = w.Group("menu");
    t->SetKeyBindingsActive(GUIWORLD::Text("buta=confirm\nbutb=cancel"));
    const SAFEID context(7, 3, SAFEID_GUICONTROL);
    // Start and back have no binding of their own here, so nothing runs until replication is on.
    EXPECT_FALSE(GUICLICKABLE::RunKeyBinding(t, 0, kPadButtonStart, context));
    EXPECT_FALSE(GUICLICKABLE::RunKeyBinding(t, 0, kPadButtonBack, context));
    t->SetReplicateDefaultButtons(true);
    // Start falls back to the binding of A and back to that of B. The fallback looks in the same
    // list only: the focus list is empty, so index 1 still finds nothing.
    EXPECT_TRUE(GUICLICKABLE::RunKeyBinding(t, 0, kPadButtonStart, context));
    EXPECT_TRUE(GUICLICKABLE::RunKeyBinding(t, 0, kPadButtonBack, context));
    EXPECT_FALSE(GUICLICKABLE::RunKeyBinding(t, 1, kPadButtonStart, context));
    EXPECT_EQ(w.Runs(), (std::vector<std::string>{"confirm", "cancel"}));
    // Confirms that the call above emptied the record and that nothing was run besides.
    EXPECT_EQ(w.interpreter->runs.size(), 0u);
}

TEST(GuiClickableCursor, OverrideMovesTheGroupAndItsClickableDescendants)
{
    CLICKWORLD w;
    w.Button("button");
    // Given an area of its own, unlike a plain group, so the panel itself is clickable and must
    // move along with its children.
    GUIGROUPMASTER* panel = w.Button("panel", VECTOR2(1.0f, 1.0f));
    CLICKWORLD::Place(panel, 0, "button", "b0", VECTOR2(-0.2f, 0));
    CLICKWORLD::Place(panel, 1, "button", "b1", VECTOR2(0.2f, 0));
    CLICKWORLD::Place(w.screen, 0, "panel", "panel", VECTOR2(0, 0), VECTOR2(0.5f, 0.5f));
    CLICKWORLD::Place(w.screen, 1, "button", "alone", VECTOR2(0.4f, 0.4f));
    w.Show();
    CURSORMASTER* menu = w.Cursor("menu");
    GUICLICKABLE* group = w.Control("panel");
    // An unknown cursor name is refused and leaves the group on the cursor it had.
    EXPECT_FALSE(group->OverrideCursor("nowhere"));
    EXPECT_EQ(group->cursor, w.Default());

    SRESULT r = Command(*group, GUICLICKABLE::s_commands, "OverrideCursor", {Str("menu")});
    EXPECT_TRUE(r.GetBool());
    for (const char* name : {"panel", "b0", "b1"}) {
        EXPECT_EQ(w.Control(name)->cursor, menu) << name;
        EXPECT_TRUE(w.Control(name)->registered) << name;
    }
    EXPECT_EQ(w.Control("alone")->cursor, w.Default());
    // Changing cursors moves controls between cursor lists but leaves the layer's count alone:
    // panel, b0, b1 and alone.
    EXPECT_EQ(w.gui->MainLayer()->clickableCount, 4);
    CURSORMANAGER::FlushRebuilds();
    std::vector<std::string> listed;
    for (GUICLICKABLE* c : menu->clickables)
        listed.push_back(c->GetName());
    // Children are listed before the group that holds them.
    EXPECT_EQ(listed, (std::vector<std::string>{"b0", "b1", "panel"}));
    ASSERT_EQ(w.Default()->clickables.size(), 1u);
    EXPECT_TRUE(menu->active);
}

TEST(GuiClickableCursor, AGroupNamesItsCursorAndForceClickClicksItsHover)
{
    CLICKWORLD w;
    CURSORMASTER* menu = w.Cursor("menu");
    w.Button("button");
    GUIGROUPMASTER* panel = w.Group("panel");
    panel->SetCursor(GUIWORLD::Text("menu"));
    CLICKWORLD::Place(panel, 0, "button", "b0", VECTOR2(-0.2f, 0));
    CLICKWORLD::Place(panel, 1, "button", "b1", VECTOR2(0.2f, 0));
    GUIGROUPMASTER* plain = w.Group("plain");
    CLICKWORLD::Place(plain, 0, "button", "b2", VECTOR2(0, 0));
    CLICKWORLD::Place(w.screen, 0, "panel", "panel", VECTOR2(0, -0.2f), VECTOR2(1, 1));
    CLICKWORLD::Place(w.screen, 1, "plain", "plain", VECTOR2(0, 0.2f), VECTOR2(1, 1));
    w.Show();
    auto* group = static_cast<GUIGROUP*>(w.Control("panel"));
    // A group answers to "cursor" only when its template names one. "plain" gives null even though
    // its child uses the default cursor.
    EXPECT_EQ(group->FindObjectInMyContext("cursor"), menu);
    EXPECT_EQ(group->FindObjectInMyContext("Cursor"), nullptr); // names are exact: no child of that name
    EXPECT_EQ(static_cast<GUIGROUP*>(w.Control("plain"))->FindObjectInMyContext("cursor"), nullptr);
    // The children take the cursor named by their group without naming it themselves.
    EXPECT_EQ(w.Control("b0")->cursor, menu);
    EXPECT_EQ(w.Control("b2")->cursor, w.Default());

    // Besides checking the hover, this fixes the target of the forced click below, which is given
    // no control.
    ASSERT_EQ(w.Hovered(menu), std::vector<std::string>{"b0"});
    w.Runs();
    EXPECT_TRUE(Command(*group, GUIGROUP::s_commands, "ForceClick", {}).GetBool());
    // The script text is the template's, so it reads "button" and does not tell b0 from b1; the
    // hover check above does that.
    EXPECT_EQ(w.Runs("click"), std::vector<std::string>{"button"});
    // The clicked control reports the devices owned by the cursor that is over it.
    EXPECT_EQ(w.Control("b0")->GetCursorMask(), menu->ownedDevices);
}

TEST(GuiClickableClick, TheDeviceIsKnownInsideTheScriptOnly)
{
    CLICKWORLD w;
    w.Button("button");
    CLICKWORLD::Place(w.screen, 0, "button", "b", VECTOR2(0, 0));
    w.Show();
    std::vector<int32_t> seen;
    w.interpreter->onRun = [&](const RECORDINGINTERPRETER::RUN& run) {
        // Other scripts, such as those for hovering, pass through the same hook and would add
        // entries of their own.
        if (run.text == "click button")
            seen.push_back(w.gui->GetInputDevice());
    };
    GUICLICKABLE* b = w.Control("b");
    Command(*b, GUICLICKABLE::s_commands, "Click", {Int(3)});
    // The device is set only while the script runs, so right after the click it reads -1 again,
    // meaning none.
    EXPECT_EQ(w.gui->GetInputDevice(), -1);
    b->Click(-1);
    Command(*b, GUICLICKABLE::s_commands, "Click", {});
    // The command without an argument behaves like Click(-1): no device is known.
    EXPECT_EQ(seen, (std::vector<int32_t>{3, -1, -1}));
    // After three clicks only the base entry is left, so each click removed what it had added.
    EXPECT_EQ(w.Router().DeviceDepth(), 1u);
    SRESULT dev;
    dev = Command(*w.gui, GUI::s_commands, "GetInputDevice", {});
    EXPECT_EQ(dev.GetInt(), -1);
}

} // namespace
