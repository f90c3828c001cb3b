#pragma once
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"
#include "audio/api/SonoReverb.h"

// Up to four reverb instances, each an SFX reverb unit with its property record and a
// per-channel record of send properties. The system owns two (its global and its ambient
// reverb); callers make more as 3D reverb zones, whose properties the system blends around
// the listener: millibel fields on the scale e^(mB / 500), references geometrically.
// Calls run on the caller's thread; the units apply their parameters through their own
// queued update.
namespace SONO {

class DSPConnectionI;
class DSPI;
class MemoryTracker;
class SystemI;

// A channel's send into one instance.
struct ReverbChannelRecord {
    enum : uint32_t {
        FLAG_DEFAULTS = 0x07,   // direct HF, room and room HF follow the automatic settings
        FLAG_INSTANCE0 = 0x10,  // shifted left by the instance: the record belongs to it
        FLAG_INSTANCES = 0xF0,
    };
    int direct, directHF, room, roomHF, obstruction;
    float obstructionLFRatio;
    int occlusion;
    float occlusionLFRatio, occlusionRoomRatio, occlusionDirectRatio;
    int exclusion;
    float exclusionLFRatio;
    int outsideVolumeHF;
    float dopplerFactor, rolloffFactor, roomRolloffFactor, airAbsorptionFactor;
    uint32_t flags;
    void* connectionPoint;
    DSPConnectionI* connection; // the channel's send into the instance's unit; null when none
    float level;

    static ReverbChannelRecord defaults(int instance);
    // The first instance the flags name (0x10 << i), instance 0 when they name none.
    static int instanceOf(uint32_t flags)
    {
        for (int i = 0; i < 4; ++i)
            if (flags & (uint32_t(FLAG_INSTANCE0) << i))
                return i;
        return 0;
    }
};

// Sums of zone properties on the blending scales (see accumulateProperties).
struct ReverbBlend {
    float room = 0, roomHF = 0, roomLF = 0, reflections = 0, reverb = 0;
    float decayTime = 0, decayHFRatio = 0, reflectionsDelay = 0, reverbDelay = 0;
    float diffusion = 0, density = 0, roomRolloffFactor = 0;
    float hfReference = 0, lfReference = 0;
};

class ReverbI : public LinkedListNode {
public:
    static constexpr int kInstances = 4;
    static constexpr uint32_t kMemoryChannelRecords = 0x40000; // memory-tracker type

    ReverbI() = default;
    ~ReverbI();
    ReverbI(const ReverbI&) = delete;
    ReverbI& operator=(const ReverbI&) = delete;

    // Releases what it had, gives every instance the defaults and instance 0 its channel
    // records, and registers a 3D reverb as a zone; no unit exists until createInstance.
    // `systemOwned`: the system's global or ambient reverb.
    Result init(SystemI* system, bool is3D = false, int kind = 0, bool systemOwned = false);
    Result setProperties(const ReverbProperties& p);
    Result getProperties(ReverbProperties* p) const;
    Result createInstance(int instance);
    Result releaseInstance(int instance);
    // Frees every instance's unit and channel records and leaves the system's list of zones; the
    // object stays usable for another init.
    Result release();

    Result getChanProperties(int instance, int channel, ReverbChannelRecord* record) const;
    Result setChanProperties(int instance, int channel, const ReverbChannelRecord& record);
    Result resetChanProperties(int instance, int channel);
    Result clearChanConnection(int instance, int channel);
    Result setChanConnection(int instance, int channel, DSPConnectionI* connection);
    Result setChanLevel(int instance, int channel, float level);
    Result getChanLevel(int instance, int channel, float* level) const;

    Result set3DAttributes(const float position[3], float minDistance, float maxDistance);
    Result get3DAttributes(float position[3], float* minDistance, float* maxDistance) const;
    Result getActive(bool* active) const;
    Result setActive(bool active);
    Result getMemoryUsedImpl(MemoryTracker* tracker) const;
    Result setSystemOwnedAndApply(bool systemOwned);
    // Gain and weight of the zone at the listener: 1 inside the minimum distance, 0 from the
    // maximum on, 10^(-3t) and 1 - t between (t the fraction of the span); 1 and 1 for a
    // reverb without the 3D flag.
    Result getPresence(const float listener[3], float* gain, float* weight) const;
    // A zone with a unit of its own (kind 1): how much of it the listener hears, set by the
    // system's update from the listener's place; every 3D channel feeds the zone at least this
    // much (more when it is itself in the zone).
    float baseLevel() const { return baseLevel_; }
    void setBaseLevel(float level) { baseLevel_ = level; }

    static void accumulateRoom(ReverbBlend& sum, const ReverbProperties& p, float weight);
    static void accumulateProperties(ReverbBlend& sum, const ReverbProperties& p, float weight);
    static void blendedProperties(ReverbProperties* out, const ReverbBlend& sum, float scale);

    DSPI* unit(int instance) const { return validInstance(instance) ? instances_[instance].unit : nullptr; }
    bool is3D() const { return is3D_; }
    int kind() const { return kind_; }
    SystemI* system() const { return system_; }

private:
    struct Instance {
        DSPI* unit = nullptr;                     // owned; null until created
        ReverbChannelRecord* channels = nullptr;  // owned; one per channel of the system
        ReverbProperties properties{};
    };
    static bool validInstance(int i) { return i >= 0 && i < kInstances; }
    Result makeChannelRecords(int instance);
    Result applyToUnit(Instance& in, const ReverbProperties& before);
    // The record of a channel checked by checkChannel; null when the instance has none.
    ReverbChannelRecord* record(int instance, int channel) const;
    // ERR_REVERB_INSTANCE for an instance outside 0..3 or without records, ERR_INVALID_PARAM
    // for a channel outside the system's.
    Result checkChannel(int instance, int channel) const;

    Instance instances_[kInstances];
    SystemI* system_ = nullptr;
    int channelCount_ = 0;
    bool systemOwned_ = false;
    bool is3D_ = false;
    bool active_ = true;
    int kind_ = 0;
    float position_[3] = {};
    float minDistance_ = 0, maxDistance_ = 0, span_ = 0;
    float baseLevel_ = 0;
};

} // namespace SONO
