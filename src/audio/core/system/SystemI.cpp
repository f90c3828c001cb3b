// The audio engine's system object: init and close, the root units of the mixing network, and the
// queue that hands network changes to the mixer.
// Design. Any thread may change the network (connect, disconnect, insert a unit, ask a unit for an
// update) while the mixer pulls it on its own thread: the polled mixer thread, a device's thread,
// or update's caller for a non-real-time output. A change is not made in place but queued as a
// request from a fixed array of kRequests, and whoever mixes applies the whole queue before each
// pull, before taking the DSP and mixer locks; a caller that finds the queue full flushes it
// itself. So a pull never sees a half-made connection, a caller never waits for a block, and
// queuing allocates nothing.
// Invariants (checkRequests): every request of the array is on exactly one of the pending and free
// lists; a pending one has a unit and a known kind; requests are applied in the order queued, and
// a flush started inside a flush returns at once.
// Locks, taken in this order only (connectionLockInOrder): the request lock guards the two lists
// and the connection pool, the DSP lock the network's shape while a pull walks it, the mixer lock
// the units' state and the voices the mixer reads.
#include "audio/core/system/SystemI.h"
#include "audio/codec/Codec.h"
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/dsp/BuiltinEffects.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/downmix/DownmixBinaural.h"
#include "audio/dsp/downmix/DownmixSurround.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"
#include "audio/output/OutputSoftware.h"
#include "audio/profile/Profile.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace SONO {

namespace {

// The system's three locks are made once, at the first init, and freed with the system.
void freeLock(OsCriticalSection*& lock)
{
    if (lock) {
        osCriticalSectionFree(lock);
        lock = nullptr;
    }
}

Result makeLock(OsCriticalSection*& lock)
{
    return lock ? RESULT_OK : osCriticalSectionCreate(&lock);
}

} // namespace

// Speakers start at their standard places (front pair, centre, LFE at the listener, back pair,
// sides) and the system in stereo; the ambient reverb starts off.
SystemI::SystemI()
{
    data = this;
    for (DSPConnectionRequest& r : requests_)
        r.data = &r;
    const float pos[8][2] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
    for (int i = 0; i < 8; ++i)
        set3DSpeakerPosition(i, pos[i][0], pos[i][1], true);
    setSpeakerMode(2);
    ambientProperties_ = ReverbProperties::off();
}

SystemI::~SystemI() = default;

// A handle is good while its system is in the engine's list of systems.
Result SystemI::validate(const System* handle, SystemI** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    const LinkedListNode& head = gGlobal->systemHead;
    for (LinkedListNode* n = head.next; n != &head; n = n->next)
        if (static_cast<const void*>(static_cast<SystemI*>(n)) == static_cast<const void*>(handle)) {
            *out = static_cast<SystemI*>(n);
            return RESULT_OK;
        }
    return ERR_INVALID_HANDLE;
}

// Makes the plugin factory and registers the built-in outputs, codecs (with the order they are
// tried in: lower numbers first, so cheap checks of tags, CD and bank files come before the codecs
// that probe data) and effects. The handles of codecs the system calls directly are kept. Any
// failure releases the factory again.
Result SystemI::registerBuiltinPlugins()
{
    Result r = PluginFactory::create(&factory_);
    if (r != RESULT_OK)
        return r;
    factory_->setSystem(this);
    factory_->setPluginPath(pluginPath_);

    const OutputDescription* outputs[] = {
        outputDescriptionDirectSound(), outputDescriptionWinMM(),       outputDescriptionWASAPI(),
        outputDescriptionASIO(),        outputDescriptionSDL2(),        outputDescriptionWavWriter(),
        outputDescriptionWavWriterNRT(), outputDescriptionNoSound(),    outputDescriptionNoSoundNRT(),
    };
    struct CodecReg {
        const CodecDescription* d;
        uint32_t priority;
        int* keep;
    };
    codecSBKClearList();
    const CodecReg codecs[] = {
        {codecDescriptionTagReader(), 100, nullptr}, {codecDescriptionCDDA(), 200, nullptr},
        {codecDescriptionSBK(), 300, &sbkHandle_},   {codecDescriptionVAG(), 500, nullptr},
        {codecDescriptionWav(), 600, &wavHandle_},   {codecDescriptionOggVorbis(), 800, nullptr},
        {codecDescriptionAIFF(), 1000, nullptr},     {codecDescriptionFLAC(), 1100, nullptr},
        {codecDescriptionMOD(), 1200, nullptr},      {codecDescriptionS3M(), 1300, nullptr},
        {codecDescriptionXM(), 1400, nullptr},       {codecDescriptionIT(), 1500, nullptr},
        {codecDescriptionMIDI(), 1600, nullptr},     {codecDescriptionDLS(), 1700, nullptr},
        {codecDescriptionASF(), 1900, nullptr},      {codecDescriptionMPEG(), 2400, &mpegHandle_},
        {codecDescriptionPlaylist(), 2450, nullptr}, {codecDescriptionRaw(), 2500, nullptr},
        {codecDescriptionCELT(), 2600, &celtHandle_},
    };

    for (const OutputDescription* d : outputs)
        if ((r = factory_->registerOutput(d, nullptr)) != RESULT_OK)
            break;
    for (size_t i = 0; r == RESULT_OK && i < sizeof(codecs) / sizeof(codecs[0]); ++i) {
        uint32_t h = 0;
        r = factory_->registerCodec(codecs[i].d, &h, codecs[i].priority);
        if (r == RESULT_OK && codecs[i].keep)
            *codecs[i].keep = int(h);
    }
    for (int i = 0; r == RESULT_OK && i < builtinEffectCount(); ++i)
        r = factory_->registerDSP(builtinEffectDescription(i), nullptr);
    if (r == RESULT_OK)
        r = factory_->registerCodec(codecDescriptionUser(), nullptr, 2600);
    if (r != RESULT_OK) {
        factory_->release();
        factory_ = nullptr;
        sbkHandle_ = wavHandle_ = mpegHandle_ = celtHandle_ = -1;
        return r;
    }
    builtinsRegistered_ = true;
    return RESULT_OK;
}

