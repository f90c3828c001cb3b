// WinMM back end: one wave header over the whole ring, queued once and looping without end, which
// the polled mixer thread writes ahead of the play position.
#include "audio/output/OutputWinMM.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"
#include "audio/output/PluginState.h"

#include <cstring>
#include <new>

namespace SONO {

namespace {

// The platform's answers without wave devices: none.
class NullWinMM final : public WinMMApi {
public:
    int32_t comInitialize() override { return 1; }
    void comUninitialize() override {}
    uint32_t waveOutGetNumDevs() override { return 0; }
    uint32_t waveOutGetDevCaps(uint32_t, char*) override { return MM_ERROR; }
    uint32_t waveOutGetDevCapsW(uint32_t, char16_t*) override { return MM_ERROR; }
    uint32_t waveOutOpen(WaveDevice** d, uint32_t, const WaveFormatExt&) override
    {
        *d = nullptr;
        return MM_ERROR;
    }
    uint32_t waveOutPrepareHeader(WaveDevice*, WaveHeader*) override { return MM_ERROR; }
    uint32_t waveOutUnprepareHeader(WaveDevice*, WaveHeader*) override { return MM_ERROR; }
    uint32_t waveOutWrite(WaveDevice*, WaveHeader*) override { return MM_ERROR; }
    uint32_t waveOutReset(WaveDevice*) override { return MM_ERROR; }
    uint32_t waveOutClose(WaveDevice*) override { return MM_ERROR; }
    uint32_t waveOutGetPosition(WaveDevice*, uint32_t* bytes) override
    {
        *bytes = 0;
        return MM_ERROR;
    }
    uint32_t waveInGetNumDevs() override { return 0; }
    uint32_t waveInGetDevCaps(uint32_t, char*) override { return MM_ERROR; }
    uint32_t waveInGetDevCapsW(uint32_t, char16_t*) override { return MM_ERROR; }
    uint32_t waveInOpen(WaveDevice** d, uint32_t, const WaveFormatExt&, WaveInCallback, void*) override
    {
        *d = nullptr;
        return MM_ERROR;
    }
    uint32_t waveInPrepareHeader(WaveDevice*, WaveHeader*) override { return MM_ERROR; }
    uint32_t waveInUnprepareHeader(WaveDevice*, WaveHeader*) override { return MM_ERROR; }
    uint32_t waveInAddBuffer(WaveDevice*, WaveHeader*) override { return MM_ERROR; }
    uint32_t waveInStart(WaveDevice*) override { return MM_ERROR; }
    uint32_t waveInReset(WaveDevice*) override { return MM_ERROR; }
    uint32_t waveInClose(WaveDevice*) override { return MM_ERROR; }
};

// Stands in while no platform layer is installed: there are no devices.
NullWinMM gNullWinMM;
// The platform layer, swapped by tests from the main thread; read with acquire.
std::atomic<WinMMApi*> gWinMM{nullptr};

// The wave form of the probes and of init: plain PCM up to 16-bit stereo, extensible above.
void waveFormat(WaveFormatExt& f, int format, int channels, uint32_t rate)
{
    const int bits = formatBits(format);
    makeWaveFormat(f, bits > 16 || channels > 2, channels, rate, bits, format == FORMAT_PCMFLOAT, 0);
}


} // namespace

// The installed platform layer, or the null one: never null.
WinMMApi* winmmApi()
{
    WinMMApi* api = gWinMM.load(std::memory_order_acquire);
    return api ? api : &gNullWinMM;
}

void setWinMMApi(WinMMApi* api) { gWinMM.store(api, std::memory_order_release); }

OutputWinMM* OutputWinMM::of(Output* output)
{
    return pluginStateOf<OutputWinMM>(output);
}

uint32_t OutputWinMM::probeCaps(int index)
{
    static const struct {
        int format, channels;
        uint32_t bit;
    } probes[] = {{2, 8, 0x4}, {1, 2, 0x8}, {2, 2, 0x10}, {3, 2, 0x20}, {4, 2, 0x40}, {5, 2, 0x80}};
    uint32_t caps = 0;
    for (const auto& p : probes) {
        WaveFormatExt f;
        waveFormat(f, p.format, p.channels, 44100);
        WaveDevice* d = nullptr;
        if (api_->waveOutOpen(&d, uint32_t(index), f) == MM_OK) {
            caps |= p.bit;
            api_->waveOutClose(d);
        }
    }
    return caps;
}

// Opens the device at the asked format and rate and prepares one looping header over the whole
// ring (numBlocks blocks of blockLength frames). The device plays the ring over and over; the
// polled mixer thread writes ahead of the play position through lock.
Result OutputWinMM::init(int driver, int* rate, int channels, int* format, int blockLength, int numBlocks)
{
    if (!rate || !format || blockLength <= 0 || numBlocks <= 0 || channels <= 0 || *rate <= 0)
        return ERR_INVALID_PARAM;
    if (!comInitialised_)
        comInitialised_ = api_->comInitialize() == 0;
    const int bits = formatBits(*format);
    if (!bits)
        return ERR_FORMAT;
    format_ = *format;
    channels_ = channels;
    WaveFormatExt f;
    waveFormat(f, *format, channels, uint32_t(*rate));
    const uint32_t opened = api_->waveOutOpen(&waveOut_, uint32_t(driver < 0 ? 0 : driver), f);
    // The device's refusal is kept apart: a format it does not play, a device in use, any other fault.
    if (opened != MM_OK) {
        waveOut_ = nullptr;
        return opened == MM_BADFORMAT ? ERR_FORMAT : opened == MM_ALLOCATED ? ERR_OUTPUT_ALLOCATED : ERR_OUTPUT_INIT;
    }
    const uint64_t bytes = uint64_t(samplesToBytes(uint32_t(blockLength) * uint32_t(numBlocks), 1, *format)) * channels;
    if (!bytes || bytes > 0x7FFFFFFFu)
        return ERR_MEMORY;
    ringBytes_ = uint32_t(bytes);
    if (!(ring_ = static_cast<uint8_t*>(SONO_CALLOC(ringBytes_))))
        return ERR_MEMORY;
    header_ = WaveHeader{};
    header_.data = ring_;
    header_.length = ringBytes_;
    // Loop flag with the largest loop count: the header repeats until the device is reset.
    header_.flags = MM_WHDR_LOOP;
    header_.loops = 0xFFFFFFFFu;
    header_.user = 0;
    if (api_->waveOutPrepareHeader(waveOut_, &header_) != MM_OK)
        return ERR_OUTPUT_CREATEBUFFER;
    prepared_ = true;
    return RESULT_OK;
}

// The mixer thread starts before the ring is queued, so it is already writing ahead when the
// device reads the first block (the ring starts zeroed).
Result OutputWinMM::start()
{
    if (!waveOut_)
        return ERR_UNINITIALIZED;
    if (owner_->isPolled()) {
        Result r = static_cast<OutputPolled*>(owner_)->startMixerThread();
        if (r != RESULT_OK)
            return r;
    }
    playing_ = true;
    if (api_->waveOutWrite(waveOut_, &header_) != MM_OK) {
        playing_ = false;
        return ERR_OUTPUT_DRIVERCALL;
    }
    return RESULT_OK;
}

// Stops the mixer thread first, then resets the device, which takes the header back.
Result OutputWinMM::stop()
{
    if (owner_->isPolled()) {
        Result r = static_cast<OutputPolled*>(owner_)->stopMixerThread();
        if (r != RESULT_OK)
            return r;
    }
    playing_ = false;
    if (waveOut_)
        api_->waveOutReset(waveOut_);
    return RESULT_OK;
}

// Frees the header, ring and device; safe after a failed init, as every step checks what it has.
void OutputWinMM::closeAll()
{
    if (prepared_ && waveOut_)
        api_->waveOutUnprepareHeader(waveOut_, &header_);
    prepared_ = false;
    if (ring_) {
        SONO_FREE(ring_);
        ring_ = nullptr;
    }
    if (waveOut_) {
        api_->waveOutClose(waveOut_);
        waveOut_ = nullptr;
    }
    if (comInitialised_) {
        api_->comUninitialize();
        comInitialised_ = false;
    }
}

// The device's byte position converted to frames of the format the system mixes at.
Result OutputWinMM::getPosition(uint32_t* samples)
{
    if (!samples || !waveOut_)
        return ERR_INVALID_PARAM;
    SystemI* system = owner_->system;
    const int format = system ? system->softwareFormat() : format_;
    const int channels = system ? system->deliveredChannels() : channels_;
    const int bits = formatBits(format);
    if (!bits || channels <= 0)
        return ERR_FORMAT;
    uint32_t bytes = 0;
    api_->waveOutGetPosition(waveOut_, &bytes);
    *samples = uint32_t(uint64_t(bytes) * 8u / uint32_t(bits) / uint32_t(channels));
    return RESULT_OK;
}

// The ring's bytes from offset (wrapped into the ring) as up to two spans.
Result OutputWinMM::lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    if (!ring_ || !p1 || !p2 || !l1 || !l2)
        return ERR_INVALID_PARAM;
    length = length < ringBytes_ ? length : ringBytes_;
    splitRing(ring_, ringBytes_, offset % ringBytes_, length, p1, p2, l1, l2);
    return RESULT_OK;
}

