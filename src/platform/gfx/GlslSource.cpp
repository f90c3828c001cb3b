// GLSL texts as the OpenGL back end compiles them: the version line checked, macros and includes
// expanded, uniforms and attribute locations listed.
#include "platform/gfx/GlslSource.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace vossik {

// Attribute slot i of every program: the name a text declares for it and the slot GL binds it to.
// The order matches GlslAttributeLocation below.
const char* const kGlslAttributeNames[16] = {
    "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",    "COLOR0",    "COLOR1",    "TANGENT",   "BINORMAL",
    "TEXCOORD0", "TEXCOORD1",  "TEXCOORD2",    "TEXCOORD3", "TEXCOORD4", "TEXCOORD5", "TEXCOORD6", "TEXCOORD7"};

namespace {

// Every text must start with this line; it is written again at the head of the prepared text,
// above the macros, as GLSL wants the version first.
constexpr std::string_view kVersionLine = "#version 330 core";
// Includes may nest this deep; a file that includes itself fails here rather than looping.
constexpr int kMaxIncludeDepth = 8;

// These are the D3D declaration usage values the renderer puts in its vertex declarations.
// Declaration usage codes.
constexpr uint8_t kUsagePosition = 0;
constexpr uint8_t kUsageBlendWeight = 1;
constexpr uint8_t kUsageBlendIndices = 2;
constexpr uint8_t kUsageNormal = 3;
constexpr uint8_t kUsageTexCoord = 5;
constexpr uint8_t kUsageTangent = 6;
constexpr uint8_t kUsageBinormal = 7;
constexpr uint8_t kUsageColor = 10;

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(uint8_t(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(uint8_t(s.back())))
        s.remove_suffix(1);
    return s;
}

bool IsIdentifier(const char* s)
{
    if (!s || !(std::isalpha(uint8_t(*s)) || *s == '_'))
        return false;
    for (; *s; ++s)
        if (!std::isalnum(uint8_t(*s)) && *s != '_')
            return false;
    return true;
}

// Parses `#include "x"` or `#include <x>`; false when the line is not an include.
bool ParseInclude(std::string_view line, bool* system, std::string* name)
{
    line = Trim(line);
    if (line.empty() || line.front() != '#')
        return false;
    line = Trim(line.substr(1));
    if (line.substr(0, 7) != "include")
        return false;
    line = Trim(line.substr(7));
    if (line.size() < 2)
        return false;
    const char close = line.front() == '"' ? '"' : line.front() == '<' ? '>' : 0;
    const size_t end = close ? line.find(close, 1) : std::string_view::npos;
    if (end == std::string_view::npos)
        return false;
    *system = close == '>';
    *name = std::string(line.substr(1, end - 1));
    return true;
}

// Copies the text line by line, replacing each include line with the expanded body the callback
// returns. Lines keep their order, and every line ends in a newline in the output.
bool ExpandIncludes(std::string_view text, const GLSLINCLUDE& include, int depth, std::string* out,
                    std::string* error)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        bool system = false;
        std::string name;
        if (!ParseInclude(line, &system, &name)) {
            out->append(line);
            out->push_back('\n');
            continue;
        }
        std::string body;
        if (depth >= kMaxIncludeDepth) {
            *error = "include nested too deeply: " + name;
            return false;
        }
        if (!include || !include(system, name, &body)) {
            *error = "cannot open include file: " + name;
            return false;
        }
        if (!ExpandIncludes(body, include, depth + 1, out, error))
            return false;
    }
    return true;
}

