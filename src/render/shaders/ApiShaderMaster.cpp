// Shader program templates: a named vertex or pixel program whose permutations are told apart by a
// four-word key of compiler macros.
#include "render/shaders/ApiShaderMaster.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "platform/Random.h"
#include "render/shaders/ApiShaderManager.h"
#include "render/device/Renderer.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstdio>

namespace vossik {

// Bit i of each key word stands for macro i of its table; the programs test the macros with
// #ifdef. "_FREETOUSE" entries are unused bits; a null entry has no macro.
const char* const kLightKeyMacros[32] = {
    "_FREETOUSE_1", "_LIGHT0_DIRECTIONAL", "_LIGHT1_DIRECTIONAL", "_LIGHT2_DIRECTIONAL", "_LIGHT3_DIRECTIONAL",
    "_LIGHT0_SPOT", "_LIGHT1_SPOT", "_LIGHT0_POINT", "_LIGHT1_POINT", "_LIGHT2_POINT", "_LIGHT3_POINT",
    "_CAMERA_LIGHT", "_PERPIXEL_LIGHTING", "_SHADOW_LOW", "_SHADOW_MED", "_SHADOW_HI", "_NON_LIGHTED",
    "_FREETOUSE3", "_FREETOUSE4", "_FREETOUSE5", "_FREETOUSE6", "_SHADOWMAP_FLOAT", "_MATERIAL_NOSPECULAR",
    "_VERTICAL_FOG", "_PIXEL_FOG", "_LIGHT0_TEXTURE", "_LIGHT1_TEXTURE", "_LIGHT2_TEXTURE", "_LIGHT3_TEXTURE",
    "_ONLYSHADOW", "_SHADOWLIGHTMAP", "_ADDITIVE_PIXEL_FOG"};

const char* const kPixelKeyMacros[32] = {
    "_USE_BLOOM", "_MAP_DIFFUSE", "_MAP_SPECULAR", "_MAP_ENVIROMENT", "_MAP_ENVIROMENT_CUBE",
    "_MAP_ENVIROMENTGLOSS", "_MAP_LIGHTMAP", "_MAP_EMISSIVE", "_ALPHAENVIROMENTMASK", "_ALPHACAMERALIGHTMASK",
    "_PIXELOPTION0", "_PIXELOPTION1", "_PIXELOPTION2", "_PIXELOPTION3", "_COMPOSITE_L0_MULTIPLY2X",
    "_COMPOSITE_L0_REPLACE", "_COMPOSITE_L1_ADD", "_COMPOSITE_L1_MULTIPLY", "_COMPOSITE_L1_MULTIPLY2X",
    "_COMPOSITE_L1_REPLACE", "_EMISSIVE_FLIPBOOK", "_ENV_LIGHT0", "_PARALLAX", "_POINTSPRITE", "_TRANSLUCENCY",
    "_MAP_PLANAR_REFLECTION", "_PS3_PSCLIPPLANE0", "_COMPOSITE_L1_ALPHABLEND", "_PIXELOPTION4", "_RIM_FADING",
    "_ALPHA_TEST", nullptr};

const char* const kVertexKeyMacros[32] = {
    "_HAS_NORMAL", "_HAS_TANGENT", "_HAS_COLOR", "_HAS_UV0", "_HAS_UV1", "_HAS_UV2", "_HAS_UV3", "_HAS_UV4",
    "_USE_SKINMATRIX", "_UV0_AUTO_POSITION", "_UV0_AUTO_NORMAL", "_UV0_AUTO_SPHERE", "_UV0_AUTO_SPHEREVIEW",
    "_UV0_AUTO_REFLECTION", "_UV0_USESCHANNEL1", "_UV1_AUTO_POSITION", "_UV1_AUTO_NORMAL", "_UV1_AUTO_SPHERE",
    "_UV1_AUTO_SPHEREVIEW", "_UV1_AUTO_REFLECTION", "_UV1_USESCHANNEL0", "_UV1_USESCHANNEL1", "_NOPIXELSHADER",
    "_ENVIROMENT_XZ", "_HAS_TANGENT3", "_USE_DISPLACEMENT", "_POINTSPRITE", "_VERTEXOPTION0", "_VERTEXOPTION1",
    "_VERTEXOPTION2", "_PS3_VSCLIPPLANE0", "_USE_TAPER"};

namespace {

// Output method fields are 1-based (0 means none); the name comes from the renderer's list.
const char* MethodName(const std::vector<std::string>& methods, uint32_t field)
{
    return field != 0 && field <= methods.size() ? methods[field - 1].c_str() : "";
}

} // namespace

std::string PermutationKeyText(const SHADERKEY& key, const std::vector<std::string>& methods)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u %u %u", key.vertex, key.light, key.pixel);
    std::string out = text;
    if (key.mrt & SHADERKEY::kMrtBit) {
        out += " (";
        for (int32_t t = 0; t < 3; ++t) {
            out += MethodName(methods, key.MrtOutputMethod(t));
            out += t < 2 ? "|" : ")";
        }
    }
    return out;
}

