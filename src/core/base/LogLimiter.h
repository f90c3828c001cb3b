#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vossik {

// Keeps a flood of reports from flooding the error log. A line the log has not had within the
// last interval is written at once; the same line again within the interval is only counted, and
// once the interval has passed the count comes out as one line, the text followed by
// " (repeated N times)" (" (repeated once)" for one). A line that stops coming is forgotten after
// one quiet interval, so it is written at once when it comes back. At most kLines lines are
// followed at a time: a new line beyond them is not written but counted with the others beyond,
// and that count comes out once an interval as "N more lines not written" (so a flood of lines
// that all differ writes at most kLines of them and one count an interval). Counts fall due by
// the clock: Pump, called often (each frame), writes them when no other line comes to do it.
// Not thread-safe: the log calls it under its own lock.
class LOGLIMITER {
public:
    static constexpr size_t kLines = 64;
    using Write = std::function<void(const std::string& line)>;

    explicit LOGLIMITER(double interval = 1.0) : m_interval(interval) {}

    // The report `text` at `now` seconds (any steady clock): writes what is due now, the counts
    // of lines whose interval has passed first, then the text itself unless it is counted.
    void Report(std::string_view text, double now, const Write& write);
    // Writes the counts whose interval has passed by `now` and forgets the lines that were quiet.
    void Pump(double now, const Write& write);
    // Writes every count still held (at the end of a run) and forgets every line.
    void Flush(const Write& write);
    // When the next interval ends (a count may fall due, or a line be forgotten); infinity
    // when nothing is followed.
    double NextDue() const { return m_nextDue; }

private:
    struct LINE {
        std::string text;
        double since = 0.0;    // when the interval began: its line or count was written then
        uint64_t repeats = 0;  // reports counted and not yet written
    };
    static void WriteCount(const LINE& line, const Write& write);
    void WriteUnfollowed(const Write& write);

    double m_interval;
    std::vector<LINE> m_lines;
    std::vector<uint64_t> m_hashes; // of m_lines' texts, in their order: one pass finds a line
    uint64_t m_unfollowed = 0;      // reports of lines beyond kLines, not yet written as a count
    double m_unfollowedSince = 0.0; // when the first of them came
    double m_nextDue = std::numeric_limits<double>::infinity();
};

} // namespace vossik
