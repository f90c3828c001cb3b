// The SDL side of input: cursor warps and the game controllers read into the joystick layout.
#include "platform/InputDevices.h"

#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <SDL.h>

#include <algorithm>

namespace vossik {

void WarpCursor(SDL_Window* window, int x, int y)
{
    if (window)
        SDL_WarpMouseInWindow(window, x, y);
}

GAMECONTROLLERS::~GAMECONTROLLERS()
{
    // Controllers are closed while their subsystem still runs; quitting it first would leave these
    // handles dangling.
    for (auto& [id, controller] : m_open)
        SDL_GameControllerClose(controller);
    m_open.clear();
    if (m_started)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int GAMECONTROLLERS::Init()
{
    if (m_started)
        return 0;
    const int code = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Set only on success, so a failed start can be tried again and the destructor's quit pairs
    // with exactly one start.
    m_started = code == 0;
    return code;
}

std::vector<int32_t> GAMECONTROLLERS::Attached() const
{
    std::vector<int32_t> ids;
    if (!m_started)
        return ids;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (SDL_IsGameController(i))
            ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
    return ids;
}

bool GAMECONTROLLERS::Open(int32_t id)
{
    VSK_ASSERT(OnMainThread(), "a controller was opened off the main thread");
    // An id that is already open counts as success and keeps its handle. Before a successful Init
    // the map is empty, so the answer is false.
    if (!m_started || m_open.count(id))
        return m_open.count(id) != 0;
    // SDL opens by device index, which can change as devices come and go, so the index is looked
    // up afresh from the id.
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) != id || !SDL_IsGameController(i))
            continue;
        SDL_GameController* controller = SDL_GameControllerOpen(i);
        if (!controller)
            return false;
        m_open[id] = controller;
        return true;
    }
    return false;
}

void GAMECONTROLLERS::Close(int32_t id)
{
    auto it = m_open.find(id);
    if (it == m_open.end())
        return;
    SDL_GameControllerClose(it->second);
    m_open.erase(it);
}

void GAMECONTROLLERS::Update()
{
    VSK_ASSERT(OnMainThread(), "the controllers were refreshed off the main thread");
    if (m_started)
        SDL_GameControllerUpdate();
}

int32_t GAMECONTROLLERS::ScaleAxis(int32_t v)
{
    // Multiplying first keeps the precision: 16384 gives 500, where dividing first would give 0.
    // Division truncates toward zero, so -32768 gives -1000 without the clamp, which matters only
    // for input beyond 16 bits.
    const int64_t scaled = int64_t(v) * 1000 / 32767;
    return int32_t(std::clamp<int64_t>(scaled, -1000, 1000));
}

int32_t GAMECONTROLLERS::PovFromDpad(bool up, bool down, bool left, bool right)
{
    // Opposite directions cancel to 0. Up and right give dy -1 and dx 1, so kPov[0][2], 4500;
    // adding left makes dx 0 and the answer 0, straight up.
    const int dy = int(down) - int(up);    // -1 up, 1 down
    const int dx = int(right) - int(left); // -1 left, 1 right
    static constexpr int32_t kPov[3][3] = {
        // dx = -1, 0, 1
        {31500, 0, 4500},      // up
        {27000, -1, 9000},     // level
        {22500, 18000, 13500}, // down
    };
    return kPov[dy + 1][dx + 1];
}

bool GAMECONTROLLERS::Read(int32_t id, RAWPADSTATE& out) const
{
    auto it = m_open.find(id);
    // On failure out is left untouched, so the caller must not take its old contents for a fresh
    // reading.
    if (it == m_open.end() || !SDL_GameControllerGetAttached(it->second))
        return false;
    SDL_GameController* c = it->second;
    auto axis = [c](SDL_GameControllerAxis a) { return ScaleAxis(SDL_GameControllerGetAxis(c, a)); };
    auto button = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };

    // The reset puts what is not filled below (rz, the sliders, the other three hats, the buttons
    // from 10 up) at rest, whatever out held before.
    out = RAWPADSTATE();
    out.x = axis(SDL_CONTROLLER_AXIS_LEFTX);
    out.y = axis(SDL_CONTROLLER_AXIS_LEFTY);
    // Each trigger rests at 0, so left full and right half pulled give 1000 - 500 = 500. Both
    // pulled equally read 0, the same as neither.
    out.z = std::clamp(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) - axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), -1000, 1000);
    out.rx = axis(SDL_CONTROLLER_AXIS_RIGHTX);
    out.ry = axis(SDL_CONTROLLER_AXIS_RIGHTY);
    out.pov[0] = PovFromDpad(button(SDL_CONTROLLER_BUTTON_DPAD_UP), button(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                             button(SDL_CONTROLLER_BUTTON_DPAD_LEFT), button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    // The position here is the reported button number, so the order must match RAWBUTTON. A count
    // raised without a new entry would leave a zero, which is SDL's A button.
    static constexpr SDL_GameControllerButton kOrder[RAW_BUTTONCOUNT] = {
        SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,         SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_START,     SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    };
    for (int b = 0; b < RAW_BUTTONCOUNT; ++b)
        out.buttons[b] = button(kOrder[b]) ? RAWPADSTATE::kPressed : 0;
    return true;
}

} // namespace vossik
