// vossik-tool image decode, run as a separate process.
#include "ImageWriters.h"

#include <gtest/gtest.h>

using namespace imgtest;

namespace {
struct ToolResult {
    bool ok = false;
    std::string out, err;
};

// Paths go into the command unquoted, so an empty string vanishes and the tool sees one argument
// fewer. Standard error goes to a file because RunShell captures standard output alone; each run
// overwrites that file.
ToolResult Decode(const std::string& in, const std::string& out)
{
    const std::string errFile = TempPath("tool.err");
    const std::string cmd = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool image decode " + in + " " + out +
                            " 2>" + errFile;
    Bytes stdoutBytes;
    ToolResult r;
    r.ok = RunShell(cmd, &stdoutBytes);
    r.out.assign(stdoutBytes.begin(), stdoutBytes.end());
    const Bytes err = ReadFile(errFile);
    r.err.assign(err.begin(), err.end());
    return r;
}
} // namespace

TEST(ImageTool, DecodePrintsSizeAndFormatAndWritesThePixelsAsHeld)
{
    // The indexes repeat 0, 1, 2. The raw file must hold these 960 bytes themselves, not the
    // palette colours they point to.
    Bytes indices(48 * 20);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = uint8_t(i % 3);
    const std::string in = TempPath("pal.png");
    WriteFile(in, EncodePng({48, 20, PNG_COLOR_TYPE_PALETTE, 8, indices, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, false}));
    const std::string out = TempPath("pal.raw");
    const ToolResult r = Decode(in, out);
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.out, "48 20 PAL8\n");
    EXPECT_EQ(ReadFile(out), indices);
}

TEST(ImageTool, RefusedOrMissingFilesExitOneWithTheFirstMessage)
{
    const std::string deep = TempPath("deep.png");
    // Three 16-bit channels take 6 bytes a pixel, 24 in total.
    WriteFile(deep, EncodePng({2, 2, PNG_COLOR_TYPE_RGB, 16, Bytes(2 * 2 * 6, 9), {}, {}, false}));
    ToolResult r = Decode(deep, TempPath("deep.raw"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "IMAGELOADER::LoadPNG> Unsupported PNG Type: 16 bit depth\n");

    const std::string missing = TempPath("missing.tga");
    r = Decode(missing, TempPath("missing.raw"));
    EXPECT_FALSE(r.ok);
    // The whole of standard error is compared, so a second message would fail the test.
    EXPECT_EQ(r.err, "IMAGELOADER::Load> Cannot load: " + missing + "\n");

    // Both arguments disappear here, which tests the call without any paths.
    r = Decode("", "");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.err, "");
}
