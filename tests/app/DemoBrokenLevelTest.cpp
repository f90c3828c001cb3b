// Broken data on the demo's road. A spirit template that does not exist and a level script that
// does not compile are reported, and the level still plays; a map cut short is reported and its
// level is not played at all; a data pack that is missing, empty or damaged ends the program at
// once with one message and a non-zero exit. Each run's program runs from a folder of its own (a
// hard link of this build's, beside a pack built from a changed copy of content/), so the shared
// pack is never touched.
#include "../ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A folder with the program, a copy of content/ to change and, once Pack() ran, its pack; removed
// with the object.
struct OWNRUN {
    explicit OWNRUN(const std::string& tag) : root("/tmp/vossik-demo-" + tag + "-" + std::to_string(getpid()))
    {
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "lock");
        fs::create_directories(root / "docs");
        fs::copy(fs::path(VOSSIK_SOURCE_DIR) / "content", root / "content", fs::copy_options::recursive);
        const std::string game = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik";
        std::error_code linked;
        fs::create_hard_link(game, root / "bin/vossik", linked);
        if (linked)
            fs::copy_file(game, root / "bin/vossik");
    }
    ~OWNRUN() { fs::remove_all(root); }
    OWNRUN(const OWNRUN&) = delete;
    OWNRUN& operator=(const OWNRUN&) = delete;

    fs::path Content(const std::string& relative) const { return root / "content" / relative; }
    fs::path PackPath() const { return root / "bin/data_common.pak"; }
    // Builds bin/data_common.pak from the folder given (content/ by default); the tool's output.
    testshell::SHELLRESULT Pack(const fs::path& from = {}) const
    {
        return testshell::Run(std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool pack build " + PackPath().string() +
                              " " + (from.empty() ? (root / "content") : from).string() + " 2>&1");
    }
    // Runs the short demo headless with the error reporter on, within `seconds`.
    testshell::SHELLRESULT Run(int seconds)
    {
        const std::string err = (root / "stderr.txt").string();
        const testshell::SHELLRESULT r = testshell::Run(
            "cd " + root.string() + " && timeout " + std::to_string(seconds) +
            " env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VOSSIK_LOG=1 TEMP=" + root.string() +
            " XDG_DOCUMENTS_DIR=" + (root / "docs").string() + " VOSSIK_INSTANCE_LOCK_DIR=" + (root / "lock").string() +
            " VOSSIK_FRAMES=20000 " + (root / "bin/vossik").string() + " -demo-short 2>" + err);
        reports = ReadFile(err);
        return r;
    }
    fs::path root;
    std::string reports; // standard error of the last run
};

TEST(DemoBrokenLevel, MissingTemplateAndBrokenScriptAreReportedAndTheRoadGoesOn)
{
    OWNRUN run("broken");
    const fs::path map = run.Content("data/maps/demo.qxm");
    ASSERT_TRUE(ReplaceIn(map, "spirits/shade</p>", "spirits/missing</p>"));
    ASSERT_TRUE(ReplaceIn(map, "<p n=\"GameConfig\">default</p>",
                          "<p n=\"GameConfig\">default</p><p n=\"Activation\">AlwaysActive</p>"
                          "<p n=\"OnActivate\" l=\"lua\">this is not ( lua</p>"));
    // Without its boss the room is never cleared: the run leaves the level after its play time,
    // kept short here.
    ASSERT_TRUE(ReplaceIn(run.Content("data/templates/scripts.qxr"), "demoPlaySeconds = 150", "demoPlaySeconds = 20"));
    const testshell::SHELLRESULT pack = run.Pack();
    ASSERT_EQ(pack.code, 0) << pack.out;

    const testshell::SHELLRESULT r = run.Run(240);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_EQ(r.out.find("main menu\nloading\nplaying\n"), 0u) << r.out;
    EXPECT_NE(r.out.rfind("main menu\n"), 0u) << r.out; // a second time, after the level
    EXPECT_NE(run.reports.find("COULD NOT SET SPIRIT TEMPLATE:spirits/missing"), std::string::npos) << run.reports;
    EXPECT_NE(run.reports.find("LUA COMPILER ERROR"), std::string::npos) << run.reports;
    EXPECT_EQ(run.reports.find("Sanitizer"), std::string::npos) << run.reports;
}

// A map cut in the middle of its objects: the rooms read before the cut would be cleared at once
// (their hordes lie past it) and the level won. The cut is reported, the level is not played,
// and the program comes back to the main menu.
TEST(DemoBrokenLevel, AMapCutShortIsReportedAndNotPlayed)
{
    OWNRUN run("cutmap");
    const fs::path map = run.Content("data/maps/demo.qxm");
    const std::string whole = ReadFile(map);
    const size_t cut = whole.find("<object type=\"SPIRITHORDE\"");
    ASSERT_NE(cut, std::string::npos);
    WriteFile(map, whole.substr(0, cut + 60));
    const testshell::SHELLRESULT pack = run.Pack();
    ASSERT_EQ(pack.code, 0) << pack.out;

    const testshell::SHELLRESULT r = run.Run(240);
    EXPECT_EQ(r.code, 0) << r.out << run.reports;
    EXPECT_EQ(r.out.find("main menu\nloading\n"), 0u) << r.out;
    for (const char* never : {"playing", "room 1 cleared", "level end", "score"})
        EXPECT_EQ(r.out.find(never), std::string::npos) << never << "\n" << r.out;
    EXPECT_EQ(Count(r.out, "main menu\n"), 2u) << r.out;
    EXPECT_NE(run.reports.find("demo.qxm is cut short"), std::string::npos) << run.reports;
    EXPECT_NE(run.reports.find("the level demo.qxm could not be read; it is not played"), std::string::npos)
        << run.reports;
    EXPECT_EQ(run.reports.find("Sanitizer"), std::string::npos) << run.reports;
}

// No usable data_common.pak: one message on standard error and exit code 1, at once (the run's
// limit is far above what start-up takes; a hang would end it with timeout's 124).
TEST(DemoBrokenLevel, NoUsableDataPackEndsTheRunWithOneMessage)
{
    OWNRUN run("nopack");
    const testshell::SHELLRESULT whole = run.Pack();
    ASSERT_EQ(whole.code, 0) << whole.out;
    const std::string pack = ReadFile(run.PackPath());
    ASSERT_GT(pack.size(), 4096u);
    fs::create_directories(run.root / "nothing");
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"missing", [&] { fs::remove(run.PackPath()); }},
        {"empty", [&] { WriteFile(run.PackPath(), ""); }},
        {"not a pack", [&] { WriteFile(run.PackPath(), "this is not a pack of any kind\n"); }},
        {"cut in its file list", [&] { WriteFile(run.PackPath(), pack.substr(0, 200)); }},
        {"a pack of no files", [&] { ASSERT_EQ(run.Pack(run.root / "nothing").code, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const testshell::SHELLRESULT r = run.Run(60);
        EXPECT_EQ(r.code, 1) << r.out << run.reports;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Count(run.reports, "is missing, empty or damaged. The game will now exit."), 1u) << run.reports;
        EXPECT_EQ(run.reports.find("Sanitizer"), std::string::npos) << run.reports;
    }
}

} // namespace
