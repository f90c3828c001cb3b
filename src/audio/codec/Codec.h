#pragma once
#include <cstddef>
#include <cstdint>
#include "audio/core/Plugin.h"

namespace SONO {

class Codec;
class SystemI;

// Wave format of one (sub)sound.
struct CodecWaveFormat {
    char name[256];
    int format;
    int channels;
    int frequency;
    uint32_t lengthBytes;
    uint32_t lengthPcm;
    int blockAlign;
    int loopStart;
    int loopEnd;
    uint32_t mode;
    uint32_t channelMask;
};

// State handed to every codec callback.
struct CodecState {
    int numSubsounds = 0;
    CodecWaveFormat* waveFormat = nullptr;
    void* pluginData = nullptr;
    void* fileHandle = nullptr;
    uint32_t fileSize = 0;
    Result (*fileRead)(void* handle, void* buffer, uint32_t size, uint32_t* read, void* user) = nullptr;
    Result (*fileSeek)(void* handle, uint32_t position, void* user) = nullptr;
    Result (*metadata)(CodecState*, int tagType, char* name, void* data, uint32_t length, int dataType, int unique) = nullptr;
    Codec* codec = nullptr; // the object the state belongs to
};

// A codec object made by the registry from a description.
class Codec : public Plugin {
public:
    Codec(SystemI* system, const CodecDescription& d);
    Result release(); // closes and frees the object

    static Codec* fromState(CodecState* s) { return s->codec; }
    static Result defaultGetWaveFormat(CodecState* s, int index, CodecWaveFormat* format);

    SystemI* system;
    CodecState state;
    CodecWaveFormat* ownedWaveFormat = nullptr;
    int soundType = 0;
    CodecDescription description;
    uint32_t flags = 0;
};

// Description functions of the built-in codecs.
const CodecDescription* codecDescriptionTagReader();
const CodecDescription* codecDescriptionCDDA();
const CodecDescription* codecDescriptionSBK();
const CodecDescription* codecDescriptionVAG();
const CodecDescription* codecDescriptionWav();
const CodecDescription* codecDescriptionOggVorbis();
const CodecDescription* codecDescriptionAIFF();
const CodecDescription* codecDescriptionFLAC();
const CodecDescription* codecDescriptionMOD();
const CodecDescription* codecDescriptionS3M();
const CodecDescription* codecDescriptionXM();
const CodecDescription* codecDescriptionIT();
const CodecDescription* codecDescriptionMIDI();
const CodecDescription* codecDescriptionDLS();
const CodecDescription* codecDescriptionASF();
const CodecDescription* codecDescriptionMPEG();
const CodecDescription* codecDescriptionPlaylist();
const CodecDescription* codecDescriptionRaw();
const CodecDescription* codecDescriptionCELT();
const CodecDescription* codecDescriptionUser();

// The sample-bank codec's process-wide list, emptied when the built-ins are registered.
void codecSBKClearList();

} // namespace SONO
