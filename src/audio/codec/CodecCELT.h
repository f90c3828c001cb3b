#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// The CELT codec's process-wide modes (44100 Hz, 512-sample frames, mono and stereo),
// made on first need and shared by every CELT codec through a use count. Codecs are made
// directly by the sample-bank codec and the decoder-unit pool, never by probing a file.
namespace SONO {

class Codec;

constexpr uint32_t kCeltFrameMagic = 0xf30dc317u;
constexpr int kCeltFrameSamples = 512;
constexpr uint32_t kCeltReadBuffer = 2048; // largest compressed frame a codec reads
// The installed libopus's decoder stops the process on a mode of more than 21 bands, and
// 44100 Hz with 512-sample frames has 22. Decoders therefore use 21 bands and no in-band
// signalling (its first byte would set the band count from the data), and the frames a
// bank carries are encoded the same way. Both requests are the library's, not in its headers.
constexpr int kCeltEndBandRequest = 10012;
constexpr int kCeltSignallingRequest = 10016;
constexpr int kCeltEndBand = 21;

// Sets a freshly made encoder or decoder to the bank frame format (0, or the library's error).
template <typename Coder, typename Ctl>
int celtUseBankFrames(Coder* coder, Ctl ctl)
{
    int r = ctl(coder, kCeltEndBandRequest, kCeltEndBand);
    return r ? r : ctl(coder, kCeltSignallingRequest, 0);
}

// The shared modes (44100 Hz, 512 samples a frame), each made once: kind 0 mono, 1 stereo, 2
// both (another kind: 33). Counts one use when it succeeds; 33 when the library makes no mode.
Result celtInitModes(int kind);
// Gives one use back; at 0 both modes are destroyed.
void celtReleaseModes();
int celtModeUses(); // how many users hold the shared modes (tests)

// Decoders for a channel count (a stereo decoder per pair and a mono one), taking one
// mode use that the codec's close gives back. Also the description's init callback.
Result celtInitDecoders(Codec* codec, int channels);

} // namespace SONO
