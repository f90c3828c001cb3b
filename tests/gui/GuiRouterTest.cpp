// The input router: clicks from mouse presses and releases, keys to bindings and hovered
// controls, hat and stick navigation with its repeat, pad buttons by layout, focus navigation
// with its corridor and cycling, and input blocking.
#include "ClickWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace guitest;

namespace {

constexpr int MOVE = INPUTMOUSENOTIFY::MOVE;
constexpr int DOWN = INPUTMOUSENOTIFY::LEFT_DOWN;
constexpr int UP = INPUTMOUSENOTIFY::LEFT_UP;
constexpr int DOUBLE = INPUTMOUSENOTIFY::LEFT_DOUBLECLICK;
constexpr int kHatDown = 11;

SRESULT Float(float v)
{
    SRESULT r;
    r.SetFloat(v);
    return r;
}

// Buttons A at (0.3, 0.5) and B at (0.7, 0.5), 0.1 wide.
void TwoButtons(CLICKWORLD& w)
{
    w.Button("A");
    w.Button("B");
    CLICKWORLD::Place(w.screen, 0, "A", "a", VECTOR2(-0.2f, 0));
    CLICKWORLD::Place(w.screen, 1, "B", "b", VECTOR2(0.2f, 0));
}

// A panel with a mouse area holding a child that passes its hover on, both over (0.5, 0.5).
void PanelWithChild(CLICKWORLD& w)
{
    GUIGROUPMASTER* child = w.Button("child");
    child->SetPassMouseOverToFather(true);
    GUIGROUPMASTER* panel = w.Button("panel");
    CLICKWORLD::Place(panel, 0, "child", "child", VECTOR2(0, 0), VECTOR2(0.5f, 0.5f));
    CLICKWORLD::Place(w.screen, 0, "panel", "panel", VECTOR2(0, 0), VECTOR2(0.4f, 0.4f));
}

TEST(GuiRouterMouse, AClickNeedsThePressOverTheControlAndTheReleaseWhileHovered)
{
    struct STEP {
        int event;
        float x, y;
    };
    struct CASE {
        const char* what;
        std::vector<STEP> steps;
        std::vector<std::string> clicks, doubles;
        bool withoutDoubleScript = false; // A has no double-click script
    };
    const CASE cases[] = {
        {"released over empty space", {{MOVE, .3f, .5f}, {DOWN, .3f, .5f}, {MOVE, .5f, .9f}, {UP, .5f, .9f}, {UP, .5f, .9f}},
         {"A"}, {}},
        {"released over the other", {{MOVE, .3f, .5f}, {DOWN, .3f, .5f}, {MOVE, .7f, .5f}, {UP, .7f, .5f}}, {}, {}},
        {"pressed outside the area", {{MOVE, .3f, .5f}, {MOVE, .5f, .9f}, {DOWN, .5f, .9f}, {UP, .5f, .9f}}, {}, {}},
        {"double-click", {{MOVE, .3f, .5f}, {DOWN, .3f, .5f}, {UP, .3f, .5f}, {DOUBLE, .3f, .5f}, {UP, .3f, .5f}},
         {"A"}, {"A"}},
        // The double-click message stands for the second press: without a double-click script
        // it clicks, also when the first click was on another screen's control at that spot.
        {"double-click, no script", {{MOVE, .3f, .5f}, {DOWN, .3f, .5f}, {UP, .3f, .5f}, {DOUBLE, .3f, .5f}, {UP, .3f, .5f}},
         {"A", "A"}, {}, true},
        {"second click of a pair begun elsewhere", {{MOVE, .3f, .5f}, {DOUBLE, .3f, .5f}, {UP, .3f, .5f}}, {"A"}, {}, true},
        {"double-click outside the area", {{MOVE, .3f, .5f}, {MOVE, .5f, .9f}, {DOUBLE, .5f, .9f}, {UP, .5f, .9f}}, {}, {},
         true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        CLICKWORLD w;
        TwoButtons(w);
        if (c.withoutDoubleScript)
            w.Template("A")->SetOnDblClick(SCRIPTVALUE());
        w.Show();
        w.Runs();
        for (const STEP& s : c.steps)
            w.Mouse(s.event, s.x, s.y);
        const std::vector<std::string> runs = w.Runs();
        std::vector<std::string> clicks, doubles;
        for (const std::string& r : runs) {
            if (r.rfind("click ", 0) == 0)
                clicks.push_back(r.substr(6));
            if (r.rfind("dbl ", 0) == 0)
                doubles.push_back(r.substr(4));
        }
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(doubles, c.doubles);
        EXPECT_EQ(w.Router().DeviceDepth(), 1u);
    }
}

TEST(GuiRouterMouse, TwoHoveredControlsUnderThePointAreBothPressedAndClicked)
{
    CLICKWORLD w;
    PanelWithChild(w);
    w.Show();
    std::vector<int32_t> devices;
    w.interpreter->onRun = [&](const RECORDINGINTERPRETER::RUN&) { devices.push_back(w.gui->GetInputDevice()); };
    w.Mouse(MOVE, .5f, .5f);
    ASSERT_EQ(w.Hovered(w.Default()), (std::vector<std::string>{"child", "panel"}));
    w.Runs();
    devices.clear();
    w.Mouse(DOWN, .5f, .5f);
    EXPECT_TRUE(w.Control("child")->pressed);
    EXPECT_TRUE(w.Control("panel")->pressed);
    w.Mouse(UP, .5f, .5f);
    EXPECT_EQ(w.Runs("click"), (std::vector<std::string>{"child", "panel"}));
    EXPECT_EQ(devices, (std::vector<int32_t>{7, 7}));
    // The panel's corner lies outside the child: only the panel is pressed there.
    w.Mouse(DOWN, .32f, .32f);
    EXPECT_FALSE(w.Control("child")->pressed);
    EXPECT_TRUE(w.Control("panel")->pressed);
}

// A menu that comes up under a pointer that has not moved gives its keys its first control, not
// the one under the pointer (the title's join line, not its Quit); a press where the pointer rests
// still clicks the control under it. A game cursor hovers where it starts.
TEST(GuiRouterMouse, AScreenUnderARestingPointerFocusesItsFirstControlAndAPressClicksUnderThePointer)
{
    for (const bool game : {false, true}) {
        SCOPED_TRACE(game ? "game cursor" : "menu cursor");
        CLICKWORLD w;
        TwoButtons(w);
        if (game)
            CURSORMANAGER::GetDefaultCursor()->SetBehavior(CURSORMASTER::BEHAVIOR_GAME);
        w.input.mouse = MOUSEPOSITION{0.7f, 0.5f}; // resting on b
        w.Show();
        CURSORMASTER* c = w.Default();
        EXPECT_EQ(w.Hovered(c), std::vector<std::string>{game ? "b" : "a"});
        EXPECT_FLOAT_EQ(c->position.x, 0.7f); // the pointer is drawn where it rests
        w.Runs();
        w.Router().OnKeyDown(GUIINPUT::CODE_ENTER);
        EXPECT_EQ(w.Runs("click"), std::vector<std::string>{game ? "B" : "A"});
        w.Mouse(DOWN, .7f, .5f);
        w.Mouse(UP, .7f, .5f);
        EXPECT_EQ(w.Runs("click"), std::vector<std::string>{"B"});
        EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"b"});
        EXPECT_EQ(w.Router().DeviceDepth(), 1u);
    }
}

