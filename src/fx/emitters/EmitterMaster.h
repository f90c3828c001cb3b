#pragma once
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/ResourceManager.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "core/memory/MemoryManager.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"
#include "platform/LightLock.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace vossik {

class IMAGELOADER;
class PATHMASTER;
class EMITTEDRESOURCE;

// One launch point of a picture: its place across the picture (0 to 1 each way) and its colour.
struct EMITTERPICTUREPOINT {
    float u = 0.0f;
    float v = 0.0f;
    RGB color;
};

// A resource emitter template: launches copies of another attachable template from the actor it
// hangs on, from a box or from the non-black pixels of a small picture, and moves and fades them
// over their life (EmittedResource.cpp). Instances are EMITTERRESOURCE.
class EMITTERMASTER : public ATTACHABLEMASTER {
public:
    enum Direction : int32_t { DIRECTION_FW = 0, DIRECTION_UP = 1 };
    enum Behavior : int32_t {
        BEHAVIOR_FORCE = 0,
        BEHAVIOR_PATHFLOW,
        BEHAVIOR_DRAGFORCE,
        BEHAVIOR_MAGNETICFIELD,
        BEHAVIOR_WAVE
    };
    // Bits of the flag word, one per boolean attribute.
    enum : uint32_t {
        FLAG_ROTATETOMOVE = 1u << 0,
        FLAG_BIRTHANGSRELTOACTOR = 1u << 1,
        FLAG_EMITATTACHEDRESOURCES = 1u << 2,
        FLAG_KILLRESOURCEONDETACH = 1u << 3,
        FLAG_CHANGECOLORINTIME = 1u << 4,
        FLAG_USEMIDLIFE = 1u << 5,
        FLAG_PATHADJUSTSIZE = 1u << 6,
        FLAG_PATHOPACITY = 1u << 7,
        FLAG_USEPICTURECOLOR = 1u << 8,
        FLAG_SCENEBOUNCE = 1u << 9,
    };
    static constexpr int32_t kMaxPictureSide = 256;

    EMITTERMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~EMITTERMASTER() override;
    VSK_RUNNER_TYPE(runner::EMITTERMASTER)

    bool CopyFrom(CMDBASE* other) override;
    RESOURCE* CreateNewCopy() override;
    // Every attribute back to its value of a new template.
    void SetDefaults();

    // ---- picture points ----
    // Rebuilds the points from PictureFileName: one per non-black pixel, with its place on the unit
    // square and its colour. Pictures larger than kMaxPictureSide are refused.
    void LoadPicture();
    // The picture under "data/art/" (the name lower-cased, slashes made backslashes), its pixels
    // 24 or 32 bits (another depth is converted to RGB); null for an empty name or a picture that
    // does not load or convert, reported when the file is missing.
    static std::unique_ptr<IMAGELOADER> OpenPicture(const char* name);
    int32_t PointCount() const { return m_pointCount; }
    const EMITTERPICTUREPOINT* Points() const { return m_points.get(); }
    bool HasPicture() const { return m_hasPicture; }
    int32_t PictureWidth() const { return m_pictureWidth; }
    int32_t PictureHeight() const { return m_pictureHeight; }

    // ---- state shared by the instances ----
    const SAFEID& GetResourceId() const { return m_resourceId; }
    // The path of PathName, looked up once and kept; null (reported) when there is none.
    PATHMASTER* FindPath();
    PATHMASTER* GetPathTemplate() const { return m_path; }
    uint32_t GetFlags() const { return m_flags; }