// ---- recording ----

// Runs on the device's own thread for each filled record buffer: it only counts the buffer and
// wakes the record thread, as little as may be done in that callback.
void OutputWinMM::deviceCallback(WaveDevice*, uint32_t message, void* instance, WaveHeader*)
{
    auto* self = static_cast<OutputWinMM*>(instance);
    if (!self->recording_.load() || message != MM_WIM_DATA)
        return;
    self->handedBack_.fetch_add(1, std::memory_order_acq_rel);
    self->recordThread_.wakeupThread();
}

void OutputWinMM::recordEntry(void* self) { static_cast<OutputWinMM*>(self)->recordPass(); }

// Each buffer the device handed back frees the one behind it: that one goes back into the
// queue, so the newest filled buffer is always held out until the reader has had it.
// Record thread. handedBack_ counts buffers the device filled, requeued_ those given back to it.
void OutputWinMM::recordPass()
{
    for (;;) {
        const uint32_t requeued = requeued_.load(std::memory_order_relaxed);
        if (requeued >= handedBack_.load(std::memory_order_acquire))
            return;
        const uint32_t i = requeued % kRecordBuffers;
        const uint32_t behind = i == 0 ? kRecordBuffers - 1 : i - 1;
        api_->waveInUnprepareHeader(waveIn_, &recordHeaders_[i]);
        api_->waveInPrepareHeader(waveIn_, &recordHeaders_[behind]);
        api_->waveInAddBuffer(waveIn_, &recordHeaders_[behind]);
        requeued_.store(requeued + 1, std::memory_order_release);
    }
}

