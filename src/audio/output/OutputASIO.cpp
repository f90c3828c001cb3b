// ASIO back end: the driver calls the buffer switch on its own thread once per buffer half; the
// switch mixes one driver buffer and converts each mix channel into the sample type of its output
// channel, and copies input channels into the recording ring.
#include "audio/output/OutputASIO.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/FormatConverter.h"
#include "audio/output/Output.h"
#include "audio/output/PluginState.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace SONO {

namespace {

// The platform's answers without ASIO: an empty registry.
class NullAsio final : public AsioApi {
public:
    int32_t comInitialize() override { return 1; }
    void comUninitialize() override {}
    int32_t regOpenKey(int, const char*, RegKey*) override { return 2; }
    int32_t regOpenSubKey(RegKey, const char*, RegKey*) override { return 2; }
    int32_t regEnumKey(RegKey, uint32_t, char*, uint32_t) override { return 2; }
    int32_t regQueryValue(RegKey, const char*, char*, uint32_t) override { return 2; }
    void regCloseKey(RegKey) override {}
    bool fileExists(const char*) override { return false; }
    int32_t createInstance(const uint8_t*, AsioDriver** d) override
    {
        *d = nullptr;
        return ASE_FAILED;
    }
};

// Stands in while no platform layer is installed: no driver is registered.
NullAsio gNullAsio;
// The platform layer, swapped by tests from the main thread.
std::atomic<AsioApi*> gAsio{nullptr};
// The driver's callbacks carry no user pointer, so the output they serve is found here: set when
// the buffers are created, cleared when they are disposed. One ASIO output at a time.
std::atomic<OutputASIO*> gTarget{nullptr};

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" into its 16 bytes; false for anything else.
bool parseClsid(const char* text, uint8_t out[16])
{
    std::memset(out, 0, 16);
    if (!text || text[0] != '{')
        return false;
    // Field widths in hex digits; the first three fields are stored little-endian, the rest byte
    // by byte, as a GUID lies in memory.
    static const int widths[] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    const char* p = text + 1;
    int at = 0;
    for (int f = 0; f < 11; ++f) {
        uint32_t value = 0;
        for (int d = 0; d < widths[f]; ++d) {
            while (*p == '-')
                ++p;
            if (!std::isxdigit(static_cast<unsigned char>(*p)))
                return false;
            const int h = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::tolower(*p) - 'a' + 10;
            value = value << 4 | uint32_t(h);
            ++p;
        }
        for (int b = 0; b < widths[f] / 2; ++b)
            out[at++] = uint8_t(f < 3 ? value >> (8 * b) : value >> (8 * (widths[f] / 2 - 1 - b)));
    }
    return true;
}

// Lower-cases a null-terminated string in place (registry names compare without case).
void lower(char* s)
{
    for (; *s; ++s)
        *s = char(std::tolower(static_cast<unsigned char>(*s)));
}

// Sample types by their little-endian number.
// The driver's types 0-4 and 8-11 are the big-endian forms of 16-19 and 24-27. Samples are handled
// as little-endian throughout, so each big-endian type is read as its little-endian twin.
int32_t littleEndian(int32_t type) { return (type >= 0 && type <= 4) || (type >= 8 && type <= 11) ? type + 16 : type; }

// Bytes per sample of a driver type; 0 for a type not known here.
int sampleWidth(int32_t type)
{
    switch (littleEndian(type)) {
    case ASIO_INT16: return 2;
    case ASIO_INT24: return 3;
    case ASIO_INT32:
    case ASIO_FLOAT32: return 4;
    case ASIO_FLOAT64: return 8;
    default: return littleEndian(type) >= ASIO_INT32_16 && littleEndian(type) <= ASIO_INT32_24 ? 4 : 0;
    }
}

// The engine's sample format of a driver type (16, 24 and 32-bit integer, float); 0 otherwise.
int engineFormat(int32_t type)
{
    switch (littleEndian(type)) {
    case ASIO_INT16: return 2;
    case ASIO_INT24: return 3;
    case ASIO_INT32: return 4;
    case ASIO_FLOAT32: return 5;
    default: return 0;
    }
}

// Converts n float samples of one channel into the driver's type. A 64-bit float is widened; the
// 32-bit containers of 16-24 bit samples, which no engine format matches, get silence.
void toDriver(void* dest, int32_t type, const float* in, uint32_t n)
{
    const int32_t t = littleEndian(type);
    if (const int f = engineFormat(t)) {
        convertFormat(dest, f, in, 5, n);
    } else if (t == ASIO_FLOAT64) {
        double* out = static_cast<double*>(dest);
        for (uint32_t i = 0; i < n; ++i)
            out[i] = double(in[i]);
    } else if (const int w = sampleWidth(t)) {
        std::memset(dest, 0, size_t(n) * size_t(w));
    }
}

// Converts n samples of one input channel from the driver's type to float; unknown types of known
// width read as silence.
void fromDriver(float* out, int32_t type, const void* src, uint32_t n)
{
    const int32_t t = littleEndian(type);
    if (const int f = engineFormat(t)) {
        convertFormat(out, 5, src, f, n);
    } else if (t == ASIO_FLOAT64) {
        const double* in = static_cast<const double*>(src);
        for (uint32_t i = 0; i < n; ++i)
            out[i] = float(in[i]);
    } else if (sampleWidth(t)) {
        std::memset(out, 0, size_t(n) * sizeof(float));
    }
}

} // namespace

