// Cursors: activation with the input layer, device ownership between cursors, the hover in
// MENU and GAME behaviour, pass-through hovers, the interface's cursor commands and the pad
// movement through the input system.
#include "ClickWorld.h"

#include "core/kernel/KernelCommands.h"
#include "core/script/ScriptInterpreterVossik.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace guitest;

namespace {

TEST(GuiCursorActivation, AScreenWithoutInputLeavesEveryCursorInactive)
{
    CLICKWORLD w;
    w.decals->CreateAndAddMaster("arrow");
    CURSORMASTER* menu = w.Cursor("menu");
    TEXTUREVALUE arrow;
    arrow.name.Assign("arrow");
    menu->SetTexture(arrow);
    GUIGROUPMASTER* label = w.Group("label");
    label->SetCursor(GUIWORLD::Text("menu"));
    CLICKWORLD::Place(w.screen, 0, "label", "label", VECTOR2(0, 0));
    w.Show();
    w.Frame(0.0f, 0.1f);
    for (RESOURCEMASTER* m = w.cursors->firstMaster; m; m = m->nextMaster) {
        auto* c = static_cast<CURSORMASTER*>(m);
        EXPECT_FALSE(c->active) << c->GetName();
        EXPECT_FALSE(c->decal.IsSet()) << c->GetName();
        EXPECT_EQ(c->ownedDevices, 0) << c->GetName();
    }
    EXPECT_EQ(w.decals->activeCount, 0);

    // A mouse area shows the cursor's decal; losing it hides the decal again.
    label->SetMouseAreaSize(VECTOR2(1, 1));
    w.Control("label")->UpdateClickableState();
    CURSORMANAGER::FlushRebuilds();
    EXPECT_TRUE(menu->active);
    EXPECT_TRUE(menu->decal.IsSet());
    w.Control("label")->SetVisible(false);
    CURSORMANAGER::FlushRebuilds();
    EXPECT_FALSE(menu->active);
    EXPECT_FALSE(menu->decal.IsSet());
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(CURSORMASTER::kMouseDevice), nullptr);
}

// Two panels on the screen, each of its own cursor, with one button each.
void TwoCursorScreen(CLICKWORLD& w, const char* first, const char* second)
{
    w.Button("button");
    GUIGROUPMASTER* a = w.Group("panelA");
    a->SetCursor(GUIWORLD::Text(first));
    CLICKWORLD::Place(a, 0, "button", "a", VECTOR2(0, 0));
    GUIGROUPMASTER* b = w.Group("panelB");
    b->SetCursor(GUIWORLD::Text(second));
    CLICKWORLD::Place(b, 0, "button", "b", VECTOR2(0, 0));
    CLICKWORLD::Place(w.screen, 0, "panelA", "panelA", VECTOR2(-0.25f, 0), VECTOR2(0.5f, 1));
    CLICKWORLD::Place(w.screen, 1, "panelB", "panelB", VECTOR2(0.25f, 0), VECTOR2(0.5f, 1));
}

TEST(GuiCursorDevices, TheFirstToActivateOwnsAPadTheSecondClaimsNothingFromThereOn)
{
    CLICKWORLD w;
    CURSORMASTER* one = w.Cursor("one");
    CURSORMASTER* two = w.Cursor("two");
    one->SetInputDevices(0x1);
    two->SetInputDevices(0x3 | 0x1000); // pads 0 and 1; the bit above 8 is dropped
    EXPECT_EQ(two->GetInputDevices(), 0x3);
    TwoCursorScreen(w, "one", "two");
    w.Show();
    ASSERT_TRUE(one->active);
    ASSERT_TRUE(two->active);
    EXPECT_EQ(one->ownedDevices, 0x1);
    EXPECT_EQ(two->ownedDevices, 0);
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(0), one);
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(1), nullptr);

    // Once the first lets go, a new claim of the second gets both pads.
    w.Control("panelA")->SetVisible(false);
    CURSORMANAGER::FlushRebuilds();
    EXPECT_FALSE(one->active);
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(0), nullptr);
    w.gui->SetCursorMask("two", 0x3);
    EXPECT_EQ(two->ownedDevices, 0x3);
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(1), two);
}

