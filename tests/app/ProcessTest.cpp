#include "app/FrameCapture.h"
#include "core/kernel/App.h"
#include "platform/Processors.h"
#include "platform/SingleInstance.h"

#include "../ShellCommand.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vossik;

namespace {
using RESULT = testshell::SHELLRESULT;

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Standard error joins the output.
RESULT RunCommand(const std::string& command) { return testshell::Run(command + " 2>&1"); }

const std::string kGame = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik";
const std::string kTool = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool";

// A lock folder of this test process's own: games run by other suites at the same time (other
// work trees too) hold the user's lock.
const std::string& LockFolder()
{
    struct FOLDER {
        FOLDER() { mkdir(path.c_str(), 0700); }
        ~FOLDER() { std::filesystem::remove_all(path); }
        std::string path = "/tmp/vossik-process-test-lock-" + std::to_string(getpid());
    };
    static const FOLDER folder;
    return folder.path;
}

// Headless, and with a documents folder of its own so a run leaves no per-user folder behind.
std::string Headless()
{
    return "SDL_VIDEODRIVER=dummy XDG_DOCUMENTS_DIR=/tmp/vossik-process-test-docs VOSSIK_INSTANCE_LOCK_DIR=" + LockFolder() +
           " ";
}
} // namespace

// Frames are counted only once running: exit code 0 (not the timeout's 124) means the loading
// screen went through every kind's template file and the program reached its running state.
TEST(Program, PassesTheLoadingScreenRunsFiveFramesHeadlessAndExitsZero)
{
    RESULT r = RunCommand("timeout 120 env " + Headless() + "VOSSIK_FRAMES=5 " + kGame);
    EXPECT_EQ(r.code, 0) << r.out;
}

// A start while the game runs for the user says so in one line, exits with its own code and
// knocks on the running copy's lock (the copy then brings its window to the front: the front
// end's tests watch that on a display).
TEST(Program, ASecondInstanceSaysSoAndExitsAtOnce)
{
    setenv(kLockFolderVariable, LockFolder().c_str(), 1);
    SINGLEINSTANCE first;
    ASSERT_TRUE(first.Acquire(MakeInstanceLockName(kWindowTitle, CurrentSessionId())));
    unsetenv(kLockFolderVariable);
    // Would run for ever if it did not stop at the lock, whatever its shell's runtime folder.
    char runtimeFolder[] = "/tmp/vossik-process-test-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(runtimeFolder), nullptr);
    const std::string elsewhere = std::string("XDG_RUNTIME_DIR=") + runtimeFolder + " ";
    for (const std::string& runtime : {std::string(), std::string("-u XDG_RUNTIME_DIR "), elsewhere}) {
        SCOPED_TRACE(runtime);
        RESULT r = RunCommand("timeout 20 env " + runtime + Headless() + "VOSSIK_FRAMES=1000000 " + kGame);
        EXPECT_EQ(r.code, EXIT_RUNNING) << r.out;
        EXPECT_EQ(r.out, "vossik: the game is already running; its window is brought to the front\n");
        EXPECT_TRUE(first.Knocked());
    }
    rmdir(runtimeFolder);
}

TEST(Program, IgnoresAnInvalidFrameLimitWithOneLine)
{
    // Long enough for the line to come out on a machine busy with parallel builds.
    RESULT r = RunCommand("timeout 12 env " + Headless() + "VOSSIK_FRAMES=abc " + kGame);
    // Still running when stopped, or ended by the sample content's own quit at the end of its
    // main road (a level was played): either way not by the limit.
    EXPECT_TRUE(r.code == 124 || (r.code == 0 && r.out.find("playing") != std::string::npos)) << r.code << r.out;
    EXPECT_NE(r.out.find("VOSSIK_FRAMES"), std::string::npos);
}