// The installed platform layer, or the null one: never null.
AsioApi* asioApi()
{
    AsioApi* api = gAsio.load(std::memory_order_acquire);
    return api ? api : &gNullAsio;
}

void setAsioApi(AsioApi* api) { gAsio.store(api, std::memory_order_release); }

// ---- host layer ----

int32_t asioFindDriverFile(AsioApi* api, const char* clsidText)
{
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%s", clsidText ? clsidText : "");
    lower(wanted);
    RegKey root = 0;
    if (api->regOpenKey(REG_CLASSES_ROOT, "clsid", &root) != REG_OK)
        return -1;
    int32_t found = -1;
    char name[64];
    for (uint32_t i = 0; found != 0 && api->regEnumKey(root, i, name, sizeof name) == REG_OK; ++i) {
        name[sizeof name - 1] = 0;
        lower(name);
        if (std::strcmp(name, wanted) != 0)
            continue;
        RegKey key = 0, server = 0;
        if (api->regOpenSubKey(root, name, &key) == REG_OK) {
            char path[512] = {};
            if (api->regOpenSubKey(key, "InprocServer32", &server) == REG_OK) {
                if (api->regQueryValue(server, nullptr, path, sizeof path) == REG_OK) {
                    path[sizeof path - 1] = 0;
                    if (api->fileExists(path))
                        found = 0;
                }
                api->regCloseKey(server);
            }
            api->regCloseKey(key);
        }
    }
    api->regCloseKey(root);
    return found;
}

// Builds the driver list from the registry: each subkey of the drivers' key whose class id parses
// and whose library exists becomes an entry, in registry order, named by its description (or the
// key's name when it has none). Entries that fail allocation are left out.
AsioDriverRegistry::AsioDriverRegistry(AsioApi* api) : api_(api)
{
    RegKey root = 0;
    if (api_->regOpenKey(REG_LOCAL_MACHINE, "software\\asio", &root) != REG_OK)
        return;
    Entry** tail = &first_;
    char keyName[kNameSize];
    for (uint32_t i = 0; api_->regEnumKey(root, i, keyName, sizeof keyName) == REG_OK; ++i) {
        keyName[kNameSize - 1] = 0;
        RegKey key = 0;
        if (api_->regOpenSubKey(root, keyName, &key) != REG_OK)
            continue;
        char clsid[64] = {};
        Guid id;
        if (api_->regQueryValue(key, "clsid", clsid, sizeof clsid) == REG_OK && (clsid[sizeof clsid - 1] = 0, true) &&
            parseClsid(clsid, id) && asioFindDriverFile(api_, clsid) == 0) {
            void* p = SONO_CALLOC(sizeof(Entry));
            if (p) {
                Entry* e = new (p) Entry;
                e->index = count_++;
                std::memcpy(e->clsid, id, sizeof(Guid));
                if (api_->regQueryValue(key, "description", e->name, kNameSize) != REG_OK)
                    std::snprintf(e->name, kNameSize, "%s", keyName);
                e->name[kNameSize - 1] = 0;
                *tail = e;
                tail = &e->next;
            }
        }
        api_->regCloseKey(key);
    }
    api_->regCloseKey(root);
    // The component system is started only when there is a driver to create through it.
    if (count_ > 0)
        comInitialised_ = api_->comInitialize() == 0;
}

