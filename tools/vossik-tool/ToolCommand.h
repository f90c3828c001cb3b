#pragma once
#include <string>
#include <vector>

// One subcommand of vossik-tool. Each command file defines a static TOOLCOMMAND, which
// registers itself; main dispatches on the first argument.
// Run returns the exit code: 0 success, 1 failure (after one line on stderr).
struct TOOLCOMMAND {
    using RunFn = int (*)(const std::vector<std::string>& args);

    TOOLCOMMAND(const char* name, const char* usage, RunFn run);

    const char* name;
    const char* usage;
    RunFn run;

    static const std::vector<TOOLCOMMAND*>& All();
};
