#pragma once
// What every medium shows the user interface through: a material, a render-target texture
// template and a picture template named "video/<medium>", "webcam/<medium>" or "flash/<medium>".
// Main thread.
#include <cstdint>
#include <string>

namespace vossik {

class MEDIAINSTANCE;
class TEXTUREMASTER;

// Makes those three where missing and points the medium's material and picture ids at them.
// Nothing for an unknown media type.
void CreateDefaultMediaResource(MEDIAINSTANCE* media);

// The name a medium's default resources share: its kind's folder and its name ("video/intro");
// empty for an unknown type.
std::string DefaultMediaResourceName(const MEDIAINSTANCE& media);

// The template's current texture pointer when the registry still holds a texture template under
// that id, else null: a medium's target may be unloaded while the medium lives on.
TEXTUREMASTER* LiveTexture(TEXTUREMASTER* texture, const struct SAFEID& id);

// Starts rendering into the texture, clears its colour to 'color' (ARGB; depth 1, stencil 0) and
// ends; false when it cannot be drawn into.
bool ClearTextureTo(TEXTUREMASTER* texture, uint32_t color);

} // namespace vossik