// A folder of at most 255 characters, handed on to the plugin factory.
Result SystemI::setPluginPath(const char* path)
{
    if (!path || SONO_strlen(path) >= 256)
        return ERR_INVALID_PARAM;
    SONO_strncpy(pluginPath_, path, 256);
    return factory_ ? factory_->setPluginPath(path) : RESULT_OK;
}

Result SystemI::setOutput(int type)
{
    if (initialised_)
        return ERR_INITIALIZED;
    // The same type again keeps the output; another releases it first.
    if (output_) {
        if (type == outputType_)
            return RESULT_OK;
        output_->release();
        output_ = nullptr;
    }
    if (!builtinsRegistered_) {
        Result r = registerBuiltinPlugins();
        if (r != RESULT_OK)
            return r;
    }
    // Autodetect asks the platform for its usual output type.
    if (type == OUTPUT_AUTODETECT)
        chooseDefaultOutputType(&type);
    OutputDescription* d = factory_->findOutputByType(type);
    if (!d)
        return ERR_PLUGIN_MISSING;
    Result r = factory_->createOutput(d, &output_);
    if (r != RESULT_OK)
        return r;
    outputType_ = type;
    outputHandle_ = d->handle;
    return RESULT_OK;
}

// The mix's rate (8-192 kHz), sample format, resampler and channel counts, before init. An output
// channel count other than 0 makes the speaker mode raw (channels as they are).
Result SystemI::setSoftwareFormat(int rate, int format, int outCh, int maxIn, int resampler)
{
    if (initialised_)
        return ERR_INITIALIZED;
    if (rate < 8000 || rate > 192000)
        return ERR_INVALID_PARAM;
    if (outCh > 16 || maxIn > 16)
        return ERR_TOOMANYCHANNELS;
    outputRate_ = rate;
    format_ = format;
    resampler_ = resampler;
    if (outCh != 0) {
        speakerMode_ = SPEAKERMODE_RAW;
        outputChannels_ = outCh;
    }
    if (maxIn > 0)
        maxInputChannels_ = maxIn;
    return RESULT_OK;
}

// Each pointer given receives its part of the format; null ones are skipped.
Result SystemI::getSoftwareFormat(int* rate, int* format, int* outCh, int* maxIn, int* resampler, int* bits) const
{
    if (rate) *rate = outputRate_;
    if (format) *format = format_;
    if (outCh) *outCh = outputChannels_;
    if (maxIn) *maxIn = maxInputChannels_;
    if (resampler) *resampler = resampler_;
    // Bits per sample, by sample format: none, 8, 16, 24, 32 and float.
    if (bits) {
        static const int kBits[] = {0, 8, 16, 24, 32, 32};
        *bits = (format_ >= 1 && format_ <= 5) ? kBits[format_] : 0;
    }
    return RESULT_OK;
}

// The mixer's block length in frames and the number of blocks in the output's ring (at least 2).
Result SystemI::setDSPBufferSize(uint32_t length, int count)
{
    if (initialised_)
        return ERR_INITIALIZED;
    if (length == 0 || count < 2)
        return ERR_INVALID_PARAM;
    dspBlockLength_ = length;
    dspBufferLength_ = length * uint32_t(count);
    return RESULT_OK;
}

// The block length and how many blocks make the output's ring.
Result SystemI::getDSPBufferSize(uint32_t* length, int* count) const
{
    if (length) *length = dspBlockLength_;
    if (count) *count = int(dspBufferLength_ / dspBlockLength_);
    return RESULT_OK;
}

// The speaker mode set, or the one the output chose at init.
Result SystemI::getSpeakerMode(int* mode) const
{
    if (!mode)
        return ERR_INVALID_PARAM;
    *mode = speakerMode_;
    return RESULT_OK;
}

// The engine reads files through the caller's callbacks when open and close are given with either
// async read or read and seek; otherwise through its own file layer. blockAlign, when not
// negative, sets the read buffer's block size.
Result SystemI::setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read, FileSeekCallback seek,
                              FileAsyncReadCallback asyncRead, FileAsyncCancelCallback asyncCancel, int blockAlign)
{
    // Callbacks are used only as a complete set: open, close and a way to read.
    if (open && close && (asyncRead || (read && seek))) {
        userFSOn_ = true;
        fsOpen_ = open;
        fsClose_ = close;
        fsRead_ = read;
        fsSeek_ = seek;
        fsAsyncRead_ = asyncRead;
        fsAsyncCancel_ = asyncCancel;
    } else {
        userFSOn_ = false;
        fsOpen_ = nullptr;
        fsClose_ = nullptr;
        fsRead_ = nullptr;
        fsSeek_ = nullptr;
        fsAsyncRead_ = nullptr;
        fsAsyncCancel_ = nullptr;
    }
    // A negative alignment leaves the current block size.
    if (blockAlign >= 0)
        blockAlign_ = blockAlign;
    return RESULT_OK;
}

// The number of software voices to make at init; 0 is allowed.
Result SystemI::setSoftwareChannels(int n)
{
    if (initialised_)
        return ERR_INITIALIZED;
    if (n < 0)
        return ERR_INVALID_PARAM;
    softwareChannels_ = n;
    return RESULT_OK;
}

