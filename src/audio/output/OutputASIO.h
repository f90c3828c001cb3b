#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "audio/output/AsioApi.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class Output;
struct RecordInfo;
class SoundI;

// The installed drivers, in registry order: only those whose server file exists.
class AsioDriverRegistry {
public:
    static constexpr int kNameSize = 128;
    struct Entry {
        int index = 0;
        Guid clsid = {};
        AsioDriver* driver = nullptr; // once opened
        char name[kNameSize] = {};
        Entry* next = nullptr;
    };

    explicit AsioDriverRegistry(AsioApi* api);
    ~AsioDriverRegistry();
    int count() const { return count_; }
    Entry* entry(int index) const;
    // The name, cut to size - 4 characters and "..." when it does not fit.
    int32_t driverName(int index, char* name, int size) const;
    int32_t open(int index);
    void close(int index);

private:
    AsioApi* api_;
    Entry* first_ = nullptr;
    int count_ = 0;
    bool comInitialised_ = false;
};

// Whether a driver's class id, looked up under the registry's class root, names an existing
// in-process server file: 0 when found, -1 otherwise. Class ids compare without case.
int32_t asioFindDriverFile(AsioApi* api, const char* clsidText);

// Loads one driver at a time and wraps its calls; each answers -1000 without a driver.
class AsioDriverLoader {
public:
    struct DriverInfo {
        void* systemReference = nullptr;
        char name[32] = {};
        int32_t version = 0;
        char errorMessage[124] = {};
    };

    explicit AsioDriverLoader(AsioApi* api) : registry_(api) {}
    ~AsioDriverLoader() { exit(); }
    AsioDriverRegistry& registry() { return registry_; }
    bool loadDriver(const char* name);
    AsioDriver* current() const;

    int32_t init(DriverInfo* info);
    void exit();

private:
    AsioDriverRegistry registry_;
    int current_ = -1;
};

// ASIO back end: the driver calls the buffer switch on its own thread once per buffer half;
// the switch mixes one driver buffer and converts each mix channel into the sample type of
// its output channel, and copies input channels into the recording ring. One ASIO output
// at a time serves the driver's callbacks, which carry no context.
class OutputASIO {
public:
    static constexpr int kMaxChannelNames = 64;

    explicit OutputASIO(Output* owner) : owner_(owner) {}
    ~OutputASIO();
    static OutputASIO* of(Output* output);

    Result makeLoader();
    Result init(int driver, int* rate, int channels, int* format, void* window);
    Result start();
    Result stop();
    void closeAll();

    Result recordStart(RecordInfo* info, SoundI* sound, bool loop);
    Result recordStop();
    Result recordGetPosition(uint32_t* position);
    Result recordLock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2);

    // The driver's callbacks, serving the current target output.
    static void bufferSwitch(int32_t index, int32_t directProcess);
    static void sampleRateChanged(double rate);
    static int32_t message(int32_t selector, int32_t value, void* message, double* opt);
    static AsioTimeInfo* bufferSwitchTimeInfo(AsioTimeInfo* time, int32_t index, int32_t directProcess);
    static OutputASIO* target();

    AsioDriverLoader* loader() const { return loader_; }
    int outputNameCount() const { return outputNames_; }
    const char* outputName(int i) const { return i >= 0 && i < outputNames_ ? channelNames_[i] : nullptr; }
    int32_t preferredSize() const { return bufferPreferred_; }
    bool capturing() const { return capturing_.load(); }

private:
    void switchBuffers(int32_t index);
    void freeBuffers();

    Output* owner_;
    AsioDriverLoader* loader_ = nullptr;
    int32_t inputs_ = 0, outputs_ = 0;
    int32_t bufferMin_ = 0, bufferMax_ = 0, bufferPreferred_ = 0, bufferGranularity_ = 0;
    bool outputReady_ = false;
    bool buffersCreated_ = false;
    int mixChannels_ = 0;      // room per frame of the mix buffer
    float* mix_ = nullptr;     // preferred size x mix channels
    float* scratch_ = nullptr; // one channel of the preferred size
    AsioBufferInfo* buffers_ = nullptr; // inputs first, then outputs
    AsioChannelInfo* channels_ = nullptr;
    AsioCallbacks callbacks_;
    char channelNames_[kMaxChannelNames][32] = {};
    int outputNames_ = 0;

    std::mutex recordMutex_; // the driver's thread against record start and stop
    SoundI* recordSound_ = nullptr;
    bool recordLoop_ = false;
    int recordChannels_ = 0;
    float* recordRing_ = nullptr;
    std::atomic<uint32_t> recordWrite_{0}; // frames
    uint32_t recordLength_ = 0;            // frames
    std::atomic<bool> capturing_{false};
};

} // namespace SONO
