#pragma once
#include "Scene/Spawner.h"
#include "math/Vector.h"

#include <memory>

namespace vossik {

// Placement patterns of a pattern spawner; any other value places at the centre.
enum SPAWNERTYPE : int32_t {
    SPAWNERTYPE_CENTER = 0, // the spawner's position
    SPAWNERTYPE_XZRING = 1, // a point of a ring of radius SpawnDim.x to .y in the spawner's XZ plane
    SPAWNERTYPE_CUBE = 2,   // a point of a box of half extents SpawnDim.x, .y, .z turned with the spawner
};

// A single spawner that places each spawn by a pattern, can turn spawns away from its centre or
// fan successive spawns out by a fixed yaw step, and can hold back while something touches it:
// with AvoidSpawnIfColliding, TouchTimer seconds must pass without a reported touch before it
// spawns again. TouchTimer has storage only while that flag is on; while off it reads 0 and its
// setter stores nothing. Main thread.
class SPAWNER : public SPAWNERSINGLE {
public:
    static constexpr float kDefaultTouchTimer = 0.1f;
    // Entity files saved by a newer editor than this are refused.
    static constexpr int32_t kVersion = 2;
    VSK_RUNNER_TYPE(runner::SPAWNER)
    VSK_ACTOR_TYPE(SPAWNERSINGLE)
    SPAWNER() = default;
    ~SPAWNER() override;

    bool CopyFrom(CMDBASE* source) override;
    int32_t GetVersion() const override { return kVersion; }
    // Starts the fan so that MaxSpawns spawns spread evenly about the forward direction.
    // It starts over on each restart too.
    void OnCreate() override;
    // The timer step, then the hold-back timer.
    void OnStep() override;
    void OnCollision(COLLISIONPAIR* pair) override;
    void Restart() override;
    // None while held back.
    // Each spawn's facing turns by SpawnAngleDelta more than the last.
    ACTOR* SpawnObject() override;

    virtual void SetSpawnerType(int32_t v) { spawnerType = v; }
    virtual void SetSpawnAngleDelta(float v) { spawnAngleDelta = v; }
    virtual void SetSpawnDim(const VECTOR4& v) { spawnDim = v; }
    virtual void SetSpawnAngFromCenter(bool on) { spawnAngFromCenter = on; }
    virtual void SetSpawnAngFromCenterError(const VECTOR2& v) { spawnAngFromCenterError = v; }
    virtual void SetAvoidSpawnIfColliding(bool on);
    virtual void SetTouchTimer(float v);

    int32_t GetSpawnerType() const { return spawnerType; }
    float GetSpawnAngleDelta() const { return spawnAngleDelta; }
    const VECTOR4& GetSpawnDim() const { return spawnDim; }
    bool GetSpawnAngFromCenter() const { return spawnAngFromCenter; }
    const VECTOR2& GetSpawnAngFromCenterError() const { return spawnAngFromCenterError; }
    bool GetAvoidSpawnIfColliding() const { return avoidSpawnIfColliding; }
    float GetTouchTimer() const { return touchTimer ? *touchTimer : 0.0f; }
    bool HasTouchTimerStorage() const { return touchTimer != nullptr; }

    // Where the next spawn goes, drawn by the pattern.
    VECTOR3 PatternPosition() const;
    // Facing from the centre towards at, level with the spawner, turned by a drawn error.
    QUATERNION FacingAwayFromCenter(const VECTOR3& at) const;

    static ATTINFO s_attributes[];

    VECTOR4 spawnDim{0.0f, 0.0f, 0.0f, 0.0f};
    VECTOR2 spawnAngFromCenterError{0.0f, 0.0f}; // degrees, (min, max)
    int32_t spawnerType = SPAWNERTYPE_CENTER;
    float spawnAngleDelta = 0.0f; // degrees
    bool spawnAngFromCenter = false;
    bool avoidSpawnIfColliding = false;
    std::unique_ptr<float> touchTimer; // only while avoidSpawnIfColliding is on
    float touched = 0.0f;              // 1 once a touch was reported since the last step
    float blockTimer = 0.0f;
    float accumulatedAngle = 0.0f; // degrees

private:
    void StartFan() { accumulatedAngle = float(1 - maxSpawns) * spawnAngleDelta * 0.5f; }
};

} // namespace vossik