// Releases every open driver and frees the entries, then stops the component system if it was
// started here.
AsioDriverRegistry::~AsioDriverRegistry()
{
    while (first_) {
        Entry* e = first_;
        first_ = e->next;
        if (e->driver)
            e->driver->release();
        e->~Entry();
        SONO_FREE(e);
    }
    if (comInitialised_)
        api_->comUninitialize();
}

AsioDriverRegistry::Entry* AsioDriverRegistry::entry(int index) const
{
    for (Entry* e = first_; e; e = e->next)
        if (e->index == index)
            return e;
    return nullptr;
}

int32_t AsioDriverRegistry::driverName(int index, char* name, int size) const
{
    if (!name)
        return ASE_BAD_ARGUMENT;
    const Entry* e = entry(index);
    if (!e)
        return ASE_NO_SUCH_DRIVER;
    if (size <= 0)
        return ASE_BAD_ARGUMENT;
    const int length = int(std::strlen(e->name));
    if (length < size) {
        std::memcpy(name, e->name, size_t(length) + 1);
    } else if (size >= 4) {
        std::memcpy(name, e->name, size_t(size - 4));
        std::memcpy(name + size - 4, "...", 4);
    } else {
        name[0] = 0;
    }
    return ASE_OK;
}

// Creates the driver instance of an entry; an entry may be open only once.
int32_t AsioDriverRegistry::open(int index)
{
    Entry* e = entry(index);
    if (!e)
        return ASE_NO_SUCH_DRIVER;
    if (e->driver)
        return ASE_ALREADY_OPEN;
    AsioDriver* d = nullptr;
    if (api_->createInstance(e->clsid, &d) != ASE_OK || !d)
        return ASE_NOT_PRESENT;
    e->driver = d;
    return ASE_OK;
}

void AsioDriverRegistry::close(int index)
{
    if (Entry* e = entry(index))
        if (e->driver) {
            e->driver->release();
            e->driver = nullptr;
        }
}

AsioDriver* AsioDriverLoader::current() const
{
    const AsioDriverRegistry::Entry* e = registry_.entry(current_);
    return e ? e->driver : nullptr;
}

// Loads the driver of that name (the first 32 characters compare), closing the current one first.
// If the new one fails, the previous driver is opened again so the loader is never left without
// the one it had.
bool AsioDriverLoader::loadDriver(const char* name)
{
    if (!name)
        return false;
    int wanted = -1;
    for (int i = 0; i < registry_.count() && wanted < 0; ++i)
        if (std::strncmp(registry_.entry(i)->name, name, 32) == 0)
            wanted = i;
    if (wanted < 0)
        return false;
    const int previous = current_;
    if (previous >= 0)
        registry_.close(previous);
    current_ = -1;
    if (registry_.open(wanted) == ASE_OK) {
        current_ = wanted;
        return true;
    }
    // The driver that was loaded before comes back.
    if (previous >= 0 && registry_.open(previous) == ASE_OK)
        current_ = previous;
    return false;
}

// Initialises the loaded driver and fills in its name and version; on failure the driver's error
// message is kept and the driver is unloaded.
int32_t AsioDriverLoader::init(DriverInfo* info)
{
    std::snprintf(info->name, sizeof info->name, "%s", "No ASIO Driver");
    info->version = 0;
    AsioDriver* d = current();
    if (!d)
        return ASE_NOT_PRESENT;
    if (!d->init(info->systemReference)) {
        d->getErrorMessage(info->errorMessage);
        info->errorMessage[sizeof info->errorMessage - 1] = 0;
        exit();
        return ASE_NOT_PRESENT;
    }
    std::snprintf(info->errorMessage, sizeof info->errorMessage, "%s", "No ASIO Driver Error");
    d->getDriverName(info->name);
    info->name[sizeof info->name - 1] = 0;
    info->version = d->getDriverVersion();
    return ASE_OK;
}

void AsioDriverLoader::exit()
{
    if (current_ >= 0)
        registry_.close(current_);
    current_ = -1;
}

// ---- back end ----

OutputASIO* OutputASIO::of(Output* output)
{
    return pluginStateOf<OutputASIO>(output);
}

// The output the driver's callbacks serve; null outside the buffers' lifetime.
OutputASIO* OutputASIO::target() { return gTarget.load(std::memory_order_acquire); }

