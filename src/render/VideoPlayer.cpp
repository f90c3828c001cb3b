/*
 * Fills the factory table's two video slots with makers that create a new object per call.
 */
#include "render/VideoPlayer.h"

#include "core/PluginFactoryTable.h"

namespace vossik {

void InstallVideoDefaults()
{
    PLUGINFACTORYTABLE.VIDEOPLAYER = []() -> IVIDEOPLAYER* { return new VIDEOPLAYER(); };
    PLUGINFACTORYTABLE.VIDEORECORDER = []() -> IVIDEORECORDER* { return new VIDEORECORDER(); };
}

} // namespace vossik
