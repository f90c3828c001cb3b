/*
 * Drives the built vossik-tool binary as a separate process and checks its exit status, standard
 * output and standard error. Tool runs one command line and hands back the three results that each
 * test compares with golden dumps or exact message texts. Inputs come from the fixture data, or
 * from files written into a directory named for the test. The conversion test is a chain: later
 * commands read what earlier ones wrote, so the order of its steps matters.
 */
#include "SkelTestUtil.h"

#include <gtest/gtest.h>

namespace {
const std::string kTool = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool";

// The shell redirect sends stderr to a file of its own, so out holds only the normal output and a
// test can demand an exact text in one and nothing in the other. err is read after the command has
// ended; both strings are replaced on each call.
int Tool(const std::string& args, std::string& out, std::string& err)
{
    const std::string errFile = TestDir("tool-stderr") + "/err.txt";
    const int rc = RunCommand(kTool + " " + args + " 2>" + errFile, out);
    err = ReadFileText(errFile);
    return rc;
}
} // namespace

TEST(SkelTool, DumpMatchesGoldenDumps)
{
    for (const char* name : {"skeleton_1010.ksf", "anim_1010.kaf", "anim_1000.kaf", "mesh_1010_f2.kmf", "mesh_1010_f6.kmf",
                             "material_1010.krf"}) {
        std::string out, err;
        EXPECT_EQ(Tool("skel dump " + DataPath(name), out, err), 0) << name << err;
        EXPECT_EQ(out, ReadFileText(DataPath(name) + ".dump")) << name;
        EXPECT_EQ(err, "");
    }
    // Upper-case suffixes count too.
    const std::string dir = TestDir("tool-case");
    // The bytes are unchanged and only the name differs, so the golden dump of the lower-case
    // fixture still applies.
    WriteFileBytes(dir + "/M.KRF", ReadFileBytes(DataPath("material_1010.krf")));
    std::string out, err;
    EXPECT_EQ(Tool("skel dump " + dir + "/M.KRF", out, err), 0);
    EXPECT_EQ(out, ReadFileText(DataPath("material_1010.krf.dump")));
}

TEST(SkelTool, DumpUnderLoadingModeWithSkeleton)
{
    std::string out, err;
    ASSERT_EQ(Tool("skel dump --mode 1 --skeleton " + DataPath("skeleton_1010.ksf") + " " + DataPath("anim_1010.kaf"), out, err), 0)
        << err;
    // Track 0 animates the root bone, so its first key (0.5, 1, -2) turns to about (0.5, -2, -1); track 1 stays.
    EXPECT_NE(out.find("keyframe 0 time 0 translation (0.49999997 -1.99999988 -0.999999881) rotation (0.707106769 0 0 0.707106769)"), std::string::npos) << out;
    EXPECT_NE(out.find("keyframe 0 time 0 translation (0 1 0) rotation (0 0 0 1)"), std::string::npos) << out;
}

TEST(SkelTool, FailuresExitOneWithOneLine)
{
    struct Case {
        std::string args;
        std::string err;
    } cases[] = {
        {"skel dump " + DataPath("missing.kmf"), DataPath("missing.kmf") + ": File not found (code 4)\n"},
        {"skel dump " + DataPath("skeleton_1010.ksf.dump"), DataPath("skeleton_1010.ksf.dump")
                                                               + ": unknown skeletal file kind (expected ksf, kaf, kmf, krf, xsf, xaf, xmf or xrf)\n"},
        {"skel dump --mode x " + DataPath("anim_1010.kaf"), "vossik-tool skel dump: bad loading mode 'x'\n"},
        {"skel dump", "vossik-tool skel dump: no file given\n"},
        {"skel frobnicate", "vossik-tool skel: unknown subcommand 'frobnicate'\n"},
    };
    // A failing command must leave stdout empty, so a caller that pipes the dump never receives
    // half of one. The message is compared whole, which also fixes the single closing newline.
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(Tool(c.args, out, err), 1) << c.args;
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(out, "");
    }
    // A file of another kind under a mesh name: the reader's own error.
    const std::string dir = TestDir("tool-wrong-kind");
    // The suffix picks the mesh reader, which then rejects the animation content itself. The
    // result is code 5 rather than the unknown-kind message above.
    WriteFileBytes(dir + "/a.kmf", ReadFileBytes(DataPath("anim_1010.kaf")));
    std::string out, err;
    EXPECT_EQ(Tool("skel dump " + dir + "/a.kmf", out, err), 1);
    EXPECT_EQ(err, dir + "/a.kmf: Invalid file format (code 5)\n");
}

TEST(SkelTool, ConvertChoosesFormatsByName)
{
    const std::string dir = TestDir("tool-convert");
    std::string out, err;
    ASSERT_EQ(Tool("skel convert " + DataPath("mesh_1010_f0.kmf") + " " + dir + "/m.XMF", out, err), 0) << err;
    // rfind with start position 0 can match only at the beginning, so this demands that the text
    // starts with the root element.
    EXPECT_EQ(ReadFileText(dir + "/m.XMF").rfind("<MESH VERSION=\"1010\"", 0), 0u);
    ASSERT_EQ(Tool("skel convert --flags 0x2 " + dir + "/m.XMF " + dir + "/m.kmf", out, err), 0) << err;
    // The value given as 0x2 must turn up as 2 in byte 8 of the packed file. The flags are thus
    // accepted in hexadecimal, and in decimal further down.
    EXPECT_EQ(ReadFileBytes(dir + "/m.kmf")[8], 2);
    ASSERT_EQ(Tool("skel dump " + dir + "/m.XMF", out, err), 0) << err;
    EXPECT_NE(out.find("mesh submeshes 2"), std::string::npos);

    // Root motion is extracted with the skeleton's help when the flags ask for it.
    ASSERT_EQ(Tool("skel convert " + DataPath("anim_1000.kaf") + " " + dir + "/a.xaf", out, err), 0) << err;
    // The XML step in between carries no root-motion keys, so the rootmotion line found in the
    // last dump must come from extraction during this conversion.
    ASSERT_EQ(Tool("skel convert --flags 2 --skeleton " + DataPath("skeleton_1010.ksf") + " " + dir + "/a.xaf " + dir + "/a.kaf",
                   out, err),
              0)
        << err;
    ASSERT_EQ(Tool("skel dump " + dir + "/a.kaf", out, err), 0);
    EXPECT_NE(out.find("rootmotion 2 time 1.5 offset (2 1 1)"), std::string::npos) << out;

    // A load failure names IN and a save failure names OUT, which lets the user tell which path
    // was at fault.
    EXPECT_EQ(Tool("skel convert " + DataPath("missing.xsf") + " " + dir + "/s.ksf", out, err), 1);
    EXPECT_EQ(err, DataPath("missing.xsf") + ": File not found (code 4)\n");
    EXPECT_EQ(Tool("skel convert " + DataPath("skeleton_1010.ksf") + " " + dir + "/no/dir/s.xsf", out, err), 1);
    EXPECT_EQ(err, dir + "/no/dir/s.xsf: Failed to write to file (code 15)\n");
    EXPECT_EQ(Tool("skel convert " + DataPath("skeleton_1010.ksf") + " " + dir + "/s.kaf", out, err), 1);
    EXPECT_EQ(Tool("skel convert " + DataPath("skeleton_1010.ksf"), out, err), 1);
    EXPECT_EQ(err, "vossik-tool skel convert: needs IN and OUT\n");
}