OutputASIO::~OutputASIO() { closeAll(); }

// The loader (and with it the registry scan) is made on the first query and lives until close.
Result OutputASIO::makeLoader()
{
    if (loader_)
        return RESULT_OK;
    void* p = SONO_CALLOC(sizeof(AsioDriverLoader));
    if (!p)
        return ERR_MEMORY;
    loader_ = new (p) AsioDriverLoader(asioApi());
    return RESULT_OK;
}

// Steps:
//   1. the driver list, the chosen driver loaded and initialised;
//   2. its buffer sizes, rate and channel counts;
//   3. buffers for every input and output channel, and the mix's scratch;
//   4. the driver's buffers created with our callbacks; the output channels' names and types.
Result OutputASIO::init(int driver, int* rate, int channels, int* format, void* window)
{
    if (!rate || !format || channels <= 0)
        return ERR_INVALID_PARAM;
    Result r = makeLoader();
    if (r != RESULT_OK)
        return r;
    if (loader_->registry().count() == 0)
        return ERR_OUTPUT_INIT;
    char name[32] = {};
    if (loader_->registry().driverName(driver < 0 ? 0 : driver, name, sizeof name) != ASE_OK)
        return ERR_OUTPUT_INIT;
    AsioDriverLoader::DriverInfo info;
    info.systemReference = window;
    if (!loader_->loadDriver(name))
        return ERR_OUTPUT_INIT;
    // The mix is always float: conversion to each channel's type happens in the buffer switch.
    *format = FORMAT_PCMFLOAT;
    double driverRate = 0.0;
    if (loader_->init(&info) != ASE_OK)
        return ERR_OUTPUT_INIT;
    AsioDriver* d = loader_->current();
    if (d->getBufferSize(&bufferMin_, &bufferMax_, &bufferPreferred_, &bufferGranularity_) != ASE_OK ||
        d->getSampleRate(&driverRate) != ASE_OK || bufferPreferred_ <= 0)
        return ERR_OUTPUT_INIT;
    *rate = int(driverRate); // never set on the driver
    // Whether the driver wants to be told when the output buffers are filled (lowers its latency).
    outputReady_ = d->outputReady() == ASE_OK;
    if (d->getChannels(&inputs_, &outputs_) != ASE_OK || inputs_ < 0 || outputs_ < 0)
        return ERR_OUTPUT_INIT;
    const int total = inputs_ + outputs_;
    // Room for what the mix may deliver (a downmixer's count is decided after the output's init).
    mixChannels_ = channels > 8 ? channels : 8;
    // Buffer descriptors list the inputs first, then the outputs; the mix buffer is one driver
    // buffer of interleaved mix channels, the scratch one channel of it.
    buffers_ = static_cast<AsioBufferInfo*>(SONO_CALLOC(sizeof(AsioBufferInfo) * size_t(total ? total : 1)));
    channels_ = static_cast<AsioChannelInfo*>(SONO_CALLOC(sizeof(AsioChannelInfo) * size_t(total ? total : 1)));
    mix_ = static_cast<float*>(SONO_CALLOC(sizeof(float) * size_t(bufferPreferred_) * size_t(mixChannels_)));
    scratch_ = static_cast<float*>(SONO_CALLOC(sizeof(float) * size_t(bufferPreferred_)));
    if (!buffers_ || !channels_ || !mix_ || !scratch_)
        return ERR_MEMORY;
    for (int i = 0; i < inputs_; ++i) {
        buffers_[i].isInput = 1;
        buffers_[i].channel = i;
    }
    for (int i = 0; i < outputs_; ++i) {
        buffers_[inputs_ + i].isInput = 0;
        buffers_[inputs_ + i].channel = i;
    }
    callbacks_.bufferSwitch = bufferSwitch;
    callbacks_.sampleRateDidChange = sampleRateChanged;
    callbacks_.message = message;
    callbacks_.bufferSwitchTimeInfo = bufferSwitchTimeInfo;
    // The callbacks may fire as soon as the buffers exist, so the target is set before.
    gTarget.store(this, std::memory_order_release);
    if (d->createBuffers(buffers_, total, bufferPreferred_, &callbacks_) != ASE_OK) {
        freeBuffers();
        return ERR_OUTPUT_CREATEBUFFER;
    }
    buffersCreated_ = true;
    // Output channel names, as far as the driver answers.
    outputNames_ = 0;
    for (int i = 0; i < total; ++i) {
        AsioChannelInfo& c = channels_[i];
        c.channel = buffers_[i].channel;
        c.isInput = buffers_[i].isInput;
        if (d->getChannelInfo(&c) != ASE_OK)
            break;
        c.name[31] = 0;
        if (!c.isInput && outputNames_ < kMaxChannelNames)
            std::memcpy(channelNames_[outputNames_++], c.name, 32);
    }
    return RESULT_OK;
}

