/*
 * Drives the SDL input object with virtual game controllers and hand-made SDL events, then checks
 * its pad states, slot assignment, listener calls and cursor placement. A test attaches pads, lets
 * Init or DetectGamepads give them slots, changes the virtual hardware, and calls Update to carry
 * the change into the pad state and on to listeners. Window events take another route: they are
 * pushed on SDL's queue and delivered by PumpMessages. The last group calls the translation
 * functions directly, with no device. Tests share process-wide globals for window, renderer,
 * device and focus, so whatever a test sets has to be put back before the next one.
 */
#include "InputFixture.h"

#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "gui/input/InputSdl.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/dx9/RendererDX9.h"

#include <SDL.h>

#include <cstdlib>

using namespace vossik;
using namespace inputtest;

namespace {
using V = std::vector<std::string>;

// Virtual joystick axes and buttons in the order SDL maps a virtual game controller.
enum { AX_LEFTX, AX_LEFTY, AX_RIGHTX, AX_RIGHTY, AX_TRIGGERLEFT, AX_TRIGGERRIGHT, AX_COUNT };
// The values are used directly as virtual button indexes, so the order matters. BT_GUIDE is
// pressed by no test but must keep its place, or every later button would shift by one.
enum {
    BT_A, BT_B, BT_X, BT_Y, BT_BACK, BT_GUIDE, BT_START, BT_LEFTSTICK, BT_RIGHTSTICK, BT_LEFTSHOULDER,
    BT_RIGHTSHOULDER, BT_DPUP, BT_DPDOWN, BT_DPLEFT, BT_DPRIGHT, BT_COUNT
};

// One SDL virtual joystick attached as a game controller, with triggers at rest.
struct VIRTUALPAD {
    // Null when attaching failed or after Detach, which is how Detach knows there is nothing left
    // to do.
    SDL_Joystick* joystick = nullptr;
    // Kept after Detach, so tests can still compare it with slot ids.
    SDL_JoystickID id = -1;

    VIRTUALPAD()
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = AX_COUNT;
        desc.nbuttons = BT_COUNT;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0)
            return;
        joystick = SDL_JoystickOpen(index);
        id = SDL_JoystickGetDeviceInstanceID(index);
        // The mapping reads a trigger over the whole axis range, so an axis left at 0 would look
        // like a half-pulled trigger. Rest is -32768.
        Axis(AX_TRIGGERLEFT, -32768);
        Axis(AX_TRIGGERRIGHT, -32768);
    }
    ~VIRTUALPAD() { Detach(); }
    void Axis(int a, int v) { SDL_JoystickSetVirtualAxis(joystick, a, Sint16(v)); }
    void Button(int b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
    void Detach()
    {
        // A test may detach a pad by hand and the destructor then calls this again; the second
        // call must do nothing.
        if (!joystick)
            return;
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        // Device indexes shift as joysticks come and go, so the index from attaching may be stale.
        // The instance id is stable and finds the right device.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id)
                SDL_JoystickDetachVirtual(i);
    }
};

struct InputSdlTest : INPUTFIXTURE<INPUTSDL> {
    // Held by pointer so that the references Attach hands out stay valid when the vector grows.
    std::vector<std::unique_ptr<VIRTUALPAD>> pads;

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // SDL normally drops joystick input while the application has no focus. Allowing it here
        // means that any holding back seen in the focus test comes from the input object and not
        // from SDL.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        INPUTFIXTURE<INPUTSDL>::SetUp();
    }
    void TearDown() override
    {
        // The input object goes first, while the joysticks and the SDL subsystem it works with
        // still exist; the pads follow, and the subsystem is shut down last.
        INPUTFIXTURE<INPUTSDL>::TearDown();
        pads.clear();
        // The focus test forces this global to 0 and 1; left set, it would decide the focus for
        // later tests too.
        g_Shell.forceForeground = -1;
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Attaching only adds the device to SDL; tests follow with Init or DetectGamepads to get it
    // into a slot. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    VIRTUALPAD& Attach()
    {
        pads.push_back(std::make_unique<VIRTUALPAD>());
        EXPECT_NE(pads.back()->joystick, nullptr) << SDL_GetError();
        return *pads.back();
    }
    // Dereferences without a check, so p must be an existing pad, 0 to 3.
    const PADSTATE& Pad(int p) { return *input->GetPad(p); }
    // Every pad element of a controller and every value of its pad is 0.
    void ExpectZeroPad(int p)
    {
        const PADSTATE& pad = Pad(p);
        for (int32_t b : pad.buttons)
            EXPECT_EQ(b, 0);
        for (int32_t a : pad.axes)
            EXPECT_EQ(a, 0);
        for (int e = 0; e < 24; ++e)
            EXPECT_EQ(input->Controller(p).elements[e].value, 0) << "element " << e;
    }
};
} // namespace

