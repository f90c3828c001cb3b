/*
 * Keeps a weapon kind's settings as data and wraps them in getters and virtual setters generated
 * by macros. On/off settings share one word of bits, settings of an ammo slot live in a list that
 * grows when written, and the rest have a member of their own. Nothing here fires a shot; code
 * that does so reads the getters, and a key the template leaves out keeps its member's
 * initialiser. CopyFrom takes over another weapon template's values, destructible part first.
 */
#pragma once
// The weapon template ("WEAPON", tag "WEAP"): four ammo slots (what each fires, from where, with
// which spread, timing and burst size), the firing, idle and selection effects, how a player
// character carries, picks up and reloads it, the laser sight and the firing rhythm of AI-driven
// fighters. Main thread.
#include "animation/TemplateList.h"
#include "game/destructibles/DestructibleMaster.h"

#include <cstdint>

namespace vossik {

// Each value is one bit of m_flags, so switching one setting leaves the others alone. A new flag
// needs a bit of its own; the next free one is 1u << 7.
enum WEAPONFLAGS : uint32_t {
    WF_AUTOAIMDOWN = 1u << 0,         // aim at a shooter's weak point instead of 1.6
    WF_SNAPAIMING = 1u << 1,          // untargeted shots bend onto an enemy
    WF_USEWEAPONFW = 1u << 2,         // delayed shots along the weapon's forward vector
    WF_PLAYERWEAPON = 1u << 3,        // a fighter may pick it up
    WF_USEANIMATIONS = 1u << 4,       // the fighter uses its carrying animations
    WF_PLAYERMULTIPLECOUNT = 1u << 5, // a fighter may hold several copies
    WF_CLIPDISPLAYHUD = 1u << 6,      // the fighter shows and refills its clip
};
// Bits 0, 1, 2 and 4, so 1 + 2 + 4 + 16 = 23. WF_PLAYERWEAPON is not among them: no fighter may
// pick the weapon up until its template says so.
inline constexpr uint32_t kWeaponDefaultFlags = WF_AUTOAIMDOWN | WF_SNAPAIMING | WF_USEWEAPONFW | WF_USEANIMATIONS;

// The two bits are independent: with only ASF_FIREFROMWEAPON set, a shot leaves the weapon but
// flies along the owner's forward vector.
enum AMMOSLOTFLAGS : uint32_t {
    ASF_FIREFROMWEAPON = 1u << 0, // the shot starts at the weapon, else at the owner
    ASF_FIREDIRWEAPON = 1u << 1,  // the shot goes along the weapon's forward vector, else the owner's
};

// Held in m_discountBullets as a plain int32_t; SetDiscountBullets stores the number as given, so
// keeping it within 0 to 2 is up to the caller.
enum DISCOUNTBULLETS : int32_t { DISCOUNT_NONE = 0, DISCOUNT_ONCE_PER_FIRE_ORDER = 1, DISCOUNT_ONCE_PER_BULLET = 2 };
extern const char kDiscountBulletsNames[4][kEnumNameField];

// One entry of m_ammo. Its initialisers describe a plain slot: one shot per burst, started at the
// weapon and sent along the weapon's forward vector.
struct AMMOSLOT {
    QUATERNION ang;
    VECTOR3 pos;
    VECTOR2 fireDirError;
    VECTOR2 fireDirErrorY;
    LITESTRING ammoTemplate;
    int32_t resIdx = 0;
    LITESTRING boneAttach;
    float fireDelay = 0.0f;
    float fireReload = 0.1f;
    float fireReFireTime = 0.1f;
    int32_t count = 1;
    uint32_t flags = ASF_FIREFROMWEAPON | ASF_FIREDIRWEAPON;
};

class WEAPONMASTER : public DESTRUCTIBLEMASTER {
public:
    static constexpr const char* kTag = "WEAP";
    static constexpr int32_t kAmmoSlots = 4;

