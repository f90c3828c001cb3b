// Installs the factories of the renderer's resource kinds and the loading screen.
#include "render/RenderKinds.h"

#include "Resources/PlaceholderManager.h"
#include "Resources/ResourceManager.h"
#include "Resources/Resources.h"
#include "core/PluginFactoryTable.h"
#include "render/ApiShaderManager.h"
#include "render/DecalManager.h"
#include "render/DecalResource.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "render/MeshManager.h"
#include "render/RenderPrimitive.h"
#include "render/RenderTarget.h"
#include "render/RenderVertexModel.h"
#include "render/ShaderManager.h"
#include "render/SimpleModel.h"
#include "render/Startup.h"
#include "render/TextureManager.h"

namespace vossik {

// Called once at start-up, before the registry reads its template files. Kinds other libraries
// provide (particles, mesh decals, trails) get placeholders until those libraries install theirs.
void InstallRenderKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {
        "PARTICLEEMITTER", "MESH",
        "MESHDECAL", "POLYTRAIL", "TESLA"
    };
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
    SHADERMASTER::BindScriptTables();
    SetEngineKindFactory("TEXTURE", &MakeKindManager<TEXTUREMANAGER>);
    SetEngineKindFactory("RENDERTOTEXTURE", &MakeKindManager<RENDERTOTEXTUREMANAGER>);
    SetEngineKindFactory("SHADER", &MakeKindManager<SHADERMANAGER>);
    SetEngineKindFactory("DECAL", &MakeKindManager<DECALMANAGER>);
    SetEngineKindFactory("APISHADER", &APISHADERMANAGER::Create);
    // Script tables of the render kinds' classes, bound before any template is read.
    runner::RenderVertexModelMASTER.attributes = RenderVertexModelMASTER::s_attributes;
    runner::RenderVertexModelRESOURCE.commands = RenderVertexModelRESOURCE::s_commands;
    SetEngineKindFactory("RenderVertexModel", &MakeKindManager<RenderVertexModelMANAGER>);
    SetEngineKindFactory("MESH", &MakeKindManager<MESHMANAGER>);
    runner::RENDERPRIMITIVEMASTER.attributes = RENDERPRIMITIVEMASTER::s_attributes;
    SetEngineKindFactory("RENDERPRIMITIVE", &MakeKindManager<RENDERPRIMITIVEMANAGER>);
    SetEngineKindFactory("SIMPLEMODEL", &MakeKindManager<SIMPLEMODELMANAGER>);
    runner::DECALMASTER.attributes = DECALMASTER::s_attributes;
    runner::DECALRESOURCE.commands = DECALRESOURCE::s_commands;
    runner::DECALRESOURCE.attributes = DECALRESOURCE::s_attributes;
    runner::LIGHTMASTER.attributes = LIGHTMASTER::s_attributes;
    SetEngineKindFactory("LIGHT", &MakeKindManager<LIGHTMANAGER>);
    // The registry asks this to drop code-made mesh templates at level changes.
    RESOURCES::s_removeCodeBuiltMeshes = [] {
        if (MESHMANAGER* meshes = MESHMANAGER::Find())
            meshes->RemoveCodeBuiltMeshes();
    };
    PLUGINFACTORYTABLE.STARTUP = []() -> ISTARTUP* { return new STARTUP(); };
}

} // namespace vossik
