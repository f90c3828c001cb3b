// The trap's step by state:
//   2, 3  Slide: three probes ask the navigation mesh for the ground; the rear and middle ones
//         keep the trap on it, the front one stops it at a wall; a flying trap falls and loses
//         speed sideways, a sliding one brakes by dt / (distance left)^2 toward its target.
//   4     The carrier may take it back; else the first capturable spirit of team 2 in reach
//         opens it (the host tells the others).
//   5     A copy shows the owner's progress.
//   6     Capture: progress by speed (or backwards), the spirit moved along its path; it escapes
//         once the time is up, or is in once it sinks deep enough.
//   7     The carrier may take it back.
#include "game/spirits/SpiritTrap.h"

#include "Scene/Scene.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IScene.h"
#include "core/base/ErrorLog.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/common/GameProfiles.h"
#include "ai/AIGame.h"
#include "game/common/GamePlay.h"
#include "game/common/ActorMessages.h"
#include "game/characters/Fighter.h"
#include "game/level/Level.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritMaster.h"
#include "game/spirits/SpiritTrapMaster.h"
#include "gui/input/Input.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "render/shaders/ShaderMaster.h"
#include "platform/Assert.h"

#include <DetourNavMeshQuery.h>

#include <cmath>
#include <cstdio>

namespace vossik {

namespace {

CMDINFO g_trapCommands[] = {CMDINFO{}};
ATTINFO g_trapAttributes[] = {ATTINFO{}};

// The highest ground within the probe box around p; false when none.
bool GroundHeight(const dtNavMeshQuery* query, const VECTOR3& p, float& height)
{
    const float centre[3] = {p.x, p.y, p.z};
    const float extents[3] = {SPIRITTRAP::kProbeHalfX, SPIRITTRAP::kProbeHalfY, SPIRITTRAP::kProbeHalfZ};
    dtQueryFilter filter;
    constexpr int kMaxPolys = 16;
    dtPolyRef polys[kMaxPolys];
    int count = 0;
    if (dtStatusFailed(query->queryPolygons(centre, extents, &filter, polys, &count, kMaxPolys)))
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        float h = 0.0f;
        if (dtStatusSucceed(query->getPolyHeight(polys[i], centre, &h)) && (!found || h > height)) {
            height = h;
            found = true;
        }
    }
    return found;
}

bool Connected()
{
    NETMAN* nm = GetNetMan();
    return nm && nm->IsConnected();
}

// The trap the game holds open, or null (unset or stale).
SPIRITTRAP* OpenTrapOf(const IGAMEPLAY& game)
{
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    return scene ? dynamic_cast<SPIRITTRAP*>(scene->GetActorBySafeId(game.OpenTrapId())) : nullptr;
}

// The slot's profile plays on another machine.
bool RemoteProfile(int32_t slot)
{
    IGAMEPLAY* game = GamePlay();
    GAMEPROFILES* profiles = GameProfiles();
    if (!game || !profiles || slot < 0 || slot >= kPlayers)
        return false;
    return profiles->IsRemote(game->GetPlayerSlot(slot)->profile);
}

NETACTOR* NetActorById(const SAFEID& id)
{
    auto* net = dynamic_cast<NETMAN*>(g_NetMan);
    return net && net->netActors ? net->netActors->GetObject(id) : nullptr;
}

} // namespace

RUNNERCLASS SPIRITTRAP::s_runner{"SPIRITTRAP", "Spirit Trap", &runner::ACTOR, g_trapCommands, g_trapAttributes};

SPIRITTRAP::SPIRITTRAP() : NETACTOR(this)
{
    actorTypeName = "SPIRITTRAP";
    // The list runs in reverse order of creation: position, rotation, progress on the wire.
    progressVar = new NETVAR<float>(this, &captureProgress);
    rotationVar = new NETVAR<QUATERNION>(this, &netRotation);
    positionVar = new NETVAR<VECTOR3>(this, &netPosition);
    EnableVars(false);
}

SPIRITTRAP::~SPIRITTRAP()
{
    if (IGAMEPLAY* game = GamePlay(); game && game->OpenTrapId() == id)
        game->SetOpenTrap(SAFEID());
}

