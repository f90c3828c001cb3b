// The replaceable factories of the singletons the shell and the kernel create, each slot starting
// with the engine's default.
#include "core/kernel/PluginFactoryTable.h"

#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/IStartup.h"

namespace vossik {

void ReportNoDefaultPlugin(const char* kind) { ERRORLOG::LogError("No default plugin for %s", kind); }

namespace {
template <class T>
T* Missing(const char* kind)
{
    ReportNoDefaultPlugin(kind);
    return nullptr;
}
} // namespace

// The core makes its own application, kernel, loading screen, command manager and global
// commands; every other slot reports that no plugin was installed and makes nothing, until an
// area's Install function fills it.
PLUGINFACTORYSLOTS::PLUGINFACTORYSLOTS()
    : APP([]() -> class APP* { return new class APP(); }),
      KERNEL([]() -> class KERNEL* { return new class KERNEL(); }),
      STARTUP([]() -> ISTARTUP* { return new ISTARTUP(); }),
      CMDMGR([]() -> class CMDMGR* { return new class CMDMGR(); }),
      KERNELCOMMANDS([]() -> class KERNELCOMMANDS* { return new class KERNELCOMMANDS(); }),
      RENDERER([] { return Missing<IRENDERER>("RENDERER"); }),
      SCENE([] { return Missing<ISCENE>("SCENE"); }),
      GUI([] { return Missing<IGUI>("GUI"); }),
      INPUT([] { return Missing<IINPUT>("INPUT"); }),
      RESOURCES([] { return Missing<IRESOURCES>("RESOURCES"); }),
      NETMAN([] { return Missing<INETMAN>("NETMAN"); }),
      GAME([] { return Missing<IGAME>("GAME"); }),
      FILESYSTEM([] { return Missing<IFILESYSTEM>("FILESYSTEM"); }),
      FILELOADERMANAGER([] { return Missing<IFILELOADERMANAGER>("FILELOADERMANAGER"); }),
      CONTENTMANAGER([] { return Missing<ICONTENTMANAGER>("CONTENTMANAGER"); }),
      PRECACHE([] { return Missing<IPRECACHE>("PRECACHE"); }),
      VIDEOPLAYER([] { return Missing<IVIDEOPLAYER>("VIDEOPLAYER"); }),
      VIDEORECORDER([] { return Missing<IVIDEORECORDER>("VIDEORECORDER"); }),
      GUIDEBUGMESSAGE([] { return Missing<IDEBUGCONSOLE>("GUIDEBUGMESSAGE"); }),
      NETPLAYERPROFILE([]() -> INETPLAYERPROFILE* { return nullptr; })
{
}

PLUGINFACTORYSLOTS PLUGINFACTORYTABLE;

void ResetPluginFactoryTable() { PLUGINFACTORYTABLE = PLUGINFACTORYSLOTS(); }

} // namespace vossik
