/*
 * Checks that ".." folders are resolved in place in either separator style, and that normalizing a
 * path also lowers its case and turns backslashes into slashes. One path climbing above its first
 * folder is refused by both calls.
 */
#include "Resources/files/DataPath.h"
#include "core/base/ErrorLog.h"

#include <gtest/gtest.h>

using namespace vossik;

TEST(DataPath, ResolvesDots)
{
    struct CASE {
        const char* in;
        bool ok;
        const char* out;
    } cases[] = {
        {"a/b/../c", true, "a/c"},
        {"a/b/c/../../d", true, "a/d"},
        {"a\\b\\..\\c", true, "a\\c"},
        {"a/b/..", true, "a/b/.."}, // a final ".." with no separator after it stays
        {"no/dots/here.txt", true, "no/dots/here.txt"},
        {"", true, ""},
        {"../x", false, "../x"},
        {"a/../../x", false, "a/../../x"},
        {"a/b/../../../x", false, "a/b/../../../x"},
        {"p/q/../r/../s", true, "p/s"},
    };
    std::string lastReport;
    ERRORLOG::SetTestHook([&](const char* m) { lastReport = m; });
    for (const CASE& c : cases) {
        std::string p = c.in;
        lastReport.clear();
        EXPECT_EQ(ResolvePathDots(p), c.ok) << c.in;
        EXPECT_EQ(p, c.out) << c.in;
        if (!c.ok) {
            // A refused path is left as it was, so the expected output doubles as the path quoted
            // in the report.
            EXPECT_EQ(lastReport, std::string("invalid path, has more '..' than folders! ") + c.out);
        }
    }
    // The hook holds a reference to the local lastReport, so it has to go before the test returns.
    ERRORLOG::SetTestHook(nullptr);
}

TEST(DataPath, NormalFormIsLowerCaseSlashedAndResolved)
{
    std::string out;
    EXPECT_TRUE(NormalizeDataPath("Data\\Templates\\..\\X.QXR", out));
    EXPECT_EQ(out, "data/x.qxr");
    EXPECT_FALSE(NormalizeDataPath("..\\x", out));
    // Only the first 511 characters are kept.
    EXPECT_TRUE(NormalizeDataPath(std::string(600, 'A'), out));
    EXPECT_EQ(out, std::string(511, 'a'));
}
