// Reverb instances: SFX reverb units with their property records, per-channel send records, the 3D
// zones and the blend of the zones' properties by distance.
#include "audio/dsp/ReverbI.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstring>

namespace SONO {

namespace {

// Instances are SFX reverb units; the unit's dry level is at its floor, so the instance adds
// only its reverb to the mix it feeds.
constexpr float kUnitDryLevel = -10000.0f; // the instance's unit passes on next to none of its input

template <class T>
T clampTo(T v, T low, T high)
{
    return v < low ? low : (v > high ? high : v);
}

// Parameter indices of the SFX reverb unit.
enum : int {
    UNIT_DRY = 0,
    UNIT_ROOM = 1,
    UNIT_ROOM_HF = 2,
    UNIT_ROOM_ROLLOFF = 3,
    UNIT_DECAY_TIME = 4,
    UNIT_DECAY_HF_RATIO = 5,
    UNIT_REFLECTIONS = 6,
    UNIT_REFLECTIONS_DELAY = 7,
    UNIT_REVERB = 8,
    UNIT_REVERB_DELAY = 9,
    UNIT_DIFFUSION = 10,
    UNIT_DENSITY = 11,
    UNIT_HF_REFERENCE = 12,
    UNIT_ROOM_LF = 13,
    UNIT_LF_REFERENCE = 14,
};

// Every field brought into its documented range; the reverb takes any values and plays these.
ReverbProperties clamped(const ReverbProperties& p)
{
    ReverbProperties c = p;
    c.environment = clampTo(p.environment, -1, 25);
    c.envSize = clampTo(p.envSize, 1.0f, 100.0f);
    c.envDiffusion = clampTo(p.envDiffusion, 0.0f, 1.0f);
    c.room = clampTo(p.room, -10000, 0);
    c.roomHF = clampTo(p.roomHF, -10000, 0);
    c.roomLF = clampTo(p.roomLF, -10000, 0);
    c.decayTime = clampTo(p.decayTime, 0.1f, 20.0f);
    c.decayHFRatio = clampTo(p.decayHFRatio, 0.1f, 2.0f);
    c.decayLFRatio = clampTo(p.decayLFRatio, 0.1f, 2.0f);
    c.reflections = clampTo(p.reflections, -10000, 1000);
    c.reflectionsDelay = clampTo(p.reflectionsDelay, 0.0f, 0.3f);
    c.reverb = clampTo(p.reverb, -10000, 2000);
    c.reverbDelay = clampTo(p.reverbDelay, 0.0f, 0.1f);
    c.echoTime = clampTo(p.echoTime, 0.075f, 0.25f);
    c.echoDepth = clampTo(p.echoDepth, 0.0f, 1.0f);
    c.modulationTime = clampTo(p.modulationTime, 0.04f, 4.0f);
    c.modulationDepth = clampTo(p.modulationDepth, 0.0f, 1.0f);
    c.airAbsorptionHF = clampTo(p.airAbsorptionHF, -100.0f, 0.0f);
    c.hfReference = clampTo(p.hfReference, 1000.0f, 20000.0f);
    c.lfReference = clampTo(p.lfReference, 20.0f, 1000.0f);
    c.roomRolloffFactor = clampTo(p.roomRolloffFactor, 0.0f, 10.0f);
    c.diffusion = clampTo(p.diffusion, 0.0f, 100.0f);
    c.density = clampTo(p.density, 0.0f, 100.0f);
    return c;
}

// 500 ln(scale x sum), truncated after adding a half; -10000 for a sum not above 0.
int blendedMillibels(float sum, float scale)
{
    if (!(sum > 0.0f))
        return -10000;
    return int(500.0f * std::log(scale * sum) + 0.5f);
}

} // namespace

// The "off" preset: no room (-10000 mB), a generic one second decay otherwise, so turning the
// room up gives a sensible reverb at once.
ReverbProperties ReverbProperties::off()
{
    ReverbProperties p{};
    p.instance = 0;
    p.environment = -1;
    p.envSize = 7.5f;
    p.envDiffusion = 1.0f;
    p.room = -10000;
    p.roomHF = -10000;
    p.roomLF = 0;
    p.decayTime = 1.0f;
    p.decayHFRatio = 1.0f;
    p.decayLFRatio = 1.0f;
    p.reflections = -2602;
    p.reflectionsDelay = 0.007f;
    p.reverb = 200;
    p.reverbDelay = 0.011f;
    p.echoTime = 0.25f;
    p.echoDepth = 0.0f;
    p.modulationTime = 0.25f;
    p.modulationDepth = 0.0f;
    p.airAbsorptionHF = -5.0f;
    p.hfReference = 5000.0f;
    p.lfReference = 250.0f;
    p.flags = 0x33F;
    return p;
}

// A channel's send record for an instance: no occlusion or exclusion, the default ratios, flagged
// for that instance only.
ReverbChannelRecord ReverbChannelRecord::defaults(int instance)
{
    ReverbChannelRecord r{};
    r.occlusionLFRatio = 0.25f;
    r.occlusionRoomRatio = 1.5f;
    r.occlusionDirectRatio = 1.0f;
    r.exclusionLFRatio = 1.0f;
    r.airAbsorptionFactor = 1.0f;
    r.flags = FLAG_DEFAULTS | (FLAG_INSTANCE0 << instance);
    return r;
}

ReverbI::~ReverbI() { release(); }

// ---- life ----

// Every instance is set to off over a 0xCC fill, which makes every field differ, so each is sent
// to the unit when one is made.
Result ReverbI::init(SystemI* system, bool is3D, int kind, bool systemOwned)
{
    release();
    system_ = system;
    kind_ = kind;
    channelCount_ = system ? system->numChannels() : 0;
    systemOwned_ = systemOwned;
    for (int i = 0; i < kInstances; ++i) {
        ReverbProperties p = ReverbProperties::off();
        p.instance = i;
        std::memset(&instances_[i].properties, 0xCC, sizeof(ReverbProperties)); // every field counts as changed
        Result r = setProperties(p);
        if (r != RESULT_OK)
            return r;
    }
    Result r = makeChannelRecords(0);
    if (r != RESULT_OK)
        return r;
    position_[0] = position_[1] = position_[2] = 0;
    minDistance_ = maxDistance_ = span_ = 0;
    is3D_ = is3D;
    if (is3D && system)
        system->addReverbZone(this);
    return RESULT_OK;
}

// One record per system channel, on the engine's heap, counted under the channel-record category.
Result ReverbI::makeChannelRecords(int instance)
{
    VSK_ASSERT(validInstance(instance), "channel records made for an instance that does not exist");
    Instance& in = instances_[instance];
    if (in.channels)
        return RESULT_OK;
    int count = channelCount_ > 0 ? channelCount_ : 1;
    in.channels = static_cast<ReverbChannelRecord*>(gGlobal->memory->calloc(
        uint32_t(sizeof(ReverbChannelRecord)) * uint32_t(count), __FILE__, __LINE__, kMemoryChannelRecords));
    if (!in.channels)
        return ERR_MEMORY;
    for (int c = 0; c < count; ++c)
        in.channels[c] = ReverbChannelRecord::defaults(instance);
    return RESULT_OK;
}

// Makes the instance's SFX reverb unit (and its channel records) once; the caller connects it.
Result ReverbI::createInstance(int instance)
{
    if (!validInstance(instance))
        return ERR_REVERB_INSTANCE;
    if (!system_)
        return ERR_INITIALIZATION;
    Result r = makeChannelRecords(instance);
    if (r != RESULT_OK)
        return r;
    Instance& in = instances_[instance];
    if (in.unit)
        return RESULT_OK;
    if ((r = system_->createDSPByType(DSP_TYPE_SFX_REVERB, &in.unit)) != RESULT_OK)
        return r;
    system_->noteReverbZoneChange();
    return in.unit->setParameter(UNIT_DRY, kUnitDryLevel);
}

// The unit is cut from the network (queued, so the mixer lets go of it first) and released; the
// channels' sends to it are forgotten.
Result ReverbI::releaseInstance(int instance)
{
    if (!validInstance(instance))
        return ERR_REVERB_INSTANCE;
    Instance& in = instances_[instance];
    if (!in.unit)
        return RESULT_OK;
    in.unit->disconnectAll(true, true); // queued: the mixer lets go of it first
    Result r = in.unit->release();
    in.unit = nullptr;
    if (in.channels)
        for (int c = 0; c < (channelCount_ > 0 ? channelCount_ : 1); ++c)
            in.channels[c].connection = nullptr;
    return r;
}

Result ReverbI::release()
{
    for (int i = 0; i < kInstances; ++i) {
        Instance& in = instances_[i];
        if (in.channels)
            SONO_FREE(in.channels);
        in.channels = nullptr;
        if (in.unit)
            in.unit->release();
        in.unit = nullptr;
    }
    removeNode();
    return RESULT_OK;
}

// ---- properties ----

// Stores the clamped properties and sends what changed to the unit. A system-owned reverb with no
// environment (-1) plays only while the system's reverb flag is on; switched off, its unit is
// reset so no old tail plays when it comes back.
Result ReverbI::setProperties(const ReverbProperties& p)
{
    if (!validInstance(p.instance))
        return ERR_REVERB_INSTANCE;
    Instance& in = instances_[p.instance];
    ReverbProperties before = in.properties;
    in.properties = clamped(p);
    if (!in.unit)
        return RESULT_OK;
    if (systemOwned_ && in.properties.environment == -1 && system_) {
        bool on = system_->reverbFlag();
        in.unit->setFlag(DSPI::FLAG_ACTIVE, on);
        if (!on)
            in.unit->reset();
    } else {
        in.unit->setFlag(DSPI::FLAG_ACTIVE, true);
    }
    return applyToUnit(in, before);
}

// Every field that changed goes to the unit, in the unit's parameter order.
Result ReverbI::applyToUnit(Instance& in, const ReverbProperties& before)
{
    const ReverbProperties& p = in.properties;
    struct Field {
        bool changed;
        int index;
        float value;
    };
    const Field fields[] = {
        {p.room != before.room, UNIT_ROOM, float(p.room)},
        {p.roomHF != before.roomHF, UNIT_ROOM_HF, float(p.roomHF)},
        {p.roomRolloffFactor != before.roomRolloffFactor, UNIT_ROOM_ROLLOFF, p.roomRolloffFactor},
        {p.decayTime != before.decayTime, UNIT_DECAY_TIME, p.decayTime},
        {p.decayHFRatio != before.decayHFRatio, UNIT_DECAY_HF_RATIO, p.decayHFRatio},
        {p.reflections != before.reflections, UNIT_REFLECTIONS, float(p.reflections)},
        {p.reflectionsDelay != before.reflectionsDelay, UNIT_REFLECTIONS_DELAY, p.reflectionsDelay},
        {p.reverb != before.reverb, UNIT_REVERB, float(p.reverb)},
        {p.reverbDelay != before.reverbDelay, UNIT_REVERB_DELAY, p.reverbDelay},
        {p.diffusion != before.diffusion, UNIT_DIFFUSION, p.diffusion},
        {p.density != before.density, UNIT_DENSITY, p.density},
        {p.hfReference != before.hfReference, UNIT_HF_REFERENCE, p.hfReference},
        {p.roomLF != before.roomLF, UNIT_ROOM_LF, float(p.roomLF)},
        {p.lfReference != before.lfReference, UNIT_LF_REFERENCE, p.lfReference},
    };
    for (const Field& f : fields) {
        if (!f.changed)
            continue;
        Result r = in.unit->setParameter(f.index, f.value);
        if (r != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// The properties of the instance p names, as last set.
Result ReverbI::getProperties(ReverbProperties* p) const
{
    if (!p)
        return ERR_INVALID_PARAM;
    if (!validInstance(p->instance))
        return ERR_REVERB_INSTANCE;
    *p = instances_[p->instance].properties;
    return RESULT_OK;
}

// Applies every instance's properties again under the new ownership (for the active flag).
Result ReverbI::setSystemOwnedAndApply(bool systemOwned)
{
    systemOwned_ = systemOwned;
    for (int i = 0; i < kInstances; ++i) {
        ReverbProperties p = instances_[i].properties;
        Result r = setProperties(p);
        if (r != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// ---- per-channel records ----

ReverbChannelRecord* ReverbI::record(int instance, int channel) const
{
    if (!validInstance(instance) || !instances_[instance].channels)
        return nullptr;
    VSK_ASSERT(channel >= 0 && channel < (channelCount_ > 0 ? channelCount_ : 1), "a channel record read past the records");
    return instances_[instance].channels + channel;
}

Result ReverbI::checkChannel(int instance, int channel) const
{
    if (!validInstance(instance) || !instances_[instance].channels)
        return ERR_REVERB_INSTANCE;
    if (channel < 0 || channel >= (channelCount_ > 0 ? channelCount_ : 1))
        return ERR_INVALID_PARAM;
    return RESULT_OK;
}

// A copy of one channel's record for an instance.
Result ReverbI::getChanProperties(int instance, int channel, ReverbChannelRecord* out) const
{
    if (Result r = checkChannel(instance, channel); r != RESULT_OK)
        return r;
    if (!out)
        return ERR_INVALID_PARAM;
    *out = *record(instance, channel);
    return RESULT_OK;
}

// The connection and level belong to the reverb's bookkeeping: the caller's record does not
// replace them. The record is always flagged for this instance.
Result ReverbI::setChanProperties(int instance, int channel, const ReverbChannelRecord& in)
{
    if (Result r = checkChannel(instance, channel); r != RESULT_OK)
        return r;
    ReverbChannelRecord* r = record(instance, channel);
    DSPConnectionI* connection = r->connection; // the send itself is not the caller's to set
    float level = r->level;
    *r = in;
    r->connection = connection;
    r->level = level;
    r->flags = (r->flags & ~uint32_t(ReverbChannelRecord::FLAG_INSTANCES)) |
               (uint32_t(ReverbChannelRecord::FLAG_INSTANCE0) << instance);
    return RESULT_OK;
}

// The channel's record back to the instance's defaults.
Result ReverbI::resetChanProperties(int instance, int channel)
{
    if (Result r = checkChannel(instance, channel); r != RESULT_OK)
        return r;
    *record(instance, channel) = ReverbChannelRecord::defaults(instance);
    return RESULT_OK;
}

// Forgets the channel's send connection (it was freed elsewhere).
Result ReverbI::clearChanConnection(int instance, int channel)
{
    if (Result r = checkChannel(instance, channel); r != RESULT_OK)
        return r;
    record(instance, channel)->connection = nullptr;
    return RESULT_OK;
}

// Records the connection that carries the channel's send to the instance.
Result ReverbI::setChanConnection(int instance, int channel, DSPConnectionI* connection)
{
    if (Result r = checkChannel(instance, channel); r != RESULT_OK)
        return r;
    record(instance, channel)->connection = connection;
    return RESULT_OK;
}

// The send level a channel's connection is set to.
Result ReverbI::setChanLevel(int instance, int channel, float level)
{
    if (Result r = checkChannel(instance, channel); r != RESULT_OK)
        return r;
    record(instance, channel)->level = level;
    return RESULT_OK;
}

// A channel's send level to the instance.
Result ReverbI::getChanLevel(int instance, int channel, float* level) const
{
    if (Result r = checkChannel(instance, channel); r != RESULT_OK)
        return r;
    if (!level)
        return ERR_INVALID_PARAM;
    *level = record(instance, channel)->level;
    return RESULT_OK;
}

// ---- zones ----

// A zone: full inside minDistance, fading out to maxDistance.
Result ReverbI::set3DAttributes(const float position[3], float minDistance, float maxDistance)
{
    // A NaN or infinite centre, or a NaN distance, would leave the zone at full presence everywhere.
    if ((position && !(std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2]))) ||
        std::isnan(minDistance) || std::isnan(maxDistance))
        return ERR_INVALID_PARAM;
    if (position)
        std::memcpy(position_, position, sizeof(position_));
    minDistance_ = minDistance;
    maxDistance_ = maxDistance;
    // The width of the fade, kept for getPresence.
    span_ = maxDistance - minDistance;
    if (system_)
        system_->noteReverbZoneChange();
    return RESULT_OK;
}

// The zone's centre and its two distances, as set; null pointers are skipped.
Result ReverbI::get3DAttributes(float position[3], float* minDistance, float* maxDistance) const
{
    if (position)
        std::memcpy(position, position_, sizeof(position_));
    if (minDistance)
        *minDistance = minDistance_;
    if (maxDistance)
        *maxDistance = maxDistance_;
    return RESULT_OK;
}

// Whether the zone takes part in the blend.
Result ReverbI::getActive(bool* active) const
{
    if (!active)
        return ERR_INVALID_PARAM;
    *active = active_;
    return RESULT_OK;
}

// A zone switched off stays in the list but adds nothing to the blend.
Result ReverbI::setActive(bool active)
{
    active_ = active;
    if (system_)
        system_->noteReverbZoneChange();
    return RESULT_OK;
}

// Counts the units and the per-channel records of every instance.
Result ReverbI::getMemoryUsedImpl(MemoryTracker* tracker) const
{
    if (!tracker) { // a new pass: the units count again
        for (const Instance& in : instances_)
            if (in.unit)
                in.unit->getMemoryUsed(nullptr);
        return RESULT_OK;
    }
    uint32_t count = uint32_t(channelCount_ > 0 ? channelCount_ : 1);
    // Each instance's unit counts its own memory; the channel records are added here.
    for (const Instance& in : instances_) {
        if (in.unit)
            in.unit->getMemoryUsed(tracker);
        if (in.channels)
            tracker->add(false, kMemoryChannelRecords, count * uint32_t(sizeof(ReverbChannelRecord)));
    }
    return RESULT_OK;
}

// Between the distances the gain falls by 60 dB over the span and the weight linearly.
Result ReverbI::getPresence(const float listener[3], float* gain, float* weight) const
{
    float g = 1.0f, w = 1.0f;
    if (is3D_ && listener) {
        float dx = listener[0] - position_[0], dy = listener[1] - position_[1], dz = listener[2] - position_[2];
        float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d >= maxDistance_ && d > minDistance_) {
            g = w = 0.0f;
        } else if (d > minDistance_ && span_ > 0.0f) {
            float t = (d - minDistance_) / span_;
            g = std::pow(10.0f, -3.0f * t);
            w = 1.0f - t;
        }
    }
    if (gain)
        *gain = g;
    if (weight)
        *weight = w;
    return RESULT_OK;
}

// ---- blending ----

// Levels blend as exp(mB / 500), which blendedMillibels undoes with 500 ln: the zones' levels
// are mixed as magnitudes, so a loud zone outweighs a quiet one of the same weight.
void ReverbI::accumulateRoom(ReverbBlend& sum, const ReverbProperties& p, float weight)
{
    sum.room += weight * std::exp(float(p.room) * 0.002f);
}

// Times, ratios and percentages blend linearly; the reference frequencies geometrically (logs).
void ReverbI::accumulateProperties(ReverbBlend& sum, const ReverbProperties& p, float weight)
{
    auto mB = [weight](float& s, int v) { s += weight * std::exp(float(v) * 0.002f); };
    mB(sum.room, p.room);
    mB(sum.roomHF, p.roomHF);
    mB(sum.roomLF, p.roomLF);
    mB(sum.reflections, p.reflections);
    mB(sum.reverb, p.reverb);
    sum.decayTime += weight * p.decayTime;
    sum.decayHFRatio += weight * p.decayHFRatio;
    sum.reflectionsDelay += weight * p.reflectionsDelay;
    sum.reverbDelay += weight * p.reverbDelay;
    sum.diffusion += weight * p.diffusion;
    sum.density += weight * p.density;
    sum.roomRolloffFactor += weight * p.roomRolloffFactor;
    if (p.hfReference > 0.0f)
        sum.hfReference += weight * std::log(p.hfReference);
    if (p.lfReference > 0.0f)
        sum.lfReference += weight * std::log(p.lfReference);
}

// Turns a weighted sum back into properties: scale is 1 over the total weight. Other fields stay
// at zero.
void ReverbI::blendedProperties(ReverbProperties* out, const ReverbBlend& sum, float scale)
{
    if (!out)
        return;
    *out = ReverbProperties{};
    out->room = blendedMillibels(sum.room, scale);
    out->roomHF = blendedMillibels(sum.roomHF, scale);
    out->roomLF = blendedMillibels(sum.roomLF, scale);
    out->reflections = blendedMillibels(sum.reflections, scale);
    out->reverb = blendedMillibels(sum.reverb, scale);
    out->decayTime = scale * sum.decayTime;
    out->decayHFRatio = scale * sum.decayHFRatio;
    out->reflectionsDelay = scale * sum.reflectionsDelay;
    out->reverbDelay = scale * sum.reverbDelay;
    out->diffusion = scale * sum.diffusion;
    out->density = scale * sum.density;
    out->roomRolloffFactor = scale * sum.roomRolloffFactor;
    out->hfReference = std::exp(scale * sum.hfReference);
    out->lfReference = std::exp(scale * sum.lfReference);
}

} // namespace SONO
