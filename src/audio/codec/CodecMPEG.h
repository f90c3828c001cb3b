#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// The MPEG codec as a sample bank's sub-codec: made directly, never opened. The bank sets
// it up once for its largest channel count, then points it at each subsound's frames.
namespace SONO {

class Codec;

// The decoder of a bank's MPEG samples: state and a PCM buffer of one frame for up to
// `channels` channels (1 or 2; ERR_INVALID_PARAM otherwise).
Result mpegBankInit(Codec* codec, int channels);
// The current subsound: its compressed length and its length in samples; the data offset
// and wave format are the codec's own, set by the bank.
void mpegBankSubsound(Codec* codec, uint32_t dataLength, uint32_t lengthSamples);

} // namespace SONO
