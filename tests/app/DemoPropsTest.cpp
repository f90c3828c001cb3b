// The demo level's props and its second room, shown by a variant of the level that the test writes
// into a folder of its own (a hard link of this build's program beside a pack of the changed
// content): a crate destroyed by a script drops its power-up at a fighter's feet and the fighter
// picks it up; the door closes when a room locks and opens when the room is cleared; the players go
// on to the second room's checkpoint, which locks and is cleared in turn. The variant's scripts kill
// each horde, as the fighters' weapons are not what this run shows.
// Also: the milestones reach a pipe or a file while the program still runs.
#include "DemoRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace demorun;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces `from` by `to` within the text of the object named `object` (the whole file when
// empty); false when either is not there.
bool ReplaceIn(const fs::path& path, const std::string& object, const std::string& from, const std::string& to)
{
    std::string text = ReadFile(path);
    size_t begin = 0, end = text.size();
    if (!object.empty()) {
        begin = text.find("name=\"" + object + "\"");
        if (begin == std::string::npos)
            return false;
        end = text.find("</object>", begin);
    }
    const size_t at = text.find(from, begin);
    if (at == std::string::npos || at >= end)
        return false;
    text.replace(at, from.size(), to);
    std::ofstream(path) << text;
    return true;
}

// Inserts `what` after the properties tag of every object of the type; the count of objects.
int InsertInEvery(const fs::path& path, const std::string& type, const std::string& what)
{
    std::string text = ReadFile(path);
    int count = 0;
    for (size_t at = text.find("type=\"" + type + "\""); at != std::string::npos;
         at = text.find("type=\"" + type + "\"", at + 1)) {
        const size_t props = text.find("<properties>", at);
        if (props == std::string::npos)
            break;
        text.insert(props + std::string("<properties>").size(), what);
        ++count;
    }
    std::ofstream(path) << text;
    return count;
}

// The program and a pack of the content as changed, in the scratch folder.
struct VARIANT {
    explicit VARIANT(const SCRATCH& scratch)
        : root(scratch.path)
        , content(root / "content")
    {
        fs::create_directories(root / "bin");
        fs::copy(fs::path(VOSSIK_SOURCE_DIR) / "content", content, fs::copy_options::recursive);
    }
    // Packs the content beside a link of this build's program; the program to run.
    std::string Build() const
    {
        const std::string game = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik";
        std::error_code linked;
        fs::create_hard_link(game, root / "bin/vossik", linked);
        if (linked)
            fs::copy_file(game, root / "bin/vossik");
        const testshell::SHELLRESULT pack =
            testshell::Run(std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool pack build " +
                           (root / "bin/data_common.pak").string() + " " + content.string() + " 2>&1");
        return pack.code == 0 ? (root / "bin/vossik").string() : std::string();
    }
    fs::path root;
    fs::path content;
};

// Lines the variant's scripts print, besides the milestones, in the order the run must show them.
const std::vector<std::string> kRoad = {
    "main menu",      "loading",      "room 1 locked", "door closed",    "power-up dropped",
    "power-up picked up", "room 1 cleared", "door open",    "room 2 locked", "door closed",
    "room 2 cleared", "level end",    "score",         "main menu"};

