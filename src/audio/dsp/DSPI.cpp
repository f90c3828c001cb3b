// A unit of the mixing network. Connection changes are queued with the system as requests and
// applied in order when the system flushes them.
#include "audio/dsp/DSPI.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/sounds/PlaybackDefaults.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPConnection.h"
#include "platform/Assert.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace SONO {

namespace {
DSPConnectionI* fromInputNode(LinkedListNode* n) { return static_cast<DSPConnectionI*>(n->data); }
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

void DSPI::destroy(DSPI* unit)
{
    if (!unit)
        return;
    VSK_ASSERT(unit->inputCount == 0 && unit->outputCount == 0, "a unit freed while still linked into the network");
    if (unit->ownBuffer)
        SONO_FREE(unit->ownBuffer);
    unit->freeHistory();
    unit->~DSPI();
    SONO_FREE(unit);
}

// Takes a description: its channel count is checked against the unit's kind (a channel head may
// not take more channels than the system mixes, effect kinds need a count, kind 8 none). The unit
// starts inactive and not inserted, on every speaker.
Result DSPI::alloc(const DSPDescription* d)
{
    if (!d || d->channels < 0)
        return ERR_INVALID_PARAM;
    switch (d->kind) {
    case 0:
        if (system && d->channels > system->maxInputChannels())
            return ERR_TOOMANYCHANNELS;
        break;
    case 1: case 2: case 3: case 4: case 5:
        if (d->channels == 0)
            return ERR_INVALID_PARAM;
        break;
    case 6: case 7:
        break;
    case 8:
        if (d->channels != 0)
            return ERR_INVALID_PARAM;
        break;
    default:
        return ERR_INVALID_PARAM;
    }
    description = *d;
    description.name[31] = 0;
    state.instance = this;
    lastTick = 0;
    setFlag(FLAG_ACTIVE | FLAG_INSERTED, false);
    speakerMask = 0xFFFF;
    meterChannels = 0;
    return RESULT_OK;
}

// Counts the reset (tests read it) and lets the effect clear its state.
Result DSPI::reset()
{
    ++resetCount;
    if (description.reset)
        return description.reset(&state);
    return ERR_UNSUPPORTED;
}

Result DSPI::setPosition(uint32_t position, bool recurse)
{
    if (recurse) {
        CriticalSectionLock guard(system ? system->connectionLock() : nullptr);
        for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next)
            if (DSPI* in = fromInputNode(n)->inputUnit)
                in->setPosition(position, true);
    }
    return description.setPosition ? description.setPosition(&state, position) : RESULT_OK;
}

Result DSPI::getSystemObject(SystemI** out) const
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = system;
    return RESULT_OK;
}

// Unit handles are the units themselves: only a null one is refused.
Result DSPI::validate(const DSPI* unit, DSPI** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    *out = nullptr;
    if (!unit)
        return ERR_INVALID_HANDLE;
    *out = const_cast<DSPI*>(unit);
    return RESULT_OK;
}

// The pointer the description copy carries for the unit's owner.
Result DSPI::setUserData(void* data)
{
    description.userData = data;
    return RESULT_OK;
}

Result DSPI::getUserData(void** data) const
{
    if (!data)
        return ERR_INVALID_PARAM;
    *data = description.userData;
    return RESULT_OK;
}

// Once per tracker pass: the unit's object and its own block buffer (DSP units'
// type), then what the effect holds.
Result DSPI::getMemoryUsed(MemoryTracker* tracker)
{
    if (!tracker) {
        memoryCounted_ = false;
        if (description.getMemoryUsed) { // the effect's own mark
            state.instance = this;
            description.getMemoryUsed(&state, nullptr);
        }
        return RESULT_OK;
    }
    if (memoryCounted_)
        return RESULT_OK;
    memoryCounted_ = true;
    const uint32_t size = description.objectSize > sizeof(DSPI) ? description.objectSize : uint32_t(sizeof(DSPI));
    tracker->add(false, MEMBITS_DSPUNIT, size);
    if (ownBuffer && system)
        tracker->add(false, MEMBITS_DSPUNIT, ownBufferSize);
    if (description.getMemoryUsed) {
        state.instance = this;
        return description.getMemoryUsed(&state, tracker);
    }
    return RESULT_OK;
}

Result DSPI::release()
{
    if (system) {
        // No channel may go on playing the unit, nor put it in front of a new voice.
        system->stopDSP(this);
        system->dropDSPUpdateRequests(this);
        system->flushDSPConnectionRequests(true);
        // Connection lock, then mixer lock: once cut out under both, no read reaches the unit.
        CriticalSectionLock lock(system->connectionLock());
        CriticalSectionLock mixer(system->mixerLock());
        if (removeInternal() != RESULT_OK)
            disconnectAllInternal(true, true);
    } else {
        disconnectAllInternal(true, true);
    }
    if (description.release) {
        state.instance = this;
        description.release(&state);
    }
    destroy(this);
    return RESULT_OK;
}

