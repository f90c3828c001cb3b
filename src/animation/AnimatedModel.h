#pragma once
#include "Resources/AttachableMaster.h"
#include "Resources/AttachableResource.h"
#include "Resources/AttachableTag.h"

#include <cstdint>
#include <map>
#include <string>

namespace vossik {

// A named tag of an animated model, in the model's own space.
struct MODELTAGPLACE {
    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
};

// The tag object FindTag hands out: the tag carried by its model's world placement. The caller
// owns it; every deletion is counted so that tests can see the owners let go.
class ANIMATEDMODELTAG : public ATTACHABLETAG {
public:
    ANIMATEDMODELTAG(const ATTACHABLERESOURCE* model, const MODELTAGPLACE& place) : m_model(model), m_place(place) {}
    ~ANIMATEDMODELTAG() override { ++s_deleted; }
    QUATERNION GetWorldRotation() const override;
    VECTOR3 GetWorldScale() const override;
    VECTOR3 TransformToWorld(const VECTOR3& point) const override;

    static inline int64_t s_deleted = 0;

private:
    const ATTACHABLERESOURCE* m_model;
    MODELTAGPLACE m_place;
};

// The animated model instance held in an actor's slot. Its bones arrive with the skinned-model
// runtime; until then its tags are the places set on its template.
class ANIMATEDMODELRESOURCE : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    VSK_RUNNER_TYPE(runner::ANIMATEDMODELRESOURCE)
    // A new tag object for a tag of the template (names compared exactly); null when none.
    ATTACHABLETAG* FindTag(const char* name) override;
};

class ANIMATEDMODELMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    VSK_RUNNER_TYPE(runner::ANIMATEDMODELMASTER)
    RESOURCE* CreateNewCopy() override { return new ANIMATEDMODELRESOURCE(this); }
    void SetTag(const char* name, const MODELTAGPLACE& place) { m_tags[name ? name : ""] = place; }
    const MODELTAGPLACE* Tag(const char* name) const;

private:
    std::map<std::string, MODELTAGPLACE> m_tags;
};

} // namespace vossik
