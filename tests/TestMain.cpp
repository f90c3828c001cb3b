// The main of every area's test program. One program holds all of an area's test files; each test
// of CTest runs it with --sources=FILE,FILE... and only the tests written in those files run.
// --check-sources=FILE,... fails when a test of the program is written in none of the files (a
// test in a header would otherwise never run). With VOSSIK_TESTS_NO_SKIP set (CI's display and
// thread runs) a skipped test fails the program, so a test that could not run cannot pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitList(const char* text)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* c = text;; ++c) {
        if (*c == ',' || *c == '\0') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
            if (*c == '\0')
                break;
        } else {
            part += *c;
        }
    }
    return parts;
}

// A test's file as the compiler saw it: absolute, or relative to the build folder (ccache rewrites
// paths below its base folder). Wanted names are relative to the source root, so a file matches
// when it ends with the wanted name at a folder boundary.
bool SameFile(const char* file, const std::string& wanted)
{
    const size_t length = std::strlen(file);
    if (length < wanted.size() || std::strcmp(file + length - wanted.size(), wanted.c_str()) != 0)
        return false;
    return length == wanted.size() || file[length - wanted.size() - 1] == '/';
}

bool InFiles(const char* file, const std::vector<std::string>& files)
{
    for (const std::string& wanted : files)
        if (file && SameFile(file, wanted))
            return true;
    return false;
}

// gtest's filter language: '*' and '?' globs separated by ':', negative ones after a '-'.
bool Glob(const char* pattern, const char* end, const char* name)
{
    if (pattern == end)
        return *name == '\0';
    if (*pattern == '*')
        return Glob(pattern + 1, end, name) || (*name && Glob(pattern, end, name + 1));
    return *name && (*pattern == '?' || *pattern == *name) && Glob(pattern + 1, end, name + 1);
}

bool AnyGlob(const std::string& patterns, const std::string& name)
{
    size_t at = 0;
    while (at <= patterns.size()) {
        size_t stop = patterns.find(':', at);
        if (stop == std::string::npos)
            stop = patterns.size();
        if (stop > at && Glob(patterns.data() + at, patterns.data() + stop, name.c_str()))
            return true;
        at = stop + 1;
    }
    return false;
}

bool FilterKeeps(const std::string& filter, const std::string& name)
{
    const size_t dash = filter.find('-');
    const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    return AnyGlob(positive.empty() ? "*" : positive, name) && !AnyGlob(negative, name);
}

// Narrows the run to the tests written in the files, within any filter given on the command line.
bool SelectSources(const std::vector<std::string>& files)
{
    const std::string given = GTEST_FLAG_GET(filter);
    std::string filter;
    int written = 0;
    testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            if (!InFiles(info.file(), files))
                continue;
            ++written;
            const std::string name = std::string(suite.name()) + "." + info.name();
            if (FilterKeeps(given, name))
                filter += (filter.empty() ? "" : ":") + name;
        }
    }
    if (written == 0) {
        std::fprintf(stderr, "test main: no test is written in the %zu file(s) named by --sources\n", files.size());
        return false;
    }
    // Nothing left after the given filter: a filter no name matches.
    GTEST_FLAG_SET(filter, filter.empty() ? std::string("-*") : filter);
    return true;
}

int CheckSources(const std::vector<std::string>& files)
{
    int strays = 0;
    testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            if (InFiles(info.file(), files))
                continue;
            std::fprintf(stderr, "test main: %s.%s (%s) is in no test's sources and never runs\n", suite.name(),
                         info.name(), info.file() ? info.file() : "?");
            ++strays;
        }
    }
    std::printf("test main: %d test(s) outside the listed sources\n", strays);
    return strays == 0 ? 0 : 1;
}

// One line per skipped test with its reason; CTest shows an entry whose every test skipped as
// skipped (the line "all N ... skipped" is its skip pattern). Returns the count.
int ReportSkipped()
{
    testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    int skipped = 0;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            if (!info.should_run() || !info.result()->Skipped())
                continue;
            ++skipped;
            std::string why;
            for (int p = 0; p < info.result()->total_part_count(); ++p)
                if (info.result()->GetTestPartResult(p).skipped())
                    why = info.result()->GetTestPartResult(p).message();
            std::printf("test main: skipped %s.%s: %s\n", suite.name(), info.name(), why.c_str());
        }
    }
    // Where every test must run the program fails instead (the pattern would hide the failure).
    if (skipped > 0 && skipped == unit.test_to_run_count() && !std::getenv("VOSSIK_TESTS_NO_SKIP"))
        std::printf("test main: all %d selected tests skipped\n", skipped);
    return skipped;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sources, checked;
    bool check = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--sources=", 10) == 0) {
            const auto more = SplitList(argv[i] + 10);
            sources.insert(sources.end(), more.begin(), more.end());
        } else if (i > 0 && std::strncmp(argv[i], "--check-sources=", 16) == 0) {
            const auto more = SplitList(argv[i] + 16);
            checked.insert(checked.end(), more.begin(), more.end());
            check = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = int(rest.size());
    rest.push_back(nullptr);
    testing::InitGoogleMock(&count, rest.data());
    if (check)
        return CheckSources(checked);
    if (!sources.empty() && !SelectSources(sources))
        return 1;
    const int result = RUN_ALL_TESTS();
    const int skipped = ReportSkipped();
    if (result == 0 && skipped > 0 && std::getenv("VOSSIK_TESTS_NO_SKIP")) {
        std::fprintf(stderr, "test main: %d test(s) skipped where every test must run (VOSSIK_TESTS_NO_SKIP)\n",
                     skipped);
        return 1;
    }
    return result;
}
