#pragma once
// One run of scripts/demo.sh on this build's program, in folders of its own (lock, documents,
// output), with the error reporter on: its exit code, the milestone lines it printed and the
// reports and sanitizer lines it wrote to standard error.
#include "../ShellCommand.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace demorun {

// Every line the game's scripts print for the road through the demo level.
inline const std::vector<std::string>& MilestoneNames()
{
    static const std::vector<std::string> names = {
        "main menu",   "loading",       "playing",      "room 1 cleared", "room 2 locked", "room 2 cleared",
        "crate burst", "trap thrown",   "capture burst", "spirit captured", "fighter down", "fighter up",
        "level end",   "score",         "leaving"};
    return names;
}

struct DEMORESULT {
    int code = -1;
    std::vector<std::string> milestones;
    std::vector<std::string> errors; // standard error, one entry per line
    std::string out;                 // standard output, whole
};

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// A folder removed with the object unless kept (a failed run's frames, to be looked at); named
// after the process so parallel suites do not meet.
struct SCRATCH {
    explicit SCRATCH(const std::string& tag)
        : path("/tmp/vossik-demo-" + tag + "-" + std::to_string(getpid()))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path + "/lock");
        std::filesystem::create_directories(path + "/docs");
    }
    ~SCRATCH()
    {
        if (!keep)
            std::filesystem::remove_all(path);
    }
    SCRATCH(const SCRATCH&) = delete;
    SCRATCH& operator=(const SCRATCH&) = delete;
    std::string path;
    bool keep = false;
};

// Runs demo.sh with the options given (besides --game) and an outer time limit in seconds;
// extraEnv goes before the program's variables ("NAME=value " pairs).
inline DEMORESULT RunDemo(const SCRATCH& scratch, const std::string& options, int seconds, const std::string& extraEnv = "")
{
    const std::string script = std::string(VOSSIK_SOURCE_DIR) + "/scripts/demo.sh";
    const std::string game = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik";
    const std::string err = scratch.path + "/stderr.txt";
    const std::string command = "timeout " + std::to_string(seconds) + " env " + extraEnv + "VOSSIK_LOG=1 TEMP=" +
                                scratch.path + " XDG_DOCUMENTS_DIR=" + scratch.path + "/docs VOSSIK_INSTANCE_LOCK_DIR=" +
                                scratch.path + "/lock bash " + script + " --game " + game + " " + options + " 2>" + err;
    const testshell::SHELLRESULT r = testshell::Run(command);
    DEMORESULT result;
    result.code = r.code;
    result.out = r.out;
    for (const std::string& line : Lines(r.out))
        if (std::find(MilestoneNames().begin(), MilestoneNames().end(), line) != MilestoneNames().end())
            result.milestones.push_back(line);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    result.errors = Lines(text.str());
    return result;
}

// True when wanted appears in have in that order (other lines may come between).
inline bool InOrder(const std::vector<std::string>& have, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const std::string& line : have)
        if (at < wanted.size() && line == wanted[at])
            ++at;
    return at == wanted.size();
}

inline std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace demorun