// Connections by list position; a walk, as units have few connections.
DSPConnectionI* DSPI::inputConnection(int i) const
{
    int k = 0;
    for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next, ++k)
        if (k == i)
            return fromInputNode(n);
    return nullptr;
}

// The i-th output connection, or null past the end.
DSPConnectionI* DSPI::outputConnection(int i) const
{
    int k = 0;
    for (LinkedListNode* n = outputHead.next; n != &outputHead; n = n->next, ++k)
        if (k == i)
            return static_cast<DSPConnectionI*>(n->data);
    return nullptr;
}

// The unit behind the i-th input connection.
DSPI* DSPI::input(int i) const
{
    DSPConnectionI* c = inputConnection(i);
    return c ? c->inputUnit : nullptr;
}

// The unit the i-th output connection leads to.
DSPI* DSPI::output(int i) const
{
    DSPConnectionI* c = outputConnection(i);
    return c ? c->outputUnit : nullptr;
}

// True when u feeds this unit directly.
bool DSPI::hasInput(const DSPI* u) const
{
    for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next)
        if (fromInputNode(n)->inputUnit == u)
            return true;
    return false;
}

bool DSPI::checkLinks(const char** reason) const
{
    auto fail = [reason](const char* text) {
        if (reason)
            *reason = text;
        return false;
    };
    // A unit has few links; the limit only stops a circle that misses its head.
    constexpr int kLinkLimit = 1 << 20;
    int n = 0;
    if (!inputHead.checkList(kLinkLimit, &n) || n != inputCount)
        return fail("a unit's input list's links disagree or its count is off");
    for (const LinkedListNode* p = inputHead.next; p != &inputHead; p = p->next) {
        const auto* c = static_cast<const DSPConnectionI*>(p->data);
        if (!c || &c->inputNode != p || c->outputUnit != this || !c->inputUnit)
            return fail("a unit's input list holds a connection that does not lead into it");
    }
    if (!outputHead.checkList(kLinkLimit, &n) || n != outputCount)
        return fail("a unit's output list's links disagree or its count is off");
    for (const LinkedListNode* p = outputHead.next; p != &outputHead; p = p->next) {
        const auto* c = static_cast<const DSPConnectionI*>(p->data);
        if (!c || &c->outputNode != p || c->inputUnit != this || !c->outputUnit)
            return fail("a unit's output list holds a connection that does not come from it");
    }
    return true;
}

// Queued, so a mixer pass never sees a half-made link.
Result DSPI::addInput(DSPI* target, DSPConnectionI** connection, bool checkLoop)
{
    if (!system)
        return ERR_UNINITIALIZED;
    return addInputQueued(target, checkLoop, nullptr, connection);
}

// The connection is taken from the pool now (so the caller can set its levels at once), and
// linked when the request is applied. A template copies another connection's levels.
Result DSPI::addInputQueued(DSPI* target, bool checkLoop, const DSPConnectionI* templ, DSPConnectionI** out)
{
    if (out)
        *out = nullptr;
    if (!target)
        return ERR_INVALID_PARAM;
    if (!system)
        return ERR_UNINITIALIZED;
    // A unit of kind 8 takes only inputs that have no other output, and kind 6 can never be an input.
    if ((kind == 8 && target->outputCount > 0) || target->kind == 6)
        return ERR_DSP_CONNECTION;
    DSPConnectionI* c = nullptr;
    {
        CriticalSectionLock lock(system->connectionLock());
        Result r = system->dspConnectionPool().alloc(&c);
        if (r != RESULT_OK)
            return r;
        if (templ)
            c->copyLevels(*templ);
        else
            c->reset();
    }
    const DSPRequestKind request = checkLoop ? DSP_REQUEST_ADD_INPUT_CHECKED : DSP_REQUEST_ADD_INPUT;
    Result r = system->queueDSPConnectionRequest(request, this, target, c);
    if (r != RESULT_OK) {
        CriticalSectionLock lock(system->connectionLock());
        system->dspConnectionPool().free(c);
        return r;
    }
    if (out)
        *out = c;
    return RESULT_OK;
}

// Queues the cut of the link from target (all links when target is null). The pending flag makes
// the mixer skip the input until the cut is applied.
Result DSPI::disconnectFrom(DSPI* target, DSPConnectionI* connection)
{
    if (!system)
        return ERR_UNINITIALIZED;
    (target ? target : this)->setFlag(FLAG_DISCONNECT_PENDING, true);
    return system->queueDSPConnectionRequest(DSP_REQUEST_DISCONNECT, this, target, connection);
}

