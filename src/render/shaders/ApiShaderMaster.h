#pragma once
// Shader program templates: one named vertex or pixel program whose compiled variants
// (permutations) are told apart by a four-word key, each set bit a compiler macro. The template
// keeps the source files, the entry, the type and the default words; the platform's template
// compiles and owns the permutations. Main thread.
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "platform/gfx/GlslSource.h"
#include "render/device/ShaderConstants.h"

#include <deque>
#include <string>
#include <vector>

namespace vossik {

class APISHADERMASTER;
class APISHADERMANAGER;
class RENDERER;

// What a vertex program keeps of the light and pixel words: no camera light, low or medium
// shadow or vertical fog in the light word; pixel bits 1, 3, 4, 8-11, 20-29 and 31.
inline constexpr uint32_t kVertexProgramLightMask = 0xFF7F97FFu;
inline constexpr uint32_t kVertexProgramPixelMask = 0xBFF00F1Au;

// Macro names by bit; a null entry has none (pixel bit 31).
extern const char* const kLightKeyMacros[32];
extern const char* const kPixelKeyMacros[32];
extern const char* const kVertexKeyMacros[32];

// The key as the permutation list writes it: "vertex light pixel", and for an MRT key " (a|b|c)"
// with the output-method names of the three targets ("" for a target without one or an index the
// list does not hold).
std::string PermutationKeyText(const SHADERKEY& key, const std::vector<std::string>& methods);
// Position + 1 of the first name equal to name (case-sensitive); 0 when none is.
int32_t FindMrtOutputMethod(const std::vector<std::string>& methods, const char* name);

// A macro list for the compiler: entries end with a null name; the texts live in the list.
struct SHADERMACROS {
    std::vector<GLSLMACRO> entries;
    std::deque<std::string> texts;
    void Add(const char* name, std::string value = std::string());
};
// Version macros, type, "_MAXBONES", "_R2VB", one per set key bit (light, pixel, vertex words
// in ascending bit order), the MRT macros, then the null entry. renderer may be null (no
// capability macros).
void BuildShaderMacros(int32_t version, const APISHADERMASTER& program, const SHADERKEY& key, const RENDERER* renderer,
                       SHADERMACROS* out);

// One compiled permutation of a template. The platform's permutation adds the device program.
class APISHADER {
public:
    APISHADER() = default;
    APISHADER(const APISHADER&) = delete;
    APISHADER& operator=(const APISHADER&) = delete;
    virtual ~APISHADER() = default;
    // Drops the program; the key stays.
    virtual void Release() { created = false; }

    bool created = false;   // has a program, its own or a shared one
    bool fromCache = false; // the program came from the compiled-shader cache
    SHADERKEY key;
    APISHADERMASTER* owner = nullptr;
    APISHADER* shared = nullptr; // another permutation of the owner whose program this one uses
};

class APISHADERMASTER : public RESOURCEMASTER {
public:
    enum SHADERTYPE : int32_t { kPixelShader = 0, kVertexShader = 1 };
    static constexpr uint32_t kHasDefaultOptions = 0x1;

    APISHADERMASTER(const char* name, RESOURCEMANAGER* manager);
    ~APISHADERMASTER() override;
    VSK_RUNNER_TYPE(runner::APISHADERMASTER)

    bool CopyFrom(CMDBASE* other) override;
    // The rebuild check: every 2 to 3 seconds of the kernel clock, RebuildShaders when dirty,
    // changed and the manager has loaded.
    void Step() override;