// ---- keys ----

// Groups that note the key operations they are given and use none.
std::vector<std::string> g_keyLog;

class KEYGROUP : public GUIGROUP {
public:
    using GUIGROUP::GUIGROUP;
    bool OnKeyDown(int32_t code) override { return Note("down", code); }
    bool OnKeyUp(int32_t code) override { return Note("up", code); }
    bool OnChar(int32_t code) override { return Note("char", code); }
    bool Note(const char* what, int32_t code)
    {
        g_keyLog.push_back(std::string(GetName()) + " " + what + " " + std::to_string(code));
        return false;
    }
    static GUICONTROL* Create(GUICONTROLMASTER* m, const SAFEID& id, GUICONTROL* parent, GUILAYER* layer)
    {
        return dynamic_cast<GUIGROUPMASTER*>(m) ? new KEYGROUP(m, id, parent, layer) : nullptr;
    }
};

struct KEYWORLD : CLICKWORLD {
    KEYWORLD()
    {
        GUIGROUP::RegisterControlKind("GGRP", &KEYGROUP::Create);
        g_keyLog.clear();
    }
    ~KEYWORLD() { GUIGROUP::RegisterControlKind("GGRP", &GUIGROUP::Create); }
};

TEST(GuiRouterKeys, FocusBindingsOfEveryHoveredElseTheFirstActiveBinding)
{
    KEYWORLD w;
    PanelWithChild(w);
    w.Template("child")->SetKeyBindingsOnFocus(GUIWORLD::Text("k=focus child"));
    w.Template("panel")->SetKeyBindingsOnFocus(GUIWORLD::Text("k=focus panel"));
    w.Button("C")->SetKeyBindingsActive(GUIWORLD::Text("j=active C\nk=active C"));
    w.Button("D")->SetKeyBindingsActive(GUIWORLD::Text("j=active D"));
    CLICKWORLD::Place(w.screen, 1, "C", "c", VECTOR2(0.4f, 0.4f));
    CLICKWORLD::Place(w.screen, 2, "D", "d", VECTOR2(-0.4f, 0.4f));
    w.Show();
    w.Mouse(MOVE, .5f, .5f);
    w.Runs();
    std::vector<int32_t> devices;
    w.interpreter->onRun = [&](const RECORDINGINTERPRETER::RUN&) { devices.push_back(w.gui->GetInputDevice()); };

    EXPECT_TRUE(w.Router().OnKeyDown('K'));
    EXPECT_EQ(w.Runs(), (std::vector<std::string>{"focus child", "focus panel"}));
    EXPECT_TRUE(w.Router().OnKeyDown('J'));
    EXPECT_EQ(w.Runs(), (std::vector<std::string>{"active C"}));
    EXPECT_EQ(devices, (std::vector<int32_t>{8, 8, 8}));
    EXPECT_TRUE(g_keyLog.empty());

    // No binding: the hovered controls hear the key, then Enter clicks them.
    EXPECT_FALSE(w.Router().OnKeyDown('Q'));
    EXPECT_EQ(g_keyLog, (std::vector<std::string>{"child down 81", "panel down 81"}));
    EXPECT_TRUE(w.Runs().empty());
    EXPECT_TRUE(w.Router().OnKeyDown(GUIINPUT::CODE_ENTER));
    EXPECT_EQ(w.Runs("click"), (std::vector<std::string>{"child", "panel"}));
    EXPECT_EQ(w.Router().DeviceDepth(), 1u);
}