TEST_F(InputSdlTest, WithoutControllersFourPadsStayInactiveAndZero)
{
    input->Init();
    input->Update();
    ASSERT_EQ(input->PadCount(), 4);
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(Pad(p).active);
        ExpectZeroPad(p);
        EXPECT_EQ(input->GetPadAxis(p, 2), 0);
    }
    // Having no controller is a normal state and must not be reported as an error.
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(InputSdlTest, ControllersKeepTheirSlotsAcrossDetection)
{
    VIRTUALPAD& first = Attach();
    VIRTUALPAD& second = Attach();
    input->Init();
    EXPECT_EQ(input->Device().SlotId(0), first.id);
    EXPECT_EQ(input->Device().SlotId(1), second.id);
    EXPECT_TRUE(Pad(0).active);
    EXPECT_TRUE(Pad(1).active);
    // Each pad holds a different button, A giving pad button 2 and B giving 3, so swapped slots
    // would show.
    first.Button(BT_A, true);
    second.Button(BT_B, true);
    input->Update();
    EXPECT_EQ(Pad(0).buttons[2], 128);
    EXPECT_EQ(Pad(1).buttons[3], 128);

    // Removing the pad in slot 0 must not move the second one down: it stays in slot 1 with its
    // button still held.
    first.Detach();
    input->DetectGamepads();
    input->Update();
    EXPECT_FALSE(Pad(0).active);
    ExpectZeroPad(0);
    EXPECT_TRUE(Pad(1).active);
    EXPECT_EQ(Pad(1).buttons[3], 128);
    EXPECT_EQ(input->Device().SlotId(1), second.id);

    // A new controller takes the freed slot 0, not the next unused one.
    VIRTUALPAD& third = Attach();
    input->DetectGamepads();
    EXPECT_EQ(input->Device().SlotId(0), third.id);
    EXPECT_TRUE(Pad(0).active);

    // These two fill slots 2 and 3, so the single detection below finds no room for the fifth and
    // reports it exactly once.
    Attach();
    Attach();
    EXPECT_TRUE(errors.Take().empty());
    VIRTUALPAD& fifth = Attach();
    input->DetectGamepads();
    EXPECT_EQ(errors.Take(), V{"no empty slot for new gamepad!!"});
    for (int s = 0; s < 4; ++s)
        EXPECT_NE(input->Device().SlotId(s), fifth.id);
}

