#pragma once
// A particle-emitter kind for emission tests: its copies keep what a source hands them instead
// of making particles.
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/ResourceManager.h"
#include "core/objects/EngineRunners.h"
#include "fx/particles/ParticleSource.h"

#include <vector>

namespace vossik_test {

// An emitter that keeps the parent-space positions it was given, and their texture coordinates.
class EMITTERCOPY : public vossik::ATTACHABLERESOURCE, public vossik::PARTICLEEMITTING {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    bool EmitFrom(vossik::PARTICLESOURCE* source) override
    {
        vossik::VECTOR3 points[8];
        vossik::VECTOR2 uvs[8];
        const int n = source->GetVertices(points, uvs, 8);
        for (int i = 0; i < n; ++i) {
            emitted.push_back(source->SourceToParent(points[i]));
            coordinates.push_back(uvs[i]);
        }
        return true;
    }
    std::vector<vossik::VECTOR3> emitted;
    std::vector<vossik::VECTOR2> coordinates;
};

class EMITTERMASTER : public vossik::ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    int32_t GetTypeId() const override { return vossik::runner::PARTICLEEMITTERMASTER.id; }
    vossik::RESOURCE* CreateNewCopy() override { return new EMITTERCOPY(this); }
};

class EMITTERS : public vossik::RESOURCEMANAGER {
public:
    vossik::RESOURCEMASTER* CreateMaster(const char* name) override { return new EMITTERMASTER(name, this); }
    const char* GetTypeCode() const override { return "PAEM"; }
    int32_t GetTypeId() const override { return vossik::runner::PARTICLEEMITTERMASTER.id; }
};

} // namespace vossik_test