// Asks the chosen output (made now when needed) about one driver, through the richest query the
// output offers. The hardware voice counts are kept for getHardwareChannels.
Result SystemI::getDriverCaps(int id, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode)
{
    if (initialised_)
        return ERR_INITIALIZED;
    if (!output_) {
        Result r = setOutput(outputType_);
        if (r != RESULT_OK)
            return r;
    }
    // The id must name one of the output's drivers.
    int count = 0;
    if (output_->description.getNumDrivers)
        output_->description.getNumDrivers(output_, &count);
    if (id < 0 || id >= count)
        return ERR_INVALID_PARAM;
    uint32_t c = 0;
    int lo = 0, hi = 0, mode = 2, h2 = 0, h3 = 0, ht = 0;
    const OutputDescription& d = output_->description;
    Result r = RESULT_OK;
    // The richest of the three queries the output offers.
    if (d.getDriverCapsEx2)
        r = d.getDriverCapsEx2(output_, id, &c, &lo, &hi, &mode, &h2, &h3, &ht);
    else if (d.getDriverCapsEx)
        r = d.getDriverCapsEx(output_, id, &c, &lo, &hi, &mode);
    else if (d.getDriverCaps)
        r = d.getDriverCaps(output_, id, &c);
    if (r != RESULT_OK)
        return r;
    // Kept for getHardwareChannels before init.
    output_->hw2D = h2;
    output_->hw3D = h3;
    output_->hwTotal = ht;
    if (caps) *caps = c;
    if (minRate) *minRate = lo;
    if (maxRate) *maxRate = hi;
    if (speakerMode) *speakerMode = mode;
    return RESULT_OK;
}

Result SystemI::getNumDrivers(int* count)
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    if (!initialised_ && !output_) {
        Result r = setOutput(outputType_);
        if (r != RESULT_OK)
            return r;
    }
    checkDriverList(true);
    if (output_ && output_->description.getNumDrivers)
        return output_->description.getNumDrivers(output_, count);
    return RESULT_OK;
}

// A driver's name (and identifier where the output gives one), by index.
Result SystemI::getDriverInfo(int id, char* name, int nameLen, void* guid)
{
    if (!output_)
        return ERR_UNINITIALIZED;
    int count = 0;
    if (output_->description.getNumDrivers)
        output_->description.getNumDrivers(output_, &count);
    if (id < 0 || id >= count)
        return ERR_INVALID_PARAM;
    // The richer query first, which also fills the device's identifier.
    if (output_->description.getDriverInfoId)
        return output_->description.getDriverInfoId(output_, id, name, nameLen, guid);
    if (output_->description.getDriverInfo)
        return output_->description.getDriverInfo(output_, id, name, nameLen);
    return RESULT_OK;
}

// The driver chosen with setDriver, or the default.
Result SystemI::getDriver(int* driver) const
{
    if (!driver)
        return ERR_INVALID_PARAM;
    *driver = driver_;
    return RESULT_OK;
}

// Counts of hardware voices: 2D, 3D and their sum.
Result SystemI::getHardwareChannels(int* hw2d, int* hw3d, int* total) const
{
    // No hardware voice pools exist on this platform; before init the driver caps' counts.
    int a = output_ && !initialised_ ? output_->hw2D : 0;
    int b = output_ && !initialised_ ? output_->hw3D : 0;
    if (hw2d) *hw2d = a;
    if (hw3d) *hw3d = b;
    if (total) *total = a + b;
    return RESULT_OK;
}

// The engine's version as 0xAAAABBCC: major, minor, patch.
Result SystemI::getVersion(uint32_t* version) const
{
    if (!version)
        return ERR_INVALID_PARAM;
    *version = 0x10200;
    return RESULT_OK;
}

Result SystemI::createChannelGroup(const char* name, ChannelGroupI** group)
{
    if (!group)
        return ERR_INVALID_PARAM;
    *group = nullptr;
    if (!initialised_ || !masterChannelGroup_)
        return ERR_UNINITIALIZED;
    ChannelGroupI* g = nullptr;
    Result r = ChannelGroupI::create(this, name, &g);
    if (r != RESULT_OK)
        return r;
    // Without a software network the group has no unit of its own.
    if (softwareOutput_ && targetUnit_) {
        DSPDescription d;
        // "ChannelGroup", then ":" and the first 18 characters of the name.
        char unitName[32] = "ChannelGroup";
        if (name) {
            int n = 12;
            unitName[n++] = ':';
            for (int i = 0; i < 18 && name[i]; ++i)
                unitName[n++] = name[i];
            unitName[n] = 0;
        }
        SONO_strncpy(d.name, unitName, 31);
        d.version = 0x10100;
        if ((r = createDSP(&d, &g->dspHead)) != RESULT_OK) {
            g->releaseInternal(false);
            return r;
        }
        g->dspHead->defaultFrequency = float(outputRate_);
        g->dspHead->setFlag(DSPI::FLAG_ACTIVE, true);
        g->dspTarget = g->dspHead;
    }
    // Joining the master group connects the unit to the master's target.
    if ((r = masterChannelGroup_->addGroup(g)) != RESULT_OK) {
        g->releaseInternal(false);
        return r;
    }
    *group = g;
    return RESULT_OK;
}

// The group every channel and other group joins by default; made by init.
Result SystemI::getMasterChannelGroup(ChannelGroupI** group) const
{
    if (!group)
        return ERR_INVALID_PARAM;
    *group = masterChannelGroup_;
    return masterChannelGroup_ ? RESULT_OK : ERR_UNINITIALIZED;
}

