// DirectSound back end: one looping secondary buffer that the polled mixer thread refills, and
// capture buffers for recordings.
#include "audio/output/OutputDSound.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"
#include "audio/output/PluginState.h"

#include <atomic>
#include <cstring>
#include <new>

namespace SONO {

namespace {

// The platform's answers without DirectSound: no library.
class NullDSound final : public DSoundApi {
public:
    bool loadLibrary() override { return false; }
    void freeLibrary() override {}
    bool hasEntry(const char*) override { return false; }
    bool systemFileExists(const char*) override { return false; }
    int32_t create(const char*, const uint8_t*, DsDevice** device) override
    {
        if (device)
            *device = nullptr;
        return DS_FAILED;
    }
    int32_t enumerate(DsEnumerateCallback, void*) override { return DS_FAILED; }
    int32_t captureEnumerate(DsEnumerateCallback, void*) override { return DS_FAILED; }
    int32_t captureCreate(const uint8_t*, DsCapture** capture) override
    {
        if (capture)
            *capture = nullptr;
        return DS_FAILED;
    }
    int32_t comInitialize() override { return 1; }
    void comUninitialize() override {}
    void* desktopWindow() override { return nullptr; }
};

// Stands in while no platform layer is installed: no library loads, so init fails cleanly.
NullDSound gNullDSound;
// Swapped by tests from the main thread; read with acquire so a layer is seen whole.
std::atomic<DSoundApi*> gDSound{nullptr};

// What the device enumeration callback fills: the table, its count and whether memory ran out.
struct EnumerateContext {
    OutputDSound::Device* table;
    int* count;
    bool failed;
};

// Called once per device by the platform's enumeration. Returns false to end the walk: when the
// table is full (32 devices) or a name copy fails, which also marks the context failed.
bool enumerateCallback(const uint8_t* guid, const char16_t* description, void* context)
{
    auto* c = static_cast<EnumerateContext*>(context);
    if (!guid) // the primary sound driver entry
        return true;
    if (*c->count >= OutputDSound::kMaxDevices)
        return false;
    // The description is copied onto the engine's heap; the table owns it until freeNames.
    size_t n = 0;
    while (description && description[n])
        ++n;
    auto* copy = static_cast<char16_t*>(SONO_ALLOC((n + 1) * sizeof(char16_t)));
    if (!copy) {
        c->failed = true;
        return false;
    }
    if (n)
        std::memcpy(copy, description, n * sizeof(char16_t));
    copy[n] = 0;
    OutputDSound::Device& d = c->table[(*c->count)++];
    std::memcpy(d.guid, guid, sizeof(Guid));
    d.name = copy;
    return true;
}

} // namespace

// The installed platform layer, or the null one: never null.
DSoundApi* dsoundApi()
{
    DSoundApi* api = gDSound.load(std::memory_order_acquire);
    return api ? api : &gNullDSound;
}

void setDSoundApi(DSoundApi* api) { gDSound.store(api, std::memory_order_release); }

OutputDSound* OutputDSound::of(Output* output)
{
    return pluginStateOf<OutputDSound>(output);
}

// The number of blocks the looping buffer holds: at least numBlocks, and raised one block at a
// time until the ring covers 500 ms at that rate. Bad arguments leave numBlocks as it is.
int OutputDSound::ringBlocks(int blockLength, int numBlocks, int rate)
{
    if (blockLength <= 0 || numBlocks <= 0 || rate <= 0)
        return numBlocks;
    int count = numBlocks;
    while (int64_t(blockLength) * count * 1000 / rate < 500)
        ++count;
    return count;
}

// Maps the device's speaker configuration (its low 16 bits) to a speaker mode; an unknown
// configuration keeps the mode the caller had.
int OutputDSound::speakerModeOf(uint32_t config, int mode)
{
    switch (config & 0xFFFF) {
    case 2: return SPEAKERMODE_MONO;
    case 3: return SPEAKERMODE_QUAD;
    case 5: return SPEAKERMODE_SURROUND;
    case 6: return SPEAKERMODE_5POINT1;
    case 7:
    case 8: return SPEAKERMODE_7POINT1;
    case 1:
    case 4: return SPEAKERMODE_STEREO;
    default: return mode;
    }
}

// Loads the library and finds its entries once. level_ records what it offers: 3 for the first
// interface, 8 for the newer create entry, 9 where the newer graphics runtime is also present,
// which brings the multichannel and float formats.
Result OutputDSound::loadLibrary()
{
    if (loaded_)
        return RESULT_OK;
    api_ = dsoundApi();
    if (!api_->loadLibrary())
        return ERR_OUTPUT_INIT;
    if (api_->hasEntry("DirectSoundCreate8")) {
        level_ = 8;
        createEntry_ = "DirectSoundCreate8";
    } else if (api_->hasEntry("DirectSoundCreate")) {
        level_ = 3;
        createEntry_ = "DirectSoundCreate";
    } else {
        api_->freeLibrary();
        return ERR_OUTPUT_INIT;
    }
    // Looked up for the record only: nothing depends on the answer.
    api_->hasEntry("DirectSoundEnumerateW");
    if (level_ == 8 && api_->systemFileExists("d3d9.dll"))
        level_ = 9;
    // The older capture entry is taken only from a library that also has the newer one.
    captureCreate_ = api_->hasEntry("DirectSoundCaptureCreate8") && api_->hasEntry("DirectSoundCaptureCreate");
    api_->hasEntry("DirectSoundCaptureEnumerateW");
    loaded_ = true;
    return RESULT_OK;
}

// Frees the names of one device table and empties it.
void OutputDSound::freeNames(Device* table, int* count)
{
    for (int i = 0; i < *count; ++i) {
        if (table[i].name)
            SONO_FREE(table[i].name);
        table[i] = Device{};
    }
    *count = 0;
}

// Fills the playback or capture device table once; the owner's flag says it is done, and
// closeAll clears it so the next init asks again. A library that did not load lists no device.
Result OutputDSound::enumerate(bool record)
{
    bool& done = record ? owner_->recordDriversEnumerated : owner_->driversEnumerated;
    if (done)
        return RESULT_OK;
    Device* table = record ? recordDevices_ : devices_;
    int* count = record ? &numRecordDevices_ : &numDevices_;
    freeNames(table, count);
    if (!loaded_)
        return RESULT_OK; // nothing to ask: no device
    EnumerateContext c{table, count, false};
    if (record)
        api_->captureEnumerate(enumerateCallback, &c);
    else
        api_->enumerate(enumerateCallback, &c);
    if (c.failed) {
        freeNames(table, count);
        return ERR_MEMORY;
    }
    done = true;
    return RESULT_OK;
}

// Names and GUID of a playback or capture device by table index; loads the library on demand.
Result OutputDSound::driverInfo(bool record, int index, char* name, int len, char16_t* wide, int wideLen, void* guid)
{
    loadLibrary();
    Result r = enumerate(record);
    if (r != RESULT_OK)
        return r;
    const int count = record ? numRecordDevices_ : numDevices_;
    if (index < 0 || index >= count)
        return ERR_INVALID_PARAM;
    const Device& d = (record ? recordDevices_ : devices_)[index];
    narrowDeviceName(d.name, name, len);
    wideDeviceName(d.name, wide, wideLen);
    if (guid)
        std::memcpy(guid, d.guid, sizeof(Guid));
    return RESULT_OK;
}

// Opens the device just long enough to read its capabilities and speaker configuration, then
// closes everything again, so a caps query leaves no device open.
Result OutputDSound::capsEx2(int index, uint32_t* caps, int* speakerMode)
{
    Result r = loadLibrary();
    if (r == RESULT_OK)
        r = enumerate(false);
    if (r == RESULT_OK && numDevices_ == 0)
        r = ERR_OUTPUT_INIT;
    if (r == RESULT_OK) {
        comInitialised_ = api_->comInitialize() == 0;
        const uint8_t* guid = index >= 0 && index < numDevices_ ? devices_[index].guid : nullptr;
        uint32_t flags = 0, config = 0;
        if (api_->create(createEntry_, guid, &device_) != DS_OK || !device_ || device_->getCaps(&flags) != DS_OK ||
            device_->getSpeakerConfig(&config) != DS_OK) {
            r = ERR_OUTPUT_INIT;
        } else {
            if (caps) {
                if (flags & DSCAPS_EMULATED)
                    *caps |= kCapsEmulated;
                if (level_ == 9)
                    *caps |= kCapsAllFormats;
            }
            if (speakerMode)
                *speakerMode = speakerModeOf(config, *speakerMode);
        }
    }
    closeAll();
    return r;
}

// Steps: the library and device table, the device created on the chosen driver (or the default),
// the cooperative level on the caller's window or the desktop's, the ring's size, and the primary
// buffer's format. The secondary buffer that is played is made later, in start.
Result OutputDSound::initEx(int driver, uint32_t flags, int* rate, int* speakerMode, int blockLength, int numBlocks,
                            void* window)
{
    Result r = loadLibrary();
    if (r == RESULT_OK)
        r = enumerate(false);
    if (r != RESULT_OK || numDevices_ == 0) {
        closeAll();
        return r != RESULT_OK && r != ERR_OUTPUT_INIT ? r : ERR_OUTPUT_INIT;
    }
    // Every failure from here closes the back end again.
    auto fail = [this](Result code) {
        closeAll();
        return code;
    };
    comInitialised_ = api_->comInitialize() == 0;
    initFlags_ = flags;
    const uint8_t* guid = driver >= 0 && driver < numDevices_ ? devices_[driver].guid : nullptr;
    if (api_->create(createEntry_, guid, &device_) != DS_OK || !device_)
        return fail(ERR_OUTPUT_INIT);
    // Without a window of the caller's the buffer plays with global focus: heard when the program is
    // in the background.
    if (!window) {
        window = api_->desktopWindow();
        globalFocus_ = true;
    }
    if (device_->setCooperativeLevel(window, DSSCL_PRIORITY) != DS_OK)
        return fail(ERR_OUTPUT_ALLOCATED);
    speakerMode_ = speakerMode ? *speakerMode : SPEAKERMODE_STEREO;
    uint32_t caps = 0;
    device_->getCaps(&caps);

    // Extra blocks beyond what the caller asked for are told to the polled mixer, which mixes that
    // much further ahead.
    blockLength_ = blockLength;
    ringBlocks_ = ringBlocks(blockLength, numBlocks, rate ? *rate : 48000);
    if (auto* mixer = polled())
        mixer->extraBlocks = ringBlocks_ - numBlocks;

    // The primary buffer's format is set to 16-bit stereo at 44100 Hz; the description's size field
    // is the structure size the interface level expects (36 bytes from level 8 on, 20 before).
    DsBufferDesc desc;
    desc.size = level_ >= 8 ? 36 : 20;
    desc.flags = DSBCAPS_PRIMARY_3D;
    DsBuffer* primary = nullptr;
    if (device_->createSoundBuffer(desc, &primary) != DS_OK || !primary)
        return fail(ERR_OUTPUT_CREATEBUFFER);
    WaveFormatExt f;
    makeWaveFormat(f, false, 2, 44100, 16, false, 0);
    const int32_t set = primary->setFormat(f);
    primary->release();
    if (set != DS_OK)
        return fail(ERR_OUTPUT_FORMAT);
    return RESULT_OK;
}

Result OutputDSound::start()
{
    // Steps: the mix's format from the system, the looping secondary buffer of the whole ring, the ring
    // filled with silence, the mixer thread started, then the buffer played at the mix's rate.
    SystemI* system = owner_->system;
    if (!device_ || !system)
        return ERR_UNINITIALIZED;
    rate_ = system->sampleRate();
    format_ = system->softwareFormat();
    channels_ = system->deliveredChannels();
    ringSamples_ = uint32_t(blockLength_) * uint32_t(ringBlocks_);
    if (format_ == 0)
        bits_ = 0;
    else if (!(bits_ = formatBits(format_)))
        return ERR_FORMAT;
    // Before level 9 the device takes only 8- and 16-bit mono or stereo.
    if (level_ < 9 && (bits_ > 16 || channels_ > 2))
        return ERR_FORMAT;

    // An extensible format (with a channel mask) is needed past two channels or for 24/32-bit and
    // float; plain PCM otherwise. The masks are the speaker positions of each speaker mode.
    const bool plain = level_ < 9 || (channels_ <= 2 && (format_ == 1 || format_ == 2));
    static const uint32_t masks[7] = {0, 0x4, 0x3, 0x33, 0x37, 0x3F, 0x63F};
    const uint32_t mask = speakerMode_ >= 1 && speakerMode_ <= 6 ? masks[speakerMode_] : 0;
    WaveFormatExt f;
    // The device is told 44100 Hz; the mix's rate is set on the buffer once it exists.
    makeWaveFormat(f, !plain, channels_, 44100, bits_, format_ == FORMAT_PCMFLOAT, mask);

    // The ring's size in bytes: ring samples times bytes per frame.
    DsBufferDesc desc;
    desc.size = 36;
    desc.bytes = ringSamples_ * uint32_t(bits_) / 8u * uint32_t(channels_);
    desc.flags = DSBCAPS_SECONDARY | (globalFocus_ ? DSBCAPS_GLOBALFOCUS : 0u) | DSBCAPS_PAN_SOFTWARE;
    desc.format = &f;
    if (device_->createSoundBuffer(desc, &buffer_) != DS_OK || !buffer_) {
        buffer_ = nullptr;
        return ERR_OUTPUT_CREATEBUFFER;
    }
    ringBytes_ = desc.bytes;

    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    if (buffer_->lock(0, ringBytes_, &p1, &l1, &p2, &l2, 0) == DS_OK) {
        // Unsigned 8-bit silence is 0x80; every other format's is 0.
        const int fill = format_ == 1 ? 0x80 : 0;
        if (p1 && l1)
            std::memset(p1, fill, l1);
        if (p2 && l2)
            std::memset(p2, fill, l2);
        if (buffer_->unlock(p1, l1, p2, l2) != DS_OK)
            return ERR_OUTPUT_DRIVERCALL;
    }
    buffer_->setCurrentPosition(0);
    if (auto* mixer = polled()) {
        Result r = mixer->startMixerThread();
        if (r != RESULT_OK)
            return r;
    }
    if (buffer_->setVolume(0) != DS_OK || buffer_->setFrequency(uint32_t(rate_)) != DS_OK || buffer_->setPan(0) != DS_OK ||
        buffer_->play(DSBPLAY_LOOPING) != DS_OK)
        return ERR_OUTPUT_DRIVERCALL;
    return RESULT_OK;
}

// Stops the buffer before the mixer thread, so the thread's last lock still finds a buffer.
Result OutputDSound::stop()
{
    if (buffer_)
        buffer_->stop();
    if (auto* mixer = polled()) {
        Result r = mixer->stopMixerThread();
        if (r != RESULT_OK)
            return r;
    }
    if (buffer_) {
        buffer_->release();
        buffer_ = nullptr;
    }
    return RESULT_OK;
}

// The owner as a polled output, or null when it mixes on its own.
OutputPolled* OutputDSound::polled() const
{
    return owner_->isPolled() ? static_cast<OutputPolled*>(owner_) : nullptr;
}

// A lost buffer (another program took the device) is restored and played again; its contents
// are refilled by the mixer's next passes.
Result OutputDSound::restart()
{
    buffer_->restore();
    buffer_->play(DSBPLAY_LOOPING);
    return RESULT_OK;
}

// The position in frames. With extra blocks the write cursor is reported instead of the play
// cursor: the mixer then keeps ahead of where it may safely write.
Result OutputDSound::getPosition(uint32_t* samples)
{
    if (!samples || !buffer_)
        return ERR_INVALID_PARAM;
    uint32_t play = 0, write = 0;
    if (buffer_->getCurrentPosition(&play, &write) != DS_OK) {
        restart();
        return ERR_OUTPUT_DRIVERCALL;
    }
    if (channels_ == 0 || bits_ == 0)
        return ERR_INVALID_PARAM;
    auto* mixer = polled();
    const uint32_t bytes = mixer && mixer->extraBlocks > 0 ? write : play;
    *samples = bytes * 8u / uint32_t(bits_) / uint32_t(channels_);
    return RESULT_OK;
}

// Locks a byte span of the ring for the mixer; a lost buffer is restored and played again, and
// the call reports success.
Result OutputDSound::lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    if (!buffer_)
        return ERR_INVALID_PARAM;
    const int32_t r = buffer_->lock(offset, length, p1, l1, p2, l2, 0);
    if (r == DS_OK)
        return RESULT_OK;
    if (r == DS_INVALID_ARG)
        return ERR_INVALID_PARAM;
    if (r == DS_LOCK_LOST)
        return restart();
    return ERR_OUTPUT_DRIVERCALL;
}

