// The program's entry: the heap and locale settings, line-buffered output, the command line (its
// switches checked, --help answered), the Lua build check, then the engine's defaults and the
// shell's main loop.
#include "app/EngineDefaults.h"
#include "app/FrameCapture.h"
#include "app/RegisterPlugins.h"
#include "core/kernel/App.h"
#include "core/script/ScriptInterpreterLua.h"
#include "platform/HeapPolicy.h"
#include "platform/SystemInfo.h"

#include <clocale>
#include <cstdio>
#include <string>
#include <strings.h>

namespace {
const char kForeignLuaMessage[] = "The installed Lua library is not the Lua 5.1.5 build this game was made for "
                                  "(its coroutine record is laid out otherwise). The game will now exit.";

const char kUsage[] =
    "usage: vossik [-demo | -demo-short] [--help]\n"
    "\n"
    "Plays Brindlecourt: Harbour of Reeds on the data packs beside the program. On the title screen a\n"
    "key, a click or a pad's button takes slot 1; more presses within two seconds take the next\n"
    "slots and the AI plays the rest. Settings (language, resolution) are kept in\n"
    "~/Documents/Velmo/BrindlecourtHOR/game.ini (under $XDG_DOCUMENTS_DIR when that is set).\n"
    "\n"
    "  -demo         plays the sample demo level with the AI in all four slots, then quits\n"
    "  -demo-short   the same, ending the level with its first room\n"
    "  --help, -h    prints this text\n"
    "\n"
    "Environment:\n"
    "  VOSSIK_LOG=1               reports errors on standard error and in $TEMP/logerrorvossik.txt\n"
    "  VOSSIK_FRAMES=N            closes the window after N frames\n"
    "  VOSSIK_WAV=FILE            sends the sound to a WAV file\n"
    "  VOSSIK_FRAME_LOG=FILE      writes each frame's end and the processor time of the main thread and the program\n"
    "  VOSSIK_FRAMES_PNG=DIR      keeps frames as PNG files in DIR, every Nth with VOSSIK_FRAMES_PNG_EVERY=N\n"
    "  VOSSIK_FRAMES_PNG_AT=LINE[+N],...\n"
    "                             keeps in that DIR the frames N frames after the scripts print LINE\n"
    "  VOSSIK_NET=udp             plays LAN sessions over UDP\n"
    "  VOSSIK_NET_REPORT=S        prints the bytes sent to each peer every S seconds of a session\n"
    "  SDL_VIDEODRIVER=dummy      runs headless, as without DISPLAY or WAYLAND_DISPLAY\n";

enum class COMMANDLINE { RUN, HELP, BAD };

// The switches the program knows (compared without case, as the game reads them); anything else
// is named in `bad`.
COMMANDLINE CheckCommandLine(int argc, char** argv, std::string& bad)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h")
            return COMMANDLINE::HELP;
        if (strcasecmp(argv[i], "-demo") != 0 && strcasecmp(argv[i], "-demo-short") != 0) {
            bad = word;
            return COMMANDLINE::BAD;
        }
    }
    return COMMANDLINE::RUN;
}
} // namespace

int main(int argc, char** argv)
{
    vossik::KeepFreedHeapMemory();
    // Scripts print milestones that a pipe or file reader follows as they come; a full buffer
    // would hold them until exit, and lose them when a sanitizer or a signal ends the process.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setlocale(LC_ALL, "C");
    std::string bad;
    switch (CheckCommandLine(argc, argv, bad)) {
    case COMMANDLINE::HELP:
        std::fputs(kUsage, stdout);
        return 0;
    case COMMANDLINE::BAD:
        std::fprintf(stderr, "vossik: unknown argument '%s' (vossik --help lists the switches)\n", bad.c_str());
        return 2;
    case COMMANDLINE::RUN:
        break;
    }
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
