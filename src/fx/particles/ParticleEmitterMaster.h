/*
 * Holds the settings that emitter copies share, and declares the code that steps those copies.
 * Scripted values arrive through the setters; key texts and flipbook numbers are also turned into
 * ready-to-use forms, so the per-particle work need not parse or convert them. Each copy owns its
 * own particle records and emission counters, and reads this template when it is built, stepped or
 * removed. A changed setting therefore reaches a copy only when the copy next reads it, and some
 * are read only while it is being built.
 */
#pragma once
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/BgLoaderMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "fx/particles/Particle.h"

#include <cstdint>

namespace vossik {

// Both types appear here only behind references and pointers, so declaring them is enough and
// their headers need not be included.
class PARTICLEEMITTERRESOURCE;
class PHYSICFIELDSOURCE;

// The texts of one key frame as scripts set them.
struct PARTICLEKEYTEXT {
    // The other three members stay as text until PrepareKeyFrames parses them, so a script can
    // read back just what it set, and an empty text can stand for a key to be filled in.
    float time = 0.0f;
    LITESTRING color;
    LITESTRING opacity;
    LITESTRING scale;
};

// A particle emitter template: the scriptable attributes of one kind of emitter, the key frames
// that recolour, fade and resize its particles over their life, the material they are drawn
// with (held while copies exist) and the values derived from the flipbook attributes. It also
// moves the particles of its copies (ParticleSimulation.cpp).
class PARTICLEEMITTERMASTER : public ATTACHABLEMASTER, public BGLOADERMASTER {
public:
    // The attributes are stored as plain int32_t and their setters check no range, so code that
    // switches on them must cope with unknown values. RandomPointInShape does so with a default
    // case that returns a default-constructed vector.
    enum Shape : int32_t { SHAPE_BOX = 0, SHAPE_SPHERE, SHAPE_XZRING };
    enum Axis : int32_t { AXIS_UP = 0, AXIS_FW };
    enum BirthForceKind : int32_t { BIRTHFORCE_BIRTH = 0, BIRTHFORCE_CENTER };
    enum ParticleKind : int32_t { PARTICLE_POINTSPRITE = 0, PARTICLE_DECAL, PARTICLE_BILLBOARD, PARTICLE_CAMERADECAL };
    enum Flipbook : int32_t { FLIPBOOK_NONE = 0, FLIPBOOK_STATIC, FLIPBOOK_ANIMATION, FLIPBOOK_RANDOM };
    // Bits of the flag word, one per boolean attribute.
    enum : uint32_t {
        // Each flag needs a bit of its own, since all of them share m_flags. The starting word
        // sets bits 1, 3 and 5, which is 2 + 8 + 32 = 42.
        FLAG_RELATIVESCALE = 1u << 0,
        FLAG_AUTOENABLED = 1u << 1,
        FLAG_EMITTALLATONCE = 1u << 2,
        FLAG_RELEASEONDETACH = 1u << 3,
        FLAG_RELATIVESPEED = 1u << 4,
        FLAG_FOLLOWSPEED = 1u << 5,
        FLAG_USESOURCEUV = 1u << 6,
        FLAG_SCENECOLLISION = 1u << 7,
        FLAG_FORCEFIELDS = 1u << 8,
        FLAG_RELATIVE = 1u << 9,
    };
    // Sizes the parsed table m_keys and bounds its index, so valid entries run from 0 to 9. The
    // limit on key texts, 0..9, has to stay in line with it.
    static constexpr int32_t kMaxKeys = 10;

    PARTICLEEMITTERMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~PARTICLEEMITTERMASTER() override;
    VSK_RUNNER_TYPE(runner::PARTICLEEMITTERMASTER)

    // ---- template life ----
    bool CopyFrom(CMDBASE* other) override;
    // Copies come and go independently of the template's own creation, so the material is tied to
    // the two copy hooks below and not to this one.
    void OnCreate() override;
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    // A new PARTICLEEMITTERRESOURCE of this template.
    RESOURCE* CreateNewCopy() override;
    // Prepares dirty keys, then steps every copy in use by the kernel's frame time.
    void Step() override;
    // One copy's step: how many particles are born (rate, pre-warm, bursts, totals, timer),
    // the update of its live ones, then the births.
    void StepCopy(PARTICLEEMITTERRESOURCE& copy, float dt);
    // Births up to n particles into free slots, the k-th advanced by k x spacing seconds.
    void EmitParticles(PARTICLEEMITTERRESOURCE& copy, float spacing, int32_t n);
    // There is nothing to fetch in the background, so the template reports itself loaded at once.
    // Without this state change a loader waiting on loadState would not see it finish.
    void LoadInBackground() override { loadState = kMasterLoaded; }
    const char* GetLoadName() override { return FullName(); }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }

