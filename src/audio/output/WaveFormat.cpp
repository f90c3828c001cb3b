// The device wave format (plain PCM or the extensible form) and device-name helpers shared by the
// device back ends.
#include "audio/output/WaveFormat.h"

#include <cstring>

namespace SONO {

// The sub-format GUIDs of the extensible form: integer PCM and IEEE float.
const Guid kSubFormatPcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const Guid kSubFormatFloat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool WaveFormatExt::isFloat() const
{
    return tag == WAVE_TAG_EXTENSIBLE && std::memcmp(subFormat, kSubFormatFloat, sizeof(Guid)) == 0;
}

// Without extensible, isFloat and channelMask are ignored, so a plain format is marked as integer
// PCM even for float samples.
void makeWaveFormat(WaveFormatExt& f, bool extensible, int channels, uint32_t rate, int bits, bool isFloat,
                    uint32_t channelMask)
{
    // Clears what an earlier use left behind, since the plain form sets none of the extension
    // fields below.
    f = WaveFormatExt{};
    f.tag = extensible ? WAVE_TAG_EXTENSIBLE : WAVE_TAG_PCM;
    f.channels = uint16_t(channels);
    f.rate = rate;
    f.bits = uint16_t(bits);
    // Bytes per frame across all channels: 6 channels of 24 bits give 18, and at 44100 Hz avgBytes
    // is then 793800.
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytes = rate * f.blockAlign;
    if (extensible) {
        f.extraSize = 22;
        f.validBits = uint16_t(bits);
        f.channelMask = channelMask;
        std::memcpy(f.subFormat, isFloat ? kSubFormatFloat : kSubFormatPcm, sizeof(Guid));
    }
}

void narrowDeviceName(const char16_t* name, char* out, int len)
{
    if (!out || len <= 0)
        return;
    char narrow[256];
    int n = 0;
    // A null name yields an empty string; stopping at 255 keeps the last byte for the terminator.
    for (; name && name[n] && n < 255; ++n)
        narrow[n] = char(name[n] & 0xFF);
    narrow[n] = 0;
    // A 10-character name with len 8 copies 7 and puts the terminator in out[7].
    int copy = n < len - 1 ? n : len - 1;
    std::memcpy(out, narrow, size_t(copy));
    out[copy] = 0;
}

void wideDeviceName(const char16_t* name, char16_t* out, int len)
{
    if (!out || len <= 0)
        return;
    int n = 0;
    // With len 1 nothing is copied and only the terminator is written.
    for (; name && name[n] && n < len - 1; ++n)
        out[n] = name[n];
    out[n] = 0;
}

} // namespace SONO