// The cursors' check: a dirty count, a device or a list broken by hand is named and the cursors
// are whole again once it is undone; the test build stops at the next flush with a break.
TEST(GuiCursorDevices, ValidateFindsOwnersCountsAndListsOutOfStep)
{
    CLICKWORLD w;
    CURSORMASTER* one = w.Cursor("one");
    CURSORMASTER* two = w.Cursor("two");
    one->SetInputDevices(0x1);
    two->SetInputDevices(0x3);
    TwoCursorScreen(w, "one", "two");
    w.Show();
    ASSERT_TRUE(one->active);
    ASSERT_EQ(one->ownedDevices, 0x1);
    ASSERT_FALSE(one->clickables.empty());
    ASSERT_EQ(CURSORMANAGER::DeviceOwner(2), nullptr);
    const char* why = nullptr;
    ASSERT_TRUE(w.cursors->Validate(&why)) << why;
    CURSORMANAGER& cursors = *w.cursors;
    struct CASE {
        const char* why;
        std::function<void()> brk, mend;
    };
    const CASE cases[] = {
        {"the dirty count is not the number of marked cursors", [&] { ++cursors.dirtyCount; },
         [&] { --cursors.dirtyCount; }},
        {"a cursor owns a device the manager gives to another", [&] { one->ownedDevices |= 0x4; },
         [&] { one->ownedDevices &= ~0x4; }},
        {"a device's owner does not own it", [&] { cursors.deviceOwner[2] = two; },
         [&] { cursors.deviceOwner[2] = nullptr; }},
        {"a cursor lists a control twice or a null", [&] { one->clickables.push_back(one->clickables.front()); },
         [&] { one->clickables.pop_back(); }},
        {"a cursor lists a control twice or a null", [&] { one->hovered.push_back(nullptr); },
         [&] { one->hovered.pop_back(); }},
    };
    for (const CASE& c : cases) {
        c.brk();
        EXPECT_FALSE(cursors.Validate(&why)) << c.why;
        EXPECT_STREQ(why, c.why);
        c.mend();
        EXPECT_TRUE(cursors.Validate(&why)) << why;
    }
    if (VSK_ASSERTS_ON) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(
            {
                ++cursors.dirtyCount;
                cursors.UpdateCursors();
            },
            "the cursors are broken after a flush");
    }
}

TEST(GuiCursorDevices, AReleasedDeviceGoesToAnActiveDefaultThatWantsIt)
{
    CLICKWORLD w;
    CURSORMASTER* fallback = CURSORMANAGER::GetDefaultCursor();
    CURSORMASTER* pad = w.Cursor("pad");
    pad->SetInputDevices(0x1 | 0x80);
    fallback->SetInputDevices(0x81); // pad 0 and the mouse, not the keyboard
    TwoCursorScreen(w, "_default", "pad");
    w.Show();
    ASSERT_TRUE(fallback->active);
    ASSERT_TRUE(pad->active);
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(0), pad);
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(7), pad);
    EXPECT_EQ(fallback->ownedDevices, 0); // taken from it
    EXPECT_EQ(w.gui->GetCursorMask("_default"), 0);

    w.Control("panelB")->SetVisible(false);
    CURSORMANAGER::FlushRebuilds();
    EXPECT_FALSE(pad->active);
    EXPECT_EQ(pad->ownedDevices, 0);
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(0), fallback);
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(7), fallback);
    EXPECT_EQ(fallback->ownedDevices & 0x81, 0x81);
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(8), nullptr);
}

TEST(GuiCursorCommands, MaskAndPositionByNameAndUnknownNamesReported)
{
    CLICKWORLD w;
    w.Button("button");
    CLICKWORLD::Place(w.screen, 0, "button", "b", VECTOR2(0, 0));
    w.Show();
    CURSORMASTER* c = w.Default();
    ASSERT_TRUE(c->active);
    EXPECT_EQ(c->ownedDevices, 0x1ff);

    Command(*w.gui, GUI::s_commands, "SetCursorMask", {Str("_default"), Int(0x180)});
    EXPECT_EQ(c->ownedDevices, 0x180);
    for (int device = 0; device < 7; ++device)
        EXPECT_EQ(CURSORMANAGER::DeviceOwner(device), nullptr) << device;
    EXPECT_EQ(CURSORMANAGER::DeviceOwner(8), c);
    EXPECT_EQ(Command(*w.gui, GUI::s_commands, "GetCursorMask", {Str("_default")}).GetInt(), 0x180);
    EXPECT_EQ(Command(*w.Control("b"), GUICLICKABLE::s_commands, "GetCursorMask", {}).GetInt(), 0x180);

    c->SetCursorPosition(VECTOR2(0.25f, 0.75f), true);
    const VECTOR2 p = Command(*w.gui, GUI::s_commands, "GetCursorPos", {Str("_default")}).GetV2();
    EXPECT_EQ(p.x, 0.25f);
    EXPECT_EQ(p.y, 0.75f);
    EXPECT_TRUE(w.errors.Take().empty());

    EXPECT_EQ(Command(*w.gui, GUI::s_commands, "GetCursorMask", {Str("ghost")}).GetInt(), -1);
    const VECTOR2 none = Command(*w.gui, GUI::s_commands, "GetCursorPos", {Str("ghost")}).GetV2();
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    Command(*w.gui, GUI::s_commands, "SetCursorMask", {Str("ghost"), Int(1)});
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>(3, "there is not cursor with this name: ghost"));
}

