#pragma once
#include <cstdint>
#include "audio/output/WaveFormat.h"

// The DirectSound calls the DirectSound back end makes, as an interface of our own: the
// run-time library and its entry points, device and capture enumeration, the device
// object, its buffers and capture buffers. Results are the platform's numbers (0 success,
// any other value a failure). On this platform the null implementation answers: no
// library, so no device is listed and init fails; tests install scripted fakes.
namespace SONO {

enum : int32_t {
    DS_OK = 0,
    DS_LOCK_LOST = 2, // a lock answering 2 is taken as a lost buffer
    DS_INVALID_ARG = int32_t(0x80070057),
    DS_FAILED = int32_t(0x80004005),
};

enum : uint32_t {
    DSCAPS_EMULATED = 0x20,
    DSSCL_PRIORITY = 2,
    DSBCAPS_PRIMARY_3D = 0x11,            // primary buffer with 3D control
    DSBCAPS_SECONDARY = 0x100A0,          // current-position-2, volume and frequency control
    DSBCAPS_GLOBALFOCUS = 0x8000,
    DSBCAPS_PAN_SOFTWARE = 0x48,          // pan control, software location
    DSBPLAY_LOOPING = 1,
    DSCBSTART_LOOPING = 1,
};

struct DsBufferDesc {
    uint32_t size = 0; // descriptor bytes: 36, or 20 below level 8; 28 for capture
    uint32_t flags = 0;
    uint32_t bytes = 0;
    const WaveFormatExt* format = nullptr;
};

class DsBuffer {
public:
    virtual ~DsBuffer() = default;
    virtual int32_t setFormat(const WaveFormatExt& format) = 0;
    virtual int32_t getCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual int32_t lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* l1, void** p2, uint32_t* l2,
                         uint32_t flags) = 0;
    virtual int32_t unlock(void* p1, uint32_t l1, void* p2, uint32_t l2) = 0;
    virtual int32_t play(uint32_t flags) = 0;
    virtual int32_t stop() = 0;
    virtual int32_t restore() = 0;
    virtual int32_t setCurrentPosition(uint32_t position) = 0;
    virtual int32_t setVolume(int32_t volume) = 0;
    virtual int32_t setFrequency(uint32_t rate) = 0;
    virtual int32_t setPan(int32_t pan) = 0;
    virtual void release() = 0;
};

class DsDevice {
public:
    virtual ~DsDevice() = default;
    virtual int32_t setCooperativeLevel(void* window, uint32_t level) = 0;
    virtual int32_t getCaps(uint32_t* flags) = 0;
    virtual int32_t getSpeakerConfig(uint32_t* config) = 0;
    virtual int32_t createSoundBuffer(const DsBufferDesc& desc, DsBuffer** buffer) = 0;
    virtual void release() = 0;
};

class DsCaptureBuffer {
public:
    virtual ~DsCaptureBuffer() = default;
    virtual int32_t start(uint32_t flags) = 0;
    virtual int32_t stop() = 0;
    virtual int32_t getCurrentPosition(uint32_t* capture, uint32_t* read) = 0;
    virtual int32_t lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* l1, void** p2, uint32_t* l2,
                         uint32_t flags) = 0;
    virtual int32_t unlock(void* p1, uint32_t l1, void* p2, uint32_t l2) = 0;
    virtual void release() = 0;
};

class DsCapture {
public:
    virtual ~DsCapture() = default;
    virtual int32_t createCaptureBuffer(const DsBufferDesc& desc, DsCaptureBuffer** buffer) = 0;
    virtual void release() = 0;
};

// One enumerated device: guid is null for the primary sound driver entry. Return false to
// end the enumeration.
using DsEnumerateCallback = bool (*)(const uint8_t* guid, const char16_t* description, void* context);

class DSoundApi {
public:
    virtual ~DSoundApi() = default;
    // "dsound.dll"
    virtual bool loadLibrary() = 0;
    virtual void freeLibrary() = 0;
    virtual bool hasEntry(const char* name) = 0;
    // Whether a file of that name opens in the system folder ("d3d9.dll").
    virtual bool systemFileExists(const char* name) = 0;
    // Through the named create entry ("DirectSoundCreate8" or "DirectSoundCreate").
    virtual int32_t create(const char* entry, const uint8_t* guid, DsDevice** device) = 0;
    virtual int32_t enumerate(DsEnumerateCallback callback, void* context) = 0;        // "DirectSoundEnumerateW"
    virtual int32_t captureEnumerate(DsEnumerateCallback callback, void* context) = 0; // "DirectSoundCaptureEnumerateW"
    virtual int32_t captureCreate(const uint8_t* guid, DsCapture** capture) = 0;       // "DirectSoundCaptureCreate"
    // 0 when this call initialised COM, 1 when it already was.
    virtual int32_t comInitialize() = 0;
    virtual void comUninitialize() = 0;
    virtual void* desktopWindow() = 0;
};

// The implementation in use: the null one unless a caller (a test) installed another.
// Installed before any output uses it and kept until the outputs are gone.
DSoundApi* dsoundApi();
void setDSoundApi(DSoundApi* api);

} // namespace SONO
