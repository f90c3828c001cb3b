// The demo level with a spirit template that does not exist and a level script that does not
// compile: both are reported, and the run still plays the level and comes back to the main menu.
// The program runs from a folder of its own (a hard link of this build's, beside a pack built
// from a changed copy of content/), so the shared pack is never touched.
#include "../ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Replaces the first `from` in the file; false when it is not there.
bool ReplaceIn(const fs::path& path, const std::string& from, const std::string& to)
{
    std::string text = ReadFile(path);
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    WriteFile(path, text);
    return true;
}

TEST(DemoBrokenLevel, MissingTemplateAndBrokenScriptAreReportedAndTheRoadGoesOn)
{
    const fs::path own = "/tmp/vossik-demo-broken-" + std::to_string(getpid());
    fs::remove_all(own);
    fs::create_directories(own / "bin");
    fs::create_directories(own / "lock");
    fs::create_directories(own / "docs");
    fs::copy(fs::path(VOSSIK_SOURCE_DIR) / "content", own / "content", fs::copy_options::recursive);
    const fs::path map = own / "content/data/maps/demo.qxm";
    ASSERT_TRUE(ReplaceIn(map, "spirits/shade</p>", "spirits/missing</p>"));
    ASSERT_TRUE(ReplaceIn(map, "<p n=\"GameConfig\">default</p>",
                          "<p n=\"GameConfig\">default</p><p n=\"Activation\">AlwaysActive</p>"
                          "<p n=\"OnActivate\" l=\"lua\">this is not ( lua</p>"));
    // Without its boss the room is never cleared: the run leaves the level after its play time,
    // kept short here.
    ASSERT_TRUE(ReplaceIn(own / "content/data/templates/scripts.qxr", "demoPlaySeconds = 150", "demoPlaySeconds = 20"));
    const std::string game = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik";
    std::error_code linked;
    fs::create_hard_link(game, own / "bin/vossik", linked);
    if (linked)
        fs::copy_file(game, own / "bin/vossik");
    const testshell::SHELLRESULT pack = testshell::Run(std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool pack build " +
                                                       (own / "bin/data_common.pak").string() + " " +
                                                       (own / "content").string() + " 2>&1");
    ASSERT_EQ(pack.code, 0) << pack.out;

    const std::string err = (own / "stderr.txt").string();
    const testshell::SHELLRESULT r = testshell::Run(
        "cd " + own.string() + " && timeout 240 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VOSSIK_LOG=1 TEMP=" +
        own.string() + " XDG_DOCUMENTS_DIR=" + (own / "docs").string() + " VOSSIK_INSTANCE_LOCK_DIR=" +
        (own / "lock").string() + " VOSSIK_FRAMES=20000 " + (own / "bin/vossik").string() + " -demo-short 2>" + err);
    const std::string reports = ReadFile(err);
    fs::remove_all(own);
    EXPECT_EQ(r.code, 0) << r.out << reports;
    EXPECT_EQ(r.out.find("main menu\nloading\nplaying\n"), 0u) << r.out;
    EXPECT_NE(r.out.rfind("main menu\n"), 0u) << r.out; // a second time, after the level
    EXPECT_NE(reports.find("COULD NOT SET SPIRIT TEMPLATE:spirits/missing"), std::string::npos) << reports;
    EXPECT_NE(reports.find("LUA COMPILER ERROR"), std::string::npos) << reports;
    EXPECT_EQ(reports.find("Sanitizer"), std::string::npos) << reports;
}

} // namespace
