// The one list of message kinds and its compile-time check.
#include "game/play/MessageKinds.h"

#include "Scene/Spawner.h"
#include "Scene/net/NetMan.h"
#include "ai/bt/SpiritLeaves.h"
#include "game/characters/Shooter.h"
#include "game/common/ActorMessages.h"
#include "game/common/GameMessages.h"
#include "game/level/TriggerSync.h"
#include "game/play/Room.h"

namespace vossik {

namespace {

// Pairs each one-byte message kind with a printable name and proves the pairing at compile time.
// The rows form a single constant array that both checks and the run-time lookup read, so a name
// can be returned only for a kind the checks have covered. The first check rules out repeated
// bytes, and the second relies on that to turn a simple count into proof that the game's range is
// full. Nothing here changes at run time, so the lookup needs no set-up call beforehand.
struct MESSAGEKINDROW {
    uint8_t kind;
    // Written by hand, not derived from the constant, so the two can differ: kMsgSpawnSpirit reads
    // "SPAWN_ACTION" and GMT_PLAYER_TO_AI reads "PLAYERTOIA".
    const char* name;
};

// It must stay constexpr for the static_asserts to read it. Row order affects neither the checks
// nor the lookup. A constant too large for a byte, such as 256, fails to compile here because
// braces forbid narrowing.
constexpr MESSAGEKINDROW kMessageKinds[] = {
    // The engine's message types.
    {NMT_ACTOR_CREATE, "ACTOR_CREATE"},
    {NMT_ACTOR_DESTROY, "ACTOR_DESTROY"},
    {NMT_ACTOR_NOTIFY, "ACTOR_NOTIFY"},
    {NMT_ACTOR_INTERNAL, "ACTOR_INTERNAL"},
    {NMT_PROFILE_DATA, "PROFILE_DATA"},
    {NMT_PROFILE_DATA_REQUEST, "PROFILE_DATA_REQUEST"},
    {NMT_PROFILE_DATA_ANSWER, "PROFILE_DATA_ANSWER"},
    {NMT_KEEP_ALIVE, "KEEP_ALIVE"},
    {NMT_TIME_SYNC, "TIME_SYNC"},
    {NMT_TIME_SYNC_REPLY, "TIME_SYNC_REPLY"},
    {NMT_ACTOR_LIST, "ACTOR_LIST"},
    {NMT_ACTOR_LIST_MISSING, "ACTOR_LIST_MISSING"},
    {NMT_OWNERSHIP, "OWNERSHIP"},
    // The spawner's internal kinds.
    {SPAWNERMSG_SPAWN, "SPAWNER_SPAWN"},
    {SPAWNERMSG_START, "SPAWNER_START"},
    {SPAWNERMSG_END, "SPAWNER_END"},
    {SPAWNERMSG_ALLKILLED, "SPAWNER_ALLKILLED"},
    // The game's kinds, in number order.
    {GMT_START_LOADING, "START_LOADING"},
    {GMT_FINISHED_LOADING, "FINISHED_LOADING"},
    {GMT_END_LOADING, "END_LOADING"},
    {GMT_START_PLAYING, "START_PLAYING"},
    {kMsgSwitchTeams, "SWITCH_TEAMS"},
    {kMsgFire, "FIRE"},
    {kMsgFireSecondary, "FIRESECONDARY"},
    {kMsgBlock, "BLOCK"},
    {kMsgDie, "DIE"},
    {kMsgDestroy, "DESTROY"},
    {kMsgPlayAction, "PLAYACTION"},
    {kMsgPlayCycle, "PLAYCYCLE"},
    {kMsgInteraction, "INTERACTION"},
    {kMsgBulletFx, "BULLETFX"},
    {kMsgChangeTarget, "CHANGETARGET"},
    {kMsgStartFire, "STARTFIRE"},
    {kMsgStopFire, "STOPFIRE"},
    {kMsgChangeWeapon, "CHANGEWEAPON"},
    {kMsgChangeActionState, "CHANGEACTIONSTATE"},
    {kMsgDestructibleDamage, "DESTRUCTIBLEDAMAGE"},
    {kMsgOn33Script, "On33SCRIPT"},
    {kMsgOn66Script, "On66SCRIPT"},
    {TRIGGERSYNC::kActiveTrigger, "ACTIVETRIGGER"},
    {kMsgCloseRoom, "CLOSEROOM"},
    {kMsgOpenRoom, "OPENROOM"},
    {kMsgChangeHordeRoom, "CHANGEHORDEROOM"},
    {kMsgCreatePowerup, "CREATEPOWERUP"},
    {kMsgPickupPowerup, "PICKUPPOWERUP"},
    {kMsgKillPowerup, "KILLPOWERUP"},
    {kMsgPowerupTarget, "POWERUPTARGET"},
    {kMsgThrowTrap, "THROWTRAP"},
    {kMsgRetrieveTrap, "RETRIEVETRAP"},
    {kMsgSetIdleTrap, "SETIDLETRAP"},
    {kMsgOpenTrap, "OPENTRAP"},
    {kMsgCloseTrapEmpty, "CLOSETRAPEMPTY"},
    {kMsgCloseTrapFull, "CLOSETRAPFULL"},
    {kMsgBlackboardUpdate, "BLACKBOARDUPDATE"},
    {kMsgBehaviorTreeUpdate, "BEHAVIORTREEUPDATE"},
    {kMsgSpawnSpirit, "SPAWN_ACTION"},
    {kMsgTeleportBlink, "TELEPORT_BLINK"},
    {kMsgSafePosSnap, "SAFE_POS_SNAP"},
    {kMsgDebuff, "DEBUFF"},
    {kMsgDebuffStartScript, "DEBUFFSTARTSCRIPT"},
    {kMsgDebuffEndScript, "DEBUFFENDSCRIPT"},
    {GMT_LOAD_NEXT_LEVEL, "LOADNEXTLEVEL"},
    {GMT_REPLAY_LEVEL, "REPLAYLEVEL"},
    {GMT_GOTO_CHECKPOINT, "GOTOCHECKPOINT"},
    {GMT_JUMP_CHECKPOINT, "JUMPCHECKPOINT"},
    {GMT_SKIP_CINEMATIC, "SKIPCINEMATIC"},
    {GMT_LOBBY_CHARACTER_LIST, "LOBBYCHARACTERLIST"},
    {GMT_LOBBY_USE_CHARACTER, "LOBBYUSECHARACTER"},
    {GMT_LOBBY_RELEASE_CHARACTER, "LOBBYRELEASECHARACTER"},
    {GMT_LOBBY_REQUEST_UPDATE, "LOBBYREQUESTUPDATE"},
    {GMT_LOBBY_CHARACTER_ANSWER, "LOBBYCHARACTERANSWER"},
    {kMsgChangeToSaviorState, "CHANGETOSAVIORSTATE"},
    {kMsgChangeReviveTime, "CHANGEREVIVETIME"},
    {kMsgReviveDestructible, "REVIVEDESTRUCTIBLE"},
    {kMsgCancelRevive, "CANCELREVIVE"},
    {kMsgChangeToReviveState, "CHANGETOREVIVESTATE"},
    {GMT_SAVIOR_BONUS, "SAVIOR_BONUS"},
    {GMT_LEVEL_TO_PLAY, "LEVELTOPLAY"},
    {GMT_PLAYER_TO_AI, "PLAYERTOIA"},
    {GMT_ADD_TRAP_SCORE, "ADDTRAPSCORE"},
    {kMsgKill, "KILL"},
    {GMT_ACHIEVEMENT_DTTC, "ACHIEVEMENT_DTTC"},
    {GMT_ACHIEVEMENT_COLORBLIND, "ACHIEVEMENT_COLORBLIND"},
};

// The kinds live in six headers of the game and two of the engine; a byte given twice would
// send one kind's payload to the other's handler.
constexpr bool NoTwoShareAByte()
{
    bool taken[256] = {};
    for (const MESSAGEKINDROW& k : kMessageKinds) {
        // A uint8_t index is at most 255, so it always fits the 256 entries.
        if (taken[k.kind])
            return false;
        taken[k.kind] = true;
    }
    return true;
}
// Only kinds with a row are compared, so a new constant needs its row before this can catch a
// clash.
static_assert(NoTwoShareAByte(), "two message kinds share a byte");

// The game's kinds run from 28 to 93 without a gap, and the engine's stay below them.
constexpr bool GameKindsFill28To93()
{
    int game = 0;
    for (const MESSAGEKINDROW& k : kMessageKinds) {
        // Kinds below GMT_FIRST match neither branch and are passed over; one above GMT_LAST fails
        // the check at once.
        if (k.kind >= GMT_FIRST && k.kind <= GMT_LAST)
            ++game;
        else if (k.kind >= GMT_FIRST)
            return false;
    }
    // For 28 to 93 this is 66. The count proves there is no gap only because bytes are unique:
    // with 40 listed twice and 41 absent it would still be 66.
    return game == GMT_LAST - GMT_FIRST + 1;
}
// A new kind 94 needs both its row and a raised GMT_LAST: the row alone is out of range, and the
// limit alone expects 67 but counts 66.
static_assert(GameKindsFill28To93(), "a game message kind outside 28-93, or a byte of 28-93 with no kind");

} // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* MessageKindName(uint8_t kind)
{
    for (const MESSAGEKINDROW& k : kMessageKinds)
        if (k.kind == kind)
            return k.name;
    // Any byte above 93 ends here, as does a lower one without a row, so callers must test for
    // null before printing.
    return nullptr;
}

} // namespace vossik