// Records through a queue of small device buffers (5 ms each) that together form the ring the
// reader sees. All but one buffer are queued at the start; the record thread keeps requeueing
// behind the device. The wave format is always extensible, whatever the sample size.
Result OutputWinMM::recordStart(RecordInfo* info, SoundI* sound, bool)
{
    if (!info || !sound || sound->length == 0)
        return ERR_INVALID_PARAM;
    if (recording_.load() || waveIn_)
        return ERR_UNSUPPORTED;
    const int bits = formatBits(sound->format);
    // Below 200 Hz a 5 ms buffer would hold no frame.
    if (!bits || sound->channels <= 0 || sound->defaultFrequency < 200.0f)
        return ERR_FORMAT;
    info->format = sound->format;
    info->channels = sound->channels;
    info->rate = int(sound->defaultFrequency);

    WaveFormatExt f;
    makeWaveFormat(f, true, sound->channels, uint32_t(info->rate), bits, sound->format == FORMAT_PCMFLOAT, 0);
    const uint32_t samples = uint32_t(info->rate) * 5u / 1000u; // 5 ms
    info->ringLength = samples * kRecordBuffers;
    recordFrameBytes_ = f.blockAlign;
    recordBufferBytes_ = samples * f.blockAlign;

    const uint32_t opened = api_->waveInOpen(&waveIn_, uint32_t(info->driver < 0 ? 0 : info->driver), f,
                                             deviceCallback, this);
    if (opened != MM_OK) {
        waveIn_ = nullptr;
        return opened == MM_ALLOCATED ? ERR_OUTPUT_ALLOCATED : opened == MM_BADFORMAT ? ERR_OUTPUT_FORMAT
                                                                                      : ERR_OUTPUT_CREATEBUFFER;
    }
    if (!(recordRing_ = static_cast<uint8_t*>(SONO_CALLOC(size_t(recordBufferBytes_) * kRecordBuffers)))) {
        recordStop(info);
        return ERR_MEMORY;
    }
    for (uint32_t i = 0; i < kRecordBuffers; ++i) {
        recordHeaders_[i] = WaveHeader{};
        recordHeaders_[i].data = recordRing_ + size_t(i) * recordBufferBytes_;
        recordHeaders_[i].length = recordBufferBytes_;
        recordHeaders_[i].user = i;
    }
    // The last buffer is held back: it is the first to go in when the device hands one back.
    for (uint32_t i = 0; i + 1 < kRecordBuffers; ++i)
        if (api_->waveInPrepareHeader(waveIn_, &recordHeaders_[i]) != MM_OK ||
            api_->waveInAddBuffer(waveIn_, &recordHeaders_[i]) != MM_OK) {
            recordStop(info);
            return ERR_OUTPUT_CREATEBUFFER;
        }
    handedBack_ = 0;
    requeued_ = 0;
    recording_ = true;
    Result r = recordThread_.initThread("SONO Record thread", recordEntry, this, 3, nullptr, 0, true, 0, owner_->system);
    if (r != RESULT_OK) {
        recordStop(info);
        return r;
    }
    if (api_->waveInStart(waveIn_) != MM_OK) {
        recordStop(info);
        return ERR_RECORD;
    }
    return RESULT_OK;
}

