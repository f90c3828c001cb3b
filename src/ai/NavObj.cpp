// Level geometry from a Wavefront OBJ text (its "v" and "f" lines) for building navigation meshes
// outside a level.
#include "ai/NavObj.h"

#include <charconv>
#include <string_view>

namespace vossik {

namespace {

// Skips spaces and tabs.
void SkipSpaces(std::string_view& s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
}

// The next blank-separated word of the line, taken off its front.
std::string_view Word(std::string_view& s)
{
    SkipSpaces(s);
    size_t n = 0;
    while (n < s.size() && s[n] != ' ' && s[n] != '\t')
        ++n;
    const std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

// from_chars reads in the "C" manner whatever the locale.
bool Number(std::string_view w, float& v)
{
    if (!w.empty() && w.front() == '+')
        w.remove_prefix(1);
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    return r.ec == std::errc() && r.ptr == w.data() + w.size() && v - v == 0.0f;
}

// A face corner "v", "v/t" or "v/t/n": its vertex number, counted from 1, or from the end when
// negative, among the vertices read so far.
bool Corner(std::string_view w, size_t vertexCount, uint16_t& index)
{
    const size_t slash = w.find('/');
    if (slash != std::string_view::npos)
        w = w.substr(0, slash);
    long long i = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), i);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || i == 0)
        return false;
    const long long resolved = i > 0 ? i - 1 : (long long)(vertexCount) + i;
    if (resolved < 0 || resolved >= (long long)(vertexCount))
        return false;
    index = uint16_t(resolved);
    return true;
}

} // namespace

bool ParseObjMesh(const char* text, size_t size, NAVSTATICMESH& out, std::string& error)
{
    out = NAVSTATICMESH();
    std::string_view rest(text, size);
    int lineNumber = 0;
    auto fail = [&](const char* what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (!rest.empty()) {
        ++lineNumber;
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view key = Word(line);
        if (key == "v") {
            if (out.verts.size() / 3 >= kObjMaxVertices)
                return fail("more than 65535 vertices");
            float xyz[3];
            for (float& c : xyz)
                if (!Number(Word(line), c))
                    return fail("a vertex needs three numbers");
            out.verts.insert(out.verts.end(), xyz, xyz + 3);
        } else if (key == "f") {
            std::vector<uint16_t> corners;
            for (std::string_view w = Word(line); !w.empty(); w = Word(line)) {
                uint16_t index;
                if (!Corner(w, out.verts.size() / 3, index))
                    return fail("a face corner names no vertex");
                corners.push_back(index);
            }
            if (corners.size() < 3)
                return fail("a face needs three corners");
            for (size_t i = 1; i + 1 < corners.size(); ++i)
                out.indices.insert(out.indices.end(), {corners[0], corners[i], corners[i + 1]});
        }
    }
    if (out.indices.empty()) {
        error = "no faces";
        return false;
    }
    return true;
}

} // namespace vossik
