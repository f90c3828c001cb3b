#pragma once

namespace vossik {

class APP;
class KERNEL;
class ISTARTUP;
class CMDMGR;
class KERNELCOMMANDS;
class IRENDERER;
class ISCENE;
class IGUI;
class IINPUT;
class IRESOURCES;
class INETMAN;
class INETPLAYERPROFILE;
class IGAME;
class IFILESYSTEM;
class IFILELOADERMANAGER;
class ICONTENTMANAGER;
class IPRECACHE;
class IVIDEOPLAYER;
class IVIDEORECORDER;
class IDEBUGCONSOLE;

// The replaceable factories of the singletons the shell and the kernel create. Each slot starts
// with the engine's default; platform layers and the game assign their own before the first
// creation. Slots are read at every creation. Kinds defined by higher areas start with a factory
// that reports the missing plug-in until that area installs its default (InstallEngineDefaults).
struct PLUGINFACTORYSLOTS {
    class APP* (*APP)();
    class KERNEL* (*KERNEL)();
    ISTARTUP* (*STARTUP)();
    class CMDMGR* (*CMDMGR)();
    class KERNELCOMMANDS* (*KERNELCOMMANDS)();
    IRENDERER* (*RENDERER)();
    ISCENE* (*SCENE)();
    IGUI* (*GUI)();
    IINPUT* (*INPUT)();
    IRESOURCES* (*RESOURCES)();
    INETMAN* (*NETMAN)();
    IGAME* (*GAME)();
    IFILESYSTEM* (*FILESYSTEM)();
    IFILELOADERMANAGER* (*FILELOADERMANAGER)();
    ICONTENTMANAGER* (*CONTENTMANAGER)();
    IPRECACHE* (*PRECACHE)();
    IVIDEOPLAYER* (*VIDEOPLAYER)();
    IVIDEORECORDER* (*VIDEORECORDER)();
    IDEBUGCONSOLE* (*GUIDEBUGMESSAGE)();
    // The network manager's four player profiles; null (none) until the game installs its kind.
    INETPLAYERPROFILE* (*NETPLAYERPROFILE)();

    PLUGINFACTORYSLOTS();
};

extern PLUGINFACTORYSLOTS PLUGINFACTORYTABLE;

// Puts every slot back to the engine's own defaults (for tests and for a second run in one process).
void ResetPluginFactoryTable();

// Reports "No default plugin for <kind>"; the factories of kinds without a default return null after it.
void ReportNoDefaultPlugin(const char* kind);

} // namespace vossik