Result OutputDSound::unlock(void* p1, void* p2, uint32_t l1, uint32_t l2)
{
    if (!buffer_)
        return ERR_INVALID_PARAM;
    if (format_ == 1) { // the device takes unsigned bytes
        for (uint32_t i = 0; p1 && i < l1; ++i)
            static_cast<uint8_t*>(p1)[i] -= 128;
        for (uint32_t i = 0; p2 && i < l2; ++i)
            static_cast<uint8_t*>(p2)[i] -= 128;
    }
    return buffer_->unlock(p1, l1, p2, l2) == DS_OK ? RESULT_OK : ERR_OUTPUT_DRIVERCALL;
}

// Releases every device object and the library, and empties both device tables, so the next
// query enumerates afresh.
void OutputDSound::closeAll()
{
    if (buffer_) {
        buffer_->release();
        buffer_ = nullptr;
    }
    if (device_) {
        device_->release();
        device_ = nullptr;
    }
    if (loaded_) {
        api_->freeLibrary();
        loaded_ = false;
    }
    freeNames(devices_, &numDevices_);
    freeNames(recordDevices_, &numRecordDevices_);
    owner_->driversEnumerated = false;
    owner_->recordDriversEnumerated = false;
    if (comInitialised_) {
        api_->comUninitialize();
        comInitialised_ = false;
    }
    globalFocus_ = false;
}

