#pragma once
#include <cstddef>
#include <cstdint>
#include "audio/api/SonoFlags.h"
#include "audio/core/system/Plugin.h"

namespace SONO {

class Codec;
class File;
class Metadata;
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

// A codec object made by the registry from a description: the decoding side of a sound.
class Codec : public Plugin {
public:
    enum : uint32_t { FLAG_EXACT_LENGTH = 0x1, FLAG_OWN_LENGTH = 0x10 };

    Codec(SystemI* system, const CodecDescription& d);
    // Closes the plugin, then frees its file, wave format, tags, block buffer, the plugin's memory
    // and the object.
    Result release();

    static Codec* fromState(CodecState* s) { return s->codec; }
    static Result defaultGetWaveFormat(CodecState* s, int index, CodecWaveFormat* format);

    void setFile(File* f);
    // An open's first step: the sound type set, the state emptied (no subsounds, no wave
    // format) and the file back at its start. ERR_FORMAT without a file.
    Result openStart(int type);
    // openStart, then the file's first bytes; a file shorter than that is ERR_FORMAT.
    Result openHead(int type, uint8_t* head, uint32_t bytes);
    Result read(void* buffer, uint32_t bytes, uint32_t* bytesRead);
    Result setPosition(int subsound, uint32_t position, uint32_t unit);
    Result getPosition(uint32_t* position, uint32_t unit);
    Result getLength(uint32_t* length, uint32_t unit);
    Result getWaveFormat(int index, CodecWaveFormat* format);
    Result reset();
    Result addMetadata(int type, const char* name, const void* data, uint32_t length, int dataType, bool unique);
    // The block buffer that codecs decoding whole blocks (compressed frames) read through, of
    // blockBytes; 0 removes it, and reads go straight into the caller's memory.
    Result setDecodeBuffer(uint32_t blockBytes);
    // Music callbacks; a codec without them answers 25 (36 for the hardware channel).
    Result getMusicNumChannels(int* count);
    Result setMusicChannelVolume(int channel, float volume);
    Result getMusicChannelVolume(int channel, float* volume);
    Result getHardwareMusicChannel(ChannelReal** channel);
    Result setMusicSpeed(float speed);
    Result getMusicSpeed(float* speed);
    // The codec's object and block buffer (codecs' type), its file, and what the decoder reports
    // of its own memory. Its sound calls it once per count.
    Result getMemoryUsed(MemoryTracker* tracker);

    SystemI* system;
    CodecState state;
    CodecWaveFormat* ownedWaveFormat = nullptr;
    int soundType = 0;
    CodecDescription description;
    uint32_t flags = 0;
    uint32_t mode = 0;
    uint32_t dataOffset = 0;
    File* file = nullptr;
    Metadata* tags = nullptr;
    int subsound = 0;
    uint8_t* decodeBuffer = nullptr;
    uint32_t decodeBlock = 0;
    uint32_t decodeFill = 0;
    uint32_t decodeOffset = 0;
    void* pluginMemory = nullptr; // freed with the codec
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

// Called when the built-ins are registered; does nothing, as the sample-bank codec's process-wide
// list empties itself: its entries go with their last user.
void codecSBKClearList();
uint32_t codecSBKHeaderReads(); // sample-header blocks read from files since start (tests)
int codecSBKSharedCount();      // shared header entries alive (tests)

// 80-bit IEEE extended (big-endian) to double; 0 for an exponent of 0x7FFF.
double extendedToDouble(const uint8_t* bytes);

} // namespace SONO
