// The shader-program kind ("APSH"): program templates, the built-in programs, the source texts, and
// the compiled-program cache and permutation files read at start-up.
#include "render/shaders/ApiShaderManager.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/files/FileLoader.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "Resources/files/FileSystem.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "render/device/Renderer.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace vossik {

// Little-endian 32-bit words, as the cache files store them; false at the end of the data.
bool SHADERCACHEREADER::ReadU32(uint32_t* value)
{
    // ReadBytes does both the bounds check and the advance. With fewer than four bytes left it
    // returns null, so *value and the read position stay as they were.
    const uint8_t* b = ReadBytes(4);
    if (!b)
        return false;
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// The result points into the reader's data and is not a copy, so it is good only while that buffer
// lives.
const uint8_t* SHADERCACHEREADER::ReadBytes(size_t count)
{
    // The count is compared with what remains instead of being added to m_pos first, so a huge
    // count read from a file cannot wrap the sum. A refused read leaves the position alone.
    if (count > Remaining())
        return nullptr;
    const uint8_t* at = m_data + m_pos;
    m_pos += count;
    return at;
}

namespace {

// Opens a data file that exists (opening a missing one would end the program).
std::unique_ptr<FILELOADER> OpenDataFile(const char* path)
{
    if (!path || !*path || !DataFileExists(path))
        return nullptr;
    std::unique_ptr<FILELOADER> file(RESOURCEPLUGINS.FILELOADER());
    if (!file || !file->Open(path))
        return nullptr;
    return file;
}

// Null when there is no renderer or when g_Renderer is of another type, so callers test the result
// before using it.
RENDERER* CurrentRenderer() { return dynamic_cast<RENDERER*>(g_Renderer); }

} // namespace

// The text is stored with two zero bytes after it, and size leaves them out: a 10-byte file gives
// 12 characters of text and a size of 10.
bool SHADERFILE::Load(const char* path)
{
    std::unique_ptr<FILELOADER> file = OpenDataFile(path);
    const uint8_t* bytes = file ? file->GetFileInBuffer() : nullptr;
    // An empty file has no buffer but is still a successful load. It must be told apart from a
    // failed one here, before the null test below reports an error.
    if (!bytes && file && file->GetSize() == 0) {
        text.assign(2, '\0');
        size = 0;
        return true;
    }
    if (!bytes) {
        ERRORLOG::LogError("SHADERFILE::Load - Could not open :%s", path ? path : "");
        return false;
    }
    size = size_t(file->GetSize());
    text.assign(reinterpret_cast<const char*>(bytes), reinterpret_cast<const char*>(bytes) + size);
    text.push_back('\0');
    text.push_back('\0');
    return true;
}

// ---- permutation list lines ----

namespace {

// Copies at most max characters of [begin, end) into out.
void CopyBounded(const char* begin, const char* end, size_t max, std::string* out)
{
    // Longer text is cut without a message. begin must not lie past end, as the difference is
    // taken as unsigned.
    out->assign(begin, std::min(size_t(end - begin), max));
}

} // namespace

// "mrt:foo 1 2 3 (a|b)" gives name foo, vertex 1, light 2, pixel 3, methods a and b, and an empty
// third method. Without the prefix the line ends its work after the three numbers, and mrt keeps
// its default.
bool ParsePermutationLine(const char* line, PERMUTATIONLINE* out)
{
    *out = PERMUTATIONLINE();
    if (!line)
        return false;
    const bool mrt = std::strncmp(line, "mrt:", 4) == 0;
    const char* text = mrt ? line + 4 : line;
    char name[256];
    unsigned vertex = 0, light = 0, pixel = 0;
    int consumed = 0;
    // %n is not counted in sscanf's result, so a full match is 4, not 5. It leaves in consumed the
    // offset just past the pixel number, counted from text and not from line. The width 255 leaves
    // room in name for the closing zero.
    if (std::sscanf(text, "%255s %u %u %u%n", name, &vertex, &light, &pixel, &consumed) != 4)
        return false;
    // These fields are filled before the method list is checked, so a false return further down
    // can leave a half-filled result. Callers must go by the return value.
    out->name = name;
    out->key.vertex = vertex;
    out->key.light = light;
    out->key.pixel = pixel;
    if (!mrt)
        return true;
    // " (a|b|c)": the parenthesised text is one word; its last character, the ')', is dropped.
    const char* p = text + consumed;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '(')
        return false;
    ++p;
    const char* end = p;
    // White space ends the word even inside the parentheses. "(a| b)" is read as "a|": the missing
    // parenthesis is logged, the first method is a and the second is empty.
    while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
        ++end;
    if (end > p && end[-1] == ')') {
        --end;
    } else {
        // Only logged: the line is still accepted, with the whole word taken as the method list.
        ERRORLOG::LogError("%s> No closing parenthesis:%s", "APISHADERMANAGER::LoadShaders", line);
    }
    out->mrt = true;
    // Positions matter, so an empty entry keeps its slot: "(a||c)" sets the first and third
    // methods. p may equal end after a closing bar, which gives one last empty entry. A fourth
    // entry is ignored.
    for (int32_t t = 0; t < 3 && p <= end; ++t) {
        const char* bar = static_cast<const char*>(std::memchr(p, '|', size_t(end - p)));
        const char* stop = bar ? bar : end;
        CopyBounded(p, stop, 127, &out->methods[t]);
        if (!bar)
            break;
        p = bar + 1;
    }
    return true;
}

