// The pattern spawner: places each spawn by a pattern around its centre, turns spawns away from it
// or fans them out, and waits while something touches its spawn point.
#include "Scene/SpawnerPattern.h"

#include "core/objects/EngineRunners.h"
#include "math/Matrix4.h"
#include "platform/Assert.h"
#include "platform/Random.h"

namespace vossik {

namespace {

const char kSpawnerTypeNames[4][kEnumNameField] = {"CENTER", "XZRING", "CUBE", ""};

// Below this the drawn error leaves the direction as it is.
constexpr float kMinErrorAngle = 0.001f;

} // namespace

#define VSK_PATTERN_ATT(Name, Code, ...)                                                                               \
    VSK_ATT(SPAWNER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)

ATTINFO SPAWNER::s_attributes[] = {
    VSK_PATTERN_ATT(SpawnerType, ATT_ENUM, 1, kSpawnerTypeNames[0]),
    VSK_PATTERN_ATT(SpawnAngleDelta, ATT_FLOAT),
    VSK_PATTERN_ATT(SpawnDim, ATT_V4),
    VSK_PATTERN_ATT(SpawnAngFromCenter, ATT_BOOL),
    VSK_PATTERN_ATT(SpawnAngFromCenterError, ATT_V2),
    VSK_PATTERN_ATT(AvoidSpawnIfColliding, ATT_BOOL),
    VSK_PATTERN_ATT(TouchTimer, ATT_FLOAT),
    ATTINFO{},
};

#undef VSK_PATTERN_ATT

SPAWNER::~SPAWNER() = default;

// Copies the pattern settings; the touch timer only when collision avoidance is on.
bool SPAWNER::CopyFrom(CMDBASE* source)
{
    if (!SPAWNERSINGLE::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<SPAWNER*>(source);
    if (!other)
        return false;
    SetSpawnerType(other->spawnerType);
    SetSpawnAngleDelta(other->spawnAngleDelta);
    SetSpawnDim(other->spawnDim);
    SetSpawnAngFromCenter(other->spawnAngFromCenter);
    SetSpawnAngFromCenterError(other->spawnAngFromCenterError);
    SetAvoidSpawnIfColliding(other->avoidSpawnIfColliding);
    if (avoidSpawnIfColliding)
        SetTouchTimer(other->GetTouchTimer());
    return true;
}

// The touch timer exists only while collision avoidance is on, starting at its default.
void SPAWNER::SetAvoidSpawnIfColliding(bool on)
{
    if (on == avoidSpawnIfColliding)
        return;
    avoidSpawnIfColliding = on;
    if (on)
        touchTimer = std::make_unique<float>(kDefaultTouchTimer);
    else
        touchTimer.reset();
}

// Ignored while collision avoidance is off.
void SPAWNER::SetTouchTimer(float v)
{
    if (!avoidSpawnIfColliding)
        return;
    VSK_ASSERT(touchTimer, "collision avoidance on without its touch timer");
    if (!touchTimer)
        touchTimer = std::make_unique<float>(kDefaultTouchTimer);
    *touchTimer = v;
}

void SPAWNER::OnCreate()
{
    SPAWNERSINGLE::OnCreate();
    StartFan();
}

void SPAWNER::Restart()
{
    SPAWNERSINGLE::Restart();
    StartFan();
    touched = 0.0f;
    blockTimer = 0.0f;
}

void SPAWNER::OnStep()
{
    // With collision avoidance, a touch this step (re)starts the block timer; otherwise it runs down.
    SPAWNERSINGLE::OnStep();
    if (!avoidSpawnIfColliding)
        return;
    if (touched != 0.0f) {
        blockTimer = GetTouchTimer();
        touched = 0.0f;
    } else {
        blockTimer -= lastStep;
    }
}

// Remembers that something touched the spawn point this step.
void SPAWNER::OnCollision(COLLISIONPAIR* pair)
{
    touched = 1.0f;
    SPAWNERSINGLE::OnCollision(pair);
}

VECTOR3 SPAWNER::PatternPosition() const
{
    // Where the next spawn goes: the centre; a random point on a horizontal ring between the inner
    // and outer radius (spawnDim x and y), turned by the spawner's rotation; or a random point in the
    // spawner's box of half extents spawnDim x, y, z.
    switch (spawnerType) {
    case SPAWNERTYPE_XZRING: {
        const float radius = DrawBetween(VECTOR2(spawnDim.x, spawnDim.y));
        const float angle = float((Random15() / 32767.0) * 360.0);
        MATRIX4 turn, own, both;
        turn.RotationAxis(VECTOR3(0.0f, 1.0f, 0.0f), angle);
        rotation.GetMatrix(own);
        MATRIX4::Multiply(turn, own, both);
        VECTOR3 direction;
        MATRIX4::TransformPoint(direction, VECTOR3(0.0f, 0.0f, 1.0f), both);
        return position + direction * radius;
    }
    case SPAWNERTYPE_CUBE: {
        // Drawn in the order z, y, x; a negative half extent gives the fixed offset -h.
        const float z = DrawBetween(VECTOR2(-spawnDim.z, spawnDim.z));
        const float y = DrawBetween(VECTOR2(-spawnDim.y, spawnDim.y));
        const float x = DrawBetween(VECTOR2(-spawnDim.x, spawnDim.x));
        return position + RotatePoint(VECTOR3(x, y, z), rotation);
    }
    default:
        return position;
    }
}

QUATERNION SPAWNER::FacingAwayFromCenter(const VECTOR3& at) const
{
    VECTOR3 forward = (at - position).GetNormalized();
    const VECTOR3 up = GetUpVector();
    forward.Orthonormalize(up);
    const float error = DrawBetween(spawnAngFromCenterError);
    if (error > kMinErrorAngle) {
        MATRIX4 turn;
        turn.RotationAxis(up.GetNormalized(), error);
        MATRIX4::TransformPoint(forward, forward, turn);
    }
    MATRIX4 basis;
    basis.FromForwardUp(up, forward);
    return QUATERNION::FromMatrix(basis);
}

ACTOR* SPAWNER::SpawnObject()
{
    if (blockTimer > 0.0f)
        return nullptr;
    const VECTOR3 at = PatternPosition();
    QUATERNION facing;
    if (spawnAngFromCenter)
        facing = FacingAwayFromCenter(at);
    if (accumulatedAngle != 0.0f) {
        MATRIX4 yaw;
        yaw.SetRotationY(accumulatedAngle);
        facing = QUATERNION::Multiply(QUATERNION::FromMatrix(yaw), facing);
    }
    accumulatedAngle += spawnAngleDelta;
    return SpawnFromTemplates(at, facing, 1.0f);
}

} // namespace vossik
