#include "core/base/LogLimiter.h"

#include <gtest/gtest.h>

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

// The limiter follows at most kLines lines: one more sends off the line whose interval began
// first, its count written first, and that line, forgotten, is written at once when it returns.
TEST(LogLimiter, AFullTableSendsOffTheOldestLine)
{
    LOGLIMITER limiter(1.0);
    std::vector<std::string> texts;
    std::vector<REPORT> reports;
    for (size_t i = 0; i < LOGLIMITER::kLines; ++i)
        texts.push_back("line " + std::to_string(i));
    for (size_t i = 0; i < texts.size(); ++i)
        reports.push_back({texts[i].c_str(), 0.001 * double(i)});
    reports.push_back({texts[0].c_str(), 0.5});
    reports.push_back({"one more", 0.6});
    reports.push_back({texts[0].c_str(), 0.7});
    reports.push_back({texts[1].c_str(), 0.8});
    const std::vector<std::string> written = Written(limiter, reports, false);
    ASSERT_EQ(written.size(), LOGLIMITER::kLines + 4);
    EXPECT_EQ(written[LOGLIMITER::kLines], "line 0 (repeated once)");
    EXPECT_EQ(written[LOGLIMITER::kLines + 1], "one more");
    EXPECT_EQ(written[LOGLIMITER::kLines + 2], "line 0"); // sent off: new again, which sent off line 1
    EXPECT_EQ(written[LOGLIMITER::kLines + 3], "line 1");
}
