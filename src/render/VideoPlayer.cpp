#include "render/VideoPlayer.h"

#include "core/PluginFactoryTable.h"
#include "core/RootNamespace.h"

namespace vossik {

namespace {
VIDEOPLAYER* g_player = nullptr;
VIDEORECORDER* g_recorder = nullptr;
} // namespace

VIDEOPLAYER::VIDEOPLAYER()
{
    g_player = this;
    if (!IsRootNamespaceObjectRegistered("videoplayer"))
        RegisterRootNamespaceObject("videoplayer", [] { return static_cast<CMDBASE*>(g_player); });
}

VIDEOPLAYER::~VIDEOPLAYER()
{
    if (g_player == this)
        g_player = nullptr;
}

VIDEORECORDER::VIDEORECORDER()
{
    g_recorder = this;
    if (!IsRootNamespaceObjectRegistered("videorecorder"))
        RegisterRootNamespaceObject("videorecorder", [] { return static_cast<CMDBASE*>(g_recorder); });
}

VIDEORECORDER::~VIDEORECORDER()
{
    if (g_recorder == this)
        g_recorder = nullptr;
}

void InstallVideoDefaults()
{
    PLUGINFACTORYTABLE.VIDEOPLAYER = []() -> IVIDEOPLAYER* { return new VIDEOPLAYER(); };
    PLUGINFACTORYTABLE.VIDEORECORDER = []() -> IVIDEORECORDER* { return new VIDEORECORDER(); };
}

} // namespace vossik