void SPIRITTRAP::OnCreate()
{
    ACTOR::OnCreate();
    RegisterNetId();
}

const char* SPIRITTRAP::GetNetName() { return GetName() ? GetName() : "SPIRITTRAP"; }

void SPIRITTRAP::OnNetVarsRead()
{
    SetPos(netPosition);
    SetAng(netRotation);
}

FIGHTER* SPIRITTRAP::Carrier() const
{
    return g_Scene ? dynamic_cast<FIGHTER*>(g_Scene->GetActorBySafeId(carrier)) : nullptr;
}

SPIRIT* SPIRITTRAP::CapturedSpirit() const
{
    return g_Scene ? dynamic_cast<SPIRIT*>(g_Scene->GetActorBySafeId(captured)) : nullptr;
}

bool SPIRITTRAP::IsLocalOwner() const
{
    NETMAN* nm = GetNetMan();
    return nm && nm->IsConnected() && ownerPeer == nm->localPeer;
}

void SPIRITTRAP::EnableVars(bool on)
{
    for (NETVARBASE* v = netVars; v; v = v->next)
        on ? v->Enable() : v->Disable();
}

void SPIRITTRAP::RunTrapScript(const SCRIPTVALUE& script)
{
    if (script.IsEmpty() || !g_CmdMgr)
        return;
    SCRIPTVALUE copy;
    copy.Assign(script);
    g_CmdMgr->RunScript(copy, id);
}

void SPIRITTRAP::SendToAll(uint8_t kind)
{
    NETMSG m(kind);
    SendInternalMsgToAll(m, kNetReliable);
}

// Carrying and throwing ---------------------------------------------------------------------------

void SPIRITTRAP::AttachToCarrier(FIGHTER* fighter)
{
    if (fighter)
        carrier = fighter->id;
    if (master && fighter) {
        // Without a bone the trap follows the carrier itself, whatever hand held it before.
        if (master->GetCarryAttachBone().Empty())
            SetBehavior(BEHAVIOR_ATTACHED);
        SetAttachBone(master->GetCarryAttachBone());
        SetAttachPos(master->GetCarryAttachOffset());
        SetAttachAng(master->GetCarryAttachAng());
        SetAttachTo(LITESTRING(fighter->GetName() ? fighter->GetName() : ""));
    }
    if (state != TRAP_CARRIED) {
        state = TRAP_CARRIED;
        if (master)
            RunTrapScript(master->GetOnPickup());
    }
}

void SPIRITTRAP::AttachForThrow()
{
    state = TRAP_THROWPOSE;
    if (!master)
        return;
    SetAttachBone(master->GetThrowAttachBone());
    SetAttachPos(master->GetThrowAttachOffset());
    SetAttachAng(master->GetThrowAttachAng());
}

void SPIRITTRAP::Throw(bool remote)
{
    IGAMEPLAY* game = GamePlay();
    ACTOR* boss = game && g_Scene ? dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(game->Boss())) : nullptr;
    if (!boss) {
        ERRORLOG::LogError("%s> There is no boss, could not throw the trap", "SPIRITTRAP::Throw");
        return;
    }
    state = TRAP_FLYING;
    SetBehavior(BEHAVIOR_STATIC);
    SetAttachBone(LITESTRING(""));
    SetAttachTo(LITESTRING(""));
    attachTarget = SAFEID();
    if (master)
        RunTrapScript(master->GetOnThrow());
    if (!remote) {
        targetPoint = boss->GetPos();
        const VECTOR3 d = targetPoint - position;
        const float length = d.Length();
        if (length > 0.0f)
            LookAt(d * (1.0f / length), VECTOR3(0.0f, 1.0f, 0.0f));
        const float slideTime = master ? master->GetSlideTime() : 1.0f;
        if (slideTime > 0.0f && length > 0.0f) {
            SetVel(d * (1.0f / slideTime));
        } else {
            // No time to slide in (or nowhere to go): the trap starts on the target point.
            SetPos(targetPoint);
            SetVel(VECTOR3());
        }
    }
    EnableVars(true);
}

