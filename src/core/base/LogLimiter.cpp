// Counts repeated lines of the error log and writes them once per interval.
#include "core/base/LogLimiter.h"

#include <algorithm>

namespace vossik {

namespace {
uint64_t HashOf(const std::string& text)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}
} // namespace

void LOGLIMITER::WriteCount(const LINE& line, const Write& write)
{
    if (line.repeats == 1)
        write(line.text + " (repeated once)");
    else if (line.repeats > 1)
        write(line.text + " (repeated " + std::to_string(line.repeats) + " times)");
}

// Steps: lines whose interval passed write their count and begin a new one, or are forgotten when
// nothing came; then the text is counted when its line is followed, else written and followed.
void LOGLIMITER::Report(const std::string& text, double now, const Write& write)
{
    for (size_t i = 0; i < m_lines.size();) {
        LINE& l = m_lines[i];
        if (now - l.since < m_interval) {
            ++i;
        } else if (l.repeats == 0) {
            m_lines.erase(m_lines.begin() + long(i));
        } else {
            WriteCount(l, write);
            l.since = now;
            l.repeats = 0;
            ++i;
        }
    }
    const uint64_t hash = HashOf(text);
    for (LINE& l : m_lines)
        if (l.hash == hash && l.text == text) {
            ++l.repeats;
            return;
        }
    if (m_lines.size() >= kLines) {
        auto oldest = std::min_element(m_lines.begin(), m_lines.end(),
                                       [](const LINE& a, const LINE& b) { return a.since < b.since; });
        WriteCount(*oldest, write);
        m_lines.erase(oldest);
    }
    write(text);
    m_lines.push_back({text, hash, now, 0});
}

void LOGLIMITER::Flush(const Write& write)
{
    for (const LINE& l : m_lines)
        WriteCount(l, write);
    m_lines.clear();
}

} // namespace vossik
