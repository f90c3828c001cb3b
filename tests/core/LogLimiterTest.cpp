#include "core/base/LogLimiter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace vossik;

namespace {
struct REPORT {
    const char* text;
    double at;
};

std::vector<std::string> Written(LOGLIMITER& limiter, const std::vector<REPORT>& reports, bool flush)
{
    std::vector<std::string> written;
    const LOGLIMITER::Write write = [&](const std::string& line) { written.push_back(line); };
    for (const REPORT& r : reports)
        limiter.Report(r.text, r.at, write);
    if (flush)
        limiter.Flush(write);
    return written;
}
} // namespace

// What a one-second limiter writes for a run of reports (times in seconds).
TEST(LogLimiter, WritesEachLineOnceAnIntervalWithItsCount)
{
    struct CASE {
        const char* name;
        std::vector<REPORT> reports;
        bool flush;
        std::vector<std::string> written;
    } cases[] = {
        {"different lines are all written at once", {{"a", 0}, {"b", 0.1}, {"c", 0.1}}, false, {"a", "b", "c"}},
        {"a repeat within the interval is held", {{"a", 0}, {"a", 0.5}, {"a", 0.99}}, false, {"a"}},
        {"its count comes out with the first report after the interval",
         {{"a", 0}, {"a", 0.5}, {"a", 0.75}, {"b", 1.0}},
         false,
         {"a", "a (repeated 2 times)", "b"}},
        {"a steady flood gives one line a second with its count",
         {{"a", 0}, {"a", 0.25}, {"a", 0.5}, {"a", 0.75}, {"a", 1.0}, {"a", 1.25}, {"a", 1.5}, {"a", 1.75}, {"a", 2.0}},
         false,
         {"a", "a (repeated 3 times)", "a (repeated 4 times)"}},
        {"one repeat says once", {{"a", 0}, {"a", 0.5}, {"b", 1.5}}, false, {"a", "a (repeated once)", "b"}},
        {"a line that comes once an interval or less is always written", {{"a", 0}, {"a", 1.0}, {"a", 2.5}}, false,
         {"a", "a", "a"}},
        {"a count still held comes out at the flush", {{"a", 0}, {"b", 0.1}, {"a", 0.2}, {"a", 0.3}}, true,
         {"a", "b", "a (repeated 2 times)"}},
        {"a flush forgets every line", {{"a", 0}}, true, {"a"}},
        {"lines differing in one character are two lines", {{"peer 1", 0}, {"peer 2", 0.1}, {"peer 1", 0.2}}, true,
         {"peer 1", "peer 2", "peer 1 (repeated once)"}},
        {"a clock that goes back holds the line", {{"a", 5.0}, {"a", 4.0}}, true, {"a", "a (repeated once)"}},
    };
    for (const CASE& c : cases) {
        LOGLIMITER limiter(1.0);
        EXPECT_EQ(Written(limiter, c.reports, c.flush), c.written) << c.name;
    }
}

// The limiter follows at most kLines lines. The audit's flood of distinct lines slipped past the
// counting (a new line sent off the oldest, and every line was written): now a line beyond the
// table is counted with the others beyond it, and that count comes out once an interval; once
// the followed lines fall quiet they are forgotten and new lines are written again.
TEST(LogLimiter, AFloodOfDistinctLinesWritesAtMostATableOfThemAndACount)
{
    LOGLIMITER limiter(1.0);
    std::vector<std::string> written;
    const LOGLIMITER::Write write = [&](const std::string& line) { written.push_back(line); };
    // Ten thousand distinct lines within half a second.
    for (int i = 0; i < 10000; ++i)
        limiter.Report("line " + std::to_string(i), 0.00005 * i, write);
    ASSERT_EQ(written.size(), LOGLIMITER::kLines);
    EXPECT_EQ(written.back(), "line " + std::to_string(LOGLIMITER::kLines - 1));
    // A followed line is still counted; the count of the others comes out at the interval.
    limiter.Report("line 0", 0.6, write);
    limiter.Pump(0.9, write);
    EXPECT_EQ(written.size(), LOGLIMITER::kLines);
    limiter.Pump(1.0, write);
    ASSERT_EQ(written.size(), LOGLIMITER::kLines + 1);
    EXPECT_EQ(written[LOGLIMITER::kLines], "line 0 (repeated once)");
    limiter.Pump(1.0 + 0.00005 * LOGLIMITER::kLines, write); // the first line beyond came then
    ASSERT_EQ(written.size(), LOGLIMITER::kLines + 2);
    EXPECT_EQ(written[LOGLIMITER::kLines + 1], std::to_string(10000 - LOGLIMITER::kLines) + " more lines not written");
    // A second later the quiet lines are forgotten: a new one is written at once.
    limiter.Report("one more", 2.1, write);
    EXPECT_EQ(written.back(), "one more");
    limiter.Flush(write);
    EXPECT_EQ(written.back(), "one more");
}

// A count falls due with the clock: Pump writes it when no other line comes to bring it, once.
TEST(LogLimiter, PumpWritesACountWhenItFallsDue)
{
    LOGLIMITER limiter(1.0);
    std::vector<std::string> written;
    const LOGLIMITER::Write write = [&](const std::string& line) { written.push_back(line); };
    EXPECT_EQ(limiter.NextDue(), std::numeric_limits<double>::infinity());
    limiter.Report("a", 10.0, write);
    limiter.Report("a", 10.2, write);
    limiter.Report("a", 10.4, write);
    EXPECT_EQ(limiter.NextDue(), 11.0);
    limiter.Pump(10.99, write);
    EXPECT_EQ(written, std::vector<std::string>{"a"});
    limiter.Pump(11.01, write);
    EXPECT_EQ(written, (std::vector<std::string>{"a", "a (repeated 2 times)"}));
    limiter.Pump(11.5, write);
    limiter.Pump(12.5, write); // quiet for an interval: forgotten, nothing written
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(limiter.NextDue(), std::numeric_limits<double>::infinity());
    limiter.Report("a", 12.6, write);
    EXPECT_EQ(written.back(), "a");
}
