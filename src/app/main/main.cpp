#include "app/EngineDefaults.h"
#include "app/FrameCapture.h"
#include "app/RegisterPlugins.h"
#include "core/App.h"
#include "platform/HeapPolicy.h"

#include <clocale>
#include <cstdio>
#include <string>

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
    vossik::InstallEngineDefaults();
    return vossik::FrameCaptureExitCode(vossik::ProgramMain(commandLine.c_str(), &vossik::RegisterPlugins));
}