// Queues the removal of all inputs, all outputs, or both.
Result DSPI::disconnectAll(bool ins, bool outs)
{
    if (!ins && !outs)
        return RESULT_OK;
    if (!system)
        return ERR_UNINITIALIZED;
    // A unit losing its outputs is marked, so the mixer stops reading it at once.
    if (outs)
        setFlag(FLAG_DISCONNECT_PENDING, true);
    const DSPRequestKind request = ins && outs ? DSP_REQUEST_DISCONNECT_ALL
                                               : (ins ? DSP_REQUEST_DISCONNECT_INPUTS : DSP_REQUEST_DISCONNECT_OUTPUTS);
    return system->queueDSPConnectionRequest(request, this, nullptr);
}

// Queues the insertion of unit between this unit and its input at index; with chain, a run of
// inserted units below unit moves with it.
Result DSPI::insertInputBetweenQueued(DSPI* unit, int index, bool chain, DSPConnectionI** out)
{
    if (out)
        *out = nullptr;
    if (!unit)
        return ERR_INVALID_PARAM;
    if (!system)
        return ERR_UNINITIALIZED;
    // The connection is taken from the pool now, so the queued insert cannot fail for memory.
    DSPConnectionI* c = nullptr;
    {
        CriticalSectionLock lock(system->connectionLock());
        Result r = system->dspConnectionPool().alloc(&c);
        if (r != RESULT_OK)
            return r;
        c->reset();
    }
    unit->setFlag(FLAG_INSERTED, true);
    const DSPRequestKind request = chain ? DSP_REQUEST_INSERT_CHAIN : DSP_REQUEST_INSERT;
    Result r = system->queueDSPConnectionRequest(request, this, unit, c, index);
    if (r == RESULT_OK && out)
        *out = c;
    return r;
}

// Queues a call of the unit's update, run by the mixer between blocks.
Result DSPI::requestUpdate()
{
    if (!system)
        return ERR_UNINITIALIZED;
    return system->queueDSPConnectionRequest(DSP_REQUEST_UPDATE, this, nullptr);
}

// Recursion is bounded: a depth past 4096 is taken as a cycle rather than risk the stack.
bool DSPI::upstreamOf(const DSPI* target, int depth) const
{
    // Is this unit reachable from target's inputs (or target itself)?
    if (target == this)
        return true;
    if (depth > 4096)
        return true; // deeper than any real network: treat as a cycle
    for (LinkedListNode* n = target->inputHead.next; n != &target->inputHead; n = n->next)
        if (upstreamOf(fromInputNode(n)->inputUnit, depth + 1))
            return true;
    return false;
}

// A unit without its own buffer writes into the system's shared buffer of its level.
void DSPI::pointAtLevelBuffer()
{
    if (ownBuffer || !system || level < 0)
        return;
    float* shared = nullptr;
    if (system->levelBuffer(level, &shared) == RESULT_OK)
        outputBuffer = shared;
}

// Sets the depth of a unit below the sound card (0) and of everything under it; units at one
// depth share one scratch buffer, so a unit must sit deeper than every unit that reads it. A depth
// of kMaxLevel or more is refused and reported to the system's callback.
Result DSPI::updateTreeLevel(int newLevel)
{
    if (outputCount > 1 && newLevel < level)
        return RESULT_OK; // a unit read by several outputs keeps its deeper level
    if (newLevel >= kMaxLevel) {
        if (system)
            system->callCallback(SYSTEM_CALLBACK_BADDSPLEVEL, this, nullptr);
        return ERR_DSP_CONNECTION;
    }
    level = newLevel;
    if (system) {
        float* shared;
        Result r = system->levelBuffer(level, &shared);
        if (r != RESULT_OK)
            return r;
    }
    for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next) {
        Result r = fromInputNode(n)->inputUnit->updateTreeLevel(level + 1);
        if (r != RESULT_OK)
            return r;
    }
    pointAtLevelBuffer();
    return RESULT_OK;
}

