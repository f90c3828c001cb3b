// The public entry points of channels, channel groups, DSP units and reverbs the engine's binding
// calls: each checks its handle and forwards the call.
#include "audio/api/Sono.h"
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/system/UpdateThread.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/ReverbI.h"

#include <new>

// The entry points the engine's sound layer uses for groups, effect units, reverb zones, files and
// listeners.
namespace SONO {

namespace {

// The public handles are the engine's own objects: a cast, no table.
ChannelGroupI* groupOf(ChannelGroup* g) { return reinterpret_cast<ChannelGroupI*>(g); }
DSPI* unitOf(DSP* d) { return reinterpret_cast<DSPI*>(d); }
DSP* handleOf(DSPI* d) { return reinterpret_cast<DSP*>(d); }
ReverbI* zoneOf(Reverb* r) { return reinterpret_cast<ReverbI*>(r); }

Vector3 toVector(const float* v) { return Vector3{v[0], v[1], v[2]}; }

} // namespace

// Validates the system handle and names it s; returns the error when it is not a live system.
#define SONO_SYSTEM_CHECK()                              \
    UpdateThread::wait();                                \
    SystemI* s;                                          \
    Result r = SystemI::validate(this, &s);              \
    if (r != RESULT_OK)                                  \
        return r

// Files through the caller's callbacks, or the engine's own when the set is incomplete.
Result System::setFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read, FileSeekCallback seek,
                             FileAsyncReadCallback asyncRead, FileAsyncCancelCallback asyncCancel, int blockAlign)
{
    SONO_SYSTEM_CHECK();
    return s->setFileSystem(open, close, read, seek, asyncRead, asyncCancel, blockAlign);
}

// Makes a named group joined to the master group.
Result System::createChannelGroup(const char* name, ChannelGroup** group)
{
    SONO_SYSTEM_CHECK();
    if (!group)
        return ERR_INVALID_PARAM;
    ChannelGroupI* g = nullptr;
    r = s->createChannelGroup(name, &g);
    *group = reinterpret_cast<ChannelGroup*>(g);
    return r;
}

// One of the built-in effects by its type number.
Result System::createDSPByType(int type, DSP** unit)
{
    SONO_SYSTEM_CHECK();
    if (!unit)
        return ERR_INVALID_PARAM;
    DSPI* d = nullptr;
    r = s->createDSPByType(type, &d);
    *unit = handleOf(d);
    return r;
}

// Kind 2 is the zone the ambient reverb blends; its init puts it in the system's zone list.
Result System::createReverb(Reverb** reverb)
{
    SONO_SYSTEM_CHECK();
    if (!reverb)
        return ERR_INVALID_PARAM;
    *reverb = nullptr;
    void* p = SONO_CALLOC(sizeof(ReverbI));
    if (!p)
        return ERR_MEMORY;
    ReverbI* zone = new (p) ReverbI;
    if ((r = zone->init(s, true, 2)) != RESULT_OK) {
        zone->~ReverbI();
        SONO_FREE(p);
        return r;
    }
    *reverb = reinterpret_cast<Reverb*>(zone);
    return RESULT_OK;
}

// The ambient reverb, heard where no zone applies.
Result System::setReverbAmbientProperties(const ReverbProperties* properties)
{
    SONO_SYSTEM_CHECK();
    return s->setReverbAmbientProperties(properties);
}

// The number of listeners, 1 to 4.
Result System::set3DNumListeners(int count)
{
    SONO_SYSTEM_CHECK();
    return s->set3DNumListeners(count);
}

Result System::set3DListenerAttributes(int listener, const float* position, const float* velocity, const float* forward,
                                       const float* up)
{
    SONO_SYSTEM_CHECK();
    // Null vectors are left as they were.
    Vector3 p, v, f, u;
    if (position) p = toVector(position);
    if (velocity) v = toVector(velocity);
    if (forward) f = toVector(forward);
    if (up) u = toVector(up);
    return s->set3DListenerAttributes(listener, position ? &p : nullptr, velocity ? &v : nullptr,
                                      forward ? &f : nullptr, up ? &u : nullptr);
}

#undef SONO_SYSTEM_CHECK

// Channel handles are numbers: validated (stopped or stolen) before anything is done.
#define SONO_CHANNEL_CHECK()                             \
    UpdateThread::wait();                                \
    ChannelI* c;                                         \
    Result r = ChannelI::validate(handle, &c);           \
    if (r != RESULT_OK)                                  \
        return r

// Moves the channel to the group (null means the master group).
Result Channel::setChannelGroup(ChannelGroup* group)
{
    SONO_CHANNEL_CHECK();
    return c->setChannelGroup(groupOf(group));
}