// ---- manager ----

APISHADERMANAGER::APISHADERMANAGER(const RESOURCEKIND& kind)
{
    hasTemplateFile = kind.hasTemplateFile;
    if (hasTemplateFile)
        SetTemplateFileName(kind.typeName);
}

APISHADERMANAGER::~APISHADERMANAGER()
{
    // Sources first, then the templates (the base destructor).
    m_sources.clear();
}

int32_t APISHADERMANAGER::GetTypeId() const { return runner::APISHADERMASTER.id; }

APISHADERMASTER* APISHADERMANAGER::GetProgram(const char* name)
{
    // Never made on demand: an unknown name finds none.
    return dynamic_cast<APISHADERMASTER*>(FindMaster(name));
}

// Every program is invalidated: its compiled permutations go.
void APISHADERMANAGER::InvalidateAll()
{
    VSK_ASSERT(OnMainThread(), "programs invalidated off the main thread");
    // The list is walked through the base type, and the cast passes over a master that is not a
    // shader program.
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (auto* p = dynamic_cast<APISHADERMASTER*>(m))
            p->Invalidate();
}

// The pointer returned belongs to the entry in m_sources. A reload of the same path replaces that
// text, so a pointer from an earlier call must not be used afterwards.
const char* APISHADERMANAGER::GetShaderSource(const char* path, size_t* size, bool reload)
{
    if (!path)
        return nullptr;
    if (!reload) {
        auto it = m_sources.find(path);
        if (it != m_sources.end()) {
            if (size)
                *size = it->second.size;
            return it->second.text.data();
        }
    }
    // Loaded into a local first, so a failed reload leaves the stored text in place. A failure is
    // not remembered: the next call tries the file again.
    SHADERFILE file;
    if (!file.Load(path))
        return nullptr;
    SHADERFILE& stored = m_sources[path] = std::move(file);
    if (size)
        *size = stored.size;
    return stored.text.data();
}

