// The destructible in a session: damage that a copy's local players deal reaches the host in
// batches (one damage type each, sent after 0.5 s, on a type change, or at once when it would
// kill); deaths, removals, life thresholds, revives and kills travel as actor messages.
#include "game/destructibles/Destructible.h"

#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "core/base/ErrorLog.h"
#include "ai/AIGame.h"
#include "game/common/GameConfig.h"
#include "game/common/GamePlay.h"
#include "game/common/GameProfiles.h"
#include "game/common/ActorMessages.h"

#include <algorithm>
#include <iterator>

namespace vossik {

namespace {
// A DIE carries the killer's spree multiplier in this many bits.
constexpr int32_t kSpreeBits = 4;
} // namespace

// True while the session is connected; offline every actor decides for itself.
bool DESTRUCTIBLE::IsOnline()
{
    NETMAN* nm = GetNetMan();
    return nm && nm->connected;
}

bool DESTRUCTIBLE::IsHostPeer()
{
    NETMAN* nm = GetNetMan();
    return !nm || nm->state == NS_CREATING || nm->IsLocalPeerHost();
}

bool DESTRUCTIBLE::IsLocalPlayerSlot(int32_t slot)
{
    IGAMEPLAY* game = GamePlay();
    GAMEPROFILES* profiles = GameProfiles();
    if (!game || !profiles || slot < 0 || slot >= kPlayers)
        return false;
    const int32_t profile = game->GetPlayerSlot(slot)->profile;
    return profiles->Exists(profile) && !profiles->IsRemote(profile);
}

int32_t DESTRUCTIBLE::PlayerSlotOfPeer(int32_t peer)
{
    IGAMEPLAY* game = GamePlay();
    GAMEPROFILES* profiles = GameProfiles();
    if (!game || !profiles)
        return -1;
    for (int32_t slot = 0; slot < kPlayers; ++slot) {
        const int32_t profile = game->GetPlayerSlot(slot)->profile;
        if (profiles->Exists(profile) && profiles->PeerIndex(profile) == peer)
            return slot;
    }
    return -1;
}

void DESTRUCTIBLE::SendKindToAll(uint8_t kind)
{
    // An actor that never registered (no template, or DontSync) has no copies to tell.
    if (!IsRegistered())
        return;
    NETMSG m(kind);
    SendInternalMsgToAll(m, kNetReliable);
}

// Sends a message of one kind, with nothing after it, to the host.
void DESTRUCTIBLE::SendKindToHost(uint8_t kind)
{
    if (!IsRegistered())
        return;
    NETMSG m(kind);
    SendInternalMsgToHost(m);
}

// Damage batches ---------------------------------------------------------------------------------

void DESTRUCTIBLE::BatchDamage(float amount, int32_t attackerSlot)
{
    // A copy reports only what its own players do; the owner's life corrects the rest.
    if (attackerSlot < 0 || !IsLocalPlayerSlot(attackerSlot))
        return;
    // A batch holds one damage type: a new type sends what was gathered and starts again.
    if (batchTimer <= 0.0f) {
        batchDamageType = lastDamageType;
        batchTimer = kDamageBatchTime;
    } else if (lastDamageType != batchDamageType) {
        SendDamage();
        batchDamageType = lastDamageType;
        batchTimer = kDamageBatchTime;
    }
    batchTotal += amount;
    // Enough to kill goes at once, once, so the death is not half a second late.
    if (!killSent && batchTotal >= life) {
        killSent = true;
        SendDamage();
    }
}

void DESTRUCTIBLE::StepDamageBatch(float dt)
{
    if (batchTimer <= 0.0f)
        return;
    batchTimer -= dt;
    if (batchTimer <= 0.0f)
        SendDamage();
}

void DESTRUCTIBLE::SendDamage()
{
    if (!IsOwner() && IsRegistered()) {
        NETMSG m(kMsgDestructibleDamage);
        m.WriteFloat(batchTotal);
        m.WriteUInt8(uint8_t(int8_t(batchDamageType)));
        SendInternalMsgToHost(m);
    }
    batchTimer = 0.0f;
    batchTotal = 0.0f;
}

// Death and removal ------------------------------------------------------------------------------

namespace {

// A DIE after its kind: the drops, the killer, who else hit it, the killer's spree (4 bits).
void WriteDie(NETMSG& m, const std::vector<DROPRECORD>& drops, int32_t attackerSlot, const bool (&hit)[kPlayers],
              int32_t spree)
{
    const size_t n = std::min<size_t>(drops.size(), 255);
    m.WriteUInt8(uint8_t(n));
    for (size_t i = 0; i < n; ++i) {
        m.WriteUInt8(drops[i].index);
        m.WriteVector3(drops[i].position);
    }
    m.WriteUInt8(uint8_t(int8_t(attackerSlot)));
    for (bool h : hit)
        m.WriteBool(h);
    for (int32_t bit = 0; bit < kSpreeBits; ++bit)
        m.WriteBool(((spree >> bit) & 1) != 0);
}

} // namespace

// DIE carries the host's drops, the killer, who else hit it, and the killer's spree, so every
// peer scores and drops alike. The host tells every peer; another deciding peer (an owner) tells
// the host, which passes on what it applies: every peer has the death the host has, or none has.
void DESTRUCTIBLE::SendDie(int32_t attackerSlot)
{
    if (!IsRegistered())
        return;
    NETMSG m(kMsgDie);
    int32_t spree = 0;
    IGAMEPLAY* game = GamePlay();
    if (game && attackerSlot >= 0 && attackerSlot < kPlayers)
        spree = game->GetPlayerSlot(attackerSlot)->spreeMultiplier;
    WriteDie(m, dropRecords, attackerSlot, hitByPlayer, spree);
    if (IsHostPeer())
        SendInternalMsgToAll(m, kNetReliable);
    else
        SendInternalMsgToHost(m);
}

bool DESTRUCTIBLE::Destroy()
{
    NETMAN* nm = GetNetMan();
    // Only the host destroys; the others follow its message.
    if (IsOnline() && !IsHostPeer())
        return false;
    if (nm && nm->connected)
        SendKindToAll(kMsgDestroy);
    RemoveFromScene();
    return true;
}

// Marks the actor destroyed and unhooks it (health bar, net id when it goes at death, its
// obstacles registered where it last stood, its spawner) before the scene removes it.
void DESTRUCTIBLE::RemoveFromScene()
{
    destroyed = 1;
    life = 0.0f;
    CloseHealthBar();
    if (unregisterAtDeath)
        UnregisterNetId();
    if (canBePlatform)
        RegisterNavmeshObstacles();
    NotifySpawner();
    if (scene)
        scene->RemoveActor(this); // may delete this actor
}

// Messages ---------------------------------------------------------------------------------------

namespace {

// The largest damage a peer may report in one batch: more than any actor's life.
constexpr float kMaxReportedDamage = 1.0e6f;

// Reads a DIE after its kind: every field, or false with nothing applied.
struct DIEMSG {
    std::vector<DROPRECORD> drops;
    int8_t attacker = -1;
    bool hit[kPlayers] = {};
    int32_t spree = 0;