TEST(GuiRouterKeys, CharactersAndKeyUpsReachHoveredControlsOnly)
{
    KEYWORLD w;
    TwoButtons(w);
    w.Show();
    w.Mouse(MOVE, .7f, .5f);
    ASSERT_EQ(w.Hovered(w.Default()), std::vector<std::string>{"b"});
    g_keyLog.clear();
    EXPECT_FALSE(w.Router().OnChar('x'));
    EXPECT_FALSE(w.Router().OnKeyUp('X'));
    w.input.DispatchKeyEvent(INPUTKEYNOTIFY::CHAR, 'y');
    EXPECT_EQ(g_keyLog, (std::vector<std::string>{"b char 120", "b up 88", "b char 121"}));
}

// ---- pads ----

// A column of buttons at x 0.5, y 0.2, 0.4, 0.6 and 0.8; the cursor starts on the top one.
void Column(CLICKWORLD& w)
{
    w.Button("button");
    const char* names[] = {"r0", "r1", "r2", "r3"};
    for (int i = 0; i < 4; ++i)
        CLICKWORLD::Place(w.screen, i, "button", names[i], VECTOR2(0, -0.3f + 0.2f * float(i)));
}

TEST(GuiRouterPad, AHeldHatMovesAtOnceThenEveryRepeatAndItsReleaseIsDispatched)
{
    CLICKWORLD w;
    Column(w);
    w.screen->SetKeyBindingsActive(GUIWORLD::Text("-down=hat released"));
    w.Show();
    ASSERT_EQ(w.Hovered(w.Default()), std::vector<std::string>{"r0"});
    EXPECT_TRUE(w.Router().OnButtonDown(CLICKWORLD::Pad(0, kHatDown)));
    // 0.15 s frames: the repeat timer of 0.3 s runs out in the third frame after a move and
    // the held direction acts in the next one.
    std::vector<std::string> seen;
    for (int frame = 0; frame < 7; ++frame) {
        w.Frame(0.0f, 0.15f);
        seen.push_back(w.Hovered(w.Default()).at(0));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"r1", "r1", "r1", "r2", "r2", "r2", "r3"}));
    w.Runs();
    EXPECT_FALSE(w.Router().OnButtonUp(CLICKWORLD::Pad(0, kHatDown)));
    EXPECT_EQ(w.Runs(), std::vector<std::string>{"hat released"});
    EXPECT_EQ(w.Router().Navigation(0).held, 0);
    EXPECT_FLOAT_EQ(w.Router().Navigation(0).repeatTimer, GUIINPUT::kReleaseDelay);
}