    using DESTRUCTIBLEMASTER::DESTRUCTIBLEMASTER;
    ~WEAPONMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    // The destructible part; then, from another weapon template, every key, the ammo keys for
    // every slot of the source.
    bool CopyFrom(CMDBASE* other) override;

// Setting ORs the bit in, clearing ANDs with its complement: with m_flags at 23,
// SetSnapAiming(false) gives 23 & ~2 = 21 and leaves the other bits. The setters are virtual, here
// and in the macros below, so a derived template can add work to a change; code that writes the
// member directly would bypass that.
#define VSK_WEAP_FLAG(Name, Bit)                                                                                       \
    bool Get##Name() const { return (m_flags & (Bit)) != 0; }                                                          \
    virtual void Set##Name(bool on) { m_flags = on ? (m_flags | (Bit)) : (m_flags & ~uint32_t(Bit)); }
#define VSK_WEAP_VALUE(Type, Name, Member)                                                                             \
    Type Get##Name() const { return Member; }                                                                          \
    virtual void Set##Name(Type v) { Member = v; }
#define VSK_WEAP_REF(Type, Name, Member)                                                                               \
    const Type& Get##Name() const { return Member; }                                                                   \
    virtual void Set##Name(const Type& v) { Member = v; }
#define VSK_WEAP_TEXT(Name, Member)                                                                                    \
    const LITESTRING& Get##Name() const { return Member; }                                                             \
    virtual void Set##Name(const LITESTRING& v) { Member.Assign(v.CStr()); }
#define VSK_WEAP_SCRIPT(Name, Member)                                                                                  \
    const SCRIPTVALUE& Get##Name() const { return Member; }                                                            \
    virtual void Set##Name(const SCRIPTVALUE& v) { Member.Assign(v); }
// An ammo-slot key: reads past the list answer the defaults; a write grows the list.
#define VSK_WEAP_SLOT(Type, Name, Field)                                                                               \
    Type Get##Name(int32_t i) const { return m_ammo.At(i).Field; }                                                     \
    virtual void Set##Name(int32_t i, Type v);
// Reads one bit of the slot's own flags, not of m_flags. For an unwritten slot the defaults apply,
// so both flags read true.
#define VSK_WEAP_SLOTFLAG(Name, Bit)                                                                                   \
    bool Get##Name(int32_t i) const { return (m_ammo.At(i).flags & (Bit)) != 0; }                                      \
    virtual void Set##Name(int32_t i, bool on);
    // A new setting needs a line here, a member below and its copy in CopyFrom; without the last,
    // a copied template would keep its earlier value.
    VSK_WEAP_FLAG(AutoAimDown, WF_AUTOAIMDOWN)
    VSK_WEAP_FLAG(SnapAiming, WF_SNAPAIMING)
    VSK_WEAP_FLAG(UseWeaponFw, WF_USEWEAPONFW)
    VSK_WEAP_TEXT(StartCombo, m_startCombo)
    VSK_WEAP_VALUE(float, AttackNearRadius, m_attackNearRadius)
    VSK_WEAP_VALUE(float, AttackFarRadius, m_attackFarRadius)
    VSK_WEAP_TEXT(StartFiringFX, m_startFiringFX)
    VSK_WEAP_TEXT(FiringFX, m_firingFX)
    VSK_WEAP_TEXT(SelectedFX, m_selectedFX)
    VSK_WEAP_TEXT(IdleFX, m_idleFX)
    VSK_WEAP_SLOT(const LITESTRING&, AmmoTemplate, ammoTemplate)
    VSK_WEAP_SLOTFLAG(AmmoFireFromWeapon, ASF_FIREFROMWEAPON)
    VSK_WEAP_SLOTFLAG(AmmoFireDirWeapon, ASF_FIREDIRWEAPON)
    VSK_WEAP_SLOT(const VECTOR2&, AmmoFireDirError, fireDirError)
    VSK_WEAP_SLOT(const VECTOR2&, AmmoFireDirErrorY, fireDirErrorY)
    VSK_WEAP_SLOT(const VECTOR3&, AmmoPos, pos)
    VSK_WEAP_SLOT(const QUATERNION&, AmmoAng, ang)
    VSK_WEAP_SLOT(int32_t, AmmoResIdx, resIdx)
    VSK_WEAP_SLOT(const LITESTRING&, AmmoBoneAttach, boneAttach)
    VSK_WEAP_SLOT(float, AmmoFireDelay, fireDelay)
    VSK_WEAP_SLOT(float, AmmoFireReload, fireReload)
    VSK_WEAP_SLOT(float, AmmoFireReFireTime, fireReFireTime)
    VSK_WEAP_SLOT(int32_t, AmmoCount, count)
    VSK_WEAP_SCRIPT(OnFire, m_onFire)
    VSK_WEAP_SCRIPT(OnCancelFire, m_onCancelFire)
    VSK_WEAP_SCRIPT(OnPickup, m_onPickup)
    VSK_WEAP_FLAG(PlayerWeapon, WF_PLAYERWEAPON)
    VSK_WEAP_VALUE(int32_t, PlayerHand, m_playerHand)
    VSK_WEAP_VALUE(int32_t, PlayerAbilities, m_playerAbilities)
    VSK_WEAP_REF(VECTOR3, PlayerPos, m_playerPos)
    VSK_WEAP_REF(VECTOR3, PlayerScale, m_playerScale)
    VSK_WEAP_REF(QUATERNION, PlayerAng, m_playerAng)
    VSK_WEAP_VALUE(int32_t, PlayerResIdx, m_playerResIdx)
    VSK_WEAP_TEXT(PlayerBone, m_playerBone)
    VSK_WEAP_FLAG(UseAnimations, WF_USEANIMATIONS)
    VSK_WEAP_FLAG(PlayerMultipleCount, WF_PLAYERMULTIPLECOUNT)
    VSK_WEAP_VALUE(float, Priority, m_priority)
    VSK_WEAP_TEXT(HUDPicture, m_hudPicture)
    VSK_WEAP_TEXT(LaserSight, m_laserSight)
    VSK_WEAP_TEXT(LaserSightTarget, m_laserSightTarget)
    VSK_WEAP_REF(VECTOR3, LaserSightPos, m_laserSightPos)
    VSK_WEAP_REF(VECTOR3, LaserSightScale, m_laserSightScale)
    VSK_WEAP_REF(VECTOR3, LaserSightTargetScale, m_laserSightTargetScale)
    VSK_WEAP_TEXT(LaserSightBoneAttach, m_laserSightBoneAttach)
    VSK_WEAP_VALUE(int32_t, LaserSightMask, m_laserSightMask)
    VSK_WEAP_FLAG(ClipDisplayHud, WF_CLIPDISPLAYHUD)
    VSK_WEAP_VALUE(int32_t, ClipBulletCount, m_clipBulletCount)
    VSK_WEAP_SCRIPT(ClipOnReload, m_clipOnReload)
    VSK_WEAP_VALUE(float, ClipReloadTime, m_clipReloadTime)
    VSK_WEAP_VALUE(int32_t, DiscountBullets, m_discountBullets)
    VSK_WEAP_VALUE(int32_t, MaximumBulletCount, m_maximumBulletCount)
    VSK_WEAP_REF(VECTOR2, FiringDelayRange, m_firingDelayRange)
    VSK_WEAP_REF(VECTOR2, FiringDurationRange, m_firingDurationRange)
    VSK_WEAP_VALUE(float, MaxRange, m_maxRange)
#undef VSK_WEAP_FLAG
#undef VSK_WEAP_VALUE
#undef VSK_WEAP_REF
#undef VSK_WEAP_TEXT
#undef VSK_WEAP_SCRIPT
#undef VSK_WEAP_SLOT
#undef VSK_WEAP_SLOTFLAG