    bool Read(NETMSG& m)
    {
        uint8_t n = 0;
        if (!m.ReadUInt8(n))
            return false;
        drops.resize(n);
        for (DROPRECORD& d : drops)
            if (!m.ReadUInt8(d.index) || !m.ReadVector3(d.position))
                return false;
        uint8_t a = 0;
        if (!m.ReadUInt8(a))
            return false;
        attacker = int8_t(a);
        for (bool& h : hit)
            if (!m.ReadBool(h))
                return false;
        for (int32_t bit = 0; bit < kSpreeBits; ++bit) {
            bool on = false;
            if (!m.ReadBool(on))
                return false;
            spree |= int32_t(on) << bit;
        }
        return true;
    }
};

} // namespace

const char* DESTRUCTIBLE::RefusalText(REFUSAL refusal)
{
    switch (refusal) {
    case REFUSE_DAMAGE: return "a damage amount out of range";
    case REFUSE_KILL: return "a kill of an actor it does not own whose life has not run out";
    case REFUSE_REVIVE: return "a revive with none of its fighters beside the fallen";
    case REFUSE_NO_FIGHTER: return "damage with no fighter of its own to deal it";
    case REFUSE_OWN_TEAM: return "damage to its own fighter's team mate";
    case REFUSE_OUT_OF_REACH: return "damage beyond its fighter's reach";
    case REFUSE_OUT_OF_LINE: return "damage out of its fighter's line";
    case REFUSE_OVER_BUDGET: return "more damage than its weapons deal in the time";
    case REFUSE_NO_FIRE: return "damage while its fighter was seen dealing none";
    case REFUSE_DIE_NOT_HOST: return "a death not passed on by the host";
    case REFUSE_DEATH_CREDIT: return "a death's credit for another peer's player or beyond the spree limit";
    case REFUSE_DEBUFF: return "a debuff for a player not its own";
    default: return "nothing";
    }
}

void DESTRUCTIBLE::RefuseFromPeer(int32_t peer, REFUSAL refusal)
{
    NETMAN* nm = GetNetMan();
    const char* what = RefusalText(refusal);
    if (nm && !nm->FirstRefusal(peer, what))
        return;
    ERRORLOG::LogError("%s> %s from peer %d for %s refused", "DESTRUCTIBLE::OnInternalMsg", what, int(peer),
                       GetNetName());
}

bool DESTRUCTIBLE::PlaysOnPeer(int32_t slot, int32_t peer)
{
    IGAMEPLAY* game = GamePlay();
    GAMEPROFILES* profiles = GameProfiles();
    if (!game || !profiles || slot < 0 || slot >= kPlayers)
        return false;
    const int32_t profile = game->GetPlayerSlot(slot)->profile;
    return profiles->Exists(profile) && profiles->PeerIndex(profile) == peer;
}

bool DESTRUCTIBLE::CreditsOfDeathAllowed(int32_t peer, int32_t attacker, const bool (&hit)[kPlayers],
                                         int32_t spree)
{
    GAMECONFIGMASTER* config = GetGameConfig();
    const int32_t limit = config ? std::max(config->GetSpreeMultiplierLimit(), 1) : (1 << kSpreeBits) - 1;
    if (spree > limit)
        return false;
    NETMAN* nm = GetNetMan();
    if (!nm || peer == nm->GetHostPeerIndex())
        return true;
    if (attacker >= 0 && !PlaysOnPeer(attacker, peer))
        return false;
    for (int32_t slot = 0; slot < kPlayers; ++slot)
        if (hit[slot] && !PlaysOnPeer(slot, peer))
            return false;
    return true;
}

DESTRUCTIBLE::REFUSAL DESTRUCTIBLE::ChargeToSender(int32_t peer, float amount)
{
    IGAMEPLAY* game = GamePlay();
    GAMEPROFILES* profiles = GameProfiles();
    if (!game || !profiles)
        return REFUSE_NO_FIGHTER;
    // A peer may play more than one slot: any of its fighters that could have dealt it will do.
    REFUSAL why = REFUSE_NO_FIGHTER;
    for (int32_t slot = 0; slot < kPlayers; ++slot) {
        if (!PlaysOnPeer(slot, peer))
            continue;
        auto* fighter = dynamic_cast<DESTRUCTIBLE*>(game->GetPlayerShooter(slot));
        if (!fighter || fighter == this)
            continue;
        why = fighter->ChargeReportedHit(*this, amount);
        if (why == REFUSE_NONE)
            return why;
    }
    return why;
}

DESTRUCTIBLE::REFUSAL DESTRUCTIBLE::ChargeReportedHit(const DESTRUCTIBLE&, float) { return REFUSE_NO_FIGHTER; }

float DESTRUCTIBLE::MostDamageTaken() const
{
    float most = 0.0f;
    for (float f : damageFactors.factor)
        most = std::max(most, f);
    most *= receivedDamageMultiplier;
    // A player's hit takes the template's player factor (DESTRUCTIBLE::Hit); never below 1 here,
    // so a template that weakens players' hits leaves the budget as generous as without it.
    if (master)
        most *= std::max(1.0f, master->GetPlayerDamageFactor());
    return most;
}

bool DESTRUCTIBLE::AcceptsInternalFrom(int32_t peer, uint8_t kind)
{
    // The host takes damage reports and kill requests from any peer; the rest comes only from the owner.
    if ((kind == kMsgDestructibleDamage || kind == kMsgKill) && IsHostPeer())
        return true;
    return NETACTOR::AcceptsInternalFrom(peer, kind);
}

// The messages of a destructible's peers, one case each:
//   1. DIE: from the host (at the host from the owner, passed on to the other peers), the host's
//      drops made here too, the hits and the killer's spree taken, then the death;
//   2. DESTROY: removed without a death;
//   3. a damage report (at the host), credited to the reporting peer's player;
//   4. the life-threshold scripts, the revive and the kill request.
void DESTRUCTIBLE::OnInternalMsg(int32_t peer, NETMSG& message)
{
    switch (message.Type()) {
    case kMsgDie: {
        DIEMSG die;
        if (!die.Read(message)) {
            ERRORLOG::LogError("%s> DIE cut short for %s", "DESTRUCTIBLE::OnInternalMsg", GetNetName());
            return;
        }
        NETMAN* nm = GetNetMan();
        const bool host = IsHostPeer();
        // Deaths come through the host: a peer that tells one other than the host makes peers
        // disagree.
        if (!host && nm && peer != nm->GetHostPeerIndex()) {
            RefuseFromPeer(peer, REFUSE_DIE_NOT_HOST);
            return;
        }
        // A death already played here (the host's own kill crossing the owner's) is not played twice.
        if (!alive)
            return;
        // A death another member decided (one it owns) credits only its own players, with a
        // spree the game allows: the death stands, a forged credit goes.
        if (!CreditsOfDeathAllowed(peer, die.attacker, die.hit, die.spree)) {
            RefuseFromPeer(peer, REFUSE_DEATH_CREDIT);
            die.attacker = -1;
            die.spree = 0;
            std::fill(std::begin(die.hit), std::end(die.hit), false);
        }
        // The host passes the death on as it plays it, before the death may unregister the actor.
        if (host && nm && IsRegistered()) {
            NETMSG relay(kMsgDie);
            WriteDie(relay, die.drops, die.attacker, die.hit, die.spree);
            for (int32_t other = 0; other < int32_t(nm->peers.size()); ++other)
                if (other != peer && other != nm->localPeer && nm->peers[size_t(other)])
                    SendInternalMsgToPeer(relay, other);
        }
        // Indices this peer's lists do not hold make nothing.
        for (const DROPRECORD& d : die.drops)
            CreatePowerUpActor(d.index, d.position, 0);
        for (int32_t slot = 0; slot < kPlayers; ++slot)
            hitByPlayer[slot] = die.hit[slot];
        IGAMEPLAY* game = GamePlay();
        if (game && die.attacker >= 0 && die.attacker < kPlayers)
            game->GetPlayerSlot(die.attacker)->spreeMultiplier = die.spree;
        destroyed = 1;
        StartDeath(die.attacker);
        return;
    }
    case kMsgDestroy:
        RemoveFromScene();
        return;
    case kMsgDestructibleDamage: {
        if (indestructible || !CanBeDamaged())
            return;
        float amount = 0.0f;
        uint8_t type = 0;
        if (!message.ReadFloat(amount) || !message.ReadUInt8(type)) {
            ERRORLOG::LogError("%s> DESTRUCTIBLEDAMAGE cut short for %s", "DESTRUCTIBLE::OnInternalMsg",
                               GetNetName());
            return;
        }
        // A batch is a sum of hits' damage: never negative, never beyond any life. NaN fails too.
        if (!(amount >= 0.0f && amount <= kMaxReportedDamage)) {
            RefuseFromPeer(peer, REFUSE_DAMAGE);
            return;
        }
        // A hit the sender's own fighter could have dealt, within what its weapons deal.
        if (const REFUSAL why = ChargeToSender(peer, amount); why != REFUSE_NONE) {
            RefuseFromPeer(peer, why);
            return;
        }
        // The type indexes five-entry tables: anything else is no type.
        const int32_t t = int8_t(type);
        lastDamageType = t >= 0 && t <= kDamageTypeNone ? t : kDamageTypeNone;
        const int32_t attacker = CreditsPlayerDamage() ? PlayerSlotOfPeer(peer) : -1;
        Damage(amount, attacker);
        return;
    }
    case kMsgOn33Script:
        if (master)
            RunActorScript(master->GetOnLife33());
        return;
    case kMsgOn66Script:
        if (master)
            RunActorScript(master->GetOnLife66());
        return;
    case kMsgReviveDestructible:
        if (!alive) {
            life = maxLife;
            alive = true;
            OnRevive();
        }
        return;
    case kMsgKill: {
        // The end of what has ended changes nothing: a peer that saw it die later asks too late.
        if (!alive)
            return;
        // A kill is the host's own conclusion: it ends what the asking peer owns, what the host
        // has seen run out of life (an immortal actor stays at 0), or the capturable spirit the
        // peer's trap holds; a hit of the peer's player earns no kill.
        if (peer != ownerPeer && !(life <= 0.0f) && !KilledByPeersTrap(peer)) {
            RefuseFromPeer(peer, REFUSE_KILL);
            return;
        }
        Kill();
        return;
    }
    default:
        return;
    }
}

} // namespace vossik
