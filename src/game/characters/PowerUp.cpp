// Power-ups: launched from a drop, living for a time, steered as an orb towards their owner and
// sent between peers.
#include "game/characters/PowerUp.h"

#include "core/kernel/FrameClock.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "core/objects/CmdMgr.h"
#include "ai/NavAgent.h"
#include "core/base/ErrorLog.h"
#include "core/objects/EngineRunners.h"
#include "core/interfaces/IScene.h"
#include "game/characters/Shooter.h"
#include "game/common/GamePlay.h"
#include "game/common/ActorMessages.h"
#include "math/FloatRange.h"
#include "platform/Assert.h"

#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>

namespace vossik {

namespace {

constexpr float kRadPerDeg = float(kDegToRad);

const char* NameOf(const ACTOR* a) { return a && a->GetName() ? a->GetName() : ""; }

// True while a network session is connected.
bool InSession()
{
    NETMAN* nm = GetNetMan();
    return nm && nm->connected;
}

} // namespace

ATTINFO POWERUP::s_attributes[] = {
    VSK_ATT(POWERUP, "PowerUpTemplate", ATT_STRING, GetPowerUpTemplate, SetPowerUpTemplate),
    VSK_ATT(POWERUP, "DropRelicId", ATT_INT, GetDropRelicId, SetDropRelicId),
    ATTINFO{},
};
CMDINFO POWERUP::s_commands[] = {CMDINFO{}};
RUNNERCLASS POWERUP::s_runner{"POWERUP", "Powerup", &runner::ACTOR, POWERUP::s_commands, POWERUP::s_attributes};

// An intrusive list: joining and leaving cost no allocation.
POWERUP::ACTIVELIST& POWERUP::ActivePowerUps()
{
    static ACTIVELIST s_list;
    return s_list;
}

POWERUP::POWERUP() : NETACTOR(this) { actorTypeName = "POWERUP"; }

POWERUP::~POWERUP() { LeaveActiveList(); }

// Leaves the active list, if listed; safe to call twice.
void POWERUP::LeaveActiveList()
{
    if (POWERUPLISTHOOK::is_linked())
        ActivePowerUps().erase(ActivePowerUps().iterator_to(*this));
}

bool POWERUP::IsAuthority()
{
    NETMAN* nm = GetNetMan();
    return !nm || !nm->connected || nm->state == NS_CREATING || nm->IsLocalPeerHost();
}

// The session's clock so that every peer blinks alike.
double POWERUP::SessionTime()
{
    NETMAN* nm = GetNetMan();
    if (nm && nm->connected)
        return nm->sessionTime;
    return double(KernelClock().gameTime);
}

bool POWERUP::CopyFrom(CMDBASE* source)
{
    if (!ACTOR::CopyFrom(source))
        return false;
    if (auto* other = dynamic_cast<POWERUP*>(source)) {
        SetPowerUpTemplate(other->templateName);
        SetDropRelicId(other->dropRelicId);
    }
    return true;
}

void POWERUP::OnCreate()
{
    ACTOR::OnCreate();
    RegisterNetId();
    if (!master && !templateName.Empty())
        SetPowerUpTemplate(LITESTRING(templateName.CStr()));
}

void POWERUP::SetPowerUpTemplate(const LITESTRING& name)
{
    templateName.Assign(name.CStr());
    if (!(flags & kCmdBaseCreated))
        return;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("POWERUP") : nullptr;
    master = manager ? dynamic_cast<POWERUPMASTER*>(manager->GetMaster(templateName.CStr())) : nullptr;
    if (!master) {
        ERRORLOG::LogError("%s> '%s' COULD NOT SET POWERUP TEMPLATE:%s ", "POWERUP::SetPowerUpTemplate", NameOf(this),
                           templateName.CStr());
        return;
    }
    ApplyTemplate();
}

// Takes the template's resources and box corners; master must be set.
void POWERUP::ApplyTemplate()
{
    VSK_ASSERT(master, "a power-up template applied before it was set");
    SetActorResourcesTemplate(master);
    // The corners are the template's whatever its box mode.
    if (boundingBoxMode == BOXMODE_MANUALLY) {
        SetBoundingBoxMin(master->GetBoundingBoxMin());
        SetBoundingBoxMax(master->GetBoundingBoxMax());
    } else {
        boxMin = master->GetBoundingBoxMin();
        boxMax = master->GetBoundingBoxMax();
    }
}

// Activation ---------------------------------------------------------------------------------------

void POWERUP::OnActivate()
{
    ACTOR::OnActivate();
    // Listed for the orbs' flocking, and counted against the template's instance limit.
    if (!POWERUPLISTHOOK::is_linked())
        ActivePowerUps().push_front(*this);
    if (!master && !templateName.Empty())
        SetPowerUpTemplate(LITESTRING(templateName.CStr()));
    if (!master)
        return;
    if (active) {
        master->AddActiveInstance(1);
        if (!master->GetOnActivateScript().IsEmpty() && g_CmdMgr)
            g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(master->GetOnActivateScript()), id);
    }
    if (!launched)
        Launch();
}