// Appended to pixel stages that write oC0, so the fixed alpha test works for every program.
const char* AlphaTestEpilogue()
{
    // vk_AlphaFunc holds the comparison code 1..8 (never .. always); the alpha is compared as the
    // 8-bit value a target would store.
    return "uniform int vk_AlphaFunc;\n"
           "uniform float vk_AlphaRef;\n"
           "bool vk_AlphaPasses(float a)\n"
           "{\n"
           "    a = floor(clamp(a, 0.0, 1.0) * 255.0 + 0.5);\n"
           "    switch (vk_AlphaFunc) {\n"
           "    case 1: return false;\n"
           "    case 2: return a < vk_AlphaRef;\n"
           "    case 3: return a == vk_AlphaRef;\n"
           "    case 4: return a <= vk_AlphaRef;\n"
           "    case 5: return a > vk_AlphaRef;\n"
           "    case 6: return a != vk_AlphaRef;\n"
           "    case 7: return a >= vk_AlphaRef;\n"
           "    default: return true;\n"
           "    }\n"
           "}\n";
}

} // namespace

bool PrepareGlsl(std::string_view source, const GLSLMACRO* macros, const GLSLINCLUDE& include, const char* entry,
                 GLSLSTAGE stage, std::string* out, std::string* error)
{
    out->clear();
    error->clear();
    const size_t firstEnd = source.find('\n');
    const std::string_view first = source.substr(0, firstEnd);
    if (Trim(first) != kVersionLine) {
        *error = kGlslNotGlsl;
        return false;
    }
    // The entry is called from the generated main, so it must be a plain name and not main itself.
    if (!IsIdentifier(entry) || std::string_view(entry) == "main") {
        *error = "entry function is not a name other than main";
        return false;
    }
    out->append(kVersionLine);
    out->push_back('\n');
    for (const GLSLMACRO* m = macros; m && m->name; ++m) {
        if (!IsIdentifier(m->name)) {
            *error = std::string("macro name is not an identifier: ") + m->name;
            return false;
        }
        *out += "#define " + std::string(m->name) + " " + (m->definition ? m->definition : "1") + "\n";
    }
    const std::string_view body = firstEnd == std::string_view::npos ? std::string_view() : source.substr(firstEnd + 1);
    if (!ExpandIncludes(body, include, 0, out, error))
        return false;
    // The vertex main runs the entry, works out the clip distances in the clip space the renderer
    // wrote, and then flips y (targets store rows from the top) and maps z from 0..w to -w..w.
    if (stage == GLSLSTAGE::Vertex) {
        // User clip planes cut in the original's clip space, before the y and z changes.
        *out += "uniform vec4 vk_ClipPlane[6];\n"
                "out float gl_ClipDistance[6];\n"
                "void main()\n{\n    " +
                std::string(entry) +
                "();\n    for (int i = 0; i < 6; ++i)\n"
                "        gl_ClipDistance[i] = dot(gl_Position, vk_ClipPlane[i]);\n"
                "    gl_Position.y = -gl_Position.y;\n"
                "    gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n}\n";
    } else {
        // The pixel main discards what fails the alpha test; a stage that writes no colour has nothing
        // to test.
        const bool writesColour = out->find("oC0") != std::string::npos;
        if (writesColour)
            *out += AlphaTestEpilogue();
        *out += "void main()\n{\n    " + std::string(entry) + "();\n";
        if (writesColour)
            *out += "    if (!vk_AlphaPasses(oC0.a))\n        discard;\n";
        *out += "}\n";
    }
    return true;
}

// ---- the constant table ----