namespace {

// A built-in program: its name, entry function, source file and stage. The sources are compiled
// from the engine's own texts when the data has no such file.
struct BUILTINPROGRAM {
    const char* name;
    const char* entry;
    const char* file;
    int32_t type;
};

constexpr int32_t kVS = APISHADERMASTER::kVertexShader;
constexpr int32_t kPS = APISHADERMASTER::kPixelShader;

// Give each row its own name. A second row with a name already used would find the first row's
// program in AddVossikShader and be handled like one from the data files, with its own entry and
// stage ignored.
const BUILTINPROGRAM kBuiltInPrograms[] = {
    {"composite/vs", "main_VS", "dxshaders/composite.sha", kVS},
    {"composite/ps", "main_PS", "dxshaders/composite.sha", kPS},
    {"multilayer/vs", "main_VS", "dxshaders/multilayer.sha", kVS},
    {"multilayer/ps", "main_PS", "dxshaders/multilayer.sha", kPS},
    {"simple/vs", "main_VS", "dxshaders/simple.sha", kVS},
    {"simple/ps", "main_PS", "dxshaders/simple.sha", kPS},
    {"bloom3/filterscreen_vs", "vsFilterScreen", "dxshaders/bloom3.sha", kVS},
    {"bloom3/filterscreen_ps", "psFilterScreen", "dxshaders/bloom3.sha", kPS},
    {"bloom3/gaussian_vs", "vsGaussianBlur", "dxshaders/bloom3.sha", kVS},
    {"bloom3/gaussian_ps", "psGaussianBlur", "dxshaders/bloom3.sha", kPS},
    {"bloom3/render_vs", "vsRenderBloom", "dxshaders/bloom3.sha", kVS},
    {"bloom3/render_ps", "psRenderBloom", "dxshaders/bloom3.sha", kPS},
    {"kawase_bloom/vs", "main_VS", "dxshaders/kawase_bloom.sha", kVS},
    {"kawase_bloom/ps", "main_PS", "dxshaders/kawase_bloom.sha", kPS},
    {"kawase_bloom/BrightPass_vs", "BrightPass_VS", "dxshaders/kawase_bloom.sha", kVS},
    {"kawase_bloom/BrightPass_ps", "BrightPass_PS", "dxshaders/kawase_bloom.sha", kPS},
    {"kawase_bloom/Final_vs", "mainFinal_VS", "dxshaders/kawase_bloom.sha", kVS},
    {"kawase_bloom/Final_ps", "FinalPass_PS", "dxshaders/kawase_bloom.sha", kPS},
    {"motionblur/vs", "main_VS", "dxshaders/motion_blur.sha", kVS},
    {"motionblur/ps", "main_PS", "dxshaders/motion_blur.sha", kPS},
    {"simple/RS_vs", "main_VS", "dxshaders/copy_video.sha", kVS},
    {"simple/RS_ps", "main_PS", "dxshaders/copy_video.sha", kPS},
    {"DOF/DOF_VS", "DOF_VS", "dxshaders/DepthOfField.sha", kVS},
    {"DOF/DOF_PS", "DOF_PS", "dxshaders/DepthOfField.sha", kPS},
    {"DOF/OBJ_VS", "Object_VS", "dxshaders/DepthOfField.sha", kVS},
    {"DOF/OBJ_PS", "Object_PS", "dxshaders/DepthOfField.sha", kPS},
    {"ShadowMap/VS", "Object_VS", "dxshaders/ShadowMap.sha", kVS},
    {"ShadowMap/PS", "Object_PS", "dxshaders/ShadowMap.sha", kPS},
    {"ShadowMap/debug_vs", "main_VS", "dxshaders/shadowmap_debug.sha", kVS},
    {"ShadowMap/debug_ps", "main_PS", "dxshaders/shadowmap_debug.sha", kPS},
    {"ShadowMap/frustum_ps", "frustum_PS", "dxshaders/shadowmap_debug.sha", kPS},
    {"common/copy_vs", "main_VS", "dxshaders/shadowmap_debug.sha", kVS},
    {"common/copy_ps", "main_copy_PS", "dxshaders/shadowmap_debug.sha", kPS},
    // The post-effect passes' material programs and the game's edge pass.
    {"bloom/bloom_vs", "bloom_VS", "dxshaders/postfx.sha", kVS},
    {"bloom/bloom_ps", "bloom_PS", "dxshaders/postfx.sha", kPS},
    {"focusblur/blur_vs", "blur_VS", "dxshaders/postfx.sha", kVS},
    {"focusblur/blur_ps", "blur_PS", "dxshaders/postfx.sha", kPS},
    {"bloom3/focus_vs", "focus_VS", "dxshaders/postfx.sha", kVS},
    {"bloom3/focus_ps", "focus_PS", "dxshaders/postfx.sha", kPS},
    {"vfx/fullScreenVS", "fullScreenVS", "dxshaders/vfx.sha", kVS},
    {"vfx/gridRenderPS", "gridRenderPS", "dxshaders/vfx.sha", kPS},
};

} // namespace