TEST_F(InputSdlTest, RawStatesBecomePadButtonsAndAxes)
{
    VIRTUALPAD& pad = Attach();
    input->Init();
    struct CASE {
        const char* what;
        std::vector<int> buttons; // virtual buttons held
        int axis = -1;            // a virtual axis moved
        int value = 0;
        std::vector<std::pair<int, int32_t>> expected; // pad button -> value; all others 0
        int padAxis = -1;
        int32_t padAxisValue = 0;
    };
    // Opposite hat directions cancel out, so up with down expects no button at all. A full left
    // trigger gives 256 but a full right one 255. The left stick lands on pad axes 2 and 3, the
    // right stick on 0 and 1, and pushing a stick up gives a negative value.
    const CASE cases[] = {
        {"hat up-right", {BT_DPUP, BT_DPRIGHT}, -1, 0, {{10, 1}, {13, 1}}},
        {"hat up-left", {BT_DPUP, BT_DPLEFT}, -1, 0, {{12, 1}, {10, 1}}},
        {"hat down", {BT_DPDOWN}, -1, 0, {{11, 1}}},
        {"hat down-right", {BT_DPDOWN, BT_DPRIGHT}, -1, 0, {{11, 1}, {13, 1}}},
        {"hat down-left", {BT_DPDOWN, BT_DPLEFT}, -1, 0, {{11, 1}, {12, 1}}},
        {"hat right", {BT_DPRIGHT}, -1, 0, {{13, 1}}},
        {"hat up and down", {BT_DPUP, BT_DPDOWN}, -1, 0, {}},
        {"left trigger full", {}, AX_TRIGGERLEFT, 32767, {{8, 256}}},
        {"right trigger full", {}, AX_TRIGGERRIGHT, 32767, {{9, 255}}},
        {"A", {BT_A}, -1, 0, {{2, 128}}},
        {"start and back", {BT_START, BT_BACK}, -1, 0, {{0, 128}, {1, 128}}},
        {"shoulders", {BT_LEFTSHOULDER, BT_RIGHTSHOULDER}, -1, 0, {{6, 128}, {7, 128}}},
        {"sticks pressed", {BT_LEFTSTICK, BT_RIGHTSTICK}, -1, 0, {{14, 128}, {15, 128}}},
        {"left stick right", {}, AX_LEFTX, 32767, {}, 2, 1000},
        {"left stick up", {}, AX_LEFTY, -32768, {}, 3, -1000},
        {"right stick left", {}, AX_RIGHTX, -16384, {}, 0, -500},
        {"right stick down", {}, AX_RIGHTY, 32767, {}, 1, 1000},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        for (int b : c.buttons)
            pad.Button(b, true);
        if (c.axis >= 0)
            pad.Axis(c.axis, c.value);
        input->Update();
        // All 128 buttons are compared, so an input that also sets an unrelated button fails its
        // case.
        for (int b = 0; b < 128; ++b) {
            int32_t want = 0;
            for (const auto& [button, value] : c.expected)
                if (button == b)
                    want = value;
            EXPECT_EQ(Pad(0).buttons[b], want) << "button " << b;
        }
        for (int a = 0; a < 5; ++a)
            EXPECT_EQ(Pad(0).axes[a], a == c.padAxis ? c.padAxisValue : 0) << "axis " << a;
        for (int b : c.buttons)
            pad.Button(b, false);
        // Each case undoes its input, since the next one expects everything else to be 0. Triggers
        // return to -32768 and sticks to 0; the comparison relies on the trigger axes coming last
        // in the enum.
        if (c.axis >= 0)
            pad.Axis(c.axis, c.axis >= AX_TRIGGERLEFT ? -32768 : 0);
    }
}

TEST_F(InputSdlTest, PadChangesRaiseButtonAndAxisEvents)
{
    VIRTUALPAD& pad = Attach();
    input->Init();
    LISTENER* l = Make("L");
    input->AddJoyNotify(l, 0);
    // The clock must pass the registration time first, so that the events are stamped later than
    // the listener's registration.
    NextFrame();
    pad.Button(BT_A, true);
    input->Update();
    pad.Button(BT_A, false);
    input->Update();
    pad.Axis(AX_LEFTX, 32767);
    input->Update();
    input->Update(); // nothing changed: nothing raised
    EXPECT_EQ(log, (V{"L:OnButtonDown", "L:OnButtonUp", "L:OnAxisChange"}));
    ASSERT_EQ(l->events.size(), 3u);
    // Each row is code, element, value. Button 2 and axis 2 share an element number, so only the
    // handler name in the log tells them apart.
    const int32_t want[3][3] = {{0, 2, 128}, {0, 2, 0}, {0, 2, 1000}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(l->events[size_t(i)].code, want[i][0]);
        EXPECT_EQ(l->events[size_t(i)].element, want[i][1]);
        EXPECT_EQ(l->events[size_t(i)].value, want[i][2]);
    }
    EXPECT_EQ(input->LastPadEvent().value, 1000);
}

TEST_F(InputSdlTest, WithoutFocusPadsKeepTheirStates)
{
    VIRTUALPAD& pad = Attach();
    input->Init();
    pad.Button(BT_A, true);
    input->Update();
    ASSERT_EQ(Pad(0).buttons[2], 128);
    g_Shell.forceForeground = 0;
    // Both changes happen while unfocused, and two updates must leave the old values, 128 and 0.
    // Once focus returns, a single update catches up with the device's current state.
    pad.Button(BT_A, false);
    pad.Axis(AX_LEFTX, 32767);
    input->Update();
    input->Update();
    EXPECT_EQ(Pad(0).buttons[2], 128);
    EXPECT_EQ(Pad(0).axes[2], 0);
    g_Shell.forceForeground = 1;
    input->Update();
    EXPECT_EQ(Pad(0).buttons[2], 0);
    EXPECT_EQ(Pad(0).axes[2], 1000);
}