// The unit at the end of the software network, the one the output reads.
Result SystemI::getDSPHead(DSPI** unit) const
{
    if (!unit)
        return ERR_INVALID_PARAM;
    *unit = soundCardUnit_;
    return soundCardUnit_ ? RESULT_OK : ERR_INTERNAL;
}

Result SystemI::lockDSP() { return dspLock_ ? osCriticalSectionEnter(dspLock_) : RESULT_OK; }
Result SystemI::unlockDSP() { return dspLock_ ? osCriticalSectionLeave(dspLock_) : RESULT_OK; }

Result SystemI::createDSP(const DSPDescription* d, DSPI** unit)
{
    if (!d || !unit)
        return ERR_INVALID_PARAM;
    if (!factory_)
        return ERR_UNINITIALIZED;
    *unit = nullptr;
    return factory_->createDSP(d, unit);
}

// The mixer unit is made here; other types are looked up among the registered effects.
Result SystemI::createDSPByType(int type, DSPI** unit)
{
    if (!factory_)
        return ERR_UNINITIALIZED;
    if (!unit)
        return ERR_INVALID_PARAM;
    *unit = nullptr;
    if (type == DSP_TYPE_MIXER) {
        DSPDescription d;
        SONO_strncpy(d.name, "SONO Mixer unit", 31);
        d.version = 0x10100;
        d.type = DSP_TYPE_MIXER;
        return factory_->createDSP(&d, unit);
    }
    DSPDescription* d = factory_->findDSPByType(type);
    return d ? factory_->createDSP(d, unit) : ERR_PLUGIN_MISSING;
}

void SystemI::addVSTUnit(DSPI*) { ++vstUnits_; }

// The caller's system callback (device lost, bad DSP connection and so on); none set: ignored.
Result SystemI::callCallback(int kind, void* first, void* second)
{
    if (callback_)
        callback_(handle(), kind, first, second);
    return RESULT_OK;
}

// One scratch buffer per depth of the network, made on first use and kept: a block of the widest
// channel count, aligned to 16 bytes.
Result SystemI::levelBuffer(int level, float** buffer)
{
    if (level < 0 || level >= 128 || !buffer)
        return ERR_INVALID_PARAM;
    if (!tempBuffers_[level]) {
        uint64_t bytes = uint64_t(std::max(outputChannels_, maxInputChannels_)) * dspBlockLength_ * 4 + 16;
        tempBuffers_[level] = gGlobal->memory->calloc(uint32_t(bytes), __FILE__, __LINE__, MEMORY_PERSISTENT);
        if (!tempBuffers_[level])
            return ERR_MEMORY;
    }
    *buffer = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(tempBuffers_[level]) + 15) & ~uintptr_t(15));
    return RESULT_OK;
}

HistoryBufferPool& SystemI::historyPool()
{
    VSK_ASSERT(!mixerLock_ || osCriticalSectionHeldByCaller(mixerLock_), "the history pool lent out without the mixer lock");
    return historyPool_;
}

bool SystemI::connectionLockInOrder() const
{
    return osCriticalSectionHeldByCaller(requestLock_) ||
           (!osCriticalSectionHeldByCaller(dspLock_) && !osCriticalSectionHeldByCaller(mixerLock_));
}

bool SystemI::checkRequests(const char** reason) const
{
    auto fail = [reason](const char* text) {
        if (reason)
            *reason = text;
        return false;
    };
    int listed = 0;
    for (const LinkedListNode* head : {&requestPending_, &requestFree_}) {
        for (const LinkedListNode* n = head->next; n != head; n = n->next) {
            const auto* r = static_cast<const DSPConnectionRequest*>(n);
            if (r < requests_ || r >= requests_ + kRequests)
                return fail("a request list holds a node outside the request array");
            if (n->next->prev != n || n->data != n || ++listed > kRequests)
                return fail("a request list's links disagree or run in a circle");
            const bool known = r->type >= DSP_REQUEST_ADD_INPUT && r->type <= DSP_REQUEST_UPDATE;
            if (head == &requestPending_ && (!r->unit || !known))
                return fail("a pending request has no unit or an unknown kind");
        }
        if (head->next->prev != head)
            return fail("a request list's head links disagree");
    }
    return listed == kRequests ? true : fail("a request is on neither list");
}

// Queues a network change. A full queue is flushed first (which applies every pending change) and
// only then refused. Any thread; takes the request lock.
Result SystemI::queueDSPConnectionRequest(DSPRequestKind type, DSPI* unit, DSPI* target, DSPConnectionI* connection, int argument)
{
    VSK_ASSERT(connectionLockInOrder(), "the connection lock is taken after the DSP or mixer lock");
    VSK_ASSERT(unit, "a network change queued without its unit");
    CriticalSectionLock lock(requestLock_);
    if (requestFree_.isEmpty())
        flushDSPConnectionRequests(true);
    if (requestFree_.isEmpty())
        return ERR_MEMORY;
    DSPConnectionRequest* r = static_cast<DSPConnectionRequest*>(requestFree_.next);
    r->removeNode();
    r->data = r;
    r->unit = unit;
    r->target = target;
    r->connection = connection;
    r->type = type;
    r->argument = argument;
    r->addToTail(requestPending_);
    return RESULT_OK;
}