// From a real script element 0 holds the command's name: the cursor's name and the mask follow it.
TEST(GuiCursorCommands, OneLineScriptSetsTheMaskOfTheNamedCursor)
{
    CLICKWORLD w;
    w.manager->RegisterInterpreter(kScriptTypeVossik, new SCRIPTINTERPRETERVOSSIK());
    struct KERNELCOMMANDSIN {
        KERNELCOMMANDSIN() { g_KernelCommands = &commands; }
        ~KERNELCOMMANDSIN() { g_KernelCommands = nullptr; }
        KERNELCOMMANDS commands;
    } kernelCommands;
    w.Button("button");
    CLICKWORLD::Place(w.screen, 0, "button", "b", VECTOR2(0, 0));
    w.Show();
    CURSORMASTER* c = w.Default();
    ASSERT_EQ(c->ownedDevices, 0x1ff);

    EXPECT_TRUE(RunCommandScript("gui.SetCursorMask _default 384", SAFEID()));
    EXPECT_EQ(c->ownedDevices, 0x180);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>());
}

// ---- hover ----

TEST(GuiCursorHover, MenuKeepsTheHoverOverEmptySpaceGameDropsIt)
{
    struct CASE {
        int32_t behavior;
        std::vector<std::string> hoveredAfter;
        std::vector<std::string> outs;
    };
    const CASE cases[] = {
        {CURSORMASTER::BEHAVIOR_MENU, {"b"}, {}},
        {CURSORMASTER::BEHAVIOR_GAME, {}, {"button"}},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.behavior);
        CLICKWORLD w;
        w.Button("button");
        // "other" comes first, so activation puts the MENU cursor there.
        CLICKWORLD::Place(w.screen, 0, "button", "other", VECTOR2(0.3f, 0.3f));
        CLICKWORLD::Place(w.screen, 1, "button", "b", VECTOR2(-0.2f, 0.1f));
        CURSORMANAGER::GetDefaultCursor()->SetBehavior(k.behavior);
        w.Show();
        CURSORMASTER* c = w.Default();
        w.Runs();
        w.Mouse(INPUTMOUSENOTIFY::MOVE, 0.31f, 0.59f);
        EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"b"});
        EXPECT_EQ(w.Runs("over"), std::vector<std::string>{"button"});
        const VECTOR2 empty(0.6f, 0.2f);
        w.Mouse(INPUTMOUSENOTIFY::MOVE, empty.x, empty.y);
        EXPECT_EQ(w.Hovered(c), k.hoveredAfter);
        EXPECT_EQ(w.Runs("out"), k.outs);
        EXPECT_EQ(w.Control("b")->hasFocus, k.hoveredAfter.empty() ? 0 : 1);
        const VECTOR2 rest = k.behavior == CURSORMASTER::BEHAVIOR_MENU ? w.Control("b")->GetAbsScreenPos() : empty;
        EXPECT_FLOAT_EQ(c->restPosition.x, rest.x);
        EXPECT_FLOAT_EQ(c->restPosition.y, rest.y);
        EXPECT_FLOAT_EQ(c->position.x, empty.x);
    }
}