    // Native templates refuse the first four once the registry has loaded its templates.
    virtual void SetCode3(const char* text);
    virtual void SetCode2(const char* text);
    virtual void SetFunctionEntryName(const char* text);
    virtual void SetShaderType(int32_t type);
    // Grows the array to hold index (at least four elements); negative indices are refused.
    virtual void SetFragmentFunction(int32_t index, const char* text);
    virtual void SetHasDefaultOptions(bool on);
    virtual void SetVertex(int32_t word);
    virtual void SetLight(int32_t word);
    virtual void SetPixel(int32_t word);
    // Dirty, the manager forgets its source texts; the rebuild follows at the next check.
    virtual bool Rebuild();
    // Every permutation released, dirty cleared, changed set.
    virtual void Invalidate();
    // Reads this template's block of the compiled-shader cache; false stops the cache reading.
    virtual bool LoadShaders(class SHADERCACHEREADER& reader) { return true; }
    // Makes sure the key's permutation has a program; null when it has none.
    virtual APISHADER* Precompile(const SHADERKEY& key, int32_t flag) { return nullptr; }
    virtual void ReleaseAllPermutations() {}
    virtual void RebuildShaders();
    virtual void ReleasePermutation(const SHADERKEY& key) {}
    // The first key's program serves the second key from now on (when the second is known).
    virtual void SharePermutation(const SHADERKEY& from, const SHADERKEY& to) {}
    virtual int32_t GetPermutationCount() const { return 0; }

    // {Light, Pixel, Vertex, 0}; for a pixel program the current pass's MRT outputs are added.
    void GetDefaultPermutation(SHADERKEY& out) const;

    const char* GetCode3() const { return m_code3.CStr(); }
    const char* GetCode2() const { return m_code2.CStr(); }
    const char* GetFunctionEntryName() const { return m_entry.CStr(); }
    int32_t GetShaderType() const { return m_type; }
    bool IsVertexProgram() const { return m_type == kVertexShader; }
    const char* GetFragmentFunction(int32_t index) const;
    int32_t GetFragmentFunctionCount() const { return int32_t(m_fragments.size()); }
    bool GetHasDefaultOptions() const { return m_flags & kHasDefaultOptions; }
    int32_t GetVertex() const { return int32_t(m_vertex); }
    int32_t GetLight() const { return int32_t(m_light); }
    int32_t GetPixel() const { return int32_t(m_pixel); }

    bool IsDirty() const { return m_dirty; }
    bool IsChanged() const { return m_changed; }
    void SetDirty(bool on) { m_dirty = on; }
    bool IsNative() const { return m_native; }
    void SetNative(bool on) { m_native = on; }
    double GetNextCheckTime() const { return m_nextCheck; }
    // Built-in text used when neither source file exists; null otherwise. Not owned.
    const char* GetFallbackSource() const { return m_fallback; }
    void SetFallbackSource(const char* text) { m_fallback = text; }
    APISHADERMANAGER* ShaderManager() const;

    // Attribute rows (STRING attributes come as LITESTRING).
    const LITESTRING& GetCode3Att() const { return m_code3; }
    const LITESTRING& GetCode2Att() const { return m_code2; }
    const LITESTRING& GetFunctionEntryNameAtt() const { return m_entry; }
    void SetCode3Att(const LITESTRING& v) { SetCode3(v.CStr()); }
    void SetCode2Att(const LITESTRING& v) { SetCode2(v.CStr()); }
    void SetFunctionEntryNameAtt(const LITESTRING& v) { SetFunctionEntryName(v.CStr()); }
    void CmdRebuild(SRESULT& result, const CMDARGS& args);

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static const char kTypeNames[3][kEnumNameField];
    // Gives the class's runner its command and attribute tables (done at start-up).
    static void BindScriptTables();

private:
    // False (reported) for a native template once the registry has loaded.
    bool MayChangeSource(const char* operation) const;
    bool StoreText(LITESTRING& field, const char* text, const char* operation);

    bool m_dirty = false;
    bool m_changed = false;
    double m_nextCheck = 0;
    bool m_native = false;
    LITESTRING m_code3;
    LITESTRING m_code2;
    LITESTRING m_entry;
    int32_t m_type = kVertexShader;
    std::vector<LITESTRING> m_fragments; // stored and copied; the compile path does not read it
    uint32_t m_vertex = 0;
    uint32_t m_light = 0;
    uint32_t m_pixel = 0;
    uint32_t m_flags = 0;
    const char* m_fallback = nullptr;
};

} // namespace vossik