// Clears the callbacks' target (only if it is still this output), disposes of the driver's
// buffers and frees the scratch memory. The driver stays loaded.
void OutputASIO::freeBuffers()
{
    OutputASIO* self = this;
    gTarget.compare_exchange_strong(self, nullptr);
    if (buffersCreated_ && loader_ && loader_->current())
        loader_->current()->disposeBuffers();
    buffersCreated_ = false;
    for (void** p : {reinterpret_cast<void**>(&buffers_), reinterpret_cast<void**>(&channels_),
                     reinterpret_cast<void**>(&mix_), reinterpret_cast<void**>(&scratch_)})
        if (*p) {
            SONO_FREE(*p);
            *p = nullptr;
        }
    outputNames_ = 0;
}

Result OutputASIO::start()
{
    AsioDriver* d = loader_ ? loader_->current() : nullptr;
    return d && d->start() == ASE_OK ? RESULT_OK : ERR_OUTPUT_DRIVERCALL;
}

Result OutputASIO::stop()
{
    AsioDriver* d = loader_ ? loader_->current() : nullptr;
    return d && d->stop() == ASE_OK ? RESULT_OK : ERR_OUTPUT_DRIVERCALL;
}

// Closes the recording, the buffers and the driver, in that order: the buffer switch reads the
// recording's ring until the buffers are disposed.
void OutputASIO::closeAll()
{
    recordStop();
    freeBuffers();
    if (loader_) {
        loader_->exit();
        loader_->~AsioDriverLoader();
        SONO_FREE(loader_);
        loader_ = nullptr;
    }
}

// Answers the driver's host queries. Selector 1 asks whether a message kind is supported; the
// other selectors answer as the comments say; anything else is not supported (0).
int32_t OutputASIO::message(int32_t selector, int32_t value, void*, double*)
{
    switch (selector) {
    case 1: // is this message kind supported
        return value == 2 || value == 3 || value == 5 || value == 6 || value == 7 || value == 8 || value == 9;
    case 2: return 2; // host engine version
    case 3:           // reset request
    case 5:           // resync request
    case 6:           // latencies changed
    case 7: return 1; // time info supported
    default: return 0;
    }
}

// A rate change is not followed: the mix keeps the rate it was opened at.
void OutputASIO::sampleRateChanged(double) {}

// The driver's plain buffer switch: it adds the sample position and time, when the driver gives
// them, and goes on as the timed switch does.
void OutputASIO::bufferSwitch(int32_t index, int32_t directProcess)
{
    OutputASIO* o = target();
    if (!o)
        return;
    AsioTimeInfo time;
    AsioDriver* d = o->loader_ ? o->loader_->current() : nullptr;
    if (d && d->getSamplePosition(&time.samplePosition, &time.systemTime) == ASE_OK)
        time.flags = 3;
    bufferSwitchTimeInfo(&time, index, directProcess);
}

AsioTimeInfo* OutputASIO::bufferSwitchTimeInfo(AsioTimeInfo*, int32_t index, int32_t)
{
    if (OutputASIO* o = target())
        o->switchBuffers(index);
    return nullptr;
}