// A pad whose read fails keeps its last state, and the pads after it are still read that frame.
TEST_F(InputSdlTest, AFailedReadSkipsOnlyItsOwnSlot)
{
    for (int i = 0; i < 4; ++i)
        Attach();
    input->Init();
    pads[1]->Button(BT_Y, true);
    input->Update();
    ASSERT_EQ(Pad(1).buttons[5], 128);
    pads[1]->Detach(); // still in its slot until the next detection: its reads fail
    // Pressed only after pad 1 is gone, so the 128 seen in slots 2 and 3 proves that the loop went
    // on past the failed read in that same update.
    for (int i : {0, 2, 3})
        pads[size_t(i)]->Button(BT_Y, true);
    input->Update();
    EXPECT_EQ(Pad(0).buttons[5], 128);
    EXPECT_EQ(Pad(1).buttons[5], 128); // its stored state
    EXPECT_EQ(Pad(2).buttons[5], 128);
    EXPECT_EQ(Pad(3).buttons[5], 128);
    input->DetectGamepads();
    input->Update();
    EXPECT_FALSE(Pad(1).active);
    EXPECT_EQ(Pad(2).buttons[5], 128);
    EXPECT_EQ(Pad(3).buttons[5], 128);
}

TEST_F(InputSdlTest, CursorWarpsAndTheDeviceCursorFollows)
{
    g_Window = new PLATFORMWINDOW();
    ASSERT_TRUE(g_Window->Create("cursor", 1920, 1080));
    RECORDINGDIRECT3D* d3d = new RECORDINGDIRECT3D(true);
    d3d->adapters.emplace_back();
    D3DPRESENT_PARAMETERS pp;
    // The back buffer is deliberately unlike the 1920x1080 window: the recorded cursor position is
    // expected in window pixels, 960 and 540, not scaled to 64x32.
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK);
    RENDERER renderer;
    g_Renderer = &renderer;
    g_D3DDevice = device;
    // Drops whatever device creation recorded, so that exactly one call is expected below.
    d3d->log->Clear();

    input->SetDisplayArea({1920, 1080, 0, 0, 1, 1, 0.75f * 1920 / 1080});
    input->SetCursorNormalised(0.5f, 0.5f);
    int x = -1, y = -1;
    // Lets SDL process pending events, the warp included, before the mouse position is read back.
    SDL_PumpEvents();
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    const std::vector<D3DRECORD> calls = d3d->log->Records();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, "SetCursorPosition");
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{960, 540, 0}));

    // The globals are cleared before the objects behind them go away; the renderer is a local and
    // dies with this function.
    g_D3DDevice = nullptr;
    g_Renderer = nullptr;
    device->Release();
    d3d->Release();
    g_Window->Destroy();
    delete g_Window;
    g_Window = nullptr;
}

TEST_F(InputSdlTest, WindowEventsReachListenersThroughThePump)
{
    g_Window = new PLATFORMWINDOW();
    ASSERT_TRUE(g_Window->Create("pump", 800, 600));
    input->Init();
    LISTENER* l = Make("L");
    input->AddKeyNotify(l, 0);
    input->AddMouseNotify(l, 0);
    NextFrame();
    // SDL copies the event into its queue. It returns 0 for a filtered event and a negative value
    // on failure, so comparing with 1 catches both.
    auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.state = SDL_PRESSED;
    key.key.keysym.sym = SDLK_a;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    push(key);
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    push(key);
    // Characters arrive as UTF-16 units. The first text is one unit, 0xE9. The second lies above
    // 0xFFFF and is split: 0x1D11E - 0x10000 = 0xD11E, whose upper ten bits give 0xD834 and lower
    // ten 0xDD1E. Two text events therefore make three OnChar calls.
    for (const char* text : {"\xC3\xA9", "\xF0\x9D\x84\x9E"}) { // é, U+1D11E
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        push(e);
    }
    // A press with a click count of 2 is heard as OnLeftDoubleClick instead of a second
    // OnLeftDown; both releases are plain OnLeftUp.
    for (Uint8 clicks : {1, 2}) {
        SDL_Event down{};
        down.type = SDL_MOUSEBUTTONDOWN;
        down.button.button = SDL_BUTTON_LEFT;
        down.button.clicks = clicks;
        down.button.x = 400;
        down.button.y = 300;
        push(down);
        SDL_Event up = down;
        up.type = SDL_MOUSEBUTTONUP;
        push(up);
    }
    PumpMessages();
    std::vector<std::string> heard;
    // Moves are left out so that the expected order covers only keys, characters and buttons.
    for (const std::string& s : log)
        if (s != "L:OnMouseMove")
            heard.push_back(s);
    EXPECT_EQ(heard, (V{"L:OnKeyDown", "L:OnKeyUp", "L:OnChar", "L:OnChar", "L:OnChar", "L:OnLeftDown", "L:OnLeftUp",
                        "L:OnLeftDoubleClick", "L:OnLeftUp"}));
    // The key code is 65 for both down and up, the Windows virtual key for A, although SDLK_a is
    // 97.
    EXPECT_EQ(l->codes, (std::vector<int>{65, 65, 0xE9, 0xD834, 0xDD1E}));
    g_Window->Destroy();
    delete g_Window;
    g_Window = nullptr;
}

