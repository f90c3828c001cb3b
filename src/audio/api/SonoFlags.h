#pragma once
#include <cstdint>

// Named bits and codes of the public calls: the mode word of createSound, Sound::setMode and
// Channel::setMode, the flags of System::init, the speaker modes, the time units and the
// sample formats.
// The values are part of the interface: callers and stored data pass them as plain numbers.
namespace SONO {

// Mode bits of a sound and of each voice that plays it.
enum : uint32_t {
    MODE_LOOP_OFF = 0x1,                 // play once (exactly one of the three loop bits is kept)
    MODE_LOOP_NORMAL = 0x2,              // loop forwards between the loop points
    MODE_LOOP_BIDI = 0x4,                // loop back and forth between the loop points
    MODE_LOOP_BITS = 0x7,                // the three loop bits together
    MODE_2D = 0x8,                       // no 3D positioning; clears the rolloff and relative bits
    MODE_3D = 0x10,                      // positioned in 3D; implied by any rolloff or relative bit
    MODE_HARDWARE = 0x20,                // played by an output's hardware voices
    MODE_SOFTWARE = 0x40,                // played by the software mixer (the only voices here)
    MODE_STREAM = 0x80,                  // read in blocks through a double buffer while it plays
    MODE_DECOMPRESS = 0x100,             // decode the whole file into a sample at creation
    MODE_COMPRESSED = 0x200,             // keep the data compressed and decode while playing
    MODE_USER_DATA = 0x400,              // no file: the caller's read callback supplies the data
    MODE_OPEN_MEMORY = 0x800,            // the name is a memory image, copied at open
    MODE_RAW = 0x1000,                   // headerless data in the record's format
    MODE_OPEN_ONLY = 0x2000,             // open the file but read no data yet
    MODE_ACCURATE_TIME = 0x4000,         // scan the file for an exact length and seek points
    MODE_NONBLOCKING = 0x10000,          // open on the loader thread; the call returns at once
    MODE_HEAD_RELATIVE = 0x40000,        // 3D position relative to the listener
    MODE_WORLD_RELATIVE = 0x80000,       // 3D position in world space (the default)
    MODE_INVERSE_ROLLOFF = 0x100000,     // volume = minimum distance / distance (the default)
    MODE_LINEAR_ROLLOFF = 0x200000,      // volume falls linearly from minimum to maximum distance
    MODE_WIDE_NAME = 0x1000000,          // the name is UTF-16 text
    MODE_CDDA_FORCE_ASPI = 0x400000,     // CD through another system's driver interface: refused here
    MODE_CDDA_JITTER = 0x800000,         // CD reads overlap and realign
    MODE_CUSTOM_ROLLOFF = 0x4000000,     // volume from the channel's rolloff points
    MODE_LOW_MEMORY = 0x8000000,         // keep no name
    MODE_MEMORY_IN_PLACE = 0x10000000,   // the name is a memory image, used in place without a copy
    MODE_IGNORE_GEOMETRY = 0x40000000,   // no occlusion by the geometry
    MODE_VIRTUAL_KEEPS_POSITION = 0x80000000, // a virtual voice does not advance
    MODE_RELATIVE_BITS = MODE_HEAD_RELATIVE | MODE_WORLD_RELATIVE,
    MODE_ROLLOFF_BITS = MODE_INVERSE_ROLLOFF | MODE_LINEAR_ROLLOFF | MODE_CUSTOM_ROLLOFF,
};

// Flags of System::init.
enum : uint32_t {
    INIT_NO_STREAM_THREAD = 0x1,         // streams are filled by update, not by their own thread
    INIT_RIGHT_HANDED = 0x2,             // right-handed coordinates: every z from the caller is negated
    INIT_NO_SOFTWARE_MIXER = 0x4,        // no software mixer, DSP network or decoder pools
    INIT_OCCLUSION_LOWPASS = 0x8,        // each voice gets a low-pass for geometry occlusion
    INIT_HEAD_LOWPASS = 0x10,            // low-pass sounds behind the listener (implies a voice low-pass)
    INIT_LOWPASS_BITS = INIT_OCCLUSION_LOWPASS | INIT_HEAD_LOWPASS,
    INIT_PROFILER = 0x20,                // start the network profiler
    INIT_VOL0_BECOMES_VIRTUAL = 0x80,    // channels at or below the virtual volume go virtual
    INIT_WAKE_POLLED_MIXER = 0x400000,   // update wakes a polled output's mixer thread
    INIT_SURROUND_DOWNMIX = 0x2000000,   // stereo or 5.1 output goes through the surround downmixer
    INIT_GEOMETRY_USECLOSEST = 0x4000000, // occlusion by the most blocking polygon alone, not the product
};

// Open states of a sound (Sound::getOpenState). A non-blocking open and the loader's later
// work on the sound set them; while one of LOADING, SEEKING or SETPOSITION holds, the loader
// owns the sound.
enum : int {
    OPENSTATE_READY = 0,
    OPENSTATE_LOADING = 1,     // a non-blocking open still on the loader
    OPENSTATE_ERROR = 2,       // the open (or a later fill) failed
    OPENSTATE_CONNECTING = 3,  // a net file connecting
    OPENSTATE_BUFFERING = 4,   // reported while the sound's data still loads
    OPENSTATE_SEEKING = 5,     // a subsound switch on the loader
    OPENSTATE_PLAYING = 6,     // reported only: started and heard on a channel
    OPENSTATE_SETPOSITION = 7, // a position change on the loader
};

// Speaker modes (System::setSpeakerMode and the output's init).
enum : int {
    SPEAKERMODE_RAW = 0,                 // the output channel count set by setSoftwareFormat, no panning
    SPEAKERMODE_MONO = 1,
    SPEAKERMODE_STEREO = 2,
    SPEAKERMODE_QUAD = 3,
    SPEAKERMODE_SURROUND = 4,            // five speakers: FL, FR, C, BL, BR
    SPEAKERMODE_5POINT1 = 5,
    SPEAKERMODE_7POINT1 = 6,
    SPEAKERMODE_MATRIX_STEREO = 7,       // six speakers matrix-encoded into two outputs
    SPEAKERMODE_STEREO_LINEAR = 1000,    // stereo with a linear pan law
};

// Sound types: what a codec reads, reported by Sound::getFormat and asked for through
// CreateSoundInfo::suggestedSoundType (which then tries only that codec).
enum : int {
    SOUND_TYPE_UNKNOWN = 0,              // not probed, or a codec that reports no type
    SOUND_TYPE_AIFF = 2,
    SOUND_TYPE_ASF = 3,
    SOUND_TYPE_CDDA = 5,                 // a CD track
    SOUND_TYPE_DLS = 6,                  // a downloadable-sounds instrument bank
    SOUND_TYPE_FLAC = 7,
    SOUND_TYPE_BANK = 8,                 // a sample bank of subsounds
    SOUND_TYPE_IT = 10,
    SOUND_TYPE_MIDI = 11,
    SOUND_TYPE_MOD = 12,
    SOUND_TYPE_MPEG = 13,                // suggesting it also runs the tag reader first
    SOUND_TYPE_OGGVORBIS = 14,
    SOUND_TYPE_PLAYLIST = 15,            // a list of names: opens, never plays
    SOUND_TYPE_RAW = 16,                 // headerless data; opened only under MODE_RAW
    SOUND_TYPE_S3M = 17,
    SOUND_TYPE_USER = 19,                // the caller's data: MODE_USER_DATA or createSample
    SOUND_TYPE_WAV = 20,
    SOUND_TYPE_XM = 21,
    SOUND_TYPE_VAG = 23,
    SOUND_TYPE_TAG = 1000,               // the tag reader: never opens a sound, hands its tags on
};

// Unit types: what System::createDSPByType makes. Numbers without a name here are free.
enum : int {
    DSP_TYPE_MIXER = 1,                  // a plain unit that sums its inputs
    DSP_TYPE_OSCILLATOR = 2,
    DSP_TYPE_LOWPASS = 3,                // resonant low-pass
    DSP_TYPE_IT_LOWPASS = 4,             // the tracker-module voice filter
    DSP_TYPE_HIGHPASS = 5,
    DSP_TYPE_ECHO = 6,
    DSP_TYPE_FLANGE = 7,
    DSP_TYPE_DISTORTION = 8,
    DSP_TYPE_NORMALIZE = 9,
    DSP_TYPE_PARAMEQ = 10,
    DSP_TYPE_PITCHSHIFT = 11,
    DSP_TYPE_CHORUS = 12,
    DSP_TYPE_REVERB = 13,
    DSP_TYPE_IT_ECHO = 16,               // the tracker-module echo effect
    DSP_TYPE_COMPRESSOR = 17,
    DSP_TYPE_SFX_REVERB = 18,            // the environmental reverb the reverb instances use
    DSP_TYPE_LOWPASS_SIMPLE = 19,        // one-pole low-pass: voice occlusion
    DSP_TYPE_DELAY = 20,
    DSP_TYPE_TREMOLO = 21,
    DSP_TYPE_CODEC = 1000,               // a voice's decoder unit; internal, not made by type
};

// Time units of positions and lengths.
enum : uint32_t {
    TIMEUNIT_MS = 0x1,
    TIMEUNIT_PCM = 0x2,                  // samples per channel
    TIMEUNIT_PCMBYTES = 0x4,
    TIMEUNIT_RAWBYTES = 0x8,             // bytes of the file's data as stored (compressed or not)
    TIMEUNIT_MODORDER = 0x100,           // tracker songs: the order list's entry
    TIMEUNIT_MODROW = 0x200,             // the row in the current pattern
    TIMEUNIT_MODPATTERN = 0x400,         // the pattern the current order plays
    TIMEUNIT_SENTENCE_MS = 0x10000,      // relative to the current sentence entry
    TIMEUNIT_SENTENCE_PCM = 0x20000,
    TIMEUNIT_SENTENCE_PCMBYTES = 0x40000,
    TIMEUNIT_SENTENCE = 0x80000,         // index of the sentence entry (a length: the entry count)
    TIMEUNIT_SENTENCE_SUBSOUND = 0x100000, // the subsound of the sentence entry
    TIMEUNIT_BUFFERED = 0x10000000,      // ask for the buffered position; ignored here
};

// Memory types of the memory-information queries (Sound::getMemoryInfo): one bit each, summed
// by the masks the caller passes.
enum : uint32_t {
    MEMBITS_OTHER = 0x1,
    MEMBITS_STRING = 0x2,           // names
    MEMBITS_SYSTEM = 0x4,           // the system object and its mix buffers
    MEMBITS_OUTPUT = 0x10,          // output back ends and their buffers
    MEMBITS_CHANNEL = 0x20,         // channels, voice pools, history and speaker-level pools
    MEMBITS_CHANNELGROUP = 0x40,
    MEMBITS_CODEC = 0x80,           // decoders and what their libraries hold
    MEMBITS_FILE = 0x100,           // files and their read buffers
    MEMBITS_SOUND = 0x200,          // sounds and their sample data
    MEMBITS_SECONDARY = 0x400,      // sample data kept in secondary memory
    MEMBITS_SOUNDGROUP = 0x800,
    MEMBITS_DSPCONNECTION = 0x2000,
    MEMBITS_DSPUNIT = 0x4000,       // units and their buffers
    MEMBITS_PROFILE = 0x10000,
    MEMBITS_RECORD = 0x20000,       // recording buffers
    MEMBITS_REVERB = 0x40000,       // reverb zones and the instances' per-channel records
    MEMBITS_GEOMETRY = 0x100000,
    MEMBITS_SYNCPOINT = 0x200000,
    MEMBITS_ALL = 0x3FFFFF,
};

// Sample formats (CreateSoundInfo::format, a sound's or an output's data).
enum : int {
    FORMAT_NONE = 0,
    FORMAT_PCM8 = 1,
    FORMAT_PCM16 = 2,
    FORMAT_PCM24 = 3,
    FORMAT_PCM32 = 4,
    FORMAT_PCMFLOAT = 5,
    FORMAT_GCADPCM = 6,
    FORMAT_IMAADPCM = 7,
    FORMAT_VAG = 8,
    FORMAT_XMA = 9,   // a console's frames: never decoded here
    FORMAT_MPEG = 10, // MPEG frames kept as they are, decoded while they play
    FORMAT_CELT = 11, // CELT frames kept as they are; the highest format known
};

} // namespace SONO
