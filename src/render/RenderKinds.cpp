#include "render/RenderKinds.h"

#include "Resources/PlaceholderManager.h"

namespace vossik {

void InstallRenderKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {
        "VIDEO", "TEXTURE", "WEBCAM", "SHADER", "PARTICLEEMITTER", "MESH", "RENDERTOTEXTURE", "SIMPLEMODEL",
        "DECAL", "MESHDECAL", "TEXT", "POLYTRAIL", "TESLA", "LIGHT", "RENDERPRIMITIVE", "RenderVertexModel",
        "APISHADER"
    };
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
}

} // namespace vossik
