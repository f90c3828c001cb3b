// vossik-tool font dump, run as a separate process over the Python fixtures.
#include "TextWorld.h"
#include "../ShellCommand.h"

#include <gtest/gtest.h>

namespace texttest {
namespace {

// Holds the font dump to its exact exit code, standard output and standard error. Each table row
// is run twice through the shell, every run throwing one of the two streams away, so the streams
// are compared separately. A last run leaves out the subcommand and expects the usage line.
struct TOOLCASE {
    const char* fixture;
    int code;
    std::string out;    // standard output, exactly
    std::string error;  // standard error, exactly
};

TEST(FontTool, DumpPrintsOneLinePerGlyphOrTheFirstReport)
{
    const TOOLCASE cases[] = {
        {"good.fnt", 0,
         "65 0 -1 1.000000 1.000000 0.000000 0.000000 1.000000 0.250000 0.000000 0.375000 0.125000\n"
         "95 0 -1 0.500000 0.125000 0.000000 0.875000 0.500000 0.000000 0.875000 0.062500 0.890625\n"
         "591 1 -1 0.500000 1.000000 0.062500 0.125000 0.625000 0.125000 0.125000 0.187500 0.250000\n"
         "1000 0 -1 0.250000 0.500000 -0.062500 0.250000 0.375000 0.500000 0.250000 0.531250 0.312500\n",
         ""},
        {"clean.txt", 0,
         "65 0 33 0.900000 1.000000 0.000000 0.100000 0.900000 0.000000 0.000000 0.000000 0.000000\n"
         "19968 2 7 1.000000 1.000000 0.000000 0.250000 1.000000 0.000000 0.000000 0.000000 0.000000\n",
         ""},
        {"glyphs.txt", 1, "", "TEXTMASTER dump Char 0x0041 has duplicated information! (line 3)\n"},
        {"lineheight0.fnt", 1, "", "TEXTMASTER::ParseFntText - bad font file\n"},
        {"cut.fnt", 1, "", "TEXTMASTER::ParseFntText - bad font file\n"},
        {"missing.fnt", 1, "", "cannot read the file\n"},
    };
    for (const TOOLCASE& c : cases) {
        const std::string file = (FontFixtures() / c.fixture).string();
        const std::string tool = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool font dump '" + file + "'";
        const testshell::SHELLRESULT out = testshell::Run(tool + " 2>/dev/null");
        // The order of the redirections matters: standard error first takes over the pipe, then
        // standard output goes to /dev/null. Swapped, both would be discarded.
        const testshell::SHELLRESULT err = testshell::Run(tool + " 2>&1 >/dev/null");
        EXPECT_EQ(out.code, c.code) << c.fixture;
        EXPECT_EQ(out.out, c.out) << c.fixture;
        // Reports start with the path as it was passed; a row without an error expects nothing at
        // all.
        EXPECT_EQ(err.out, c.error.empty() ? "" : file + ": " + c.error) << c.fixture;
    }
    const testshell::SHELLRESULT usage = testshell::Run(std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool font 2>&1");
    EXPECT_EQ(usage.code, 1);
    EXPECT_EQ(usage.out, "usage: vossik-tool font dump FILE\n");
}

} // namespace
} // namespace texttest
