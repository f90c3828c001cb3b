#pragma once
#include "Resources/ResourceMaster.h"
#include "core/EngineRunners.h"

#include <string>

namespace vossik {

// A decal template: a textured quad drawn with a material of that name. Stand-in until decals
// draw: it keeps the material name and hands out DECALRESOURCE copies.
class DECALMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(runner::DECALMASTER)

    void SetMaterialName(const char* name) { m_material = name ? name : ""; }
    const std::string& GetMaterialName() const { return m_material; }
    RESOURCE* CreateNewCopy() override;

private:
    std::string m_material;
};

} // namespace vossik