TEST(GuiRouterPad, AHatPressedAgainSoonAfterItsReleaseWaitsTheRest)
{
    CLICKWORLD w;
    Column(w);
    w.Show();
    w.Router().OnButtonDown(CLICKWORLD::Pad(0, kHatDown));
    w.Router().OnButtonUp(CLICKWORLD::Pad(0, kHatDown));
    w.Router().OnButtonDown(CLICKWORLD::Pad(0, kHatDown));
    std::vector<std::string> seen;
    for (int frame = 0; frame < 3; ++frame) {
        w.Frame(0.0f, 0.05f);
        seen.push_back(w.Hovered(w.Default()).at(0));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"r0", "r0", "r1"}));
}

TEST(GuiRouterPad, TheStickHoldsDirectionsAndDispatchesTheirReleases)
{
    CLICKWORLD w;
    Column(w);
    w.screen->SetKeyBindingsActive(GUIWORLD::Text("-left=L\n-right=R\n-up=U\n-down=D"));
    w.input.CreatePads(1);
    w.input.GetPad(0)->active = true;
    w.Show();
    w.Runs();
    struct CASE {
        int axis;
        int32_t previous, value;
        int32_t held;
        std::vector<std::string> dispatched;
    };
    const CASE cases[] = {
        {2, 0, -1000, GUIINPUT::HELD_LEFT, {}},
        {2, -1000, 1000, GUIINPUT::HELD_RIGHT, {"L"}},
        {2, 1000, 600, GUIINPUT::HELD_RIGHT, {}},
        {2, 600, 0, 0, {"R"}},
        {3, 0, -1000, GUIINPUT::HELD_UP, {}}, // raw up is negative
        {3, -1000, 1000, GUIINPUT::HELD_DOWN, {"U"}},
        {3, 1000, 100, 0, {"D"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.axis << ": " << c.previous << " -> " << c.value);
        w.input.GetPad(0)->previousAxes[c.axis] = c.previous;
        EXPECT_TRUE(w.Router().OnAxisChange(CLICKWORLD::Pad(0, c.axis, c.value)));
        EXPECT_EQ(w.Router().Navigation(0).held, c.held);
        EXPECT_EQ(w.Runs(), c.dispatched);
    }
    EXPECT_FALSE(w.Router().OnAxisChange(CLICKWORLD::Pad(0, 0, 1000)));
}

TEST(GuiRouterPad, FaceButtonsClickByLayoutAndStartClicksReplicatingControls)
{
    struct CASE {
        bool standard;
        int button;
        const char* bindings;
        std::vector<std::string> runs;
    };
    const CASE cases[] = {
        {true, 2, "", {"click child", "click panel"}},
        {true, 3, "", {}},
        {false, 3, "", {"click child", "click panel"}},
        {false, 2, "", {}},
        {false, 2, "butb=bound b", {"bound b"}},
        {true, 2, "buta=bound a", {"bound a"}},
        {true, 0, "butstart=start", {"start"}},
        {true, 0, "", {"click child"}}, // only the replicating child
        {true, 1, "butback=back", {"back"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.standard << " " << c.button << " " << c.bindings);
        CLICKWORLD w;
        w.input.standardLayout = c.standard;
        PanelWithChild(w);
        w.Template("child")->SetReplicateDefaultButtons(true);
        w.screen->SetKeyBindingsActive(GUIWORLD::Text(c.bindings));
        w.Show();
        w.Mouse(MOVE, .5f, .5f);
        w.Runs();
        w.Router().OnButtonDown(CLICKWORLD::Pad(0, c.button));
        EXPECT_EQ(w.Runs(), c.runs);
        EXPECT_EQ(w.Router().DeviceDepth(), 1u);
    }
}

// ---- focus navigation ----

// Up and down go row by row, to the control of the nearest row that way nearest across (the left
// of two as near), round from the last row to the first; a centred control under a row of two
// side by side is reached from either (the corridor led from a side one past it, to the one
// below it). Left and right keep to the row: on a control alone in its row they do nothing (a
// corridor and cone around the direction led from Language to Apply, from Apply to Larger and
// from Back to Music -).
TEST(GuiRouterNavigation, UpAndDownGoRowByRowLeftAndRightAlongTheRow)
{
    CLICKWORLD w;
    w.Button("button");
    const struct {
        const char* name;
        VECTOR2 pos;
    } layout[] = {
        {"smaller", {-0.3f, -0.3f}},  {"larger", {0.3f, -0.3f}},  {"apply", {0.0f, -0.15f}},
        {"language", {0.0f, -0.04f}}, {"musicdown", {-0.3f, 0.1f}}, {"musicup", {0.3f, 0.1f}},
        {"back", {0.0f, 0.3f}},
    };
    int slot = 0;
    for (const auto& l : layout)
        CLICKWORLD::Place(w.screen, slot++, "button", l.name, l.pos);
    w.Show();
    CURSORMASTER* c = w.Default();
    const struct {
        const char* from;
        int32_t direction;
        const char* to;
    } cases[] = {
        {"smaller", GUIINPUT::DIR_DOWN, "apply"},   {"larger", GUIINPUT::DIR_DOWN, "apply"},
        {"apply", GUIINPUT::DIR_DOWN, "language"},  {"language", GUIINPUT::DIR_DOWN, "musicdown"},
        {"musicup", GUIINPUT::DIR_DOWN, "back"},    {"back", GUIINPUT::DIR_DOWN, "smaller"},
        {"smaller", GUIINPUT::DIR_UP, "back"},      {"back", GUIINPUT::DIR_UP, "musicdown"},
        {"apply", GUIINPUT::DIR_UP, "smaller"},     {"musicup", GUIINPUT::DIR_UP, "language"},
        {"smaller", GUIINPUT::DIR_RIGHT, "larger"}, {"musicdown", GUIINPUT::DIR_RIGHT, "musicup"},
        {"larger", GUIINPUT::DIR_LEFT, "smaller"},  {"language", GUIINPUT::DIR_RIGHT, "language"},
        {"language", GUIINPUT::DIR_LEFT, "language"}, {"apply", GUIINPUT::DIR_RIGHT, "apply"},
        {"apply", GUIINPUT::DIR_LEFT, "apply"},     {"back", GUIINPUT::DIR_RIGHT, "back"},
        {"back", GUIINPUT::DIR_LEFT, "back"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.from) + " " + std::to_string(k.direction));
        const VECTOR2 at = w.Control(k.from)->AnchorPoint();
        w.Mouse(MOVE, at.x, at.y);
        ASSERT_EQ(w.Hovered(c), std::vector<std::string>{k.from});
        EXPECT_EQ(w.Router().NavigateFocus(c, k.direction), std::string(k.from) != k.to);
        EXPECT_EQ(w.Hovered(c), std::vector<std::string>{k.to});
    }
}

TEST(GuiRouterNavigation, CyclingContinuesFromTheOppositeEdge)
{
    for (bool cycle : {true, false}) {
        SCOPED_TRACE(cycle);
        CLICKWORLD w;
        w.Button("button");
        CLICKWORLD::Place(w.screen, 0, "button", "left", VECTOR2(-0.3f, 0));
        CLICKWORLD::Place(w.screen, 1, "button", "mid", VECTOR2(0, 0));
        CLICKWORLD::Place(w.screen, 2, "button", "right", VECTOR2(0.3f, 0));
        CLICKWORLD::Place(w.screen, 3, "button", "offside", VECTOR2(-0.4f, 0.3f)); // leftmost, out of the corridor
        CLICKWORLD::Place(w.screen, 4, "button", "near", VECTOR2(0.301f, 0));    // too close to count
        CURSORMANAGER::GetDefaultCursor()->SetCycle(cycle);
        w.Show();
        w.Mouse(MOVE, .8f, .5f);
        ASSERT_EQ(w.Hovered(w.Default()), std::vector<std::string>{"right"});
        EXPECT_EQ(w.Router().NavigateFocus(w.Default(), GUIINPUT::DIR_RIGHT), cycle);
        EXPECT_EQ(w.Hovered(w.Default()), std::vector<std::string>{cycle ? "left" : "right"});
        if (!cycle)
            continue;
        EXPECT_TRUE(w.Router().NavigateFocus(w.Default(), GUIINPUT::DIR_RIGHT));
        EXPECT_EQ(w.Hovered(w.Default()), std::vector<std::string>{"mid"});
    }
}

TEST(GuiRouterNavigation, AFailedSearchWithNothingHoveredGoesToTheFirstClickable)
{
    CLICKWORLD w;
    w.Button("button");
    CLICKWORLD::Place(w.screen, 0, "button", "first", VECTOR2(0.2f, 0.2f));
    CLICKWORLD::Place(w.screen, 1, "button", "second", VECTOR2(-0.2f, 0.2f));
    CURSORMASTER* c = CURSORMANAGER::GetDefaultCursor();
    c->SetBehavior(CURSORMASTER::BEHAVIOR_GAME);
    c->SetInputDevices(0x1);
    c->SetCycle(false);
    w.Show();
    c->SetCursorPosition(VECTOR2(0.5f, 0.1f), true);
    ASSERT_TRUE(c->hovered.empty());
    EXPECT_FALSE(w.Router().NavigateFocus(c, GUIINPUT::DIR_UP));
    EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"first"});
    EXPECT_FLOAT_EQ(c->position.x, 0.7f);
    Command(*w.gui, GUI::s_commands, "GoToNextClickable", {Str("LEFT")}); // no event: no device, nothing moves
    EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"first"});
    w.Router().PushDevice(0);
    Command(*w.gui, GUI::s_commands, "GoToNextClickable", {Str("LEFT")});
    w.Router().PopDevice();
    EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"second"});
}

