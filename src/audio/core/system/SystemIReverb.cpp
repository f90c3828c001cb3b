// The system's reverbs: its global and ambient instances with their units, the 3D reverb zones, and
// the per-update blend of the zones around listener 0 into the ambient reverb.
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/ReverbI.h"
#include "audio/geometry/GeometryMgr.h"

namespace SONO {

namespace {

constexpr float kLeastZoneWeight = 0.001f; // zones fainter than this leave the blend alone

} // namespace

// A new unit feeds the channel-group target; every channel's send record for the instance
// starts from the defaults.
Result SystemI::makeReverbUnit(ReverbI& reverb, int instance, bool wanted)
{
    if (reverb.unit(instance) || !wanted || !softwareOutput_)
        return RESULT_OK;
    if (!targetUnit_)
        return ERR_UNINITIALIZED;
    Result r = reverb.createInstance(instance);
    if (r != RESULT_OK)
        return r;
    DSPI* unit = reverb.unit(instance);
    if ((r = targetUnit_->addInput(unit, nullptr)) != RESULT_OK)
        return r;
    for (int c = 0; c < numChannels_; ++c)
        reverb.resetChanProperties(instance, c);
    reverbMixLevel_ = 1.0f;
    unit->setFlag(DSPI::FLAG_ACTIVE, true);
    return RESULT_OK;
}

Result SystemI::setReverbProperties(const ReverbProperties* p, bool force)
{
    if (!p)
        return ERR_INVALID_PARAM;
    if (p->instance < 0 || p->instance >= ReverbI::kInstances)
        return ERR_REVERB_INSTANCE;
    // A unit is made only for an environment other than off, or when forced.
    Result r = makeReverbUnit(reverbGlobal_, p->instance, force || p->environment != -1);
    return r != RESULT_OK ? r : reverbGlobal_.setProperties(*p);
}

// The global reverb instance's current properties.
Result SystemI::getReverbProperties(ReverbProperties* p) const { return reverbGlobal_.getProperties(p); }

// The reverb heard where no zone applies; environment -1 turns it off.
Result SystemI::setReverbAmbientProperties(const ReverbProperties* p, bool force)
{
    if (!p)
        return ERR_INVALID_PARAM;
    ambientProperties_ = *p;
    ambientProperties_.instance = 0;
    reverb3DActive_ = p->environment != -1;
    // Before init the properties are only kept; init applies them.
    if (!initialised_)
        return RESULT_OK;
    Result r = makeReverbUnit(reverbAmbient_, 0, force || p->environment != -1);
    return r != RESULT_OK ? r : reverbAmbient_.setProperties(ambientProperties_);
}

// The ambient properties as last set, not the blend.
Result SystemI::getReverbAmbientProperties(ReverbProperties* p) const
{
    if (!p)
        return ERR_INVALID_PARAM;
    *p = ambientProperties_;
    return RESULT_OK;
}

void SystemI::addReverbZone(ReverbI* zone)
{
    if (zone && !zone->isInList(reverb3DList_))
        zone->addToTail(reverb3DList_);
}

// The zones of kind 2 around listener 0, each weighted by its presence, topped up with the
// ambient properties to a weight of 1, go to the ambient reverb.
Result SystemI::update3DReverbs()
{
    ReverbBlend mix;
    float total = 0.0f;
    const float at[3] = {listeners_[0].position.x, listeners_[0].position.y, listeners_[0].position.z};
    // Ambient blend: a zone that is off, or of another kind, adds nothing. A zone with a unit of
    // its own takes the listener's presence, less what walls between them hold back, as its level.
    for (LinkedListNode* n = reverb3DList_.next; n != &reverb3DList_; n = n->next) {
        ReverbI* zone = static_cast<ReverbI*>(n);
        bool active = false;
        zone->getActive(&active);
        float gain = 0.0f, weight = 0.0f;
        if (active)
            zone->getPresence(at, &gain, &weight);
        if (zone->kind() == 1) {
            if (gain > 0.0f && geometry_) {
                float centre[3] = {}, direct = 0.0f, reverb = 0.0f;
                zone->get3DAttributes(centre, nullptr, nullptr);
                if (geometry_->getOcclusion(at, centre, &direct, &reverb) == RESULT_OK)
                    gain *= 1.0f - reverb;
            }
            if (gain != zone->baseLevel()) {
                zone->setBaseLevel(gain);
                noteReverbZoneChange(); // the channels' sends follow
            }
            continue;
        }
        if (!active || zone->kind() != 2)
            continue;
        if (weight < kLeastZoneWeight)
            continue;
        ReverbProperties p{};
        zone->getProperties(&p);
        ReverbI::accumulateProperties(mix, p, weight);
        total += weight;
    }
    if (!reverb3DActive_)
        return RESULT_OK;
    // Where no zone covers the listener, the ambient properties make up the weight; an ambient
    // reverb that is off counts as a silent room.
    if (total < 1.0f) {
        if (ambientProperties_.environment == -1) {
            ReverbProperties off = ambientProperties_;
            off.room = -10000;
            ReverbI::accumulateRoom(mix, off, 1.0f - total);
        } else {
            ReverbI::accumulateProperties(mix, ambientProperties_, 1.0f - total);
        }
        total = 1.0f;
    }
    ReverbProperties blended;
    // The blend, divided by its total weight, goes to the ambient unit, made if needed.
    ReverbI::blendedProperties(&blended, mix, 1.0f / total);
    Result r = makeReverbUnit(reverbAmbient_, 0, true);
    return r != RESULT_OK ? r : reverbAmbient_.setProperties(blended);
}

} // namespace SONO