void APISHADERMANAGER::AddVossikShader(const char* name, const char* entry, const char* fallback, const char* file,
                                       int32_t type)
{
    // A program has two source file names, and a built-in one uses the same file for both. These
    // copies hold the names to test below, whichever side they come from.
    std::string code2 = file, code3 = file;
    APISHADERMASTER* program = GetProgram(name);
    if (program) {
        // Defined by the data files: its own files are tested, its attributes kept.
        if (*program->GetCode2())
            code2 = program->GetCode2();
        if (*program->GetCode3())
            code3 = program->GetCode3();
    } else {
        program = dynamic_cast<APISHADERMASTER*>(CreateMaster(name));
        if (!program)
            return;
        AddMaster(program);
        program->SetNative(true);
        program->SetFunctionEntryName(entry);
        program->SetShaderType(type);
        program->SetCode2(file);
        program->SetCode3(file);
    }
    const std::string art = GetArtFolder();
    // One of the two files is enough to go without the fallback text. The folder and the file name
    // are joined as they stand, with no separator added.
    if (!DataFileExists((art + code2).c_str()) && !DataFileExists((art + code3).c_str()))
        program->SetFallbackSource(fallback);
}

void APISHADERMANAGER::CreateBuiltInPrograms()
{
    // Programs from the data files keep their attributes only if they are in the list before this
    // loop runs. Otherwise a built-in program is made under that name.
    for (const BUILTINPROGRAM& p : kBuiltInPrograms)
        AddVossikShader(p.name, p.entry, BuiltInShaderSource(p.file), p.file, p.type);
    m_loaded = true;
}

// ---- start-up files ----

bool APISHADERMANAGER::LoadShaders(const char* folder)
{
    // The folder is recorded before loading, so it stays in the list even when the load returns
    // false. The overload with a suffix does not record it.
    m_sets.emplace_back(folder ? folder : "");
    return LoadShaders(folder, nullptr);
}

bool APISHADERMANAGER::LoadShaders(const char* folder, const char* suffix)
{
    RENDERER* renderer = CurrentRenderer();
    // A renderer of another type passes this test with renderer null. The load then goes on
    // without suspending, and the cache must carry zero for both tags.
    if (!g_Renderer || !CheckShaderVersion())
        return false;
    // The cache: read whole, with rendering suspended while its programs are made.
    const std::string cachePath = GetCacheFileName(folder, suffix);
    if (std::unique_ptr<FILELOADER> file = OpenDataFile(cachePath.c_str())) {
        const int size = file->GetSize();
        const uint8_t* bytes = size > 0 ? file->GetFileInBuffer() : nullptr;
        if (bytes) {
            if (renderer)
                renderer->SuspendRendering();
            // The result is not used: a rejected or broken cache does not fail the load, and the
            // permutation list is still read. The call sits between suspend and resume, so its
            // early returns cannot skip the resume.
            ReadShaderCache(bytes, size_t(size));
            if (renderer)
                renderer->ResumeRendering();
        }
        file->Close();
    }
    m_loaded = true;
    ReadPermutationList(GetListFileName(folder, suffix).c_str());
    return true;
}