void SPIRITTRAP::ReturnToCarrier()
{
    AttachToCarrier(Carrier());
    if (master)
        RunTrapScript(master->GetOnPickup());
    EnableVars(false);
    // A trap taken home is no longer the open one, so the boss can be captured again.
    if (IGAMEPLAY* game = GamePlay(); game && game->OpenTrapId() == id)
        game->SetOpenTrap(SAFEID());
}

// Capture ----------------------------------------------------------------------------------------

int32_t SPIRITTRAP::CursorMaskOf(int32_t inputDevice, bool remoteProfile)
{
    // A shift by -1 or by 31 and more has no meaning: no device owns the cursor then.
    if (inputDevice < 0 || inputDevice > 30)
        return 0;
    // The keyboard and mouse own the cursor's keyboard bit.
    if (!remoteProfile && inputDevice == INPUT::kKeyboardMouse)
        return int32_t(1u << CURSORMASTER::kKeyboardDevice);
    return int32_t(1u << inputDevice);
}

float SPIRITTRAP::TaperAt(float t) const
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return taper[0] * t3 + taper[1] * t2 + taper[2] * t + taper[3];
}

void SPIRITTRAP::Open(SPIRIT* spirit)
{
    if (!spirit)
        return;
    // 1. The current trap; the others go home.
    remoteOpen = false;
    IGAMEPLAY* game = GamePlay();
    if (game) {
        game->SetOpenTrap(id);
        game->ReturnOtherTraps();
    }
    // 2. The spirit is taken.
    SPIRITMASTER* spiritTemplate = spirit->SpiritMaster();
    spirit->beingCaptured = true;
    spirit->captorPeer = ownerPeer;
    if (spiritTemplate && !spiritTemplate->GetOnCapture().IsEmpty() && g_CmdMgr) {
        SCRIPTVALUE copy;
        copy.Assign(spiritTemplate->GetOnCapture());
        g_CmdMgr->RunScript(copy, spirit->id);
    }
    spirit->CreateDamageFxVariations();
    // 3. The path: down from the spirit to above the trap, then into it.
    const float captureHeight = spiritTemplate ? spiritTemplate->GetCaptureHeight() : 2.0f;
    const VECTOR3 up = GetUpVector();
    const VECTOR3 s = spirit->GetPos();
    const float h = VECTOR3::Dot(up, s - position);
    const VECTOR3 p2 = position + up * h;
    const VECTOR3 p0 = position - up * captureHeight;
    const VECTOR3 p1 = position * 0.9f + p2 * 0.1f;
    capturePath = CubicFromBezier(p0, p1, p2, s);
    // 4. The taper as a one-dimensional Bezier from x to w.
    const VECTOR4 f = master ? master->GetTaperFactors() : VECTOR4(0.0f, 0.05f, 0.1f, 0.12f);
    taper[0] = 3.0f * f.y - f.x - 3.0f * f.z + f.w;
    taper[1] = 3.0f * f.z + 3.0f * f.x - 6.0f * f.y;
    taper[2] = 3.0f * f.y - 3.0f * f.x;
    taper[3] = f.x;
    // 5. The clock.
    captureProgress = 0.0f;
    captureElapsed = 0.0f;
    trapSpeed = master ? master->GetInitSpeedRatio() : 1.0f;
    captureTotal = spiritTemplate ? spiritTemplate->GetCaptureTime() : 1.0f;
    captured = spirit->id;
    state = TRAP_CAPTURING;
    // 6. The cursor follows the carrier's device.
    FIGHTER* fighter = Carrier();
    const int32_t slot = fighter ? fighter->playerSlot : -1;
    const bool remote = RemoteProfile(slot);
    if (GUI* gui = GUI::Instance())
        gui->SetCursorMask(kCursorName, CursorMaskOf(fighter ? fighter->inputDevice : -1, remote));
    // 7. The scripts.
    if (!master)
        return;
    if (Connected() && remote) {
        RunTrapScript(master->GetOnOpenNotLocal());
        remoteOpen = true;
    } else {
        RunTrapScript(master->GetOnOpenCam());
    }
    RunTrapScript(master->GetOnOpen());
}

