#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/base/LinkedListNode.h"

namespace SONO {

class Stream;

// The voice a channel plays a stream on: it holds the output's voices that loop over the
// stream's double buffer, and on the stream thread refills what they have played and
// keeps the stream's own position, loop count and end.
//
// Its status word (the base's) is shared by the main thread, the stream thread and the loader:
// each reads and writes it only under the system's stream real-channel lock (a channel through
// ChannelReal::readStatus).
class ChannelStream : public ChannelReal {
public:
    enum : uint32_t {
        STATUS_SEEK_PENDING = 0x4000,
    };
    static constexpr int kMaxReal = 16;

    ChannelStream();

    bool isStream() const override { return true; }
    Result alloc() override;
    Result start() override;
    Result update(uint32_t elapsedMs) override;
    Result updateStream() override;
    Result moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force) override;
    Result stop() override;
    Result setPaused(bool paused) override;
    Result getPaused(bool* paused) const override;
    Result setVolume(float v) override;
    Result updateSpeakerLevels(float volume) override;
    Result reapplyVolume() override;
    Result setSpeakerMix(const float levels[8]) override;
    Result update3DLevels() override;
    Result set3DAttributes() override;
    Result set3DMinMaxDistance() override;
    Result setReverbProperties(const ReverbChannelRecord* record) override;
    Result getReverbProperties(ReverbChannelRecord* record) const override;
    Result getSpectrum(float* values, int count, int channel, int window) override;
    Result getWaveData(float* values, int count, int channel) override;
    Result setFrequency(float f) override;
    Result setPan(float lr, float fb) override;
    Result getDSPHead(DSPI** unit) const override
    {
        if (!real[0]) {
            *unit = nullptr;
            return ERR_NEEDSSOFTWAREENGINE;
        }
        return real[0]->getDSPHead(unit);
    }
    Result setDelay(int type, uint64_t clock) override;
    Result setSpeakerLevels(int speaker, const float* levels, int count) override;
    Result setPosition(uint32_t position, uint32_t unit) override;
    Result getPosition(uint32_t* position, uint32_t unit) const override;
    Result setLoopPoints(uint32_t start, uint32_t length) override;
    Result setLoopCount(int count) override;
    Result setMode(uint32_t mode) override;
    Result set3DOcclusion(float direct, float reverb) override;
    Result isPlaying(bool* playing) const override;

    Result setPositionEx(uint32_t position, uint32_t unit, bool fromLoader) override;
    // Takes the output's voices that will play the buffer.
    // One per buffer channel when split.
    void setRealChannels(ChannelReal** voices, int count);
    Stream* stream() const;

    std::atomic<bool> finished{false}; // read by the stream pass and the loader
    uint32_t lastReadPosition = 0;
    uint32_t writePosition = 0;
    uint32_t consumed = 0;
    uint32_t filled = 0;
    // Frames put into the double buffer since the play's start or last seek: the whole buffer,
    // then each refill. The voices read no further than this many frames (a fill that cannot keep
    // up leaves them silent, not replaying old blocks). Unused while the whole stream sits in its
    // buffer.
    std::atomic<uint64_t> horizon{0};
    LinkedListNode listNode; // in the system's list of stream channels
    int realCount = 1;
    ChannelReal* real[kMaxReal] = {};

private:
    template <class F>
    Result forEachReal(F call); // call(voice, index) on every real voice; the last result
    Result blockingSeek(Stream* s, uint32_t position, uint32_t unit, bool fromLoader);
    // The last frame of the part the stream plays with `count` loops to go: its loop's when it
    // loops on, else its length's; loopLength gets the loop's length cut to end inside the stream.
    uint32_t playEnd(const Stream* s, int count, uint32_t* loopLength) const;
    // The stream position `played` frames on from `from`, through the loop as often as it was
    // passed (a loop shorter than a mix block is passed several times between two services) and
    // the count lets it, each pass taken off *count; *ended when it ran past the stream's end.
    uint32_t advance(const Stream* s, uint32_t from, uint32_t played, int* count, bool* ended) const;
    // Frames the first voice has played since the last service (under the real-channel lock).
    uint32_t playedSinceService(const Stream* s) const;
};

} // namespace SONO