int32_t FindMrtOutputMethod(const std::vector<std::string>& methods, const char* name)
{
    if (!name)
        return 0;
    for (size_t i = 0; i < methods.size(); ++i)
        if (methods[i] == name)
            return int32_t(i + 1);
    return 0;
}

// Adds a macro; its value is kept alive in the list.
void SHADERMACROS::Add(const char* name, std::string value)
{
    texts.push_back(std::move(value));
    entries.push_back(GLSLMACRO{name, texts.back().c_str()});
}

void BuildShaderMacros(int32_t version, const APISHADERMASTER& program, const SHADERKEY& key, const RENDERER* renderer,
                       SHADERMACROS* out)
{
    const bool vertex = program.IsVertexProgram();
    const int32_t ex = renderer ? renderer->GetCapValue(CAP_SHADERVERSIONEX) : 0;
    if (version == 2) {
        out->Add("SH_VERSION_SH2");
        if (!vertex && ex == 1)
            out->Add("SH_VERSION_SH2A");
        else if (!vertex && ex == 2)
            out->Add("SH_VERSION_SH2B");
    } else if (version == 3) {
        out->Add("SH_VERSION_SH3");
    }
    out->Add(vertex ? "_VERTEX_SHADER" : "_PIXEL_SHADER");
    out->Add("_MAXBONES", std::to_string(renderer ? renderer->GetCapValue(CAP_MAXSKINMATRIX) : 0));
    if (renderer && renderer->GetCapValue(CAP_VERTEXTEXTURE) == 2)
        out->Add("_R2VB", "1");
    const struct {
        uint32_t word;
        const char* const* names;
    } words[] = {{key.light, kLightKeyMacros}, {key.pixel, kPixelKeyMacros}, {key.vertex, kVertexKeyMacros}};
    for (const auto& w : words)
        for (uint32_t bit = 0; bit < 32; ++bit)
            if ((w.word >> bit) & 1u && w.names[bit])
                out->Add(w.names[bit]);
    if (key.mrt & SHADERKEY::kMrtBit) {
        out->Add("_MRT");
        static const char* const kTargets[3][2] = {
            {"_MRT1", "_MRT1_OUTMETHOD"}, {"_MRT2", "_MRT2_OUTMETHOD"}, {"_MRT3", "_MRT3_OUTMETHOD"}};
        static const std::vector<std::string> kNone;
        const std::vector<std::string>& methods = renderer ? renderer->mrtOutputNames : kNone;
        for (int32_t t = 0; t < 3; ++t) {
            const uint32_t field = key.MrtOutputMethod(t);
            if (field == 0)
                continue;
            out->Add(kTargets[t][0]);
            out->Add(kTargets[t][1], MethodName(methods, field));
        }
    }
    out->entries.push_back(GLSLMACRO{nullptr, nullptr});
}

// ---- template ----

// Stage names for scripts; a program template is one stage.
const char APISHADERMASTER::kTypeNames[3][kEnumNameField] = {"PixelShader", "VertexShader", ""};

