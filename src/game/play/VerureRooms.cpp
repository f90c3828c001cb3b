// The game object's rooms: the walk over them, the current room's hordes and the cameras'
// area.
#include "core/interfaces/IScene.h"
#include "game/play/Verure.h"

#include "Scene/Scene.h"
#include "game/play/Room.h"
#include "game/cameras/ShooterCamera.h"
#include "game/destructibles/Destructible.h"
#include "game/spirits/Spirit.h"

#include <algorithm>

namespace vossik {

ROOM* VERURE::CurrentRoom() const { return dynamic_cast<ROOM*>(currentRoom); }

// The last room as the AI sees rooms, so the characters can tell it among ForEachRoom's.
const IAIROOM* VERURE::LastRoom() const { return lastRoom; }

void VERURE::AddToCurrentHorde(ACTOR* actor)
{
    if (ROOM* room = CurrentRoom())
        room->AddToCurrentHorde(actor);
}

void VERURE::ForEachRoom(const std::function<void(IAIROOM&)>& visit)
{
    // A visit may not add or remove rooms; a copy keeps the walk safe if one does.
    const std::vector<ROOM*> list = rooms;
    for (ROOM* room : list)
        visit(*room);
}

int32_t VERURE::GetCountedSpirits() const { return SPIRIT::LiveSpiritCount(); }

void VERURE::TakeOverHordes()
{
    ++hordeTakeOvers;
    if (ROOM* room = CurrentRoom())
        room->TakeOverHordes();
}

void VERURE::SetCameraArea(const AREA* area, const float borders[4])
{
    // The borders come top, bottom, right, left; the cameras take bottom, top, left, right.
    for (SHOOTERCAMERA* camera : PlayerCameras())
        camera->SetCameraArea(area, borders[1], borders[0], borders[3], borders[2]);
}

void VERURE::RemoveRoom(ROOM* room)
{
    std::erase(rooms, room);
    if (currentRoom && currentRoom == static_cast<IAIROOM*>(room))
        currentRoom = nullptr;
    if (lastRoom == room)
        lastRoom = nullptr;
}

void VERURE::RegisterDestructiblesInRooms()
{
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    if (!scene)
        return;
    for (ACTOR* actor = scene->Actors().First(); actor; actor = scene->Actors().Next(actor)) {
        // Exactly the destructible type: doors, characters and the other kinds reset themselves.
        if (actor->GetActorTypeIndex() != DESTRUCTIBLE::s_actorTypeIndex || DESTRUCTIBLE::s_actorTypeIndex < 0)
            continue;
        for (ROOM* room : rooms)
            if (room->Area(ROOM::AREA_ROOM).ContainsPoint(actor->GetPos())) {
                room->restoreList.push_back(RESTOREENTRY{actor->id, actor->GetPos(), actor->GetAng()});
                break;
            }
    }
}

} // namespace vossik
