/*
 * Drives an INPUT object with listener registrations, mouse and key messages and pad values, then
 * checks what comes out: the listeners' log, the error messages and the public state. Listener
 * tests register, call NextFrame, dispatch and compare the log; the NextFrame matters because a
 * listener is not called in the frame it was registered in. Command tests take another path:
 * messages or pad values fill raw state, an update turns that into controller elements, and
 * commands read the elements through the bindings of the controllers a player holds. Several tests
 * run the same steps over the mouse, key and pad lists by way of one table. The global g_Input is
 * shared state, so a test that replaces the input object has to point it at the new one.
 */
#include "InputFixture.h"
#include "core/interfaces/IInput.h"

#include <cmath>
#include <functional>

using namespace vossik;
using namespace inputtest;

namespace {
using InputTest = INPUTFIXTURE<INPUT>;
using V = std::vector<std::string>;

// One of the three listener lists, driven the same way.
struct KIND {
    // Labels failures, and also selects the expected result in the priority test, where "mouse" is
    // compared as a string.
    const char* name;
    std::function<void(INPUT&, LISTENER*, int)> add;
    std::function<void(INPUT&, LISTENER*)> remove;
    std::function<void(INPUT&)> dispatch;
    const char* heard;     // the handler the dispatch reaches
    const char* fullError; // the list's message when full
};

// The order mouse, key, pad matters: tests that dispatch all three in a row compare against a log
// written in this order.
const KIND kKinds[] = {
    {"mouse", [](INPUT& i, LISTENER* l, int p) { i.AddMouseNotify(l, p); },
     [](INPUT& i, LISTENER* l) { i.RemoveMouseNotify(l); },
     [](INPUT& i) { i.DispatchMouseEvent(INPUTMOUSENOTIFY::MOVE, {}); }, "OnMouseMove",
     "INPUT::AddMouseNotify> MAX MOUSE NOTIFIERS REACHED!!"},
    {"key", [](INPUT& i, LISTENER* l, int p) { i.AddKeyNotify(l, p); },
     [](INPUT& i, LISTENER* l) { i.RemoveKeyNotify(l); },
     [](INPUT& i) { i.DispatchKeyEvent(INPUTKEYNOTIFY::KEY_DOWN, 65); }, "OnKeyDown",
     "INPUT::AddKeyNotify> MAX KEY NOTIFIERS REACHED!!"},
    {"pad", [](INPUT& i, LISTENER* l, int p) { i.AddJoyNotify(l, p); },
     [](INPUT& i, LISTENER* l) { i.RemoveJoyNotify(l); },
     [](INPUT& i) { i.DispatchJoystickEvent(INPUTJOYSTICKNOTIFY::BUTTON_DOWN, {}); }, "OnButtonDown",
     "INPUT::AddJoyNotify> MAX JOY NOTIFIERS REACHED!!"},
};

// Builds the text a LISTENER writes to the log for this list, for example "A:OnKeyDown" for
// listener A and the key list.
std::string Heard(const std::string& who, const KIND& k) { return who + ":" + k.heard; }
} // namespace

// Nothing here adds the listener to a list: constructing it is enough to be heard in all three,
// and leaving the inner scope is enough to be dropped from them. The dispatches after the scope
// would reach a dead object if the destructor left an entry behind.
TEST_F(InputTest, ListenerBasesRegisterAtLevelZeroAndLeaveWhenDestroyed)
{
    {
        LISTENER l("L", &log);
        NextFrame();
        for (const KIND& k : kKinds)
            k.dispatch(*input);
        EXPECT_EQ(log, (V{"L:OnMouseMove", "L:OnKeyDown", "L:OnButtonDown"}));
    }
    log.clear();
    for (const KIND& k : kKinds)
        k.dispatch(*input); // the destroyed listener is no longer called
    EXPECT_TRUE(log.empty());
}

// Registering the same listener twice must update its entry, not add a second one. The single log
// line after the second registration proves it, since two entries would produce two lines.
TEST_F(InputTest, NotifierListsKeepOneEntryPerListenerAndStampRegistrations)
{
    for (const KIND& k : kKinds) {
        SCOPED_TRACE(k.name);
        log.clear();
        LISTENER* a = Make(std::string("A") + k.name);
        k.add(*input, a, 0);
        k.dispatch(*input); // registered this frame: hears nothing stamped now
        EXPECT_TRUE(log.empty());
        NextFrame();
        k.dispatch(*input);
        EXPECT_EQ(log, V{Heard(a->name, k)});

        // Again: one entry, with the new priority and a new time.
        log.clear();
        // The new registration also renews the time stamp, so a listener that was being heard a
        // moment ago falls silent until the next frame.
        k.add(*input, a, 3);
        EXPECT_EQ(input->TopPriority(), 3);
        k.dispatch(*input);
        EXPECT_TRUE(log.empty());
        NextFrame();
        k.dispatch(*input);
        EXPECT_EQ(log, V{Heard(a->name, k)});
        k.remove(*input, a);
        // With the entry at level 3 gone, the top level falls back to 0, which the next list in
        // the loop also needs as its starting point.
        EXPECT_EQ(input->TopPriority(), 0);
    }
}