// ---- capture ----

// Creates a capture buffer the size of the sound (in frames) at the sound's own format and rate,
// and starts it, looping if asked. Any failure undoes the record through recordStop.
Result OutputDSound::recordStart(RecordInfo* info, SoundI* sound, bool loop)
{
    if (!info || !sound)
        return ERR_INVALID_PARAM;
    Result r = loadLibrary();
    if (r != RESULT_OK)
        return r;
    if (!captureCreate_)
        return ERR_OUTPUT_DRIVERCALL;
    if ((r = enumerate(true)) != RESULT_OK)
        return r;
    const int bits = formatBits(sound->format);
    if (!bits || sound->channels <= 0)
        return ERR_FORMAT;
    void* p = SONO_CALLOC(sizeof(Record));
    if (!p)
        return ERR_MEMORY;
    Record* rec = new (p) Record;
    info->data = rec;
    const uint8_t* guid =
        info->driver >= 0 && info->driver < numRecordDevices_ ? recordDevices_[info->driver].guid : nullptr;
    r = ERR_OUTPUT_DRIVERCALL;
    if (api_->captureCreate(guid, &rec->capture) == DS_OK && rec->capture) {
        info->format = sound->format;
        info->channels = sound->channels;
        info->ringLength = sound->length;
        info->rate = int(sound->defaultFrequency);
        WaveFormatExt f;
        makeWaveFormat(f, true, sound->channels, uint32_t(info->rate), bits, sound->format == FORMAT_PCMFLOAT, 0);
        DsBufferDesc desc;
        desc.size = 28;
        desc.bytes = uint32_t(f.blockAlign) * info->ringLength;
        desc.format = &f;
        if (rec->capture->createCaptureBuffer(desc, &rec->buffer) != DS_OK || !rec->buffer) {
            rec->buffer = nullptr;
            r = ERR_FORMAT;
        } else if (rec->buffer->start(loop ? uint32_t(DSCBSTART_LOOPING) : 0u) == DS_OK) {
            r = RESULT_OK;
        }
    }
    if (r != RESULT_OK)
        recordStop(info);
    return r;
}

