// The program runs the script templates "Config" then "Init" once as it enters its running state;
// a template that does not compile does not stop it.
#include "../ShellCommand.h"
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using RESULT = testshell::SHELLRESULT;

// Standard error joins the output.
RESULT RunCommand(const std::string& command) { return testshell::Run(command + " 2>&1"); }

// A program folder of its own: the game (linked, or copied), a "scripts" template file, and
// private lock and documents folders.
struct PROGRAMFOLDER {
    explicit PROGRAMFOLDER(const std::string& templates)
    {
        // The process id keeps test programs that run side by side out of each other's folder;
        // anything left there under a reused id is removed first.
        root = fs::path(VOSSIK_BINARY_DIR) / "tests" / ("scripts-process-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "data" / "templates");
        fs::create_directories(root / "run");
        fs::create_directories(root / "docs");
        const fs::path game = fs::path(VOSSIK_BINARY_DIR) / "bin" / "vossik";
        std::error_code error;
        // A hard link cannot cross file systems, for one. The error-code overload reports the
        // failure instead of throwing, and a full copy takes its place.
        fs::create_hard_link(game, root / "vossik", error);
        if (error)
            fs::copy_file(game, root / "vossik");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before Run starts the game.
        std::ofstream(root / "data" / "templates" / "scripts.qxr")
            << "<?xml version=\"1.0\"?>\n<Vossik>\n" << templates << "</Vossik>\n";
    }
    ~PROGRAMFOLDER() { fs::remove_all(root); }
    RESULT Run() const
    {
        // timeout ends a hung game after 60 seconds and exits with a nonzero code, which the tests
        // then see in r.code.
        return RunCommand("timeout 60 env SDL_VIDEODRIVER=dummy VOSSIK_FRAMES=5 VOSSIK_INSTANCE_LOCK_DIR=" +
                          (root / "run").string() + " XDG_DOCUMENTS_DIR=" + (root / "docs").string() + " " +
                          (root / "vossik").string());
    }
    fs::path root;
};

std::string Script(const char* name, const char* text)
{
    return std::string("<object type=\"SCRIPTSMASTER\" name=\"") + name +
           "\"><properties><p n=\"Script\" l=\"lua\">" + text + "</p></properties></object>\n";
}

size_t Count(const std::string& text, const std::string& word)
{
    size_t n = 0;
    // The search resumes one character past each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(ScriptsProcess, ConfigThenInitRunOnceHeadless)
{
    // Init stands first in the file, so Config's line can come first only if the program picks the
    // order itself.
    PROGRAMFOLDER folder(Script("Init", "print('init ran')") + Script("Config", "print('config ran')"));
    const RESULT r = folder.Run();
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(Count(r.out, "config ran"), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "init ran"), 1u) << r.out;
    EXPECT_LT(r.out.find("config ran"), r.out.find("init ran")) << r.out;
}

TEST(ScriptsProcess, AConfigThatDoesNotCompileLeavesTheProgramRunning)
{
    PROGRAMFOLDER folder(Script("Config", "print('never' ") + Script("Init", "print('init ran')"));
    const RESULT r = folder.Run();
    EXPECT_EQ(r.code, 0) << r.out;
    // The missing parenthesis keeps print from running, and the word must not even be quoted in an
    // error message.
    EXPECT_EQ(Count(r.out, "never"), 0u) << r.out;
    EXPECT_EQ(Count(r.out, "init ran"), 1u) << r.out;
}