// Dispatch order within a level is entry order, so the log reveals which entry was reused. A, B, C
// and D take entries 0 to 3, removing A and C frees 0 and 2, and E goes into 2. The walk then
// gives B, E, D; had E taken entry 0, it would give E, B, D.
TEST_F(InputTest, RemovedEntriesAreReusedHighestFirst)
{
    for (const KIND& k : kKinds) {
        SCOPED_TRACE(k.name);
        log.clear();
        LISTENER* l[5];
        for (int i = 0; i < 5; ++i)
            l[i] = Make(std::string(1, char('A' + i)));
        for (int i = 0; i < 4; ++i)
            k.add(*input, l[i], 0);
        k.remove(*input, l[0]);
        k.remove(*input, l[2]);
        k.add(*input, l[4], 0); // takes the entry C left, not the one A left
        NextFrame();
        k.dispatch(*input);
        EXPECT_EQ(log, (V{Heard("B", k), Heard("E", k), Heard("D", k)}));
        // A and C are already out of the list, so this also relies on removing an unregistered
        // listener being harmless.
        for (LISTENER* x : l)
            k.remove(*input, x);
    }
}

// Fills a list to its limit, checks that one more is turned away with an error and without
// disturbing the others, then frees one entry and tries again.
TEST_F(InputTest, The129thLiveListenerIsRefused)
{
    for (const KIND& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::vector<LISTENER*> live;
        for (int i = 0; i < INPUT::kMaxNotifiers; ++i) {
            live.push_back(Make("n"));
            k.add(*input, live.back(), 0);
        }
        // Take also empties the error list: the later checks expect just the messages added since
        // the previous call.
        EXPECT_TRUE(errors.Take().empty());
        LISTENER* extra = Make("extra");
        k.add(*input, extra, 0);
        EXPECT_EQ(errors.Take(), V{k.fullError});
        log.clear();
        NextFrame();
        k.dispatch(*input);
        // The full count together with no line from "extra" shows that the refused listener
        // neither got in nor pushed another one out.
        EXPECT_EQ(log.size(), size_t(INPUT::kMaxNotifiers));
        EXPECT_EQ(std::count(log.begin(), log.end(), Heard("extra", k)), 0);

        // Any freed entry will do, not just the last: entry 5 lies in the middle of a list that is
        // otherwise full.
        k.remove(*input, live[5]); // a free entry: now it fits
        k.add(*input, extra, 0);
        EXPECT_TRUE(errors.Take().empty());
        for (LISTENER* x : live)
            k.remove(*input, x);
        k.remove(*input, extra);
    }
}

// Priorities from 0 up are levels, -1 makes a monitor and -2 an exclusive listener. Each case runs
// on all three lists, because mouse events may pass down to lower levels while key and pad events
// stop at the top one.
TEST_F(InputTest, DispatchFollowsPrioritiesPerKind)
{
    // A at level 1, B at level 0 (answers true), M a monitor (answers true), X exclusive.
    struct CASE {
        const char* what;
        bool topAnswer; // what A answers
        bool withMonitor;
        bool withExclusive;
        V mouseHeard; // mouse events go down the levels until handled
        V otherHeard; // key and pad events reach the top level only
    };
    // In the "monitor" case M is registered after B but heard before it: M is served along with
    // the top level, then the mouse event goes down to B, and M is not called a second time. M's
    // own answer of true does not stop the event, and A's answer of true does not keep it from M.
    // With X present the other three hear nothing.
    const CASE cases[] = {
        {"top handles", true, false, false, {"A"}, {"A"}},
        {"top declines", false, false, false, {"A", "B"}, {"A"}},
        {"monitor", false, true, false, {"A", "M", "B"}, {"A", "M"}},
        {"monitor, top handles", true, true, false, {"A", "M"}, {"A", "M"}},
        {"exclusive", true, true, true, {"X"}, {"X"}},
    };
    for (const CASE& c : cases) {
        for (const KIND& k : kKinds) {
            SCOPED_TRACE(std::string(c.what) + " / " + k.name);
            // The assignment destroys the previous INPUT, so g_Input is left pointing at a dead
            // object until the next statement. It has to be renewed before listeners are made or
            // removed.
            input = std::make_unique<INPUT>(); // fresh lists: entries in registration order
            g_Input = input.get();
            LISTENER* a = Make("A", c.topAnswer);
            LISTENER* b = Make("B", true);
            LISTENER* m = Make("M", true);
            LISTENER* x = Make("X", false);
            k.add(*input, a, 1);
            k.add(*input, b, 0);
            if (c.withMonitor)
                k.add(*input, m, -1);
            if (c.withExclusive)
                k.add(*input, x, -2);
            // Ages the registrations by a frame; without it the dispatch would skip them and the
            // log would stay empty.
            NextFrame();
            log.clear();
            k.dispatch(*input);
            V expected;
            // Picks the expected names by list, then turns each into the log text of that list's
            // handler.
            for (const std::string& n : std::string(k.name) == "mouse" ? c.mouseHeard : c.otherHeard)
                expected.push_back(Heard(n, k));
            EXPECT_EQ(log, expected);
            // M and X are removed even in cases that never added them, which the lists accept.
            for (LISTENER* l : {a, b, m, x})
                k.remove(*input, l);
        }
    }
}

// Exclusivity is not kept per list: X sits in the key list alone, yet mouse and pad events reach
// nobody while it is there.
TEST_F(InputTest, AnExclusiveListenerInOneListSilencesTheOthers)
{
    LISTENER* x = Make("X");
    LISTENER* a = Make("A");
    input->AddKeyNotify(x, -2);
    for (const KIND& k : kKinds)
        k.add(*input, a, 0);
    EXPECT_TRUE(input->Exclusive());
    NextFrame();
    for (const KIND& k : kKinds)
        k.dispatch(*input);
    EXPECT_EQ(log, V{"X:OnKeyDown"});
    // A needs no new registration or further NextFrame: its entries stayed in the lists and were
    // merely passed over, so it is heard again at once.
    input->RemoveKeyNotify(x);
    EXPECT_FALSE(input->Exclusive());
    log.clear();
    for (const KIND& k : kKinds)
        k.dispatch(*input);
    EXPECT_EQ(log, (V{"A:OnMouseMove", "A:OnKeyDown", "A:OnButtonDown"}));
}

