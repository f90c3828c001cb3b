#pragma once
// The hostile spirit: a shooter driven by its behaviour tree that players weaken, snare and
// finally capture with the trap. It adds its template binding, the per-frame step (hit look,
// paralysis shake, AI, low-life blinking, removal of a corpse that lingers), its movement step,
// the snare counter, the trap hooks, the boss link and the game-wide count of live spirits.
// Main thread.
#include "game/characters/Shooter.h"
#include "game/spirits/SpiritMaster.h"

#include <cstdint>
#include <vector>

namespace vossik {

class SHADERMASTER;
class SPIRITPOSITIONVAR;

enum SPIRITFLAGS : uint32_t {
    SPIRIT_CANBESNARED = 1u << 0,
    SPIRIT_CANBECAPTURED = 1u << 1,
};

class SPIRIT : public SHOOTER {
public:
    static constexpr int32_t kFeetEffectSlot = 10;
    static constexpr int32_t kFeetEffectZSort = 50;
    static constexpr float kHitFxSeconds = 0.5f;
    static constexpr float kParalysisShake = 0.04f;
    static constexpr float kStepHeight = 0.5f;
    static constexpr float kSnareScaleFactor = 0.6f;
    static constexpr float kDefaultDeleteFailSafeTime = 10.0f; // without a template

    VSK_GAME_RUNNER_TYPE(s_runner, SHOOTER)
    VSK_ACTOR_TYPE(SHOOTER)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];

    // Active living spirits; the spawn-spirit leaf compares it with its limit.
    static int32_t LiveSpiritCount() { return s_liveSpiritCount; }

    SPIRIT();
    // Leaves the live count, the list of the action that spawned it and, when it was the boss, the
    // game's boss link, so nothing names it after it is gone.
    ~SPIRIT() override;

    bool CopyFrom(CMDBASE* source) override;
    void OnCreate() override;
    void OnStep() override;
    // Joins the locked room's horde when no spawner made it; counted live once.
    void OnActivate() override;
    void OnDeactivate() override;
    void Die() override;
    void StepWhileDead() override;
    // The strongest damaging hit of the frame picks the hit look. A hit as a shooter takes it; a
    // spirit whose template shows it also notes the hit's damage look.
    void Hit(const HITINFO& hit) override;
    void StepMovement(float dt) override;
    bool IsSpirit() const override { return true; }
    bool IsAttackConnected() const override { return ammoHit; }
    void SetSpiritTemplate(const char* name) override { SetSpiritTemplate(LITESTRING(name ? name : "")); }

    // ---- Attributes.
    // Applies a spirit template at once: the shooter's part first, then life and damage, weapons,
    // feet collider, AI, blinking and the feet effect. An empty name is stored and nothing else
    // changes.
    virtual void SetSpiritTemplate(const LITESTRING& name);
    // The attribute's door to the overloaded setter above.
    void SetSpiritTemplateAttribute(const LITESTRING& name) { SetSpiritTemplate(name); }
    virtual void SetCanBeSnared(bool on) { SetSpiritFlag(SPIRIT_CANBESNARED, on); }
    virtual void SetCanBeCaptured(bool on) { SetSpiritFlag(SPIRIT_CANBECAPTURED, on); }
    const LITESTRING& GetSpiritTemplate() const { return templateName; }
    bool GetCanBeSnared() const { return (spiritFlags & SPIRIT_CANBESNARED) != 0; }
    bool GetCanBeCaptured() const { return (spiritFlags & SPIRIT_CANBECAPTURED) != 0; }

    // ---- Commands.
    virtual void CmdGetSnareCount(SRESULT& result, const CMDARGS& args);
    // Joins the locked room's horde when there is one; always true.
    virtual void CmdAddToCurrentHorde(SRESULT& result, const CMDARGS& args);