// Frames asked for where no GL context can be made (headless: the null device) cannot be kept:
// the program says why and stops with its own exit code at the first frame, instead of running to
// its end and exiting 0 with no picture (the frame limit here is far beyond the time limit).
TEST(Program, FramesAskedForWithoutGlStopTheRunWithTheReason)
{
    const std::string folder = LockFolder() + "/frames";
    std::filesystem::create_directories(folder);
    RESULT r = RunCommand("timeout 300 env " + Headless() + "VOSSIK_FRAMES=100000000 VOSSIK_FRAMES_PNG=" + folder +
                          " " + kGame);
    EXPECT_EQ(r.code, EXIT_FRAMES) << r.out;
    EXPECT_NE(r.out.find("vossik: cannot keep frames in '" + folder + "': no OpenGL context"), std::string::npos)
        << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The audit's case: two games started under one taskset range ran on one core, as the program
// pinned its main thread to the first processor of its set (and Mesa's threads inherited it).
// The main thread keeps the whole range unless VOSSIK_PIN_MAIN_THREAD=1 asks for the pin.
TEST(Program, KeepsItsMainThreadOnEveryAllowedProcessorUnlessThePinIsAskedFor)
{
    const std::vector<int>& own = StartupProcessors();
    if (own.size() < 2)
        GTEST_SKIP() << "one processor only";
    const std::string range = std::to_string(own[0]) + "," + std::to_string(own[1]);
    // Every distinct affinity list of the game's main thread while it runs, polled until it exits.
    auto masksSeen = [&](const std::string& extra) {
        return RunCommand("taskset -c " + range + " env " + Headless() + extra + "VOSSIK_FRAMES=300 " + kGame +
                          " >/dev/null 2>&1 & p=$!; seen=''; while kill -0 $p 2>/dev/null; do"
                          " v=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/$p/task/$p/status 2>/dev/null);"
                          " case \" $seen \" in *\" $v \"*) ;; *) seen=\"$seen $v\";; esac; sleep 0.01; done;"
                          " wait $p; echo \"exit=$? seen=$seen \"");
    };
    const std::string first = " " + std::to_string(own[0]) + " ";
    RESULT plain = masksSeen("");
    EXPECT_NE(plain.out.find("exit=0 "), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find(first), std::string::npos) << plain.out;
    RESULT pinned = masksSeen("VOSSIK_PIN_MAIN_THREAD=1 ");
    EXPECT_NE(pinned.out.find("exit=0 "), std::string::npos) << pinned.out;
    EXPECT_NE(pinned.out.find(first), std::string::npos) << pinned.out;
}

// The audit's file cases from where a player stands: a named pipe at the place of a file the game
// reads at start (the settings, the local leaderboards, the profile, the achievements store)
// stopped the game at start, waiting for a writer. Each is refused with one line of the error
// reporter, the defaults are used, the pipe is left as it is, and the game runs its frames.
TEST(Program, StartsPastANamedPipeAtEachFileItReadsAtStart)
{
    for (const char* file : {"game.ini", "lb.dat", "Preferences/Preferences.dat", "Online/achievements.txt"}) {
        SCOPED_TRACE(file);
        const std::string docs = LockFolder() + "/pipe-docs";
        std::filesystem::remove_all(docs);
        const std::string path = docs + "/Velmo/BrindlecourtHOR/" + file;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Opened to block, the read waits for a writer until the time limit (exit 124).
        RESULT r = RunCommand("timeout 120 env " + Headless() + "XDG_DOCUMENTS_DIR=" + docs + " VOSSIK_LOG=1 TEMP=" +
                              docs + " VOSSIK_FRAMES=5 " + kGame);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(Occurrences(r.out, path + " is not a regular file"), 1u) << r.out;
        struct stat info {};
        EXPECT_TRUE(stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
    }
}

// --help names every run-time variable the README names (its build switches, CMake options, aside),
// so the two stay in step.
TEST(Program, HelpListsEveryVariableTheReadmeNames)
{
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string readme = read(std::string(VOSSIK_SOURCE_DIR) + "/README.md");
    const std::string options = read(std::string(VOSSIK_SOURCE_DIR) + "/CMakeLists.txt");
    ASSERT_FALSE(readme.empty());
    std::set<std::string> names;
    const std::regex variable("VOSSIK_[A-Z0-9_]*[A-Z0-9]");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), variable); it != std::sregex_iterator(); ++it)
        if (options.find("option(" + it->str() + " ") == std::string::npos)
            names.insert(it->str());
    ASSERT_TRUE(names.count("VOSSIK_FRAMES_PNG_AT")) << "the README names it";
    const RESULT help = testshell::Run("timeout 20 " + kGame + " --help 2>/dev/null");
    ASSERT_EQ(help.code, 0);
    for (const std::string& name : names)
        EXPECT_TRUE(std::regex_search(help.out, std::regex("(^|[^A-Z0-9_])" + name + "([^A-Z0-9_]|$)")))
            << name << " is missing from --help:\n"
            << help.out;
}

// The command line answers: --help prints the usage with the switches and the environment the
// README lists, and exits 0 without starting; an unknown argument is named in one line on standard
// error and exits 2; started with no display, the program says once on standard error that it runs
// headless and how it stops.
TEST(Program, HelpUnknownArgumentsAndTheHeadlessNotice)
{
    for (const char* help : {"--help", "-h"}) {
        const RESULT r = testshell::Run("timeout 20 " + kGame + " " + help + " 2>/dev/null");
        EXPECT_EQ(r.code, 0) << help;
        for (const char* word : {"usage: vossik", "-demo", "-demo-short", "VOSSIK_LOG", "VOSSIK_FRAMES", "VOSSIK_WAV",
                                 "VOSSIK_FRAMES_PNG", "VOSSIK_FRAMES_PNG_EVERY", "VOSSIK_NET", "SDL_VIDEODRIVER"})
            EXPECT_NE(r.out.find(word), std::string::npos) << help << ": " << word << "\n" << r.out;
    }
    for (const char* bad : {"--frobnicate", "demo", "-demo -x"}) {
        const RESULT r = testshell::Run("timeout 20 env " + Headless() + "VOSSIK_FRAMES=5 " + kGame + " " + bad +
                                        " 2>&1 >/dev/null");
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << bad << ": " << r.out;
        EXPECT_NE(r.out.find("unknown argument"), std::string::npos) << bad << ": " << r.out;
    }
    const RESULT headless = testshell::Run("timeout 120 env " + Headless() + "VOSSIK_FRAMES=5 " + kGame +
                                           " -DEMO 2>&1 >/dev/null");
    EXPECT_EQ(headless.code, 0) << headless.out;
    size_t notices = 0;
    for (size_t at = headless.out.find("running headless"); at != std::string::npos;
         at = headless.out.find("running headless", at + 1))
        ++notices;
    EXPECT_EQ(notices, 1u) << headless.out;
    EXPECT_NE(headless.out.find("stops after 5 frames"), std::string::npos) << headless.out;
}

TEST(Tool, VersionHelpAndUnknownCommand)
{
    RESULT v = RunCommand(kTool + " --version");
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "2.18.0.19.Brindlecourt\n");
    RESULT h = RunCommand(kTool + " --help");
    EXPECT_EQ(h.code, 0);
    EXPECT_NE(h.out.find("usage"), std::string::npos);
    RESULT u = RunCommand(kTool + " frobnicate");
    EXPECT_EQ(u.code, 1);
    EXPECT_EQ(std::count(u.out.begin(), u.out.end(), '\n'), 1);
}