// Message 6 presses the left button, 2 moves the mouse and 7 releases the button. A move counts as
// a drag only after the hold has started repeating, so the same message gives different events
// before and after the frame loop.
TEST_F(InputTest, HeldLeftButtonRepeatsAndMovesBecomeDrags)
{
    input->SetDisplayArea({800, 600, 0, 0, 1, 1, 1});
    LISTENER* l = Make("L");
    input->AddMouseNotify(l, 0);
    NextFrame();
    input->OnMouseMessage(6, 10, 10);
    input->OnMouseMessage(2, 20, 20); // before the first repeat: a plain move
    EXPECT_EQ(log, (V{"L:OnLeftDown", "L:OnMouseMove"}));
    log.clear();
    // Holds the frame numbers of the first two repeats; the check on repeats in the loop keeps the
    // write inside the array.
    int repeatFrame[2] = {};
    int repeats = 0;
    // Fifteen frames for 0.25 s makes a frame 1/60 s. Six frames are exactly 0.1 s and do not yet
    // pass the limit, so the first repeat comes at frame 7 (about 0.117 s). The next follows six
    // frames later, at 13, and a third at that pace would fall after the loop, at 19.
    for (int f = 1; f <= 15; ++f) { // 0.25 s of frames
        Frame();
        for (const std::string& s : log)
            if (s == "L:OnLeftRepeat" && repeats < 2)
                repeatFrame[repeats++] = f;
        log.clear();
        if (f == 7) {
            EXPECT_EQ(repeats, 1);
        }
    }
    EXPECT_EQ(repeats, 2);
    EXPECT_EQ(repeatFrame[0], 7);  // the hold passed 0.1 s
    EXPECT_EQ(repeatFrame[1], 13);
    // A drag does not replace the move: both handlers are called, the move first.
    input->OnMouseMessage(2, 30, 30);
    EXPECT_EQ(log, (V{"L:OnMouseMove", "L:OnLeftDrag"}));
    log.clear();
    // Releasing the button ends the drag state, so the following move is a plain one again.
    input->OnMouseMessage(7, 30, 30);
    input->OnMouseMessage(2, 40, 40);
    EXPECT_EQ(log, (V{"L:OnLeftUp", "L:OnMouseMove"}));
}

// Sends each button and wheel message once and checks that it raises exactly one event, carrying
// the new button mask and the cursor position as a fraction of the display.
TEST_F(InputTest, MouseMessagesRaiseTheirEventsAndHandlersSeeThePreviousState)
{
    input->SetDisplayArea({800, 600, 0, 0, 1, 1, 1});
    struct CASE {
        int kind;
        const char* heard;
        int buttonsAfter;
    };
    // The rows depend on their order, since the mask carries over from one to the next. Left is
    // bit 1, right 2 and middle 4, so pressing all three gives 1, 3, 7 and releasing them in
    // reverse gives 3, 1, 0. A double click leaves its button's bit set, and the wheel leaves the
    // mask alone.
    const CASE cases[] = {
        {6, "OnLeftDown", 1},           {5, "OnLeftDoubleClick", 1}, {9, "OnRightDown", 3},
        {8, "OnRightDoubleClick", 3},   {12, "OnMiddleDown", 7},     {11, "OnMiddleDoubleClick", 7},
        {13, "OnMiddleUp", 3},          {10, "OnRightUp", 1},        {7, "OnLeftUp", 0},
        {14, "OnWheelUp", 0},           {15, "OnWheelDown", 0},
    };
    LISTENER* l = Make("L");
    input->AddMouseNotify(l, 0);
    NextFrame();
    int px = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.heard);
        log.clear();
        l->events.clear();
        // A new position per row shows that each message moves the cursor. The eleventh row
        // reaches pixel 880, or 1.1 of the width, so positions past the edge are not cut off.
        px += 80;
        input->OnMouseMessage(c.kind, px, 300);
        EXPECT_EQ(log, V{std::string("L:") + c.heard});
        ASSERT_EQ(l->events.size(), 1u);
        EXPECT_EQ(l->events[0].code, c.buttonsAfter);
        EXPECT_FLOAT_EQ(l->events[0].x, px / 800.0f);
        EXPECT_FLOAT_EQ(l->events[0].y, 0.5f);
        EXPECT_EQ(input->buttonMask, c.buttonsAfter);
        EXPECT_FLOAT_EQ(input->mouse.x, px / 800.0f);
    }
}

// The event describes the new state, but the input's own fields are updated only after the
// handlers return. A handler can therefore compare the two, and code that stores the state earlier
// would break it.
TEST_F(InputTest, HandlersReadTheStoredStateOfBeforeTheMessage)
{
    input->SetDisplayArea({800, 600, 0, 0, 1, 1, 1});
    // Copies the input's stored fields from inside the handler, the one moment when the old values
    // can still be seen.
    struct SPY : LISTENER {
        using LISTENER::LISTENER;
        INPUT* in = nullptr;
        int seenButtons = -1;
        float seenX = -1;
        bool OnLeftDown(INPUTEVENT) override
        {
            seenButtons = in->buttonMask;
            seenX = in->mouse.x;
            return true;
        }
    };
    IINPUT* keep = g_Input;
    // With no input installed, the listener's constructor has nothing to register with, so the spy
    // is in the mouse list just once, through the explicit call below.
    g_Input = nullptr;
    SPY spy("S", &log);
    g_Input = keep;
    spy.in = input.get();
    input->AddMouseNotify(&spy, 0);
    // Leaves 400 / 800 = 0.5 as the stored position, which the handler must still find when the
    // press arrives at pixel 800.
    input->OnMouseMessage(2, 400, 300);
    NextFrame();
    input->OnMouseMessage(6, 800, 300);
    EXPECT_EQ(spy.seenButtons, 0);
    EXPECT_FLOAT_EQ(spy.seenX, 0.5f);
    EXPECT_EQ(input->buttonMask, IINPUT::BUTTON_LEFT);
    // The spy is a local object, so it leaves the list before it goes out of scope.
    input->RemoveMouseNotify(&spy);
}

