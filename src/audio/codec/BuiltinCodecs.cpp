#include "audio/codec/Codec.h"

// Descriptions of the built-in codecs: names and sound types. Until each decoder is
// written, its open answers "not this format" so the probe moves on.
namespace SONO {

namespace {

Result notThisFormat(CodecState*, uint32_t, CreateSoundInfo*) { return ERR_FORMAT; }

CodecDescription make(const char* name, int soundType)
{
    CodecDescription d;
    d.name = name;
    d.version = 0x10100;
    d.timeUnits = TIMEUNIT_PCM;
    d.soundType = soundType;
    d.open = notThisFormat;
    return d;
}

} // namespace

#define SONO_CODEC(fn, name, type)                        \
    const CodecDescription* fn()                          \
    {                                                     \
        static const CodecDescription d = make(name, type); \
        return &d;                                        \
    }

SONO_CODEC(codecDescriptionMIDI, "SONO MIDI Codec", 11)

#undef SONO_CODEC

} // namespace SONO
