#pragma once
// What a destructible's health bar, score popup, hint and work bar look up: their interface
// controls by handle and the camera that projects them onto the screen.
#include "core/interfaces/IScene.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "game/common/GamePlay.h"
#include "gui/system/Gui.h"
#include "gui/base/GuiControl.h"

namespace vossik {

// The control behind a handle; null when unset, gone or not a control.
inline GUICONTROL* HudControl(const SAFEID& id)
{
    GUI* gui = GUI::Instance();
    return gui && id.IsSet() ? dynamic_cast<GUICONTROL*>(gui->GetControlById(id)) : nullptr;
}

// The game's active camera, else the scene's default one.
inline CAMERA* ViewCamera()
{
    IGAMEPLAY* game = GamePlay();
    if (game && g_Scene)
        if (auto* camera = dynamic_cast<CAMERA*>(g_Scene->GetActorBySafeId(game->GameCamera())))
            return camera;
    return g_Scene ? dynamic_cast<CAMERA*>(g_Scene->GetMainCamera()) : nullptr;
}

} // namespace vossik
