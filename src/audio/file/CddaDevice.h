#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// The CD device layer: the drives found (at most 8), each reached through a transport that
// sends one SCSI command block and returns its data and sense bytes. At run time the
// transports are Linux's SCSI pass-through (SG_IO) on /dev/sr0 to /dev/sr7, /dev/srN taking
// drive letter 'D' + N; tests install scripted drives instead. Set up once, process-wide;
// each drive's commands come from the thread of the CD file using it.
namespace SONO {

inline constexpr uint32_t kCddaBlockBytes = 2352;
inline constexpr int kCddaMaxDevices = 8;
inline constexpr int kCddaMaxTocEntries = 100;
inline constexpr uint8_t kCddaLeadOut = 170;
inline constexpr uint8_t kCddaDataTrack = 0x04; // control bit: not audio

// One command: the block, the data to read (dataLength bytes, null for none); answers 0 or
// 9 and the sense key and additional sense bytes.
class CddaTransport {
public:
    virtual ~CddaTransport() = default;
    virtual Result command(const uint8_t* cdb, int cdbLength, uint8_t* data, uint32_t dataLength,
                           uint8_t sense[3]) = 0;
};

struct CddaTocEntry {
    uint8_t flags = 0; // control bits
    uint8_t track = 0;
    uint32_t start = 0;  // block
    uint32_t length = 0; // blocks
};

struct CddaToc {
    int count = 0; // entries, the lead-out (track 170) last
    CddaTocEntry entries[kCddaMaxTocEntries];
};

struct CddaDevice {
    char letterName[4] = {};  // "D:" when the letter is known
    char addressName[12] = {}; // "hh:tt:ll"
    char description[32] = {}; // vendor, product and revision
    int letter = 0;            // 0: none
    int host = 0, target = 0, lun = 0;
    uint8_t inquiry[36] = {};
    int uses = 0;
    bool locked = false;
    CddaToc toc;
    CddaTransport* transport = nullptr;
    bool ownsTransport = false;
    uint8_t sense[3] = {};
};

// Tests: drives used by the next osCddaInit in place of the system's (null restores them).
struct CddaFakeDrive {
    int letter; // 'D'.., 0 for none
    int host, target, lun;
    CddaTransport* transport; // borrowed
};
void osCddaSetFakeDrives(const CddaFakeDrive* drives, int count);

// Finds the drives (once; later calls only report whether there are any); 7 when there are none.
Result osCddaInit();
void osCddaShutDown();
// A drive letter and ':' alone, or "hh:tt:ll" of decimal digits; narrow or UTF-16 text.
bool osCddaIsDeviceName(const void* name, bool unicode);
// A found drive by its letter name (any case), address name or description, its use counted;
// 23 when none matches.
Result osCddaOpenDevice(const char* name, CddaDevice** device);
void osCddaCloseDevice(CddaDevice* device);

Result osCddaTestUnitReady(CddaDevice* device);
Result osCddaSetSpeed(CddaDevice* device, int speed);
Result osCddaReadBlocks(CddaDevice* device, uint32_t block, uint32_t count, uint8_t* out);
// The full table first (format 2, which shows the sessions), then format 0 when the drive
// refuses it or answers nonsense. ownList: data tracks left out.
Result osCddaReadToc(CddaDevice* device, CddaToc* toc, bool ownList);
// Table-of-contents answers to entries (the parsers the reader uses; fuzzed).
Result cddaParseFullToc(const uint8_t* data, uint32_t size, CddaToc* toc, bool ownList);
Result cddaParseToc(const uint8_t* data, uint32_t size, CddaToc* toc, bool ownList);

} // namespace SONO