void SPIRITTRAP::MoveCapturedSpirit(SPIRIT* spirit, float t)
{
    if (!spirit)
        return;
    spirit->SetPos(CubicEvaluate(capturePath, t));
    const float s = TaperAt(t);
    const VECTOR3 up = GetUpVector();
    for (SHADERMASTER* copy : spirit->materialCopies) {
        if (!copy)
            continue;
        copy->SetVertexTaperFactor(s);
        copy->SetVertexTaperOrigin(position);
        copy->SetVertexTaperDir(up);
    }
}

void SPIRITTRAP::Close(bool empty)
{
    if (IGAMEPLAY* game = GamePlay())
        if (SPIRITTRAP* open = OpenTrapOf(*game)) {
            FIGHTER* fighter = open->Carrier();
            game->SetCapturingPlayer(fighter ? fighter->playerSlot : -1);
            game->SetOpenTrap(SAFEID());
        }
    if (SPIRIT* spirit = CapturedSpirit()) {
        if (empty)
            spirit->ReleaseFromTrap();
        captured = SAFEID();
    }
    state = TRAP_CLOSED;
    if (!master)
        return;
    if (empty) {
        RunTrapScript(master->GetOnCloseEmpty());
    } else {
        RunTrapScript(master->GetOnCloseFull());
        if (remoteOpen) {
            RunTrapScript(master->GetOnCloseNotLocal());
            return;
        }
        if (g_CmdMgr)
            g_CmdMgr->RunScriptString(kScriptTypeLua, kBonusPopupScript, SAFEID());
    }
    if (remoteOpen)
        RunTrapScript(master->GetOnCloseNotLocal());
}

void SPIRITTRAP::AddTrapSpeed(float amount)
{
    float factor = 1.0f;
    if (Connected() && amount > 0.0f)
        if (SPIRIT* spirit = CapturedSpirit(); spirit && spirit->GetSnareCount() > 0)
            factor = kSnaredSessionFactor;
    trapSpeed += factor * amount;
    const float floor = master ? master->GetInitSpeedRatio() : 0.0f;
    if (trapSpeed < floor)
        trapSpeed = floor;
}

void SPIRITTRAP::CloseAsOwner(bool empty)
{
    if (!Connected()) {
        Close(empty);
    } else if (IsLocalOwner()) {
        Close(empty);
        SendToAll(empty ? kMsgCloseTrapEmpty : kMsgCloseTrapFull);
    } else {
        state = TRAP_FOLLOWING;
    }
}

// Per-frame step -----------------------------------------------------------------------------------

// One step of the trap's state: moving after a throw, waiting on the ground for a spirit or its
// carrier, pulling a spirit in, or lying closed until picked up. The owner's position is what the
// net variables send.
void SPIRITTRAP::OnStep()
{
    ACTOR::OnStep();
    const float dt = lastStep;
    VSK_ASSERT(state >= TRAP_CARRIED && state <= TRAP_CLOSED, "a trap state that is none");
    switch (state) {
    case TRAP_FLYING:
    case TRAP_SLIDING: Slide(dt); break;
    case TRAP_RESTING:
        if (!PickupTest())
            SearchForSpirit();
        break;
    case TRAP_FOLLOWING:
        if (SPIRIT* spirit = CapturedSpirit(); spirit && captureTotal > 0.0f)
            MoveCapturedSpirit(spirit, captureProgress / captureTotal);
        break;
    case TRAP_CAPTURING: StepCapture(dt); break;
    case TRAP_CLOSED: PickupTest(); break;
    default: break;
    }
    if (!Connected() || IsLocalOwner()) {
        netPosition = position;
        netRotation = rotation;
    }
}

