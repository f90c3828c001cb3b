// vossik-tool rvm: a static mesh file loaded as the engine loads it, on the recording back end.
#include "ToolCommand.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/files/MemoryFileLoader.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/meshes/RenderMesh.h"
#include "render/meshes/RenderVertexModel.h"
#include "render/shaders/ShaderManager.h"
#include "render/formats/VertexFormat.h"
#include "render/dx9/RendererDX9.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// Loads one mesh file through the engine's own loader and prints what came out: header values,
// materials, parts, tags, bounds, and checksums of the vertex and face buffers. Dump builds a
// small engine around the load, with a kernel, a registry, two resource managers and a renderer on
// a recording device, and serves the file from memory. The parts find each other through globals
// such as g_Resources and g_Renderer, so these are set before the load and cleared in the
// teardown.
RECORDINGDIRECT3D* g_next = nullptr;

// Hands over the object in g_next once; a second call gets null. SetDirect3DMaker is given this
// plain function, which cannot capture anything, so the object travels through the global.
IDirect3D9* TakeNext()
{
    IDirect3D9* d = g_next;
    g_next = nullptr;
    return d;
}

uint32_t Crc(const void* data, size_t size)
{
    // The inner call with Z_NULL yields zlib's starting value, so the result is the standard
    // CRC-32: "123456789" gives cbf43926.
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(data), uInt(size)));
}

// CRC-32 and size of a buffer's bytes.
std::pair<uint32_t, size_t> BufferCrc(RenderDataBuffer* b, size_t bytes)
{
    // A missing buffer, or one whose lock gives null, reports size 0 and CRC 0, so the dump still
    // prints its line.
    const void* p = b ? b->LockElements(0) : nullptr;
    const uint32_t crc = p ? Crc(p, bytes) : 0;
    if (b)
        b->Unlock();
    return {crc, p ? bytes : 0};
}

void Print(RenderVertexModelMASTER& t, RENDERER& renderer)
{
    const RVMHEADER& h = t.GetFileHeader();
    std::printf("version %u\n", unsigned(h.version));
    std::printf("format %u -> %d\n", unsigned(h.vertexFormat), t.GetTargetFormat());
    std::printf("vertices %u\nfaces %u\n", unsigned(h.vertexCount), unsigned(h.faceCount));
    std::printf("flags 0x%03x\n", unsigned(h.flags));
    std::printf("materials %zu\n", t.GetShaderIds().size());
    for (size_t i = 0; i < t.GetShaderIds().size(); ++i) {
        // An id that does not resolve to a resource master prints as "-", which keeps the material
        // numbering intact.
        const RESOURCEMASTER* m =
            dynamic_cast<RESOURCEMASTER*>(g_Resources->GetMasterById(t.GetShaderIds()[i]));
        std::printf("material %zu %s\n", i, m ? m->ShortName() : "-");
    }
    std::printf("parts %zu\n", t.GetParts().size());
    for (const RVMPART& p : t.GetParts())
        std::printf("part first %u count %u priority %d\n", unsigned(p.firstFace), unsigned(p.faceCount), p.priority);
    std::printf("tags %zu\n", t.GetTags().size());
    for (const auto& tag : t.GetTags())
        std::printf("tag %s position %g %g %g scale %g %g %g\n", tag->name, tag->position.x, tag->position.y,
                    tag->position.z, tag->scale.x, tag->scale.y, tag->scale.z);
    std::printf("pieces %zu corner faces %u\n", t.GetPieces().size(), t.GetCornerFaceCount());
    const VECTOR3 &mn = t.GetBoundingBoxMin(), &mx = t.GetBoundingBoxMax();
    std::printf("bounds %g %g %g %g %g %g\n", mn.x, mn.y, mn.z, mx.x, mx.y, mx.z);
    RenderMesh* mesh = t.GetMesh();
    RenderVertexBuffer* vb = renderer.GetVertexBuffer(mesh->GetVertexBufferId());
    RenderFaceBuffer* fb = renderer.GetFaceBuffer(mesh->GetFaceBufferId());
    // With RVM_STRIP the face count is taken at two bytes each, otherwise at six: a count of 12
    // means 24 bytes for a strip and 72 for a list.
    const size_t faceBytes = (h.flags & RVM_STRIP) ? size_t(h.faceCount) * 2 : size_t(h.faceCount) * 6;
    // Sized by the buffer's own count and stride, not by the header, as the target format may
    // differ from the file's.
    const auto v = BufferCrc(vb, vb ? size_t(vb->GetCount()) * vb->GetStride() : 0);
    const auto f = BufferCrc(fb, faceBytes);
    std::printf("vertex bytes %zu crc32 %08x\n", v.second, v.first);
    std::printf("face bytes %zu crc32 %08x\n", f.second, f.first);
}

