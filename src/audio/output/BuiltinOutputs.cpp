#include "audio/core/SonoString.h"
#include "audio/core/MemoryManager.h"
#include "audio/core/SystemI.h"
#include "audio/output/Output.h"
#include "audio/output/OutputWavWriter.h"

#include <new>

// Descriptions of the built-in outputs. NoSound is complete enough to run a system;
// the device back ends of other platforms refuse to initialise.
namespace SONO {

namespace {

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

Result allFormatsCaps(Output*, int, uint32_t* caps)
{
    if (caps)
        *caps |= 0xFC;
    return RESULT_OK;
}

Result noSoundInit(Output*, int, uint32_t, int*, int, int*, int, int, void*) { return RESULT_OK; }
Result refuseInit(Output*, int, uint32_t, int*, int, int*, int, int, void*) { return ERR_OUTPUT_INIT; }
Result nothing(Output*) { return RESULT_OK; }

Result countPass(Output* o)
{
    ++o->counter;
    return RESULT_OK;
}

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
    d.init = noSound ? noSoundInit : refuseInit;
    d.close = nothing;
    return d;
}

OutputDescription makeDevice(const char* name, int type, bool polled)
{
    OutputDescription d;
    d.name = name;
    d.version = 0x10100;
    d.polling = polled;
    d.type = type;
    d.init = refuseInit;
    return d;
}

WavWriterState* writer(Output* o) { return static_cast<WavWriterState*>(o->pluginData); }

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

const OutputDescription* outputDescriptionDirectSound()
{
    static const OutputDescription d = makeDevice("SONO DirectSound Output", OUTPUT_DSOUND, true);
    return &d;
}

const OutputDescription* outputDescriptionWinMM()
{
    static const OutputDescription d = makeDevice("SONO WinMM Output", OUTPUT_WINMM, true);
    return &d;
}

const OutputDescription* outputDescriptionWASAPI()
{
    static const OutputDescription d = makeDevice("SONO WASAPI Output", OUTPUT_WASAPI, false);
    return &d;
}

const OutputDescription* outputDescriptionASIO()
{
    static const OutputDescription d = makeDevice("SONO ASIO Output", OUTPUT_ASIO, false);
    return &d;
}

const OutputDescription* outputDescriptionWavWriter()
{
    static const OutputDescription d = make("SONO WavWriter Output", OUTPUT_WAVWRITER, true, false);
    return &d;
}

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

const OutputDescription* outputDescriptionNoSound()
{
    static const OutputDescription d = make("SONO NoSound Output", OUTPUT_NOSOUND, true, true);
    return &d;
}

const OutputDescription* outputDescriptionNoSoundNRT()
{
    static const OutputDescription d = [] {
        OutputDescription n = make("SONO NoSound Output - Non real-time", OUTPUT_NOSOUND_NRT, false, true);
        n.update = countPass;
        return n;
    }();
    return &d;
}

} // namespace SONO