    // ---- key frames ----
    // Parses the key texts into the key table, filling empty keys between texts.
    void PrepareKeyFrames();
    bool KeysDirty() const { return m_keysDirty; }
    // Clamps the index instead of failing: -3 reads entry 0 and 12 reads entry 9. It reads the
    // parsed table, so an edited key text shows up here only after PrepareKeyFrames has run.
    const PARTICLEKEY& GetKey(int32_t index) const { return m_keys[index < 0 ? 0 : index >= kMaxKeys ? kMaxKeys - 1 : index]; }
    uint32_t GetKeyTextCount() const { return m_keyTextCount; }

    // ---- simulation ----
    // Advances one particle by dt: P its current record, previous/birth its other records.
    void SimulateParticle(PARTICLE& p, PARTICLE& previous, const PARTICLE& birth, PARTICLEKEYSTATE& key,
                          const VECTOR3& emitterScale, float dt, const VECTOR3& centre,
                          PHYSICFIELDSOURCE* const* fields, int32_t fieldCount, float emitterOpacity) const;
    // Advances every live particle of the copy; those whose life is shorter than dt die.
    void UpdateParticles(PARTICLEEMITTERRESOURCE& copy, PHYSICFIELDSOURCE* const* fields, int32_t fieldCount,
                         float dt) const;
    // Prepares the key state for the segment that ends at `key`.
    void SetupKeySegment(PARTICLEKEYSTATE& state, const PARTICLEKEYSTATE* before, const PARTICLEKEY& key,
                         const PARTICLE& birth, const PARTICLEKEY* previousKey) const;

    // ---- derived values ----
    const SAFEID& GetMaterialId() const { return m_material; }
    // Points at three floats inside the template, so the pointer is good only while the template
    // lives, and a later colour change may show through it.
    const float* GetColorStartFloats() const { return m_colorStart; }
    const float* GetColorEndFloats() const { return m_colorEnd; }
    float GetFlipbookCycle() const { return m_cycle; }
    float GetCellWidth() const { return m_cellWidth; }
    float GetCellHeight() const { return m_cellHeight; }
    float GetFrameCountF() const { return m_frameCount; }
    float GetFramesPerSecondF() const { return m_fps; }
    float GetColumnCountF() const { return m_columns; }
    uint32_t GetFlags() const { return m_flags; }
    bool InUse() const { return m_inUse; }