void POWERUP::Launch()
{
    // An orb flies off at a random speed and keeps flying wherever it goes; the others glide onto the
    // navigation mesh where the players can reach them.
    const bool orb = master->GetPowerupBehavior() == PWBEHAVIOR_ORB;
    if (orb) {
        const VECTOR2& range = master->GetStartVelRange();
        SetVel(GetForwardVector() * FLOATRANGE{range.x, range.y}.GetRandom());
        SetActivation(ACTIVATION_MANUALLY);
        SetDeactivation(DEACTIVATION_MANUALLY);
    }
    launched = true;
    origin = position;
    lifeLeft = master->GetLifeTime();
    if (orb)
        return;
    VECTOR3 target;
    if (!FindPlacement(target)) {
        glideProgress = 1.0f;
        return;
    }
    glide = CardinalSegment(position, position, target, target, 0.0f);
    glideProgress = 0.0f;
}

bool POWERUP::FindPlacement(VECTOR3& target)
{
    dtNavMeshQuery* query = ShooterNavQuery();
    if (!query)
        return false; // no navigation in this level: it rests where it is
    // As the characters' hit-props filter: polygons under props are left out.
    dtQueryFilter filter;
    filter.setIncludeFlags(0xFFFF);
    filter.setExcludeFlags(kPlacementExclude);
    dtPolyRef ref = 0;
    float found[3] = {};
    for (int32_t i = 0; i < kPlacementSearches && !ref; ++i) {
        const float e = 5.0f + 20.0f * float(i);
        const float ext[3] = {e, 20.0f, e};
        if (dtStatusFailed(query->findNearestPoly(&position.x, ext, &filter, &ref, found)))
            ref = 0;
    }
    if (!ref) {
        ERRORLOG::LogError("Couldn't find a valid poly for %s after expanding the search box 5 times.", NameOf(this));
        return false;
    }
    // The nearest polygon the first player can walk to: the end of its path there, so a drop never
    // lands out of reach.
    VECTOR3 point(found[0], found[1], found[2]);
    IGAMEPLAY* game = GamePlay();
    auto* first = game ? dynamic_cast<SHOOTER*>(game->GetPlayerShooter(0)) : nullptr;
    if (first && first->Agent().pathCount > 0 && first->Agent().path[0]) {
        dtPolyRef corridor[kPlacementPathPolys];
        int n = 0;
        const VECTOR3 from = first->GetPos();
        if (dtStatusSucceed(query->findPath(first->Agent().path[0], ref, &from.x, &point.x, &filter, corridor, &n,
                                            kPlacementPathPolys)) &&
            n > 0) {
            VECTOR3 closest = point;
            query->closestPointOnPoly(corridor[n - 1], &point.x, &closest.x, nullptr);
            point = closest;
        }
    }
    target = VECTOR3(point.x, position.y, point.z);
    return true;
}

// An inactive power-up leaves the list and no longer counts against its template's limit.
void POWERUP::OnDeactivate()
{
    LeaveActiveList();
    if (master)
        master->AddActiveInstance(-1);
    ACTOR::OnDeactivate();
}

// Step -----------------------------------------------------------------------------------------------

// Once a step: the orb's flight, the spin, or the glide to its resting place, then (on the
// authority) the life and its blinking.
void POWERUP::OnStep()
{
    ACTOR::OnStep();
    if (!master)
        return;
    const float dt = lastStep;
    const int32_t behavior = master->GetPowerupBehavior();
    if (behavior == PWBEHAVIOR_ORB)
        UpdateOrb(dt);
    if (behavior == PWBEHAVIOR_SPIN) {
        VECTOR3 axis = master->GetSpinAxis();
        axis.Normalize();
        SetAng(QUATERNION::Multiply(QUATERNION::FromAxisAngle(master->GetSpinSpeed() * dt, axis), rotation));
    }
    // The glide to the resting place eases along a cardinal curve.
    if (behavior != PWBEHAVIOR_ORB && glideProgress < 1.0f) {
        glideProgress = std::min(glideProgress + kGlideRate * dt, 1.0f);
        SetPos(CubicEvaluate(glide, glideProgress));
    }
    if (IsAuthority() && master->GetLifeTime() > 0.0f)
        StepLife(dt);
}

