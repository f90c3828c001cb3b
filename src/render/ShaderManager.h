#pragma once
#include "render/ShaderMaster.h"
#include "Resources/ResourceManager.h"

namespace vossik {

// The material kind ("SHDR").
class SHADERMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "SHDR"; }
    int32_t GetTypeId() const override { return runner::SHADERMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SHADERMASTER(name, this); }
};

} // namespace vossik