// ---- forcing the cursor over a control ----

TEST(GuiRouterForce, ForceMouseOverAndForceCursorOverPutTheCursorOnAControl)
{
    CLICKWORLD w;
    TwoButtons(w);
    w.Group("panel"); // a clickable group without a mouse area
    CLICKWORLD::Place(w.screen, 2, "panel", "p", VECTOR2(0, 0.25f));
    w.Show();
    CURSORMASTER* c = w.Default();
    c->SetBehavior(CURSORMASTER::BEHAVIOR_GAME);
    c->SetInputDevices(0x1); // a pad's cursor: the router places it itself
    c->SetCursorPosition(VECTOR2(0.5f, 0.1f), true);
    ASSERT_TRUE(c->hovered.empty());

    // Clickable controls with a mouse area: both commands put the cursor onto them.
    EXPECT_TRUE(Command(*w.Control("b"), GUICONTROL::s_commands, "ForceCursorOver", {}).GetBool());
    EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"b"});
    EXPECT_FLOAT_EQ(c->position.x, 0.7f);
    EXPECT_TRUE(Command(*w.Control("a"), GUICONTROL::s_commands, "ForceMouseOver", {}).GetBool());
    EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"a"});
    EXPECT_TRUE(w.input.systemCursor.empty());

    // Without a mouse area the router leaves the cursor alone, and ForceMouseOver sends the
    // system cursor to the control's place (800 x 600 display).
    GUICLICKABLE* panel = w.Control("p");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(Command(*panel, GUICONTROL::s_commands, "ForceCursorOver", {}).GetBool());
    EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"a"});
    EXPECT_TRUE(Command(*panel, GUICONTROL::s_commands, "ForceMouseOver", {}).GetBool());
    ASSERT_EQ(w.input.systemCursor.size(), 1u);
    EXPECT_EQ(w.input.systemCursor[0].x, 400);
    EXPECT_EQ(w.input.systemCursor[0].y, 450);

    // A control that takes no input: only the system cursor can be sent there.
    GUICONTROL plain(w.Template("panel"), w.Template("panel")->id, nullptr, nullptr);
    plain.SetRelScreenPos(VECTOR2(0.25f, 0.5f));
    w.errors.Take();
    EXPECT_FALSE(Command(plain, GUICONTROL::s_commands, "ForceCursorOver", {}).GetBool());
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"can't force a cursor over a control not clickable"});
    EXPECT_TRUE(Command(plain, GUICONTROL::s_commands, "ForceMouseOver", {}).GetBool());
    ASSERT_EQ(w.input.systemCursor.size(), 2u);
    EXPECT_EQ(w.input.systemCursor[1].x, 200);
    EXPECT_EQ(w.input.systemCursor[1].y, 300);
    EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"a"});
}