void POWERUP::StepLife(float dt)
{
    // Its life over, it blinks for kBlinkTime, faster toward the end, then goes on every peer.
    lifeLeft -= dt;
    if (!(lifeLeft < 0.0f))
        return;
    if (blinkLeft < 0.0f) {
        blinkLeft = kBlinkTime;
        return;
    }
    blinkLeft -= dt;
    if (blinkLeft < 0.0f) {
        if (InSession()) {
            NETMSG m(kMsgKillPowerup);
            SendInternalMsgToClients(m);
        }
        Remove();
        return;
    }
    const double period = blinkLeft < 2.0f ? 0.1 : (blinkLeft < 4.0f ? 0.25 : 0.5);
    SetOpacity(std::fmod(SessionTime(), period) > period * 0.5 ? 0.0f : 1.0f);
}

void POWERUP::Remove()
{
    removed = true;
    destroyed = 1; // every copy removes its own: no actor-destroy message
    if (scene)
        scene->RemoveActor(this); // may delete this actor
}

// The shooter the power-up flies to, by handle; null once it has gone.
SHOOTER* POWERUP::Owner() const
{
    return g_Scene && owner.IsSet() ? dynamic_cast<SHOOTER*>(g_Scene->GetActorBySafeId(owner)) : nullptr;
}

SHOOTER* POWERUP::LiveOwner() const
{
    SHOOTER* s = Owner();
    return s && s->IsAlive() && !s->IsAIControlled() ? s : nullptr;
}

// The host tells the copies whom the power-up now flies to.
void POWERUP::SendTarget(SHOOTER* target)
{
    if (!InSession() || !target->IsRegistered())
        return;
    NETMSG m(kMsgPowerupTarget);
    m.WriteSafeId(target->netId);
    SendInternalMsgToAll(m, kNetReliable);
}

// Flocking: the owner's pull replaces every other force; without one, separation, alignment and
// cohesion over the orbs within FlockRadius, a pull back to the origin and a push up from the
// ground. The neighbour test counts directions between FlockViewCone and 90 degrees off the
// heading, not those inside the cone.
POWERUP::ORBSTEERING POWERUP::Steering(float dt)
{
    ORBSTEERING out;
    if (!master)
        return out;
    const POWERUPORB& orb = master->Orb();
    const VECTOR3 p = position;
    const VECTOR3 f = GetForwardVector();

    // 1. Owner.
    VECTOR3 d;
    bool attracted = false;
    // A living human owner pulls the orb; otherwise the authority picks the nearest human within
    // FlockPlayerRadius and tells the others.
    if (SHOOTER* kept = LiveOwner()) {
        d = (kept->GetPos() + VECTOR3(0.0f, kOwnerHeight, 0.0f) - p).GetNormalized();
        attractionTime += dt;
        attracted = true;
    } else if (IsAuthority()) {
        SHOOTER* best = nullptr;
        float bestSq = orb.flockPlayerRadius * orb.flockPlayerRadius;
        for (SHOOTER* s = SHOOTER::TeamHead(0); s; s = s->NextInTeam()) {
            if (!s->IsAlive() || s->IsAIControlled())
                continue;
            const float sq = VECTOR3::DistanceSquared(s->GetPos() + VECTOR3(0.0f, kOwnerHeight, 0.0f), p);
            if (sq > 0.001f && sq < bestSq) {
                bestSq = sq;
                best = s;
            }
        }
        if (best) {
            owner = best->id;
            attractionTime = 0.0f;
            d = (best->GetPos() + VECTOR3(0.0f, kOwnerHeight, 0.0f) - p).GetNormalized();
            attracted = true;
            SendTarget(best);
        } else {
            owner = SAFEID();
        }
    }

    VECTOR3& force = out.force;
    out.attracted = attracted;
    if (attracted) {
        force = d * orb.flockPlayerForce;
    } else {
        // 2. Neighbours.
        const float radiusSq = orb.flockRadius * orb.flockRadius;
        const float coneCos = std::cos(orb.flockViewCone * kRadPerDeg);
        VECTOR3 cohesion, alignment, separation;
        int32_t cohesionCount = 0, alignmentCount = 0, separationCount = 0;
        for (POWERUP& other : ActivePowerUps()) {
            if (!other.master || other.master->GetPowerupBehavior() != PWBEHAVIOR_ORB)
                continue;
            const VECTOR3 to = other.position - p;
            const float q = to.LengthSquared();
            if (q > radiusSq)
                continue;
            cohesion = cohesion + other.position;
            ++cohesionCount;
            const VECTOR3 u = &other == this ? VECTOR3() : to.GetNormalized();
            const float c = VECTOR3::Dot(u, f);
            if (c >= 0.0f && c <= coneCos) {
                alignment = alignment + other.GetForwardVector();
                ++alignmentCount;
                if (q > 0.001f) {
                    separation = separation - to * (1.0f / q);
                    ++separationCount;
                }
            }
        }
        // 3. Averages.
        if (alignmentCount > 0)
            alignment = (alignment * (1.0f / float(alignmentCount))).GetNormalized();
        if (separationCount > 0)
            separation = (separation * (1.0f / float(separationCount))).GetNormalized();
        if (cohesionCount > 0)
            cohesion = (cohesion * (1.0f / float(cohesionCount)) - p).GetNormalized();
        // 4. Forces.
        force = separation * orb.flockSeparation + alignment * orb.flockAlignment + cohesion * orb.flockCohesion;
        const VECTOR3 o = origin - p;
        const float l2 = o.LengthSquared();
        if (l2 > 0.001f) {
            const float l = std::sqrt(l2);
            force = force + o * (orb.flockOriginForce * (l / orb.flockOriginRadius) / l);
        }
        if (groundHeight > p.y)
            force = force + VECTOR3(0.0f, kGroundPush, 0.0f);
        out.cohesion = cohesionCount;
        out.alignment = alignmentCount;
        out.separation = separationCount;
    }
    return out;
}