CMDINFO APISHADERMASTER::s_commands[] = {
    {"Rebuild", 0, 0, 0, &CmdThunk<APISHADERMASTER, &APISHADERMASTER::CmdRebuild>},
    CMDINFO{},
};

ATTINFO APISHADERMASTER::s_attributes[] = {
    VSK_ATT(APISHADERMASTER, "Code3", ATT_STRING, GetCode3Att, SetCode3Att),
    VSK_ATT(APISHADERMASTER, "Code2", ATT_STRING, GetCode2Att, SetCode2Att),
    VSK_ATT(APISHADERMASTER, "FunctionEntryName", ATT_STRING, GetFunctionEntryNameAtt, SetFunctionEntryNameAtt),
    VSK_ATT(APISHADERMASTER, "ShaderType", ATT_ENUM, GetShaderType, SetShaderType, 1, kTypeNames[0]),
    VSK_ATT(APISHADERMASTER, "FragmentFunction", ATT_BUFFER, GetFragmentFunction, SetFragmentFunction, 4),
    VSK_ATT(APISHADERMASTER, "HasDefaultOptions", ATT_BOOL, GetHasDefaultOptions, SetHasDefaultOptions),
    VSK_ATT(APISHADERMASTER, "Vertex", ATT_INT, GetVertex, SetVertex),
    VSK_ATT(APISHADERMASTER, "Light", ATT_INT, GetLight, SetLight),
    VSK_ATT(APISHADERMASTER, "Pixel", ATT_INT, GetPixel, SetPixel),
    ATTINFO{},
};

void APISHADERMASTER::BindScriptTables()
{
    runner::APISHADERMASTER.commands = s_commands;
    runner::APISHADERMASTER.attributes = s_attributes;
}

namespace {
const bool g_tablesBound = (APISHADERMASTER::BindScriptTables(), true);
} // namespace

APISHADERMASTER::APISHADERMASTER(const char* name, RESOURCEMANAGER* manager) : RESOURCEMASTER(name, manager) {}

APISHADERMASTER::~APISHADERMASTER() = default;

APISHADERMANAGER* APISHADERMASTER::ShaderManager() const { return dynamic_cast<APISHADERMANAGER*>(manager); }

// The start-up loading steps are over once every manager has read its template file; the
// registry's per-frame everything-loaded flag is already set while they run.
bool APISHADERMASTER::MayChangeSource(const char* operation) const
{
    const RESOURCES* registry = RESOURCES::Instance();
    if (m_native && registry && registry->startupLoadingFinished) {
        ERRORLOG::LogError("%s> You cannot set attributes of Vossik native shaders", operation);
        return false;
    }
    return true;
}

// A changed text marks the program dirty; its permutations are rebuilt at a later Step.
bool APISHADERMASTER::StoreText(LITESTRING& field, const char* text, const char* operation)
{
    if (!MayChangeSource(operation))
        return false;
    if (field.Equals(LITESTRING(text)))
        return false;
    field.Assign(text);
    m_dirty = m_changed = true;
    return true;
}

void APISHADERMASTER::SetCode3(const char* text) { StoreText(m_code3, text, "APISHADERMASTER::SetCode3"); }
void APISHADERMASTER::SetCode2(const char* text) { StoreText(m_code2, text, "APISHADERMASTER::SetCode2"); }
// The name of the program's entry function.
void APISHADERMASTER::SetFunctionEntryName(const char* text)
{
    StoreText(m_entry, text, "APISHADERMASTER::SetFunctionEntryName");
}

// A new stage clears the default key words, as their meaning depends on the stage.
void APISHADERMASTER::SetShaderType(int32_t type)
{
    if (!MayChangeSource("APISHADERMASTER::SetShaderType") || type == m_type)
        return;
    SetVertex(0);
    SetLight(0);
    SetPixel(0);
    m_type = type;
    m_dirty = m_changed = true;
}