// ---- blocking ----

TEST(GuiRouterBlock, ASecondTimedBlockOnlyReplacesTheTime)
{
    CLICKWORLD w;
    Command(*w.gui, GUI::s_commands, "BlockInputTimed", {Float(2.0f)});
    Command(*w.gui, GUI::s_commands, "BlockInputTimed", {Float(1.0f)});
    EXPECT_EQ(w.Router().BlockCount(), 1);
    std::vector<bool> blocked;
    for (int frame = 0; frame < 5; ++frame) {
        w.Frame(0.0f, 0.25f);
        blocked.push_back(Command(*w.gui, GUI::s_commands, "IsInputBlocked", {}).GetBool());
    }
    EXPECT_EQ(blocked, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(w.Router().BlockCount(), 0);
}

TEST(GuiRouterBlock, WhileBlockedOnlyHatPressesAndPadCursorMovesAct)
{
    CLICKWORLD w;
    Column(w);
    w.screen->SetKeyBindingsActive(GUIWORLD::Text("x=key\nbuta=pad"));
    w.Show();
    CURSORMASTER* c = w.Default();
    w.Runs();
    w.gui->BlockInput();
    ASSERT_TRUE(w.gui->IsInputBlocked());
    INPUTEVENT at = IINPUT::MouseRecord(0, MOUSEPOSITION{0.5f, 0.8f});
    EXPECT_FALSE(w.Router().OnMouseMove(at));
    EXPECT_FALSE(w.Router().OnLeftDown(at));
    EXPECT_FALSE(w.Router().OnLeftUp(at));
    EXPECT_FALSE(w.Router().OnKeyDown('X'));
    EXPECT_FALSE(w.Router().OnKeyDown(GUIINPUT::CODE_DOWN));
    EXPECT_FALSE(w.Router().OnButtonDown(CLICKWORLD::Pad(0, 2)));
    EXPECT_FALSE(w.Router().OnAxisChange(CLICKWORLD::Pad(0, 2, 1000)));
    EXPECT_TRUE(w.Router().OnButtonDown(CLICKWORLD::Pad(0, kHatDown)));
    EXPECT_EQ(w.Router().Navigation(0).held, GUIINPUT::HELD_DOWN);
    INPUTEVENT padCursor = CLICKWORLD::Pad(0, 0);
    padCursor.x = 0.25f;
    padCursor.y = 0.75f;
    EXPECT_TRUE(w.Router().OnCursorMove(padCursor));
    EXPECT_FLOAT_EQ(c->position.x, 0.25f);
    w.Frame(0.0f, 0.5f);
    w.Frame(0.0f, 0.5f);
    EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"r0"}); // neither the move nor the hat acted
    EXPECT_TRUE(w.Runs().empty());

    w.gui->UnBlockInput();
    w.Frame(0.0f, 0.1f);
    EXPECT_EQ(w.Hovered(c), std::vector<std::string>{"r1"});
}