// An update first copies the wheel flags into the keyboard-and-mouse controller, element 3 for up
// and 4 for down, and clears them afterwards. Clearing them first would lose the wheel step for
// commands bound to it.
TEST_F(InputTest, WheelFlagsLastUntilTheEndOfUpdate)
{
    input->Init();
    input->OnMouseMessage(14, 0, 0);
    EXPECT_TRUE(input->wheelUp);
    input->Update();
    // The keyboard-and-mouse controller saw the wheel during the update.
    EXPECT_EQ(input->Controller(INPUT::kKeyboardMouse).elements[3].value, 1);
    EXPECT_FALSE(input->wheelUp);
    input->OnMouseMessage(15, 0, 0);
    EXPECT_TRUE(input->wheelDown);
    EXPECT_FALSE(input->wheelUp);
    input->Update();
    EXPECT_EQ(input->Controller(INPUT::kKeyboardMouse).elements[4].value, 1);
    EXPECT_FALSE(input->wheelDown);
}

// Message 1 is key down, 2 key up and 3 a character. The pressed and released marks stand for a
// change of state, so a repeated down or up clears the mark and calls no listener; the log
// therefore has one line for each.
TEST_F(InputTest, KeyMessagesMarkKeysAndIgnoreAutoRepeat)
{
    constexpr int kA = 'A'; // the letter's key code
    LISTENER* l = Make("L");
    input->AddKeyNotify(l, 0);
    NextFrame();
    input->OnKeyMessage(1, 'A');
    EXPECT_TRUE(input->keyDown[kA]);
    EXPECT_TRUE(input->pressed[kA]);
    input->OnKeyMessage(1, 'A'); // auto-repeat
    EXPECT_FALSE(input->pressed[kA]);
    input->OnKeyMessage(2, 'A');
    EXPECT_TRUE(input->released[kA]);
    input->OnKeyMessage(2, 'A'); // up again: nothing to release
    EXPECT_FALSE(input->released[kA]);
    // Characters go to the listener as they come, with no key state involved.
    input->OnKeyMessage(3, 0xE9);
    EXPECT_EQ(log, (V{"L:OnKeyDown", "L:OnKeyUp", "L:OnChar"}));
    EXPECT_EQ(l->codes, (std::vector<int>{'A', 'A', 0xE9}));

    l->codes.clear();
    // The key table and the listener treat a large code differently: the state is kept at index
    // 254, while the handler receives the original 300. Down and up must be limited alike, or the
    // key would stay down.
    input->OnKeyMessage(1, 300);
    EXPECT_TRUE(input->keyDown[254]);
    input->OnKeyMessage(2, 300);
    EXPECT_FALSE(input->keyDown[254]);
    EXPECT_EQ(l->codes, (std::vector<int>{300, 300}));
}

// Valid ids run from 0 to 63. A refused command leaves the table as it was, so id 5 still belongs
// to "jump" after "fire" asks for it.
TEST_F(InputTest, AddCommandRefusesTakenAndOutOfRangeIds)
{
    EXPECT_TRUE(input->AddCommand("jump", 5, 1));
    EXPECT_FALSE(input->AddCommand("fire", 5, 3));
    EXPECT_FALSE(input->AddCommand("low", -1, 1));
    EXPECT_FALSE(input->AddCommand("high", 64, 1));
    EXPECT_TRUE(input->AddCommand("last", 63, 4));
    EXPECT_EQ(errors.Take(), (V{"INPUT::AddCommand - Command id 5 already taken by jump",
                                "INPUT::AddCommand - Command id -1 out of range",
                                "INPUT::AddCommand - Command id 64 out of range"}));
    EXPECT_EQ(input->GetCommand(5)->name, "jump");
    EXPECT_EQ(input->GetCommand(64), nullptr);
}