// Runs under the connection lock. The new input's subtree moves one level below this unit, and
// an input that now feeds several outputs gets a buffer of its own, since its block must survive
// until every output has read it.
Result DSPI::addInputInternal(DSPI* target, bool checkLoop, DSPConnectionI* c, DSPConnectionI** out)
{
    if (out)
        *out = nullptr;
    if (!target)
        return ERR_INVALID_PARAM;
    if ((kind == 8 && target->outputCount > 0) || target->kind == 6) {
        if (c && system)
            system->dspConnectionPool().free(c);
        return ERR_DSP_CONNECTION;
    }
    if (checkLoop && upstreamOf(target, 0)) {
        if (c && system)
            system->dspConnectionPool().free(c);
        if (system)
            system->callCallback(SYSTEM_CALLBACK_BADDSPCONNECTION, this, target);
        return ERR_DSP_CONNECTION;
    }
    bool fresh = false;
    if (!c) {
        if (!system)
            return ERR_UNINITIALIZED;
        Result r = system->dspConnectionPool().alloc(&c);
        if (r != RESULT_OK)
            return r;
        fresh = true;
    }
    c->inputNode.data = c;
    c->outputNode.data = c;
    c->inputNode.addToTail(inputHead);
    ++inputCount;
    c->outputNode.addToTail(target->outputHead);
    ++target->outputCount;
    c->inputUnit = target;
    c->outputUnit = this;
    if (fresh)
        c->reset();
    VSK_ASSERT(checkLinks() && target->checkLinks(), "a link made leaves a unit's connection lists broken");
    if (level >= 0 && target->updateTreeLevel(level + 1) == RESULT_OK) // a bad level is reported; the connection stays
        VSK_ASSERT(target->level > level, "an input sits no deeper than a unit that reads it");
    pointAtLevelBuffer();
    if (target->outputCount > 1 && !target->ownBuffer && system) {
        uint32_t block = 0;
        system->getDSPBufferSize(&block, nullptr);
        uint64_t bytes = uint64_t(std::max(system->outputChannels(), system->maxInputChannels())) * block * 4u + 16u;
        target->ownBuffer = SONO_CALLOC(bytes);
        target->ownBufferSize = uint32_t(bytes);
        if (!target->ownBuffer)
            return ERR_MEMORY;
        target->outputBuffer = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(target->ownBuffer) + 15) & ~uintptr_t(15));
    }
    if (out)
        *out = c;
    return RESULT_OK;
}

// Takes a connection out of both units' lists and returns it to the pool. An input left with one
// output no longer needs its own buffer and goes back to its level's shared one.
void DSPI::unlinkConnection(DSPConnectionI* c)
{
    VSK_ASSERT(c->outputUnit == this, "a connection cut from a unit it does not lead into");
    DSPI* in = c->inputUnit;
    c->inputNode.removeNode();
    c->inputNode.data = c;
    --inputCount;
    if (in) {
        c->outputNode.removeNode();
        c->outputNode.data = c;
        --in->outputCount;
        if (in->ownBuffer && in->outputCount <= 1) {
            SONO_FREE(in->ownBuffer);
            in->ownBuffer = nullptr;
            in->outputBuffer = nullptr;
            in->pointAtLevelBuffer();
        }
    }
    if (system)
        system->dspConnectionPool().free(c);
    else
        c->inputUnit = c->outputUnit = nullptr;
    VSK_ASSERT(checkLinks() && (!in || in->checkLinks()), "a link cut leaves a unit's connection lists broken");
}

// Cuts the link from target (the first one, when no connection is named); null target cuts all.
// A connection already unlinked is no error.
Result DSPI::disconnectFromInternal(DSPI* target, DSPConnectionI* c)
{
    if (!target)
        return disconnectAllInternal(true, true);
    if (!c) {
        for (LinkedListNode* n = inputHead.next; n != &inputHead && !c; n = n->next)
            if (fromInputNode(n)->inputUnit == target)
                c = fromInputNode(n);
        if (!c)
            return ERR_DSP_NOTFOUND;
    }
    if (!c->inputUnit && !c->outputUnit)
        return RESULT_OK;
    unlinkConnection(c);
    return RESULT_OK;
}

// Cuts every input and/or output link; outputs are cut from the other side, as they are that
// unit's inputs.
Result DSPI::disconnectAllInternal(bool ins, bool outs)
{
    Result first = RESULT_OK;
    if (ins)
        while (inputCount > 0) {
            DSPConnectionI* c = inputConnection(0);
            if (!c)
                break;
            unlinkConnection(c);
        }
    if (outs)
        while (outputCount > 0) {
            DSPConnectionI* c = outputConnection(0);
            if (!c || !c->outputUnit)
                break;
            Result r = c->outputUnit->disconnectFromInternal(this, c);
            if (r != RESULT_OK && first == RESULT_OK)
                first = r;
        }
    return first;
}

// Applies a queued insertion: unit (and with chain the inserted run under it) goes between this
// unit and its input at index, which then feeds the end of the run.
Result DSPI::insertInputBetween(DSPI* unit, int index, bool chain, DSPConnectionI* c)
{
    if (unit->hasFlag(FLAG_INSERTED) && (unit->inputCount || unit->outputCount)) {
        // Moved from another place: keep the chain, cut it from its old output and
        // from its old source, or that source would play on through the new place.
        unit->disconnectAllInternal(false, true);
        DSPI* end = unit;
        while (end->inputCount && end->input(0)->hasFlag(FLAG_INSERTED))
            end = end->input(0);
        end->disconnectAllInternal(true, false);
    } else {
        unit->disconnectAllInternal(true, true);
    }
    DSPI* previous = input(index);
    if (previous)
        disconnectFromInternal(previous, nullptr);
    Result r = addInputInternal(unit, false, c, nullptr);
    DSPI* end = unit;
    if (chain)
        while (end->inputCount && end->input(0)->hasFlag(FLAG_INSERTED))
            end = end->input(0);
    if (previous && r == RESULT_OK)
        r = end->addInputInternal(previous, false, nullptr, nullptr);
    return r;
}

