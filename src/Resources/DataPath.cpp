/*
 * Puts data paths into one comparable form by folding case and separators, then cancelling ".."
 * components in place.
 */
#include "Resources/DataPath.h"

#include "core/ErrorLog.h"

#include <string_view>

namespace vossik {

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
} // namespace

bool ResolvePathDots(std::string& path)
{
    int pending = 0;
    size_t cutEnd = 0; // end of the rightmost pending ".." component, its separator included
    size_t end = path.size();
    for (;;) {
        size_t start = end;
        while (start > 0 && !IsSeparator(path[start - 1]))
            --start;
        const bool separatorFollows = end < path.size();
        const std::string_view component(path.data() + start, end - start);
        if (component == ".." && separatorFollows) {
            // Only the rightmost of several pending ".." sets the cut, so a run of them goes in
            // one erase.
            if (pending++ == 0)
                cutEnd = end + 1;
        } else if (pending > 0 && --pending == 0) {
            // In "a/b/../c" the ".." sets cutEnd to 7 and "b" starts at 2, so five characters go
            // and "a/c" is left.
            path.erase(start, cutEnd - start);
        }
        if (start == 0)
            break;
        end = start - 1;
    }
    if (pending > 0) {
        ERRORLOG::LogError("invalid path, has more '..' than folders! %s", path.c_str());
        return false;
    }
    return true;
}

bool NormalizeDataPath(const std::string& path, std::string& out)
{
    // The cut comes before ".." is resolved, so the limit also counts components that later
    // vanish.
    out.assign(path, 0, kMaxDataPath);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
    }
    return ResolvePathDots(out);
}

} // namespace vossik