// On the driver's thread: capture the inputs, mix one buffer, spread it over the outputs.
void OutputASIO::switchBuffers(int32_t index)
{
    // S is the driver's buffer length in frames; index names which of the two halves to fill.
    const uint32_t S = uint32_t(bufferPreferred_);
    const int half = index ? 1 : 0;
    SystemI* system = owner_->system;
    if (!buffers_ || !channels_ || !system)
        return;

    // The inputs into the recording ring first, under the record lock, so recordStop cannot free the
    // ring mid-copy. A non-looping recording stops capturing when its ring is full.
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        if (recordSound_ && recordRing_ && capturing_.load()) {
            const uint32_t at = recordWrite_.load(std::memory_order_relaxed);
            for (int i = 0; i < inputs_; ++i) {
                const int channel = buffers_[i].channel;
                if (channel >= recordChannels_ || !buffers_[i].buffers[half])
                    continue;
                fromDriver(scratch_, channels_[i].type, buffers_[i].buffers[half], S);
                for (uint32_t f = 0; f < S && at + f < recordLength_; ++f)
                    recordRing_[size_t(at + f) * size_t(recordChannels_) + size_t(channel)] = scratch_[f];
            }
            uint32_t next = at + S;
            if (next >= recordLength_) {
                if (recordLoop_)
                    next = 0;
                else
                    capturing_ = false; // full: nothing more is captured
            }
            recordWrite_.store(next >= recordLength_ ? recordLength_ : next, std::memory_order_release);
        }
    }

    // Then the mix: K channels interleaved. A failed mix leaves the driver's buffers as they were.
    const int K = system->deliveredChannels();
    if (K <= 0 || K > mixChannels_ || owner_->mix(mix_, S) != RESULT_OK)
        return; // the driver's buffers keep what they had
    // Each output channel takes the mix channel the system maps to it, converted to its own type.
    for (int k = 0; k < outputs_; ++k) {
        AsioBufferInfo& b = buffers_[inputs_ + k];
        const int32_t type = channels_[inputs_ + k].type;
        if (b.channel >= K || !b.buffers[half])
            continue;
        const int source = system->outputChannelMap(k);
        // A map entry past the mix's channels would read beyond the mix: silence, as for 8.
        if (source < 0 || source >= K) {
            if (const int w = sampleWidth(type))
                std::memset(b.buffers[half], 0, size_t(S) * size_t(w));
            continue;
        }
        for (uint32_t f = 0; f < S; ++f)
            scratch_[f] = mix_[size_t(f) * size_t(K) + size_t(source)];
        toDriver(b.buffers[half], type, scratch_, S);
    }
    if (outputReady_ && loader_ && loader_->current())
        loader_->current()->outputReady();
}

// ---- recording ----

// One recording at a time, of the mix's channel count: a ring of two driver buffers of float
// frames that the buffer switch fills.
Result OutputASIO::recordStart(RecordInfo* info, SoundI* sound, bool loop)
{
    if (!info || !sound || sound->channels <= 0)
        return ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (recordSound_)
        return ERR_UNSUPPORTED;
    if (bufferPreferred_ <= 0)
        return ERR_UNINITIALIZED;
    recordLength_ = 2u * uint32_t(bufferPreferred_);
    recordChannels_ = sound->channels;
    recordRing_ = static_cast<float*>(SONO_CALLOC(sizeof(float) * size_t(recordLength_) * size_t(recordChannels_)));
    if (!recordRing_)
        return ERR_MEMORY;
    info->format = FORMAT_PCMFLOAT;
    info->channels = sound->channels;
    info->ringLength = recordLength_;
    if (owner_->system)
        info->rate = owner_->system->sampleRate();
    recordSound_ = sound;
    recordLoop_ = loop;
    recordWrite_ = 0;
    capturing_ = true;
    return RESULT_OK;
}

// Frees the ring under the record lock: the buffer switch never sees it half freed.
Result OutputASIO::recordStop()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    recordSound_ = nullptr;
    capturing_ = false;
    if (recordRing_) {
        SONO_FREE(recordRing_);
        recordRing_ = nullptr;
    }
    return RESULT_OK;
}

// The write position in frames, inside the ring.
Result OutputASIO::recordGetPosition(uint32_t* position)
{
    if (!position)
        return ERR_INVALID_PARAM;
    const uint32_t at = recordWrite_.load(std::memory_order_acquire);
    *position = recordLength_ && at >= recordLength_ ? at % recordLength_ : at;
    return RESULT_OK;
}

// Hands out the ring's bytes from offset as up to two spans, the second from the ring's start.
Result OutputASIO::recordLock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    if (!p1 || !p2 || !l1 || !l2)
        return ERR_INVALID_PARAM;
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    if (!recordRing_)
        return ERR_INTERNAL;
    const uint32_t bytes = recordLength_ * uint32_t(recordChannels_) * sizeof(float);
    if (offset >= bytes)
        return ERR_INVALID_PARAM;
    length = length < bytes ? length : bytes;
    splitRing(reinterpret_cast<uint8_t*>(recordRing_), bytes, offset, length, p1, p2, l1, l2);
    return RESULT_OK;
}

