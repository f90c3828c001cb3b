#pragma once
#include <cstdint>
#include <string>

#include "Resources/ResourceManager.h"
#include "Resources/ResourceMaster.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

namespace vossik {

struct RAGDOLLBODY {
    enum TYPE : int32_t { kNone = 0, kBox = 1, kSphere = 2, kCapsule = 3 };
    int32_t type = kNone;
    std::string bone;
    VECTOR3 pos;
    VECTOR3 size;
    QUATERNION ang;
    bool canBeGrabbed = false;
    bool isCenterBone = false;
};

struct RAGDOLLJOINT {
    enum TYPE : int32_t { kNone = 0, kBall = 1, kHinge = 2, kCone = 3 };
    int32_t type = kNone;
    int32_t body1 = 0;
    int32_t body2 = 0;
    VECTOR3 pivot1;
    VECTOR3 pivot2;
    QUATERNION orient1;
    QUATERNION orient2;
    float limits[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// A ragdoll template ("RAGD"): the physics template of its bodies, up to 32 bodies on named
// bones and up to 32 joints between them. Indices past the lists read as empty entries.
class RAGDOLLMASTER : public RESOURCEMASTER {
public:
    static constexpr int kMaxBodies = 32;
    static constexpr int kMaxJoints = 32;

    using RESOURCEMASTER::RESOURCEMASTER;

    const RAGDOLLBODY& GetBody(int i) const;
    const RAGDOLLJOINT& GetJoint(int i) const;
    // The body's bone name; "" past the end.
    const char* GetBoneName(int i) const { return GetBody(i).bone.c_str(); }

    std::string physic;
    RAGDOLLBODY bodies[kMaxBodies];
    RAGDOLLJOINT joints[kMaxJoints];
};

// The ragdoll kind's manager.
class RAGDOLLMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new RAGDOLLMASTER(name, this); }
    const char* GetTypeCode() const override { return "RAGD"; }
    int32_t GetTypeId() const override;
};

} // namespace vossik
