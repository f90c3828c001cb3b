// Per-system registry of codec, DSP and output descriptions. Handles count up from 1 across the
// three kinds; codecs are kept sorted by priority, the probe order.
#include "audio/core/system/PluginFactory.h"
#include "audio/codec/Codec.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"
#include "platform/Assert.h"
#include "audio/dsp/DSPI.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"

#include <algorithm>
#include <new>

namespace SONO {

namespace {

// What a unit kind may be: whether it exists, the least bytes its object takes, and the memory
// category its block is counted under (decoder units are persistent).
struct KindInfo {
    bool ok;
    uint32_t minimum;
    uint32_t memoryType;
};

// Unit kinds: plain, MPEG/ADPCM decoders, (none), CELT/raw decoders, sound card, wavetable, resampler.
KindInfo kindInfo(int kind)
{
    switch (kind) {
    case 0: return {true, 308, 0};
    case 1: case 2: case 4: case 5: return {true, 1256, MEMORY_PERSISTENT};
    case 6: return {true, 308, 0};
    case 7: return {true, 368, 0};
    case 8: return {true, 464, 0};
    default: return {false, 0, 0};
    }
}

// Registry entries live on the engine's heap and leave their list when freed.
template <class T>
T* allocEntry()
{
    void* p = SONO_ALLOC(sizeof(T));
    return p ? new (p) T : nullptr;
}

template <class T>
void freeEntry(T* e)
{
    e->removeNode();
    e->~T();
    SONO_FREE(e);
}

} // namespace

PluginFactory::PluginFactory() = default;
PluginFactory::~PluginFactory() = default;

// One factory per system; it is released with the system.
Result PluginFactory::create(PluginFactory** out)
{
    void* p = SONO_ALLOC(sizeof(PluginFactory));
    if (!p)
        return ERR_MEMORY;
    *out = new (p) PluginFactory;
    return RESULT_OK;
}

// Where plugins would be loaded from; the path is kept, at most 255 characters.
Result PluginFactory::setPluginPath(const char* path)
{
    if (!path || SONO_strlen(path) >= 256)
        return ERR_INVALID_PARAM;
    SONO_strncpy(path_, path, 256);
    return RESULT_OK;
}

// Copies the description (the factory's copy is what every lookup hands out) and gives it the next
// handle. Codecs sort by priority: a lower priority is probed first.
Result PluginFactory::registerCodec(const CodecDescription* d, uint32_t* handle, uint32_t priority)
{
    if (!d)
        return ERR_INVALID_PARAM;
    CodecEntry* e = allocEntry<CodecEntry>();
    if (!e)
        return ERR_MEMORY;
    e->d = *d;
    e->d.handle = nextHandle_++;
    e->data = e;
    e->addSorted(codecs_, priority);
    VSK_ASSERT(codecs_.checkSorted(int(nextHandle_)), "the codecs' probe order is broken after a registration");
    if (handle)
        *handle = e->d.handle;
    return RESULT_OK;
}

// Effects and outputs keep their registration order.
Result PluginFactory::registerDSP(const DSPDescription* d, uint32_t* handle)
{
    if (!d)
        return ERR_INVALID_PARAM;
    DSPEntry* e = allocEntry<DSPEntry>();
    if (!e)
        return ERR_MEMORY;
    e->d = *d;
    e->d.handle = nextHandle_++;
    e->data = e;
    e->addToTail(dsps_);
    if (handle)
        *handle = e->d.handle;
    return RESULT_OK;
}

// Adds an output description; handles are shared across all three kinds.
Result PluginFactory::registerOutput(const OutputDescription* d, uint32_t* handle)
{
    if (!d)
        return ERR_INVALID_PARAM;
    OutputEntry* e = allocEntry<OutputEntry>();
    if (!e)
        return ERR_MEMORY;
    // The description is copied; the handle is the factory's next.
    e->d = *d;
    e->d.handle = nextHandle_++;
    e->data = e;
    e->addToTail(outputs_);
    if (handle)
        *handle = e->d.handle;
    return RESULT_OK;
}

template <class E>
// The index-th entry of a list; null past its end.
E* PluginFactory::at(const LinkedListNode& head, int index)
{
    if (index < 0)
        return nullptr;
    int i = 0;
    for (LinkedListNode* n = head.next; n != &head; n = n->next, ++i)
        if (i == index)
            return static_cast<E*>(n);
    return nullptr;
}

template <class E>
// The entry with a handle; null when none has it.
E* PluginFactory::find(const LinkedListNode& head, uint32_t handle)
{
    for (LinkedListNode* n = head.next; n != &head; n = n->next)
        if (static_cast<E*>(n)->d.handle == handle)
            return static_cast<E*>(n);
    return nullptr;
}

// Counts of registered codecs, effects and outputs.
Result PluginFactory::getNumCodecs(int* n) const { if (!n) return ERR_INVALID_PARAM; *n = codecs_.count(); return RESULT_OK; }
Result PluginFactory::getNumDSPs(int* n) const { if (!n) return ERR_INVALID_PARAM; *n = dsps_.count(); return RESULT_OK; }
Result PluginFactory::getNumOutputs(int* n) const { if (!n) return ERR_INVALID_PARAM; *n = outputs_.count(); return RESULT_OK; }

// The handle of the index-th registered codec, effect or output.
Result PluginFactory::getCodecHandle(int index, uint32_t* handle) const
{
    CodecEntry* e = at<CodecEntry>(codecs_, index);
    if (!e || !handle)
        return ERR_INVALID_PARAM;
    *handle = e->d.handle;
    return RESULT_OK;
}

Result PluginFactory::getDSPHandle(int index, uint32_t* handle) const
{
    DSPEntry* e = at<DSPEntry>(dsps_, index);
    if (!e || !handle)
        return ERR_INVALID_PARAM;
    *handle = e->d.handle;
    return RESULT_OK;
}

Result PluginFactory::getOutputHandle(int index, uint32_t* handle) const
{
    OutputEntry* e = at<OutputEntry>(outputs_, index);
    if (!e || !handle)
        return ERR_INVALID_PARAM;
    *handle = e->d.handle;
    return RESULT_OK;
}

// A description by its handle: ERR_PLUGIN_MISSING when none has it.
Result PluginFactory::getCodec(uint32_t handle, CodecDescription** d) const
{
    CodecEntry* e = find<CodecEntry>(codecs_, handle);
    if (!e)
        return ERR_PLUGIN_MISSING;
    if (d)
        *d = &e->d;
    return RESULT_OK;
}

int PluginFactory::codecsInOrder(CodecDescription** out, int most) const
{
    int n = 0;
    for (LinkedListNode* e = codecs_.next; e != &codecs_; e = e->next, ++n)
        if (n < most)
            out[n] = &static_cast<CodecEntry*>(e)->d;
    return n;
}

Result PluginFactory::getDSP(uint32_t handle, DSPDescription** d) const
{
    DSPEntry* e = find<DSPEntry>(dsps_, handle);
    if (!e)
        return ERR_PLUGIN_MISSING;
    if (d)
        *d = &e->d;
    return RESULT_OK;
}

Result PluginFactory::getOutput(uint32_t handle, OutputDescription** d) const
{
    OutputEntry* e = find<OutputEntry>(outputs_, handle);
    if (!e)
        return ERR_PLUGIN_MISSING;
    if (d)
        *d = &e->d;
    return RESULT_OK;
}

// The priority a codec was registered at; the largest value for an unknown handle.
uint32_t PluginFactory::codecPriority(uint32_t handle) const
{
    CodecEntry* e = find<CodecEntry>(codecs_, handle);
    return e ? e->priority : 0xFFFFFFFFu;
}

OutputDescription* PluginFactory::findOutputByType(int type) const
{
    for (LinkedListNode* n = outputs_.next; n != &outputs_; n = n->next)
        if (static_cast<OutputEntry*>(n)->d.type == type)
            return &static_cast<OutputEntry*>(n)->d;
    return nullptr;
}

// The first registered effect of a type.
DSPDescription* PluginFactory::findDSPByType(int type) const
{
    for (LinkedListNode* n = dsps_.next; n != &dsps_; n = n->next)
        if (static_cast<DSPEntry*>(n)->d.type == type)
            return &static_cast<DSPEntry*>(n)->d;
    return nullptr;
}

// A codec object large enough for the description's own state (at least the engine's minimum), on
// the engine's heap; the caller releases it.
Result PluginFactory::createCodec(const CodecDescription* d, Codec** codec)
{
    if (!d || !codec)
        return ERR_INVALID_PARAM;
    uint32_t size = std::max<uint32_t>({d->objectSize, 272u, uint32_t(sizeof(Codec))});
    void* p = SONO_CALLOC(size);
    if (!p)
        return ERR_MEMORY;
    Codec* c = new (p) Codec(system_, *d);
    *codec = c;
    return RESULT_OK;
}

// Makes a unit of the description (or sets up the one passed in, for embedded units), lets the
// description's create run, and frees a unit it made when either fails. Kind 3 is no unit kind.
Result PluginFactory::createDSP(const DSPDescription* d, DSPI** unit)
{
    if (!d || !unit)
        return ERR_INVALID_PARAM;
    if (d->kind == 3)
        return ERR_FORMAT;
    KindInfo k = kindInfo(d->kind);
    if (!k.ok)
        return ERR_INVALID_PARAM;
    DSPI* u = *unit;
    bool fresh = false;
    if (!u) {
        uint32_t size = std::max<uint32_t>({d->objectSize, k.minimum, uint32_t(sizeof(DSPI))});
        void* p = gGlobal->memory->calloc(size, __FILE__, __LINE__, k.memoryType);
        if (!p)
            return ERR_MEMORY;
        u = new (p) DSPI(d->kind);
        fresh = true;
    }
    u->system = system_;
    Result r = u->alloc(d);
    if (r == RESULT_OK && d->create) {
        // A foreign plugin's first word marks its kind: 'VstP' units are counted by the system.
        if (d->foreignPlugin && *static_cast<const uint32_t*>(d->foreignPlugin) == 0x56737450u && system_)
            system_->addVSTUnit(u);
        if (SONO_strncmp(d->name, "WINAMP", 6) == 0)
            u->foreignPlugin = d->foreignPlugin;
        u->state.instance = u;
        r = d->create(&u->state);
    }
    if (r != RESULT_OK) {
        if (fresh)
            DSPI::destroy(u);
        return r;
    }
    *unit = u;
    return RESULT_OK;
}

// Polled outputs get the mixer thread's state as well; the object is at least the size the
// description asks for.
Result PluginFactory::createOutput(const OutputDescription* d, Output** output)
{
    if (!d || !output)
        return ERR_INVALID_PARAM;
    Output* o;
    if (d->polling) {
        uint32_t size = std::max<uint32_t>({d->objectSize, 672u, uint32_t(sizeof(OutputPolled))});
        void* p = SONO_CALLOC(size);
        if (!p)
            return ERR_MEMORY;
        o = new (p) OutputPolled;
    } else {
        uint32_t size = std::max<uint32_t>({d->objectSize, 360u, uint32_t(sizeof(Output))});
        void* p = SONO_CALLOC(size);
        if (!p)
            return ERR_MEMORY;
        o = new (p) Output;
    }
    o->description = *d;
    o->system = system_;
    *output = o;
    return RESULT_OK;
}

// Removes a plugin by handle from whichever list holds it, freeing a loaded library and any
// parameter table made for a foreign effect.
Result PluginFactory::unloadPlugin(uint32_t handle)
{
    auto unload = [](auto* e) {
        if (e->d.library)
            osLibraryFree(e->d.library);
        freeEntry(e);
    };
    if (OutputEntry* e = find<OutputEntry>(outputs_, handle)) {
        unload(e);
        return RESULT_OK;
    }
    if (CodecEntry* e = find<CodecEntry>(codecs_, handle)) {
        unload(e);
        return RESULT_OK;
    }
    if (DSPEntry* e = find<DSPEntry>(dsps_, handle)) {
        if (e->d.foreignPlugin && e->d.paramDesc)
            SONO_FREE(e->d.paramDesc);
        unload(e);
        return RESULT_OK;
    }
    return ERR_PLUGIN_MISSING;
}

Result PluginFactory::release()
{
    while (!codecs_.isEmpty())
        unloadPlugin(static_cast<CodecEntry*>(codecs_.next)->d.handle);
    while (!dsps_.isEmpty())
        unloadPlugin(static_cast<DSPEntry*>(dsps_.next)->d.handle);
    while (!outputs_.isEmpty())
        unloadPlugin(static_cast<OutputEntry*>(outputs_.next)->d.handle);
    this->~PluginFactory();
    SONO_FREE(this);
    return RESULT_OK;
}

} // namespace SONO
