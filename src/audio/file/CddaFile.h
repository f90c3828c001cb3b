#pragma once
#include <cstdint>
#include "audio/file/File.h"
#include "audio/file/CddaDevice.h"

namespace SONO {

class Metadata;

// One track of an audio CD at a time, as raw 16-bit stereo bytes (2352 a block). Opened by
// drive name; openTrack chooses the track. With jitter correction each read overlaps the
// last, and the end of the previous read is looked for in the new data, so a drive that
// lands a few bytes off does not repeat or drop sound. Read on one thread (its file thread).
class CddaFile : public File {
public:
    uint32_t objectSize() const override { return uint32_t(sizeof(*this)); }
    static constexpr uint32_t kBlocksPerRead = 26;
    static constexpr uint32_t kOverlap = 7;
    static constexpr uint32_t kSpinUpIdleMs = 5000;
    static constexpr uint32_t kSpinUpMs = 1000;
    static constexpr uint32_t kSpinUpStepMs = 20;
    static constexpr int kSpinUpSpeed = 4;
    static constexpr int kReadRetries = 10;
    static constexpr int kTagCdToc = 9;
    static constexpr int kDataBinary = 7;
    static constexpr uint32_t kCdTocBytes = 1204;

    explicit CddaFile(bool jitterCorrection = false, bool forceAspi = false)
        : jitter_(jitterCorrection), forceAspi_(forceAspi)
    {
    }
    ~CddaFile() override;

    int trackCount() const; // entries less the lead-out, which is no track
    // In bytes, capped below the unknown-length marker; 37 past the last.
    Result trackLength(int track, uint32_t* bytes) const;
    // The file moved to a track: its bounds, the file's length, and a spin-up when the drive has
    // been idle long enough to have stopped; 37 past the last.
    Result openTrack(int track);
    // One "CDTOC" tag per open, the tracks' starts as absolute times (a track count, then 100
    // minutes, 100 seconds and 100 frames); then ERR_TAGNOTFOUND, at once when the table was given.
    Result getMetadata(Metadata** tags) override;
    const CddaToc& toc() const { return toc_; }

protected:
    Result reallyOpen(const void* name, uint32_t* size) override;
    Result reallyClose() override;
    Result reallyRead(void* buffer, uint32_t size, uint32_t* read) override;
    Result reallySeek(uint32_t position) override;

private:
    Result fill();
    void spinUp();

    CddaDevice* device_ = nullptr;
    CddaToc toc_;
    uint8_t* buffer_ = nullptr; // kBlocksPerRead blocks
    uint8_t* jitterBlock_ = nullptr;
    uint32_t readAt_ = 0;       // next byte to hand out in buffer_
    uint32_t readEnd_ = 0;      // bytes held in buffer_
    uint32_t trackStart_ = 0, currentBlock_ = 0, trackEnd_ = 0; // blocks
    uint32_t skip_ = 0;         // bytes of the first block a seek landed inside
    bool firstRead_ = true;
    bool jitter_ = false;
    bool forceAspi_ = false;
    uint32_t lastReadMs_ = 0;
    bool everRead_ = false;
    Metadata* tags_ = nullptr;
    bool tocGiven_ = false;
};

} // namespace SONO