// Takes the unit out of the network: an inserted unit with one input and one output is bridged
// over, so the chain it sat in keeps playing; any other unit just loses all its links.
Result DSPI::removeInternal()
{
    if (hasFlag(FLAG_INSERTED) && inputCount == 1 && outputCount == 1) {
        setFlag(FLAG_ACTIVE, false);
        DSPI* in = input(0);
        DSPI* out = output(0);
        disconnectAllInternal(true, true);
        out->addInputInternal(in, false, nullptr, nullptr);
        setFlag(FLAG_INSERTED, false);
        return RESULT_OK;
    }
    if (hasFlag(FLAG_INSERTED) && inputCount == 0 && outputCount == 0)
        return RESULT_OK;
    setFlag(FLAG_INSERTED, false);
    return disconnectAllInternal(true, true);
}

// With lock, the queued requests are applied first, so the count includes them.
Result DSPI::getNumInputs(int* count, bool lock)
{
    if (!count)
        return ERR_INVALID_PARAM;
    if (lock && system)
        system->flushDSPConnectionRequests(true);
    *count = inputCount;
    return RESULT_OK;
}

Result DSPI::getNumOutputs(int* count, bool lock)
{
    if (!count)
        return ERR_INVALID_PARAM;
    if (lock && system)
        system->flushDSPConnectionRequests(true);
    *count = outputCount;
    return RESULT_OK;
}

Result DSPI::getInput(int index, DSPI** unit, DSPConnectionI** connection, bool lock)
{
    if (lock && system)
        system->flushDSPConnectionRequests(true);
    CriticalSectionLock guard(lock && system ? system->connectionLock() : nullptr);
    if (index < 0 || index >= inputCount)
        return ERR_INVALID_PARAM;
    DSPConnectionI* c = inputConnection(index);
    if (!c)
        return ERR_INTERNAL;
    if (unit)
        *unit = c->inputUnit;
    if (connection)
        *connection = c;
    return RESULT_OK;
}

Result DSPI::getOutput(int index, DSPI** unit, DSPConnectionI** connection, bool lock)
{
    if (lock && system)
        system->flushDSPConnectionRequests(true);
    CriticalSectionLock guard(lock && system ? system->connectionLock() : nullptr);
    if (index < 0 || index >= outputCount)
        return ERR_INVALID_PARAM;
    DSPConnectionI* c = outputConnection(index);
    if (!c)
        return ERR_INTERNAL;
    if (unit)
        *unit = c->outputUnit;
    if (connection)
        *connection = c;
    return RESULT_OK;
}

// Clamped to the parameter's range when the description gives one.
Result DSPI::setParameter(int index, float value)
{
    if (!description.setParameter)
        return ERR_UNSUPPORTED;
    if (index < 0 || index >= description.numParameters)
        return ERR_INVALID_PARAM;
    if (std::isnan(value)) // passes every clamp: refused before an effect turns it into a length
        return ERR_INVALID_PARAM;
    if (description.paramDesc)
        value = clampf(value, description.paramDesc[index].min, description.paramDesc[index].max);
    return description.setParameter(&state, index, value);
}

// The effect writes its value's text into a 16-character buffer; the caller's copy is cut to fit.
Result DSPI::getParameter(int index, float* value, char* text, int textLength)
{
    if (!description.getParameter)
        return ERR_UNSUPPORTED;
    if (index < 0 || index >= description.numParameters)
        return ERR_INVALID_PARAM;
    float v = 0.0f;
    char buffer[17] = {};
    Result r = description.getParameter(&state, index, &v, buffer);
    if (value)
        *value = v;
    if (text && textLength > 0)
        SONO_strncpy(text, buffer, textLength < 16 ? textLength : 16);
    return r;
}

Result DSPI::getNumParameters(int* count) const
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = description.numParameters;
    return RESULT_OK;
}

Result DSPI::getParameterInfo(int index, char* name, char* label, char* text, int textLength, float* min, float* max) const
{
    if (index < 0 || index >= description.numParameters || !description.paramDesc)
        return ERR_INVALID_PARAM;
    const DSPParameterDesc& row = description.paramDesc[index];
    if (name)
        std::memcpy(name, row.name, sizeof row.name);
    if (label)
        std::memcpy(label, row.label, sizeof row.label);
    if (text && textLength > 0) {
        const char* from = row.description ? row.description : "";
        int n = 0;
        for (; n < textLength - 1 && from[n]; ++n)
            text[n] = from[n];
        text[n] = 0;
    }
    if (min)
        *min = row.min;
    if (max)
        *max = row.max;
    return RESULT_OK;
}

Result DSPI::showConfigDialog(void* window, bool show)
{
    return description.config ? description.config(&state, window, show ? 1 : 0) : ERR_UNSUPPORTED;
}

