#pragma once
#include "core/IResources.h"

namespace vossik {

// The resource registry: every data-driven kind's manager, its templates and copies.
class RESOURCES : public IRESOURCES {
public:
    RESOURCES() = default;
};

// Sets the resource layer's engine defaults (registry, precache, file system, file-loader and
// content managers) in the factory table.
void InstallResourcesDefaults();

} // namespace vossik