    // ---- attributes, in row order ----
    virtual void SetRate(const VECTOR2& v) { m_rate = v; }
    const VECTOR2& GetRate() const { return m_rate; }
    virtual void SetForce(const VECTOR3& v) { m_force = v; }
    const VECTOR3& GetForce() const { return m_force; }
    virtual void SetEmitterSize(const VECTOR3& v) { m_emitterSize = v; }
    const VECTOR3& GetEmitterSize() const { return m_emitterSize; }
    virtual void SetEmiterOffset(float v) { m_emiterOffset = v; }
    float GetEmiterOffset() const { return m_emiterOffset; }
    virtual void SetTimeToLive(const VECTOR2& v) { m_timeToLive = v; }
    const VECTOR2& GetTimeToLive() const { return m_timeToLive; }
    virtual void SetAngRange(const VECTOR2& v) { m_angRange = v; }
    const VECTOR2& GetAngRange() const { return m_angRange; }
    virtual void SetAngSpd(const VECTOR3& v) { m_angSpd = v; }
    const VECTOR3& GetAngSpd() const { return m_angSpd; }
    virtual void SetLife(const VECTOR2& v) { m_life = v; }
    const VECTOR2& GetLife() const { return m_life; }
    virtual void SetSpeedRange(const VECTOR2& v) { m_speedRange = v; }
    const VECTOR2& GetSpeedRange() const { return m_speedRange; }
    virtual void SetAccelRange(const VECTOR2& v) { m_accelRange = v; }
    const VECTOR2& GetAccelRange() const { return m_accelRange; }
    virtual void SetAccelTime(float v) { m_accelTime = v; }
    float GetAccelTime() const { return m_accelTime; }
    virtual void SetRotateToMove(bool on) { SetFlag(FLAG_ROTATETOMOVE, on); }
    bool GetRotateToMove() const { return (m_flags & FLAG_ROTATETOMOVE) != 0; }
    virtual void SetBirthAngsRelToActor(bool on) { SetFlag(FLAG_BIRTHANGSRELTOACTOR, on); }
    bool GetBirthAngsRelToActor() const { return (m_flags & FLAG_BIRTHANGSRELTOACTOR) != 0; }
    virtual void SetResource(const LITESTRING& v);
    const LITESTRING& GetResource() const { return m_resource; }
    virtual void SetResourcesSpecific(int32_t v) { m_resourcesSpecific = v; }
    int32_t GetResourcesSpecific() const { return m_resourcesSpecific; }
    virtual void SetEmitAttachedResources(bool on) { SetFlag(FLAG_EMITATTACHEDRESOURCES, on); }
    bool GetEmitAttachedResources() const { return (m_flags & FLAG_EMITATTACHEDRESOURCES) != 0; }
    virtual void SetEmitAttachedActor(const LITESTRING& v) { m_emitAttachedActor = v; }
    const LITESTRING& GetEmitAttachedActor() const { return m_emitAttachedActor; }
    virtual void SetKillResourceOnDetach(bool on) { SetFlag(FLAG_KILLRESOURCEONDETACH, on); }
    bool GetKillResourceOnDetach() const { return (m_flags & FLAG_KILLRESOURCEONDETACH) != 0; }
    virtual void SetMultiplyColor(RGB v) { m_multiplyColor = v; }
    RGB GetMultiplyColor() const { return m_multiplyColor; }
    virtual void SetOneBigEmission(int32_t v) { m_oneBigEmission = v; }
    int32_t GetOneBigEmission() const { return m_oneBigEmission; }
    virtual void SetChangeColorInTime(bool on) { SetFlag(FLAG_CHANGECOLORINTIME, on); }
    bool GetChangeColorInTime() const { return (m_flags & FLAG_CHANGECOLORINTIME) != 0; }
    virtual void SetMaxGlobalParticles(int32_t v) { m_maxGlobalParticles = v; }
    int32_t GetMaxGlobalParticles() const { return m_maxGlobalParticles; }
    virtual void SetEmitDirection(int32_t v) { m_emitDirection = v; }
    int32_t GetEmitDirection() const { return m_emitDirection; }
    virtual void SetInitialEmitTime(float v) { m_initialEmitTime = v; }
    float GetInitialEmitTime() const { return m_initialEmitTime; }
    virtual void SetEmittedBehavior(int32_t v) { m_emittedBehavior = v; }
    int32_t GetEmittedBehavior() const { return m_emittedBehavior; }
    virtual void SetBirthSize(const VECTOR2& v) { m_birthSize = v; }
    const VECTOR2& GetBirthSize() const { return m_birthSize; }
    virtual void SetBirthAlpha(const VECTOR2& v) { m_birthAlpha = v; }
    const VECTOR2& GetBirthAlpha() const { return m_birthAlpha; }
    virtual void SetBirthYaw(const VECTOR2& v) { m_birthYaw = v; }
    const VECTOR2& GetBirthYaw() const { return m_birthYaw; }
    virtual void SetBirthPitch(const VECTOR2& v) { m_birthPitch = v; }
    const VECTOR2& GetBirthPitch() const { return m_birthPitch; }
    virtual void SetBirthRoll(const VECTOR2& v) { m_birthRoll = v; }
    const VECTOR2& GetBirthRoll() const { return m_birthRoll; }
    virtual void SetBirthColor1(RGB v) { m_birthColor1 = v; }
    RGB GetBirthColor1() const { return m_birthColor1; }
    virtual void SetBirthColor2(RGB v) { m_birthColor2 = v; }
    RGB GetBirthColor2() const { return m_birthColor2; }
    virtual void SetBirthBlink(const VECTOR2& v) { m_birthBlink = v; }
    const VECTOR2& GetBirthBlink() const { return m_birthBlink; }
    virtual void SetUseMidlife(bool on) { SetFlag(FLAG_USEMIDLIFE, on); }
    bool GetUseMidlife() const { return (m_flags & FLAG_USEMIDLIFE) != 0; }
    virtual void SetMidLife(const VECTOR2& v) { m_midLife = v; }
    const VECTOR2& GetMidLife() const { return m_midLife; }
    virtual void SetMidSize(const VECTOR2& v) { m_midSize = v; }
    const VECTOR2& GetMidSize() const { return m_midSize; }
    virtual void SetMidAlpha(const VECTOR2& v) { m_midAlpha = v; }
    const VECTOR2& GetMidAlpha() const { return m_midAlpha; }
    virtual void SetMidDuration(const VECTOR2& v) { m_midDuration = v; }
    const VECTOR2& GetMidDuration() const { return m_midDuration; }
    virtual void SetMidColor1(RGB v) { m_midColor1 = v; }
    RGB GetMidColor1() const { return m_midColor1; }
    virtual void SetMidColor2(RGB v) { m_midColor2 = v; }
    RGB GetMidColor2() const { return m_midColor2; }
    virtual void SetMidBlink(const VECTOR2& v) { m_midBlink = v; }
    const VECTOR2& GetMidBlink() const { return m_midBlink; }
    virtual void SetDeathSize(const VECTOR2& v) { m_deathSize = v; }
    const VECTOR2& GetDeathSize() const { return m_deathSize; }
    virtual void SetDeathAlpha(const VECTOR2& v) { m_deathAlpha = v; }
    const VECTOR2& GetDeathAlpha() const { return m_deathAlpha; }
    virtual void SetDeathColor1(RGB v) { m_deathColor1 = v; }
    RGB GetDeathColor1() const { return m_deathColor1; }
    virtual void SetDeathColor2(RGB v) { m_deathColor2 = v; }
    RGB GetDeathColor2() const { return m_deathColor2; }
    virtual void SetDeathBlink(const VECTOR2& v) { m_deathBlink = v; }
    const VECTOR2& GetDeathBlink() const { return m_deathBlink; }
    virtual void SetPathName(const LITESTRING& v) { m_pathName = v; }
    const LITESTRING& GetPathName() const { return m_pathName; }
    virtual void SetPathRelativeRadius(const VECTOR2& v) { m_pathRelativeRadius = v; }
    const VECTOR2& GetPathRelativeRadius() const { return m_pathRelativeRadius; }
    virtual void SetPathAdjustSize(bool on) { SetFlag(FLAG_PATHADJUSTSIZE, on); }
    bool GetPathAdjustSize() const { return (m_flags & FLAG_PATHADJUSTSIZE) != 0; }
    virtual void SetPathOpacityRange(const VECTOR3& v) { m_pathOpacityRange = v; }
    const VECTOR3& GetPathOpacityRange() const { return m_pathOpacityRange; }
    virtual void SetPathOpacity(bool on) { SetFlag(FLAG_PATHOPACITY, on); }
    bool GetPathOpacity() const { return (m_flags & FLAG_PATHOPACITY) != 0; }
    virtual void SetPathOffset(const VECTOR2& v) { m_pathOffset = v; }
    const VECTOR2& GetPathOffset() const { return m_pathOffset; }
    virtual void SetPathScaleFactor(float v) { m_pathScaleFactor = v; }
    float GetPathScaleFactor() const { return m_pathScaleFactor; }
    virtual void SetPathRetimeFactor(float v) { m_pathRetimeFactor = v; }
    float GetPathRetimeFactor() const { return m_pathRetimeFactor; }
    virtual void SetExtForce(float v) { m_extForce = v; }
    float GetExtForce() const { return m_extForce; }
    virtual void SetExtDistanceMax(float v) { m_extDistanceMax = v; }
    float GetExtDistanceMax() const { return m_extDistanceMax; }
    virtual void SetExtDistanceMin(float v) { m_extDistanceMin = v; }
    float GetExtDistanceMin() const { return m_extDistanceMin; }
    virtual void SetAccelerationAir(float v) { m_accelerationAir = v; }
    float GetAccelerationAir() const { return m_accelerationAir; }
    virtual void SetExtForceActorName(const LITESTRING& v) { m_extForceActorName = v; }
    const LITESTRING& GetExtForceActorName() const { return m_extForceActorName; }
    virtual void SetPictureFileName(const LITESTRING& v);
    const LITESTRING& GetPictureFileName() const { return m_pictureFileName; }
    virtual void SetUsePictureColor(bool on) { SetFlag(FLAG_USEPICTURECOLOR, on); }
    bool GetUsePictureColor() const { return (m_flags & FLAG_USEPICTURECOLOR) != 0; }
    virtual void SetSceneBounce(bool on) { SetFlag(FLAG_SCENEBOUNCE, on); }
    bool GetSceneBounce() const { return (m_flags & FLAG_SCENEBOUNCE) != 0; }
    virtual void SetSceneBounceFactor(float v) { m_sceneBounceFactor = v; }
    float GetSceneBounceFactor() const { return m_sceneBounceFactor; }

