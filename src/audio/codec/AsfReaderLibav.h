#pragma once
#include "audio/codec/CodecASF.h"

namespace SONO {

// The ASF codec's media reader on Linux, over libavformat's ASF demuxer and libavcodec's WMA
// decoders: the stand-in for the platform's synchronous reader. The codec's factory makes it
// unless a test installs another.
HResult createLibavAsfReader(AsfReader** reader);

} // namespace SONO