// A binding is stored per controller and names an element of it, here the key F. A command counts
// for a player only if that player holds the controller, and two players holding the same one both
// see it.
TEST_F(InputTest, CommandsReadTheBoundElementsOfThePlayersControllers)
{
    input->Init();
    ASSERT_TRUE(input->AddCommand("fire", 0, 1));
    ASSERT_TRUE(input->AddCommand("idle", 1, 1)); // never bound
    input->GetCommand(0)->bindings[INPUT::kKeyboardMouse] = 'F';
    input->SetInputDeviceForPlayerSlot(0, INPUT::kKeyboardMouse);
    input->SetInputDeviceForPlayerSlot(1, INPUT::kKeyboardMouse);

    // One question to the three command readers, with the expected answers; a held key has the
    // analog value 1000.
    struct QUERY {
        int player, id;
        bool down, just;
        float analog;
    };
    auto check = [&](const QUERY& q) {
        SCOPED_TRACE(std::to_string(q.player) + "/" + std::to_string(q.id));
        EXPECT_EQ(input->IsCommandDown(q.player, q.id), q.down);
        EXPECT_EQ(input->IsCommandJustPressed(q.player, q.id), q.just);
        EXPECT_FLOAT_EQ(input->GetCommandAnalogValue(q.player, q.id), q.analog);
    };
    input->OnKeyMessage(1, 'F');
    input->Update();
    // Players 0 to 3 and ids 0 to 63 are valid. Outside them the readers answer false and 0, the
    // same as for a player without a controller or a command without a binding.
    for (const QUERY& q : {QUERY{0, 0, true, true, 1000}, QUERY{1, 0, true, true, 1000},
                           QUERY{2, 0, false, false, 0}, // no controller
                           QUERY{0, 1, false, false, 0}, // unbound everywhere
                           QUERY{-1, 0, false, false, 0}, QUERY{4, 0, false, false, 0},
                           QUERY{0, -1, false, false, 0}, QUERY{0, 64, false, false, 0}})
        check(q);
    // "Just pressed" compares an element with its value at the previous update, so a second update
    // without new messages ends it.
    input->Update(); // still held: down, no longer just pressed
    check({0, 0, true, false, 1000});
    input->OnKeyMessage(2, 'F');
    input->Update();
    check({0, 0, false, false, 0});
}