// ---- description ----

namespace {

// asio() makes the plugin state on first use; existing() only looks it up and may return null.
OutputASIO* asio(Output* o) { return OutputASIO::of(o); }
OutputASIO* existing(Output* o) { return static_cast<OutputASIO*>(o->pluginData); }

Result numDrivers(Output* o, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    OutputASIO* a = asio(o);
    if (!a || a->makeLoader() != RESULT_OK)
        return ERR_MEMORY;
    *count = a->loader()->registry().count();
    return RESULT_OK;
}

Result driverName(Output* o, int id, char* name, int len)
{
    OutputASIO* a = asio(o);
    if (!a || a->makeLoader() != RESULT_OK)
        return ERR_MEMORY;
    return a->loader()->registry().driverName(id, name, len) == ASE_OK ? RESULT_OK : ERR_INVALID_PARAM;
}

Result driverCaps(Output* o, int, uint32_t*)
{
    OutputASIO* a = asio(o);
    if (!a || a->makeLoader() != RESULT_OK)
        return ERR_MEMORY;
    return a->loader()->registry().count() > 0 ? RESULT_OK : ERR_PLUGIN_RESOURCE;
}

Result init(Output* o, int driver, uint32_t, int* rate, int channels, int* format, int, int, void* extra)
{
    OutputASIO* a = asio(o);
    return a ? a->init(driver, rate, channels, format, extra) : ERR_MEMORY;
}

Result start(Output* o) { return existing(o) ? existing(o)->start() : ERR_OUTPUT_DRIVERCALL; }
Result stop(Output* o) { return existing(o) ? existing(o)->stop() : ERR_OUTPUT_DRIVERCALL; }

// The state's destructor closes the recording, buffers and driver.
Result close(Output* o)
{
    if (OutputASIO* a = existing(o)) {
        freePluginState(o, a);
    }
    return RESULT_OK;
}

Result handle(Output* o, void** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = existing(o) ? existing(o)->loader() : nullptr;
    return RESULT_OK;
}

// Recording goes through the same driver as playback: there is one record driver.
Result recordNumDrivers(Output* o, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    OutputASIO* a = asio(o);
    if (!a || a->makeLoader() != RESULT_OK)
        return ERR_MEMORY;
    *count = 1;
    return RESULT_OK;
}

Result recordDriverInfo(Output* o, int id, char* name, int len)
{
    if (id != 0)
        return ERR_INVALID_PARAM;
    return driverName(o, 0, name, len);
}

Result recordStart(Output* o, RecordInfo* info, SoundI* sound, bool loop)
{
    OutputASIO* a = asio(o);
    return a ? a->recordStart(info, sound, loop) : ERR_MEMORY;
}

Result recordStop(Output* o, RecordInfo*) { return existing(o) ? existing(o)->recordStop() : RESULT_OK; }

Result recordPosition(Output* o, RecordInfo*, uint32_t* position)
{
    return existing(o) ? existing(o)->recordGetPosition(position) : ERR_INVALID_PARAM;
}

Result recordLock(Output* o, RecordInfo*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                  uint32_t* l2)
{
    return existing(o) ? existing(o)->recordLock(offset, length, p1, p2, l1, l2) : ERR_INTERNAL;
}

Result recordUnlock(Output*, RecordInfo*, void*, void*, uint32_t, uint32_t) { return RESULT_OK; }

} // namespace

// The table the system reads to drive this output; built once, on first use. Not polled: the
// driver's own thread drives the mix through the buffer switch.
const OutputDescription* outputDescriptionASIO()
{
    static const OutputDescription d = [] {
        OutputDescription n;
        n.name = "SONO ASIO Output";
        n.version = 0x10100;
        n.polling = 0;
        n.type = OUTPUT_ASIO;
        n.getNumDrivers = numDrivers;
        n.getDriverInfo = driverName;
        n.getDriverCaps = driverCaps;
        n.init = init;
        n.close = close;
        n.start = start;
        n.stop = stop;
        n.getHandle = handle;
        n.getRecordNumDrivers = recordNumDrivers;
        n.getRecordDriverInfo = recordDriverInfo;
        n.recordStart = recordStart;
        n.recordStop = recordStop;
        n.recordGetPosition = recordPosition;
        n.recordLock = recordLock;
        n.recordUnlock = recordUnlock;
        return n;
    }();
    return &d;
}

} // namespace SONO