    // ---- What snares, projectiles and the trap call.
    // A projectile of this spirit hit that target: noted when it was a shooter of another team.
    void OnAmmoHit(DESTRUCTIBLE* target) override;
    // A beam holds the spirit; the template's script runs each time one takes hold. No lower bound:
    // more releases than holds go below 0.
    void AddSnare() override;
    void RemoveSnare() override;
    int32_t GetSnareCount() const override { return snareCount; }
    // The template's CanBeSnared (false without one), whatever the instance attribute says.
    bool CanBeSnared() const override;
    virtual bool CanBeCaptured() const { return GetCanBeCaptured(); }
    bool IsVehicleEnemy() const override;
    // Scale by 0.6 x SnareScale, then slot 1's local transform; out unchanged without slot 1.
    void GetSnareMatrix(MATRIX4& out) const override;
    bool IsBeingCaptured() const override { return beingCaptured; }
    // The peer whose trap took it may end it (the trap's owner kills what it captured).
    // Only a spirit the host sees as capturable: a trap opened on any other kills nothing.
    bool KilledByPeersTrap(int32_t peer) const override { return beingCaptured && captorPeer == peer && CanBeCaptured(); }
    // Immortal, no AI, movement overridden, then OnTrapComing.
    void PrepareForCapture();
    // The AI back, OnReleased run, the capture flag cleared; Immortal stays set.
    void ReleaseFromTrap();

    SPIRITMASTER* SpiritMaster() const { return dynamic_cast<SPIRITMASTER*>(master); }

    LITESTRING templateName;
    uint32_t spiritFlags = 0;
    int32_t snareCount = 0;
    // Hit look.
    float hitFxTime = -1.0f;                   // below 0: no look runs
    int32_t pendingDamageType = kDamageTypeNone; // the strongest hit's type this frame
    int32_t damageFxType = 0;
    float strongestHit = 0.0f;
    float lastFxIntensity = -1.0f; // the last ApplyDamageFx argument; -1 before any
    bool beingCaptured = false;
    int32_t captorPeer = -1; // the owner peer of the trap that took it, while being captured
    bool ammoHit = false;
    // Blinking.
    float startBlinkingAt = 0.5f;
    float blinkFrequency = 0.5f;
    float spiritBlinkTimer = 0.0f;
    bool shownNormally = false;
    bool countedLive = false;
    float deadTime = 0.0f; // seconds dead while not a registered network actor
    SPIRITPOSITIONVAR* positionVar = nullptr; // owned by the network part's variable list
    ANGNETVAR* yawVar = nullptr; // likewise; null with DontSyncOrientation
    // Paralysis: the slot of the boned model and its offset before the shake; -1 for none.
    int32_t frozenSlot = -1;
    VECTOR3 frozenOffset;

    // The spirit's own copies of its boned model's materials ("%s_variation_by_%s"), through which
    // hits and blinking show; nothing when they exist or there is no boned model.
    virtual void CreateDamageFxVariations();
    // Unloads the spirit's own copies of its materials from the material manager, once.
    void ClearDamageFxVariations();
    // The look of a hit at intensity x on every copy; below 0.001 the sources' look comes back.
    // The first call only puts the two damage materials into use.
    virtual void ApplyDamageFx(float x);
    virtual void UpdateBlinking(float dt);

    static constexpr const char* kFusionMaterial = "fx/damage/fusion";
    static constexpr const char* kElectricMaterial = "fx/damage/electric";
    static constexpr float kVariationTaperMaxDist = 10.0f;
    std::vector<SHADERMASTER*> materialCopies;   // the material manager owns them
    std::vector<SHADERMASTER*> materialSources;  // the same index's source, not owned
    bool copiesExist = false;
    float savedAuraLen = -1.0f; // -1: not read yet

protected:
    // The first slot holding a boned model, the one a paralysis shakes; -1 when none.
    virtual int32_t FindBonedModelSlot() const;

private:
    void SetSpiritFlag(uint32_t bit, bool on) { spiritFlags = on ? (spiritFlags | bit) : (spiritFlags & ~bit); }
    void Uncount();
    void StepParalysis();
    void RunTemplateScript(const SCRIPTVALUE& script);

    static int32_t s_liveSpiritCount;
};

} // namespace vossik
