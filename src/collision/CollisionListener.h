#pragma once

namespace vossik {

struct COLLISIONPAIR;

// An actor that hears of its colliders' pairs; always called on the main thread.
class COLLISIONLISTENER {
public:
    virtual ~COLLISIONLISTENER() = default;
    virtual void OnCollision(COLLISIONPAIR* pair) = 0;
};

} // namespace vossik
