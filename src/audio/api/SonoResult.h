#pragma once
#include <cstdint>

// Result codes of every audio-engine operation (0 = success).
namespace SONO {

using Result = int;

enum : int {
    RESULT_OK = 0,
    ERR_BADCOMMAND = 2,      // the call does not apply to this kind of object (lock on a non-sample)
    ERR_CDDA_INIT = 3,       // no SCSI interface to reach CD drives through
    ERR_CDDA_DRIVERS = 4,    // the SCSI interface would not initialise
    ERR_CD_DEVICE = 5, // no CD drive of that name (every CD name until the CD device exists)
    ERR_CDDA_NOAUDIO = 6,    // the disc has no audio tracks
    ERR_CDDA_NODEVICES = 7,  // no CD drives
    ERR_CDDA_NODISC = 8,     // the drive holds no disc
    ERR_CDDA_READ = 9,       // a CD read failed every retry
    ERR_CHANNEL_ALLOC = 10,
    ERR_COM = 12, // a call into the platform's component objects failed
    ERR_CHANNEL_STOLEN = 11,
    ERR_DSP_CONNECTION = 14,
    ERR_DSP_FORMAT = 15,
    ERR_DSP_NOTFOUND = 16,   // no connection to the unit named
    ERR_FILE_BAD = 19,
    ERR_FILE_COULDNOTSEEK = 20,
    ERR_FILE_UNNAMED = 21,   // no text, nothing here returns it; a stream fill takes it as success
    ERR_FILE_EOF = 22,
    ERR_FILE_NOTFOUND = 23,
    ERR_FORMAT = 25,
    ERR_HTTP = 26,               // an HTTP failure not named below (also too many redirects)
    ERR_HTTP_ACCESS = 27,        // 401, or 403 twice
    ERR_HTTP_PROXY_AUTH = 28,    // 407
    ERR_HTTP_SERVER_ERROR = 29,  // 500 to 505
    ERR_HTTP_TIMEOUT = 30,       // 408
    ERR_INITIALIZATION = 31,
    ERR_INITIALIZED = 32,
    ERR_INTERNAL = 33,
    ERR_INVALID_HANDLE = 36,
    ERR_INVALID_PARAM = 37,
    ERR_INVALID_POSITION = 38,
    ERR_INVALID_SPEAKER = 39,
    ERR_INVALID_SYNCPOINT = 40, // the sync point belongs to another sound
    ERR_INVALID_VECTOR = 41,
    ERR_MAX_AUDIBLE = 43,    // no text: the sound group holds its most audible and refuses more
    ERR_MEMORY = 44,
    ERR_NEEDSSOFTWARE = 45,
    ERR_NEEDS3D = 49,        // a 3D call on a 2D sound or channel
    ERR_NEEDSSOFTWAREENGINE = 51, // a voice without a DSP network
    ERR_NET_CONNECT = 52, // cannot connect (every network name until the network device exists)
    ERR_NET_SOCKET_ERROR = 53,
    ERR_NET_URL = 54,            // the host name did not resolve in time
    ERR_NET_WOULD_BLOCK = 55,
    ERR_NOTREADY = 56,
    ERR_OUTPUT_ALLOCATED = 57,    // the output device is in use
    ERR_OUTPUT_CREATEBUFFER = 58, // creating the device buffer failed
    ERR_OUTPUT_DRIVERCALL = 59,   // a call to the device driver failed
    ERR_OUTPUT_FORMAT = 61,       // the device does not take the minimum format
    ERR_OUTPUT_INIT = 62,
    ERR_OUTPUT_NOHARDWARE = 63, // hardware voices asked of an output that has none
    ERR_PAN = 65,            // panning more than two channels; also a connection that is not unity
    ERR_PLUGIN_MISSING = 68,
    ERR_PLUGIN_RESOURCE = 69, // a resource the back end needs is missing
    ERR_RECORD = 72, // the record device would not open for the sound's format
    ERR_REVERB_INSTANCE = 73, // a reverb instance outside 0..3
    ERR_SUBSOUND_ALLOCATED = 74, // the subsound already has a parent
    ERR_SUBSOUND_SHARED = 75,    // no text: the sound has, or is, a shared subsound object
    ERR_SUBSOUND_MISMATCH = 76,  // no text: stream beside sample, or compressed beside not, in a sentence
    ERR_SUBSOUND_CANTPLAY = 77,  // no text: a parent without a sentence, or a sentence entry without its subsound
    ERR_TAGNOTFOUND = 78,
    ERR_TOOMANYCHANNELS = 79,
    ERR_UNIMPLEMENTED = 80,
    ERR_UNINITIALIZED = 81,
    ERR_UNSUPPORTED = 82,
};

// The user's memory callbacks (Memory_Initialize) and the memory types they are handed.
// Here rather than beside the memory manager so that callers need only the public headers.
using MemoryAllocCallback = void* (*)(uint32_t size, uint32_t type);
using MemoryReallocCallback = void* (*)(void* block, uint32_t size, uint32_t type);
using MemoryFreeCallback = void (*)(void* block, uint32_t type);

inline constexpr uint32_t MEMORY_NORMAL = 0;
inline constexpr uint32_t MEMORY_PERSISTENT = 0x200000;
inline constexpr uint32_t MEMORY_SECONDARY = 0x400000;

} // namespace SONO