// Stops and releases the capture buffer and object, then frees the record.
Result OutputDSound::recordStop(RecordInfo* info)
{
    Record* rec = info ? static_cast<Record*>(info->data) : nullptr;
    if (!rec)
        return RESULT_OK;
    if (rec->buffer) {
        rec->buffer->stop();
        rec->buffer->release();
    }
    if (rec->capture)
        rec->capture->release();
    rec->~Record();
    SONO_FREE(rec);
    info->data = nullptr;
    return RESULT_OK;
}

// The read cursor of the capture buffer, in frames; a cursor outside the sound is a driver fault.
Result OutputDSound::recordGetPosition(RecordInfo* info, uint32_t* position)
{
    Record* rec = info ? static_cast<Record*>(info->data) : nullptr;
    if (!rec || !rec->buffer || !position || !info->sound)
        return ERR_INVALID_PARAM;
    uint32_t capture = 0, read = 0;
    if (rec->buffer->getCurrentPosition(&capture, &read) != DS_OK)
        return ERR_OUTPUT_DRIVERCALL;
    const uint32_t bits = uint32_t(formatBits(info->sound->format));
    const uint32_t channels = uint32_t(info->sound->channels);
    const uint64_t soundBytes = uint64_t(info->sound->length) * bits / 8u * channels;
    if (!bits || !channels || read >= soundBytes) {
        *position = 0;
        return ERR_OUTPUT_DRIVERCALL;
    }
    *position = read * 8u / bits / channels;
    return RESULT_OK;
}

