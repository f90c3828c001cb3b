#pragma once
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

// Plugin descriptions: what a codec, a DSP effect or an output back end offers the
// registry. A missing callback is null.
namespace SONO {

class ChannelReal;
class Codec;
class DSPI;
class Output;
struct RecordInfo;
class SoundI;
class MemoryTracker;
struct CodecState;
struct CodecWaveFormat;
struct CreateSoundInfo;
struct DSPState;

struct CodecDescription {
    const char* name = nullptr;
    uint32_t version = 0;
    int defaultAsStream = 0;
    uint32_t timeUnits = 0;
    Result (*open)(CodecState*, uint32_t mode, CreateSoundInfo*) = nullptr;
    Result (*close)(CodecState*) = nullptr;
    Result (*read)(CodecState*, void* buffer, uint32_t size, uint32_t* read) = nullptr;
    Result (*getLength)(CodecState*, uint32_t* length, uint32_t unit) = nullptr;
    Result (*setPosition)(CodecState*, int subsound, uint32_t position, uint32_t unit) = nullptr;
    Result (*getPosition)(CodecState*, uint32_t* position, uint32_t unit) = nullptr;
    Result (*soundCreate)(CodecState*, int subsound, SoundI* sound) = nullptr;
    Result (*getWaveFormat)(CodecState*, int index, CodecWaveFormat* format) = nullptr;
    int soundType = 0;
    uint32_t objectSize = 0;
    void* library = nullptr;
    uint32_t handle = 0;
    Result (*init)(CodecState*, int channels) = nullptr;
    Result (*reset)(CodecState*) = nullptr;
    Result (*canPoint)(CodecState*) = nullptr;
    Result (*getMemoryUsed)(CodecState*, MemoryTracker*) = nullptr;
    // A pooled decoder unit's codec (unit) takes over the decoding set-up of the codec that
    // opened a compressed sample (source), into the private state its init made. Codecs
    // without private decoder state leave it null.
    Result (*copyDecodeSetup)(CodecState* unit, const CodecState* source) = nullptr;
    // Tracker songs: their music channels, playback speed, and the real channel through
    // which the engine's update drives a song (only formats that offer update fill it).
    Result (*getMusicNumChannels)(CodecState*, int* count) = nullptr;
    Result (*setMusicChannelVolume)(CodecState*, int channel, float volume) = nullptr;
    Result (*getMusicChannelVolume)(CodecState*, int channel, float* volume) = nullptr;
    Result (*getHardwareMusicChannel)(CodecState*, ChannelReal** channel) = nullptr;
    Result (*update)(CodecState*) = nullptr;
    Result (*setMusicSpeed)(CodecState*, float speed) = nullptr;
    Result (*getMusicSpeed)(CodecState*, float* speed) = nullptr;
    // The probe's look at a file's first bytes (kCodecHeadBytes, fewer from a shorter file):
    // true only where open would surely refuse the file with ERR_FORMAT or ERR_FILE_EOF from
    // those bytes alone, so the probe passes the codec over without making it. Null: opened.
    bool (*refusesHead)(const uint8_t* head, uint32_t bytes) = nullptr;
};

// The bytes a codec's refusesHead is shown.
constexpr uint32_t kCodecHeadBytes = 16;

struct DSPParameterDesc {
    float min, max, defaultValue;
    char name[16];
    char label[16];
    const char* description;
};

struct DSPDescription {
    char name[32] = {};
    uint32_t version = 0;
    int channels = 0;
    Result (*create)(DSPState*) = nullptr;
    Result (*release)(DSPState*) = nullptr;
    Result (*reset)(DSPState*) = nullptr;
    Result (*read)(DSPState*, float* in, float* out, uint32_t length, int inChannels, int outChannels) = nullptr;
    Result (*setPosition)(DSPState*, uint32_t position) = nullptr;
    int numParameters = 0;
    DSPParameterDesc* paramDesc = nullptr;
    Result (*setParameter)(DSPState*, int index, float value) = nullptr;
    Result (*getParameter)(DSPState*, int index, float* value, char* text) = nullptr;
    // The unit's configuration dialog: shown or hidden over the caller's window. Null when the
    // unit has none (every built-in unit: this platform has no dialogs).
    Result (*config)(DSPState*, void* window, int show) = nullptr;
    int configWidth = 0, configHeight = 0;
    void* userData = nullptr;
    int format = 0;
    int type = 0;
    uint32_t objectSize = 0;
    int kind = 0; // internal unit kind (plain, decoder, sound card, wavetable, resampler)
    int blockLength = 0;
    DSPI* tickSource = nullptr;
    Result (*getMemoryUsed)(DSPState*, MemoryTracker*) = nullptr;
    Result (*update)(DSPState*) = nullptr;
    void* library = nullptr;
    void* foreignPlugin = nullptr;
    uint32_t handle = 0;
};

struct OutputDescription {
    const char* name = nullptr;
    uint32_t version = 0;
    int polling = 0;
    Result (*getNumDrivers)(Output*, int* count) = nullptr;
    Result (*getDriverInfo)(Output*, int id, char* name, int nameLen) = nullptr;
    Result (*getDriverInfoId)(Output*, int id, char* name, int nameLen, void* guid) = nullptr;
    Result (*getDriverCaps)(Output*, int id, uint32_t* caps) = nullptr;
    Result (*getDriverCapsEx)(Output*, int id, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode) = nullptr;
    Result (*getDriverCapsEx2)(Output*, int id, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode,
                               int* hw2d, int* hw3d, int* hwTotal) = nullptr;
    Result (*init)(Output*, int driver, uint32_t flags, int* rate, int channels, int* format, int blockLength,
                   int numBlocks, void* extra) = nullptr;
    Result (*initEx)(Output*, int driver, uint32_t flags, int* rate, int channels, int* format, int* speakerMode,
                     int blockLength, int numBlocks, int, int, void* extra) = nullptr;
    Result (*start)(Output*) = nullptr;
    Result (*stop)(Output*) = nullptr;
    Result (*close)(Output*) = nullptr;
    Result (*update)(Output*) = nullptr;
    Result (*getHandle)(Output*, void** handle) = nullptr;
    Result (*getPosition)(Output*, uint32_t* pcm) = nullptr;
    Result (*lock)(Output*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2) = nullptr;
    Result (*unlock)(Output*, void* p1, void* p2, uint32_t l1, uint32_t l2) = nullptr;
    int type = 0;
    uint32_t objectSize = 0;
    void* library = nullptr;
    uint32_t handle = 0;
    // The most channels one voice of the output plays; a sample with more is split per channel.
    int (*sampleChannelLimit)(Output*, uint32_t mode, int format) = nullptr;
    // Recording: the device's write position in its ring (samples), and the ring's bytes.
    Result (*recordGetPosition)(Output*, RecordInfo*, uint32_t* position) = nullptr;
    Result (*recordLock)(Output*, RecordInfo*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                         uint32_t* l2) = nullptr;
    Result (*recordUnlock)(Output*, RecordInfo*, void* p1, void* p2, uint32_t l1, uint32_t l2) = nullptr;
    Result (*recordStop)(Output*, RecordInfo*) = nullptr;
    // Record devices: their count and names; start opens the device ring for a recording
    // whose format, channels, rate and ring length were taken from the sound.
    Result (*getRecordNumDrivers)(Output*, int* count) = nullptr;
    Result (*getRecordDriverInfo)(Output*, int id, char* name, int nameLen) = nullptr;
    Result (*getRecordDriverInfoW)(Output*, int id, char16_t* name, int nameLen) = nullptr;
    Result (*recordStart)(Output*, RecordInfo*, SoundI* sound, bool loop) = nullptr;
    // Device names in UTF-16 with the device's GUID; record device capabilities.
    Result (*getDriverInfoW)(Output*, int id, char16_t* name, int nameLen, void* guid) = nullptr;
    Result (*getRecordDriverCaps)(Output*, int id, uint32_t* caps, int* minRate, int* maxRate) = nullptr;
    // Once at the end of every mix call, after all its frames are made, under the mix's locks.
    Result (*postmix)(Output*) = nullptr;
    // Adds the back end's own memory (devices' buffers, its names) to a memory count.
    Result (*getMemoryUsed)(Output*, MemoryTracker* tracker) = nullptr;
};

// Common base of codec objects: the registry's sorted list node carries the priority.
class Plugin : public SortedLinkedListNode {
public:
    virtual ~Plugin() = default;
};

} // namespace SONO
