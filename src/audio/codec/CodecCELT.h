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

// Kind 0 mono, 1 stereo, 2 both (another kind: 33). Counts one use when it succeeds; 33
// when the library makes no mode.
Result celtInitModes(int kind);
// Gives one use back; at 0 both modes are destroyed.
void celtReleaseModes();
int celtModeUses(); // for tests

// Decoders for a channel count (a stereo decoder per pair and a mono one), taking one
// mode use that the codec's close gives back. Also the description's init callback.
Result celtInitDecoders(Codec* codec, int channels);

} // namespace SONO