// Applies one request on the flushing thread, under the request lock (and the mixer lock when
// asked). An insertion also resets and activates the inserted unit.
Result SystemI::applyRequest(DSPConnectionRequest* r)
{
    VSK_ASSERT(flushing_ && osCriticalSectionHeldByCaller(requestLock_), "a request applied outside a flush");
    DSPI* u = r->unit;
    DSPI* t = r->target;
    switch (r->type) {
    case DSP_REQUEST_ADD_INPUT:
    case DSP_REQUEST_ADD_INPUT_CHECKED:
        return u->addInputInternal(t, r->type == DSP_REQUEST_ADD_INPUT_CHECKED, r->connection, nullptr);
    case DSP_REQUEST_DISCONNECT:
        u->disconnectFromInternal(t, r->connection);
        (t ? t : u)->setFlag(DSPI::FLAG_DISCONNECT_PENDING, false);
        return RESULT_OK;
    case DSP_REQUEST_DISCONNECT_INPUTS:
        return u->disconnectAllInternal(true, false);
    case DSP_REQUEST_DISCONNECT_OUTPUTS:
    case DSP_REQUEST_DISCONNECT_ALL:
        u->disconnectAllInternal(r->type == DSP_REQUEST_DISCONNECT_ALL, true);
        u->setFlag(DSPI::FLAG_DISCONNECT_PENDING, false);
        return RESULT_OK;
    case DSP_REQUEST_INSERT:
    case DSP_REQUEST_INSERT_CHAIN: {
        Result res = u->insertInputBetween(t, r->argument, r->type == DSP_REQUEST_INSERT_CHAIN, r->connection);
        t->setFlag(DSPI::FLAG_INSERTED, true);
        t->reset();
        t->setFlag(DSPI::FLAG_ACTIVE, true);
        return res;
    }
    case DSP_REQUEST_UPDATE:
        if (u->description.update)
            return u->description.update(&u->state);
        return RESULT_OK;
    default:
        return ERR_INVALID_PARAM;
    }
}

void SystemI::dropDSPUpdateRequests(DSPI* unit)
{
    CriticalSectionLock lock(requestLock_);
    if (flushing_)
        return; // the flush walking the queue applies them
    for (LinkedListNode* n = requestPending_.next; n != &requestPending_;) {
        auto* r = static_cast<DSPConnectionRequest*>(n);
        n = n->next;
        if (r->type == DSP_REQUEST_UPDATE && r->unit == unit) {
            r->removeNode();
            r->data = r;
            r->addToTail(requestFree_);
        }
    }
    VSK_ASSERT(checkRequests(nullptr), "the DSP request queue is broken after a drop");
}

// Applies every queued request in order, holding the mixer lock across all of them when asked, so
// the mixer sees the network only before or after the batch. A flush from inside a flush (a
// request that queues another) returns at once; the outer loop applies it.
Result SystemI::flushDSPConnectionRequests(bool takeMixerLock)
{
    VSK_ASSERT(connectionLockInOrder(), "the connection lock is taken after the DSP or mixer lock");
    CriticalSectionLock lock(requestLock_);
    if (flushing_ || requestPending_.isEmpty())
        return RESULT_OK;
    flushing_ = true;
    if (takeMixerLock && mixerLock_)
        osCriticalSectionEnter(mixerLock_);
    // Each request moves from the pending list back to the free list once applied.
    while (!requestPending_.isEmpty()) {
        DSPConnectionRequest* r = static_cast<DSPConnectionRequest*>(requestPending_.next);
        r->removeNode();
        applyRequest(r); // results of applied requests are dropped
        r->data = r;
        r->addToTail(requestFree_);
    }
    if (takeMixerLock && mixerLock_)
        osCriticalSectionLeave(mixerLock_);
    flushing_ = false;
    VSK_ASSERT(checkRequests(nullptr), "the DSP request queue is broken");
    return RESULT_OK;
}

// Builds the software mixer: its output, locks, mix buffer, connection pool, and the two units at
// the network's root (the sound card and the channel-group target).
Result SystemI::createSoftwareNetwork()
{
    Result r = OutputSoftware::create(this, &softwareOutput_);
    if (r != RESULT_OK)
        return r;
    // The mixer, DSP and connection-request locks.
    if ((r = makeLock(mixerLock_)) != RESULT_OK || (r = makeLock(dspLock_)) != RESULT_OK ||
        (r = makeLock(requestLock_)) != RESULT_OK)
        return r;
    // The request queue: all requests start on the free list.
    requestPending_.initNode();
    requestFree_.initNode();
    for (DSPConnectionRequest& q : requests_) {
        q.initNode();
        q.data = &q;
        q.addToTail(requestFree_);
    }
    // Every input is at least as wide as the output; the mix buffer holds one block of the wider.
    maxInputChannels_ = std::max(maxInputChannels_, outputChannels_);
    uint32_t channels = uint32_t(std::max(outputChannels_, maxInputChannels_));
    uint64_t bytes = uint64_t(channels) * dspBlockLength_ * 4 + 16;
    if (bytes > 0xFFFFFFF0u)
        return ERR_MEMORY;
    mixBufferMemory_ = SONO_CALLOC(bytes);
    if (!mixBufferMemory_)
        return ERR_MEMORY;
    mixBuffer_ = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(mixBufferMemory_) + 15) & ~uintptr_t(15));
    // Connections: room for two per software voice and one more; the pool adds blocks when short.
    if ((r = connectionPool_.init(this, softwareChannels_ * 2 + 1, std::max(outputChannels_, 2), maxInputChannels_)) != RESULT_OK)
        return r;

    // The sound-card unit (kind 6) is the root of the network, at depth 0; the output reads it.
    DSPDescription card;
    SONO_strncpy(card.name, "SONO SoundCard Unit", 31);
    card.version = 0x10100;
    card.channels = outputChannels_;
    card.format = format_;
    card.kind = 6;
    if ((r = createDSP(&card, &soundCardUnit_)) != RESULT_OK)
        return r;
    soundCardUnit_->setFlag(DSPI::FLAG_ACTIVE, true);
    soundCardUnit_->updateTreeLevel(0);

    // The channel-group target under it is where the master group's voices and groups connect.
    DSPDescription target;
    SONO_strncpy(target.name, "SONO ChannelGroup Target Unit", 31);
    target.version = 0x10100;
    if ((r = createDSP(&target, &targetUnit_)) != RESULT_OK)
        return r;
    targetUnit_->defaultFrequency = float(outputRate_);
    targetUnit_->setFlag(DSPI::FLAG_ACTIVE, true);
    if ((r = soundCardUnit_->addInput(targetUnit_, nullptr)) != RESULT_OK)
        return r;
    return flushDSPConnectionRequests(true);
}