Result DSPI::getInfo(char* name, uint32_t* version, int* channels, int* configWidth, int* configHeight) const
{
    if (name)
        std::memcpy(name, description.name, sizeof description.name);
    if (version)
        *version = description.version;
    if (channels)
        *channels = description.channels;
    if (configWidth)
        *configWidth = description.configWidth;
    if (configHeight)
        *configHeight = description.configHeight;
    return RESULT_OK;
}

Result DSPI::setTargetFrequency(int frequency)
{
    targetFrequency = frequency;
    return RESULT_OK;
}

Result DSPI::getTargetFrequency(int* frequency) const
{
    if (!frequency)
        return ERR_INVALID_PARAM;
    *frequency = targetFrequency;
    return RESULT_OK;
}

// Defaults a channel takes when this unit plays as a sound: checked and clamped as a sound's are.
Result DSPI::setDefaults(float frequency, float volume, float pan, int priority)
{
    PlaybackDefaults d;
    d.set(frequency, volume, pan, priority);
    defaultFrequency = d.frequency;
    defaultVolume = d.volume;
    defaultPan = d.pan;
    defaultPriority = d.priority;
    return RESULT_OK;
}

Result DSPI::getDefaults(float* frequency, float* volume, float* pan, int* priority) const
{
    PlaybackDefaults{defaultFrequency, defaultVolume, defaultPan, defaultPriority}.get(frequency, volume, pan, priority);
    return RESULT_OK;
}

// The buffer this unit writes its output into: its own, else its level's shared one, else (a unit
// not under the sound card, read by hand) one allocated on first use. Aligned to 16 bytes.
float* DSPI::ownOutput()
{
    if (outputBuffer || !system)
        return outputBuffer;
    if (level >= 0) {
        system->levelBuffer(level, &outputBuffer);
        return outputBuffer;
    }
    // Not under the sound card: no level to share a buffer with.
    uint32_t block = 0;
    system->getDSPBufferSize(&block, nullptr);
    uint64_t bytes = uint64_t(std::max(system->outputChannels(), system->maxInputChannels())) * block * 4u + 16u;
    ownBuffer = SONO_CALLOC(bytes);
    ownBufferSize = uint32_t(bytes);
    if (ownBuffer)
        outputBuffer = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(ownBuffer) + 15) & ~uintptr_t(15));
    return outputBuffer;
}

// The ring is swapped in under the mixer lock.
Result DSPI::startBuffering(int channels)
{
    if (history)
        return RESULT_OK;
    if (channels <= 0)
        return ERR_INVALID_PARAM;
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    float* ring = nullptr;
    Result r = system ? system->historyPool().alloc(&ring, channels)
                      : (ring = static_cast<float*>(SONO_CALLOC(sizeof(float) * kHistoryFrames * size_t(channels))))
                          ? RESULT_OK : ERR_MEMORY;
    if (r != RESULT_OK)
        return r;
    history = ring;
    historyChannels = channels;
    historyPosition = 0;
    return RESULT_OK;
}

void DSPI::freeHistory()
{
    if (!history)
        return;
    CriticalSectionLock lock(system ? system->mixerLock() : nullptr);
    if (system)
        system->historyPool().free(history);
    else
        SONO_FREE(history);
    history = nullptr;
    historyChannels = 0;
    historyPosition = 0;
}

// Appends a block to the history ring, wrapping at its end. Channels the block lacks are written
// as silence; a null block (an idle unit) writes silence.
void DSPI::writeHistory(const float* block, int channels, uint32_t length)
{
    if (!history)
        return;
    VSK_ASSERT(historyPosition < kHistoryFrames && historyChannels > 0, "the history ring's write position is off its ring");
    int n = channels < historyChannels ? channels : historyChannels;
    uint32_t done = 0;
    while (done < length) {
        uint32_t piece = length - done;
        if (piece > kHistoryFrames - historyPosition)
            piece = kHistoryFrames - historyPosition;
        for (uint32_t f = 0; f < piece; ++f)
            for (int c = 0; c < historyChannels; ++c)
                history[(historyPosition + f) * uint32_t(historyChannels) + uint32_t(c)] =
                    (block && c < n) ? block[(done + f) * uint32_t(channels) + uint32_t(c)] : 0.0f;
        done += piece;
        historyPosition += piece;
        if (historyPosition == kHistoryFrames)
            historyPosition = 0;
    }
}

