#pragma once
// A kernel, a template registry with the Direct3D 9 program manager, and a Direct3D 9 renderer
// on a scripted recording device, in a fresh game folder. Programs compile through a scripted
// compiler that notes every request and answers with code made from the source and entry.
#include "Dx9TestUtil.h"
#include "../Resources/FileTestUtil.h"
#include "../core/KernelWorld.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "render/dx9/DirectXShader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace programtest {

using namespace vossik;
using namespace dx9test;

class BLOB final : public ID3DXBuffer {
public:
    explicit BLOB(const std::string& bytes) : m_bytes(bytes.begin(), bytes.end()) {}
    void* GetBufferPointer() override { return m_bytes.data(); }
    uint32_t GetBufferSize() override { return uint32_t(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

struct COMPILECALL {
    std::string source;
    std::vector<std::pair<std::string, std::string>> macros;
    std::string entry;
    std::string profile;
    std::string included; // what the include handler gave for "common.h", when the source asks
};

inline void RegisterProgramClasses() { RegisterDirect3D9Runners(); }

class PROGRAMTEST : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        world = std::make_unique<vossik_test::KERNELWORLD>(nullptr, &RegisterProgramClasses);
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        programs = new DIRECTXSHADERMANAGER();
        registry->AddManager(programs, "APISHADER", 0x10);
        programs->compiler = [this](const SHADERCOMPILEREQUEST& r, ID3DXBuffer** code, ID3DXBuffer** messages,
                                    std::vector<COMPILEDCONSTANT>* constants) {
            return Compile(r, code, messages, constants);
        };
        g_Shell.windowsVersion = 9;
        Script();
        ASSERT_EQ(renderer.Init(), 0);
        renderer.caps[CAP_SHADERVERSION] = 3;
        renderer.caps[CAP_SHADERVERSIONEX] = 0;
        renderer.caps[CAP_MAXSKINMATRIX] = 48;
        renderer.caps[CAP_VERTEXTEXTURE] = 0;
        renderer.caps[CAP_SHADOWMAPS] = 1;
        g_Renderer = &renderer;
        g_log->Clear();
        world->errors.Take();
    }
    void TearDown() override
    {
        registry.reset(); // the programs go before the device
        g_Resources = &world->resources;
        g_Renderer = nullptr;
        renderer.Release();
        SetDirect3DMaker(nullptr);
        if (g_next)
            g_next->Release();
        g_next = nullptr;
        world.reset();
        BGLOADERS::DefaultEnvironment().processorCount = savedProcessors;
        GAMEFOLDERTEST::TearDown();
    }

    // The scripted compiler: fails when asked to, or for a source holding "FAIL"; the code is
    // the source, the entry and, when codeHasKey, the macro names (so keys differ).
    HRESULT Compile(const SHADERCOMPILEREQUEST& r, ID3DXBuffer** code, ID3DXBuffer** messages,
                    std::vector<COMPILEDCONSTANT>* constants)
    {
        COMPILECALL call;
        call.source.assign(r.source, r.length);
        call.entry = r.entry;
        call.profile = r.profile;
        std::string macroText;
        for (const GLSLMACRO* m = r.macros; m && m->name; ++m) {
            call.macros.emplace_back(m->name, m->definition ? m->definition : "");
            macroText += std::string(m->name) + ";";
        }
        for (const auto& [system, name] : includes) {
            std::string text;
            if (r.include && (*r.include)(system, name, &text))
                call.included += text;
        }
        calls.push_back(call);
        *code = nullptr;
        if (messages)
            *messages = nullptr;
        if (failNext > 0 || call.source.find("FAIL") != std::string::npos) {
            failNext = std::max(0, failNext - 1);
            if (messages && !failMessage.empty())
                *messages = new BLOB(failMessage);
            return D3DERR_INVALIDCALL;
        }
        *code = new BLOB(call.source + "|" + call.entry + (codeHasKey ? "|" + macroText : ""));
        *constants = constantTable;
        return D3D_OK;
    }

    // A program template of the manager, made and added here.
    DIRECTXSHADERMASTER* Program(const char* name, int32_t type, const char* code3, const char* code2 = "")
    {
        auto* p = static_cast<DIRECTXSHADERMASTER*>(programs->CreateAndAddMaster(name));
        p->SetShaderType(type);
        p->SetFunctionEntryName(type == APISHADERMASTER::kVertexShader ? "main_VS" : "main_PS");
        p->SetCode3(code3);
        p->SetCode2(code2);
        return p;
    }
    bool Reported(const std::string& text)
    {
        const std::vector<std::string> m = world->errors.Take();
        return std::find(m.begin(), m.end(), text) != m.end();
    }
    std::vector<std::string> Errors() { return world->errors.Take(); }
    int DeviceCalls(const char* name) const { return Count(g_log->Calls(), name); }

    std::function<int()> savedProcessors;
    std::unique_ptr<vossik_test::KERNELWORLD> world;
    std::unique_ptr<RESOURCES> registry;
    DIRECTXSHADERMANAGER* programs = nullptr; // owned by the registry
    TESTRENDERER renderer;
    std::vector<COMPILECALL> calls;
    std::vector<COMPILEDCONSTANT> constantTable;
    std::vector<std::pair<bool, std::string>> includes; // asked of the handler at each compile
    int failNext = 0;
    std::string failMessage;
    bool codeHasKey = false;
};

} // namespace programtest