TEST(GuiCursorHover, PassingTheMouseOverToTheGroupHoversBoth)
{
    for (bool pass : {true, false}) {
        SCOPED_TRACE(pass);
        CLICKWORLD w;
        GUIGROUPMASTER* child = w.Button("child");
        child->SetPassMouseOverToFather(pass);
        GUIGROUPMASTER* panel = w.Button("panel");
        CLICKWORLD::Place(panel, 0, "child", "child", VECTOR2(0, 0), VECTOR2(0.5f, 0.5f));
        CLICKWORLD::Place(w.screen, 0, "panel", "panel", VECTOR2(0, 0), VECTOR2(0.4f, 0.4f));
        CLICKWORLD::Place(w.screen, 1, "child", "far", VECTOR2(0.4f, 0.4f));
        // GAME behaviour: empty space drops every hover, so both start unhovered.
        CURSORMANAGER::GetDefaultCursor()->SetBehavior(CURSORMASTER::BEHAVIOR_GAME);
        w.Show();
        w.Mouse(INPUTMOUSENOTIFY::MOVE, 0.05f, 0.05f);
        ASSERT_TRUE(w.Default()->hovered.empty());
        w.Runs();
        w.Mouse(INPUTMOUSENOTIFY::MOVE, 0.5f, 0.5f);
        const std::vector<std::string> both{"child", "panel"};
        EXPECT_EQ(w.Hovered(w.Default()), pass ? both : std::vector<std::string>{"child"});
        EXPECT_EQ(w.Runs("over"), pass ? both : std::vector<std::string>{"child"});
    }
}

TEST(GuiCursorHover, AMouseOverScriptShowingItsScreenAgainEnds)
{
    CLICKWORLD w;
    w.Button("button");
    CLICKWORLD::Place(w.screen, 0, "button", "b", VECTOR2(0, 0));
    // The button is the screen's first control, under the resting pointer too: every activation
    // hovers it at once, and its script shows a new screen, whose button activates the cursor
    // again.
    w.input.mouse = MOUSEPOSITION{0.5f, 0.5f};
    int shown = 0;
    w.interpreter->onRun = [&](const RECORDINGINTERPRETER::RUN& run) {
        if (run.text == "over button" && ++shown < 100)
            w.gui->SetScreen("screen");
    };
    w.Show();
    EXPECT_GT(shown, 1);
    EXPECT_LT(shown, 100);
    for (int frame = 0; frame < 2; ++frame) {
        w.Frame(0.0f, 0.1f);
        CURSORMASTER* c = w.Default();
        for (const auto* list : {&c->hovered, &c->clickables})
            for (GUICLICKABLE* h : *list)
                EXPECT_EQ(w.gui->GetControlById(h->id), h);
    }
}

// ---- pad movement ----

struct PADWORLD : CLICKWORLD {
    PADWORLD()
    {
        input.CreatePads(1);
        input.GetPad(0)->active = true;
        pad = Cursor("pad");
        pad->SetInputDevices(0x1);
        pad->SetVel(1.0f);
        Button("button");
        GUIGROUPMASTER* panel = Group("panel");
        panel->SetCursor(Text("pad"));
        Place(panel, 0, "button", "b", VECTOR2(0, 0));
        Place(screen, 0, "panel", "panel", VECTOR2(0, 0), VECTOR2(1, 1));
        Show();
    }
    // One step of the cursor with the stick's second axis at y, from (0.5, start).
    float StepFrom(float start, int32_t y, float gameStep = 1.0f)
    {
        kernel.gameStep = gameStep;
        input.GetPad(0)->axes[1] = y;
        pad->SetCursorPosition(VECTOR2(0.5f, start), true);
        pad->Step();
        return pad->position.y;
    }
    CURSORMASTER* pad = nullptr;
};

TEST(GuiCursorPad, TheStickMovesTheCursorPastTheDeadZoneOnly)
{
    PADWORLD w;
    ASSERT_TRUE(w.pad->active);
    ASSERT_EQ(w.pad->ownedDevices, 0x1);
    struct CASE {
        int32_t axis;
        float gameStep;
        float expected; // from y = 0.5
    };
    const float past = 0.25f * (std::trunc(285.0f * 32.0f * 1.1f) / 32000.0f);
    const CASE cases[] = {
        {-1000, 0.25f, 0.25f},   // full up: one unit per second
        {-1000, 0.1f, 0.4f},
        {1000, 0.25f, 0.75f},
        {-284, 0.25f, 0.5f},     // m = 9996: not past 10000
        {-285, 0.25f, 0.5f - past},
        {0, 0.25f, 0.5f},
    };
    for (const CASE& k : cases) {
        EXPECT_NEAR(w.StepFrom(0.5f, k.axis, k.gameStep), k.expected, 1e-5f) << k.axis;
        EXPECT_FLOAT_EQ(w.pad->position.x, 0.5f);
    }
    // The point went out as a pad cursor event of pad 0.
    w.StepFrom(0.5f, -1000, 0.25f);
    EXPECT_EQ(w.input.LastPadEvent().code, 0);
    EXPECT_FLOAT_EQ(w.input.LastPadEvent().y, 0.25f);
}