bool SPIRITTRAP::PickupTest()
{
    FIGHTER* fighter = Carrier();
    if (!fighter)
        return false;
    const float dx = fighter->GetPos().x - position.x;
    const float dz = fighter->GetPos().z - position.z;
    if (!(dx * dx + dz * dz < kPickupDistanceSq))
        return false;
    // The host and the owner decide where a trap is; another peer's copy waits for their word
    // (they would refuse its own).
    if (Connected() && !IsLocalOwner() && !DESTRUCTIBLE::IsHostPeer())
        return false;
    if (Connected())
        SendToAll(kMsgRetrieveTrap);
    ReturnToCarrier();
    return true;
}

// A resting trap opens on the first capturable spirit of the AI team within the template's reach
// that no other trap is taking; the others are told which spirit.
void SPIRITTRAP::SearchForSpirit()
{
    const float reach = master ? master->GetOpenProximity() : 1.0f;
    const float reachSq = reach * reach;
    for (SHOOTER* s = SHOOTER::TeamHead(TEAM_AI0); s; s = s->NextInTeam()) {
        auto* spirit = dynamic_cast<SPIRIT*>(s);
        if (!spirit || !spirit->CanBeCaptured() || spirit->beingCaptured)
            continue;
        const VECTOR3 d = spirit->GetPos() - position;
        if (!(VECTOR3::Dot(d, d) < reachSq))
            continue;
        Open(spirit);
        if (Connected()) {
            NETMSG m(kMsgOpenTrap);
            m.WriteSafeIdRef(spirit->netId);
            SendInternalMsgToAll(m, kNetReliable);
        }
        return;
    }
}

void SPIRITTRAP::Slide(float dt)
{
    if (Connected() && !IsLocalOwner())
        return;
    const dtNavMeshQuery* query = ShooterNavQuery();
    if (!query || !query->getAttachedNavMesh())
        return;
    // 1. The probes: rear, middle, front.
    bool found[SPIRITTRAPMASTER::kProbes] = {};
    float height[SPIRITTRAPMASTER::kProbes] = {};
    for (int32_t i = 0; i < SPIRITTRAPMASTER::kProbes; ++i) {
        const VECTOR3 local = master ? master->GetProbePos(i) : VECTOR3(0.0f, 0.0f, -0.1f + 0.2f * float(i));
        const VECTOR3 world = LocalToWorld(local);
        // A probe at no finite point (a broken template) finds no ground.
        found[i] = std::isfinite(world.x) && std::isfinite(world.y) && std::isfinite(world.z) &&
                   GroundHeight(query, world, height[i]);
    }
    // 2. Off the mesh altogether: back to the carrier.
    if (!found[0] && !found[1] && !found[2]) {
        AttachToCarrier(Carrier());
        return;
    }
    // 3. Ground under the rear or middle probe holds the trap up.
    VECTOR3 p = position;
    VECTOR3 v = velocity;
    float floor = p.y - 0.001f;
    bool rearGround = false;
    if (found[0] && height[0] > floor) {
        floor = height[0];
        rearGround = true;
    }
    bool grounded = true;
    if (found[1] && height[1] > floor)
        p.y = height[1];
    else if (rearGround)
        p.y = floor;
    else
        grounded = false;
    if (grounded) {
        v.y = 0.0f;
        if (state == TRAP_FLYING)
            state = TRAP_SLIDING;
    } else {
        state = TRAP_FLYING;
    }
    // 4. A wall ahead stops the sideways motion.
    const float maxClimb = master ? master->GetMaxClimb() : 0.1f;
    if (!found[2] || height[2] > p.y + maxClimb) {
        v.x = 0.0f;
        v.z = 0.0f;
    }
    if (state == TRAP_FLYING) {
        // 5. Falling.
        const LEVEL* level = LEVEL::Current();
        v.y += (level ? level->GetGravity() : kDefaultGravity) * dt;
        v.x -= v.x * 0.5f * dt;
        v.z -= v.z * 0.5f * dt;
    } else {
        // 6. Braking toward the target point; a NaN fraction stops the trap as well.
        const float dx = targetPoint.x - p.x;
        const float dz = targetPoint.z - p.z;
        const float k = dt / (dx * dx + dz * dz);
        if (!(k <= 1.0f))
            v = VECTOR3();
        else
            v = v - v * k;
    }
    // 7. The move.
    SetVel(v);
    SetPos(p + v * dt);
    // 8. At rest: the host (or offline) looks for spirits; a client asks the host to.
    if (VECTOR3::Dot(v, v) < kRestSpeedSq && state < TRAP_RESTING) {
        if (Connected() && !DESTRUCTIBLE::IsHostPeer()) {
            NETMSG m(kMsgSetIdleTrap);
            SendInternalMsgToHost(m);
            state = TRAP_FOLLOWING;
        } else {
            state = TRAP_RESTING;
        }
    }
}

