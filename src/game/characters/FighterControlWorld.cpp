// What a fighter's control reads of the world (camera frame, pause, the players in a room),
// behind an interface tests replace.
#include "game/characters/FighterControlWorld.h"

#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "ai/AIGame.h"
#include "game/common/GameFront.h"
#include "game/common/GamePlay.h"
#include "game/characters/Fighter.h"
#include "game/characters/ShooterWorld.h"
#include "game/level/Level.h"
#include "math/BoundsBox.h"

namespace vossik {

namespace {
FIGHTERCONTROLWORLD g_defaultWorld;
FIGHTERCONTROLWORLD* g_world = nullptr;

template <class T>
T* Resolve(const SAFEID& handle)
{
    return dynamic_cast<T*>(g_Scene && handle.IsSet() ? g_Scene->GetActorBySafeId(handle) : nullptr);
}
} // namespace

bool FIGHTERCONTROLWORLD::CameraFrame(const FIGHTER& fighter, FIGHTERCAMERAFRAME& out)
{
    QUATERNION angle;
    if (!fighter.PlayerCameraAngle(angle))
        return false;
    // Input is read relative to the camera's heading on the ground plane.
    VECTOR3 f = angle.GetForward();
    f.y = 0.0f;
    out.valid = true;
    out.forward = f.GetNormalized();
    out.heading = out.forward.GetHeading();
    return true;
}

bool FIGHTERCONTROLWORLD::PauseMenuShown()
{
    const IGAMEFRONT* gui = GameFront();
    return gui && gui->IsPauseMenuShown();
}

bool FIGHTERCONTROLWORLD::WaitingForStart()
{
    const LEVEL* level = LEVEL::Current();
    // The level's opening wait, during which the players cannot act.
    return level && ShooterWorld().PlayTime() < level->GetWaitTimeOnStartGame();
}

bool FIGHTERCONTROLWORLD::CaptureAllowed()
{
    const IGAMEPLAY* game = GamePlay();
    return game && game->IsBossCapturable();
}

int32_t FIGHTERCONTROLWORLD::ClassifyBox(const VECTOR3& min, const VECTOR3& max)
{
    const IGAMEPLAY* game = GamePlay();
    // Against the game camera's frustum, else the renderer's active camera; -1 without either.
    auto* camera = game ? Resolve<CAMERA>(game->GameCamera()) : nullptr;
    if (!camera && g_Renderer)
        camera = dynamic_cast<CAMERA*>(g_Renderer->GetActiveCamera());
    if (!camera)
        return -1;
    BOUNDSBOX box;
    box.SetFromMinMax(min, max);
    VIEWVOLUME volume = camera->GetFrustum();
    return BOUNDSBOX::Classify(box, volume);
}

SHOOTER* FIGHTERCONTROLWORLD::FirstPlayerInRoom()
{
    IGAMEPLAY* game = GamePlay();
    if (!game)
        return nullptr;
    // The rooms in creation order; the first human found wins.
    const IAIROOM* last = game->LastRoom();
    SHOOTER* found = nullptr;
    g_AIGame->ForEachRoom([&](IAIROOM& room) {
        // The room just left does not count: a player still at its door is not in a new room.
        if (found || &room == last || !room.IsActive())
            return;
        auto* player = dynamic_cast<SHOOTER*>(room.FindPlayerInside());
        if (player && !player->IsAIControlled())
            found = player;
    });
    return found;
}

bool FIGHTERCONTROLWORLD::KeepInView(const FIGHTER& fighter)
{
    const IGAMEFRONT* gui = GameFront();
    // Only players sharing one screen are kept in view, and not while their camera pans or is
    // overridden.
    return gui && fighter.HasPlayerCamera() && ShooterWorld().CameraMode(fighter) == 0 &&
           !fighter.PlayerCameraOverridden() &&
           gui->GetPlayersCount() > 1 && gui->IsSharedScreen();
}

FIGHTER* FIGHTERCONTROLWORLD::PlayerFighter(int32_t slot)
{
    IGAMEPLAY* game = GamePlay();
    return game ? dynamic_cast<FIGHTER*>(game->GetPlayerShooter(slot)) : nullptr;
}

FIGHTERCONTROLWORLD& FighterControlWorld()
{
    return g_world ? *g_world : g_defaultWorld;
}

void SetFighterControlWorld(FIGHTERCONTROLWORLD* world)
{
    g_world = world;
}

} // namespace vossik
