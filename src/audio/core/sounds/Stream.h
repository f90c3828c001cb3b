#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/sounds/SoundI.h"

namespace SONO {

class ChannelStream;
class SampleSoftware;

// A sound decoded while it plays: its codec writes into a small looping sample (the
// double buffer) that ordinary voices play; the stream channel refills what was played.
class Stream : public SoundI {
public:
    enum : uint32_t {
        STATE_END_OF_DATA = 0x8,
        STATE_REFILL = 0x10,
        STATE_FINISHED = 0x40,
        STATE_WHOLE = 0x80, // the whole stream fits its buffer: played from memory
        STATE_SETPOS_PENDING = 0x400,
    };

    Stream();

    bool isStream() const override { return true; }
    Result release(bool freeThis = true) override;
    Result setMode(uint32_t mode) override;
    Result setLoopCount(int count) override;
    Result setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override;
    // The double buffer, the stream channel and the decode scratch, unless the parent's.
    Result getMemoryUsedImpl(MemoryTracker* tracker) override;

    // Moves the codec to a position; the next fill starts there.
    // A sentence seeks its entry's subsound; a stream that cannot seek answers only for position 0
    // before anything was read; a shared subsound's seek makes the parent play that subsound.
    // A PCM position past the loop end is refused.
    Result setPosition(uint32_t position, uint32_t unit);
    // Decodes count samples into the buffer from bufferPos (wrapping), silence past the end.
    Result fill(uint32_t bufferPos, uint32_t count, uint32_t* filled, bool singlePass);
    Result fillSentence(uint32_t bufferPos, uint32_t count, uint32_t* filled);
    // The subsound stream of sentence entry k; null when missing.
    Stream* sentenceStream(int k) const;
    // Fills the whole buffer from the current position.
    // A short stream fills only its length, the rest silence; a pending refill is then done.
    Result refill();
    Result getPositionInternal(uint32_t* position, uint32_t unit);
    Result decodeInto(uint32_t bufferPos, uint32_t count, uint32_t* got);
    // getSubSound's switch: the subsound from its start, the buffer refilled; through the
    // loader for a non-blocking stream (open state 5 until it is done).
    Result selectSubSound(int index) override;
    Result restartSentence() override;
    // The loader's part of a switch: the current subsound from its start, buffer refilled.
    Result restartSubSound();
    // Loop end in PCM samples as the stream plays now.
    // The loop's end while looping, else the sound's last frame.
    uint32_t loopEnd() const;
    bool ends() const { return !(mode & MODE_LOOP_NORMAL) || streamLoopCount == 0; }
    // The length as it plays: the frames the data held, once a fill met its end short of the length
    // the file gave (a header's duration rounded up to its packets' times, say).
    uint32_t playedLength() const
    {
        const uint32_t decoded = decodedLength.load(std::memory_order_relaxed);
        return decoded && decoded < length ? decoded : length;
    }

    uint32_t lastFillPosition = 0;
    std::atomic<uint32_t> decodedLength{0}; // written by fills, read under the stream channel's lock
    uint32_t chunk = 1;
    int streamLoopCount = -1;
    uint32_t startPosition = 0;
    int codecIndex = 0;  // the codec's subsound this stream reads (a parent: its current one's)
    bool shared = false; // a subsound reading its parent's codec into its parent's buffer

    LinkedListNode streamNode; // in the system's list of streams
    ChannelStream* channel = nullptr;
    SampleSoftware* buffer = nullptr;
    Result openResult = RESULT_OK;
    static constexpr uint32_t kScratchBytes = 16384;
    uint8_t* scratch = nullptr; // what a fill decodes before it enters the buffer
};

} // namespace SONO
