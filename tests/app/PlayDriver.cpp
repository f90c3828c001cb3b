// The game as the `vossik` program runs it, with a hook at the start of every kernel frame that
// either watches the level or plays player slot 1 the way a person would: by SDL2 events pushed
// into the program's own event queue (keys, mouse moves and clicks), read back through the
// window, the input system and the game's commands like any other. It prints one "driver: ..."
// line per thing it saw or did; PlayTest.cpp runs it and reads them.
//
//   vossik_play_driver watch [GAME SWITCHES...]   samples the fighters and spirits, 4 a second
//   vossik_play_driver play  [GAME SWITCHES...]   joins on the title screen and plays slot 1
//   vossik_play_driver pad   [GAME SWITCHES...]   plugs in an SDL virtual game controller, joins
//                                                  with its A button, walks and fires with its sticks
//   vossik_play_driver padmenu [GAME SWITCHES...] plugs in a virtual controller, moves the title's
//                                                  focus down once with the D-pad and presses A
//
// The driver lives beside the game's pack (build/bin), so it finds the content as `vossik`
// does. A phase that does not finish within its game-time limit prints "driver: stuck in ..."
// and closes the window.
#include "app/EngineDefaults.h"
#include "app/RegisterPlugins.h"
#include "core/kernel/App.h"
#include "core/kernel/FrameClock.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "game/play/Verure.h"
#include "game/front/Zider.h"
#include "game/characters/Fighter.h"
#include "game/characters/ShooterInput.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritTrap.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiPicture.h"
#include "gui/input/Input.h"
#include "platform/HeapPolicy.h"

#include <SDL.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vossik;