    static ATTINFO s_attributes[];
    static const char kDirectionNames[3][kEnumNameField];
    static const char kBehaviorNames[6][kEnumNameField];

    // Items of this template alive in all its instances.
    int32_t liveCount = 0;

private:
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void FreePicture();

    PATHMASTER* m_path = nullptr;
    int32_t m_pointCount = 0;
    std::unique_ptr<EMITTERPICTUREPOINT[]> m_points;
    bool m_hasPicture = false;
    int32_t m_pictureWidth = 0;
    int32_t m_pictureHeight = 0;
    uint32_t m_flags = 0;
    SAFEID m_resourceId;
    VECTOR2 m_rate;
    VECTOR3 m_force;
    VECTOR3 m_emitterSize;
    float m_emiterOffset;
    VECTOR2 m_timeToLive;
    VECTOR2 m_angRange;
    VECTOR3 m_angSpd;
    VECTOR2 m_life;
    VECTOR2 m_speedRange;
    VECTOR2 m_accelRange;
    float m_accelTime;
    LITESTRING m_resource;
    int32_t m_resourcesSpecific;
    LITESTRING m_emitAttachedActor;
    RGB m_multiplyColor;
    int32_t m_oneBigEmission;
    int32_t m_maxGlobalParticles;
    int32_t m_emitDirection;
    float m_initialEmitTime;
    int32_t m_emittedBehavior;
    VECTOR2 m_birthSize;
    VECTOR2 m_birthAlpha;
    VECTOR2 m_birthYaw;
    VECTOR2 m_birthPitch;
    VECTOR2 m_birthRoll;
    RGB m_birthColor1;
    RGB m_birthColor2;
    VECTOR2 m_birthBlink;
    VECTOR2 m_midLife;
    VECTOR2 m_midSize;
    VECTOR2 m_midAlpha;
    VECTOR2 m_midDuration;
    RGB m_midColor1;
    RGB m_midColor2;
    VECTOR2 m_midBlink;
    VECTOR2 m_deathSize;
    VECTOR2 m_deathAlpha;
    RGB m_deathColor1;
    RGB m_deathColor2;
    VECTOR2 m_deathBlink;
    LITESTRING m_pathName;
    VECTOR2 m_pathRelativeRadius;
    VECTOR3 m_pathOpacityRange;
    VECTOR2 m_pathOffset;
    float m_pathScaleFactor;
    float m_pathRetimeFactor;
    float m_extForce;
    float m_extDistanceMax;
    float m_extDistanceMin;
    float m_accelerationAir;
    LITESTRING m_extForceActorName;
    LITESTRING m_pictureFileName;
    float m_sceneBounceFactor;
};