// Stops the record thread before the device, so no requeue reaches a closed device.
Result OutputWinMM::recordStop(RecordInfo*)
{
    recording_ = false;
    recordThread_.closeThread();
    if (waveIn_) {
        api_->waveInReset(waveIn_);
        api_->waveInClose(waveIn_);
        for (WaveHeader& h : recordHeaders_)
            if (h.data)
                api_->waveInUnprepareHeader(waveIn_, &h);
        waveIn_ = nullptr;
    }
    for (WaveHeader& h : recordHeaders_)
        h = WaveHeader{};
    if (recordRing_) {
        SONO_FREE(recordRing_);
        recordRing_ = nullptr;
    }
    return RESULT_OK;
}

// The position is the start of the buffer the device fills next, in frames.
Result OutputWinMM::recordGetPosition(uint32_t* position)
{
    if (!position)
        return ERR_INVALID_PARAM;
    if (!recordFrameBytes_)
        return ERR_INTERNAL;
    *position = requeued_.load(std::memory_order_acquire) % kRecordBuffers * recordBufferBytes_ / recordFrameBytes_;
    return RESULT_OK;
}

Result OutputWinMM::recordLock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    if (!p1 || !p2 || !l1 || !l2)
        return ERR_INVALID_PARAM;
    const uint32_t ring = recordBufferBytes_ * kRecordBuffers;
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    if (!recordRing_ || offset >= ring)
        return ERR_INVALID_PARAM;
    length = length < ring ? length : ring;
    splitRing(recordRing_, ring, offset, length, p1, p2, l1, l2);
    return RESULT_OK;
}

// ---- description ----