namespace {

// Tokens of GLSL text without comments; preprocessor lines are kept apart as integer defines.
// Sections that #ifdef, #ifndef and #else switch off give no tokens (a text often holds both
// stages, each in its own section), so that a stage lists only the uniforms it declares.
struct TOKENS {
    std::vector<std::string> list;
    std::map<std::string, long> defines;
    std::map<std::string, bool> defined;
    // One entry per open conditional: whether its current branch is on, and whether the text
    // around it is.
    std::vector<std::pair<bool, bool>> sections;
    bool Active() const { return sections.empty() || (sections.back().first && sections.back().second); }
};

std::string DirectiveName(std::string_view line)
{
    line = Trim(line);
    size_t n = 0;
    while (n < line.size() && (std::isalnum(uint8_t(line[n])) || line[n] == '_'))
        ++n;
    return std::string(line.substr(0, n));
}

// Keeps the conditional stack and the integer defines array sizes use. Directives inside a
// switched-off section only move the stack; their defines do not count.
void ReadDirective(std::string_view line, TOKENS* t)
{
    line = Trim(line.substr(1));
    // A directive word matches only as a whole word: "ifdef" must not be read as "if".
    auto word = [&](std::string_view w) {
        return line.substr(0, w.size()) == w && (line.size() == w.size() || !std::isalnum(uint8_t(line[w.size()])));
    };
    const bool outer = t->Active();
    if (word("ifdef") || word("ifndef")) {
        const bool negate = word("ifndef");
        const bool has = t->defined.count(DirectiveName(line.substr(negate ? 6 : 5))) != 0;
        t->sections.emplace_back(has != negate, outer);
        return;
    }
    if (word("if")) { // expressions are not evaluated: the section counts as on
        t->sections.emplace_back(true, outer);
        return;
    }
    // An elif is taken as on, as its expression is not evaluated either.
    if (word("else") || word("elif")) {
        if (!t->sections.empty())
            t->sections.back().first = word("elif") ? true : !t->sections.back().first;
        return;
    }
    if (word("endif")) {
        if (!t->sections.empty())
            t->sections.pop_back();
        return;
    }
    if (!outer)
        return;
    if (word("undef")) {
        const std::string name = DirectiveName(line.substr(5));
        t->defined.erase(name);
        t->defines.erase(name);
        return;
    }
    if (!word("define"))
        return;
    line = Trim(line.substr(6));
    const std::string name = DirectiveName(line);
    t->defined[name] = true;
    // Only defines whose whole value is an integer are kept, for array lengths like [MAX_BONES].
    const std::string value(Trim(line.substr(name.size())));
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 0);
    if (!value.empty() && end && *end == 0)
        t->defines[name] = v;
}

// Splits the text into words and single characters, dropping comments and whitespace. A word
// holds letters, digits, underscores and dots, so "1.0" or "a.xyz" stay one token.
TOKENS Tokenise(std::string_view s)
{
    TOKENS t;
    size_t i = 0;
    bool lineStart = true;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (std::isspace(uint8_t(c))) {
            ++i;
        // A # that opens a line is a directive: the rest of the line goes to ReadDirective.
        } else if (c == '#' && lineStart) {
            const size_t end = std::min(s.find('\n', i), s.size());
            ReadDirective(s.substr(i, end - i), &t);
            i = end;
        } else if (s.substr(i, 2) == "//") {
            i = std::min(s.find('\n', i), s.size());
        } else if (s.substr(i, 2) == "/*") {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else if (std::isalnum(uint8_t(c)) || c == '_') {
            size_t n = i;
            while (n < s.size() && (std::isalnum(uint8_t(s[n])) || s[n] == '_' || s[n] == '.'))
                ++n;
            if (t.Active())
                t.list.emplace_back(s.substr(i, n - i));
            i = n;
            lineStart = false;
        } else {
            if (t.Active())
                t.list.emplace_back(1, c);
            ++i;
            lineStart = false;
        }
    }
    return t;
}

// Float4 slots and components per slot of a type; slots 0 for a type without registers.
void TypeShape(const std::string& type, uint32_t* slots, uint32_t* columns, bool* matrix)
{
    *matrix = false;
    *slots = 1;
    *columns = 4;
    if (type == "float")
        *columns = 1;
    else if (type == "vec2")
        *columns = 2;
    else if (type == "vec3")
        *columns = 3;
    else if (type == "vec4")
        *columns = 4;
    else if (type == "mat4") {
        *slots = 4;
        *matrix = true;
    } else
        *slots = 0;
}