TEST(InputSdlTranslateTest, OutOfRangeRawValuesStayInBounds)
{
    struct CASE {
        const char* what;
        int32_t pov, z, axis;
        int32_t button8, button9;
        bool anyHat;
    };
    // Only the eight compass views count as a direction: 36000 is a full turn but is not taken for
    // up. A positive z past the range gives button 8 the full 256 and a negative one gives button
    // 9 the full 255, while stick axes pass through unchanged, even at INT32_MAX.
    const CASE cases[] = {
        {"centred", -1, 0, 0, 0, 0, false},
        {"empty slot's view", 1, 0, 0, 0, 0, false},
        {"unknown view", 12345, 0, 0, 0, 0, false},
        {"beyond a turn", 36000, 0, 0, 0, 0, false},
        {"negative view", -4500, 0, 0, 0, 0, false},
        {"huge z", -1, INT32_MAX, INT32_MAX, 256, 0, false},
        {"huge negative z", -1, INT32_MIN, INT32_MIN, 0, 255, false},
        {"z just past range", -1, 1001, -1001, 256, 0, false},
        {"up", 0, 0, 0, 0, 0, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        RAWPADSTATE raw;
        raw.pov[0] = c.pov;
        raw.z = c.z;
        raw.x = raw.y = raw.rx = raw.ry = c.axis;
        PADSTATE pad;
        INPUTSDL::TranslateRawState(raw, pad);
        EXPECT_EQ(pad.buttons[8], c.button8);
        EXPECT_EQ(pad.buttons[9], c.button9);
        const bool anyHat = pad.buttons[10] || pad.buttons[11] || pad.buttons[12] || pad.buttons[13];
        EXPECT_EQ(anyHat, c.anyHat);
        EXPECT_EQ(pad.axes[2], c.axis);
    }
}

// Views are hundredths of a degree clockwise from up, so right is 9000 and up with right is 4500.
// Opposite directions held together give -1, the centred value.
TEST(InputSdlTranslateTest, DpadGivesEightDirectionsOrCentred)
{
    const struct {
        bool up, down, left, right;
        int32_t pov;
    } cases[] = {
        {false, false, false, false, -1}, {true, false, false, false, 0},     {true, false, false, true, 4500},
        {false, false, false, true, 9000}, {false, true, false, true, 13500}, {false, true, false, false, 18000},
        {false, true, true, false, 22500}, {false, false, true, false, 27000}, {true, false, true, false, 31500},
        {true, true, false, false, -1},    {false, false, true, true, -1},    {true, true, true, true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GAMECONTROLLERS::PovFromDpad(c.up, c.down, c.left, c.right), c.pov)
            << c.up << c.down << c.left << c.right;
    // Both ends of the uneven 16-bit range must reach exactly 1000 in size. Small values lose
    // their fraction: 100 * 1000 / 32767 is about 3.05 and gives 3.
    const struct {
        int32_t v, scaled;
    } axes[] = {{0, 0}, {32767, 1000}, {-32768, -1000}, {16384, 500}, {-16384, -500}, {100, 3}};
    for (const auto& a : axes)
        EXPECT_EQ(GAMECONTROLLERS::ScaleAxis(a.v), a.scaled) << a.v;
}

// Focus is not forced here, so the button coming through shows that a window on the dummy video
// driver counts as focused by itself.
TEST_F(InputSdlTest, AHeadlessWindowCountsAsFocused)
{
    g_Window = new PLATFORMWINDOW();
    ASSERT_TRUE(g_Window->Create("headless", 320, 240));
    VIRTUALPAD& pad = Attach();
    input->Init();
    pad.Button(BT_X, true);
    input->Update();
    EXPECT_EQ(Pad(0).buttons[4], 128);
    g_Window->Destroy();
    delete g_Window;
    g_Window = nullptr;
}