TEST(GuiCursorPad, TheCursorStopsAtTheRenderAreaEdges)
{
    PADWORLD w;
    struct CASE {
        DISPLAYAREA area;
        int32_t axis;
        float expected;
    };
    DISPLAYAREA inset;
    inset.offsetY = 0.1f;
    inset.sizeY = 0.8f;
    const CASE cases[] = {
        {DISPLAYAREA{}, -1000, 0.0f},
        {DISPLAYAREA{}, 1000, 1.0f},
        {inset, -1000, -0.125f},
        {inset, 1000, 1.125f},
    };
    for (const CASE& k : cases) {
        w.input.SetDisplayArea(k.area);
        EXPECT_NEAR(w.StepFrom(0.5f, k.axis, 10.0f), k.expected, 1e-5f) << k.axis;
    }
    // Horizontally on a wide display: GUI x -0.1666.. is the left edge when the factor is 4/3.
    DISPLAYAREA wide;
    wide.factor = 4.0f / 3.0f;
    w.input.SetDisplayArea(wide);
    w.input.GetPad(0)->axes[0] = -1000;
    w.StepFrom(0.5f, 0, 10.0f);
    EXPECT_NEAR(w.pad->position.x, -1.0f / 6.0f, 1e-5f);
}

// A cursor kind the registry finds by its tag only.
class TAGGEDCURSORS : public CURSORMANAGER {
public:
    const char* GetTypeCode() const override { return "CURSOR"; }
};

// The cursor kind looked up is the one of the registry in front: none when that registry has no
// cursor kind or another class under the name; a kind found by its tag gives way to one appended
// under the type name; the outer registry's kind is found again once the one in front is gone,
// and a registry made again after another finds its own.
TEST(GuiCursorKind, TheLookupFollowsTheRegistryInFront)
{
    CLICKWORLD w;
    CURSORMASTER* menu = w.Cursor("menu");
    EXPECT_EQ(CURSORMANAGER::Find(), w.cursors);
    EXPECT_EQ(CURSORMANAGER::Find(), w.cursors);
    {
        auto front = std::make_unique<RESOURCES>();
        EXPECT_EQ(CURSORMANAGER::Find(), nullptr);
        front->AddManager(new SOUNDKIND(), "CURSOR", 0x10);
        EXPECT_EQ(CURSORMANAGER::Find(), nullptr);
    }
    EXPECT_EQ(CURSORMANAGER::Find(), w.cursors);
    {
        auto front = std::make_unique<RESOURCES>();
        auto* tagged = new TAGGEDCURSORS();
        front->AddManager(tagged, "POINTERS", 0x10);
        EXPECT_EQ(CURSORMANAGER::Find(), tagged);
        auto* named = new CURSORMANAGER();
        front->AddManager(named, "cursor", 0x10);
        EXPECT_EQ(CURSORMANAGER::Find(), named);
        EXPECT_EQ(CURSORMANAGER::Find(), named);
    }
    EXPECT_EQ(CURSORMANAGER::Find(), w.cursors);
    for (int before = 0; before < 3; ++before) {
        auto front = std::make_unique<RESOURCES>();
        for (int i = 0; i < before; ++i)
            front->AddManager(new SOUNDKIND(), "SOUND", 0x10);
        auto* own = new CURSORMANAGER();
        front->AddManager(own, "CURSOR", 0x10);
        EXPECT_EQ(CURSORMANAGER::Find(), own) << before;
        EXPECT_EQ(CURSORMANAGER::FindCursor("menu"), nullptr) << before;
    }
    EXPECT_EQ(CURSORMANAGER::Find(), w.cursors);
    EXPECT_EQ(CURSORMANAGER::FindCursor("menu"), menu);
}

} // namespace
