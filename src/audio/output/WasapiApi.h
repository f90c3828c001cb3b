#pragma once
#include <cstdint>
#include "audio/output/WaveFormat.h"

// The desktop audio-session calls the WASAPI back end makes, as an interface of our own:
// the device enumerator, endpoints (id, data flow, two name properties), the audio client
// with its render and capture clients, waitable timers and the multimedia thread
// characteristics. Results are the platform's numbers (0 success). The null implementation
// has no enumerator; tests install scripted fakes.
namespace SONO {

enum : int32_t {
    WAS_OK = 0,
    WAS_CLOSE_MATCH = 1,                           // the format is not taken as it is; a close one is
    WAS_NOT_FOUND = int32_t(0x80070490),           // no default endpoint
    WAS_UNSUPPORTED_FORMAT = int32_t(0x88890008),
    WAS_DEVICE_INVALIDATED = int32_t(0x88890004),
    WAS_FAILED = int32_t(0x80004005),
};

enum : int {
    WAS_FLOW_RENDER = 0,
    WAS_FLOW_CAPTURE = 1,
    WAS_FLOW_ALL = 2,
    WAS_ROLE_CONSOLE = 0,
};

enum : uint32_t {
    WAS_INIT_EXCLUSIVE = 0x100, // the system's init flag asking for exclusive mode
};

// Outcomes of a timer wait.
enum : int {
    WAS_WAIT_SIGNALLED = 0,
    WAS_WAIT_TIMEOUT = 0x102,
    WAS_WAIT_FAILED = -1,
};

struct PropertyKey {
    Guid format;
    uint32_t id;
};
extern const PropertyKey kDeviceFriendlyName;    // {A45C254E-DF1C-4EFD-8020-67D146A850E0} 14
extern const PropertyKey kInterfaceFriendlyName; // {026E516E-B814-414B-83CD-856D6FEF4822} 2

class WasRenderClient {
public:
    virtual ~WasRenderClient() = default;
    virtual int32_t getBuffer(uint32_t frames, uint8_t** data) = 0;
    virtual int32_t releaseBuffer(uint32_t frames, uint32_t flags) = 0;
    virtual void release() = 0;
};

class WasCaptureClient {
public:
    virtual ~WasCaptureClient() = default;
    virtual int32_t getNextPacketSize(uint32_t* frames) = 0;
    virtual int32_t getBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags) = 0;
    virtual int32_t releaseBuffer(uint32_t frames) = 0;
    virtual void release() = 0;
};

class WasAudioClient {
public:
    virtual ~WasAudioClient() = default;
    virtual int32_t getMixFormat(WaveFormatExt* format) = 0;
    virtual int32_t isFormatSupported(bool exclusive, const WaveFormatExt& format) = 0;
    // In 100-ns units.
    virtual int32_t getDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) = 0;
    virtual int32_t initialize(bool exclusive, uint32_t flags, int64_t duration, int64_t periodicity,
                               const WaveFormatExt& format) = 0;
    virtual int32_t getBufferSize(uint32_t* frames) = 0;
    virtual int32_t getCurrentPadding(uint32_t* frames) = 0;
    virtual int32_t getRenderClient(WasRenderClient** client) = 0;
    virtual int32_t getCaptureClient(WasCaptureClient** client) = 0;
    virtual int32_t start() = 0;
    virtual int32_t stop() = 0;
    virtual void release() = 0;
};

class WasEndpoint {
public:
    virtual ~WasEndpoint() = default;
    // The id stays the endpoint's; the back end copies it.
    virtual int32_t getId(const char16_t** id) = 0;
    virtual int32_t getDataFlow(int* flow) = 0;
    virtual int32_t getStringProperty(const PropertyKey& key, const char16_t** value) = 0;
    virtual int32_t activate(WasAudioClient** client) = 0;
    virtual void release() = 0;
};

class WasEnumerator {
public:
    virtual ~WasEnumerator() = default;
    virtual int32_t getDefaultEndpoint(int flow, int role, WasEndpoint** endpoint) = 0;
    // Active endpoints of a flow (WAS_FLOW_ALL for both).
    virtual int32_t getEndpointCount(int flow, uint32_t* count) = 0;
    virtual int32_t getEndpoint(int flow, uint32_t index, WasEndpoint** endpoint) = 0;
    virtual int32_t getDevice(const char16_t* id, WasEndpoint** endpoint) = 0;
    virtual void release() = 0;
};

// Auto-reset waitable timer.
class WasTimer {
public:
    virtual ~WasTimer() = default;
    virtual int32_t set(uint32_t dueMs, uint32_t periodMs) = 0;
    virtual int wait(uint32_t timeoutMs) = 0;
    virtual void close() = 0;
};

class WasapiApi {
public:
    virtual ~WasapiApi() = default;
    // 0 when this call initialised COM, 1 when it already was.
    virtual int32_t comInitialize() = 0;
    virtual void comUninitialize() = 0;
    virtual int32_t createEnumerator(WasEnumerator** enumerator) = 0;
    virtual int32_t createTimer(WasTimer** timer) = 0;
    // "avrt.dll" and its "AvSetMmThreadCharacteristicsA".
    virtual bool loadAvrt() = 0;
    virtual bool avrtHasEntry(const char* name) = 0;
    virtual void setThreadTask(const char* task) = 0;
    virtual void freeAvrt() = 0;
};

// The implementation in use: the null one unless a caller (a test) installed another.
WasapiApi* wasapiApi();
void setWasapiApi(WasapiApi* api);

// The GUID in an endpoint id: after the 17-character prefix, a brace, then 8-4-4-4-12
// hexadecimal digits. A zero GUID for anything else; nothing is read past the id's end.
void parseEndpointGuid(const char16_t* id, uint8_t guid[16]);

} // namespace SONO
