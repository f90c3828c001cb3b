#pragma once
// What a character's movement asks of the level and the game around it: the floor probe, the
// sphere test against the game's colliders, contacts with the level's collision meshes, the
// player camera's mode and view-projection, the play clock and the network role. The default
// answers through the game object's quadtree and the kernel; tests install their own. Main thread.
#include "collision/QuadTreeEntry.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class SHOOTER;

// Collision masks of the sphere test: characters without, and with, hit props.
inline constexpr int32_t kSphereMaskCharacters = 64;
inline constexpr int32_t kSphereMaskWithProps = 192;

class SHOOTERWORLD {
public:
    virtual ~SHOOTERWORLD() = default;

    // A vertical segment from `up` above to `down` below the position against the floor
    // geometry; the highest floor wins. height starts at position.y - step.
    virtual bool ProbeFloor(const VECTOR3& position, float up, float down, float& height, VECTOR3& normal, float step);
    // The sphere against the game's colliders with that mask: the shared list of up to 20
    // contacts, emptied first; whether anything touched.
    virtual bool SphereTest(const VECTOR3& centre, float radius, int32_t mask, COLLISIONCONTACTLIST& out);
    // A sphere (feet) or capsule against the level's collision meshes: contacts appended to out
    // (at most out's room); none by default.
    virtual int LevelSphereContacts(const VECTOR3& centre, float radius, COLLISIONCONTACTLIST& out) { return 0; }
    virtual int LevelCapsuleContacts(const VECTOR3& centre, const VECTOR3& size, const QUATERNION& rotation,
                                     COLLISIONCONTACTLIST& out)
    {
        return 0;
    }
    // The mode of the shooter's player camera, its pan state (0 and 2 allow movement); 0
    // without one.
    virtual int32_t CameraMode(const SHOOTER& shooter);
    // The view-projection matrix of the shooter's player camera; false without one.
    virtual bool CameraViewProjection(const SHOOTER& shooter, MATRIX4& out);
    // Seconds of play since the level started.
    virtual float PlayTime();
    // The game object's network-game flag (the session is not a local one).
    virtual bool IsNetworkGame();
    // This machine hosts the session (or creates it).
    virtual bool IsLocalPeerHost();
    // The game is in play and not paused.
    virtual bool IsPlaying();
};

// The world in use: the one installed, else the default. Installing null restores the default.
SHOOTERWORLD& ShooterWorld();
void SetShooterWorld(SHOOTERWORLD* world);

} // namespace vossik