    // ---- attributes, in row order ----
    virtual void SetEmitterSize(const VECTOR3& v) { m_emitterSize = v; }
    virtual void SetPositionOffset(const VECTOR3& v) { m_positionOffset = v; }
    virtual void SetRelativeScale(bool on) { SetFlag(FLAG_RELATIVESCALE, on); }
    // For a box, RandomPointInShape halves the size it is given: 2 on an axis gives points from -1
    // to 1. For a sphere or ring, size.x and size.y are the inner and outer radius and size.z is
    // ignored; if y is not above x, the radius is x.
    virtual void SetEmitterShape(int32_t v) { m_shape = v; }
    virtual void SetRateRange(const VECTOR2& v) { m_rate = v; }
    // A copy takes this as its record capacity when it is built, so a built copy keeps its old
    // capacity until it is rebuilt. Values below 1 give no records, and values above 1 << 20 make
    // the build fail. A burst also divides by it: 50 source vertices with a maximum of 20 give a
    // step of 2.5, while 5 vertices give 1, the smallest step.
    virtual void SetMaxParticles(int32_t v) { m_maxParticles = v; }
    virtual void SetParticleLimit(int32_t v) { m_particleLimit = v; }
    virtual void SetParticleCount(int32_t v) { m_particleCount = v; }
    virtual void SetParticleTimer(float v) { m_particleTimer = v; }
    virtual void SetSimulateTime(float v) { m_simulateTime = v; }
    // Only a starting value for copies: they take it into their own emitting switch when built,
    // attached or deactivated. Changing it does not start or stop a copy that is already running.
    virtual void SetAutoEnabled(bool on) { SetFlag(FLAG_AUTOENABLED, on); }
    virtual void SetEmittAllAtOnce(bool on) { SetFlag(FLAG_EMITTALLATONCE, on); }
    // Read when a copy is removed. If on, the copy is released at once; if off, an active copy is
    // only marked as stopping and keeps its records, while an inactive one is still released.
    virtual void SetReleaseOnDetach(bool on) { SetFlag(FLAG_RELEASEONDETACH, on); }
    virtual void SetRelativeSpeed(bool on) { SetFlag(FLAG_RELATIVESPEED, on); }
    virtual void SetLifeRange(const VECTOR2& v) { m_life = v; }
    virtual void SetMassRange(const VECTOR2& v) { m_mass = v; }
    virtual void SetBirthSpeedRange(const VECTOR2& v) { m_birthSpeed = v; }
    virtual void SetBirthAxis(int32_t v) { m_birthAxis = v; }
    virtual void SetBirthAxisConeX(const VECTOR2& v) { m_coneX = v; }
    virtual void SetBirthAxisConeY(const VECTOR2& v) { m_coneY = v; }
    virtual void SetBirthForceType(int32_t v) { m_birthForceType = v; }
    virtual void SetBirthForce(const VECTOR2& v) { m_birthForce = v; }
    virtual void SetBirthForceTime(const VECTOR2& v) { m_birthForceTime = v; }
    virtual void SetBirthOpacity(const VECTOR2& v) { m_birthOpacity = v; }
    virtual void SetFollowSpeed(bool on) { SetFlag(FLAG_FOLLOWSPEED, on); }
    virtual void SetBirthYaw(const VECTOR2& v) { m_yaw = v; }
    virtual void SetBirthYawSpeed(const VECTOR2& v) { m_yawSpeed = v; }
    virtual void SetBirthYrot(const VECTOR2& v) { m_yrot = v; }
    virtual void SetBirthYrotSpeed(const VECTOR2& v) { m_yrotSpeed = v; }
    virtual void SetBirthXrot(const VECTOR2& v) { m_xrot = v; }
    virtual void SetBirthXrotSpeed(const VECTOR2& v) { m_xrotSpeed = v; }
    // The colour is kept twice, as the RGB that scripts read back and as three floats for the
    // simulation. Write it through the setter, because changing one form alone leaves the two
    // apart.
    virtual void SetBirthColorStart(RGB c);
    virtual void SetBirthColorEnd(RGB c);
    virtual void SetBirthSizeRange(const VECTOR2& v) { m_birthSize = v; }
    // Together with the material and the copy's draw order, this picks the batch a copy joins when
    // built. A copy already in a batch stays there until it is rebuilt.
    virtual void SetParticleType(int32_t v) { m_particleType = v; }
    // Stores the name only; m_material keeps its present id, and that id is what copies use to
    // find their batch and render passes.
    virtual void SetShader(const LITESTRING& name) { m_shader = name; }
    virtual void SetUseSourceUV(bool on) { SetFlag(FLAG_USESOURCEUV, on); }
    virtual void SetFlipbookType(int32_t v) { m_flipbookType = v; }
    // The four flipbook numbers feed the cached floats read by GetFlipbookCycle and its
    // neighbours. A direct write to the member would leave those floats at their old values.
    virtual void SetFlipbookX(int32_t v);
    virtual void SetFlipbookY(int32_t v);
    virtual void SetFlipbookFrame(int32_t v);
    virtual void SetFlipbookFPS(int32_t v);
    virtual void SetGravity(const VECTOR3& v) { m_gravity = v; }
    virtual void SetSceneCollision(bool on) { SetFlag(FLAG_SCENECOLLISION, on); }
    virtual void SetSceneCollisionFriction(float v) { m_friction = v; }
    virtual void SetForceFields(bool on) { SetFlag(FLAG_FORCEFIELDS, on); }
    virtual void SetAirResistance(float v) { m_airResistance = v; }
    virtual void SetRelative(bool on) { SetFlag(FLAG_RELATIVE, on); }
    virtual void SetKeyFrames(int32_t n);
    virtual void SetKeyTime(int32_t index, float t);
    virtual void SetKeyColor(int32_t index, const LITESTRING& text);
    virtual void SetKeyOpacity(int32_t index, const LITESTRING& text);
    virtual void SetKeyScale(int32_t index, const LITESTRING& text);

