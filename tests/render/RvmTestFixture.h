#pragma once
// Static mesh templates on the Direct3D 9 renderer over the recording device, with the material
// and static mesh kinds in a registry; fixture files come from rvm_fixtures.py, written once per
// test program into a temporary folder and copied into each test's "data/art/".
#include "Dx9StateFixture.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "render/meshes/RenderMesh.h"
#include "render/meshes/RenderVertexModel.h"
#include "render/shaders/ShaderManager.h"
#include "render/formats/VertexFormat.h"
#include "../ShellCommand.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace rvmtest {

using namespace vossik;
using namespace dx9test;

// The folder of the Python fixtures, written on first use.
inline const std::filesystem::path& FixtureFolder()
{
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("vossik_rvm_fixtures_" + std::to_string(::getpid()));
        const std::string command = "/usr/bin/python3 '" VOSSIK_SOURCE_DIR "/tests/render/rvm_fixtures.py' '" +
                                    d.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << "python3 with numpy writes the fixtures";
        return d;
    }();
    return dir;
}

inline std::string ReadFixture(const std::string& name)
{
    std::ifstream in(FixtureFolder() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Has(const std::vector<std::string>& messages, const std::string& part)
{
    for (const std::string& m : messages)
        if (m.find(part) != std::string::npos)
            return true;
    return false;
}

class RVMTEST : public DX9STATETEST {
protected:
    void SetUp() override
    {
        DX9STATETEST::SetUp();
        m_savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [n = processors] { return n; };
        registry = std::make_unique<RESOURCES>();
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        models = new RenderVertexModelMANAGER();
        registry->AddManager(models, "RenderVertexModel", 0x02);
        m_savedResources = g_Resources;
        g_Resources = registry.get();
        g_Renderer = &renderer;
        renderer.caps[CAP_CANHANDLETANGENTS] = 0;
        errors.Take();
    }
    void TearDown() override
    {
        registry.reset();
        g_Renderer = nullptr;
        g_Resources = m_savedResources;
        BGLOADERS::DefaultEnvironment().processorCount = m_savedProcessors;
        DX9STATETEST::TearDown();
    }
    // Copies a fixture into data/art/ under its own name plus ".rvm".
    void Install(const std::string& name) { Write("data/art/" + name + ".rvm", ReadFixture(name + ".rvm")); }
    RenderVertexModelMASTER* Template(const std::string& name)
    {
        return static_cast<RenderVertexModelMASTER*>(models->CreateAndAddMaster(name.c_str()));
    }
    // A new template named after the fixture, loaded with the capability given.
    RenderVertexModelMASTER* Load(const std::string& name, int tangents = 0, bool* ok = nullptr)
    {
        Install(name);
        renderer.caps[CAP_CANHANDLETANGENTS] = tangents;
        RenderVertexModelMASTER* t = Template(name);
        const bool loaded = t->LoadModel((name + ".rvm").c_str());
        if (ok)
            *ok = loaded;
        return t;
    }
    SHADERMASTER* Material(const char* name) { return static_cast<SHADERMASTER*>(shaders->CreateAndAddMaster(name)); }
    // The bytes of a template's vertex buffer (count x stride).
    std::string VertexBytes(RenderVertexModelMASTER* t)
    {
        RenderVertexBuffer* b = t->GetMesh() ? renderer.GetVertexBuffer(t->GetMesh()->GetVertexBufferId()) : nullptr;
        return b ? BufferBytes(b, b->GetCount() * b->GetStride()) : std::string();
    }
    std::string FaceBytes(RenderVertexModelMASTER* t)
    {
        RenderFaceBuffer* b = t->GetMesh() ? renderer.GetFaceBuffer(t->GetMesh()->GetFaceBufferId()) : nullptr;
        return b ? BufferBytes(b, b->GetCount() * 6) : std::string();
    }
    static std::string BufferBytes(RenderDataBuffer* b, size_t bytes)
    {
        const auto* p = static_cast<const char*>(b->LockElements(0));
        std::string out = p ? std::string(p, bytes) : std::string();
        b->Unlock();
        return out;
    }

    int processors = 0; // loader threads; set before SetUp (0: loads run on the main thread)
    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* shaders = nullptr;          // owned by the registry
    RenderVertexModelMANAGER* models = nullptr; // owned by the registry

private:
    IRESOURCES* m_savedResources = nullptr;
    std::function<int()> m_savedProcessors;
};

} // namespace rvmtest
