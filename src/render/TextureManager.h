/*
 * Ties the texture kind's code and type id to its template class; each new template is built with
 * this manager passed in.
 */
#pragma once
#include "render/TextureMaster.h"
#include "Resources/ResourceManager.h"

namespace vossik {

// The texture kind ("QKTT").
class TEXTUREMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "QKTT"; }
    int32_t GetTypeId() const override { return runner::TEXTUREMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TEXTUREMASTER(name, this); }
};

} // namespace vossik