void POWERUP::UpdateOrb(float dt)
{
    if (!master)
        return;
    const POWERUPORB& orb = master->Orb();
    const VECTOR3 p = position;
    VECTOR3 v = velocity;
    VECTOR3 f = GetForwardVector();
    const VECTOR3 force = Steering(dt).force;

    // 5. Heading: turns toward the force by at most the turn rate.
    const float strength = force.Length();
    if (strength > 0.0f) {
        const VECTOR3 want = force * (1.0f / strength);
        const float cosAngle = std::clamp(VECTOR3::Dot(f, want), -1.0f, 1.0f);
        const float angle = std::acos(cosAngle);
        const float most = orb.flockOrientationSpeed * dt * kRadPerDeg;
        if (angle <= most) {
            f = want;
        } else {
            VECTOR3 side = want - f * cosAngle;
            if (!(side.LengthSquared() > 1e-12f))
                side = VECTOR3::Cross(f, GetUpVector()); // straight behind: turn about the up axis
            side.Normalize();
            f = f * std::cos(most) + side * std::sin(most);
        }
        f.Normalize();
        SetAng(QUATERNION::FromDirection(f, GetUpVector()));
    }

    // 6. Speed.
    v = v + f * (strength * dt);
    v = v * (1.0f - orb.flockDump);
    if (v.LengthSquared() > orb.maxVel * orb.maxVel)
        v.ClampLength(orb.maxVel);
    SetVel(v);
    // The longer an owner pulls, the faster the orb closes in, up to twice its speed.
    SetPos(p + v * (dt * std::min(attractionTime + 1.0f, 2.0f)));
}

// Messages -------------------------------------------------------------------------------------------

void POWERUP::OnInternalMsg(int32_t peer, NETMSG& message)
{
    if (message.Type() != kMsgKillPowerup && message.Type() != kMsgPowerupTarget)
        return;
    // Only the authority removes power-ups and picks their owners.
    NETMAN* nm = GetNetMan();
    if (!nm || peer != nm->GetHostPeerIndex()) {
        ERRORLOG::LogError("%s> power-up message %d from peer %d, not the host, dropped", "POWERUP::OnInternalMsg",
                           int(message.Type()), int(peer));
        return;
    }
    switch (message.Type()) {
    case kMsgKillPowerup:
        Remove();
        return;
    // The host chose who the power-up flies to; the attraction starts again toward them.
    case kMsgPowerupTarget: {
        SAFEID target;
        if (!message.ReadSafeId(target))
            return;
        NETMAN* nm = GetNetMan();
        NETACTOR* part = nm && nm->netActors ? nm->netActors->GetObject(target) : nullptr;
        if (auto* s = dynamic_cast<SHOOTER*>(part)) {
            owner = s->id;
            attractionTime = 0.0f;
        }
        return;
    }
    default:
        return;
    }
}

} // namespace vossik
