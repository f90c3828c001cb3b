// One source of profiler packets, updated at each service whose interval has passed (0: every
// service).
#include "audio/profile/ProfileModule.h"
#include "audio/profile/Profile.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/OsMisc.h"
#include "audio/dsp/DSPI.h"
#include "audio/dsp/DSPPools.h"
#include "audio/output/OutputSoftware.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace SONO {

namespace {

// Room reserved up front for the DSP walk's stack and for the packet's unit records, so a typical
// graph is listed without allocating.
constexpr size_t kDspStack = 32;
constexpr size_t kDspRecords = 300;

// Every packet starts with the same 12 bytes: 0 size, 4 time stamp (set by addPacket), 8 type,
// 9 subtype, 10 the packet kind's version, 11 unused.
void header(uint8_t* p, uint32_t size, uint8_t type, uint8_t version)
{
    vossik::StoreLE32(p, size);
    vossik::StoreLE32(p + 4, 0);
    p[8] = type;
    p[9] = 0;
    p[10] = version;
    p[11] = 0;
}

// Floats go out as their IEEE bits, little-endian.
void storeFloat(uint8_t* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    vossik::StoreLE32(p, bits);
}

} // namespace

Result ProfileDsp::init()
{
    stack_.reserve(kDspStack);
    packet_.reserve(17 + kRecordBytes * kDspRecords);
    return RESULT_OK;
}

Result ProfileDsp::buildPacket(DSPI* root, float mixerUse, std::vector<uint8_t>* packet)
{
    // Steps: depth first with an explicit stack (inputs pushed last first, so input 0 comes
    // next); each unit gets its record; only a unit met for the first time has its inputs pushed.
    // The DSP packet: the 12-byte header, 12 the mixer's use (a fraction of 1), 16 the most channels
    // any unit has; then one record per unit visit. A record: 0 the unit's address (low, then high 32
    // bits, as its identity), 8 its name (32 bytes), 40 its input count, 44 active, 45 bypassed, 46 its
    // level in the graph, 48 the microseconds of its last block, 50 its metered channel count, 51 ten
    // peak codes.
    packet->assign(17, 0);
    std::unordered_set<const DSPI*> listed;
    stack_.clear();
    int maxChannels = 0;
    if (root)
        stack_.push_back(root);
    uint32_t units = 0;
    while (!stack_.empty()) {
        DSPI* u = stack_.back();
        stack_.pop_back();
        uint8_t rec[kRecordBytes] = {};
        vossik::StoreLE32(rec, uint32_t(reinterpret_cast<uintptr_t>(u)));
        vossik::StoreLE32(rec + 4, uint32_t(uint64_t(reinterpret_cast<uintptr_t>(u)) >> 32));
        std::memcpy(rec + 8, u->description.name, 32);
        rec[8 + 31] = 0;
        vossik::StoreLE32(rec + 40, uint32_t(u->numInputs()));
        const bool active = u->hasFlag(DSPI::FLAG_ACTIVE);
        rec[44] = active;
        rec[45] = u->hasFlag(DSPI::FLAG_BYPASS);
        vossik::StoreLE16(rec + 46, uint16_t(u->level));
        // Kept by the units' reads while the system profiles (DSPI::ProfiledRead).
        if (active) {
            vossik::StoreLE16(rec + 48, u->blockMicros);
            rec[50] = uint8_t(std::clamp(u->meterChannels, 0, 16));
        }
        std::memcpy(rec + 51, u->peakCodes, 10);
        maxChannels = std::max(maxChannels, u->cachedChannels);
        packet->insert(packet->end(), rec, rec + kRecordBytes);
        ++units;
        // A unit with several outputs is met once per path: it is listed each time, but its inputs only
        // the first time, so the packet names each connection once.
        if (listed.insert(u).second)
            for (int i = u->numInputs() - 1; i >= 0; --i)
                if (DSPI* in = u->input(i))
                    stack_.push_back(in);
    }
    header(packet->data(), uint32_t(packet->size()), Profile::PACKET_DSP, 2);
    storeFloat(packet->data() + 12, mixerUse / 100.0f);
    (*packet)[16] = uint8_t(std::min(maxChannels, 255));
    (void)units;
    return RESULT_OK;
}

// The graph is walked under the DSP lock: the mixer changes it only while holding that lock.
Result ProfileDsp::update(Profile* profile, SystemI* system, uint32_t)
{
    if (!system || !system->soundCardUnit())
        return RESULT_OK;
    float mixer = 0;
    system->getCPUUsage(&mixer, nullptr, nullptr, nullptr, nullptr);
    {
        CriticalSectionLock g(system->dspLock());
        buildPacket(system->soundCardUnit(), mixer, &packet_);
    }
    (packet_)[16] = uint8_t(std::max<int>(packet_[16], system->outputChannels()));
    return profile->addPacket(packet_.data());
}

// The CPU packet: four floats from 12 on, the mixer's, the streams', the update's and the
// geometry's share of the CPU in percent.
Result ProfileCpu::update(Profile* profile, SystemI* system, uint32_t)
{
    uint8_t p[28] = {};
    header(p, sizeof p, Profile::PACKET_CPU, 1);
    float mixer = 0, stream = 0, geometry = 0, update = 0;
    if (system)
        system->getCPUUsage(&mixer, &stream, &geometry, &update, nullptr);
    storeFloat(p + 12, mixer);
    storeFloat(p + 16, stream);
    storeFloat(p + 20, update);
    storeFloat(p + 24, geometry);
    return profile->addPacket(p);
}

// The output's own pools are of hardware voices: no output here has any, so they are empty
// pools, 0 voices in use of 0.
Result ProfileChannel::update(Profile* profile, SystemI* system, uint32_t)
{
    // The voices packet: 20 software voices in use, 24 software voices in all, 28 emulated voices in
    // use, 32 the system's channel count.
    uint8_t p[36] = {};
    header(p, sizeof p, Profile::PACKET_CHANNELS, 0);
    if (system) {
        if (OutputSoftware* sw = system->softwareOutput()) {
            vossik::StoreLE32(p + 20, uint32_t(sw->pool.used()));
            vossik::StoreLE32(p + 24, uint32_t(sw->pool.count()));
        }
        if (OutputEmulated* em = system->emulatedOutput())
            vossik::StoreLE32(p + 28, uint32_t(em->pool.used()));
        vossik::StoreLE32(p + 32, uint32_t(system->numChannels()));
    }
    return profile->addPacket(p);
}

Result ProfileCodec::update(Profile* profile, SystemI* system, uint32_t)
{
    // The codec packet: from 12, in use and count of the pooled MPEG decoders, then from 20 the same
    // of the ADPCM decoders; a pool not yet built reads 0.
    uint8_t p[44] = {};
    header(p, sizeof p, Profile::PACKET_CODECS, 0);
    if (system) {
        std::lock_guard<std::mutex> g(system->codecPoolLock());
        const int kinds[2] = {DSPCodecPool::KIND_MPEG, DSPCodecPool::KIND_ADPCM};
        for (int k = 0; k < 2; ++k) {
            DSPCodecPool* pool = system->existingCodecPool(kinds[k]);
            if (!pool || !pool->built)
                continue;
            uint32_t used = 0;
            for (int i = 0; i < pool->count; ++i)
                used += pool->inUse && pool->inUse[i] ? 1 : 0;
            vossik::StoreLE32(p + 12 + 8 * k, used);
            vossik::StoreLE32(p + 16 + 8 * k, uint32_t(pool->count));
        }
    }
    return profile->addPacket(p);
}

} // namespace SONO