// Cache layout: tag, sub-tag (both must match the renderer, else the cache is ignored), program
// count, then per program a name length, the name, and the program's own data.
bool APISHADERMANAGER::ReadShaderCache(const uint8_t* data, size_t size)
{
    static const char* const kWhere = "APISHADERMANAGER::LoadShaders";
    RENDERER* renderer = CurrentRenderer();
    SHADERCACHEREADER reader(data, size);
    uint32_t tag = 0, subTag = 0, count = 0;
    if (!reader.ReadU32(&tag) || !reader.ReadU32(&subTag))
        return false;
    const uint32_t wantTag = renderer ? renderer->GetShaderCacheTag() : 0;
    const uint32_t wantSubTag = renderer ? renderer->GetShaderCacheSubTag() : 0;
    if (tag != wantTag || subTag != wantSubTag || reader.AtEnd() || !reader.ReadU32(&count))
        return false;
    // The header takes 12 bytes, so a first program named "simple/vs" has its length at 12, its
    // name at 16 and its own data from 25. No record stores the size of that data, so after an
    // error the next record cannot be found and the loop stops. Programs already read are kept,
    // and the result is still true.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!reader.ReadU32(&length)) {
            ERRORLOG::LogError("%s> Cache cut short at program %u", kWhere, i);
            break;
        }
        if (length == 0 || length > kMaxCacheName) {
            ERRORLOG::LogError("%s> Bad name length:%u (program %u)", kWhere, length, i);
            break;
        }
        const uint8_t* bytes = reader.ReadBytes(length);
        if (!bytes) {
            ERRORLOG::LogError("%s> Cache cut short at program %u", kWhere, i);
            break;
        }
        // The name ends at its zero byte, or at the field's end when it has none.
        const std::string name(reinterpret_cast<const char*>(bytes),
                               strnlen(reinterpret_cast<const char*>(bytes), length));
        // The cache only fills programs that exist, so they must be made before it is read.
        APISHADERMASTER* program = GetProgram(name.c_str());
        if (!program) {
            ERRORLOG::LogError("%s> Loading file shader Master:%s not found", kWhere, name.c_str());
            break;
        }
        // The program reads from the same reader, and the next name length is taken from wherever
        // it stops.
        if (!program->LoadShaders(reader))
            break;
    }
    return true;
}

// Output methods named in the line are looked up among the renderer's; unknown ones stay default.
void APISHADERMANAGER::ApplyPermutationLine(const PERMUTATIONLINE& line)
{
    SHADERKEY key = line.key;
    if (line.mrt) {
        static const std::vector<std::string> kNone;
        RENDERER* renderer = CurrentRenderer();
        const std::vector<std::string>& methods = renderer ? renderer->mrtOutputNames : kNone;
        // The lookup gives a position counted from 1, with 0 for not found, while the key stores
        // it from 0: a result of 3 is stored as 2.
        for (int32_t t = 0; t < 3; ++t)
            if (const int32_t method = FindMrtOutputMethod(methods, line.methods[t].c_str()))
                key.SetMrtOutputMethod(t, uint32_t(method - 1));
    }
    // Done after the output methods are set, so the adjustment sees the complete key and
    // Precompile gets the adjusted one.
    AdjustKey(key);
    APISHADERMASTER* program = GetProgram(line.name.c_str());
    if (!program) {
        ERRORLOG::LogError("%s> No master!:%s", "APISHADERMANAGER::LoadShaders", line.name.c_str());
        return;
    }
    program->Precompile(key, 0);
}

void APISHADERMANAGER::ReadPermutationList(const char* path)
{
    // The list is optional: without the file nothing is precompiled here and nothing is logged.
    std::unique_ptr<FILELOADER> file = OpenDataFile(path);
    if (!file)
        return;
    char line[1024];
    while (file->ReadLine(line, int(sizeof line))) {
        PERMUTATIONLINE parsed;
        // A line that does not parse, such as a blank one or one with fewer than three numbers, is
        // passed over and reading goes on.
        if (ParsePermutationLine(line, &parsed))
            ApplyPermutationLine(parsed);
    }
    file->Close();
}

} // namespace vossik