    const VECTOR3& GetEmitterSize() const { return m_emitterSize; }
    const VECTOR3& GetPositionOffset() const { return m_positionOffset; }
    bool GetRelativeScale() const { return HasFlag(FLAG_RELATIVESCALE); }
    int32_t GetEmitterShape() const { return m_shape; }
    const VECTOR2& GetRateRange() const { return m_rate; }
    int32_t GetMaxParticles() const { return m_maxParticles; }
    int32_t GetParticleLimit() const { return m_particleLimit; }
    int32_t GetParticleCount() const { return m_particleCount; }
    float GetParticleTimer() const { return m_particleTimer; }
    float GetSimulateTime() const { return m_simulateTime; }
    bool GetAutoEnabled() const { return HasFlag(FLAG_AUTOENABLED); }
    bool GetEmittAllAtOnce() const { return HasFlag(FLAG_EMITTALLATONCE); }
    bool GetReleaseOnDetach() const { return HasFlag(FLAG_RELEASEONDETACH); }
    bool GetRelativeSpeed() const { return HasFlag(FLAG_RELATIVESPEED); }
    const VECTOR2& GetLifeRange() const { return m_life; }
    const VECTOR2& GetMassRange() const { return m_mass; }
    const VECTOR2& GetBirthSpeedRange() const { return m_birthSpeed; }
    int32_t GetBirthAxis() const { return m_birthAxis; }
    const VECTOR2& GetBirthAxisConeX() const { return m_coneX; }
    const VECTOR2& GetBirthAxisConeY() const { return m_coneY; }
    int32_t GetBirthForceType() const { return m_birthForceType; }
    const VECTOR2& GetBirthForce() const { return m_birthForce; }
    const VECTOR2& GetBirthForceTime() const { return m_birthForceTime; }
    const VECTOR2& GetBirthOpacity() const { return m_birthOpacity; }
    bool GetFollowSpeed() const { return HasFlag(FLAG_FOLLOWSPEED); }
    const VECTOR2& GetBirthYaw() const { return m_yaw; }
    const VECTOR2& GetBirthYawSpeed() const { return m_yawSpeed; }
    const VECTOR2& GetBirthYrot() const { return m_yrot; }
    const VECTOR2& GetBirthYrotSpeed() const { return m_yrotSpeed; }
    const VECTOR2& GetBirthXrot() const { return m_xrot; }
    const VECTOR2& GetBirthXrotSpeed() const { return m_xrotSpeed; }
    RGB GetBirthColorStart() const { return m_colorStartRgb; }
    RGB GetBirthColorEnd() const { return m_colorEndRgb; }
    const VECTOR2& GetBirthSizeRange() const { return m_birthSize; }
    int32_t GetParticleType() const { return m_particleType; }
    const LITESTRING& GetShader() const { return m_shader; }
    bool GetUseSourceUV() const { return HasFlag(FLAG_USESOURCEUV); }
    int32_t GetFlipbookType() const { return m_flipbookType; }
    int32_t GetFlipbookX() const { return m_flipbookX; }
    int32_t GetFlipbookY() const { return m_flipbookY; }
    int32_t GetFlipbookFrame() const { return m_flipbookFrame; }
    int32_t GetFlipbookFPS() const { return m_flipbookFps; }
    const VECTOR3& GetGravity() const { return m_gravity; }
    bool GetSceneCollision() const { return HasFlag(FLAG_SCENECOLLISION); }
    float GetSceneCollisionFriction() const { return m_friction; }
    bool GetForceFields() const { return HasFlag(FLAG_FORCEFIELDS); }
    float GetAirResistance() const { return m_airResistance; }
    bool GetRelative() const { return HasFlag(FLAG_RELATIVE); }
    int32_t GetKeyFrames() const { return m_keyFrames; }
    // Past the key-text count: 0 and the empty text.
    float GetKeyTime(int32_t index) const;
    // Returns a reference, not a copy. Take a copy of the text if it must outlast a later change
    // to the key texts, since the block holding them can grow or be freed.
    const LITESTRING& GetKeyColor(int32_t index) const;
    const LITESTRING& GetKeyOpacity(int32_t index) const;
    const LITESTRING& GetKeyScale(int32_t index) const;