// ---- description ----

namespace {

// Makes the plugin state on first use.
OutputDSound* ds(Output* o) { return OutputDSound::of(o); }

Result numDrivers(Output* o, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    OutputDSound* d = ds(o);
    if (!d)
        return ERR_MEMORY;
    d->loadLibrary();
    Result r = d->enumerate(false);
    *count = d->numDevices(false);
    return r;
}

Result driverInfo(Output* o, int id, char* name, int len)
{
    OutputDSound* d = ds(o);
    return d ? d->driverInfo(false, id, name, len, nullptr, 0, nullptr) : ERR_MEMORY;
}

Result driverInfoId(Output* o, int id, char* name, int len, void* guid)
{
    OutputDSound* d = ds(o);
    return d ? d->driverInfo(false, id, name, len, nullptr, 0, guid) : ERR_MEMORY;
}

Result driverInfoW(Output* o, int id, char16_t* name, int len, void* guid)
{
    OutputDSound* d = ds(o);
    return d ? d->driverInfo(false, id, nullptr, 0, name, len, guid) : ERR_MEMORY;
}

Result capsEx2(Output* o, int id, uint32_t* caps, int*, int*, int* speakerMode, int*, int*, int*)
{
    OutputDSound* d = ds(o);
    return d ? d->capsEx2(id, caps, speakerMode) : ERR_MEMORY;
}

Result initEx(Output* o, int driver, uint32_t flags, int* rate, int, int*, int* speakerMode, int blockLength,
              int numBlocks, int, int, void* window)
{
    OutputDSound* d = ds(o);
    return d ? d->initEx(driver, flags, rate, speakerMode, blockLength, numBlocks, window) : ERR_MEMORY;
}

Result start(Output* o)
{
    OutputDSound* d = static_cast<OutputDSound*>(o->pluginData);
    return d ? d->start() : ERR_UNINITIALIZED;
}

Result stop(Output* o)
{
    OutputDSound* d = static_cast<OutputDSound*>(o->pluginData);
    return d ? d->stop() : RESULT_OK;
}

// close may come without stop: the polled mixer thread is ended before the device it locks is freed.
Result close(Output* o)
{
    if (auto* d = static_cast<OutputDSound*>(o->pluginData)) {
        if (o->isPolled()) // closed without a stop: the mixer thread ends first
            static_cast<OutputPolled*>(o)->stopMixerThread();
        d->closeAll();
        freePluginState(o, d);
    }
    return RESULT_OK;
}

Result handle(Output* o, void** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    auto* d = static_cast<OutputDSound*>(o->pluginData);
    *out = d ? d->device() : nullptr;
    return RESULT_OK;
}

Result position(Output* o, uint32_t* pcm)
{
    auto* d = static_cast<OutputDSound*>(o->pluginData);
    return d ? d->getPosition(pcm) : ERR_INVALID_PARAM;
}

Result lock(Output* o, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    auto* d = static_cast<OutputDSound*>(o->pluginData);
    return d ? d->lock(offset, length, p1, p2, l1, l2) : ERR_INVALID_PARAM;
}

Result unlock(Output* o, void* p1, void* p2, uint32_t l1, uint32_t l2)
{
    auto* d = static_cast<OutputDSound*>(o->pluginData);
    return d ? d->unlock(p1, p2, l1, l2) : ERR_INVALID_PARAM;
}

Result recordNumDrivers(Output* o, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    OutputDSound* d = ds(o);
    if (!d)
        return ERR_MEMORY;
    d->loadLibrary();
    Result r = d->enumerate(true);
    *count = d->numDevices(true);
    return r;
}

Result recordDriverInfo(Output* o, int id, char* name, int len)
{
    OutputDSound* d = ds(o);
    return d ? d->driverInfo(true, id, name, len, nullptr, 0, nullptr) : ERR_MEMORY;
}

Result recordDriverInfoW(Output* o, int id, char16_t* name, int len)
{
    OutputDSound* d = ds(o);
    return d ? d->driverInfo(true, id, nullptr, 0, name, len, nullptr) : ERR_MEMORY;
}

Result recordStart(Output* o, RecordInfo* info, SoundI* sound, bool loop)
{
    OutputDSound* d = ds(o);
    return d ? d->recordStart(info, sound, loop) : ERR_MEMORY;
}

Result recordStop(Output* o, RecordInfo* info)
{
    auto* d = static_cast<OutputDSound*>(o->pluginData);
    return d ? d->recordStop(info) : RESULT_OK;
}

Result recordPosition(Output* o, RecordInfo* info, uint32_t* position)
{
    auto* d = static_cast<OutputDSound*>(o->pluginData);
    return d ? d->recordGetPosition(info, position) : ERR_INVALID_PARAM;
}

// The capture buffer's own answers are not looked at.
Result recordLock(Output*, RecordInfo* info, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                  uint32_t* l2)
{
    auto* rec = info ? static_cast<OutputDSound::Record*>(info->data) : nullptr;
    if (!p1 || !p2 || !l1 || !l2)
        return ERR_INVALID_PARAM;
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    if (rec && rec->buffer)
        rec->buffer->lock(offset, length, p1, l1, p2, l2, 0);
    return RESULT_OK;
}

// The capture buffer's answer is not looked at either.
Result recordUnlock(Output*, RecordInfo* info, void* p1, void* p2, uint32_t l1, uint32_t l2)
{
    auto* rec = info ? static_cast<OutputDSound::Record*>(info->data) : nullptr;
    if (rec && rec->buffer)
        rec->buffer->unlock(p1, l1, p2, l2);
    return RESULT_OK;
}

} // namespace

// The table the system reads to drive this output; built once, on first use. Polled: the
// system's mixer thread asks for the position and writes through lock and unlock.
const OutputDescription* outputDescriptionDirectSound()
{
    static const OutputDescription d = [] {
        OutputDescription n;
        n.name = "SONO DirectSound Output";
        n.version = 0x10100;
        n.polling = 1;
        n.type = OUTPUT_DSOUND;
        n.getNumDrivers = numDrivers;
        n.getDriverInfo = driverInfo;
        n.getDriverInfoId = driverInfoId;
        n.getDriverInfoW = driverInfoW;
        n.getDriverCapsEx2 = capsEx2;
        n.initEx = initEx;
        n.close = close;
        n.start = start;
        n.stop = stop;
        n.getHandle = handle;
        n.getPosition = position;
        n.lock = lock;
        n.unlock = unlock;
        n.getRecordNumDrivers = recordNumDrivers;
        n.getRecordDriverInfo = recordDriverInfo;
        n.getRecordDriverInfoW = recordDriverInfoW;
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