void APISHADERMASTER::SetFragmentFunction(int32_t index, const char* text)
{
    // Far beyond any data file's use; keeps a wild index from allocating the heap away.
    constexpr int32_t kMaxFragments = 4096;
    if (index < 0 || index >= kMaxFragments) {
        ERRORLOG::LogError("%s> index %d out of range", "APISHADERMASTER::SetFragmentFunction", index);
        return;
    }
    if (size_t(index) >= m_fragments.size())
        m_fragments.resize(std::max<size_t>(4, size_t(index) + 1));
    m_fragments[size_t(index)].Assign(text);
}

// A fragment function's name, or empty for an index never set.
const char* APISHADERMASTER::GetFragmentFunction(int32_t index) const
{
    return index >= 0 && size_t(index) < m_fragments.size() ? m_fragments[size_t(index)].CStr() : "";
}

// Whether the program has default key words to fall back on.
void APISHADERMASTER::SetHasDefaultOptions(bool on)
{
    m_flags = on ? (m_flags | kHasDefaultOptions) : (m_flags & ~kHasDefaultOptions);
}

// Default key words; a vertex program keeps only the light and pixel bits it can use.
void APISHADERMASTER::SetVertex(int32_t word) { m_vertex = IsVertexProgram() ? uint32_t(word) : 0u; }

void APISHADERMASTER::SetLight(int32_t word)
{
    m_light = IsVertexProgram() ? uint32_t(word) & kVertexProgramLightMask : uint32_t(word);
}

void APISHADERMASTER::SetPixel(int32_t word)
{
    m_pixel = IsVertexProgram() ? uint32_t(word) & kVertexProgramPixelMask : uint32_t(word);
}

// Copies the source names, entry, stage, fragments and default key words.
bool APISHADERMASTER::CopyFrom(CMDBASE* other)
{
    auto* o = dynamic_cast<APISHADERMASTER*>(other);
    if (!o)
        return false;
    m_fragments.clear();
    SetCode3(o->GetCode3());
    SetCode2(o->GetCode2());
    SetFunctionEntryName(o->GetFunctionEntryName());
    SetShaderType(o->GetShaderType());
    for (int32_t i = 0; i < o->GetFragmentFunctionCount(); ++i)
        SetFragmentFunction(i, o->GetFragmentFunction(i));
    SetHasDefaultOptions(o->GetHasDefaultOptions());
    SetVertex(o->GetVertex());
    SetLight(o->GetLight());
    SetPixel(o->GetPixel());
    return true;
}

bool APISHADERMASTER::Rebuild()
{
    m_dirty = true;
    if (APISHADERMANAGER* m = ShaderManager())
        m->ClearShaderSources();
    return true;
}

void APISHADERMASTER::CmdRebuild(SRESULT& result, const CMDARGS&) { result.SetBool(Rebuild()); }

void APISHADERMASTER::Invalidate()
{
    ReleaseAllPermutations();
    m_dirty = false;
    m_changed = true;
}

// Drops every permutation; each is compiled again on its next use.
void APISHADERMASTER::RebuildShaders()
{
    ReleaseAllPermutations();
    m_dirty = false;
}

// A random share, so programs do not all rebuild in the same frame.
void APISHADERMASTER::Step()
{
    VSK_ASSERT(OnMainThread(), "a program template stepped off the main thread");
    const double now = KernelClock().realTime;
    if (now < m_nextCheck)
        return;
    m_nextCheck = now + 2.0 + double(Random15()) / 32767.0;
    APISHADERMANAGER* m = ShaderManager();
    if (m_dirty && m_changed && m && m->IsLoaded())
        RebuildShaders();
}

void APISHADERMASTER::GetDefaultPermutation(SHADERKEY& out) const
{
    out.light = m_light;
    out.pixel = m_pixel;
    out.vertex = m_vertex;
    out.mrt = 0;
    if (!IsVertexProgram())
        if (auto* r = dynamic_cast<RENDERER*>(g_Renderer))
            r->AddMrtOutputsToKey(out);
}

} // namespace vossik
