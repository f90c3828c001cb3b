#pragma once
// A character's health indicator that shows the life on a shader template's diffuse colour: the
// template named by a fighter's or vehicle's HealthShader. It holds the template by handle, so a
// template unloaded meanwhile is skipped. Main thread.
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"
#include "game/characters/Shooter.h"

namespace vossik {

class SHADERMASTER;

class SHADERHEALTHINDICATOR : public IHEALTHINDICATOR {
public:
    // Looks the shader template up ("SHADER" kind, or a full "TAG:name" reference); an empty name
    // clears it, an unknown one is reported and clears it. Answers this indicator when it holds a
    // shader, else null: what the shooter's health indicator becomes.
    IHEALTHINDICATOR* Resolve(const LITESTRING& name, const char* operation);
    void SetHealthColour(uint8_t r, uint8_t g, uint8_t b) override;
    SHADERMASTER* Shader() const;

private:
    SAFEID m_shader;
};

} // namespace vossik