namespace {

// Undoes a failed init: settings back, system closed, process-wide locks it made freed.
struct InitGuard {
    SystemI* system;
    int speakerMode, format, rate, channels;
    bool madeSoundGroupLock = false, madeFileThreadLock = false, madeLoaderLock = false;
    bool armed = true;
};

// A process-wide lock that the first initialisation creates; made tells the guard to free it on failure.
Result makeGlobalLock(OsCriticalSection*& lock, bool* made)
{
    if (lock)
        return RESULT_OK;
    Result r = osCriticalSectionCreate(&lock);
    *made = r == RESULT_OK;
    return r;
}

} // namespace

// The output back end is created and initialised; it may change rate, format and speaker mode.
Result SystemI::initOutput(uint32_t flags, void* extra)
{
    Result r = setOutput(outputType_);
    if (r != RESULT_OK)
        return r;
    const OutputDescription& od = output_->description;
    // The output takes the ring's size as its block length and block count; it may change the rate,
    // the format and (through initEx) the speaker mode, which the system then follows.
    int numBlocks = int(dspBufferLength_ / dspBlockLength_);
    if (od.initEx) {
        int mode = speakerMode_;
        r = od.initEx(output_, driver_, flags, &outputRate_, outputChannels_, &format_, &mode, int(dspBlockLength_), numBlocks,
                      0, 0, extra);
        if (r == RESULT_OK && mode != speakerMode_)
            setSpeakerMode(mode);
    } else if (od.init) {
        r = od.init(output_, driver_, flags, &outputRate_, outputChannels_, &format_, int(dspBlockLength_), numBlocks, extra);
    }
    return r;
}

// Stereo or 5.1 output goes through the surround downmixer, which mixes 7.1.
Result SystemI::initDownmixer()
{
    void* p = SONO_CALLOC(sizeof(DownmixSurround));
    if (!p)
        return ERR_MEMORY;
    downmixer_ = new (p) DownmixSurround;
    // Whole encoder blocks per mix block: any other length would leave part of every block unencoded.
    Result r = dspBlockLength_ % 256 ? ERR_INVALID_PARAM
                                     : downmixer_->init(int(dspBufferLength_), outputRate_, speakerMode_);
    if (r != RESULT_OK)
        return r;
    setSpeakerMode(SPEAKERMODE_7POINT1);
    return RESULT_OK;
}

Result SystemI::setBinauralProfile(const char* path, uint64_t exponent, uint64_t modulus, uint64_t chain)
{
    if (initialised_)
        return ERR_INITIALIZED;
    if (path && std::strlen(path) > size_t(DownmixBinaural::kMaxPath))
        return ERR_INVALID_PARAM;
    std::snprintf(binauralPath_, sizeof binauralPath_, "%s", path ? path : "");
    // The key the profile's signature is checked with: exponent, modulus and the chain value.
    binauralKey_[0] = exponent;
    binauralKey_[1] = modulus;
    binauralKey_[2] = chain;
    return RESULT_OK;
}

// A profile that cannot be loaded leaves the system as it was, without a downmixer.
void SystemI::initBinauralDownmixer()
{
    void* p = SONO_CALLOC(sizeof(DownmixBinaural));
    if (!p)
        return;
    // The downmixer takes over the speaker mode: the mix runs in 7.1 (or 5.1) and the binaural filters
    // replace the head low-pass, which is switched off.
    auto* d = new (p) DownmixBinaural;
    Result r = d->setProfile(binauralPath_, BinauralKey{binauralKey_[0], binauralKey_[1], binauralKey_[2]});
    if (r == RESULT_OK)
        r = d->init(int(dspBufferLength_), outputRate_, speakerMode_);
    if (r != RESULT_OK) {
        d->shutdown();
        d->~DownmixBinaural();
        SONO_FREE(p);
        return;
    }
    downmixer_ = d;
    setSpeakerMode(d->inputChannels() == 8 ? SPEAKERMODE_7POINT1 : SPEAKERMODE_5POINT1);
    initFlags_ &= ~uint32_t(INIT_HEAD_LOWPASS);
}

// The software mixer gets its voices; then the output starts pulling (or its mixer thread runs).
Result SystemI::startSoftwareMixer()
{
    Result r = softwareOutput_->init(softwareChannels_);
    if (r != RESULT_OK)
        return r;
    const OutputDescription& od = output_->description;
    if (od.start)
        return od.start(output_);
    if (output_->isPolled())
        return static_cast<OutputPolled*>(output_)->startMixerThread();
    return RESULT_OK;
}