// Position and velocity, as three floats each; null ones stay as they were.
Result Channel::set3DAttributes(const float* position, const float* velocity)
{
    SONO_CHANNEL_CHECK();
    return c->set3DAttributes(position, velocity);
}

Result Channel::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    SONO_CHANNEL_CHECK();
    return c->set3DMinMaxDistance(minDistance, maxDistance);
}

Result Channel::addDSP(DSP* unit)
{
    SONO_CHANNEL_CHECK();
    return c->addDSP(unitOf(unit), nullptr);
}

Result Channel::getCurrentDSP(DSP** unit)
{
    if (unit)
        *unit = nullptr;
    SONO_CHANNEL_CHECK();
    DSPI* d = nullptr;
    r = c->getCurrentDSP(unit ? &d : nullptr);
    if (unit)
        *unit = handleOf(d);
    return r;
}

Result Channel::getDSPHead(DSP** unit)
{
    if (unit)
        *unit = nullptr;
    SONO_CHANNEL_CHECK();
    if (!unit)
        return ERR_INVALID_PARAM;
    // Only a software voice has a unit chain.
    DSPI* head = nullptr;
    r = c->getDSPHead(&head);
    *unit = handleOf(head);
    return r;
}

#undef SONO_CHANNEL_CHECK

// Group, zone and unit handles are pointers the caller got from the engine; only null is refused.
#define SONO_GROUP_CHECK()                               \
    UpdateThread::wait();                                \
    ChannelGroupI* g = nullptr;                          \
    if (Result bad = ChannelGroupI::validate(groupOf(this), &g); bad != RESULT_OK) \
        return bad

// Frees the group (not the master); its channels and subgroups move to the master group.
Result ChannelGroup::release()
{
    SONO_GROUP_CHECK();
    return g->release();
}

// The group's volume, which scales every channel under it.
Result ChannelGroup::setVolume(float volume)
{
    SONO_GROUP_CHECK();
    return g->setVolume(volume);
}

// Pauses the group and every channel under it; true as the caller's own pause.
Result ChannelGroup::setPaused(bool paused)
{
    SONO_GROUP_CHECK();
    return g->setPausedInternal(paused, true);
}

// Mutes the group and every channel under it; true as the caller's own mute.
Result ChannelGroup::setMute(bool mute)
{
    SONO_GROUP_CHECK();
    return g->setMuteInternal(mute, true);
}

Result ChannelGroup::getPaused(bool* paused)
{
    if (paused)
        *paused = false;
    SONO_GROUP_CHECK();
    return g->getPaused(paused);
}

#undef SONO_GROUP_CHECK

// Zone handles, as groups: only null is refused.
#define SONO_ZONE_CHECK()                                \
    UpdateThread::wait();                                \
    ReverbI* z = zoneOf(this);                           \
    if (!z)                                              \
        return ERR_INVALID_HANDLE

// The zone's destructor leaves the zone list and frees its units.
Result Reverb::release()
{
    SONO_ZONE_CHECK();
    z->~ReverbI(); // leaves the zone list and frees its units
    SONO_FREE(z);
    return RESULT_OK;
}

// The zone's centre and the distances of full and no effect.
Result Reverb::set3DAttributes(const float* position, float minDistance, float maxDistance)
{
    SONO_ZONE_CHECK();
    if (!position)
        return ERR_INVALID_PARAM;
    return z->set3DAttributes(position, minDistance, maxDistance);
}

// New properties for the zone, taken at the next update.
Result Reverb::setProperties(const ReverbProperties* properties)
{
    SONO_ZONE_CHECK();
    if (!properties)
        return ERR_INVALID_PARAM;
    return z->setProperties(*properties);
}

// The zone's properties as last set.
Result Reverb::getProperties(ReverbProperties* properties)
{
    SONO_ZONE_CHECK();
    return properties ? z->getProperties(properties) : ERR_INVALID_PARAM;
}

// A zone switched off stops adding to the ambient blend.
Result Reverb::setActive(bool active)
{
    SONO_ZONE_CHECK();
    return z->setActive(active);
}

Result Reverb::get3DAttributes(float* position, float* minDistance, float* maxDistance)
{
    SONO_ZONE_CHECK();
    return z->get3DAttributes(position, minDistance, maxDistance);
}

Result Reverb::getActive(bool* active)
{
    if (active)
        *active = false;
    SONO_ZONE_CHECK();
    return active ? z->getActive(active) : ERR_INVALID_PARAM;
}

#undef SONO_ZONE_CHECK