    // Declared without a bound, so its length is unknown to code that sees only this header, and
    // sizeof cannot be applied to it there.
    static ATTINFO s_attributes[];
    // Each name table has one row more than its enum has values, here 4 rows for 3 shapes. A new
    // enum value needs a larger bound here as well as a new name.
    static const char kShapeNames[4][kEnumNameField];
    static const char kAxisNames[3][kEnumNameField];
    static const char kBirthForceNames[3][kEnumNameField];
    static const char kParticleTypeNames[5][kEnumNameField];
    static const char kFlipbookNames[5][kEnumNameField];

private:
    // Changes one bit and leaves the rest alone: clearing FLAG_FOLLOWSPEED (32) in the starting
    // word 42 gives 10.
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    bool HasFlag(uint32_t bit) const { return (m_flags & bit) != 0; }
    // The key-text entry at index, growing the block to hold it; null for an index outside 0..9.
    PARTICLEKEYTEXT* KeyTextAt(int32_t index);
    const PARTICLEKEYTEXT* KeyTextOrNull(int32_t index) const;
    void FreeKeyTexts();
    void UpdateCycle();
    void ReleaseMaterial();
    struct STEPSHARED; // what the particles of one step share, worked out once per walk
    // Declared inline without a body here, so it can be called only from a source file that also
    // defines it. Unlike SimulateParticle it takes no dt or emitter opacity; the shared step
    // values come in their place.
    inline void Advance(PARTICLE& p, PARTICLE& previous, const PARTICLE& birth, PARTICLEKEYSTATE& key,
                        const VECTOR3& emitterScale, const STEPSHARED& step, const VECTOR3& centre,
                        PHYSICFIELDSOURCE* const* fields, int32_t fieldCount) const;

    VECTOR3 m_emitterSize{1.0f, 1.0f, 1.0f};
    VECTOR3 m_positionOffset;
    int32_t m_shape = SHAPE_BOX;
    VECTOR2 m_rate{10.0f, 20.0f};
    int32_t m_maxParticles = 10;
    int32_t m_particleLimit = -1;
    int32_t m_particleCount = -1;
    float m_particleTimer = -1.0f;
    float m_simulateTime = 0.0f;
    VECTOR2 m_life{1.0f, 1.0f};
    VECTOR2 m_mass{1.0f, 1.0f};
    VECTOR2 m_birthSpeed{1.0f, 1.0f};
    int32_t m_birthAxis = AXIS_UP;
    VECTOR2 m_coneX, m_coneY;
    int32_t m_birthForceType = BIRTHFORCE_BIRTH;
    VECTOR2 m_birthForce, m_birthForceTime;
    VECTOR2 m_birthOpacity{1.0f, 1.0f};
    VECTOR2 m_yaw, m_yawSpeed, m_yrot, m_yrotSpeed, m_xrot, m_xrotSpeed;
    RGB m_colorStartRgb{255, 255, 255};
    RGB m_colorEndRgb{255, 255, 255};
    VECTOR2 m_birthSize{1.0f, 1.0f};
    int32_t m_particleType = PARTICLE_POINTSPRITE;
    LITESTRING m_shader;
    int32_t m_flipbookType = FLIPBOOK_NONE;
    int32_t m_flipbookX = 1, m_flipbookY = 1, m_flipbookFrame = 1, m_flipbookFps = 1;
    // Acceleration along negative y, so y is the up axis for the default.
    VECTOR3 m_gravity{0.0f, -9.81f, 0.0f};
    float m_friction = 1.0f;
    float m_airResistance = 0.0f;
    int32_t m_keyFrames = 0;
    uint32_t m_flags = FLAG_AUTOENABLED | FLAG_RELEASEONDETACH | FLAG_FOLLOWSPEED;

    // Length of the m_keyTexts block, kept apart from m_keyFrames. It must change together with
    // the pointer, because readers use it to decide whether an index has an entry.
    uint32_t m_keyTextCount = 0;
    // A raw pointer with no automatic clean-up: the block has to be given back through
    // FreeKeyTexts, and two templates must not hold the same one.
    PARTICLEKEYTEXT* m_keyTexts = nullptr;
    SAFEID m_material;
    PARTICLEKEY m_keys[kMaxKeys];
    bool m_keysDirty = false;
    bool m_inUse = false;
    // Starts at 1.0 per channel to match the default RGB of 255 per channel.
    float m_colorStart[3] = {1.0f, 1.0f, 1.0f};
    float m_colorEnd[3] = {1.0f, 1.0f, 1.0f};
    float m_cycle = 0.0f;
    float m_cellWidth = 0.0f, m_cellHeight = 0.0f;
    float m_frameCount = 0.0f, m_fps = 0.0f, m_columns = 0.0f;
};

} // namespace vossik
