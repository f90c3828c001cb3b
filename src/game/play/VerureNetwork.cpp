// The game object's side of a session: the level and the players' fighters made alike on every
// peer, the fighters' owners, what a new host takes up, and the score display and achievements
// that messages from other peers reach. Main thread.
#include "core/interfaces/IScene.h"
#include "game/play/Verure.h"

#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "game/common/GameProfiles.h"
#include "game/characters/Shooter.h"
#include "game/characters/Fighter.h"
#include "game/cinematic/PicturePagePlayer.h"
#include "game/front/Zider.h"
#include "gui/controls/GuiLabel.h"

#include <vector>

namespace vossik {

namespace {

SCENE* Scene() { return dynamic_cast<SCENE*>(g_Scene); }

} // namespace

bool VERURE::LoadLevelMap()
{
    // Every peer loads the map in lock-step, so that the actors it makes get the same network ids.
    NETLOCKSTEPSCOPE lockstep(networkGame);
    return Load(levelName.c_str());
}

void VERURE::CreatePlayerFightersForSession()
{
    NETLOCKSTEPSCOPE lockstep(networkGame);
    CreateInitialPlayerShooters();
    if (networkGame)
        AssignFighterOwners();
}

void VERURE::AssignFighterOwners()
{
    NETMAN* net = GetNetMan();
    if (!net || !net->IsConnected())
        return;
    // The humans are the session's players, in slot order.
    std::vector<const NETPLAYER*> players;
    for (int32_t s = 0; s < kPlayers; ++s)
        if (const NETPLAYER* player = net->GetPlayer(s))
            players.push_back(player);
    size_t human = 0;
    for (int32_t i = 0; i < kPlayers; ++i) {
        auto* fighter = dynamic_cast<FIGHTER*>(GetPlayerShooter(i));
        bool shared = false;
        for (int32_t j = 0; j < i; ++j)
            shared = shared || playerSlots[j] == playerSlots[i];
        if (!fighter || shared)
            continue;
        // A human's fighter belongs to that player's peer, and its profile comes with it; the AI's to the
        // host. Slots sharing slot 0's fighter are passed over.
        uint8_t owner = net->hostPeer;
        if (!slots[i].aiPlayer && human < players.size()) {
            const NETPLAYER* player = players[human++];
            owner = uint8_t(player->peer);
            slots[i].profile = net->ProfileIndexOf(player->profile);
            if (player->peer == net->localPeer)
                localPlayerIndex = i;
        }
        fighter->SetOwnerPeer(owner);
    }
}

void VERURE::HostStep() { TakeOverHordes(); }

void VERURE::RerunNetworkScripts()
{
    SCENE* scene = Scene();
    if (!scene)
        return;
    for (ACTOR* actor = scene->Actors().First(); actor; actor = scene->Actors().Next(actor))
        if (auto* character = dynamic_cast<SHOOTER*>(actor))
            character->OnPeerLeft();
}

void VERURE::ResetFightersFromNetwork()
{
    SCENE* scene = Scene();
    if (!scene)
        return;
    for (ACTOR* actor = scene->Actors().First(); actor; actor = scene->Actors().Next(actor))
        if (auto* fighter = dynamic_cast<FIGHTER*>(actor))
            fighter->ResetFromNetwork();
}

void VERURE::SkipCinematic()
{
    if (PicturePagePlayer().IsPlaying())
        PicturePagePlayer().RequestSkip();
}

void VERURE::RefreshScoreDisplay()
{
    ZIDER* gui = ZIDER::Instance();
    for (int32_t i = 0; i < kPlayers; ++i) {
        if (gui && hudNames[i].IsSet())
            if (auto* label = dynamic_cast<GUILABEL*>(gui->GetControlById(hudNames[i])))
                label->SetLiteralText(GetPlayerNameText(i).substr(0, 511).c_str());
        RefreshScoreText(i);
    }
}

void VERURE::AwardWrongColourKill(int32_t slot)
{
    GAMEPROFILES* profiles = GameProfiles();
    if (slot < 0 || slot >= kPlayers || !profiles)
        return;
    const int32_t profile = slots[slot].profile;
    if (!profiles->Exists(profile))
        return;
    // The achievement is written by the peer that holds the profile: here, or by a message to it.
    if (!profiles->IsRemote(profile)) {
        profiles->WinAchievement(profile, ACHIEVEMENT_COLORBLIND);
        return;
    }
    NETMAN* net = GetNetMan();
    const int32_t peer = profiles->PeerIndex(profile);
    if (!net || !net->IsConnected() || peer < 0 || peer == net->localPeer)
        return;
    NETMSG message(GMT_ACHIEVEMENT_COLORBLIND);
    net->SendMsgToPeer(peer, message);
}

} // namespace vossik
