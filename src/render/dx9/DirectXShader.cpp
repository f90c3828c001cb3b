// A permutation with its device program and constant bindings. A sharing permutation holds no
// program of its own; a copy made by SharePermutation holds a reference of its own.
#include "render/dx9/DirectXShader.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/files/DataPath.h"
#include "Resources/files/FileSystem.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "platform/gfx/GlDevice.h"
#include "render/device/ShaderConstants.h"
#include "render/dx9/RendererDX9.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <strings.h>

namespace vossik {

namespace {

// The running renderer as the device renderer, or null.
RENDERERDX9* Dx9Renderer() { return dynamic_cast<RENDERERDX9*>(g_Renderer); }

// A capability value of the running renderer; 0 without one.
int32_t Cap(int32_t index)
{
    const RENDERER* r = dynamic_cast<RENDERER*>(g_Renderer);
    return r ? r->GetCapValue(index) : 0;
}

// "data/art/" + relative, ".." resolved, '\' separators: the form source paths are cached by.
std::string ArtPath(const char* relative)
{
    std::string path = std::string(GetArtFolder()) + relative;
    ResolvePathDots(path);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The index of a known constant name, compared without case; -1 when unknown.
int32_t FindConstantNoCase(const std::string& name)
{
    for (int32_t i = 0; i < kShaderConstantNameCount; ++i)
        if (kShaderConstantNames[i] && strcasecmp(kShaderConstantNames[i], name.c_str()) == 0)
            return i;
    return -1;
}

// The text of a compiler message buffer, up to its first zero byte.
std::string BufferText(ID3DXBuffer* buffer)
{
    if (!buffer || !buffer->GetBufferPointer() || buffer->GetBufferSize() == 0)
        return {};
    const char* text = static_cast<const char*>(buffer->GetBufferPointer());
    return std::string(text, strnlen(text, buffer->GetBufferSize()));
}

// Releases a buffer and clears the pointer.
void ReleaseBuffer(ID3DXBuffer*& buffer)
{
    if (buffer)
        buffer->Release();
    buffer = nullptr;
}

// A short description of a program creation failure.
const char* CreationFailure(HRESULT hr)
{
    switch (hr) {
    case E_OUTOFMEMORY: return "Out of memory";
    case D3DERR_OUTOFVIDEOMEMORY: return "Out of video memory";
    case D3DERR_INVALIDCALL: return "Invalid Call";
    default: return "Undefined";
    }
}

// A message buffer over a copy of the text, zero-terminated.
class TEXTBLOB final : public ID3DXBuffer {
public:
    explicit TEXTBLOB(const std::string& text) : m_text(text.begin(), text.end()) { m_text.push_back('\0'); }
    void* GetBufferPointer() override { return m_text.data(); }
    uint32_t GetBufferSize() override { return uint32_t(m_text.size()); }

private:
    std::vector<char> m_text;
};

// Room read past a cached program's end by a device that checks a code tag first.
constexpr size_t kCodePadding = 16;

} // namespace

HRESULT CompileWithDevice(const SHADERCOMPILEREQUEST& request, ID3DXBuffer** code, ID3DXBuffer** messages,
                          std::vector<COMPILEDCONSTANT>* constants)
{
    static const GLSLINCLUDE kNoInclude;
    const GLSLINCLUDE& include = request.include ? *request.include : kNoInclude;
    *code = nullptr;
    if (messages)
        *messages = nullptr;
    if (!g_D3DDevice || !request.source || !request.entry || !request.profile)
        return D3DERR_INVALIDCALL;
    // The text as the GL back end prepares it: refusals (HLSL, bad includes) on every device,
    // and the constant table read from it.
    const GLSLSTAGE stage = request.profile[0] == 'v' ? GLSLSTAGE::Vertex : GLSLSTAGE::Pixel;
    std::string prepared, error;
    if (!PrepareGlsl(std::string_view(request.source, request.length), request.macros, include, request.entry, stage,
                     &prepared, &error)) {
        if (messages)
            *messages = new TEXTBLOB(error);
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = GlCompileShader(g_D3DDevice, request.source, request.length, request.macros, include, request.entry,
                                 request.profile, code, messages);
    if (FAILED(hr) && messages && !*messages) // not a GL device: its own entry point takes the text
        hr = g_D3DDevice->CompileShader(prepared.c_str(), prepared.size(), request.entry, request.profile, code,
                                        messages);
    if (SUCCEEDED(hr) && constants)
        for (const GLSLCONSTANT& c : ListGlslConstants(prepared))
            constants->push_back({c.name, {{c.sampler, c.registerIndex, c.registerCount}}});
    return hr;
}

// ---- permutation ----

void DIRECTXSHADER::Release()
{
    if (vertexShader)
        vertexShader->Release();
    if (pixelShader)
        pixelShader->Release();
    vertexShader = nullptr;
    pixelShader = nullptr;
    created = false;
    shared = nullptr;
}

// Keeps the program code and its hash, used to find identical programs.
void DIRECTXSHADER::SetCode(const uint8_t* bytes, size_t size)
{
    code.assign(bytes, bytes + size);
    uint64_t h = 14695981039346656037ull; // FNV-1a
    for (size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    codeHash = h;
}

// ---- template ----

RUNNERCLASS DIRECTXSHADERMASTER::s_runner{"DIRECTXSHADERMASTER", "DIRECTXSHADERMASTER", &runner::APISHADERMASTER,
                                          nullptr, nullptr};

// Every permutation's programs go with the template.
DIRECTXSHADERMASTER::~DIRECTXSHADERMASTER() { ReleaseAllPermutations(); }

DIRECTXSHADER* DIRECTXSHADERMASTER::FindPermutation(const SHADERKEY& key) const
{
    auto it = m_permutations.find(key);
    return it == m_permutations.end() ? nullptr : it->second.get();
}

std::vector<SHADERKEY> DIRECTXSHADERMASTER::Keys() const
{
    std::vector<SHADERKEY> keys;
    for (const auto& [key, p] : m_permutations)
        keys.push_back(key);
    return keys;
}

// The permutation of a key, made empty on first use.
DIRECTXSHADER& DIRECTXSHADERMASTER::FindOrAdd(const SHADERKEY& key)
{
    std::unique_ptr<DIRECTXSHADER>& slot = m_permutations[key];
    if (!slot) {
        slot = std::make_unique<DIRECTXSHADER>();
        slot->key = key;
        slot->owner = this;
    }
    return *slot;
}

const SHADERPERMUTATIONDX9* DIRECTXSHADERMASTER::GetPermutation(const SHADERKEY& key)
{
    SHADERKEY asked = key;
    return GetPermutationFor(asked);
}

DIRECTXSHADER* DIRECTXSHADERMASTER::GetPermutationFor(SHADERKEY& key)
{
    DIRECTXSHADER* p = FindPermutation(key);
    // A program shared from a permutation that has since lost its own is made anew.
    if (p && p->shared && !p->shared->created)
        p->Release();
    if (!p || !p->created) {
        p = CreateShader(key);
        if (!p)
            return nullptr;
    }
    if (p->shared) {
        auto* shared = static_cast<DIRECTXSHADER*>(p->shared);
        key = shared->key;
        return shared;
    }
    return p;
}

// Compiles a permutation ahead of its first use.
APISHADER* DIRECTXSHADERMASTER::Precompile(const SHADERKEY& key, int32_t)
{
    SHADERKEY asked = key;
    return GetPermutationFor(asked);
}

// Releases one permutation's programs.
void DIRECTXSHADERMASTER::ReleasePermutation(const SHADERKEY& key)
{
    DIRECTXSHADER& p = FindOrAdd(key);
    if (p.created)
        p.Release();
}

// Releases every permutation's programs.
void DIRECTXSHADERMASTER::ReleaseAllPermutations()
{
    for (auto& [key, p] : m_permutations)
        if (p->created || p->HasProgram())
            p->Release();
}

// A device loss or reset: every program goes, and the template is clean again.
void DIRECTXSHADERMASTER::Invalidate()
{
    ReleaseAllPermutations();
    SetDirty(false);
    APISHADERMASTER::Invalidate();
}

// Makes the permutation of to use the programs of from, each holding its own references.
void DIRECTXSHADERMASTER::SharePermutation(const SHADERKEY& from, const SHADERKEY& to)
{
    auto it = m_permutations.find(to);
    if (it == m_permutations.end() || from == to)
        return;
    DIRECTXSHADER& source = FindOrAdd(from);
    DIRECTXSHADER& copy = *it->second;
    copy.Release();
    copy.created = source.created;
    copy.fromCache = source.fromCache;
    copy.key = source.key;
    copy.owner = source.owner;
    copy.shared = source.shared;
    // The copy's own references: releasing either leaves the other's program valid.
    copy.vertexShader = source.vertexShader;
    copy.pixelShader = source.pixelShader;
    if (copy.vertexShader)
        copy.vertexShader->AddRef();
    if (copy.pixelShader)
        copy.pixelShader->AddRef();
    copy.bindings = source.bindings;
    copy.code = source.code;
    copy.codeHash = source.codeHash;
    VSK_ASSERT(ValidatePermutations(), "a program template's permutation cache is broken");
}

bool DIRECTXSHADERMASTER::ValidatePermutations(const char** why) const
{
    std::set<const APISHADER*> entries;
    for (const auto& entry : m_permutations)
        entries.insert(entry.second.get());
    const char* fault = nullptr;
    for (auto it = m_permutations.begin(); it != m_permutations.end() && !fault; ++it) {
        const DIRECTXSHADER* p = it->second.get();
        if (!p)
            fault = "the permutation cache holds an empty entry";
        else if (p->owner != this)
            fault = "a permutation of another template is cached";
        else if (p->shared == p)
            fault = "a permutation shares its own program";
        else if (p->shared && !entries.count(p->shared))
            fault = "a permutation shares a program from outside the cache";
        else if (p->shared && p->HasProgram())
            fault = "a sharing permutation holds a program of its own";
    }
    if (why)
        *why = fault;
    return !fault;
}

bool DIRECTXSHADERMASTER::ChooseSource(SOURCE* out)
{
    APISHADERMANAGER* manager = ShaderManager();
    const int32_t capVersion = Cap(CAP_SHADERVERSION);
    const int32_t ex = Cap(CAP_SHADERVERSIONEX);
    int32_t version = capVersion;
    auto read = [&](const char* code) {
        if (!*code || !manager)
            return;
        const std::string path = ArtPath(code);
        if (DataFileExists(path.c_str()))
            out->text = manager->GetShaderSource(path.c_str(), &out->length, true);
    };
    if (version == 3) {
        read(GetCode3());
        if (!out->text)
            version = 2;
    }
    if (version < 3 && !out->text) {
        read(GetCode2());
        if (!out->text && GetFallbackSource()) {
            out->text = GetFallbackSource();
            out->length = std::strlen(out->text);
            version = capVersion;
        }
    }
    // The profile: vs_ or ps_ with the model (1_1, 2_0, 2_a, 2_b or 3_0).
    const char* model = version == 1   ? "1_1"
                        : version == 3 ? "3_0"
                        : ex == 1      ? "2_a"
                        : ex == 2      ? "2_b"
                                       : "2_0";
    out->profile = std::string(IsVertexProgram() ? "vs" : "ps") + "_" + model;
    out->version = version;
    return out->text && version > 0;
}

DIRECTXSHADER* DIRECTXSHADERMASTER::CreateShader(const SHADERKEY& key)
{
    SOURCE source;
    if (!ChooseSource(&source)) {
        ERRORLOG::LogError("%s> Could not create shader:%s ShaderVersion(%d)", "DIRECTXSHADERMASTER::_CreateShader",
                           ShortName(), source.version);
        return nullptr;
    }
    return Compile(key, source);
}

// Steps:
//   1. the permutation of the key (made once);
//   2. its macros from the key, the version and the renderer's options;
//   3. the source compiled with its includes from the shader manager (failures reported with
//      the compiler's messages);
//   4. the constants bound, the code kept, the device program made, identical code shared.
DIRECTXSHADER* DIRECTXSHADERMASTER::Compile(const SHADERKEY& key, const SOURCE& source)
{
    static const char* const kWhere = "DIRECTXSHADERMASTER::_CreateShader";
    DIRECTXSHADER& p = FindOrAdd(key);
    p.key = key;
    p.owner = this;
    if (p.created) {
        ERRORLOG::LogError("%s> Shader already created, must be destroyed first", kWhere);
        return nullptr;
    }
    RENDERER* renderer = dynamic_cast<RENDERER*>(g_Renderer);
    SHADERMACROS macros;
    BuildShaderMacros(source.version, *this, key, renderer, &macros);
    if (Cap(CAP_SHADERVERSION) == 1) {
        ERRORLOG::LogError("%s> Support for shaders v1 has been deprecated", kWhere);
        return nullptr;
    }
    APISHADERMANAGER* manager = ShaderManager();
    // Includes are read from the art folder's dxshaders folder through the shader manager; only
    // local (quoted) includes are served.
    const GLSLINCLUDE include = [manager](bool system, const std::string& name, std::string* text) {
        if (system) {
            ERRORLOG::LogError("DXSINCLUDECALLBACK::Open - Only support for local includes");
            return false;
        }
        const std::string path = ArtPath(("dxshaders/" + name).c_str());
        size_t size = 0;
        const char* found = manager ? manager->GetShaderSource(path.c_str(), &size, false) : nullptr;
        if (!found) {
            ERRORLOG::LogError("Error loading directx include file:%s", path.c_str());
            return false;
        }
        text->assign(found, size);
        return true;
    };
    SHADERCOMPILEREQUEST request;
    request.source = source.text;
    request.length = source.length;
    request.macros = macros.entries.data();
    request.include = &include;
    request.entry = GetFunctionEntryName();
    request.profile = source.profile.c_str();
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    std::vector<COMPILEDCONSTANT> constants;
    auto* dx9Manager = dynamic_cast<DIRECTXSHADERMANAGER*>(manager);
    // The manager's compiler (tests may install one), else the device.
    const SHADERCOMPILER& compiler = dx9Manager ? dx9Manager->compiler : SHADERCOMPILER(&CompileWithDevice);
    const HRESULT hr = compiler ? compiler(request, &code, &messages, &constants) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !code) {
        const std::string keyText = PermutationKeyText(key, renderer ? renderer->mrtOutputNames
                                                                    : std::vector<std::string>());
        ERRORLOG::LogError("Error compiling shader:%s - Options:%s", ShortName(), keyText.c_str());
        const std::string text = BufferText(messages);
        ERRORLOG::LogError("%s", text.empty() ? "No message!" : text.c_str());
        ReleaseBuffer(code);
        ReleaseBuffer(messages);
        return nullptr;
    }
    ReleaseBuffer(messages);
    BindConstants(constants, p);
    const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
    p.SetCode(bytes, code->GetBufferSize());
    ReleaseBuffer(code);
    HRESULT created = D3D_OK;
    if (!CreateDeviceProgram(p, &created)) {
        ERRORLOG::LogError("_CreateShaders - Error creating shader:%s (%s)", ShortName(), CreationFailure(created));
        p.bindings.clear();
        return nullptr;
    }
    p.created = true;
    ShareIdentical(p);
    return &p;
}

// Binds every non-sampler constant the program uses to its name index, up to kMaxBindings; a custom
// constant of the renderer binds under the last name with its custom index.
void DIRECTXSHADERMASTER::BindConstants(const std::vector<COMPILEDCONSTANT>& constants, DIRECTXSHADER& p)
{
    p.bindings.clear();
    const RENDERERDX9* renderer = Dx9Renderer();
    for (const COMPILEDCONSTANT& c : constants) {
        size_t count = c.descriptions.size();
        if (count > kMaxConstantDescriptions) {
            ERRORLOG::LogError("%s> Too much dx variables:%d", "DIRECTXSHADERMASTER::_CreateShader", int(count));
            count = kMaxConstantDescriptions;
        }
        for (size_t d = 0; d < count; ++d) {
            const SHADERCONSTANTDESC& desc = c.descriptions[d];
            if (desc.sampler)
                continue;
            if (p.bindings.size() >= APISHADERMANAGER::kMaxBindings)
                continue;
            // The renderer's custom constants come first; the last name stands for all of them.
            int32_t custom = -1;
            if (renderer && renderer->FindCustomConstant(c.name.c_str(), custom)) {
                p.bindings.push_back({kShaderConstantNameCount - 1, desc.registerIndex, desc.registerCount,
                                      uint32_t(custom)});
                continue;
            }
            const int32_t id = FindConstantNoCase(c.name);
            if (id >= 0)
                p.bindings.push_back({id, desc.registerIndex, desc.registerCount, 0});
        }
    }
    p.bindings.shrink_to_fit();
}

bool DIRECTXSHADERMASTER::CreateDeviceProgram(DIRECTXSHADER& p, HRESULT* result)
{
    *result = D3DERR_INVALIDCALL;
    if (!g_D3DDevice || p.code.empty())
        return false;
    // GL code read from a file must hold what it announces before the device reads it.
    const size_t size = p.code.size();
    if (!GlCodeIsSafe(p.code.data(), size))
        return false;
    std::vector<uint8_t> padded(size + kCodePadding, 0);
    std::memcpy(padded.data(), p.code.data(), size);
    const auto* function = reinterpret_cast<const uint32_t*>(padded.data());
    if (IsVertexProgram())
        *result = g_D3DDevice->CreateVertexShader(function, &p.vertexShader);
    else
        *result = g_D3DDevice->CreatePixelShader(function, &p.pixelShader);
    if (FAILED(*result)) {
        p.vertexShader = nullptr;
        p.pixelShader = nullptr;
        return false;
    }
    return true;
}

// When another permutation of this template compiled to the same code with the same bindings, this
// one shares its program instead of keeping its own. The manager can switch this off.
void DIRECTXSHADERMASTER::ShareIdentical(DIRECTXSHADER& p)
{
    auto* manager = dynamic_cast<DIRECTXSHADERMANAGER*>(ShaderManager());
    if (manager && !manager->shareIdentical)
        return;
    for (auto& [key, other] : m_permutations) {
        DIRECTXSHADER& o = *other;
        if (&o == &p || o.shared || o.key == p.key || !o.created || !o.HasProgram())
            continue;
        if (o.codeHash != p.codeHash || o.code.size() != p.code.size() || o.bindings != p.bindings ||
            o.code != p.code)
            continue;
        // One device program serves both: this permutation drops its own.
        const SHADERKEY ownKey = p.key;
        p.Release();
        p.bindings.clear();
        p.code.clear();
        p.key = ownKey;
        p.created = true;
        p.shared = &o;
        VSK_ASSERT(ValidatePermutations(), "a program template's permutation cache is broken");
        return;
    }
}

// Recompiles every permutation made so far from a freshly chosen source; a failure leaves the
// template dirty.
void DIRECTXSHADERMASTER::RebuildShaders()
{
    if (m_permutations.empty()) {
        SetDirty(false);
        return;
    }
    ReleaseAllPermutations();
    SetDirty(false);
    SOURCE source;
    if (!ChooseSource(&source)) {
        ERRORLOG::LogError("%s> Could not rebuild shader:%s ShaderVersion(%d)", "DIRECTXSHADERMASTER::_RebuildShaders",
                           ShortName(), source.version);
        return;
    }
    for (const SHADERKEY& key : Keys())
        if (!Compile(key, source))
            SetDirty(true);
}

// ---- cache block ----

// Reads this template's block of the program cache: a count, then each permutation.
bool DIRECTXSHADERMASTER::LoadShaders(SHADERCACHEREADER& reader)
{
    if (RENDERERDX9* r = Dx9Renderer())
        r->UnSetShaders();
    uint32_t count = 0;
    if (!reader.ReadU32(&count)) {
        ERRORLOG::LogError("%s> Cache cut short:%s", "DIRECTXSHADERMASTER::LoadShaders", ShortName());
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadCachedPermutation(reader, i))
            return false;
    SetDirty(false);
    return true;
}

// Reads one cached permutation: its key, its bindings and its code, then makes the device program.
// A record cut short ends the read; a program the device refuses is skipped.
bool DIRECTXSHADERMASTER::ReadCachedPermutation(SHADERCACHEREADER& reader, uint32_t index)
{
    static const char* const kWhere = "DIRECTXSHADERMASTER::LoadShaders";
    auto cut = [&]() {
        ERRORLOG::LogError("%s> Cache cut short:%s (%u)", kWhere, ShortName(), index);
        return false;
    };
    SHADERKEY key;
    uint32_t bindingCount = 0;
    if (!reader.ReadU32(&key.light) || !reader.ReadU32(&key.pixel) || !reader.ReadU32(&key.vertex) ||
        !reader.ReadU32(&key.mrt) || !reader.ReadU32(&bindingCount))
        return cut();
    DIRECTXSHADER& p = FindOrAdd(key);
    p.Release();
    p.key = key;
    p.owner = this;
    p.bindings.clear();
    p.code.clear();
    if (bindingCount > APISHADERMANAGER::kMaxBindings)
        ERRORLOG::LogError("%s> Too much constants!:%d (%d)", kWhere, int(bindingCount), int(index));
    // Every binding is read, so the next record starts where it should; the first 134 are kept.
    if (size_t(bindingCount) * 16 > reader.Remaining())
        return cut();
    p.bindings.reserve(std::min(bindingCount, APISHADERMANAGER::kMaxBindings));
    for (uint32_t b = 0; b < bindingCount; ++b) {
        uint32_t v[4];
        for (uint32_t& word : v)
            reader.ReadU32(&word);
        if (b < APISHADERMANAGER::kMaxBindings)
            p.bindings.push_back({int32_t(v[0] & 0xFFFF), v[1] & 0xFFFF, v[2] & 0xFFFF, v[3] & 0xFFFF});
    }
    uint32_t size = 0;
    const uint8_t* bytes = reader.ReadU32(&size) ? reader.ReadBytes(size) : nullptr;
    if (!bytes) {
        p.bindings.clear();
        ERRORLOG::LogError("%s> Code past the end of the file:%s (%u)", kWhere, ShortName(), index);
        return false;
    }
    p.SetCode(bytes, size);
    HRESULT hr = D3D_OK;
    if (!CreateDeviceProgram(p, &hr)) {
        ERRORLOG::LogError("%s> Error creating shader:%s", kWhere, ShortName());
        p.bindings.clear();
        p.Release();
        return true;
    }
    p.created = true;
    p.fromCache = true;
    ShareIdentical(p);
    return true;
}

// ---- manager ----

// The shaders are unset on the device before their programs go.
DIRECTXSHADERMANAGER::~DIRECTXSHADERMANAGER()
{
    if (RENDERERDX9* r = Dx9Renderer())
        r->UnSetShaders();
    ClearShaderSources();
}

// The number of permutations over every template.
int32_t DIRECTXSHADERMANAGER::GetPermutationCount()
{
    int32_t count = 0;
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (auto* p = dynamic_cast<APISHADERMASTER*>(m))
            count += p->GetPermutationCount();
    return count;
}

// Recompiles every template's permutations.
void DIRECTXSHADERMANAGER::RebuildAll()
{
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (auto* p = dynamic_cast<APISHADERMASTER*>(m))
            p->RebuildShaders();
}

// The cache and list file names: under the art folder (or a subfolder), named after the shader
// version, with an optional suffix.
std::string DIRECTXSHADERMANAGER::FileName(const char* folder, const char* suffix, const char* extension)
{
    std::string path = GetArtFolder();
    if (folder && *folder)
        path += std::string(folder) + "\\dxshaders\\precache_";
    else
        path += "dxshaders\\precache_";
    const int32_t version = Cap(CAP_SHADERVERSION);
    const int32_t ex = Cap(CAP_SHADERVERSIONEX);
    if (version == 3)
        path += "win32_3";
    else if (version == 2)
        path += ex == 1 ? "win32_2_a" : ex == 2 ? "win32_2_b" : "win32_2";
    if (suffix)
        path += suffix;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path + extension;
}

std::string DIRECTXSHADERMANAGER::GetCacheFileName(const char* folder, const char* suffix)
{
    return FileName(folder, suffix, ".bsh");
}

std::string DIRECTXSHADERMANAGER::GetListFileName(const char* folder, const char* suffix)
{
    return FileName(folder, suffix, ".txt");
}

void DIRECTXSHADERMANAGER::AdjustKey(SHADERKEY& key)
{
    // _SHADOW_LOW, _SHADOW_MED, _SHADOW_HI, _ONLYSHADOW, _SHADOWLIGHTMAP.
    constexpr uint32_t kShadowBits = 1u << 13 | 1u << 14 | 1u << 15 | 1u << 29 | 1u << 30;
    constexpr uint32_t kVerticalFog = 1u << 23;
    if (Cap(CAP_SHADOWMAPS) == 0)
        key.light &= ~kShadowBits;
    if (Cap(CAP_SHADERVERSION) != 3)
        key.light &= ~kVerticalFog;
}

// Shaders need a card that reports a shader version.
bool DIRECTXSHADERMANAGER::CheckShaderVersion() { return Cap(CAP_SHADERVERSION) != 0; }

} // namespace vossik
