// vossik-tool rvm dump, run as a separate process over the Python fixtures.
#include "RvmTestFixture.h"

#include <sstream>

namespace rvmtest {
namespace {

// The -1 stands until Dump fills the struct with the finished process's result.
struct DUMP {
    int code = -1;
    std::string out;
};

// The order of the redirections decides what is caught. With stderrOnly, "2>&1" first points
// stderr at the place stdout went to, and then ">/dev/null" drops stdout alone, so the caller gets
// the messages. Swapped, both streams would be lost.
DUMP Dump(const std::string& fixture, const std::string& options = "", bool stderrOnly = false)
{
    const std::string command = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool rvm dump '" +
                                (FixtureFolder() / (fixture + ".rvm")).string() + "' " + options +
                                (stderrOnly ? " 2>&1 >/dev/null" : " 2>/dev/null");
    const testshell::SHELLRESULT r = testshell::Run(command);
    return {r.code, r.out};
}

// A final newline adds no empty last entry, so a message of one line counts as 1.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(RvmTool, ByteOrderTwinsDumpAlikeButForTheirFlag)
{
    for (const char* options : {"", "--no-tangents"}) {
        SCOPED_TRACE(options);
        const DUMP le = Dump("quad_le", options), be = Dump("quad_be", options);
        ASSERT_EQ(le.code, 0);
        ASSERT_EQ(be.code, 0);
        const auto a = Lines(le.out), b = Lines(be.out);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            // The flags line is the one place the twins may differ: 0x009 is 0x008 with the lowest
            // bit set.
            if (a[i].rfind("flags ", 0) == 0) {
                EXPECT_EQ(a[i], "flags 0x008");
                EXPECT_EQ(b[i], "flags 0x009");
            } else {
                EXPECT_EQ(a[i], b[i]);
            }
        }
        // An empty options string has a zero first character and so picks "2 -> 8", the layout
        // with tangents; --no-tangents keeps format 2.
        EXPECT_NE(le.out.find(*options ? "format 2 -> 2" : "format 2 -> 8"), std::string::npos);
        EXPECT_NE(le.out.find("tag Scaled position 0 5 0 scale 2 2 2"), std::string::npos);
        EXPECT_NE(le.out.find("part first 1 count 1 priority 1"), std::string::npos);
    }
}

TEST(RvmTool, VertexCrcIsThatOfTheWritersSwappedVertices)
{
    const std::string vtx = (FixtureFolder() / "swap2.vtx").string();
    const testshell::SHELLRESULT python =
        testshell::Run("/usr/bin/python3 -c \"import zlib,sys; print('%08x' % zlib.crc32(open(sys.argv[1],'rb').read()))\" '" +
                       vtx + "'");
    // "%08x" pads to eight digits, and the later substr(0, 8) cuts off the newline that print
    // adds.
    ASSERT_EQ(python.code, 0);
    const DUMP d = Dump("swap2", "--no-tangents");
    ASSERT_EQ(d.code, 0);
    EXPECT_NE(d.out.find("vertex bytes 128 crc32 " + python.out.substr(0, 8)), std::string::npos) << d.out;
    // With tangents the buffer is another format: another CRC.
    EXPECT_EQ(Dump("swap2").out.find("crc32 " + python.out.substr(0, 8)), std::string::npos);
}

TEST(RvmTool, RefusedFilesExitOneWithTheLoadersMessage)
{
    struct CASE {
        const char* fixture;
        const char* message;
    } cases[] = {
        {"empty", "Could not load render vertex model version"},
        {"bad_corner_face", "Corrupt render vertex model: data/art/bad_corner_face.rvm"},
        {"other_platform", "only for another platform"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.fixture);
        const DUMP d = Dump(c.fixture, "", true);
        EXPECT_EQ(d.code, 1);
        EXPECT_NE(d.out.find(c.message), std::string::npos) << d.out;
        // One line exactly: a refusal must not bring follow-up messages.
        EXPECT_EQ(Lines(d.out).size(), 1u);
    }
    // An unknown option also exits with 1, even though the fixture itself is good.
    EXPECT_EQ(Dump("quad_le", "--bogus").code, 1);
}

} // namespace
} // namespace rvmtest
