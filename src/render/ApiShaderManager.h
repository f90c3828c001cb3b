#pragma once
#include "Resources/PlaceholderManager.h"
#include "Resources/ShaderSetLoader.h"
#include "render/ShaderConstants.h"

#include <string>
#include <vector>

namespace vossik {

// A vertex or pixel program in its least form: its default permutation, whether it takes the
// default options, and whether a permutation compiled for one key may serve another.
class APISHADERMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(runner::APISHADERMASTER)

    // The default words with an empty multiple-target word.
    void GetDefaultPermutation(SHADERKEY& out) const
    {
        out = defaultKey;
        out.mrt = 0;
    }
    // From now on the permutation compiled for key serves current too.
    void SharePermutation(const SHADERKEY& key, const SHADERKEY& current) { shared.push_back({key, current}); }

    SHADERKEY defaultKey;
    bool defaultOptions = false;
    bool allowSharedPermutations = false;
    struct SHARE {
        SHADERKEY key;
        SHADERKEY current;
    };
    std::vector<SHARE> shared;
};

// The shader-program kind ("APSH"). Its templates stay plain until the shader programs are
// built; a named set of shaders (an additional content's) is taken in and remembered.
class APISHADERMANAGER : public PLACEHOLDERMANAGER, public SHADERSETLOADER {
public:
    explicit APISHADERMANAGER(const RESOURCEKIND& kind) : PLACEHOLDERMANAGER(kind) {}
    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new APISHADERMANAGER(kind); }

    bool LoadShaders(const char* setName) override;
    RESOURCEMASTER* CreateMaster(const char* name) override { return new APISHADERMASTER(name, this); }
    const std::vector<std::string>& LoadedSets() const { return m_sets; }

private:
    std::vector<std::string> m_sets;
};

} // namespace vossik