    uint32_t Flags() const { return m_flags; }
    // Slots in the list (a multiple of 4 once written, at most 4).
    uint32_t AmmoSlotCount() const { return m_ammo.Count(); }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    // The way to a writable slot: unlike At, which only reads, Grow may lengthen the list. The
    // first write, even to slot 0, brings AmmoSlotCount to 4, so a count of 4 does not mean four
    // slots were filled in.
    AMMOSLOT* Slot(int32_t i, const char* where) { return m_ammo.Grow(i, where); }

    uint32_t m_flags = kWeaponDefaultFlags;
    LITESTRING m_startCombo;
    float m_attackNearRadius = 4.0f;
    float m_attackFarRadius = 12.0f;
    LITESTRING m_startFiringFX;
    LITESTRING m_firingFX;
    LITESTRING m_selectedFX;
    LITESTRING m_idleFX;
    TEMPLATELIST<AMMOSLOT, kAmmoSlots> m_ammo;
    SCRIPTVALUE m_onFire;
    SCRIPTVALUE m_onCancelFire;
    SCRIPTVALUE m_onPickup;
    int32_t m_playerHand = 0;
    int32_t m_playerAbilities = 0;
    VECTOR3 m_playerPos;
    // Ones, since a zero would flatten the carried model along that axis.
    VECTOR3 m_playerScale{1.0f, 1.0f, 1.0f};
    QUATERNION m_playerAng;
    int32_t m_playerResIdx = 0;
    LITESTRING m_playerBone;
    float m_priority = 0.0f;
    LITESTRING m_hudPicture;
    LITESTRING m_laserSight;
    LITESTRING m_laserSightTarget;
    VECTOR3 m_laserSightPos;
    // The third axis is stretched a hundred times as far as the other two (10 against 0.1), which
    // draws an evenly sized model out into a thin beam.
    VECTOR3 m_laserSightScale{0.1f, 0.1f, 10.0f};
    VECTOR3 m_laserSightTargetScale{1.0f, 1.0f, 1.0f};
    LITESTRING m_laserSightBoneAttach;
    int32_t m_laserSightMask = 0;
    // -1 can be no real count, so a clip that was never set stays distinct from one set to 0.
    int32_t m_clipBulletCount = -1;
    SCRIPTVALUE m_clipOnReload;
    float m_clipReloadTime = 0.0f;
    int32_t m_discountBullets = DISCOUNT_ONCE_PER_BULLET;
    int32_t m_maximumBulletCount = -1;
    // Both ends are equal, so the default range holds one value, 1, and leaves no room for
    // variation until the template widens it.
    VECTOR2 m_firingDelayRange{1.0f, 1.0f};
    VECTOR2 m_firingDurationRange{1.0f, 1.0f};
    float m_maxRange = 5.0f;
};

using WEAPONMANAGER = TEMPLATEKINDMANAGER<WEAPONMASTER>;

} // namespace vossik
