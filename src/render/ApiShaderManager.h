#pragma once
#include "Resources/PlaceholderManager.h"
#include "Resources/ShaderSetLoader.h"

#include <string>
#include <vector>

namespace vossik {

// The shader-program kind ("APSH"). Its templates stay plain until the shader programs are
// built; a named set of shaders (an additional content's) is taken in and remembered.
class APISHADERMANAGER : public PLACEHOLDERMANAGER, public SHADERSETLOADER {
public:
    explicit APISHADERMANAGER(const RESOURCEKIND& kind) : PLACEHOLDERMANAGER(kind) {}
    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new APISHADERMANAGER(kind); }

    bool LoadShaders(const char* setName) override;
    const std::vector<std::string>& LoadedSets() const { return m_sets; }

private:
    std::vector<std::string> m_sets;
};

} // namespace vossik
