#pragma once
// Programs on the device: a template turns a permutation key into a device program. It picks
// the source for the device's shader model, compiles it with the key's macros (includes from
// the manager's source cache), binds the block constants by name, creates the device program,
// and shares one program among the permutations of a template whose code and bindings are the
// same. It also reads its block of the compiled-program cache. Main thread.
#include "platform/gfx/Direct3D9.h"
#include "platform/gfx/GlslSource.h"
#include "render/shaders/ApiShaderManager.h"
#include "render/dx9/ShaderProgramDX9.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class DIRECTXSHADERMASTER;

// A permutation with its device program and constant bindings. A sharing permutation holds no
// program of its own; a copy made by SharePermutation holds a reference of its own.
class DIRECTXSHADER : public APISHADER, public SHADERPERMUTATIONDX9 {
public:
    ~DIRECTXSHADER() override { Release(); }
    // Both device programs released, the created flag and the shared program cleared.
    void Release() override;
    bool HasProgram() const { return vertexShader || pixelShader; }

    // The code the program was made from (compared when looking for an identical program), and
    // its hash, compared first so that a search among many programs reads few codes.
    std::vector<uint8_t> code;
    uint64_t codeHash = 0;
    void SetCode(const uint8_t* bytes, size_t size);
};

// One register range of a compiled constant.
struct SHADERCONSTANTDESC {
    bool sampler = false;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
};
// A constant of compiled code with its descriptions (a constant may sit in several ranges).
struct COMPILEDCONSTANT {
    std::string name;
    std::vector<SHADERCONSTANTDESC> descriptions;
};
struct SHADERCOMPILEREQUEST {
    const char* source = nullptr;
    size_t length = 0;
    const GLSLMACRO* macros = nullptr;
    const GLSLINCLUDE* include = nullptr;
    const char* entry = nullptr;
    const char* profile = nullptr;
};
// Compiles one permutation: code and its constants on success, messages (may be null) on
// failure.
using SHADERCOMPILER = std::function<HRESULT(const SHADERCOMPILEREQUEST& request, ID3DXBuffer** code,
                                             ID3DXBuffer** messages, std::vector<COMPILEDCONSTANT>* constants)>;
// The device's compiler: the text is prepared as GLSL (an HLSL text is refused here, on every
// device), compiled by the GL back end, or handed to another device's own entry point; the
// constants come from the prepared text.
HRESULT CompileWithDevice(const SHADERCOMPILEREQUEST& request, ID3DXBuffer** code, ID3DXBuffer** messages,
                          std::vector<COMPILEDCONSTANT>* constants);

// At most this many descriptions of one constant are read.
inline constexpr size_t kMaxConstantDescriptions = 20;

class DIRECTXSHADERMASTER : public APISHADERMASTER, public ISHADERPROGRAMDX9 {
public:
    DIRECTXSHADERMASTER(const char* name, RESOURCEMANAGER* manager) : APISHADERMASTER(name, manager) {}
    ~DIRECTXSHADERMASTER() override;
    int32_t GetTypeId() const override { return s_runner.id; }
    int32_t GetParentTypeId() const override { return RunnerParentId(s_runner.id); }
    const char* GetTypeName() const override { return RunnerTypeName(s_runner.id); }

    // The renderer's lookup: the program serving the key (compiled now when it has none).
    const SHADERPERMUTATIONDX9* GetPermutation(const SHADERKEY& key) override;
    // The same; when a shared program serves the key, key becomes that program's key.
    DIRECTXSHADER* GetPermutationFor(SHADERKEY& key);

    void Invalidate() override;
    bool LoadShaders(SHADERCACHEREADER& reader) override;
    APISHADER* Precompile(const SHADERKEY& key, int32_t flag) override;
    void ReleaseAllPermutations() override;
    void RebuildShaders() override;
    void ReleasePermutation(const SHADERKEY& key) override;
    void SharePermutation(const SHADERKEY& from, const SHADERKEY& to) override;
    int32_t GetPermutationCount() const override { return int32_t(m_permutations.size()); }

    // Chooses the source and compiles the key now; reports a missing source, or a permutation
    // that has a program already.
    DIRECTXSHADER* CreateShader(const SHADERKEY& key);
    // Null when the key was never asked for.
    DIRECTXSHADER* FindPermutation(const SHADERKEY& key) const;
    // Keys in map order.
    std::vector<SHADERKEY> Keys() const;
    // Whether the permutation cache is whole: every entry is this template's, and a sharing
    // permutation points at another entry of the cache and holds no program of its own.
    // O(n log n) in the permutations; *why names the first fault.
    bool ValidatePermutations(const char** why = nullptr) const;

    static RUNNERCLASS s_runner;

private:
    struct SOURCE {
        const char* text = nullptr;
        size_t length = 0;
        int32_t version = 0;
        std::string profile;
    };
    DIRECTXSHADER& FindOrAdd(const SHADERKEY& key);
    // The text and profile for the device's shader model: the version 3 code on a version-3 device,
    // else the version 2 code, else the built-in fallback text. False when there is none (text null)
    // or the device has no shader model.
    bool ChooseSource(SOURCE* out);
    DIRECTXSHADER* Compile(const SHADERKEY& key, const SOURCE& source);
    void BindConstants(const std::vector<COMPILEDCONSTANT>& constants, DIRECTXSHADER& permutation);
    // The device program from the permutation's code; false (the device's result in *result)
    // leaves it without program.
    bool CreateDeviceProgram(DIRECTXSHADER& permutation, HRESULT* result);
    void ShareIdentical(DIRECTXSHADER& permutation);
    bool ReadCachedPermutation(SHADERCACHEREADER& reader, uint32_t index);

    std::map<SHADERKEY, std::unique_ptr<DIRECTXSHADER>> m_permutations;
};

class DIRECTXSHADERMANAGER : public APISHADERMANAGER {
public:
    DIRECTXSHADERMANAGER() = default;
    explicit DIRECTXSHADERMANAGER(const RESOURCEKIND& kind) : APISHADERMANAGER(kind) {}
    ~DIRECTXSHADERMANAGER() override;
    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new DIRECTXSHADERMANAGER(kind); }

    RESOURCEMASTER* CreateMaster(const char* name) override { return new DIRECTXSHADERMASTER(name, this); }
    int32_t GetPermutationCount() override;
    void RebuildAll() override;
    std::string GetCacheFileName(const char* folder, const char* suffix) override;
    std::string GetListFileName(const char* folder, const char* suffix) override;
    // No shadow bits without shadow maps, no vertical fog below shader version 3.
    void AdjustKey(SHADERKEY& key) override;
    bool CheckShaderVersion() override;

    SHADERCOMPILER compiler = &CompileWithDevice;
    // Looking for identical programs; off only to measure what it costs.
    bool shareIdentical = true;

private:
    std::string FileName(const char* folder, const char* suffix, const char* extension);
};

} // namespace vossik
