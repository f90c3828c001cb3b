// Installs the factories of the renderer's resource kinds and the loading screen.
#include "render/RenderKinds.h"

#include "Resources/kinds/PlaceholderManager.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/kernel/PluginFactoryTable.h"
#include "render/shaders/ApiShaderManager.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/DecalResource.h"
#include "render/device/Light.h"
#include "render/device/LightManager.h"
#include "render/meshes/MeshManager.h"
#include "render/meshes/RenderPrimitive.h"
#include "render/device/RenderTarget.h"
#include "render/meshes/RenderVertexModel.h"
#include "render/shaders/ShaderManager.h"
#include "render/meshes/SimpleModel.h"
#include "render/Startup.h"
#include "render/textures/TextureManager.h"

namespace vossik {

// Only registers factories and binds static tables; no manager is created here. The order matters
// for MESH, which is in the placeholder list and also gets its own factory further down: the
// placeholders must go in first so that the later call has the last word.
void InstallRenderKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {
        "PARTICLEEMITTER", "MESH",
        "MESHDECAL", "POLYTRAIL", "TESLA"
    };
    // The count follows from the array itself, five names at present, so adding a name needs no
    // second edit.
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
    SHADERMASTER::BindScriptTables();
    // Hands over the address of a function that makes the manager, so the manager can be built
    // later, when the registry asks for the kind.
    SetEngineKindFactory("TEXTURE", &MakeKindManager<TEXTUREMANAGER>);
    SetEngineKindFactory("RENDERTOTEXTURE", &MakeKindManager<RENDERTOTEXTUREMANAGER>);
    SetEngineKindFactory("SHADER", &MakeKindManager<SHADERMANAGER>);
    SetEngineKindFactory("DECAL", &MakeKindManager<DECALMANAGER>);
    // This kind supplies its own Create function instead of the shared MakeKindManager template.
    SetEngineKindFactory("APISHADER", &APISHADERMANAGER::Create);
    // Script tables of the render kinds' classes, bound before any template is read.
    runner::RenderVertexModelMASTER.attributes = RenderVertexModelMASTER::s_attributes;
    // A copy's class binds commands, the calls scripts can make on it, while the template's class
    // above binds attributes.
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
    runner::LIGHTRESOURCE.attributes = LIGHTRESOURCE::s_attributes;
    SetEngineKindFactory("LIGHT", &MakeKindManager<LIGHTMANAGER>);
    // The registry asks this to drop code-made mesh templates at level changes.
    RESOURCES::s_removeCodeBuiltMeshes = [] {
        // The manager is looked up on each call because it need not exist yet when this function
        // is installed; when none is found there is nothing to drop.
        if (MESHMANAGER* meshes = MESHMANAGER::Find())
            meshes->RemoveCodeBuiltMeshes();
    };
    // Each call makes a new STARTUP, and nothing here keeps the pointer.
    PLUGINFACTORYTABLE.STARTUP = []() -> ISTARTUP* { return new STARTUP(); };
}

} // namespace vossik