// The length of an array declarator at *i (moving past it), 1 when there is none and 0 for a
// length that is not a known number in 1..256; such a constant is left out of the table.
long ArrayLength(const TOKENS& t, size_t* i)
{
    if (*i >= t.list.size() || t.list[*i] != "[")
        return 1;
    long n = 0;
    if (*i + 2 < t.list.size() && t.list[*i + 2] == "]") {
        const std::string& v = t.list[*i + 1];
        auto it = t.defines.find(v);
        n = it != t.defines.end() ? it->second : std::strtol(v.c_str(), nullptr, 0);
        *i += 3;
    }
    return n > 0 && n <= 256 ? n : 0;
}

} // namespace

std::vector<GLSLCONSTANT> ListGlslConstants(std::string_view text)
{
    const TOKENS t = Tokenise(text);
    std::vector<GLSLCONSTANT> table;
    uint32_t nextRegister = 0;
    uint32_t unitsTaken = 0;
    int depth = 0;
    for (size_t i = 0; i < t.list.size(); ++i) {
        const std::string& tok = t.list[i];
        // Only uniforms outside any braces count; the depth also skips uniform blocks' members.
        depth += tok == "{" ? 1 : tok == "}" ? -1 : 0;
        if (depth != 0 || tok != "uniform" || i + 2 >= t.list.size())
            continue;
        size_t k = i + 1;
        while (k < t.list.size() && (t.list[k] == "lowp" || t.list[k] == "mediump" || t.list[k] == "highp"))
            ++k;
        if (k + 1 >= t.list.size() || t.list[k + 1] == "{")
            continue; // a uniform block: not a register constant
        const std::string type = t.list[k++];
        const bool sampler = type.find("sampler") != std::string::npos;
        uint32_t slots = 0, columns = 4;
        bool matrix = false;
        TypeShape(type, &slots, &columns, &matrix);
        while (k < t.list.size() && t.list[k] != ";") {
            GLSLCONSTANT c;
            c.name = t.list[k++];
            const long length = ArrayLength(t, &k);
            if (c.name.rfind("vk_", 0) != 0 && length > 0 && (sampler || slots > 0)) {
                c.sampler = sampler;
                c.compare = sampler && type.find("Shadow") != std::string::npos;
                c.columns = columns;
                c.matrix = matrix;
                // A sampler named s<N> (N below 16) goes to unit N; any other takes the lowest unit still free.
                if (sampler) {
                    const bool named = c.name.size() >= 2 && c.name[0] == 's' &&
                                       c.name.find_first_not_of("0123456789", 1) == std::string::npos;
                    const unsigned long n = named ? std::strtoul(c.name.c_str() + 1, nullptr, 10) : 16;
                    c.unit = n < 16 ? uint32_t(n) : 0;
                    if (n >= 16)
                        while (c.unit < 15 && (unitsTaken >> c.unit & 1))
                            ++c.unit;
                    unitsTaken |= 1u << c.unit;
                } else {
                    c.registerIndex = nextRegister;
                    c.registerCount = slots * uint32_t(length);
                    nextRegister += c.registerCount;
                }
                table.push_back(c);
            }
            while (k < t.list.size() && t.list[k] != "," && t.list[k] != ";")
                ++k; // an initialiser or a malformed declarator
            if (k < t.list.size() && t.list[k] == ",")
                ++k;
        }
        i = k;
    }
    return table;
}

// The attribute slot of a declaration usage and index, or -1 when no program reads it.
int GlslAttributeLocation(uint8_t usage, uint8_t usageIndex)
{
    switch (usage) {
    case kUsagePosition: return usageIndex == 0 ? 0 : -1;
    case kUsageBlendWeight: return usageIndex == 0 ? 1 : -1;
    case kUsageBlendIndices: return usageIndex == 0 ? 2 : -1;
    case kUsageNormal: return usageIndex == 0 ? 3 : -1;
    case kUsageColor: return usageIndex < 2 ? 4 + usageIndex : -1;
    case kUsageTangent: return usageIndex == 0 ? 6 : -1;
    case kUsageBinormal: return usageIndex == 0 ? 7 : -1;
    case kUsageTexCoord: return usageIndex < 8 ? 8 + usageIndex : -1;
    default: return -1;
    }
}

} // namespace vossik
