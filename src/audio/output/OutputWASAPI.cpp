// The WASAPI back end over a fake device layer: endpoint enumeration, the feeder and mixer threads,
// device loss, and capture for recordings.
#include "audio/output/OutputWASAPI.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPResampler.h"
#include "audio/dsp/FormatConverter.h"
#include "audio/output/Output.h"
#include "audio/output/PluginState.h"
#include "platform/Assert.h"

#include <cstring>
#include <mutex>
#include <new>

namespace SONO {

// Property keys of an endpoint's names: a 16-byte format id and a property number. The device's
// friendly name ("Speakers") and its interface's ("Realtek Audio") make the listed name together.
const PropertyKey kDeviceFriendlyName = {
    {0x4E, 0x25, 0x5C, 0xA4, 0x1C, 0xDF, 0xFD, 0x4E, 0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}, 14};
const PropertyKey kInterfaceFriendlyName = {
    {0x6E, 0x51, 0x6E, 0x02, 0x14, 0xB8, 0x4B, 0x41, 0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}, 2};

namespace {

// The platform's answers without the audio-session service: no enumerator.
class NullWasapi final : public WasapiApi {
public:
    int32_t comInitialize() override { return 1; }
    void comUninitialize() override {}
    int32_t createEnumerator(WasEnumerator** e) override
    {
        if (e)
            *e = nullptr;
        return WAS_FAILED;
    }
    int32_t createTimer(WasTimer** t) override
    {
        if (t)
            *t = nullptr;
        return WAS_FAILED;
    }
    bool loadAvrt() override { return false; }
    bool avrtHasEntry(const char*) override { return false; }
    void setThreadTask(const char*) override {}
    void freeAvrt() override {}
};

// Stands in while no test or platform layer has installed an interface: every enumeration fails.
NullWasapi gNullWasapi;
// Swapped by tests from the main thread; read with acquire so a layer is seen whole.
std::atomic<WasapiApi*> gWasapi{nullptr};

// The value of one hexadecimal digit, or -1 for any other character.
int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A copy of a null-terminated wide string on the engine's heap (null when out of memory); the
// caller frees it with SONO_FREE.
char16_t* copyWide(const char16_t* s)
{
    size_t n = 0;
    while (s && s[n])
        ++n;
    auto* copy = static_cast<char16_t*>(SONO_ALLOC((n + 1) * sizeof(char16_t)));
    if (copy) {
        if (n)
            std::memcpy(copy, s, n * sizeof(char16_t));
        copy[n] = 0;
    }
    return copy;
}

// Wide strings equal character for character; a null string equals nothing.
bool sameWide(const char16_t* a, const char16_t* b)
{
    if (!a || !b)
        return false;
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// The speaker mode whose channel count the device has; 0 for a count no mode names.
int speakerModeOfChannels(int channels)
{
    switch (channels) {
    case 1: return SPEAKERMODE_MONO;
    case 2: return SPEAKERMODE_STEREO;
    case 4: return SPEAKERMODE_QUAD;
    case 5: return SPEAKERMODE_SURROUND;
    case 6: return SPEAKERMODE_5POINT1;
    case 8: return SPEAKERMODE_7POINT1;
    default: return 0;
    }
}

// The rate converter pulls the mix through this.
Result converterRead(DSPState* state, float*, float* out, uint32_t length, int, int)
{
    Output* o = static_cast<Output*>(state->pluginData);
    return o ? o->mix(out, length) : ERR_INTERNAL;
}

} // namespace

// The installed platform layer, or the null one: never null, so callers need no check.
WasapiApi* wasapiApi()
{
    WasapiApi* api = gWasapi.load(std::memory_order_acquire);
    return api ? api : &gNullWasapi;
}

void setWasapiApi(WasapiApi* api) { gWasapi.store(api, std::memory_order_release); }

// Reads the GUID that ends an endpoint id ("{0.0.0.00000000}.{xxxxxxxx-xxxx-...}") into its
// 16-byte form. Any id too short or not hexadecimal gives the zero GUID rather than an error.
void parseEndpointGuid(const char16_t* id, uint8_t guid[16])
{
    std::memset(guid, 0, 16);
    constexpr int kPrefix = 17; // "{0.0.0.00000000}."
    if (!id)
        return;
    for (int i = 0; i <= kPrefix; ++i)
        if (!id[i])
            return;
    if (id[kPrefix] != u'{')
        return;
    // Field widths in hex digits: 8, 4, 4, 2, 2, then six pairs; dashes between are skipped.
    static const int widths[] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    uint8_t out[16] = {};
    const char16_t* p = id + kPrefix + 1;
    int at = 0;
    for (int f = 0; f < 11; ++f) {
        uint32_t value = 0;
        for (int d = 0; d < widths[f]; ++d) {
            while (*p == u'-')
                ++p;
            const int h = *p ? hexDigit(*p) : -1;
            if (h < 0)
                return; // short or not hexadecimal: the zero GUID
            value = value << 4 | uint32_t(h);
            ++p;
        }
        // The first three fields lie little-endian, the rest byte by byte.
        for (int b = 0; b < widths[f] / 2; ++b)
            out[at++] = uint8_t(f < 3 ? value >> (8 * b) : value >> (8 * (widths[f] / 2 - 1 - b)));
    }
    std::memcpy(guid, out, 16);
}

OutputWASAPI* OutputWASAPI::of(Output* output)
{
    return pluginStateOf<OutputWASAPI>(output);
}

// Frees the names and ids of both endpoint lists and empties them.
void OutputWASAPI::freeLists()
{
    for (Endpoint* table : {render_, capture_})
        for (int i = 0; i < kMaxDevices; ++i) {
            if (table[i].id)
                SONO_FREE(table[i].id);
            if (table[i].name)
                SONO_FREE(table[i].name);
            table[i] = Endpoint{};
        }
    numRender_ = numCapture_ = 0;
}

// Appends an endpoint to the lists its flow names: a list keeps 32, and an endpoint named
// as the list's first entry (the default, listed first) is not listed again.
Result OutputWASAPI::addEndpoint(WasEndpoint* e, bool render, bool capture, bool isDefault)
{
    const char16_t *id = nullptr, *device = nullptr, *face = nullptr;
    if (e->getId(&id) != WAS_OK || e->getStringProperty(kDeviceFriendlyName, &device) != WAS_OK ||
        e->getStringProperty(kInterfaceFriendlyName, &face) != WAS_OK)
        return ERR_OUTPUT_INIT;
    // The listed name is "device (interface)", cut to 511 wide characters.
    char16_t name[512];
    int n = 0;
    auto put = [&](const char16_t* s) {
        for (; s && *s && n < 511; ++s)
            name[n++] = *s;
    };
    put(device);
    put(u" (");
    put(face);
    put(u")");
    name[n] = 0;
    // List 0 is render, list 1 capture; an endpoint that does both goes into each.
    for (int list = 0; list < 2; ++list) {
        if (!(list == 0 ? render : capture))
            continue;
        Endpoint* table = list == 0 ? render_ : capture_;
        int& count = list == 0 ? numRender_ : numCapture_;
        if (count >= kMaxDevices || (!isDefault && count > 0 && sameWide(table[0].name, name)))
            continue;
        Endpoint& slot = table[count];
        slot.id = copyWide(id);
        slot.name = copyWide(name);
        if (!slot.id || !slot.name)
            return ERR_MEMORY;
        ++count;
    }
    return RESULT_OK;
}

// Builds the render and capture lists once per init: the default endpoint of each flow first, so
// index 0 is the default, then every endpoint the enumerator reports. Any failed call empties
// both lists, so a half-built list is never seen.
Result OutputWASAPI::enumerate()
{
    if (enumerated_)
        return RESULT_OK;
    api_ = wasapiApi();
    if (!comInitialised_)
        comInitialised_ = api_->comInitialize() == 0;
    freeLists();
    // No enumerator means no audio service: ERR_COM, which the caller passes on as it is.
    WasEnumerator* en = nullptr;
    if (api_->createEnumerator(&en) != WAS_OK || !en)
        return ERR_COM;
    Result r = RESULT_OK;
    // The defaults first; a flow with no device at all (WAS_NOT_FOUND) is no error.
    for (int flow : {WAS_FLOW_RENDER, WAS_FLOW_CAPTURE}) {
        WasEndpoint* e = nullptr;
        int32_t hr = en->getDefaultEndpoint(flow, WAS_ROLE_CONSOLE, &e);
        if (hr == WAS_OK && e) {
            r = addEndpoint(e, flow == WAS_FLOW_RENDER, flow == WAS_FLOW_CAPTURE, true);
            e->release();
        } else if (hr != WAS_NOT_FOUND) {
            r = ERR_OUTPUT_INIT;
        }
        if (r != RESULT_OK)
            break;
    }
    // Then every endpoint of either flow, sorted into the lists by its data flow.
    uint32_t count = 0;
    if (r == RESULT_OK && en->getEndpointCount(WAS_FLOW_ALL, &count) != WAS_OK)
        r = ERR_OUTPUT_INIT;
    for (uint32_t i = 0; r == RESULT_OK && i < count; ++i) {
        WasEndpoint* e = nullptr;
        int flow = 0;
        if (en->getEndpoint(WAS_FLOW_ALL, i, &e) != WAS_OK || !e) {
            r = ERR_OUTPUT_INIT;
            break;
        }
        if (e->getDataFlow(&flow) != WAS_OK)
            r = ERR_OUTPUT_INIT;
        else
            r = addEndpoint(e, flow != WAS_FLOW_CAPTURE, flow != WAS_FLOW_RENDER, false);
        e->release();
    }
    en->release();
    if (r != RESULT_OK) {
        freeLists();
        return r;
    }
    enumerated_ = true;
    return RESULT_OK;
}

// Names (narrow, wide or both) and the GUID of a render or capture endpoint by list index.
Result OutputWASAPI::driverInfo(bool record, int index, char* name, int len, char16_t* wide, int wideLen, void* guid)
{
    Result r = enumerate();
    if (r != RESULT_OK)
        return r;
    if (index < 0 || index >= (record ? numCapture_ : numRender_))
        return ERR_INVALID_PARAM;
    const Endpoint& e = (record ? capture_ : render_)[index];
    narrowDeviceName(e.name, name, len);
    wideDeviceName(e.name, wide, wideLen);
    if (guid)
        parseEndpointGuid(e.id, static_cast<uint8_t*>(guid));
    return RESULT_OK;
}

namespace {

// Activates an audio client on the endpoint of that id.
int32_t activate(WasapiApi* api, const char16_t* id, WasAudioClient** client)
{
    *client = nullptr;
    WasEnumerator* en = nullptr;
    if (api->createEnumerator(&en) != WAS_OK || !en)
        return WAS_FAILED;
    WasEndpoint* e = nullptr;
    int32_t hr = en->getDevice(id, &e);
    if (hr == WAS_OK && e) {
        hr = e->activate(client);
        e->release();
    }
    en->release();
    return hr == WAS_OK && *client ? WAS_OK : WAS_FAILED;
}

} // namespace

// Answers from the endpoint's mix format: the shared mode runs at one rate, so the minimum and
// maximum rate are that rate, and the speaker mode follows the device's channel count.
Result OutputWASAPI::caps(bool record, int index, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode)
{
    Result r = enumerate();
    if (r != RESULT_OK)
        return r;
    if (index < 0 || index >= (record ? numCapture_ : numRender_))
        return ERR_INVALID_PARAM;
    WasAudioClient* c = nullptr;
    WaveFormatExt f;
    if (activate(api_, (record ? capture_ : render_)[index].id, &c) != WAS_OK || c->getMixFormat(&f) != WAS_OK) {
        if (c)
            c->release();
        return ERR_OUTPUT_INIT;
    }
    c->release();
    if (speakerMode)
        *speakerMode = f.channels == 4 ? SPEAKERMODE_QUAD
                       : f.channels == 6 ? SPEAKERMODE_5POINT1
                       : f.channels == 8 ? SPEAKERMODE_7POINT1
                                         : SPEAKERMODE_STEREO;
    if (minRate)
        *minRate = int(f.rate);
    if (maxRate)
        *maxRate = int(f.rate);
    // Capability bits: the format bits 0xF8, and 0x4 as well on a device of more than two channels.
    if (caps)
        *caps = f.channels > 2 ? 0xFC : 0xF8;
    return RESULT_OK;
}

// Steps:
//   1. the endpoints enumerated, the driver chosen, the client activated with its mix format;
//   2. the sample format (whole bytes only) and the channels (mono or stereo spread over a
//      bigger device, else the device's own);
//   3. the device format at the asked rate, or the device's; a converter when the rates differ,
//      scratch for spreading and for float to the device's format;
//   4. the client initialised for the period (exclusive or shared), the feeder's timer;
//   5. the ring of numBlocks blocks.
Result OutputWASAPI::initEx(int driver, uint32_t flags, int* rate, int channels, int* format, int* speakerMode,
                            int blockLength, int numBlocks)
{
    if (!rate || !format || blockLength <= 0 || numBlocks <= 0 || channels <= 0)
        return ERR_INVALID_PARAM;
    Result r = enumerate();
    if (r != RESULT_OK)
        return r == ERR_COM ? r : ERR_OUTPUT_INIT;
    if (numRender_ == 0)
        return ERR_OUTPUT_INIT;
    exclusive_ = (flags & WAS_INIT_EXCLUSIVE) != 0;
    driver_ = driver >= 0 && driver < numRender_ ? driver : 0;

    // The endpoint and its mix format.
    parseEndpointGuid(render_[driver_].id, guid_);
    WaveFormatExt mixFormat;
    if (activate(api_, render_[driver_].id, &client_) != WAS_OK || client_->getMixFormat(&mixFormat) != WAS_OK)
        return ERR_OUTPUT_INIT;
    // Only formats with a whole number of bytes per sample can fill the device's frames.
    const int bits = formatBits(*format);
    if (*format > 11 || !bits)
        return ERR_FORMAT;
    requestedFormat_ = *format;
    const int M = mixFormat.channels;
    if (M <= 0)
        return ERR_OUTPUT_INIT;

    // Channels: a mono or stereo mix on a bigger device is spread, anything else takes the device's.
    int C = channels;
    if (!(C == M || ((C == 1 || C == 2) && C < M)))
        C = M;
    mixChannels_ = C;
    deviceChannels_ = M;
    if (owner_->system)
        owner_->system->setDeviceChannels(C);
    if (speakerMode && *speakerMode != 0)
        *speakerMode = speakerModeOfChannels(C) ? speakerModeOfChannels(C) : *speakerMode;
    speakerMode_ = speakerMode ? *speakerMode : 0;

    // The device format at the asked rate, or the device's when it does not take it.
    rate_ = *rate;
    WaveFormatExt f;
    makeWaveFormat(f, true, M, uint32_t(*rate), bits, *format == FORMAT_PCMFLOAT, 0);
    const int32_t supported = client_->isFormatSupported(exclusive_, f);
    if (supported == WAS_UNSUPPORTED_FORMAT || supported == WAS_CLOSE_MATCH) {
        f.rate = mixFormat.rate;
        f.avgBytes = f.rate * f.blockAlign;
    }
    deviceRate_ = int(f.rate);

    uint32_t L = uint32_t(blockLength);
    if (deviceRate_ != *rate) {
        // The converter pulls the mix at the asked rate and hands out device-rate frames; its block is a
        // multiple of 16 frames.
        DSPDescription d;
        SONO_strncpy(d.name, "SONO WASAPI Resampler", 31);
        d.version = 0x10100;
        d.channels = C;
        d.format = FORMAT_PCMFLOAT;
        d.blockLength = int(L & ~15u);
        d.read = converterRead;
        if (!owner_->system || DSPResampler::create(owner_->system, d, &converter_) != RESULT_OK || !converter_)
            return ERR_MEMORY;
        converter_->state.pluginData = owner_;
        converter_->outputRate = deviceRate_;
        converter_->setFrequency(float(*rate));
        converter_->setFinished(false);
        converter_->setFlag(DSPI::FLAG_ACTIVE, true);
        // Multiplied first: dividing first would lose the block to rounding (1024 / 48000 is 0).
        L = uint32_t(uint64_t(L) * uint64_t(deviceRate_) / uint64_t(*rate));
        if (!L)
            return ERR_INVALID_PARAM;
    }
    if (C != M && !(spread_ = static_cast<float*>(SONO_CALLOC(size_t(C) * L * sizeof(float)))))
        return ERR_MEMORY;
    if (*format != FORMAT_PCMFLOAT) {
        if (!(convert_ = static_cast<float*>(SONO_CALLOC(size_t(L) * size_t(M) * sizeof(float)))))
            return ERR_MEMORY;
        *format = FORMAT_PCMFLOAT; // the system mixes float; the conversion happens here
    }

    // Periods are in 100 ns units. Exclusive mode runs one minimum period as its whole buffer; shared
    // mode buffers numBlocks default periods.
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    if (client_->getDevicePeriod(&defaultPeriod, &minimumPeriod) != WAS_OK)
        return ERR_OUTPUT_INIT;
    const int64_t periodicity = exclusive_ ? minimumPeriod : defaultPeriod;
    const int64_t duration = exclusive_ ? minimumPeriod : int64_t(numBlocks) * defaultPeriod;
    const int32_t hr = client_->initialize(exclusive_, 0, duration, periodicity, f);
    if (hr == WAS_UNSUPPORTED_FORMAT)
        return ERR_OUTPUT_FORMAT;
    if (hr != WAS_OK)
        return ERR_OUTPUT_INIT;

    // The feeder waits on a timer of one period (100 ns units to ms); the device buffer is primed with
    // one silent buffer so playback starts without a gap.
    frameSize_ = f.blockAlign;
    blockLength_ = L;
    blockCount_ = numBlocks;
    timeout_ = kFeederTimeoutMs;
    uint8_t* data = nullptr;
    if (api_->createTimer(&timer_) != WAS_OK || !timer_ || timer_->set(1, uint32_t(periodicity / 10000)) != WAS_OK ||
        client_->getBufferSize(&bufferFrames_) != WAS_OK || client_->getRenderClient(&renderClient_) != WAS_OK ||
        !renderClient_ || renderClient_->getBuffer(bufferFrames_, &data) != WAS_OK ||
        renderClient_->releaseBuffer(bufferFrames_, 0) != WAS_OK)
        return ERR_OUTPUT_INIT;

    ringLength_ = uint32_t(numBlocks) * L;
    const uint64_t ringBytes = uint64_t(ringLength_) * frameSize_;
    if (ringBytes > 0x7FFFFFFFu || !(ring_ = static_cast<uint8_t*>(SONO_CALLOC(ringBytes))))
        return ERR_MEMORY;
    read_ = 0;
    write_ = ringLength_; // the silent ring counts as mixed: the device starts on it
    initialised_ = true;
    return RESULT_OK;
}

void OutputWASAPI::feederEntry(void* self) { static_cast<OutputWASAPI*>(self)->feederThreadPass(); }

void OutputWASAPI::mixerEntry(void* self) { static_cast<OutputWASAPI*>(self)->mixerPass(); }

void OutputWASAPI::recordEntry(void* self) { static_cast<OutputWASAPI*>(self)->recordPass(); }

// Starts the mixer and feeder threads, then the client; a failure undoes what was started.
Result OutputWASAPI::start()
{
    if (!initialised_)
        return ERR_UNINITIALIZED;
    feederMmcss_ = false;
    // The mixer first: the feeder's first pass already wakes it.
    Result r = mixer_.initThread("SONO mixer thread", mixerEntry, this, 2, nullptr, 0, true, 0, owner_->system);
    if (r != RESULT_OK)
        return r;
    r = feeder_.initThread("SONO (WASAPI) feeder thread", feederEntry, this, 0, nullptr, 0, false, 0, owner_->system);
    if (r != RESULT_OK) {
        mixer_.closeThread();
        return r;
    }
    if (client_->start() != WAS_OK) {
        feeder_.closeThread();
        mixer_.closeThread();
        return ERR_OUTPUT_DRIVERCALL;
    }
    return RESULT_OK;
}

// Closes the feeder before the mixer, so no feeder pass can wake a mixer that is gone.
Result OutputWASAPI::stop()
{
    if (!initialised_)
        return RESULT_OK;
    feeder_.closeThread();
    feederMmcss_ = false;
    mixer_.closeThread();
    return client_->stop() == WAS_OK ? RESULT_OK : ERR_OUTPUT_DRIVERCALL;
}

// Registers the calling thread with the platform's multimedia scheduler, when it has one.
void OutputWASAPI::setThreadCharacteristics()
{
    if (!api_->loadAvrt())
        return;
    if (api_->avrtHasEntry("AvSetMmThreadCharacteristicsA"))
        api_->setThreadTask(exclusive_ ? "Pro Audio" : "Audio");
    api_->freeAvrt();
}

// Copies what the device has room for from the ring. A ring shorter than the room limits
// the pass and the next wait is short (3 ms); a time-out then is no error, whereas one of
// the normal wait (500 ms) means the device stopped asking.
Result OutputWASAPI::feederPass()
{
    VSK_ASSERT(!feeder_.running() || feeder_.onThread(), "a feeder pass beside the running feeder thread");
    // The thread registers itself on its first pass: characteristics belong to the calling thread.
    if (!feederMmcss_) {
        setThreadCharacteristics();
        feederMmcss_ = true;
    }
    const uint32_t timeout = timeout_.load();
    const int waited = timer_->wait(timeout);
    if (waited == WAS_WAIT_FAILED || (waited == WAS_WAIT_TIMEOUT && timeout == kFeederTimeoutMs))
        return ERR_OUTPUT_DRIVERCALL;
    uint32_t padding = 0;
    if (client_->getCurrentPadding(&padding) != WAS_OK)
        return ERR_OUTPUT_DRIVERCALL;
    // Room in the device buffer in frames: its size less what is still queued (the padding).
    const uint32_t free = bufferFrames_ > padding ? bufferFrames_ - padding : 0;
    uint32_t n;
    if (ringLength_ < free) {
        n = ringLength_;
        timeout_ = kRingLimitedTimeoutMs;
    } else {
        n = free;
        timeout_ = kFeederTimeoutMs;
    }
    // Only what the mixer has finished: a feeder a whole ring ahead would otherwise read the
    // blocks as they are refilled. A mixer that falls behind costs the device an underrun.
    const uint64_t total = read_.load(std::memory_order_relaxed);
    const uint64_t mixed = write_.load(std::memory_order_acquire) - total;
    if (n > mixed)
        n = uint32_t(mixed);
    uint8_t* data = nullptr;
    if (renderClient_->getBuffer(n, &data) != WAS_OK)
        return ERR_OUTPUT_DRIVERCALL;
    // Copy out of the ring in at most two runs: up to its end, then from its start.
    const uint32_t read = uint32_t(total % ringLength_);
    const uint32_t first = n < ringLength_ - read ? n : ringLength_ - read;
    if (data && n) {
        std::memcpy(data, ring_ + size_t(read) * frameSize_, size_t(first) * frameSize_);
        std::memcpy(data + size_t(first) * frameSize_, ring_, size_t(n - first) * frameSize_);
    }
    read_.store(total + n, std::memory_order_release);
    if (renderClient_->releaseBuffer(n, 0) != WAS_OK)
        return ERR_OUTPUT_DRIVERCALL;
    mixer_.wakeupThread();
    return RESULT_OK;
}

void OutputWASAPI::feederThreadPass()
{
    if (feederPass() != RESULT_OK)
        deviceError_ = true;
}

// Through the converter, the spreading buffer and the format conversion as the device needs.
Result OutputWASAPI::produceBlock(uint8_t* dest)
{
    const uint32_t L = blockLength_;
    const int C = mixChannels_, M = deviceChannels_;
    // The mix lands in the last buffer of the chain: spreading, then format conversion, then the
    // device's own memory when neither is needed.
    float* target = spread_ ? spread_ : convert_ ? convert_ : reinterpret_cast<float*>(dest);
    if (converter_) {
        // The converter may hand back fewer frames than asked; it is read until the block is full.
        uint32_t done = 0;
        while (done < L) {
            float* out = nullptr;
            int count = 0;
            uint32_t got = L - done;
            Result r = converter_->readInternal(&out, &count, &got, 0, C, ++owner_->mixTick);
            if (r != RESULT_OK)
                return r;
            if (!got)
                break;
            if (out)
                std::memcpy(target + size_t(done) * size_t(C), out, sizeof(float) * size_t(got) * size_t(C));
            done += got;
        }
    } else {
        Result r = owner_->mix(target, L);
        if (r != RESULT_OK)
            return r;
    }
    // Spread a mono or stereo mix over the device's channels: mono at -3 dB on front left and right,
    // stereo as it is; the other channels stay silent.
    if (spread_) {
        float* to = convert_ ? convert_ : reinterpret_cast<float*>(dest);
        if (C != 1 && C != 2)
            return ERR_INVALID_PARAM;
        for (uint32_t i = 0; i < L; ++i) {
            float* frame = to + size_t(i) * size_t(M);
            std::memset(frame, 0, sizeof(float) * size_t(M));
            if (C == 1) {
                frame[0] = frame[1] = spread_[i] * 0.707f;
            } else {
                frame[0] = spread_[2 * i];
                frame[1] = spread_[2 * i + 1];
            }
        }
    }
    if (convert_)
        return convertFormat(dest, requestedFormat_, convert_, 5, L * uint32_t(M));
    return RESULT_OK;
}

// Refills every block from the write position up to the block being read.
// Runs on the mixer thread, woken by the feeder. Positions are frame counts since start that only
// grow; the ring index is their remainder. The mixer may fill up to one ring past the start of the
// block the feeder reads.
Result OutputWASAPI::mixerPass()
{
    VSK_ASSERT(!mixer_.running() || mixer_.onThread(), "a mixer pass beside the running mixer thread");
    const uint32_t L = blockLength_;
    if (!L || !ring_)
        return ERR_UNINITIALIZED;
    uint64_t write = write_.load(std::memory_order_relaxed);
    const uint64_t end = read_.load(std::memory_order_acquire) / L * L + ringLength_;
    while (write < end) {
        Result r = produceBlock(ring_ + size_t(write % ringLength_) * frameSize_);
        if (r != RESULT_OK)
            return r;
        write += L;
        write_.store(write, std::memory_order_release);
    }
    return RESULT_OK;
}

// Runs on the main thread from the system's update. A device error flagged by the feeder is
// answered here: stop, enumerate again, and reopen the same endpoint (same GUID at the same
// index) with the settings in force. If anything differs the system gets OUTPUTLOST.
Result OutputWASAPI::update()
{
    if (!deviceError_.load())
        return RESULT_OK;
    SystemI* system = owner_->system;
    int driver = driver_;
    int rate = system ? system->sampleRate() : rate_;
    int format = system ? system->softwareFormat() : requestedFormat_;
    int requested = requestedFormat_;
    int channels = system ? system->outputChannels() : mixChannels_;
    int speakerMode = speakerMode_; // what the system took from the last init
    int blockLength = int(system ? 0 : blockLength_), numBlocks = blockCount_;
    if (system) {
        uint32_t l = 0;
        system->getDSPBufferSize(&l, &numBlocks);
        blockLength = int(l);
    }
    Guid open;
    std::memcpy(open, guid_, sizeof(Guid));

    // Stopped before the lists are rebuilt: the threads read the client that closeAll releases.
    stop();
    owner_->driversEnumerated = false; // the system's device-list check asks again
    enumerated_ = false;
    bool lost = true;
    if (enumerate() == RESULT_OK && driver < numRender_) {
        Guid now;
        parseEndpointGuid(render_[driver].id, now);
        if (std::memcmp(now, open, sizeof(Guid)) == 0) {
            closeAll();
            int newRate = rate, newFormat = requested, newMode = speakerMode;
            Result r = initEx(driver, exclusive_ ? WAS_INIT_EXCLUSIVE : 0u, &newRate, channels, &newFormat, &newMode,
                              blockLength, numBlocks);
            lost = r != RESULT_OK || newRate != rate || newFormat != format || newMode != speakerMode;
            if (!lost)
                lost = start() != RESULT_OK;
        }
    }
    // Another endpoint at that place, or none: the output is gone, and the system is told.
    if (lost && system)
        system->callCallback(SYSTEM_CALLBACK_OUTPUTLOST, nullptr, nullptr);
    deviceError_ = false;
    return RESULT_OK;
}

void OutputWASAPI::closeAll()
{
    // Closed without a stop: no thread may still touch what is freed below.
    feeder_.closeThread();
    mixer_.closeThread();
    if (renderClient_) {
        renderClient_->release();
        renderClient_ = nullptr;
    }
    if (client_) {
        client_->release();
        client_ = nullptr;
    }
    freeLists();
    if (converter_) {
        converter_->release();
        converter_ = nullptr;
    }
    if (convert_) {
        SONO_FREE(convert_);
        convert_ = nullptr;
    }
    if (spread_) {
        SONO_FREE(spread_);
        spread_ = nullptr;
    }
    if (ring_) {
        SONO_FREE(ring_);
        ring_ = nullptr;
    }
    if (timer_) {
        timer_->close();
        timer_ = nullptr;
    }
    if (comInitialised_) {
        api_->comUninitialize();
        comInitialised_ = false;
    }
    initialised_ = false;
    enumerated_ = false;
}

// ---- recording ----

// Steps:
//   1. a capture endpoint and the sound's format (whole bytes), the record's state made;
//   2. the client activated at the sound's format, or the device's when it does not take it;
//   3. the client initialised, its buffer and capture client;
//   4. a ring of 100 ms; the record thread started with the first recording; capture started.
Result OutputWASAPI::recordStart(RecordInfo* info, SoundI* sound, bool)
{
    // A recording needs a sound with room to record into.
    if (!info || !sound || sound->length == 0)
        return ERR_INVALID_PARAM;
    Result r = enumerate();
    if (r != RESULT_OK)
        return r;
    if (numCapture_ == 0)
        return ERR_OUTPUT_INIT;
    const int bits = formatBits(sound->format);
    if (!bits || sound->channels <= 0)
        return ERR_FORMAT;
    void* p = SONO_CALLOC(sizeof(Record));
    if (!p)
        return ERR_MEMORY;
    Record* rec = new (p) Record;
    info->data = rec;
    // Every failure past this point goes through recordStop, which frees whatever the record holds.
    auto fail = [&](Result code) {
        recordStop(info);
        return code;
    };
    const int driver = info->driver >= 0 && info->driver < numCapture_ ? info->driver : 0;
    WaveFormatExt mix;
    if (activate(api_, capture_[driver].id, &rec->client) != WAS_OK || rec->client->getMixFormat(&mix) != WAS_OK)
        return fail(ERR_OUTPUT_INIT);

    WaveFormatExt f;
    makeWaveFormat(f, true, sound->channels, uint32_t(sound->defaultFrequency), bits, sound->format == FORMAT_PCMFLOAT, 0);
    const int32_t supported = rec->client->isFormatSupported(exclusive_, f);
    if (supported == WAS_UNSUPPORTED_FORMAT || supported == WAS_CLOSE_MATCH) {
        // A mono sound on a stereo device takes the device's first channel.
        if (sound->channels == 1 && mix.channels == 2) {
            makeWaveFormat(f, true, 2, f.rate, bits, sound->format == FORMAT_PCMFLOAT, 0);
            rec->monoFromStereo = true;
        }
        if (mix.rate != f.rate) {
            f.rate = mix.rate;
            f.avgBytes = f.rate * f.blockAlign;
        }
    }
    int64_t defaultPeriod = 0, minimumPeriod = 0;
    if (rec->client->getDevicePeriod(&defaultPeriod, &minimumPeriod) != WAS_OK)
        return fail(ERR_OUTPUT_INIT);
    const int64_t duration = exclusive_ ? minimumPeriod : 1000000; // 100 ms
    const int64_t periodicity = exclusive_ ? minimumPeriod : defaultPeriod;
    const int32_t hr = rec->client->initialize(exclusive_, 0, duration, periodicity, f);
    if (hr == WAS_UNSUPPORTED_FORMAT)
        return fail(ERR_FORMAT);
    if (hr != WAS_OK)
        return fail(ERR_OUTPUT_INIT);
    info->rate = int(f.rate);
    info->format = sound->format;
    info->channels = sound->channels;
    uint32_t bufferFrames = 0;
    if (rec->client->getBufferSize(&bufferFrames) != WAS_OK || rec->client->getCaptureClient(&rec->capture) != WAS_OK ||
        !rec->capture)
        return fail(ERR_OUTPUT_INIT);

    // The ring holds 100 ms of frames at the rate the device took.
    rec->frameSize = uint32_t(bits / 8 * sound->channels);
    rec->ringLength = uint32_t(info->rate) * 100u / 1000u;
    info->ringLength = rec->ringLength;
    if (!rec->ringLength || !(rec->ring = static_cast<uint8_t*>(SONO_CALLOC(size_t(rec->ringLength) * rec->frameSize))))
        return fail(ERR_MEMORY);

    // One record thread serves every recording; the first recording starts it.
    if (!recordThreadRunning_.load()) {
        if (api_->createTimer(&recordTimer_) != WAS_OK || !recordTimer_ ||
            recordTimer_->set(1, uint32_t(periodicity / 10000)) != WAS_OK)
            return fail(ERR_OUTPUT_INIT);
        recordMmcss_ = false;
        if ((r = recordThread_.initThread("SONO record thread", recordEntry, this, 0, nullptr, 0, false, 0,
                                          owner_->system)) != RESULT_OK)
            return fail(r);
        recordThreadRunning_ = true;
    }
    ++recordCount_;
    rec->counted = true;
    if (rec->client->start() != WAS_OK)
        return fail(ERR_OUTPUT_INIT);
    return RESULT_OK;
}

// Stops the capture, releases its clients and frees the record; the last recording also closes
// the record thread and its timer. Safe on a record that init left half made.
Result OutputWASAPI::recordStop(RecordInfo* info)
{
    Record* rec = info ? static_cast<Record*>(info->data) : nullptr;
    if (!rec)
        return RESULT_OK;
    Result r = RESULT_OK;
    if (rec->client && rec->capture && rec->client->stop() != WAS_OK)
        r = ERR_OUTPUT_DRIVERCALL;
    const bool counted = rec->counted;
    if (rec->capture)
        rec->capture->release();
    if (rec->client)
        rec->client->release();
    {
        // The record thread walks the recordings under this lock: it never sees a freed ring.
        std::lock_guard<std::mutex> lock(owner_->recordLock);
        info->data = nullptr;
    }
    if (rec->ring)
        SONO_FREE(rec->ring);
    rec->~Record();
    SONO_FREE(rec);
    // Only a record that was counted in recordStart is taken off the count.
    if (counted && recordCount_ > 0)
        --recordCount_;
    if (recordCount_ == 0 && recordThreadRunning_.load()) {
        recordThread_.closeThread();
        if (recordTimer_) {
            recordTimer_->close();
            recordTimer_ = nullptr;
        }
        recordThreadRunning_ = false;
    }
    return r;
}

void OutputWASAPI::closeRecordThread()
{
    if (recordThreadRunning_.load()) {
        recordThread_.closeThread();
        recordThreadRunning_ = false;
    }
    if (recordTimer_) {
        recordTimer_->close();
        recordTimer_ = nullptr;
    }
}

// The record thread's body: each timer tick drains every capture packet of every live recording
// into its ring. The recordings list is walked under the owner's record lock, which recordStop
// also takes before freeing a ring.
Result OutputWASAPI::recordPass()
{
    VSK_ASSERT(!recordThread_.running() || recordThread_.onThread(), "a record pass beside the running record thread");
    if (!recordMmcss_) {
        setThreadCharacteristics();
        recordMmcss_ = true;
    }
    if (!recordTimer_ || recordTimer_->wait(2000) != WAS_WAIT_SIGNALLED)
        return ERR_OUTPUT_DRIVERCALL;
    std::lock_guard<std::mutex> lock(owner_->recordLock);
    for (LinkedListNode* n = owner_->recordings.next; n != &owner_->recordings; n = n->next) {
        RecordInfo* info = static_cast<RecordInfo*>(n);
        Record* rec = static_cast<Record*>(info->data);
        if (!rec || !rec->capture || info->finished)
            continue;
        uint32_t packet = 0;
        int32_t hr = rec->capture->getNextPacketSize(&packet);
        if (hr == WAS_DEVICE_INVALIDATED) {
            info->finished = true; // removed by the system's next update
            continue;
        }
        if (hr != WAS_OK)
            return ERR_OUTPUT_DRIVERCALL;
        // A packet's frames go into the ring one by one, wrapping at its end; a mono recording from a
        // stereo device keeps the first sample of each pair.
        while (packet) {
            uint8_t* data = nullptr;
            uint32_t frames = 0, flags = 0;
            if (rec->capture->getBuffer(&data, &frames, &flags) != WAS_OK)
                return ERR_OUTPUT_DRIVERCALL;
            const uint32_t sampleBytes = rec->monoFromStereo ? rec->frameSize : 0;
            uint32_t at = rec->write.load(std::memory_order_relaxed);
            for (uint32_t i = 0; data && i < frames; ++i) {
                uint8_t* to = rec->ring + size_t(at) * rec->frameSize;
                if (rec->monoFromStereo)
                    std::memcpy(to, data + size_t(i) * 2u * sampleBytes, sampleBytes);
                else
                    std::memcpy(to, data + size_t(i) * rec->frameSize, rec->frameSize);
                at = at + 1 == rec->ringLength ? 0 : at + 1;
            }
            if (rec->capture->releaseBuffer(frames) != WAS_OK)
                return ERR_OUTPUT_DRIVERCALL;
            // The write position is published after the copy, so a reader never sees frames not yet there.
            rec->write.store(at, std::memory_order_release);
            if (rec->capture->getNextPacketSize(&packet) != WAS_OK)
                return ERR_OUTPUT_DRIVERCALL;
        }
    }
    return RESULT_OK;
}

// ---- description ----

namespace {

// was() makes the plugin state on first use; existing() only looks it up and may return null.
OutputWASAPI* was(Output* o) { return OutputWASAPI::of(o); }
OutputWASAPI* existing(Output* o) { return static_cast<OutputWASAPI*>(o->pluginData); }

Result numDrivers(Output* o, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    OutputWASAPI* w = was(o);
    if (!w)
        return ERR_MEMORY;
    w->enumerate();
    *count = w->numDevices(false);
    return RESULT_OK; // no enumerator: no driver
}

Result driverInfo(Output* o, int id, char* name, int len)
{
    OutputWASAPI* w = was(o);
    return w ? w->driverInfo(false, id, name, len, nullptr, 0, nullptr) : ERR_MEMORY;
}

Result driverInfoId(Output* o, int id, char* name, int len, void* guid)
{
    OutputWASAPI* w = was(o);
    return w ? w->driverInfo(false, id, name, len, nullptr, 0, guid) : ERR_MEMORY;
}

Result driverInfoW(Output* o, int id, char16_t* name, int len, void* guid)
{
    OutputWASAPI* w = was(o);
    return w ? w->driverInfo(false, id, nullptr, 0, name, len, guid) : ERR_MEMORY;
}

Result capsEx(Output* o, int id, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode)
{
    OutputWASAPI* w = was(o);
    return w ? w->caps(false, id, caps, minRate, maxRate, speakerMode) : ERR_MEMORY;
}

Result initEx(Output* o, int driver, uint32_t flags, int* rate, int channels, int* format, int* speakerMode,
              int blockLength, int numBlocks, int, int, void*)
{
    OutputWASAPI* w = was(o);
    return w ? w->initEx(driver, flags, rate, channels, format, speakerMode, blockLength, numBlocks) : ERR_MEMORY;
}

Result start(Output* o) { return existing(o) ? existing(o)->start() : ERR_UNINITIALIZED; }
Result stop(Output* o) { return existing(o) ? existing(o)->stop() : RESULT_OK; }
Result update(Output* o) { return existing(o) ? existing(o)->update() : RESULT_OK; }

// The record thread is closed before the rest, as it still reads the owner's recordings.
Result close(Output* o)
{
    if (OutputWASAPI* w = existing(o)) {
        w->closeRecordThread();
        w->closeAll();
        freePluginState(o, w);
    }
    return RESULT_OK;
}

Result handle(Output* o, void** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = existing(o) ? existing(o)->renderClient() : nullptr;
    return RESULT_OK;
}

Result recordNumDrivers(Output* o, int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    OutputWASAPI* w = was(o);
    if (!w)
        return ERR_MEMORY;
    w->enumerate();
    *count = w->numDevices(true);
    return RESULT_OK;
}

Result recordDriverInfo(Output* o, int id, char* name, int len)
{
    OutputWASAPI* w = was(o);
    return w ? w->driverInfo(true, id, name, len, nullptr, 0, nullptr) : ERR_MEMORY;
}

Result recordDriverInfoW(Output* o, int id, char16_t* name, int len)
{
    OutputWASAPI* w = was(o);
    return w ? w->driverInfo(true, id, nullptr, 0, name, len, nullptr) : ERR_MEMORY;
}

Result recordCaps(Output* o, int id, uint32_t* caps, int* minRate, int* maxRate)
{
    OutputWASAPI* w = was(o);
    return w ? w->caps(true, id, caps, minRate, maxRate, nullptr) : ERR_MEMORY;
}

Result recordStart(Output* o, RecordInfo* info, SoundI* sound, bool loop)
{
    OutputWASAPI* w = was(o);
    return w ? w->recordStart(info, sound, loop) : ERR_MEMORY;
}

Result recordStop(Output* o, RecordInfo* info) { return existing(o) ? existing(o)->recordStop(info) : RESULT_OK; }

// The record position is in frames, as the ring is filled.
Result recordPosition(Output*, RecordInfo* info, uint32_t* position)
{
    auto* rec = info ? static_cast<OutputWASAPI::Record*>(info->data) : nullptr;
    if (!rec || !position)
        return ERR_INVALID_PARAM;
    *position = rec->write.load(std::memory_order_acquire);
    return RESULT_OK;
}

// Hands out the ring's bytes from offset as up to two spans, the second from the ring's start.
Result recordLock(Output*, RecordInfo* info, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                  uint32_t* l2)
{
    auto* rec = info ? static_cast<OutputWASAPI::Record*>(info->data) : nullptr;
    if (!rec || !p1 || !p2 || !l1 || !l2)
        return ERR_INVALID_PARAM;
    const uint32_t bytes = rec->ringLength * rec->frameSize;
    *p1 = *p2 = nullptr;
    *l1 = *l2 = 0;
    if (offset >= bytes)
        return ERR_INVALID_PARAM;
    length = length < bytes ? length : bytes;
    splitRing(rec->ring, bytes, offset, length, p1, p2, l1, l2);
    return RESULT_OK;
}

} // namespace

// The table the system reads to drive this output; built once, on first use.
const OutputDescription* outputDescriptionWASAPI()
{
    static const OutputDescription d = [] {
        OutputDescription n;
        n.name = "SONO WASAPI Output";
        n.version = 0x10100;
        n.polling = 0;
        n.type = OUTPUT_WASAPI;
        n.getNumDrivers = numDrivers;
        n.getDriverInfo = driverInfo;
        n.getDriverInfoId = driverInfoId;
        n.getDriverInfoW = driverInfoW;
        n.getDriverCapsEx = capsEx;
        n.initEx = initEx;
        n.close = close;
        n.start = start;
        n.stop = stop;
        n.update = update;
        n.getHandle = handle;
        n.getRecordNumDrivers = recordNumDrivers;
        n.getRecordDriverInfo = recordDriverInfo;
        n.getRecordDriverInfoW = recordDriverInfoW;
        n.getRecordDriverCaps = recordCaps;
        n.recordStart = recordStart;
        n.recordStop = recordStop;
        n.recordGetPosition = recordPosition;
        n.recordLock = recordLock;
        return n;
    }();
    return &d;
}

} // namespace SONO