namespace {

// mm() makes the plugin state on first use; existing() only looks it up and may return null.
OutputWinMM* mm(Output* o) { return OutputWinMM::of(o); }
OutputWinMM* existing(Output* o) { return static_cast<OutputWinMM*>(o->pluginData); }

Result numDrivers(Output*, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = int(winmmApi()->waveOutGetNumDevs());
    return RESULT_OK;
}

// Copies at most keep characters of a device name (and no more than the platform's name size)
// and always terminates it within len.
template <class CHAR>
void copyName(const CHAR* from, CHAR* to, int len, int keep)
{
    int n = 0;
    for (; n < keep && n < int(MM_MAX_NAME) && from[n]; ++n)
        to[n] = from[n];
    to[n < len ? n : len - 1] = 0;
}

Result driverInfo(Output*, int id, char* name, int len)
{
    if (!name || len <= 0)
        return ERR_INVALID_PARAM;
    char caps[MM_MAX_NAME] = {};
    if (id < 0 || winmmApi()->waveOutGetDevCaps(uint32_t(id), caps) != MM_OK)
        return ERR_INVALID_PARAM;
    copyName(caps, name, len, len);
    return RESULT_OK;
}

Result driverInfoW(Output*, int id, char16_t* name, int len, void*)
{
    if (!name || len <= 0)
        return ERR_INVALID_PARAM;
    char16_t caps[MM_MAX_NAME] = {};
    if (id < 0 || winmmApi()->waveOutGetDevCapsW(uint32_t(id), caps) != MM_OK)
        return ERR_INVALID_PARAM;
    copyName(caps, name, len, len);
    return RESULT_OK;
}

Result driverCaps(Output* o, int id, uint32_t* caps)
{
    OutputWinMM* w = mm(o);
    if (!w)
        return ERR_MEMORY;
    if (caps)
        *caps = w->probeCaps(id);
    return RESULT_OK;
}

Result init(Output* o, int driver, uint32_t, int* rate, int channels, int* format, int blockLength, int numBlocks, void*)
{
    OutputWinMM* w = mm(o);
    return w ? w->init(driver, rate, channels, format, blockLength, numBlocks) : ERR_MEMORY;
}

Result start(Output* o) { return existing(o) ? existing(o)->start() : ERR_UNINITIALIZED; }
Result stop(Output* o) { return existing(o) ? existing(o)->stop() : RESULT_OK; }

Result close(Output* o)
{
    if (OutputWinMM* w = existing(o)) {
        if (o->isPolled()) // closed without a stop: the mixer thread ends first
            static_cast<OutputPolled*>(o)->stopMixerThread();
        w->closeAll();
        freePluginState(o, w);
    }
    return RESULT_OK;
}

Result handle(Output* o, void** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = existing(o) ? existing(o)->waveOut() : nullptr;
    return RESULT_OK;
}

Result position(Output* o, uint32_t* pcm) { return existing(o) ? existing(o)->getPosition(pcm) : ERR_INVALID_PARAM; }

Result lock(Output* o, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    return existing(o) ? existing(o)->lock(offset, length, p1, p2, l1, l2) : ERR_INVALID_PARAM;
}

Result recordNumDrivers(Output*, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = int(winmmApi()->waveInGetNumDevs());
    return RESULT_OK;
}

// Record names keep one character fewer than playback names for the terminator.
Result recordDriverInfo(Output*, int id, char* name, int len)
{
    if (!name || len <= 0)
        return ERR_INVALID_PARAM;
    char caps[MM_MAX_NAME] = {};
    if (id < 0 || winmmApi()->waveInGetDevCaps(uint32_t(id), caps) != MM_OK)
        return ERR_INVALID_PARAM;
    copyName(caps, name, len, len - 1);
    return RESULT_OK;
}

Result recordDriverInfoW(Output*, int id, char16_t* name, int len)
{
    if (!name || len <= 0)
        return ERR_INVALID_PARAM;
    char16_t caps[MM_MAX_NAME] = {};
    if (id < 0 || winmmApi()->waveInGetDevCapsW(uint32_t(id), caps) != MM_OK)
        return ERR_INVALID_PARAM;
    copyName(caps, name, len, len - 1);
    return RESULT_OK;
}

Result recordStart(Output* o, RecordInfo* info, SoundI* sound, bool loop)
{
    OutputWinMM* w = mm(o);
    return w ? w->recordStart(info, sound, loop) : ERR_MEMORY;
}

Result recordStop(Output* o, RecordInfo* info) { return existing(o) ? existing(o)->recordStop(info) : RESULT_OK; }

Result recordPosition(Output* o, RecordInfo* info, uint32_t* position)
{
    if (!info)
        return ERR_INVALID_PARAM;
    return existing(o) ? existing(o)->recordGetPosition(position) : ERR_INVALID_PARAM;
}

Result recordLock(Output* o, RecordInfo*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                  uint32_t* l2)
{
    return existing(o) ? existing(o)->recordLock(offset, length, p1, p2, l1, l2) : ERR_INVALID_PARAM;
}

} // namespace

// The table the system reads to drive this output; built once, on first use. Polled: the
// system's mixer thread writes the ring through lock.
const OutputDescription* outputDescriptionWinMM()
{
    static const OutputDescription d = [] {
        OutputDescription n;
        n.name = "SONO WinMM Output";
        n.version = 0x10100;
        n.polling = 1;
        n.type = OUTPUT_WINMM;
        n.getNumDrivers = numDrivers;
        n.getDriverInfo = driverInfo;
        n.getDriverInfoW = driverInfoW;
        n.getDriverCaps = driverCaps;
        n.init = init;
        n.close = close;
        n.start = start;
        n.stop = stop;
        n.getHandle = handle;
        n.getPosition = position;
        n.lock = lock;
        n.getRecordNumDrivers = recordNumDrivers;
        n.getRecordDriverInfo = recordDriverInfo;
        n.getRecordDriverInfoW = recordDriverInfoW;
        n.recordStart = recordStart;
        n.recordStop = recordStop;
        n.recordGetPosition = recordPosition;
        n.recordLock = recordLock;
        return n;
    }();
    return &d;
}

} // namespace SONO