int Dump(const std::string& file, bool tangents)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the file\n", file.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> messages;
    // Keeps the engine's messages, so that a failed load can be explained at the end. The hook
    // refers to the local vector and must be removed before the function returns.
    ERRORLOG::SetTestHook([&](const char* m) { messages.emplace_back(m); });
    ClassRegistrationCallbacks.Append(&RegisterDirect3D9Runners);
    LoadRunnersInformation();
    BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
    KERNEL kernel;
    g_Kernel = &kernel;
    // The file is served under its own name below "data/art/", whatever folder it came from.
    const size_t slash = file.find_last_of('/');
    // "out/rock.rvm" is stored as "data/art/rock.rvm", while LoadModel below is given just
    // "rock.rvm".
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    MEMORYFILES files;
    files.Put("data/art/" + name, std::move(bytes));
    // Stays 1 unless the model was loaded and printed.
    int code = 1;
    {
        RESOURCES registry;
        g_Resources = &registry;
        registry.AddManager(new SHADERMANAGER(), "SHADER", 0x10);
        auto* models = new RenderVertexModelMANAGER();
        registry.AddManager(models, "RenderVertexModel", 0x02);
        g_next = new RECORDINGDIRECT3D(false);
        RECORDINGADAPTER adapter;
        adapter.modes[D3DFMT_X8R8G8B8].push_back({800, 600, 60, D3DFMT_X8R8G8B8});
        g_next->adapters.push_back(adapter);
        SetDirect3DMaker(&TakeNext);
        RENDERERDX9 renderer;
        g_Renderer = &renderer;
        if (renderer.Init() == 0) {
            // Set between Init and LoadModel, so that the command line's choice is in force while
            // the mesh is loaded.
            renderer.caps[CAP_CANHANDLETANGENTS] = tangents ? 1 : 0;
            auto* t = static_cast<RenderVertexModelMASTER*>(models->CreateAndAddMaster("dump"));
            if (t->LoadModel(name.c_str())) {
                Print(*t, renderer);
                code = 0;
            }
        } else {
            messages.emplace_back("the recording renderer did not start");
        }
        // Unloads the models while the renderer still exists, since their buffers belong to it.
        // The loop fetches firstMaster afresh each time and relies on UnloadMaster taking the
        // master off the list.
        for (RESOURCEMASTER* m = models->firstMaster; m; m = models->firstMaster)
            models->UnloadMaster(m);
        renderer.Release();
        g_Renderer = nullptr;
        SetDirect3DMaker(nullptr);
    }
    // Cleared after the block, so both globals are still set while the renderer and the registry
    // are destroyed.
    g_Resources = nullptr;
    g_Kernel = nullptr;
    ERRORLOG::SetTestHook(nullptr);
    // The last message collected serves as the reason for the failure.
    if (code != 0)
        std::fprintf(stderr, "%s: %s\n", file.c_str(), messages.empty() ? "not loaded" : messages.back().c_str());
    return code;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() >= 2 && args.size() <= 3 && args[0] == "dump") {
        const bool noTangents = args.size() == 3 && args[2] == "--no-tangents";
        // A third argument other than --no-tangents falls through to the usage text.
        if (args.size() == 2 || noTangents)
            return Dump(args[1], !noTangents);
    }
    std::fprintf(stderr, "usage: vossik-tool rvm dump FILE [--no-tangents]\n");
    return 1;
}

} // namespace

TOOLCOMMAND g_rvmCommand("rvm", "dump FILE [--no-tangents]", Run);