// Unit handles, as groups: a pointer the caller got; only null is refused.
#define SONO_UNIT_CHECK()                                \
    UpdateThread::wait();                                \
    DSPI* d = nullptr;                                   \
    if (Result bad = DSPI::validate(unitOf(this), &d); bad != RESULT_OK) \
        return bad

// Entries whose out value is cleared before the handle is checked.
#define SONO_UNIT_GET(out, zero)                         \
    if (out)                                             \
        *out = zero;                                     \
    SONO_UNIT_CHECK();                                   \
    if (!out)                                            \
        return ERR_INVALID_PARAM

// Disconnects and frees the unit.
Result DSP::release()
{
    SONO_UNIT_CHECK();
    return d->release();
}

// Makes the target an input of this unit, through the connection-request queue.
Result DSP::addInput(DSP* target)
{
    SONO_UNIT_CHECK();
    return d->addInput(unitOf(target), nullptr);
}

// Removes the connection between this unit and the target, whichever side it is on.
Result DSP::disconnectFrom(DSP* target)
{
    SONO_UNIT_CHECK();
    return d->disconnectFrom(unitOf(target));
}

Result DSP::getInput(int index, DSP** unit)
{
    SONO_UNIT_GET(unit, nullptr);
    DSPI* in = nullptr;
    Result r = d->getInput(index, &in, nullptr, true);
    *unit = handleOf(in);
    return r;
}

// Parameter sets and gets go straight to the unit's description.
Result DSP::setParameter(int index, float value)
{
    SONO_UNIT_CHECK();
    return d->setParameter(index, value);
}

Result DSP::getParameter(int index, float* value)
{
    SONO_UNIT_GET(value, 0.0f);
    return d->getParameter(index, value, nullptr, 0);
}

Result DSP::getType(int* type)
{
    SONO_UNIT_GET(type, 0);
    *type = d->description.type;
    return RESULT_OK;
}

Result DSP::setActive(bool active)
{
    SONO_UNIT_CHECK();
    d->setFlag(DSPI::FLAG_ACTIVE, active);
    return RESULT_OK;
}

Result DSP::setBypass(bool bypass)
{
    SONO_UNIT_CHECK();
    d->setFlag(DSPI::FLAG_BYPASS, bypass);
    return RESULT_OK;
}

Result DSP::getActive(bool* active)
{
    SONO_UNIT_GET(active, false);
    *active = d->hasFlag(DSPI::FLAG_ACTIVE);
    return RESULT_OK;
}

Result DSP::getBypass(bool* bypass)
{
    SONO_UNIT_GET(bypass, false);
    *bypass = d->hasFlag(DSPI::FLAG_BYPASS);
    return RESULT_OK;
}

Result DSP::getSystemObject(System** system)
{
    SONO_UNIT_GET(system, nullptr);
    SystemI* owner = nullptr;
    Result r = d->getSystemObject(&owner);
    *system = owner ? owner->handle() : nullptr;
    return r;
}

Result DSP::getNumParameters(int* count)
{
    SONO_UNIT_GET(count, 0);
    return d->getNumParameters(count);
}

Result DSP::getParameterInfo(int index, char* name, char* label, char* description, int descriptionLength, float* min,
                             float* max)
{
    SONO_UNIT_CHECK();
    return d->getParameterInfo(index, name, label, description, descriptionLength, min, max);
}

Result DSP::getInfo(char* name, uint32_t* version, int* channels, int* configWidth, int* configHeight)
{
    SONO_UNIT_CHECK();
    return d->getInfo(name, version, channels, configWidth, configHeight);
}

Result DSP::setTargetFrequency(int frequency)
{
    SONO_UNIT_CHECK();
    return d->setTargetFrequency(frequency);
}

Result DSP::getTargetFrequency(int* frequency)
{
    SONO_UNIT_GET(frequency, 0);
    return d->getTargetFrequency(frequency);
}

Result DSP::setUserData(void* data)
{
    SONO_UNIT_CHECK();
    return d->setUserData(data);
}

Result DSP::getUserData(void** data)
{
    SONO_UNIT_GET(data, nullptr);
    return d->getUserData(data);
}

Result DSP::setDefaults(float frequency, float volume, float pan, int priority)
{
    SONO_UNIT_CHECK();
    return d->setDefaults(frequency, volume, pan, priority);
}

Result DSP::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    SONO_UNIT_CHECK();
    return d->getDefaults(frequency, volume, pan, priority);
}

Result DSP::reset()
{
    SONO_UNIT_CHECK();
    return d->reset();
}

#undef SONO_UNIT_CHECK
#undef SONO_UNIT_GET

} // namespace SONO
