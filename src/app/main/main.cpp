#include "app/EngineDefaults.h"
#include "app/RegisterPlugins.h"
#include "core/App.h"
#include "platform/HeapPolicy.h"

#include <clocale>
#include <string>

int main(int argc, char** argv)
{
    vossik::KeepFreedHeapMemory();
    std::setlocale(LC_ALL, "C");
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    vossik::InstallEngineDefaults();
    return vossik::ProgramMain(commandLine.c_str(), &vossik::RegisterPlugins);
}
