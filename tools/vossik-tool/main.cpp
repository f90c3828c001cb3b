/*
 * Static TOOLCOMMAND objects put themselves in one shared list; main answers the two built-in
 * options itself, checks the Lua library, then runs the command whose name equals the first
 * argument.
 */
#include "ToolCommand.h"
#include "core/base/Version.h"
#include "core/script/ScriptInterpreterLua.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {
std::vector<TOOLCOMMAND*>& Registry()
{
    // Built on first call, so constructors in other source files can register whatever order their
    // statics are initialised in.
    static std::vector<TOOLCOMMAND*> commands;
    return commands;
}

void PrintHelp(FILE* out)
{
    std::fprintf(out, "usage: vossik-tool --version | --help | COMMAND ARGS...\ncommands:\n");
    for (const TOOLCOMMAND* c : TOOLCOMMAND::All())
        std::fprintf(out, "  %s %s\n", c->name, c->usage);
}
} // namespace

TOOLCOMMAND::TOOLCOMMAND(const char* n, const char* u, RunFn r) : name(n), usage(u), run(r)
{
    Registry().push_back(this);
}

const std::vector<TOOLCOMMAND*>& TOOLCOMMAND::All() { return Registry(); }

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C");
    if (argc < 2) {
        std::fprintf(stderr, "vossik-tool: no command given (try --help)\n");
        return 1;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", vossik::kLibrariesVersion);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        PrintHelp(stdout);
        return 0;
    }
    // Comes after --version and --help, so both still work with a mismatched Lua, while every
    // command is refused.
    if (!vossik::LuaThreadLayoutMatches()) {
        std::fprintf(stderr, "vossik-tool: the installed Lua library is not the Lua 5.1.5 build the tool was made "
                             "for (its coroutine record is laid out otherwise)\n");
        return 1;
    }
    for (const TOOLCOMMAND* c : TOOLCOMMAND::All()) {
        // The first match wins if names repeat; for "vossik-tool x a b", run receives {"a", "b"}.
        if (std::strcmp(argv[1], c->name) == 0)
            return c->run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "vossik-tool: unknown command '%s'\n", argv[1]);
    return 1;
}
