#pragma once
#include <cstdint>
#include <vector>
#include "audio/api/SonoResult.h"

namespace SONO {

class DSPI;
class Profile;
class SystemI;

// One source of profiler packets, updated at each service whose interval has passed
// (0: every service).
class ProfileModule {
public:
    virtual ~ProfileModule() = default;
    virtual Result init() { return RESULT_OK; }
    virtual Result update(Profile* profile, SystemI* system, uint32_t elapsedMs) = 0;

    uint32_t interval = 0;
    uint32_t sinceUpdate = 0;
};

// Type 1: the DSP network, depth first from the sound-card unit; a unit reached a second
// time is listed again without its inputs. 17 + 61 bytes a unit.
class ProfileDsp : public ProfileModule {
public:
    static constexpr uint32_t kRecordBytes = 61;
    Result init() override;
    Result update(Profile* profile, SystemI* system, uint32_t elapsedMs) override;
    // The packet of the network below root (tests call it without a system).
    Result buildPacket(DSPI* root, float mixerUse, std::vector<uint8_t>* packet);

private:
    std::vector<DSPI*> stack_;
    std::vector<uint8_t> packet_;
};

// Type 3: processor use of the mixer, streams, update and geometry (28 bytes).
class ProfileCpu : public ProfileModule {
public:
    Result update(Profile* profile, SystemI* system, uint32_t elapsedMs) override;
};

// Type 4: channels in use and in each pool (36 bytes).
class ProfileChannel : public ProfileModule {
public:
    Result update(Profile* profile, SystemI* system, uint32_t elapsedMs) override;
};

// Type 5: decoder units in use in the first two codec pools (44 bytes).
class ProfileCodec : public ProfileModule {
public:
    Result update(Profile* profile, SystemI* system, uint32_t elapsedMs) override;
};

} // namespace SONO
