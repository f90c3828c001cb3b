#pragma once
#include <cstdint>
#include <map>
#include <vector>

struct SDL_Window;
struct _SDL_GameController;

// The SDL side of input: the system cursor and the game controllers. Main thread only.
namespace vossik {

// Moves the cursor to client pixels of the window; nothing without one.
void WarpCursor(SDL_Window* window, int x, int y);

// One controller in the joystick layout the pad code reads: axes -1000..1000, points of view in
// hundredths of a degree (-1 centred), buttons 0x80 when pressed.
struct RAWPADSTATE {
    static constexpr int kButtons = 128;
    static constexpr int kPovs = 4;
    static constexpr uint8_t kPressed = 0x80;

    int32_t x = 0, y = 0, z = 0;    // left stick, left trigger minus right trigger
    int32_t rx = 0, ry = 0, rz = 0; // right stick; rz stays 0
    int32_t sliders[2] = {};        // stay 0
    int32_t pov[kPovs] = {-1, -1, -1, -1};
    uint8_t buttons[kButtons] = {};
};

// Joystick button numbers the controller buttons are reported under.
enum RAWBUTTON {
    RAW_A = 0,
    RAW_B = 1,
    RAW_X = 2,
    RAW_Y = 3,
    RAW_LEFTSHOULDER = 4,
    RAW_RIGHTSHOULDER = 5,
    RAW_BACK = 6,
    RAW_START = 7,
    RAW_LEFTSTICK = 8,
    RAW_RIGHTSTICK = 9,
    RAW_BUTTONCOUNT = 10,
};

// Attached SDL game controllers, identified by their instance id (unique per connection).
// Only devices SDL maps as game controllers are seen.
class GAMECONTROLLERS {
public:
    GAMECONTROLLERS() = default;
    ~GAMECONTROLLERS();
    GAMECONTROLLERS(const GAMECONTROLLERS&) = delete;
    GAMECONTROLLERS& operator=(const GAMECONTROLLERS&) = delete;

    // Starts SDL's controller subsystem: 0, or SDL's (negative) code; a second call does nothing.
    int Init();
    bool Started() const { return m_started; }
    // Instance ids of the attached game controllers, in SDL's order (plain joysticks left out).
    std::vector<int32_t> Attached() const;
    bool Open(int32_t id);
    void Close(int32_t id);
    // Lets SDL refresh the controllers' states; once per frame, before reading.
    void Update();
    // Fills the joystick layout: left stick as x and y, the triggers together as z (left positive),
    // right stick as rx and ry, the pad as the hat, then ten buttons (A, B, X, Y, the shoulders,
    // back, start, the stick clicks). False when the controller is not open or no longer attached.
    bool Read(int32_t id, RAWPADSTATE& out) const;

    static int32_t ScaleAxis(int32_t v);
    // Hundredths of a degree clockwise from up; -1 centred (or two opposite directions).
    static int32_t PovFromDpad(bool up, bool down, bool left, bool right);

private:
    std::map<int32_t, _SDL_GameController*> m_open;
    bool m_started = false;
};

} // namespace vossik