// The emitter kind ("EMIT"): its templates, and the one pool every instance takes its items
// from (256 items a block, at most 64 blocks).
//
// The pool's free stack is split in two: its bottom is the block pool's own stack, its top (every
// item given back since the last hand-over) is a stack kept here under a light lock. Items are
// taken from the top first, so they come out in the order the block pool alone would give them;
// the block pool and its mutex are reached only for items never handed out before. The light
// lock is a short spin then a yield, taken with one exchange and given up with one store; while
// the process has a single thread (as the C library's mutex does) it is taken with plain stores.
class EMITTERMANAGER : public RESOURCEMANAGER {
public:
    static constexpr int kItemsPerBlock = 256;
    static constexpr int kMaxBlocks = 64;

    EMITTERMANAGER();
    ~EMITTERMANAGER() override;
    const char* GetTypeCode() const override { return "EMIT"; }
    int32_t GetTypeId() const override;
    RESOURCEMASTER* CreateMaster(const char* name) override;

    // A freshly built item, or null (reported) when the pool is exhausted.
    EMITTEDRESOURCE* TakeItem();
    // Destroys the item and stacks it again; an over-return (nothing is out) is reported and the
    // item kept, so the pointer stays set. The item is destroyed before it is stacked, so no
    // other thread can take it while its destructor runs.
    void ReturnItem(EMITTEDRESOURCE*& item);
    // The block pool with every given-back item handed over to it, so its counts and stack are
    // those of the whole pool.
    MEMORYMANAGER& Pool();
    // Whether the two halves of the free stack add up: the given-back stack within its room,
    // each entry a distinct block of the block pool, and the items out and given back together
    // the block pool's blocks out; the block pool's own check as well. Only while no other
    // thread takes or gives back. O(blocks); *why names the first fault.
    bool Validate(const char** why = nullptr);

private:
    void Lock() { m_light.lock(); }
    void Unlock() { m_light.unlock(); }
    // Gives every returned item back to the block pool and empties the returned stack; the light
    // lock is held.
    void HandOverReturned();

    MEMORYMANAGER m_pool;
    LIGHTLOCK m_light;
    // Items handed out and not given back; written under the light lock, read before it.
    std::atomic<int32_t> m_out{0};
    std::unique_ptr<void*[]> m_returned; // kItemsPerBlock * kMaxBlocks entries, top last
    int32_t m_returnedCount = 0;
};

} // namespace vossik
