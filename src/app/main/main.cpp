// The program's entry: the heap and locale settings, line-buffered output, the command line, the
// Lua build check, then the engine's defaults and the shell's main loop.
#include "app/EngineDefaults.h"
#include "app/FrameCapture.h"
#include "app/RegisterPlugins.h"
#include "core/App.h"
#include "core/script/ScriptInterpreterLua.h"
#include "platform/HeapPolicy.h"
#include "platform/SystemInfo.h"

#include <clocale>
#include <cstdio>
#include <string>

namespace {
const char kForeignLuaMessage[] = "The installed Lua library is not the Lua 5.1.5 build this game was made for "
                                  "(its coroutine record is laid out otherwise). The game will now exit.";
} // namespace

int main(int argc, char** argv)
{
    vossik::KeepFreedHeapMemory();
    // Scripts print milestones that a pipe or file reader follows as they come; a full buffer
    // would hold them until exit, and lose them when a sanitizer or a signal ends the process.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setlocale(LC_ALL, "C");
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    // Scripts wait inside commands through a check that reads the Lua library's thread record
    // as Debian's 5.1.5 build lays it out: another build is refused rather than misread.
    if (!vossik::LuaThreadLayoutMatches()) {
        vossik::ShowFatalMessageBox(vossik::kWindowTitle, kForeignLuaMessage);
        return 1;
    }
    vossik::InstallEngineDefaults();
    return vossik::FrameCaptureExitCode(vossik::ProgramMain(commandLine.c_str(), &vossik::RegisterPlugins));
}
