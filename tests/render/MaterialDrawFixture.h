#pragma once
// Materials drawn on the Direct3D 9 renderer over the recording device: a render object that
// records the renderer's keys, constants and states at each of its draws, and program doubles
// that answer (or refuse) permutations and note what they were asked.
#include "MaterialFixture.h"

#include "render/shaders/ApiShaderMaster.h"
#include "render/device/RenderObject.h"
#include "render/shaders/ShaderMaster.h"
#include "render/dx9/ShaderProgramDX9.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace dx9test {

// What the renderer held when the object drew.
struct DRAWRECORD {
    SHADERKEY vertexKey, pixelKey;
    SHADERCONSTANTS constants;
    int32_t blendMode = 0;
    int32_t cullMode = 0;
    int32_t alphaRef = 0;
    bool wireframe = false;
    bool fogEnabled = false;
    RESOURCEMASTER* vertexProgram = nullptr;
    RESOURCEMASTER* pixelProgram = nullptr;
};

class RECORDINGOBJECT : public RENDEROBJECT {
public:
    explicit RECORDINGOBJECT(RENDERERDX9& r) : renderer(r) {}
    void Render() override {}
    void RenderGeometry() override
    {
        DRAWRECORD d;
        d.vertexKey = renderer.vertexKey;
        d.pixelKey = renderer.pixelKey;
        d.constants = *renderer.GetShaderConstants();
        d.blendMode = renderer.GetBlendMode();
        d.cullMode = renderer.GetCullMode();
        d.alphaRef = renderer.GetAlphaTest();
        d.wireframe = renderer.wireframe;
        d.fogEnabled = renderer.fogEnabled;
        d.vertexProgram = renderer.GetCurrentVertexProgram();
        d.pixelProgram = renderer.GetCurrentPixelProgram();
        draws.push_back(d);
        if (g_log)
            g_log->Note("draw");
        NoteKeys(d.vertexProgram, renderer.VertexShaderKey());
        NoteKeys(d.pixelProgram, renderer.PixelShaderKey());
    }
    // With VOSSIK_MATERIAL_KEYS set, the keys the built-in material programs are asked for are
    // appended to that file: the source of the key list the program texts are checked against.
    static void NoteKeys(RESOURCEMASTER* program, const SHADERKEY& key)
    {
        const char* file = std::getenv("VOSSIK_MATERIAL_KEYS");
        const char* name = program ? program->ShortName() : "";
        if (!file || (std::strncmp(name, "composite/", 10) != 0 && std::strncmp(name, "multilayer/", 11) != 0 &&
                      std::strncmp(name, "ShadowMap/", 10) != 0))
            return;
        if (FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%s %u %u %u\n", name, key.light, key.pixel, key.vertex);
            std::fclose(f);
        }
    }
    void SetZSort(int) override {}
    int GetZSort() override { return 0; }
    bool IsOpaque() override { return true; }

    RENDERERDX9& renderer;
    std::vector<DRAWRECORD> draws;
};

// A program that answers every key (or none until a key was shared into it).
class TESTPROGRAM : public APISHADERMASTER, public ISHADERPROGRAMDX9 {
public:
    TESTPROGRAM(const char* name, RESOURCEMANAGER* manager, bool vertex) : APISHADERMASTER(name, manager)
    {
        SetShaderType(vertex ? kVertexShader : kPixelShader);
        if (vertex)
            permutation.vertexShader = reinterpret_cast<IDirect3DVertexShader9*>(uintptr_t(0x1000));
        else
            permutation.pixelShader = reinterpret_cast<IDirect3DPixelShader9*>(uintptr_t(0x2000));
    }
    const SHADERPERMUTATIONDX9* GetPermutation(const SHADERKEY& key) override
    {
        asked.push_back(key);
        return answer || shared.count(key) ? &permutation : nullptr;
    }
    void SharePermutation(const SHADERKEY& from, const SHADERKEY& to) override
    {
        shares.emplace_back(from, to);
        shared.insert(to);
    }
    bool answer = true;
    SHADERPERMUTATIONDX9 permutation;
    std::vector<SHADERKEY> asked;
    std::vector<std::pair<SHADERKEY, SHADERKEY>> shares;
    std::set<SHADERKEY> shared;
};

class MATERIALDRAWTEST : public MATERIALTEST {
protected:
    void SetUp() override
    {
        MATERIALTEST::SetUp();
        renderer.SetVertexFormat(VF_LIGHTED3D);
        Pair("composite/vs", "composite/ps");
        Pair("multilayer/vs", "multilayer/ps");
        Pair("ShadowMap/VS", "ShadowMap/PS");
        errors.Take();
    }
    TESTPROGRAM* Program(const char* name, bool vertex)
    {
        if (RESOURCEMASTER* old = programs->FindMaster(name)) {
            if (auto* p = dynamic_cast<TESTPROGRAM*>(old))
                return p;
            programs->UnloadMaster(old); // the plain template the material fixture made
        }
        auto* p = new TESTPROGRAM(name, programs, vertex);
        programs->AddMaster(p);
        return p;
    }
    std::pair<TESTPROGRAM*, TESTPROGRAM*> Pair(const char* vs, const char* ps)
    {
        return {Program(vs, true), Program(ps, false)};
    }
    // A prepared material whose textures have loaded.
    void Prepare(SHADERMASTER* m)
    {
        m->Acquire();
        for (int i = 0; i < SHADERMASTER::kTextureSlots; ++i)
            if (TEXTUREMASTER* t = m->GetLayerTexture(i))
                Load(t);
    }
    static void GiveAlpha(TEXTUREMASTER* t, bool on)
    {
        TEXTUREBASE* b = t->GetCurrentTexture();
        ASSERT_NE(b, nullptr);
        b->flags = on ? (b->flags | TEXTUREBASE::FLAG_ALPHA) : (b->flags & ~TEXTUREBASE::FLAG_ALPHA);
    }
    // Stages a texture was bound to since the last Clear (SetTexture with a texture).
    std::set<int64_t> BoundStages() const
    {
        std::set<int64_t> out;
        for (const D3DRECORD& r : Calls({"SetTexture"}))
            if (r.args.size() >= 2 && r.args[1] != 0)
                out.insert(r.args[0]);
        return out;
    }
    // Value of the last SetRenderState of state before the n-th draw note (0-based); -1 when none.
    int64_t StateBeforeDraw(int64_t state, size_t n) const
    {
        int64_t value = -1;
        size_t seen = 0;
        for (const D3DRECORD& r : g_log->Records()) {
            if (r.call == "draw" && seen++ == n)
                return value;
            if (r.call == "SetRenderState" && r.args[0] == state)
                value = r.args[1];
        }
        return value;
    }
};

} // namespace dx9test
