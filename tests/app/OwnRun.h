#pragma once
// A run of this build's game (or its play driver) from a folder of its own: a hard link of the
// program beside a pack built from a changed copy of content/, its own lock and documents folders,
// so that the shared pack is never touched and parallel suites do not meet.
#include "../ShellCommand.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace ownrun {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Replaces the first `from` in the file; false when it is not there.
inline bool ReplaceIn(const fs::path& path, const std::string& from, const std::string& to)
{
    std::string text = ReadFile(path);
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    WriteFile(path, text);
    return true;
}

inline size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct OWNRUN {
    // program: the name of an executable of this build's bin folder.
    explicit OWNRUN(const std::string& tag, const std::string& program = "vossik")
        : root("/tmp/vossik-own-" + tag + "-" + std::to_string(getpid())), program(program)
    {
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "lock");
        fs::create_directories(root / "docs");
        fs::copy(fs::path(VOSSIK_SOURCE_DIR) / "content", root / "content", fs::copy_options::recursive);
        const std::string built = std::string(VOSSIK_BINARY_DIR) + "/bin/" + program;
        std::error_code linked;
        fs::create_hard_link(built, root / "bin" / program, linked);
        if (linked)
            fs::copy_file(built, root / "bin" / program);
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
    // Runs the program headless with the error reporter on and these arguments, within `seconds`.
    testshell::SHELLRESULT Run(const std::string& arguments, int seconds)
    {
        const std::string err = (root / "stderr.txt").string();
        const testshell::SHELLRESULT r = testshell::Run(
            "cd " + root.string() + " && timeout " + std::to_string(seconds) +
            " env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy VOSSIK_LOG=1 TEMP=" + root.string() +
            " XDG_DOCUMENTS_DIR=" + (root / "docs").string() + " VOSSIK_INSTANCE_LOCK_DIR=" + (root / "lock").string() +
            " VOSSIK_FRAMES=400000 " + (root / "bin" / program).string() + " " + arguments + " 2>" + err);
        reports = ReadFile(err);
        return r;
    }
    fs::path root;
    std::string program;
    std::string reports; // standard error of the last run
};

// The run's spirits shoot to kill (1000 damage a shot) and cannot be beaten (a life of 100000):
// every fighter falls sooner or later. False when the content no longer reads as expected.
inline bool MakeSpiritsDeadlyAndUnbeatable(const OWNRUN& run)
{
    const fs::path damage = run.Content("data/templates/damage.qxr");
    const fs::path spirits = run.Content("data/templates/spirit.qxr");
    return ReplaceIn(damage, "name=\"damage/ecto\" version=\"0\"><properties>\n  <p n=\"Damage\" s=\"DEFAULT\">6</p>",
                     "name=\"damage/ecto\" version=\"0\"><properties>\n  <p n=\"Damage\" s=\"DEFAULT\">1000</p>") &&
           ReplaceIn(damage, "name=\"damage/shadow\" version=\"0\"><properties>\n  <p n=\"Damage\" s=\"DEFAULT\">12</p>",
                     "name=\"damage/shadow\" version=\"0\"><properties>\n  <p n=\"Damage\" s=\"DEFAULT\">1000</p>") &&
           ReplaceIn(spirits, "<p n=\"Life\">45</p>", "<p n=\"Life\">100000</p>") &&
           ReplaceIn(spirits, "<p n=\"Life\">100</p>", "<p n=\"Life\">100000</p>");
}

// Cuts the run's demo map in the middle of its first horde: the rooms read before the cut have
// no spirits. False when the map no longer holds a horde.
inline bool CutTheMapShort(const OWNRUN& run)
{
    const fs::path map = run.Content("data/maps/demo.qxm");
    const std::string whole = ReadFile(map);
    const size_t cut = whole.find("<object type=\"SPIRITHORDE\"");
    if (cut == std::string::npos)
        return false;
    WriteFile(map, whole.substr(0, cut + 60));
    return true;
}

} // namespace ownrun
