#pragma once
// The shader-program kind ("APSH"): the registry of program templates, the engine's built-in
// programs, the source texts read so far, and the two start-up files: the compiled-program
// cache (.bsh: ready code per permutation) and the permutation list (.txt: keys to compile at
// once). The platform's manager names the files and reads each template's cache block.
// Main thread.
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/packs/ShaderSetLoader.h"
#include "render/shaders/ApiShaderMaster.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vossik {

// A bounded little-endian cursor over a cache file in memory; reads past the end fail.
class SHADERCACHEREADER {
public:
    SHADERCACHEREADER(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool ReadU32(uint32_t* value);
    // The next count bytes, or null (nothing consumed) when fewer remain.
    const uint8_t* ReadBytes(size_t count);
    bool AtEnd() const { return m_pos >= m_size; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The text of one source file (followed by two zero bytes) and its size without them.
struct SHADERFILE {
    std::vector<char> text;
    size_t size = 0;
    // False (reported) when the data file does not exist or cannot be read; an empty file is a
    // valid empty source.
    bool Load(const char* path);
};

// One line of the permutation list, parsed.
struct PERMUTATIONLINE {
    std::string name;
    SHADERKEY key;
    bool mrt = false;
    std::string methods[3]; // MRT lines: output-method names of targets 1 to 3 ("" for none)
};
// A line of the permutation list: program name, vertex, light and pixel words (unsigned); "mrt:"
// lines add "(a|b|c)", the output methods of targets 1 to 3. Names are read up to 255 characters
// and method names up to 127; the key gets no output methods here. False for a line of neither
// form. An MRT line without its closing parenthesis is reported and its names taken whole.
bool ParsePermutationLine(const char* line, PERMUTATIONLINE* out);

class APISHADERMANAGER : public RESOURCEMANAGER, public SHADERSETLOADER {
public:
    // Cache bounds: a longer name or a count of constants above this is a broken file.
    static constexpr uint32_t kMaxCacheName = 512;
    static constexpr uint32_t kMaxBindings = 134;

    APISHADERMANAGER() = default;
    // The kind's template file (named after its type) when it has one. Main thread only.
    explicit APISHADERMANAGER(const RESOURCEKIND& kind);
    ~APISHADERMANAGER() override;
    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new APISHADERMANAGER(kind); }

    RESOURCEMASTER* CreateMaster(const char* name) override { return new APISHADERMASTER(name, this); }
    const char* GetTypeCode() const override { return "APSH"; }
    int32_t GetTypeId() const override;
    void Init() override { m_loaded = false; }
    // The registry has read the template files: the cache and the list with their defaults.
    void OnMastersLoaded() override { LoadShaders(nullptr, nullptr); }

    virtual void ClearShaderSources() { m_sources.clear(); }
    virtual void InvalidateAll();
    virtual int32_t GetPermutationCount() { return 0; }
    // The 41 built-in programs; sets the loaded flag.
    virtual void CreateBuiltInPrograms();
    virtual void BuiltInHook() {}
    virtual void RebuildAll() {}
    // Paths of the cache and the list; empty without a platform.
    virtual std::string GetCacheFileName(const char* folder, const char* suffix) { return {}; }
    virtual std::string GetListFileName(const char* folder, const char* suffix) { return {}; }
    virtual void AdjustKey(SHADERKEY& key) {}
    virtual bool CheckShaderVersion() { return true; }

    // False without renderer or when the shader version does not do; else the cache and the
    // list are read (each when present) and the answer is true. Listed permutations are compiled
    // now rather than at their first draw.
    bool LoadShaders(const char* folder, const char* suffix);
    // An additional content's folder.
    bool LoadShaders(const char* folder) override;
    // The cache file's bytes (identity words first); false when the identity differs. A bad entry
    // ends the read; the programs read before it are kept.
    bool ReadShaderCache(const uint8_t* data, size_t size);
    // The list file's lines (cut at 1,023 characters) through the parser, AdjustKey and Precompile;
    // a line that does not parse is skipped.
    void ReadPermutationList(const char* path);
    void ApplyPermutationLine(const PERMUTATIONLINE& line);

    // The text of a source file, cached by exact path; reload reads it again. Null when missing.
    const char* GetShaderSource(const char* path, size_t* size, bool reload);
    size_t SourceCount() const { return m_sources.size(); }
    bool IsLoaded() const { return m_loaded; }
    // Folders asked for by additional contents, in order.
    const std::vector<std::string>& LoadedSets() const { return m_sets; }

    // Registers one built-in program: a data template of that name keeps its attributes, else one is
    // made here and marked native (scripts may not change it later). Either way, when neither of
    // its source files exists the built-in text stands in.
    void AddVossikShader(const char* name, const char* entry, const char* fallback, const char* file, int32_t type);
    APISHADERMASTER* GetProgram(const char* name);

protected:
    bool m_loaded = false;

private:
    std::map<std::string, SHADERFILE> m_sources;
    std::vector<std::string> m_sets;
};

// The built-in text of a source file of the built-in table ("dxshaders/simple.sha"); null for
// other names.
const char* BuiltInShaderSource(const char* file);

} // namespace vossik
