#pragma once
// Template kinds the actor fuzz targets build their worlds from: plain props (and effects placed
// as props), animated models (the tests' recording copies, whose calls an input's digest reads),
// and a three-point path "line".
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/system/Resources.h"
#include "../../tests/animation/RecordingModels.h"
#include "animation/AnimatedModel.h"
#include "core/objects/EngineRunners.h"

namespace actorfuzz {

using namespace vossik;

class PROPMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    RESOURCE* CreateNewCopy() override { return new ATTACHABLERESOURCE(this); }
};

// Props ("PLCD") and placed effects ("FX") are the same plain copies.
class PROPMANAGER : public RESOURCEMANAGER {
public:
    explicit PROPMANAGER(const char* code = "PLCD") : m_code(code) {}
    RESOURCEMASTER* CreateMaster(const char* name) override { return new PROPMASTER(name, this); }
    const char* GetTypeCode() const override { return m_code; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }

private:
    const char* m_code;
};

class MODELMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override
    {
        return new vossik_test::RECORDINGANIMATEDMASTER(name, this);
    }
    const char* GetTypeCode() const override { return "AMDL"; }
    int32_t GetTypeId() const override { return runner::ANIMATEDMODELMASTER.id; }
};

template <class M> M* Add(RESOURCES& registry, M* manager, const char* type)
{
    manager->hasTemplateFile = true;
    registry.AddManager(manager, type, 0x10);
    return manager;
}

// The path kind and its template "line" through (0, 0, 0), (4, 0, 2) and (10, 0, 5), loaded; the
// caller sets its curvature and then calculates its lengths.
inline PATHMASTER* AddLinePath(RESOURCES& registry)
{
    auto* paths = new PATHMANAGER();
    paths->hasTemplateFile = true;
    registry.AddManager(paths, "PATH", 0x02);
    auto* line = static_cast<PATHMASTER*>(paths->CreateAndAddMaster("line"));
    line->MarkLoaded();
    for (float x : {0.0f, 4.0f, 10.0f}) {
        line->Points().emplace_back();
        line->Points().back().position = VECTOR3(x, 0.0f, x * 0.5f);
    }
    return line;
}

} // namespace actorfuzz