// The user channels, each on the free list and in the master group, over the emulated output's voices.
Result SystemI::createChannels(int maxChannels)
{
    Result r;
    if ((r = OutputEmulated::create(this, &emulated_)) != RESULT_OK || (r = emulated_->init(maxChannels)) != RESULT_OK)
        return r;
    channels_ = static_cast<ChannelI**>(SONO_CALLOC(sizeof(ChannelI*) * size_t(maxChannels)));
    if (!channels_)
        return ERR_MEMORY;
    for (int i = 0; i < maxChannels; ++i) {
        void* p = SONO_CALLOC(sizeof(ChannelI));
        if (!p)
            return ERR_MEMORY;
        channels_[i] = new (p) ChannelI(i, this);
        numChannels_ = i + 1;
        channels_[i]->addToHead(channelFreeHead_);
        masterChannelGroup_->addChannel(channels_[i]);
    }
    return RESULT_OK;
}

// The stream locks guard streams whether the stream thread or update services them.
Result SystemI::startStreams(uint32_t flags)
{
    Result r;
    if ((r = makeStreamLocks()) != RESULT_OK)
        return r;
    if (!(flags & INIT_NO_STREAM_THREAD) && !streamThreadRunning_) {
        if ((r = streamThread_.initThread("SONO stream thread", &SystemI::streamThreadEntry, this, 2, nullptr, 49152, false, 10,
                                          this)) != RESULT_OK)
            return r;
        streamThreadRunning_ = true;
    }
    return RESULT_OK;
}

// Steps, each undone by the guard when a later one fails:
//   1. close what an earlier init left (keeping output and plugins), note flags and thread;
//   2. the output back end, then the surround downmixer when asked for;
//   3. the software mixer's DSP network, the master channel and sound groups;
//   4. the software mixer's voices and the output's start;
//   5. the user channels, the stream locks and the stream thread, the file and loader locks;
//   6. the reverbs, the speaker-level and history pools.
Result SystemI::init(int maxChannels, uint32_t flags, void* extra)
{
    if (maxChannels < 0 || maxChannels > 4095)
        return ERR_INVALID_PARAM;
    if (initialised_)
        return ERR_INITIALIZED;
    closeEx(true);
    // The guard's settings are what init changes; fail puts them back, closes what was made, and frees
    // the process-wide locks this init made (but not those an earlier system made).
    InitGuard g{this, speakerMode_, format_, outputRate_, outputChannels_};
    initFlags_ = flags;
    osGetCurrentThreadId(&initThread_);

    auto fail = [&](Result r) {
        speakerMode_ = g.speakerMode;
        format_ = g.format;
        outputRate_ = g.rate;
        outputChannels_ = g.channels;
        sortSpeakers();
        closeEx(false);
        if (g.madeSoundGroupLock)
            freeLock(gGlobal->soundGroupLock);
        if (g.madeFileThreadLock)
            freeLock(gGlobal->fileThreadLock);
        if (g.madeLoaderLock)
            freeLock(gGlobal->loaderLock);
        return r;
    };

    // The binaural filters are measured at 48 kHz: the output opens at that rate.
    const bool binaural = binauralPath_[0] && !downmixer_;
    if (binaural)
        outputRate_ = DownmixBinaural::requiredRate();
    Result r;
    if ((r = initOutput(flags, extra)) != RESULT_OK)
        return fail(r);
    if (binaural) {
        initBinauralDownmixer();
        flags = initFlags_;
    }
    if ((flags & INIT_SURROUND_DOWNMIX) && (speakerMode_ == SPEAKERMODE_STEREO || speakerMode_ == SPEAKERMODE_5POINT1) &&
        !downmixer_ && (r = initDownmixer()) != RESULT_OK)
        return fail(r);

    if (!(flags & INIT_NO_SOFTWARE_MIXER) && (r = createSoftwareNetwork()) != RESULT_OK)
        return fail(r);
    if ((r = ChannelGroupI::create(this, "SONO master group", &masterChannelGroup_)) != RESULT_OK)
        return fail(r);
    masterChannelGroup_->dspTarget = targetUnit_;
    if ((r = makeGlobalLock(gGlobal->soundGroupLock, &g.madeSoundGroupLock)) != RESULT_OK)
        return fail(r);
    if ((r = SoundGroupI::create(this, "SONO master group", &masterSoundGroup_)) != RESULT_OK)
        return fail(r);

    if (!(flags & INIT_NO_SOFTWARE_MIXER) && (r = startSoftwareMixer()) != RESULT_OK)
        return fail(r);

    if (maxChannels > 0 && (r = createChannels(maxChannels)) != RESULT_OK)
        return fail(r);
    if ((r = startStreams(flags)) != RESULT_OK)
        return fail(r);
    if ((r = makeGlobalLock(gGlobal->fileThreadLock, &g.madeFileThreadLock)) != RESULT_OK ||
        (r = makeGlobalLock(gGlobal->loaderLock, &g.madeLoaderLock)) != RESULT_OK)
        return fail(r);

    // Decoder pools only for a count set before init; otherwise the codec that opens a
    // sample kept compressed builds its kind's pool then.
    if (!(flags & INIT_NO_SOFTWARE_MIXER)) {
        const struct {
            int kind, frame;
        } pools[] = {{DSPCodecPool::KIND_ADPCM, 64}, {DSPCodecPool::KIND_MPEG, 1152}, {DSPCodecPool::KIND_CELT, 512}};
        for (const auto& p : pools)
            if (decoderCounts_[p.kind - 1] && !codecPool(p.kind, p.frame))
                return fail(ERR_MEMORY);
    }
    // The global reverb starts off; the ambient one with the properties set before init.
    if ((r = reverbGlobal_.init(this, false, 0, true)) != RESULT_OK ||
        (r = reverbAmbient_.init(this, false, 0, true)) != RESULT_OK ||
        (r = reverbGlobal_.setProperties(ReverbProperties::off())) != RESULT_OK ||
        (r = reverbAmbient_.setProperties(ambientProperties_)) != RESULT_OK)
        return fail(r);

    vstUnits_ = 0;
    speakerLevelsPool_.setSystem(this);
    historyPool_.init(historyBuffers_, std::max(outputChannels_, maxInputChannels_));

    // The engine's globals are told a system is up; closeEx tells them when it goes.
    initialised_ = true;
    gGlobal->systemInitialised();
    g.armed = false;
    if (flags & INIT_PROFILER)
        Profile::start(this, profilePort_); // a monitoring aid: the system works without it
    return RESULT_OK;
}