namespace {

enum MODE { MODE_WATCH, MODE_PLAY, MODE_PAD, MODE_PADMENU };
MODE g_mode = MODE_WATCH;

void Say(const char* text)
{
    std::printf("driver: %s\n", text);
    std::fflush(stdout);
}

float GameTime() { return KernelClock().gameTime; }
float RealTime() { return KernelClock().realTime; }

void CloseWindow()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// ---- input as a person gives it --------------------------------------------------------------

void Key(SDL_Keycode key, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
}

// A tap: down and up in the same frame's events.
void Tap(SDL_Keycode key)
{
    Key(key, true);
    Key(key, false);
}

void MouseTo(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// A click of one button (SDL_BUTTON_LEFT or SDL_BUTTON_RIGHT) at the mouse's place.
void Click(uint8_t button, int x, int y)
{
    for (uint32_t type : {uint32_t(SDL_MOUSEBUTTONDOWN), uint32_t(SDL_MOUSEBUTTONUP)}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
}

// The four movement keys held as wanted; each change is one key event.
struct MOVEKEYS {
    std::map<SDL_Keycode, bool> held;
    void Set(SDL_Keycode key, bool down)
    {
        if (held[key] != down)
            Key(key, down);
        held[key] = down;
    }
    void Stop()
    {
        for (SDL_Keycode k : {SDLK_w, SDLK_a, SDLK_s, SDLK_d})
            Set(k, false);
    }
    // Moves along the world direction: the keys of the nearest of the eight directions in the
    // camera's frame (W is the camera's forward).
    void Toward(const VECTOR3& world, float cameraHeading)
    {
        if (world.x * world.x + world.z * world.z < 0.01f) {
            Stop();
            return;
        }
        float a = std::atan2(world.x, world.z) * 57.29578f - cameraHeading;
        a = std::fmod(a + 540.0f, 360.0f) - 180.0f;
        const int sector = int(std::lround(a / 45.0f)) & 7; // 0 forward, 2 right, 4 back, 6 left
        Set(SDLK_w, sector == 7 || sector == 0 || sector == 1);
        Set(SDLK_d, sector == 1 || sector == 2 || sector == 3);
        Set(SDLK_s, sector == 3 || sector == 4 || sector == 5);
        Set(SDLK_a, sector == 5 || sector == 6 || sector == 7);
    }
};

// Client pixels at which the input system reads the mouse at this screen point (0..1), the
// inverse of INPUT::Normalise.
bool ScreenToPixels(const VECTOR2& screen, int& x, int& y)
{
    const INPUT* input = GetInput();
    if (!input)
        return false;
    const DISPLAYAREA a = input->GetDisplayArea();
    float sx = screen.x;
    if (a.factor != 1.0f)
        sx = (sx + (a.factor - 1.0f) / 2.0f) / a.factor;
    x = int(std::lround(a.width * (a.sizeX * sx + a.offsetX)));
    y = int(std::lround(a.height * (a.sizeY * screen.y + a.offsetY)));
    return true;
}

// ---- the level as seen -------------------------------------------------------------------------

std::vector<FIGHTER*> Fighters()
{
    std::vector<FIGHTER*> out;
    VERURE* game = VERURE::Instance();
    for (int32_t i = 0; game && i < 4; ++i)
        if (auto* f = dynamic_cast<FIGHTER*>(game->GetPlayerShooter(i)))
            out.push_back(f);
    return out;
}

std::vector<SPIRIT*> LiveSpirits()
{
    std::vector<SPIRIT*> out;
    for (SHOOTER* s = SHOOTER::TeamHead(2); s; s = s->NextInTeam())
        if (auto* spirit = dynamic_cast<SPIRIT*>(s); spirit && spirit->IsAlive() && !spirit->GetInvisible())
            out.push_back(spirit);
    return out;
}

bool Playing()
{
    VERURE* game = VERURE::Instance();
    return game && game->IsPlaying();
}

float CameraHeading(const FIGHTER& f)
{
    const auto* camera = g_Scene ? dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(f.camera)) : nullptr;
    if (!camera)
        return 0.0f;
    VECTOR3 forward = camera->GetAng().GetForward();
    forward.y = 0.0f;
    return forward.GetNormalized().GetHeading();
}

// ---- watching ----------------------------------------------------------------------------------

struct WATCH {
    float next = 0.0f;
    int samples = 0;
    int hurtSamples = 0;     // samples with a fighter below full life
    int falls = 0;           // fighters seen alive, then dead
    int revivals = 0;        // ... and alive again
    std::map<const FIGHTER*, bool> wasAlive;
    std::map<const FIGHTER*, float> firstYaw;
    std::map<const FIGHTER*, float> yawSpread;
    std::map<const SPIRIT*, VECTOR3> firstSeen;
    float spiritTravel = 0.0f;      // the largest distance a spirit went from where it was first seen
    float stackedFor = 0.0f;        // how long the present two fighters have been within a body radius
    float longestStacked = 0.0f;
    float lastSample = -1.0f;
    float lowestLife = 1.0f; // the lowest life fraction a fighter had
};
WATCH g_watch;

constexpr float kSampleEvery = 0.25f;
constexpr float kBodyRadius = 0.8f;

// Each slot's fighter and the picture its HUD marker shows, once, when play starts: the marker is
// that fighter's portrait (in its suit's colour).
void ReportHudMarkers()
{
    VERURE* game = VERURE::Instance();
    GUI* gui = GUI::Instance();
    for (int32_t i = 0; game && gui && i < 4; ++i) {
        auto* fighter = dynamic_cast<FIGHTER*>(game->GetPlayerShooter(i));
        auto* group = dynamic_cast<GUIGROUP*>(gui->GetControlById(game->hudGroups[i]));
        auto* base = group ? dynamic_cast<GUIGROUP*>(group->FindControl("ggr_base")) : nullptr;
        GUICONTROL* picture = base ? base->FindControl("base") : nullptr;
        auto* master = picture ? dynamic_cast<GUIPICTUREMASTER*>(picture->Template()) : nullptr;
        std::printf("driver: slot %d fighter %s marker %s\n", i + 1,
                    fighter ? fighter->GetFighterTemplate().CStr() : "none",
                    master ? master->GetTexture().name.CStr() : "none");
    }
    std::fflush(stdout);
}

void Watch()
{
    if (!Playing())
        return;
    WATCH& w = g_watch;
    if (w.samples == 0)
        ReportHudMarkers();
    const float now = GameTime();
    if (now < w.next)
        return;
    w.next = now + kSampleEvery;
    const float since = w.lastSample < 0.0f ? 0.0f : now - w.lastSample;
    w.lastSample = now;
    ++w.samples;
    const std::vector<FIGHTER*> fighters = Fighters();
    bool hurt = false;
    for (FIGHTER* f : fighters) {
        const bool alive = f->IsAlive();
        if (alive && f->life < f->maxLife)
            hurt = true;
        if (f->maxLife > 0.0f)
            w.lowestLife = std::min(w.lowestLife, f->life / f->maxLife);
        auto was = w.wasAlive.find(f);
        if (was != w.wasAlive.end() && was->second != alive)
            ++(alive ? w.revivals : w.falls);
        w.wasAlive[f] = alive;
        const float yaw = f->GetAng().GetForward().GetHeading();
        if (!w.firstYaw.count(f))
            w.firstYaw[f] = yaw;
        float d = std::fabs(std::fmod(yaw - w.firstYaw[f] + 540.0f, 360.0f) - 180.0f);
        w.yawSpread[f] = std::max(w.yawSpread[f], d);
    }
    if (hurt)
        ++w.hurtSamples;
    bool stacked = false;
    std::string pair;
    for (size_t i = 0; i < fighters.size(); ++i)
        for (size_t j = i + 1; j < fighters.size(); ++j) {
            const FIGHTER* a = fighters[i];
            const FIGHTER* b = fighters[j];
            const float dx = a->GetPos().x - b->GetPos().x, dz = a->GetPos().z - b->GetPos().z;
            if (a->IsAlive() && b->IsAlive() && dx * dx + dz * dz < kBodyRadius * kBodyRadius) {
                stacked = true;
                char text[160];
                std::snprintf(text, sizeof text, "%d/%d at %.1f %.1f states %d/%d modes %d/%d", a->playerSlot + 1,
                              b->playerSlot + 1, a->GetPos().x, a->GetPos().z, a->GetFighterActionState(),
                              b->GetFighterActionState(), a->aiMode, b->aiMode);
                pair = text;
            }
        }
    w.stackedFor = stacked ? w.stackedFor + since : 0.0f;
    if (w.stackedFor > 1.0f && w.stackedFor - since <= 1.0f)
        std::printf("driver: stacked %s, %.1f s into play\n", pair.c_str(), now);
    w.longestStacked = std::max(w.longestStacked, w.stackedFor);
    for (SPIRIT* s : LiveSpirits()) {
        auto [at, fresh] = w.firstSeen.emplace(s, s->GetPos());
        if (!fresh)
            w.spiritTravel = std::max(w.spiritTravel, VECTOR3::Distance(at->second, s->GetPos()));
    }
}

void ReportWatch()
{
    const WATCH& w = g_watch;
    std::printf("driver: samples %d\n", w.samples);
    std::printf("driver: hurt samples %d\n", w.hurtSamples);
    std::printf("driver: lowest life %.2f\n", w.lowestLife);
    std::printf("driver: falls %d\n", w.falls);
    std::printf("driver: revivals %d\n", w.revivals);
    int turned = 0;
    for (const auto& [f, spread] : w.yawSpread)
        turned += spread > 30.0f ? 1 : 0;
    std::printf("driver: fighters turned %d\n", turned);
    std::printf("driver: spirit travel %.1f\n", w.spiritTravel);
    std::printf("driver: longest stacked %.2f\n", w.longestStacked);
    std::fflush(stdout);
}

// ---- playing slot 1 -----------------------------------------------------------------------------

enum PHASE { TITLE, LOADING, MOVE, FIGHT, CAPTURED, PAUSE, DIFFICULTY, LEAVE, BACK, DONE };
const char* const kPhaseNames[] = {"title", "loading", "move",       "fight", "captured",
                                   "pause", "difficulty", "leave", "back",  "done"};
// Game-time limits of the phases, in seconds (the title and loading count real time).
const float kPhaseLimits[] = {60.0f, 120.0f, 10.0f, 240.0f, 20.0f, 10.0f, 10.0f, 10.0f, 60.0f, 0.0f};

struct PLAYER {
    PHASE phase = TITLE;
    float phaseStart = 0.0f;
    int titleFrames = 0;
    MOVEKEYS keys;
    VECTOR3 start;
    bool aimed = false, fired = false, threw = false;
    float nextTrapPress = 0.0f;
};
PLAYER g_player;

float PhaseClock(PHASE phase) { return phase == TITLE || phase == LOADING || phase == BACK ? RealTime() : GameTime(); }

void Enter(PHASE phase)
{
    g_player.phase = phase;
    g_player.phaseStart = PhaseClock(phase);
}

FIGHTER* Mine()
{
    VERURE* game = VERURE::Instance();
    return game ? dynamic_cast<FIGHTER*>(game->GetPlayerShooter(0)) : nullptr;
}

// The mouse on the spirit: the input system then aims slot 1's fighter at it.
void AimAt(const SPIRIT& target)
{
    VECTOR2 screen;
    int x = 0, y = 0;
    if (ShooterInput().WorldToScreen(target.GetPos() + VECTOR3(0.0f, 1.2f, 0.0f), screen) && ScreenToPixels(screen, x, y))
        MouseTo(x, y);
}

SPIRIT* Target(const FIGHTER& me)
{
    SPIRIT* best = nullptr;
    float bestD = 1e30f;
    VERURE* game = VERURE::Instance();
    for (SPIRIT* s : LiveSpirits()) {
        // The boss first: it is the one the trap is for.
        const float d = VECTOR3::DistanceSquared(s->GetPos(), me.GetPos()) - (game && s->id == game->boss ? 1e6f : 0.0f);
        if (d < bestD) {
            bestD = d;
            best = s;
        }
    }
    return best;
}

void Play()
{
    PLAYER& p = g_player;
    ZIDER* gui = ZIDER::Instance();
    VERURE* game = VERURE::Instance();
    FIGHTER* me = Mine();
    switch (p.phase) {
    case TITLE:
        // The title is up once its group shows and the main menu's load is over; a few frames
        // later a tap of Return takes slot 1.
        if (gui && !game && gui->GetScreen() && std::strcmp(gui->GetScreen(), "menus/main/main") == 0 &&
            ++p.titleFrames == 10) {
            Tap(SDLK_RETURN);
            Enter(LOADING);
        }
        break;
    case LOADING:
        if (Playing() && me) {
            std::printf("driver: slot 1 is %s\n", me->IsAIControlled() ? "the AI's" : "mine");
            std::printf("driver: players %d\n", gui ? gui->GetPlayersCount() : -1);
            p.start = me->GetPos();
            Enter(MOVE);
        }
        break;
    case MOVE:
        // Forward for a second of play, then on to the fight.
        p.keys.Set(SDLK_w, true);
        if (me && VECTOR3::Distance(me->GetPos(), p.start) > 1.5f) {
            Say("moved");
            p.keys.Stop();
            Enter(FIGHT);
        }
        break;
    case FIGHT: {
        if (!me)
            break;
        SPIRITTRAP* trap = me->Trap();
        const float now = GameTime();
        if (game && game->capturingPlayer >= 0) {
            std::printf("driver: captured by slot %d\n", game->capturingPlayer + 1);
            p.keys.Stop();
            Enter(CAPTURED);
            break;
        }
        // A trap of mine lying on the ground is fetched; else the fight goes on.
        if (trap && (trap->GetState() == TRAP_RESTING || trap->GetState() == TRAP_CLOSED)) {
            p.keys.Toward(trap->GetPos() - me->GetPos(), CameraHeading(*me));
            break;
        }
        SPIRIT* target = Target(*me);
        if (!target) {
            p.keys.Stop();
            break;
        }
        AimAt(*target);
        const VECTOR3 to = target->GetPos() - me->GetPos();
        const float distance = std::sqrt(to.x * to.x + to.z * to.z);
        // Within reach, but not on top of it.
        p.keys.Toward(distance > 8.0f ? to : (distance < 4.0f ? to * -1.0f : VECTOR3()), CameraHeading(*me));
        const VECTOR3 facing = me->aimDirection;
        if (!p.aimed && distance > 0.5f && (facing.x * to.x + facing.z * to.z) / distance > 0.94f) {
            p.aimed = true;
            Say("aimed");
        }
        if (!p.fired && me->firingFlag) {
            p.fired = true;
            Say("fired");
        }
        // The trap: a right click as soon as the boss may be captured.
        if (game && game->IsBossCapturable() && me->TrapCarried() && now >= p.nextTrapPress) {
            int x = 0, y = 0;
            VECTOR2 screen;
            if (ShooterInput().WorldToScreen(target->GetPos(), screen))
                ScreenToPixels(screen, x, y);
            Click(SDL_BUTTON_RIGHT, x, y);
            p.nextTrapPress = now + 1.0f;
        }
        if (!p.threw && (me->GetFighterActionState() == FS_DUMMY || me->GetFighterActionState() == FS_SPIRITTRAP)) {
            p.threw = true;
            Say("threw the trap");
        }
        break;
    }
    case CAPTURED:
        // Out through the pause menu.
        Tap(SDLK_ESCAPE);
        Enter(PAUSE);
        break;
    case PAUSE:
        if (gui && gui->pauseMenuShown) {
            Say("paused");
            std::printf("driver: difficulty %d\n", game ? game->GetDifficulty() : -1);
            Tap(SDLK_d);
            Enter(DIFFICULTY);
        }
        break;
    case DIFFICULTY:
        // The pause menu's difficulty button has set the game's.
        if (game && game->GetDifficulty() != 1) {
            std::printf("driver: difficulty %d\n", game->GetDifficulty());
            Tap(SDLK_q);
            Enter(LEAVE);
        }
        break;
    case LEAVE:
        if (!game) {
            Say("left the level");
            p.titleFrames = 0;
            Enter(BACK);
        }
        break;
    case BACK:
        if (gui && !game && gui->GetScreen() && std::strcmp(gui->GetScreen(), "menus/main/main") == 0 &&
            ++p.titleFrames == 10) {
            Say("back on the title");
            Enter(DONE);
            CloseWindow();
        }
        break;
    case DONE:
        return;
    }
    if (p.phase != DONE && PhaseClock(p.phase) - p.phaseStart > kPhaseLimits[p.phase]) {
        std::printf("driver: stuck in %s\n", kPhaseNames[p.phase]);
        std::fflush(stdout);
        Enter(DONE);
        CloseWindow();
    }
}

// ---- a pad -------------------------------------------------------------------------------------

// Axes and buttons in the order SDL maps a virtual game controller.
enum { AX_LEFTX, AX_LEFTY, AX_RIGHTX, AX_RIGHTY, AX_TRIGGERLEFT, AX_TRIGGERRIGHT, AX_COUNT };
enum { BT_A, BT_B, BT_X, BT_Y, BT_BACK, BT_GUIDE, BT_START, BT_LEFTSTICK, BT_RIGHTSTICK, BT_LEFTSHOULDER,
       BT_RIGHTSHOULDER, BT_DPUP, BT_DPDOWN, BT_DPLEFT, BT_DPRIGHT, BT_COUNT };

struct PADPLAYER {
    bool plugged = false; // tried
    SDL_Joystick* joystick = nullptr;
    PHASE phase = TITLE;
    float phaseStart = 0.0f;
    int titleFrames = 0;
    int pressFrames = 0;
    VECTOR3 start;
};
PADPLAYER g_pad;

// A controller plugged in while the program runs: the title screen looks for new pads.
void PlugPad()
{
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = AX_COUNT;
    desc.nbuttons = BT_COUNT;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    g_pad.joystick = index < 0 ? nullptr : SDL_JoystickOpen(index);
    if (!g_pad.joystick) {
        std::printf("driver: no virtual pad: %s\n", SDL_GetError());
        CloseWindow();
        return;
    }
    SDL_JoystickSetVirtualAxis(g_pad.joystick, AX_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(g_pad.joystick, AX_TRIGGERRIGHT, -32768);
    Say("plugged a pad");
}

void PlayPad()
{
    PADPLAYER& p = g_pad;
    ZIDER* gui = ZIDER::Instance();
    VERURE* game = VERURE::Instance();
    FIGHTER* me = Mine();
    if (!p.joystick)
        return;
    switch (p.phase) {
    case TITLE:
        // A held A for a few frames, as a person presses it.
        if (gui && !game && gui->GetScreen() && std::strcmp(gui->GetScreen(), "menus/main/main") == 0 &&
            ++p.titleFrames >= 10) {
            SDL_JoystickSetVirtualButton(p.joystick, BT_A, p.pressFrames < 5 ? 1 : 0);
            if (++p.pressFrames > 6) {
                p.phase = LOADING;
                p.phaseStart = RealTime();
            }
        }
        break;
    case LOADING:
        if (Playing() && me) {
            std::printf("driver: slot 1 is %s on device %d\n", me->IsAIControlled() ? "the AI's" : "mine",
                        gui ? gui->GetPlayerController(0) : -99);
            p.start = me->GetPos();
            p.phase = MOVE;
            p.phaseStart = GameTime();
        }
        break;
    case MOVE:
        // The left stick pushed up.
        SDL_JoystickSetVirtualAxis(p.joystick, AX_LEFTY, -32767);
        if (me && VECTOR3::Distance(me->GetPos(), p.start) > 1.5f) {
            SDL_JoystickSetVirtualAxis(p.joystick, AX_LEFTY, 0);
            Say("moved");
            p.phase = FIGHT;
            p.phaseStart = GameTime();
        }
        break;
    case FIGHT:
        // The right stick pushed fully to the right: the fighter turns that way and fires.
        SDL_JoystickSetVirtualAxis(p.joystick, AX_RIGHTX, 32767);
        if (me && me->firingFlag) {
            SDL_JoystickSetVirtualAxis(p.joystick, AX_RIGHTX, 0);
            Say("fired");
            p.phase = DONE;
            CloseWindow();
        }
        break;
    default:
        return;
    }
    const float now = p.phase == MOVE || p.phase == FIGHT ? GameTime() : RealTime();
    if (p.phase != DONE && now - p.phaseStart > kPhaseLimits[p.phase]) {
        std::printf("driver: stuck in %s\n", kPhaseNames[p.phase]);
        p.phase = DONE;
        CloseWindow();
    }
}

// On the title: the D-pad's down held a few frames, then A, each as a person presses a button;
// done when another screen opens after the A.
void PadInMenus()
{
    PADPLAYER& p = g_pad;
    ZIDER* gui = ZIDER::Instance();
    const char* screen = gui ? gui->GetScreen() : nullptr;
    if (!p.joystick || p.phase == DONE || !screen)
        return;
    if (std::strcmp(screen, "menus/main/main") != 0) {
        if (p.pressFrames > 0) {
            std::printf("driver: the pad opened %s\n", screen);
            p.phase = DONE;
            CloseWindow();
        }
        return;
    }
    if (p.titleFrames == 0)
        p.phaseStart = RealTime();
    const int frame = ++p.titleFrames - 10;
    SDL_JoystickSetVirtualButton(p.joystick, BT_DPDOWN, frame >= 0 && frame < 5 ? 1 : 0);
    const bool a = frame >= 20 && frame < 25;
    SDL_JoystickSetVirtualButton(p.joystick, BT_A, a ? 1 : 0);
    p.pressFrames += a ? 1 : 0;
    if (RealTime() - p.phaseStart > 60.0f) {
        std::printf("driver: stuck in the menus\n");
        p.phase = DONE;
        CloseWindow();
    }
}

void OnFrame(KERNEL::FRAMESTEP step)
{
    if (step != KERNEL::FRAME_START)
        return;
    switch (g_mode) {
    case MODE_PLAY:
        Play();
        break;
    case MODE_PAD:
        if (!g_pad.plugged) {
            g_pad.plugged = true;
            PlugPad();
        }
        PlayPad();
        break;
    case MODE_PADMENU:
        if (!g_pad.plugged) {
            g_pad.plugged = true;
            PlugPad();
        }
        PadInMenus();
        break;
    default:
        Watch();
        break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    KeepFreedHeapMemory();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setlocale(LC_ALL, "C");
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode != "watch" && mode != "play" && mode != "pad" && mode != "padmenu") {
        std::fprintf(stderr, "usage: vossik_play_driver watch|play|pad|padmenu [GAME SWITCHES...]\n");
        return 2;
    }
    g_mode = mode == "play" ? MODE_PLAY : mode == "pad" ? MODE_PAD : mode == "padmenu" ? MODE_PADMENU : MODE_WATCH;
    std::string commandLine;
    for (int i = 2; i < argc; ++i) {
        if (i > 2)
            commandLine += ' ';
        commandLine += argv[i];
    }
    KERNEL::SetFrameTrace(&OnFrame);
    InstallEngineDefaults();
    const int code = ProgramMain(commandLine.c_str(), &RegisterPlugins);
    if (g_mode == MODE_WATCH)
        ReportWatch();
    return code;
}