namespace {

// Whether an input must go through the mix rather than pass its block on as it is. A
// pass-through finishes any level ramp at once, as it has none to play out.
// A single input with unity levels, no volume change and a matching channel count is passed on
// without copying.
inline bool inputNeedsMix(const DSPI& unit, bool manyInputs, DSPConnectionI* c, int n, int C, bool* levelsSet, float* volume)
{
    DSPConnectionI::Guard guard(*c); // callers may be changing the levels
    // Default levels made for another channel count are made again for this one.
    const bool staleDefault = c->defaultInputs && c->defaultInputs != n;
    *levelsSet = c->levelsSet && !staleDefault;
    *volume = c->volume;
    const bool needMix = manyInputs || staleDefault || c->volume != 1.0f || (unit.kind == 6 && n != C) ||
                         (*levelsSet && c->checkUnity(n, C) != RESULT_OK) ||
                         (unit.description.read && unit.description.channels && unit.description.channels != n);
    if (!needMix && c->rampLeft) {
        for (int j = 0; j < c->rows; ++j)
            for (int k = 0; k < c->width; ++k) {
                c->current[j][k] = c->volume * c->target[j][k];
                c->step[j][k] = 0.0f;
            }
        c->rampLeft = 0;
    }
    return needMix;
}

// An input whose levels were never set: unity when it matches the output, else centred, for
// the input's channel count of this block.
void setDefaultLevels(DSPConnectionI* c, int n, int C, float volume, int speakerMode)
{
    if ((n == C || n == 0) && volume == 1.0f)
        c->setUnity();
    else
        c->setPan(0.0f, C, n, speakerMode);
    DSPConnectionI::Guard guard(*c);
    c->levelsSet = 1;
    c->defaultInputs = int16_t(n);
}

// A unit read by several outputs keeps its block in its own buffer for the rest of the tick.
void keepForOutputs(float* buffer, bool mixed, float** current, int count, uint32_t len, int C)
{
    if (mixed || *current == buffer)
        return;
    if (*current)
        std::memcpy(buffer, *current, sizeof(float) * size_t(len) * size_t(count));
    else
        std::memset(buffer, 0, sizeof(float) * size_t(len) * size_t(C));
    *current = buffer;
}

} // namespace

// The unit's own effect: its input is the mixed or passed-through block, moved into the
// system's mix buffer when it would overlap the output (silence when the unit is idle).
// ERR_MEMORY when there is no mix buffer; the effect's own result goes to *effectResult.
// n: the effect's channel count (its own, else the block's, else the output's).
Result DSPI::runEffect(float* buffer, float** current, int* count, uint32_t len, int C, Result* effectResult)
{
    int n = description.channels ? description.channels : (*count ? *count : C);
    float* input = *current;
    if (!input || input == buffer) {
        input = system ? static_cast<float*>(system->mixBuffer()) : nullptr;
        if (!input)
            return ERR_MEMORY;
        if (*current && *count == n)
            std::memcpy(input, *current, sizeof(float) * size_t(len) * size_t(n));
        else
            std::memset(input, 0, sizeof(float) * size_t(len) * size_t(n));
    } else if (*count != n) {
        std::memset(input, 0, sizeof(float) * size_t(len) * size_t(n));
    }
    if (hasFlag(FLAG_IDLE))
        std::memset(input, 0, sizeof(float) * size_t(len) * size_t(n));
    *effectResult = description.read(&state, input, buffer, len, n, n);
    *current = buffer;
    *count = n;
    setFlag(FLAG_IDLE, false);
    return RESULT_OK;
}

namespace {
// The whole time of the unit reads that ended on this thread, for the reads around them.
// Thread-local, as each mixer thread times its own reads.
thread_local uint64_t tReadNanos = 0;

uint64_t nowNanos()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
} // namespace

// Times a unit's read when the system profiles. Nested reads are subtracted so each unit's time
// is its own (INCLUSIVE keeps them). On the way out the block's peaks are measured for the profiler.
DSPI::ProfiledRead::ProfiledRead(DSPI& unit, Mode mode, float* const* block, const int* channels,
                                 const uint32_t* length)
    : unit_(unit), mode_(mode), block_(block), channels_(channels), length_(length)
{
    // The multi-input resampler's filter part is timed within its own read.
    on_ = unit.system && (unit.system->initFlags() & INIT_PROFILER) && !(mode == FILTER && unit.kind == 8);
    if (!on_)
        return;
    start_ = nowNanos();
    innerBefore_ = tReadNanos;
}

DSPI::ProfiledRead::~ProfiledRead()
{
    if (!on_)
        return;
    const uint64_t elapsed = nowNanos() - start_;
    const uint64_t inner = tReadNanos - innerBefore_;
    tReadNanos = innerBefore_ + elapsed;
    unit_.runningNanos += mode_ == INCLUSIVE ? elapsed : (elapsed > inner ? elapsed - inner : 0);
    if (mode_ == FILTER && unit_.system->soundCardUnit() == &unit_)
        return;
    const float* block = *block_;
    const int channels = block ? *channels_ : 0;
    peakMeter(block, channels, block ? *length_ : 0, unit_.peakCodes);
    unit_.meterChannels = channels;
    unit_.blockMicros = uint16_t(std::min<uint64_t>(unit_.runningNanos / 1000u, 0xFFFFu));
    unit_.runningNanos = 0;
}