TEST(DemoProps, CrateDropDoorsAndSecondRoomInOrder)
{
    SCRATCH scratch("props");
    VARIANT level(scratch);
    const fs::path data = level.content / "data";
    const fs::path map = data / "maps/demo.qxm";
    // Room 1 starts no horde of its own: its first crate is destroyed a second after it locks.
    ASSERT_TRUE(ReplaceIn(map, "room1", "me.ActivateHordes()",
                          "print('room 1 locked')\nDelay(1, \"crate1_0.Kill()\")"));
    // The crate stands where the first fighter starts, so the drop lands at its feet.
    ASSERT_TRUE(ReplaceIn(map, "crate1_0", "<p n=\"Pos\">-6 0 6</p>", "<p n=\"Pos\">-3 0 -4</p>"));
    // Taking the power-up starts room 1's hordes; from then on each horde is killed as it comes.
    ASSERT_TRUE(ReplaceIn(data / "templates/scripts.qxr", "", "function LeaveDemo()",
                          "function KillHordes()\n  game.KillCurrentHorde()\n  DelayFrames(30, \"KillHordes()\")\nend\n"
                          "function LeaveDemo()"));
    ASSERT_TRUE(ReplaceIn(data / "templates/powerup.qxr", "powerups/health", "<p n=\"OnPickup\" l=\"lua\">",
                          "<p n=\"OnActivateScript\" l=\"lua\">print('power-up dropped')</p>"
                          "<p n=\"OnPickup\" l=\"lua\">print('power-up picked up')\n"
                          "DelayFrames(1, \"room1.ActivateHordes() KillHordes()\")\n"));
    ASSERT_TRUE(ReplaceIn(data / "templates/door.qxr", "doors/gate", "<properties>",
                          "<properties><p n=\"OnOpen\" l=\"lua\">print('door open')</p>"
                          "<p n=\"OnClose\" l=\"lua\">print('door closed')</p>"));
    // A wider body in the fighters' last resource slot, so the one beside the crate touches its
    // drop wherever the drop lands.
    ASSERT_TRUE(ReplaceIn(data / "templates/cprimitive3.qxr", "", "</Vossik>",
                          "<object type=\"CPRIMITIVE3MASTER\" name=\"test/body\"><properties>"
                          "<p n=\"PrimitiveType\">Sphere</p><p n=\"CollisionMask\">8</p></properties></object>\n"
                          "</Vossik>"));
    ASSERT_EQ(InsertInEvery(data / "templates/fighter.qxr", "FIGHTERMASTER",
                            "<p n=\"Resources\" i=\"23\">CLP3:test/body</p><p n=\"ResourcesScale\" i=\"23\">2.5 2.5 2.5</p>"),
              4);
    const std::string game = level.Build();
    ASSERT_FALSE(game.empty());

    const DEMORESULT r = RunDemo(scratch, "--game " + game, 300);
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_EQ(r.code, 0) << r.out << Joined(r.errors);
    EXPECT_TRUE(InOrder(lines, kRoad)) << r.out;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "playing"), 1) << r.out;
    // Other crates of the level may break and drop theirs as well (a fighter knocks one over on
    // the way, sooner on a faster machine): each drop is picked up once at most.
    const auto drops = std::count(lines.begin(), lines.end(), "power-up dropped");
    const auto pickups = std::count(lines.begin(), lines.end(), "power-up picked up");
    EXPECT_GE(pickups, 1) << r.out;
    EXPECT_LE(pickups, drops) << r.out;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "leaving"), 0) << r.out;
    for (const std::string& line : r.errors) {
        EXPECT_EQ(line.find("Sanitizer"), std::string::npos) << line;
        EXPECT_EQ(line.find("Could not spawn"), std::string::npos) << line;
        EXPECT_EQ(line.find("COULD NOT SET"), std::string::npos) << line;
    }
}

// The milestones come through as they happen, whatever standard output is: "playing" has come while
// the program runs on, and the program is then killed as a signal or a sanitizer would end it, with
// no flush. The run would last about two minutes (VOSSIK_FRAMES).
struct SINKCASE {
    const char* name;
    bool pipe; // else a file
};

class DemoMilestonesStream : public ::testing::TestWithParam<SINKCASE> {};

TEST_P(DemoMilestonesStream, ReachTheReaderWhileTheProgramRuns)
{
    const SINKCASE& c = GetParam();
    SCRATCH scratch(std::string("stream-") + c.name);
    const std::string outFile = scratch.path + "/stdout.txt";
    int fds[2] = {-1, -1};
    if (c.pipe) {
        ASSERT_EQ(pipe(fds), 0);
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int out = c.pipe ? fds[1] : open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((scratch.path + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (c.pipe)
            close(fds[0]);
        setenv("VOSSIK_LOG", "1", 1);
        setenv("TEMP", scratch.path.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (scratch.path + "/docs").c_str(), 1);
        setenv("VOSSIK_INSTANCE_LOCK_DIR", (scratch.path + "/lock").c_str(), 1);
        setenv("VOSSIK_FRAMES", "20000", 1);
        const std::string script = std::string(VOSSIK_SOURCE_DIR) + "/scripts/demo.sh";
        const std::string game = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik";
        execlp("bash", "bash", script.c_str(), "--game", game.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (c.pipe)
        close(fds[1]);

    // Reads what has come so far until "playing" is there, the program has ended, or time is up.
    std::string seen;
    bool runningAtPlaying = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < deadline) {
        if (c.pipe) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buffer[4096];
                const ssize_t n = read(fds[0], buffer, sizeof buffer);
                if (n > 0)
                    seen.append(buffer, size_t(n));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            seen = ReadFile(outFile);
        }
        if (seen.find("playing\n") != std::string::npos) {
            // Lines held back come out as the program exits: one that still runs a few seconds
            // later was not exiting when they came.
            std::this_thread::sleep_for(std::chrono::seconds(5));
            int status = 0;
            runningAtPlaying = waitpid(pid, &status, WNOHANG) == 0;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // Ended: what it held back arrives now, too late.
            if (c.pipe) {
                char buffer[4096];
                ssize_t n;
                while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
                    seen.append(buffer, size_t(n));
            } else {
                seen = ReadFile(outFile);
            }
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (c.pipe)
        close(fds[0]);
    EXPECT_TRUE(runningAtPlaying) << c.name << ": " << seen;
    EXPECT_TRUE(InOrder(Lines(seen), {"main menu", "loading", "playing"})) << seen;
}

INSTANTIATE_TEST_SUITE_P(Sinks, DemoMilestonesStream,
                         ::testing::Values(SINKCASE{"pipe", true}, SINKCASE{"file", false}),
                         [](const ::testing::TestParamInfo<SINKCASE>& info) { return std::string(info.param.name); });

} // namespace
