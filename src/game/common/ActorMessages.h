#pragma once
// The kinds of the messages game actors exchange with their copies: the first byte of an actor
// internal message. The room's (51-53), the trigger's (50) and the AI's (64-66) sit with their
// classes; game/play/MessageKinds.cpp checks that no two kinds of the engine or the game share a
// byte.
#include <cstdint>

namespace vossik {

// Kinds no actor of this game sends or handles; their bytes stay taken so that none is reused.
inline constexpr uint8_t kMsgSwitchTeams = 32;
inline constexpr uint8_t kMsgFire = 33;
inline constexpr uint8_t kMsgFireSecondary = 34;
inline constexpr uint8_t kMsgBlock = 35;
inline constexpr uint8_t kMsgPlayAction = 38;
inline constexpr uint8_t kMsgPlayCycle = 39;
inline constexpr uint8_t kMsgInteraction = 40;
inline constexpr uint8_t kMsgBulletFx = 41;
inline constexpr uint8_t kMsgChangeTarget = 42;
inline constexpr uint8_t kMsgCreatePowerup = 54;

inline constexpr uint8_t kMsgDie = 36;                  // drops, attacker, hit flags, spree
inline constexpr uint8_t kMsgDestroy = 37;              // no payload
inline constexpr uint8_t kMsgStartFire = 43;
inline constexpr uint8_t kMsgStopFire = 44;
inline constexpr uint8_t kMsgChangeWeapon = 45;
inline constexpr uint8_t kMsgChangeActionState = 46;
inline constexpr uint8_t kMsgDestructibleDamage = 47;   // float total, int8 damage type
inline constexpr uint8_t kMsgOn33Script = 48;           // no payload
inline constexpr uint8_t kMsgOn66Script = 49;           // no payload
inline constexpr uint8_t kMsgPickupPowerup = 55;
inline constexpr uint8_t kMsgKillPowerup = 56;
inline constexpr uint8_t kMsgPowerupTarget = 57;
inline constexpr uint8_t kMsgThrowTrap = 58;
inline constexpr uint8_t kMsgRetrieveTrap = 59;
inline constexpr uint8_t kMsgSetIdleTrap = 60;
inline constexpr uint8_t kMsgOpenTrap = 61;
inline constexpr uint8_t kMsgCloseTrapEmpty = 62;
inline constexpr uint8_t kMsgCloseTrapFull = 63;
inline constexpr uint8_t kMsgTeleportBlink = 67;
inline constexpr uint8_t kMsgSafePosSnap = 68;          // three floats: x, y, z
inline constexpr uint8_t kMsgDebuff = 69;               // uint8 debuff index, int8 attacker slot
inline constexpr uint8_t kMsgDebuffStartScript = 70;    // uint8 debuff index
inline constexpr uint8_t kMsgDebuffEndScript = 71;      // uint8 debuff index
inline constexpr uint8_t kMsgChangeToSaviorState = 82;
inline constexpr uint8_t kMsgChangeReviveTime = 83;
inline constexpr uint8_t kMsgReviveDestructible = 84;   // no payload
inline constexpr uint8_t kMsgCancelRevive = 85;
inline constexpr uint8_t kMsgChangeToReviveState = 86;
inline constexpr uint8_t kMsgKill = 91;                 // no payload
// Actors send these reliable and ordered (kNetReliable). The saviour's bonus (87) is a game
// message: GMT_SAVIOR_BONUS (GameMessages.h).

} // namespace vossik