TEST(GuiRouterBlock, BlockingClearsNavigationAndUnblockingRestoresTheSystemCursor)
{
    CLICKWORLD w;
    Column(w);
    w.Show();
    w.Router().OnButtonDown(CLICKWORLD::Pad(1, kHatDown));
    w.Router().OnButtonDown(CLICKWORLD::Pad(2, kHatDown));
    w.Router().OnButtonUp(CLICKWORLD::Pad(2, kHatDown));
    ASSERT_NE(w.Router().Navigation(1).held, 0);
    ASSERT_GT(w.Router().Navigation(2).repeatTimer, 0.0f);
    w.gui->BlockInput();
    for (int pad = 0; pad < INPUT::kPads; ++pad) {
        EXPECT_EQ(w.Router().Navigation(pad).held, 0) << pad;
        EXPECT_EQ(w.Router().Navigation(pad).repeatTimer, 0.0f) << pad;
    }
    w.input.mouse = MOUSEPOSITION{0.5f, 0.25f};
    w.input.systemCursor.clear();
    w.gui->UnBlockInput();
    ASSERT_EQ(w.input.systemCursor.size(), 1u);
    EXPECT_EQ(w.input.systemCursor[0].x, 400);
    EXPECT_EQ(w.input.systemCursor[0].y, 150);
}

TEST(GuiRouterBlock, AnUnblockWithoutABlockLeavesTheNextBlockWorking)
{
    CLICKWORLD w;
    for (int i = 0; i < 3; ++i)
        Command(*w.gui, GUI::s_commands, "UnBlockInput", {});
    EXPECT_EQ(w.Router().BlockCount(), 0);
    EXPECT_FALSE(w.gui->IsInputBlocked());
    Command(*w.gui, GUI::s_commands, "BlockInput", {});
    EXPECT_TRUE(w.gui->IsInputBlocked());
    w.gui->UnBlockInput();
    EXPECT_FALSE(w.gui->IsInputBlocked());
}

} // namespace