void SystemI::streamThreadEntry(void* self) { static_cast<SystemI*>(self)->streamPass(); }

// The channel objects are freed without stopping: closeEx stopped them before.
// The user channels and their free and used lists.
void SystemI::releaseChannels()
{
    if (channels_) {
        for (int i = 0; i < numChannels_; ++i) {
            channels_[i]->~ChannelI();
            SONO_FREE(channels_[i]);
        }
        SONO_FREE(channels_);
        channels_ = nullptr;
    }
    numChannels_ = 0;
    channelFreeHead_.initNode();
    channelUsedHead_.initNode();
}

// What is left of the software mixer: the sound-card unit, the connections and their
// request lists, scratch buffers, the mixer's locks and pools.
void SystemI::releaseMixer()
{
    if (soundCardUnit_) {
        soundCardUnit_->release();
        soundCardUnit_ = nullptr;
    }
    connectionPool_.close();
    for (void*& b : tempBuffers_)
        if (b) {
            SONO_FREE(b);
            b = nullptr;
        }
    requestPending_.initNode();
    requestFree_.initNode();
    freeLock(mixerLock_);
    freeLock(dspLock_);
    freeLock(requestLock_);
    speakerLevelsPool_.close();
    historyPool_.close();
}

// Steps, in the order their users go:
//   1. settle: update, stop every channel, update again;
//   2. the stream thread and its locks, the groups, the output's mixing;
//   3. the DSP network's units, reverbs and buffers, the outputs and decoder pools;
//   4. the channels, the sound-card unit, the connection pool and the mixer's locks;
//   5. the downmixer, and without keep the output and the plugin registry.
Result SystemI::closeEx(bool keep)
{
    // The settling updates of a close feed no block to the output: a non-real-time
    // writer holds exactly one block per update the caller made.
    Profile::stop(this);
    closing_ = true;
    update();
    if (output_)
        output_->recordService(false);
    for (int i = 0; i < numChannels_; ++i)
        channels_[i]->stopEx(STOP_FREE);
    update();
    closing_ = false;

    if (streamThreadRunning_) {
        streamThread_.closeThread();
        streamThreadRunning_ = false;
    }
    freeStreamLocks();
    Result result = RESULT_OK;
    if (initialised_)
        result = gGlobal->systemClosed();

    if (masterChannelGroup_) {
        masterChannelGroup_->releaseInternal(true);
        masterChannelGroup_ = nullptr;
    }
    if (masterSoundGroup_) {
        masterSoundGroup_->releaseInternal();
        masterSoundGroup_ = nullptr;
    }

    if (output_) {
        if (output_->description.stop)
            output_->description.stop(output_);
        else if (output_->isPolled())
            static_cast<OutputPolled*>(output_)->stopMixerThread();
    }

    if (targetUnit_) {
        targetUnit_->release();
        targetUnit_ = nullptr;
    }
    reverb3DActive_ = false;
    while (!reverb3DList_.isEmpty()) // zones leave the list as they release
        static_cast<ReverbI*>(reverb3DList_.next)->release();
    reverbAmbient_.release();
    reverbGlobal_.release();

    if (mixBufferMemory_) {
        SONO_FREE(mixBufferMemory_);
        mixBufferMemory_ = mixBuffer_ = nullptr;
    }
    if (output_) {
        if (output_->description.close)
            output_->description.close(output_);
        if (!keep) {
            output_->release();
            output_ = nullptr;
        }
    }
    if (softwareOutput_) {
        softwareOutput_->release();
        softwareOutput_ = nullptr;
    }
    if (emulated_) {
        emulated_->release();
        emulated_ = nullptr;
    }
    for (DSPCodecPool*& p : codecPools_)
        if (p) {
            p->release();
            p->~DSPCodecPool();
            SONO_FREE(p);
            p = nullptr;
        }

    releaseChannels();
    releaseMixer();

    if (downmixer_) {
        downmixer_->shutdown();
        downmixer_->~Downmix();
        SONO_FREE(downmixer_);
        downmixer_ = nullptr;
    }
    if (!keep && factory_) {
        factory_->release();
        factory_ = nullptr;
        builtinsRegistered_ = false;
        sbkHandle_ = wavHandle_ = mpegHandle_ = celtHandle_ = -1;
    }
    initialised_ = false;
    updatedOnce_ = false;
    return result;
}

// Releases the system: its sounds and sound groups first (they stop their channels), then
// everything closeEx frees, the geometry, and the system itself. The handle is dead after this.
Result SystemI::release()
{
    // Sounds still open go with their system.
    while (!soundList_.isEmpty())
        static_cast<SoundI*>(soundList_.next)->release(true);
    while (!soundGroups_.isEmpty())
        static_cast<SoundGroupI*>(soundGroups_.next)->releaseInternal();
    // Closing also when never initialised: setOutput alone makes the registry and the output.
    closeEx(false);
    releaseGeometry();
    removeNode();
    this->~SystemI();
    SONO_FREE(this);
    return RESULT_OK;
}

} // namespace SONO
