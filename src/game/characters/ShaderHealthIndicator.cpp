// The health indicator that shows a character's life as its shader's colour.
#include "game/characters/ShaderHealthIndicator.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "render/shaders/ShaderMaster.h"

#include <cstring>

namespace vossik {

// Only the shader's id is kept, so an unloaded shader is not used after it is gone.
IHEALTHINDICATOR* SHADERHEALTHINDICATOR::Resolve(const LITESTRING& name, const char* operation)
{
    m_shader = SAFEID();
    if (name.Empty())
        return nullptr;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMASTER* found = nullptr;
    if (registry && std::strchr(name.CStr(), ':'))
        found = registry->FindMasterByName(name.CStr());
    else if (RESOURCEMANAGER* shaders = registry ? registry->FindManager("SHADER") : nullptr)
        found = shaders->FindMaster(name.CStr());
    auto* shader = dynamic_cast<SHADERMASTER*>(found);
    if (!shader) {
        ERRORLOG::LogError("%s> could not find the health shader:%s", operation, name.CStr());
        return nullptr;
    }
    m_shader = shader->id;
    return this;
}

SHADERMASTER* SHADERHEALTHINDICATOR::Shader() const
{
    RESOURCES* registry = RESOURCES::Instance();
    return m_shader.IsSet() && registry ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(m_shader)) : nullptr;
}

// The colour goes on the shader itself: every model that uses it shows it.
void SHADERHEALTHINDICATOR::SetHealthColour(uint8_t r, uint8_t g, uint8_t b)
{
    if (SHADERMASTER* shader = Shader())
        shader->SetDiffuseColor(RGB(r, g, b));
}

} // namespace vossik