// A unit already read this tick by another output hands out its kept block; else
// each active input is read (recursively) and passed through, when it needs no levels, or mixed
// into this unit's buffer; the unit's own effect runs over the result, and a unit with several
// outputs keeps the block for them.
Result DSPI::readInternal(float** out, int* outChannels, uint32_t* length, int speakerMode, int C, uint32_t tick)
{
    // The read is at most one DSP block.
    uint32_t blockLength = 0;
    if (system)
        system->getDSPBufferSize(&blockLength, nullptr);
    if (blockLength && *length > blockLength)
        *length = blockLength;
    uint32_t len = *length;
    setFlag(FLAG_IDLE, true);
    *out = nullptr;
    *outChannels = 0;
    // A unit already read this tick hands out what it kept instead of running again.
    if (lastTick.load() == tick && outputCount > 1) {
        *out = outputBuffer;
        *outChannels = cachedChannels;
        setFlag(FLAG_IDLE, false);
        return RESULT_OK;
    }
    ProfiledRead profile(*this, ProfiledRead::FILTER, out, outChannels, length);
    float* buffer = ownOutput();
    Result firstError = RESULT_OK;
    bool mixed = false;
    float* current = nullptr;
    int count = 0;
    for (LinkedListNode* node = inputHead.next; node != &inputHead; node = node->next) {
        DSPConnectionI* c = fromInputNode(node);
        DSPI* u = c->inputUnit;
        // Inactive, finished and to-be-cut inputs are skipped and marked idle.
        if (!u->hasFlag(FLAG_ACTIVE) || u->hasFlag(FLAG_FINISHED) || u->hasFlag(FLAG_DISCONNECT_PENDING)) {
            u->setFlag(FLAG_IDLE, true);
            continue;
        }
        float* b = nullptr;
        int n = 0;
        uint32_t got = len;
        Result r = u->readInternal(&b, &n, &got, speakerMode, C, tick);
        VSK_ASSERT(got <= len, "an input's read grew the length; the mix below reads got frames");
        u->lastTick = tick;
        if (r != RESULT_OK) {
            firstError = r;
            break;
        }
        if (u->hasFlag(FLAG_IDLE))
            continue;
        setFlag(FLAG_IDLE, false);
        bool levelsSet;
        float volume;
        if (!inputNeedsMix(*this, inputCount > 1, c, n, C, &levelsSet, &volume)) {
            current = b;
            count = n;
            continue;
        }
        if (!levelsSet)
            setDefaultLevels(c, n, C, volume, speakerMode);
        if (!buffer)
            return ERR_MEMORY;
        if (!mixed) {
            std::memset(buffer, 0, sizeof(float) * size_t(len) * size_t(C));
            mixed = true;
        }
        c->mix(buffer, b, C, n, got);
    }
    if (mixed) {
        current = buffer;
        count = C;
    }
    // A bypassed unit passes its input on as it is.
    if (description.read && !hasFlag(FLAG_BYPASS) && buffer) {
        Result r = RESULT_OK;
        if (runEffect(buffer, &current, &count, len, C, &r) != RESULT_OK)
            return ERR_MEMORY;
        if (r != RESULT_OK && firstError == RESULT_OK)
            firstError = r;
    }
    if (outputCount > 1 && kind != 8 && buffer) {
        keepForOutputs(buffer, mixed, &current, count, len, C);
        cachedChannels = count;
        setFlag(FLAG_IDLE, false);
    }
    if (history)
        writeHistory(current, count ? count : C, len);
    *out = current;
    *outChannels = count;
    return firstError;
}

void DSPI::peakMeter(const float* block, int channels, uint32_t length, uint8_t codes[10])
{
    std::memset(codes, 0, 10);
    if (!block || channels <= 0)
        return;
    int n = channels < 16 ? channels : 16;
    float peak[16] = {};
    // Every frame of the block: the interleaved values are length x channels.
    for (uint32_t f = 0; f < length; ++f) {
        const float* frame = block + size_t(f) * size_t(channels);
        for (int c = 0; c < n; ++c)
            if (std::fabs(frame[c]) > peak[c])
                peak[c] = std::fabs(frame[c]);
    }
    for (int c = 0; c < n; ++c) {
        uint32_t code;
        if (peak[c] <= 0.00002f)
            code = 0;
        else if (peak[c] > 1.0f)
            code = 31;
        else {
            int v = int(0.5f - 20.0f * std::log10(peak[c])) / 2;
            code = uint32_t(v < 1 ? 1 : (v > 30 ? 30 : v));
        }
        // Bit 5c counted from the least significant bit of the last byte.
        for (int b = 0; b < 5; ++b)
            if (code & (1u << b)) {
                int bit = c * 5 + b;
                codes[9 - bit / 8] |= uint8_t(1u << (bit % 8));
            }
    }
}

} // namespace SONO
