// Counts repeated lines of the error log and writes them once per interval.
#include "core/base/LogLimiter.h"

#include <algorithm>
#include <cstring>

namespace vossik {

namespace {
// Eight bytes a step: a flood of lines that all differ is hashed line by line.
uint64_t HashOf(std::string_view text)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, text.data() + at, text.size() - at);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}
} // namespace

void LOGLIMITER::WriteCount(const LINE& line, const Write& write)
{
    if (line.repeats == 1)
        write(line.text + " (repeated once)");
    else if (line.repeats > 1)
        write(line.text + " (repeated " + std::to_string(line.repeats) + " times)");
}

void LOGLIMITER::WriteUnfollowed(const Write& write)
{
    if (m_unfollowed == 1)
        write("1 more line not written");
    else if (m_unfollowed > 1)
        write(std::to_string(m_unfollowed) + " more lines not written");
    m_unfollowed = 0;
}

// Lines whose interval passed write their count and begin a new one, or are forgotten when
// nothing came; the count of lines beyond the table comes out the same way. Between two due
// times nothing is looked at, so a report costs its hash and one pass over the table.
void LOGLIMITER::Pump(double now, const Write& write)
{
    if (now < m_nextDue)
        return;
    double next = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < m_lines.size();) {
        LINE& l = m_lines[i];
        if (now - l.since < m_interval) {
            next = std::min(next, l.since + m_interval);
            ++i;
        } else if (l.repeats == 0) {
            m_lines.erase(m_lines.begin() + long(i));
            m_hashes.erase(m_hashes.begin() + long(i));
        } else {
            WriteCount(l, write);
            l.since = now;
            l.repeats = 0;
            next = std::min(next, now + m_interval);
            ++i;
        }
    }
    if (m_unfollowed > 0) {
        if (now - m_unfollowedSince >= m_interval)
            WriteUnfollowed(write);
        else
            next = std::min(next, m_unfollowedSince + m_interval);
    }
    m_nextDue = next;
}

// Steps: what is due written first; then the text is counted when its line is followed, else
// written and followed, or, with the table full, counted with the lines beyond it.
void LOGLIMITER::Report(std::string_view text, double now, const Write& write)
{
    Pump(now, write);
    const uint64_t hash = HashOf(text);
    for (size_t i = 0; i < m_hashes.size(); ++i)
        if (m_hashes[i] == hash && m_lines[i].text == text) {
            ++m_lines[i].repeats;
            return;
        }
    if (m_lines.size() >= kLines) {
        if (m_unfollowed++ == 0) {
            m_unfollowedSince = now;
            m_nextDue = std::min(m_nextDue, now + m_interval);
        }
        return;
    }
    m_lines.push_back({std::string(text), now, 0});
    m_hashes.push_back(hash);
    write(m_lines.back().text);
    m_nextDue = std::min(m_nextDue, now + m_interval);
}

void LOGLIMITER::Flush(const Write& write)
{
    for (const LINE& l : m_lines)
        WriteCount(l, write);
    WriteUnfollowed(write);
    m_lines.clear();
    m_hashes.clear();
    m_nextDue = std::numeric_limits<double>::infinity();
}

} // namespace vossik
