// The built-in outputs: no sound (real-time and non-real-time) and the WAV writers (real-time and
// non-real-time), each a description with its callbacks.
#include "audio/core/base/SonoString.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/system/SystemI.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"
#include "audio/output/OutputWavWriter.h"
#include "audio/dsp/FormatConverter.h"

#include <new>

// Descriptions of the built-in file and silent outputs; the device back ends have files of
// their own.
namespace SONO {

namespace {

// Each built-in output has exactly one driver.
Result oneDriver(Output*, int* count)
{
    if (count)
        *count = 1;
    return RESULT_OK;
}

Result noSoundName(Output*, int, char* name, int len)
{
    if (name && len > 0) {
        SONO_strncpy(name, "NoSound Driver", len);
        name[len - 1] = 0;
    }
    return RESULT_OK;
}

Result wavWriterName(Output*, int, char* name, int len)
{
    if (name && len > 0) {
        SONO_strncpy(name, "sonooutput.wav", len);
        name[len - 1] = 0;
    }
    return RESULT_OK;
}

// Every sample format is taken: the mix is converted in software.
Result allFormatsCaps(Output*, int, uint32_t* caps)
{
    if (caps)
        *caps |= 0xFC;
    return RESULT_OK;
}

// The default init of make(): each description sets its own.
Result refuseInit(Output*, int, uint32_t, int*, int, int*, int, int, void*) { return ERR_OUTPUT_INIT; }
Result nothing(Output*) { return RESULT_OK; }

// NoSound's memory: the scratch ring of the real-time variant, one block for the other.
struct NoSoundState {
    uint8_t* bytes = nullptr;
    uint32_t length = 0; // bytes
    uint32_t blockLength = 0; // frames
};

// The state a NoSound output keeps in pluginData; null before init and after close.
NoSoundState* noSound(Output* o) { return static_cast<NoSoundState*>(o->pluginData); }

// Allocates NoSound's state and memory of frames frames of the mix's format. The state is linked
// into pluginData before its memory is allocated, so close frees it on any failure.
Result noSoundAlloc(Output* o, int channels, const int* format, uint32_t frames, uint32_t blockLength)
{
    int bytes = format ? formatBytes(*format) : 0;
    if (!bytes || channels <= 0)
        return ERR_FORMAT;
    uint64_t total = uint64_t(frames) * uint64_t(channels) * uint64_t(bytes);
    if (total == 0 || total > 0x7FFFFFFFu)
        return ERR_MEMORY;
    void* p = SONO_CALLOC(sizeof(NoSoundState));
    if (!p)
        return ERR_MEMORY;
    NoSoundState* n = new (p) NoSoundState;
    o->pluginData = n;
    n->bytes = static_cast<uint8_t*>(SONO_CALLOC(total));
    n->length = uint32_t(total);
    n->blockLength = blockLength;
    return n->bytes ? RESULT_OK : ERR_MEMORY;
}

// Real-time: a ring of numBlocks blocks that the polled mixer thread writes and nobody reads.
Result noSoundInit(Output* o, int, uint32_t, int*, int channels, int* format, int blockLength, int numBlocks, void*)
{
    if (blockLength <= 0 || numBlocks <= 0)
        return ERR_INVALID_PARAM;
    return noSoundAlloc(o, channels, format, uint32_t(blockLength) * uint32_t(numBlocks), uint32_t(blockLength));
}

// Non-real-time: one block, mixed on each update.
Result noSoundInitNRT(Output* o, int, uint32_t, int*, int channels, int* format, int blockLength, int, void*)
{
    if (blockLength <= 0)
        return ERR_INVALID_PARAM;
    return noSoundAlloc(o, channels, format, uint32_t(blockLength), uint32_t(blockLength));
}

Result noSoundClose(Output* o)
{
    if (NoSoundState* n = noSound(o)) {
        if (n->bytes)
            SONO_FREE(n->bytes);
        n->~NoSoundState();
        SONO_FREE(n);
        o->pluginData = nullptr;
    }
    return RESULT_OK;
}

// A range of a ring buffer, split where it passes the ring's end.
void splitRange(uint8_t* ring, uint32_t ringBytes, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
                uint32_t* l2)
{
    offset %= ringBytes;
    length = length < ringBytes ? length : ringBytes;
    uint32_t first = ringBytes - offset < length ? ringBytes - offset : length;
    *p1 = ring + offset;
    *l1 = first;
    *p2 = length > first ? ring : nullptr;
    *l2 = length - first;
}

Result noSoundLock(Output* o, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    NoSoundState* n = noSound(o);
    if (!n || !n->bytes || !p1 || !p2 || !l1 || !l2)
        return ERR_INVALID_PARAM;
    splitRange(n->bytes, n->length, offset, length, p1, p2, l1, l2);
    return RESULT_OK;
}

// Both real-time variants advance with the millisecond clock at the output rate.
Result clockPosition(Output* o, uint32_t* pcm)
{
    if (!pcm || !o->system)
        return ERR_INVALID_PARAM;
    *pcm = OutputPolled::clockPosition(o->system->sampleRate());
    return RESULT_OK;
}

// Each update of the non-real-time NoSound mixes one block and throws it away; the counter
// counts the updates.
Result noSoundUpdate(Output* o)
{
    ++o->counter;
    NoSoundState* n = noSound(o);
    if (n && n->bytes)
        o->mix(n->bytes, n->blockLength);
    return RESULT_OK;
}

// The fields every built-in description shares; polled ones are driven by the mixer thread.
OutputDescription make(const char* name, int type, bool polled, bool noSound)
{
    OutputDescription d;
    d.name = name;
    d.version = 0x10100;
    d.polling = polled;
    d.type = type;
    d.getNumDrivers = oneDriver;
    d.getDriverInfo = noSound ? noSoundName : wavWriterName;
    d.getDriverCaps = allFormatsCaps;
    d.init = refuseInit;
    d.close = nothing;
    return d;
}

// The WAV writer's state in pluginData; null before init and after close.
WavWriterState* writer(Output* o) { return static_cast<WavWriterState*>(o->pluginData); }

// Makes the writer's state and its block; extra may carry the file's name (the driver's name
// otherwise). The file is opened in start for the non-real-time writer.
Result wavInit(Output* o, int, uint32_t, int* rate, int channels, int* format, int blockLength, int, void* extra)
{
    if (!o->system || !rate || !format || blockLength <= 0)
        return ERR_INVALID_PARAM;
    void* p = SONO_CALLOC(sizeof(WavWriterState));
    if (!p)
        return ERR_MEMORY;
    WavWriterState* w = new (p) WavWriterState;
    o->pluginData = w;
    return w->init(*rate, channels, *format, uint32_t(blockLength), static_cast<const char*>(extra));
}

// The real-time writer opens its file at init: the mixer thread may write from the first block on.
Result wavInitRealTime(Output* o, int driver, uint32_t flags, int* rate, int channels, int* format, int blockLength, int blocks,
                       void* extra)
{
    Result r = wavInit(o, driver, flags, rate, channels, format, blockLength, blocks, extra);
    return r == RESULT_OK ? writer(o)->open() : r;
}

// The mixer thread locks the block the writer holds; unlock appends what it wrote to the file.
Result wavLock(Output* o, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
{
    WavWriterState* w = writer(o);
    if (!w || !w->block || !p1 || !p2 || !l1 || !l2)
        return ERR_INVALID_PARAM;
    splitRange(w->block, w->blockBytes, offset, length, p1, p2, l1, l2);
    return RESULT_OK;
}

Result wavUnlock(Output* o, void* p1, void* p2, uint32_t l1, uint32_t l2)
{
    WavWriterState* w = writer(o);
    if (!w)
        return ERR_INVALID_PARAM;
    if (p1 && l1)
        w->append(static_cast<uint8_t*>(p1), l1);
    if (p2 && l2)
        w->append(static_cast<uint8_t*>(p2), l2);
    return RESULT_OK;
}

Result wavStart(Output* o) { return writer(o) ? writer(o)->open() : ERR_UNINITIALIZED; }
Result wavStop(Output* o) { return writer(o) ? writer(o)->finish() : RESULT_OK; }

Result wavClose(Output* o)
{
    if (WavWriterState* w = writer(o)) {
        w->close();
        w->~WavWriterState();
        SONO_FREE(w);
        o->pluginData = nullptr;
    }
    return RESULT_OK;
}

// The non-real-time writer mixes and writes one block each update.
Result wavUpdate(Output* o)
{
    WavWriterState* w = writer(o);
    if (!w || !w->file)
        return RESULT_OK;
    if (o->mix(w->block, w->blockLength) != RESULT_OK)
        return RESULT_OK; // a failed mix writes nothing
    return w->append(w->block, w->blockBytes);
}

Result wavHandle(Output* o, void** handle)
{
    if (!handle)
        return ERR_INVALID_PARAM;
    *handle = writer(o) ? writer(o)->file : nullptr;
    return RESULT_OK;
}

} // namespace

// The real-time WAV writer: polled, so the mixer thread writes blocks at the pace of the clock.
const OutputDescription* outputDescriptionWavWriter()
{
    static const OutputDescription d = [] {
        OutputDescription n = make("SONO WavWriter Output", OUTPUT_WAVWRITER, true, false);
        n.init = wavInitRealTime;
        n.close = wavClose;
        n.getHandle = wavHandle;
        n.getPosition = clockPosition;
        n.lock = wavLock;
        n.unlock = wavUnlock;
        return n;
    }();
    return &d;
}

// The non-real-time WAV writer: mixes only when the caller updates, as fast as it likes.
const OutputDescription* outputDescriptionWavWriterNRT()
{
    static const OutputDescription d = [] {
        OutputDescription n = make("SONO WavWriter Output - Non real-time", OUTPUT_WAVWRITER_NRT, false, false);
        n.init = wavInit;
        n.start = wavStart;
        n.stop = wavStop;
        n.close = wavClose;
        n.update = wavUpdate;
        n.getHandle = wavHandle;
        return n;
    }();
    return &d;
}

// The real-time silent output: the mixer thread runs at the pace of the clock into a scratch ring.
const OutputDescription* outputDescriptionNoSound()
{
    static const OutputDescription d = [] {
        OutputDescription n = make("SONO NoSound Output", OUTPUT_NOSOUND, true, true);
        n.init = noSoundInit;
        n.close = noSoundClose;
        n.getPosition = clockPosition;
        n.lock = noSoundLock;
        return n;
    }();
    return &d;
}

// The non-real-time silent output: a block mixed on each update.
const OutputDescription* outputDescriptionNoSoundNRT()
{
    static const OutputDescription d = [] {
        OutputDescription n = make("SONO NoSound Output - Non real-time", OUTPUT_NOSOUND_NRT, false, true);
        n.init = noSoundInitNRT;
        n.close = noSoundClose;
        n.update = noSoundUpdate;
        return n;
    }();
    return &d;
}

} // namespace SONO
