#pragma once
#include "core/IVideo.h"

namespace vossik {

// Plays video into textures; reachable from scripts as "videoplayer".
class VIDEOPLAYER : public IVIDEOPLAYER {};

// Records frames; reachable from scripts as "videorecorder". Its per-frame step does nothing.
class VIDEORECORDER : public IVIDEORECORDER {};

// Sets the video player's and recorder's engine defaults in the factory table.
void InstallVideoDefaults();

} // namespace vossik