void SPIRITTRAP::StepCapture(float dt)
{
    SPIRIT* spirit = CapturedSpirit();
    // 1. The spirit is gone.
    if (!spirit) {
        CloseAsOwner(true);
        return;
    }
    // 2. Progress.
    IGAMEPLAY* game = GamePlay();
    const bool backwards = game && game->GetCaptureBackwards();
    if (backwards)
        captureProgress -= dt;
    else
        captureProgress += trapSpeed * dt;
    captureElapsed += dt;
    if (captureProgress > captureTotal)
        captureProgress = captureTotal;
    if (!(captureProgress > 0.0f))
        captureProgress = 0.0f;
    MoveCapturedSpirit(spirit, captureTotal > 0.0f ? captureProgress / captureTotal : 1.0f);
    // 3. Backwards: abandoned once back at the start.
    if (backwards) {
        if (captureProgress > 0.0f)
            return;
        if (!Connected() || IsLocalOwner()) {
            ReturnToCarrier();
            if (Connected())
                SendToAll(kMsgRetrieveTrap);
        } else {
            state = TRAP_FOLLOWING;
        }
        spirit->ReleaseFromTrap();
        captured = SAFEID();
        return;
    }
    // 4. Time is up: the spirit escapes weakened.
    if (captureElapsed > captureTotal + kEscapeSlack) {
        spirit->SetLifeValue(kEscapeLife * spirit->maxLife);
        CloseAsOwner(true);
        return;
    }
    // 5. Deep enough: the spirit is in.
    SPIRITMASTER* spiritTemplate = spirit->SpiritMaster();
    const float captureHeight = spiritTemplate ? spiritTemplate->GetCaptureHeight() : 2.0f;
    const float h = VECTOR3::Dot(GetUpVector(), spirit->GetPos() - position);
    if (!(h < kSuccessDepth - captureHeight))
        return;
    spirit->SetOpacity(0.0f);
    if (!Connected()) {
        spirit->Kill();
        Close(false);
    } else if (IsLocalOwner()) {
        Close(false);
        SendToAll(kMsgCloseTrapFull);
        spirit->Kill();
    } else {
        state = TRAP_FOLLOWING;
    }
}

// Messages ----------------------------------------------------------------------------------------

bool SPIRITTRAP::AcceptsInternalFrom(int32_t peer, uint8_t kind)
{
    if (kind == kMsgSetIdleTrap && DESTRUCTIBLE::IsHostPeer())
        return true;
    return NETACTOR::AcceptsInternalFrom(peer, kind);
}

// A copy's side of the owner's messages: each one repeats on this peer what the owner did (the
// sender was checked in AcceptsInternalFrom).
void SPIRITTRAP::OnInternalMsg(int32_t, NETMSG& message)
{
    switch (message.Type()) {
    case kMsgRetrieveTrap: ReturnToCarrier(); return;
    case kMsgSetIdleTrap: state = TRAP_RESTING; return;
    case kMsgOpenTrap: {
        SAFEID spiritId;
        if (!message.ReadSafeId(spiritId)) {
            ERRORLOG::LogError("%s> OPENTRAP cut short for %s", "SPIRITTRAP::OnInternalMsg", GetNetName());
            return;
        }
        NETACTOR* part = NetActorById(spiritId);
        if (auto* spirit = part ? dynamic_cast<SPIRIT*>(part->GetOwner()) : nullptr)
            Open(spirit);
        return;
    }
    case kMsgCloseTrapEmpty: Close(true); return;
    case kMsgCloseTrapFull: Close(false); return;
    default: return;
    }
}

} // namespace vossik