// A key tapped or a button clicked between two updates (down and up in one frame's messages)
// is down for the next update, just pressed, and up again the update after.
TEST_F(InputTest, APressReleasedWithinAFrameIsSeenForOneUpdate)
{
    // By the time the update runs, the key or button is already up again, so its current state
    // alone would show nothing. The press has to be remembered until one update has used it.
    input->Init();
    ASSERT_TRUE(input->AddCommand("fire", 0, 1));
    ASSERT_TRUE(input->AddCommand("trap", 1, 1));
    ASSERT_TRUE(input->AddCommand("use", 2, 1));
    input->GetCommand(0)->bindings[INPUT::kKeyboardMouse] = 'F';
    input->GetCommand(1)->bindings[INPUT::kKeyboardMouse] = 1; // the right button
    input->GetCommand(2)->bindings[INPUT::kKeyboardMouse] = 0; // the left button
    input->SetInputDeviceForPlayerSlot(0, INPUT::kKeyboardMouse);
    // Gives the elements an update with nothing pressed, so the taps below are changes from a
    // known state.
    input->Update();
    const struct {
        const char* what;
        int id;
        std::function<void()> tap;
    } rows[] = {
        {"key", 0, [&] { input->OnKeyMessage(1, 'F'); input->OnKeyMessage(2, 'F'); }},
        {"right button", 1, [&] { input->OnMouseMessage(9, 10, 10); input->OnMouseMessage(10, 10, 10); }},
        {"left button", 2, [&] { input->OnMouseMessage(6, 10, 10); input->OnMouseMessage(7, 10, 10); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Sends the down and the up with no update between them.
        row.tap();
        input->Update();
        EXPECT_TRUE(input->IsCommandDown(0, row.id));
        EXPECT_TRUE(input->IsCommandJustPressed(0, row.id));
        input->Update();
        EXPECT_FALSE(input->IsCommandDown(0, row.id));
        EXPECT_FALSE(input->IsCommandJustPressed(0, row.id));
    }
    // A held key is not latched twice: releasing it ends it at the next update.
    input->OnKeyMessage(1, 'F');
    // This update uses up the remembered press. If it survived while the key was held, the command
    // would still be down after the release below.
    input->Update();
    input->OnKeyMessage(2, 'F');
    input->Update();
    EXPECT_FALSE(input->IsCommandDown(0, 0));
}

// The player slot accepts controller number 42, although a command has no binding for it. Reading
// must pass over that slot and go on to the next, where the keyboard and mouse are found.
TEST_F(InputTest, ABindingToAControllerOutsideTheTableIsSkipped)
{
    input->Init();
    ASSERT_TRUE(input->AddCommand("fire", 0, 1));
    input->GetCommand(0)->bindings[INPUT::kKeyboardMouse] = 'F';
    ASSERT_TRUE(input->SetInputDeviceForPlayerSlot(0, 42)); // nonsense controller first
    ASSERT_TRUE(input->SetInputDeviceForPlayerSlot(0, INPUT::kKeyboardMouse));
    input->OnKeyMessage(1, 'F');
    input->Update();
    EXPECT_TRUE(input->IsCommandDown(0, 0));
}

// Full deflection is 32000 and the dead zone ends at 0.3 of it, 9600. Beyond that the rest is
// stretched to reach 1: 16000 gives (0.5 - 0.3) / 0.7 = 0.285714. The sign is kept.
TEST_F(InputTest, AnalogCurveHasADeadZoneThenRunsToOne)
{
    const struct {
        int32_t value;
        float expected;
    } cases[] = {{0, 0}, {9600, 0}, {-9600, 0}, {16000, 0.285714f}, {32000, 1}, {-32000, -1}, {24000, 0.642857f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(INPUT::AnalogCurve(c.value), c.expected, 1e-5);
    }
}

// Axes 0 to 3 are multiplied by 35.2, with 1 and 3 also changing sign, and axis 4 by 1.1; the
// result is then limited to 32000 either way. So 500 on axis 1 becomes -17600, while 1000 on axis
// 0 would be 35200 and is cut to 32000.
TEST_F(InputTest, PadAxesAreScaledInvertedAndLimited)
{
    input->CreatePads(4);
    input->ActivateJoy(0, true);
    const struct {
        int axis;
        int32_t raw;
        int32_t expected;
    } cases[] = {{0, 1000, 32000}, {3, -1000, 32000}, {1, 500, -17600}, {2, -100, -3520},
                 {4, 1000, 1100},  {4, -40000, -32000}, {0, 5000000, 32000}, {3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        input->GetPad(0)->axes[c.axis] = c.raw;
        EXPECT_EQ(input->GetPadAxis(0, c.axis), c.expected);
    }
    EXPECT_EQ(input->GetPadAxis(0, 5), 0);   // beyond the axis count
    EXPECT_EQ(input->GetPadAxis(1, 0), 0);   // inactive
    EXPECT_EQ(input->GetPadAxis(-1, 0), 0);  // no such pad
    EXPECT_EQ(input->GetPadAxis(4, 0), 0);
}

// Each stick axis feeds two elements, one per direction. The one matching the deflection gets its
// size as a positive number and the opposite one stays 0, so a direction can be bound like a
// button.
TEST_F(InputTest, UpdatePadFillsElementsFromSticksAndButtons)
{
    input->CreatePads(4);
    input->Init();
    input->ActivateJoy(0, true);
    struct CASE {
        const char* what;
        int axis;     // -1: none
        int32_t raw;
        int button;   // -1: none
        int32_t value;
        int element;
        int32_t expected;
    };
    // Elements 0 to 3 come from axes 3 and 2, elements 4 to 7 from axes 1 and 0. Buttons 2 to 5
    // are reduced to 1 when down, while the other buttons pass on their raw value, such as 128 or
    // 256.
    const CASE cases[] = {
        {"first stick up", 3, -1000, -1, 0, 0, 32000},   {"first stick down", 3, 1000, -1, 0, 1, 32000},
        {"first stick left", 2, -1000, -1, 0, 2, 32000}, {"first stick right", 2, 1000, -1, 0, 3, 32000},
        {"second stick up", 1, -500, -1, 0, 4, 17600},   {"second stick down", 1, 500, -1, 0, 5, 17600},
        {"second stick left", 0, -1000, -1, 0, 6, 32000}, {"second stick right", 0, 1000, -1, 0, 7, 32000},
        {"A", -1, 0, 2, 128, 8, 1},                       {"B", -1, 0, 3, 128, 9, 1},
        {"X", -1, 0, 4, 128, 10, 1},                      {"Y", -1, 0, 5, 128, 11, 1},
        {"back", -1, 0, 1, 128, 17, 128},                 {"start", -1, 0, 0, 128, 16, 128},
        {"left shoulder", -1, 0, 6, 128, 13, 128},        {"left trigger", -1, 0, 8, 256, 15, 256},
        {"right trigger", -1, 0, 9, 255, 14, 255},        {"hat up", -1, 0, 10, 1, 20, 1},
        {"hat down", -1, 0, 11, 1, 21, 1},                {"hat left", -1, 0, 12, 1, 23, 1},
        {"hat right", -1, 0, 13, 1, 22, 1},               {"left stick press", -1, 0, 14, 128, 19, 128},
        {"right stick press", -1, 0, 15, 128, 18, 128},   {"right shoulder", -1, 0, 7, 128, 12, 128},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        PADSTATE* pad = input->GetPad(0);
        // Clears what the previous row set, so exactly one element may differ from 0 below.
        pad->Zero();
        if (c.axis >= 0)
            pad->axes[c.axis] = c.raw;
        if (c.button >= 0)
            pad->buttons[c.button] = c.value;
        input->UpdatePad(0);
        const CONTROLLERSTATE& s = input->Controller(0);
        for (int e = 0; e < 24; ++e)
            EXPECT_EQ(s.elements[e].value, e == c.element ? c.expected : 0) << "element " << e;
    }
    // An inactive pad reads all zero; its old values become the previous ones.
    input->ActivateJoy(0, false);
    input->UpdatePad(0);
    // The last row's button was the last value read, so its 128 must now appear as the previous
    // value.
    const CASE& last = cases[std::size(cases) - 1];
    EXPECT_EQ(input->Controller(0).elements[last.element].previous, last.expected);
    for (int e = 0; e < 24; ++e)
        EXPECT_EQ(input->Controller(0).elements[e].value, 0);
}

// A stick's value is on the keys' scale: held fully, it moves a fighter as a held key does.
TEST_F(InputTest, PadStickCommandsUseTheThresholdAndTheCurve)
{
    // Commands bound to a stick pass through the scaling, the threshold and the analog curve, then
    // are multiplied by 1000. A raw -500 becomes 17600, or 0.55 of full deflection, and (0.55 -
    // 0.3) / 0.7 gives about 357. A raw -20 becomes 704, well inside the dead zone, so the command
    // is not down.
    input->CreatePads(4);
    input->Init();
    input->ActivateJoy(0, true);
    ASSERT_TRUE(input->AddCommand("forward", 0, 1));
    // Zero is a real element here, not a mark for "unbound".
    input->GetCommand(0)->bindings[0] = 0; // first stick up
    input->SetInputDeviceForPlayerSlot(0, 0);
    const struct {
        int32_t raw;
        bool down;
        float analog;
    } cases[] = {{0, false, 0}, {-20, false, 0}, {-500, true, 1000 * (17600 / 32000.0f - 0.3f) / 0.7f}, {-1000, true, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        input->GetPad(0)->axes[3] = c.raw;
        input->UpdatePad(0);
        EXPECT_EQ(input->IsCommandDown(0, 0), c.down);
        EXPECT_NEAR(input->GetCommandAnalogValue(0, 0), c.analog, 1e-2);
    }
}

// A player has nine device slots, and an empty one reads -1. Assigning a device already held
// succeeds without using another slot, which is why it still works when all nine are taken.
TEST_F(InputTest, APlayerHoldsNineControllersAtMost)
{
    for (int c = 0; c < 9; ++c)
        EXPECT_TRUE(input->SetInputDeviceForPlayerSlot(0, c));
    EXPECT_TRUE(input->SetInputDeviceForPlayerSlot(0, 4)); // already held
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_FALSE(input->SetInputDeviceForPlayerSlot(0, 9));
    EXPECT_EQ(errors.Take(), V{"INPUT::SetInputDeviceForPlayerSlot> Could not assign controler to player"});
    EXPECT_FALSE(input->SetInputDeviceForPlayerSlot(4, 0));
    EXPECT_FALSE(input->SetInputDeviceForPlayerSlot(-1, 0));
    input->ClearPlayerDevices(0);
    input->ClearPlayerDevices(7); // ignored
    for (int s = 0; s < 9; ++s)
        EXPECT_EQ(input->PlayerDevice(0, s), -1);
}

// The pixel becomes a fraction of the display, then of the viewport; x is then stretched around
// the centre by the last area value. At the left edge of 16:9 that is (0 - 0.5) * 1.3333 + 0.5 =
// -0.1667. For the right half, pixel 600 is 0.75 of the width, and (0.75 - 0.5) / 0.5 = 0.5.
TEST_F(InputTest, CursorCoordinatesFollowTheViewport)
{
    struct CASE {
        const char* what;
        DISPLAYAREA area;
        int px, py;
        float x, y;
    };
    // How much wider 16:9 is than 4:3, about 1.3333. The range 0 to 1 then covers a centred 4:3
    // area, and the sides lie below 0 and above 1.
    const float wide = 0.75f * 1920 / 1080;
    const CASE cases[] = {
        {"16:9 left edge", {1920, 1080, 0, 0, 1, 1, wide}, 0, 0, -0.1666667f, 0},
        {"16:9 right edge", {1920, 1080, 0, 0, 1, 1, wide}, 1920, 1080, 1.1666667f, 1},
        {"16:9 centre", {1920, 1080, 0, 0, 1, 1, wide}, 960, 540, 0.5f, 0.5f},
        {"4:3", {800, 600, 0, 0, 1, 1, 1}, 200, 150, 0.25f, 0.25f},
        {"right half", {800, 600, 0.5f, 0, 0.5f, 1, 1}, 600, 300, 0.5f, 0.5f},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        input->SetDisplayArea(c.area);
        const MOUSEPOSITION p = input->Normalise(c.px, c.py);
        EXPECT_NEAR(p.x, c.x, 1e-5);
        EXPECT_NEAR(p.y, c.y, 1e-5);
    }
}

// Records where SetCursorNormalised puts the cursor.
struct CURSORINPUT : INPUT {
    // Starts at a position none of the cases expects, so a first call that never arrives is
    // noticed.
    int x = -1, y = -1;
    // Takes the place of the system call, so the computed pixels can be read back from the fields.
    void SetSystemCursorPos(int px, int py) override
    {
        x = px;
        y = py;
    }
};

TEST(InputCursorTest, SetCursorNormalisedIsTheInverseOfNormalise)
{
    CURSORINPUT input;
    const float wide = 0.75f * 1920 / 1080;
    const struct {
        DISPLAYAREA area;
        float x, y;
        int px, py;
    } cases[] = {
        {{1920, 1080, 0, 0, 1, 1, wide}, 0.5f, 0.5f, 960, 540},
        {{1920, 1080, 0, 0, 1, 1, wide}, -0.1666667f, 0, 0, 0},
        {{800, 600, 0.5f, 0, 0.5f, 1, 1}, 0.5f, 0.25f, 600, 150},
    };
    for (const auto& c : cases) {
        input.SetDisplayArea(c.area);
        input.SetCursorNormalised(c.x, c.y);
        EXPECT_EQ(input.x, c.px);
        EXPECT_EQ(input.y, c.py);
    }
}

// Feeds extreme codes, positions, pad values and indexes through the same calls the other tests
// use. Part of the test is simply that the calls return; the checks cover the places where a wrong
// value could stay behind.
TEST_F(InputTest, BadInputStaysInBounds)
{
    input->CreatePads(4);
    input->Init();
    input->ActivateJoy(0, true);
    LISTENER* l = Make("L");
    input->AddKeyNotify(l, 0);
    input->AddMouseNotify(l, 0);
    NextFrame();
    for (int code : {-1, -100000, 255, 65536, 1 << 30, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(code);
        input->OnKeyMessage(1, code);
        input->OnKeyMessage(2, code);
        input->OnKeyMessage(3, code);
        input->OnKeyMessage(99, code);
    }
    // Each down was followed by an up with the same code, so neither of these two entries may be
    // left held.
    EXPECT_FALSE(input->keyDown[0]);
    EXPECT_FALSE(input->keyDown[254]);

    const struct {
        DISPLAYAREA area;
        int px, py;
    } spots[] = {
        {{1920, 1080, 0, 0, 1, 1, 1.333f}, 1000000000, -1000000000},
        {{0, 0, 0, 0, 0, 0, 1}, 50, 50}, // zero display: 0, not NaN
        {{0, 0, 0, 0, 1, 1, 0}, -1000000000, 1000000000},
    };
    for (const auto& s : spots) {
        input->SetDisplayArea(s.area);
        // Runs one past the known message kinds at both ends, so unknown kinds are covered too.
        for (int kind = -1; kind <= 16; ++kind)
            input->OnMouseMessage(kind, s.px, s.py);
        EXPECT_FALSE(std::isnan(input->mouse.x));
        EXPECT_FALSE(std::isnan(input->mouse.y));
        // Huge, NaN and infinite coordinates must all be dealt with before they become integer
        // pixels, since converting a float that does not fit an int is undefined in C++.
        input->SetCursorNormalised(1e9f, -1e9f);
        input->SetCursorNormalised(NAN, INFINITY);
    }
    input->SetDisplayArea({0, 0, 0, 0, 0, 0, 1});
    const MOUSEPOSITION zero = input->Normalise(50, 50);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);

    PADSTATE* pad = input->GetPad(0);
    // The values just past 1000 already scale beyond 32000. The two extremes would overflow 32
    // bits when scaled, and INT32_MIN cannot even be negated, so the limit has to hold without
    // relying on wrapped arithmetic.
    for (int32_t v : {INT32_MIN, -1001, 1001, INT32_MAX}) {
        for (int32_t& a : pad->axes)
            a = v;
        for (int b = 0; b < 24; ++b)
            pad->buttons[b] = v;
        input->Update();
        // The first eight elements are the stick directions, which must stay between 0 and 32000
        // whatever the axes hold.
        for (int a = 0; a < 8; ++a) {
            EXPECT_LE(input->Controller(0).elements[a].value, 32000);
            EXPECT_GE(input->Controller(0).elements[a].value, 0);
        }
    }
    // Four pads exist, so this covers two indexes below the table and two above it as well as the
    // valid ones.
    for (int pad = -2; pad <= 5; ++pad) {
        input->ActivateJoy(pad, true);
        input->UpdatePad(pad);
        EXPECT_FALSE(input->IsPadButtonJustPressed(pad, 200));
        EXPECT_FALSE(input->IsPadButtonJustPressed(pad, -1));
        EXPECT_EQ(input->GetPadPreviousAxis(pad, 9), 0);
    }
    EXPECT_FALSE(input->IsCommandDown(0, 1000));
    input->AddMouseNotify(nullptr, 0); // nothing to register
    input->RemoveKeyNotify(l);
    input->RemoveMouseNotify(l);
}

// A button is "just pressed" when it is down now but was not in the pad's history. Update copies
// the current values into that history, so the same held button stops counting afterwards.
TEST_F(InputTest, PadHistoryAndJustPressed)
{
    input->CreatePads(2);
    input->ActivateJoy(1, true);
    PADSTATE* pad = input->GetPad(1);
    pad->buttons[3] = 128;
    pad->axes[2] = 400;
    EXPECT_TRUE(input->IsPadButtonJustPressed(1, 3));
    input->Update(); // history: the button was down, the axis at 400
    EXPECT_FALSE(input->IsPadButtonJustPressed(1, 3));
    EXPECT_EQ(input->GetPadPreviousAxis(1, 2), 400);
    EXPECT_EQ(input->GetPadButtonCount(1), 128);
    EXPECT_EQ(input->GetPadButtonCount(0), 0); // inactive
    // Switching the pad off and on clears both current and previous values, so old input cannot
    // reappear as a press. The pointer taken earlier still refers to the same record.
    input->ActivateJoy(1, false); // a change zeroes the record
    input->ActivateJoy(1, true);
    EXPECT_EQ(pad->buttons[3], 0);
    EXPECT_EQ(pad->previousAxes[2], 0);
}

// Without CreatePads there are no valid pad indexes, so activating pad 0 fails just as pad 4 does.
// The keyboard-and-mouse controller is set up by Init all the same, while controller 0 keeps the
// type NONE.
TEST_F(InputTest, TheBaseHasNoPads)
{
    input->Init();
    EXPECT_EQ(input->PadCount(), 0);
    input->DetectGamepads();
    input->ActivateJoy(4, true);
    input->ActivateJoy(0, true);
    EXPECT_EQ(errors.Take(), (V{"INPUT::DetectGamepads> not implemented", "INPUT::ActivateJoy - Invalid joy ID",
                                "INPUT::ActivateJoy - Invalid joy ID"}));
    EXPECT_EQ(input->GetPadAxis(0, 0), 0);
    EXPECT_EQ(input->Controller(0).elements[0].type, CONTROLLERSTATE::NONE);
    EXPECT_EQ(input->Controller(INPUT::kKeyboardMouse).elements[5].type, CONTROLLERSTATE::POSITION);
}

// The input object asked for is the one installed, whichever input was made last and whether
// that one still lives; an installed object of another class is none.
TEST(InputObject, TheInstalledObjectWhicheverWasMadeLast)
{
    // The global is shared with other tests and is put back at the end, before the local objects
    // it pointed to are gone.
    IINPUT* saved = g_Input;
    INPUT first;
    g_Input = &first;
    EXPECT_EQ(GetInput(), &first);
    {
        // Constructing an input does not install it; only the assignment to g_Input changes what
        // GetInput returns.
        INPUT second;
        EXPECT_EQ(GetInput(), &first);
        g_Input = &second;
        EXPECT_EQ(GetInput(), &second);
        // The first object is put back while the second still lives, so g_Input never points at a
        // destroyed one.
        g_Input = &first;
    }
    EXPECT_EQ(GetInput(), &first);
    INPUT third;
    EXPECT_EQ(GetInput(), &first);
    // An object of the base type can be installed, but GetInput answers null for it instead of
    // treating it as an INPUT.
    IINPUT other;
    g_Input = &other;
    EXPECT_EQ(GetInput(), nullptr);
    g_Input = &third;
    EXPECT_EQ(GetInput(), &third);
    g_Input = nullptr;
    EXPECT_EQ(GetInput(), nullptr);
    g_Input = saved;
}
