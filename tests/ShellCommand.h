#pragma once
// Runs a shell command for a test: its standard output and exit code.
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace testshell {

struct SHELLRESULT {
    int code = -1; // -1 when it could not start or did not exit normally
    std::string out;
};

inline SHELLRESULT Run(const std::string& command)
{
    SHELLRESULT r;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.out.append(buffer, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace testshell
