#pragma once
#include <cstdint>
#include "audio/output/WaveFormat.h"

// What the ASIO back end asks of its platform, as an interface of our own: the registry
// walk that lists installed drivers, the check that a driver's server file exists, the
// creation of a driver object, and the driver's published operations. The null
// implementation has no registry entry; tests install scripted fakes.
namespace SONO {

enum : int32_t {
    ASE_OK = 0,
    ASE_NOT_PRESENT = -1000,    // no driver loaded
    ASE_BAD_ARGUMENT = -5001,
    ASE_ALREADY_OPEN = -5002,
    ASE_NO_SUCH_DRIVER = -5003,
    ASE_FAILED = -999,
    REG_OK = 0,
};

enum : int {
    REG_LOCAL_MACHINE = 0,
    REG_CLASSES_ROOT = 1,
};

// Driver sample types (big-endian numbers 0-4 and 8-11 are taken as their partners 16-20, 24-27).
enum : int32_t {
    ASIO_INT16 = 16,
    ASIO_INT24 = 17,
    ASIO_INT32 = 18,
    ASIO_FLOAT32 = 19,
    ASIO_FLOAT64 = 20,
    ASIO_INT32_16 = 24, // 32-bit containers of 16, 18, 20 and 24 bits
    ASIO_INT32_24 = 27,
};

struct AsioChannelInfo {
    int32_t channel = 0;
    int32_t isInput = 0;
    int32_t isActive = 0;
    int32_t group = 0;
    int32_t type = 0;
    char name[32] = {};
};

struct AsioBufferInfo {
    int32_t isInput = 0;
    int32_t channel = 0;
    void* buffers[2] = {nullptr, nullptr};
};

struct AsioTimeInfo {
    double speed = 0.0;
    int64_t systemTime = 0;
    int64_t samplePosition = 0;
    double sampleRate = 0.0;
    uint32_t flags = 0; // 3: system time and sample position valid
};

struct AsioCallbacks {
    void (*bufferSwitch)(int32_t index, int32_t directProcess) = nullptr;
    void (*sampleRateDidChange)(double rate) = nullptr;
    int32_t (*message)(int32_t selector, int32_t value, void* message, double* opt) = nullptr;
    AsioTimeInfo* (*bufferSwitchTimeInfo)(AsioTimeInfo* time, int32_t index, int32_t directProcess) = nullptr;
};

// The driver's operations in their published order.
class AsioDriver {
public:
    virtual ~AsioDriver() = default;
    virtual int32_t init(void* systemReference) = 0; // nonzero: initialised
    virtual void getDriverName(char name[32]) = 0;
    virtual int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char message[124]) = 0;
    virtual int32_t start() = 0;
    virtual int32_t stop() = 0;
    virtual int32_t getChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual int32_t getLatencies(int32_t* input, int32_t* output) = 0;
    virtual int32_t getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) = 0;
    virtual int32_t canSampleRate(double rate) = 0;
    virtual int32_t getSampleRate(double* rate) = 0;
    virtual int32_t setSampleRate(double rate) = 0;
    virtual int32_t getClockSources(void* clocks, int32_t* count) = 0;
    virtual int32_t setClockSource(int32_t reference) = 0;
    virtual int32_t getSamplePosition(int64_t* position, int64_t* timeStamp) = 0;
    virtual int32_t getChannelInfo(AsioChannelInfo* info) = 0;
    virtual int32_t createBuffers(AsioBufferInfo* infos, int32_t count, int32_t size, const AsioCallbacks* callbacks) = 0;
    virtual int32_t disposeBuffers() = 0;
    virtual int32_t controlPanel() = 0;
    virtual int32_t future(int32_t selector, void* option) = 0;
    virtual int32_t outputReady() = 0;
    virtual void release() = 0;
};

using RegKey = uintptr_t;

class AsioApi {
public:
    virtual ~AsioApi() = default;
    virtual int32_t comInitialize() = 0;
    virtual void comUninitialize() = 0;
    virtual int32_t regOpenKey(int root, const char* path, RegKey* key) = 0;
    virtual int32_t regOpenSubKey(RegKey key, const char* name, RegKey* sub) = 0;
    // Name of the index-th subkey; nonzero past the last.
    virtual int32_t regEnumKey(RegKey key, uint32_t index, char* name, uint32_t size) = 0;
    // A text value; a null name is the key's default value.
    virtual int32_t regQueryValue(RegKey key, const char* valueName, char* value, uint32_t size) = 0;
    virtual void regCloseKey(RegKey key) = 0;
    virtual bool fileExists(const char* path) = 0;
    // The in-process driver object, the class id used as interface id too.
    virtual int32_t createInstance(const uint8_t* clsid, AsioDriver** driver) = 0;
};

// The implementation in use: the null one unless a caller (a test) installed another.
AsioApi* asioApi();
void setAsioApi(AsioApi* api);

} // namespace SONO
