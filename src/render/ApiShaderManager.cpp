/*
 * Records each requested shader set by name, null as empty, and always reports success.
 */
#include "render/ApiShaderManager.h"

namespace vossik {

bool APISHADERMANAGER::LoadShaders(const char* setName)
{
    m_sets.emplace_back(setName ? setName : "");
    return true;
}

} // namespace vossik
