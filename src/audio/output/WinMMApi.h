#pragma once
#include <cstdint>
#include "audio/output/WaveFormat.h"

// The multimedia wave-out and wave-in calls the WinMM back end makes, as an interface of
// our own. Results are the platform's numbers (0 success). The null implementation has no
// device; tests install scripted fakes.
namespace SONO {

enum : uint32_t {
    MM_OK = 0,
    MM_ERROR = 1,
    MM_ALLOCATED = 4,  // the device is in use
    MM_BADFORMAT = 32, // the device does not take the format
    MM_WIM_DATA = 0x3C0, // wave-in: a buffer came back filled
    MM_WHDR_LOOP = 12,   // begin-loop and end-loop
    MM_MAX_NAME = 32,    // characters of a device's product name
};

struct WaveHeader {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t recorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
    uint32_t loops = 0;
};

struct WaveDevice; // the platform's handle

// Called on the device's own thread.
using WaveInCallback = void (*)(WaveDevice* device, uint32_t message, void* instance, WaveHeader* header);

class WinMMApi {
public:
    virtual ~WinMMApi() = default;
    // 0 when this call initialised COM, 1 when it already was.
    virtual int32_t comInitialize() = 0;
    virtual void comUninitialize() = 0;

    virtual uint32_t waveOutGetNumDevs() = 0;
    virtual uint32_t waveOutGetDevCaps(uint32_t id, char name[MM_MAX_NAME]) = 0;
    virtual uint32_t waveOutGetDevCapsW(uint32_t id, char16_t name[MM_MAX_NAME]) = 0;
    virtual uint32_t waveOutOpen(WaveDevice** device, uint32_t id, const WaveFormatExt& format) = 0;
    virtual uint32_t waveOutPrepareHeader(WaveDevice* device, WaveHeader* header) = 0;
    virtual uint32_t waveOutUnprepareHeader(WaveDevice* device, WaveHeader* header) = 0;
    virtual uint32_t waveOutWrite(WaveDevice* device, WaveHeader* header) = 0;
    virtual uint32_t waveOutReset(WaveDevice* device) = 0;
    virtual uint32_t waveOutClose(WaveDevice* device) = 0;
    // Bytes played since the device opened; grows past the ring's length.
    virtual uint32_t waveOutGetPosition(WaveDevice* device, uint32_t* bytes) = 0;

    virtual uint32_t waveInGetNumDevs() = 0;
    virtual uint32_t waveInGetDevCaps(uint32_t id, char name[MM_MAX_NAME]) = 0;
    virtual uint32_t waveInGetDevCapsW(uint32_t id, char16_t name[MM_MAX_NAME]) = 0;
    virtual uint32_t waveInOpen(WaveDevice** device, uint32_t id, const WaveFormatExt& format, WaveInCallback callback,
                                void* instance) = 0;
    virtual uint32_t waveInPrepareHeader(WaveDevice* device, WaveHeader* header) = 0;
    virtual uint32_t waveInUnprepareHeader(WaveDevice* device, WaveHeader* header) = 0;
    virtual uint32_t waveInAddBuffer(WaveDevice* device, WaveHeader* header) = 0;
    virtual uint32_t waveInStart(WaveDevice* device) = 0;
    virtual uint32_t waveInReset(WaveDevice* device) = 0;
    virtual uint32_t waveInClose(WaveDevice* device) = 0;
};

// The implementation in use: the null one unless a caller (a test) installed another.
WinMMApi* winmmApi();
void setWinMMApi(WinMMApi* api);

} // namespace SONO
