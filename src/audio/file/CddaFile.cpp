// One track of an audio CD at a time, as raw 16-bit stereo bytes (2352 a block). Opened by drive
// name; openTrack chooses the track.
#include "audio/file/CddaFile.h"
#include "audio/codec/Metadata.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace SONO {

// The device is still open when the file is destroyed without a close.
CddaFile::~CddaFile()
{
    if (tags_)
        tags_->releaseAll();
    if (buffer_ || jitterBlock_ || device_)
        reallyClose();
}

int CddaFile::trackCount() const { return std::max(toc_.count - 1, 0); }

Result CddaFile::trackLength(int track, uint32_t* bytes) const
{
    if (track < 0 || track >= trackCount() || !bytes)
        return ERR_INVALID_PARAM;
    *bytes = uint32_t(std::min<uint64_t>(uint64_t(toc_.entries[track].length) * kCddaBlockBytes, 0xFFFFFFFEu));
    return RESULT_OK;
}

// Opens a drive by name: the drives found, the named one opened, a disc checked for, its table
// of contents read (audio tracks only) and the read buffers made. The size reported is the first
// track's; openTrack chooses another.
Result CddaFile::reallyOpen(const void* name, uint32_t* size)
{
    if (!name || !size)
        return ERR_INVALID_PARAM;
    char narrow[64] = {};
    if (flags & FLAG_UNICODE) {
        const char16_t* w = static_cast<const char16_t*>(name);
        for (int i = 0; i < 63 && w[i]; ++i)
            narrow[i] = w[i] < 0x80 ? char(w[i]) : '?';
    } else {
        std::strncpy(narrow, static_cast<const char*>(name), sizeof narrow - 1);
    }
    firstRead_ = true;
    if (forceAspi_)
        return ERR_CDDA_INIT; // that driver interface exists on another system only
    Result r = osCddaInit();
    if (r != RESULT_OK)
        return r;
    r = osCddaOpenDevice(narrow, &device_);
    if (r != RESULT_OK)
        return r;
    if (osCddaTestUnitReady(device_) != RESULT_OK)
        return ERR_CDDA_NODISC;
    // A disc whose table cannot be read counts as one without audio tracks.
    if (osCddaReadToc(device_, &toc_, true) != RESULT_OK)
        toc_.count = 0;
    device_->toc = toc_;
    buffer_ = static_cast<uint8_t*>(SONO_ALLOC(kBlocksPerRead * kCddaBlockBytes));
    if (!buffer_)
        return ERR_MEMORY;
    if (jitter_) {
        jitterBlock_ = static_cast<uint8_t*>(SONO_ALLOC(kCddaBlockBytes));
        if (!jitterBlock_)
            return ERR_MEMORY;
    }
    if (trackCount() == 0)
        return ERR_CDDA_NOAUDIO;
    // The first track until another is chosen.
    trackStart_ = currentBlock_ = toc_.entries[0].start;
    trackEnd_ = trackStart_ + toc_.entries[0].length;
    return trackLength(0, size);
}

Result CddaFile::reallyClose()
{
    if (device_)
        osCddaCloseDevice(device_);
    device_ = nullptr;
    if (buffer_)
        SONO_FREE(buffer_);
    if (jitterBlock_)
        SONO_FREE(jitterBlock_);
    buffer_ = jitterBlock_ = nullptr;
    return RESULT_OK;
}

// A drive idle for long has stopped turning: a second of slow reads gets it going again
// before the first read that counts.
void CddaFile::spinUp()
{
    osCddaSetSpeed(device_, kSpinUpSpeed);
    uint32_t start = 0, now = 0;
    osGetTimeMs(&start);
    // Bounded by count as well, so a clock that stands still cannot hold the reader here.
    for (uint32_t i = 0; i <= kSpinUpMs / kSpinUpStepMs; ++i) {
        osCddaReadBlocks(device_, currentBlock_, 1, buffer_);
        osSleep(kSpinUpStepMs);
        osGetTimeMs(&now);
        if (now - start >= kSpinUpMs)
            break;
    }
}

Result CddaFile::openTrack(int track)
{
    if (track < 0 || track >= trackCount() || !device_)
        return ERR_INVALID_PARAM;
    trackStart_ = currentBlock_ = toc_.entries[track].start;
    trackEnd_ = trackStart_ + toc_.entries[track].length;
    uint32_t bytes = 0;
    trackLength(track, &bytes);
    deviceChanged(bytes);
    readAt_ = readEnd_ = 0;
    skip_ = 0;
    firstRead_ = true;
    uint32_t now = 0;
    osGetTimeMs(&now);
    if (!everRead_ || now - lastReadMs_ > kSpinUpIdleMs)
        spinUp();
    return RESULT_OK;
}

// Steps: read up to 26 blocks (retrying); with jitter correction find where the previous
// read ended in the new data and step back so the next read overlaps again.
Result CddaFile::fill()
{
    if (currentBlock_ >= trackEnd_)
        return ERR_FILE_EOF;
    // At most kBlocksPerRead blocks a read, and never past the track's end.
    const uint32_t count = std::min(kBlocksPerRead, trackEnd_ - currentBlock_);
    const uint32_t bytes = count * kCddaBlockBytes;
    Result r = RESULT_OK;
    for (int attempt = 0; attempt <= kReadRetries; ++attempt) {
        if (attempt)
            osSleep(1);
        r = osCddaReadBlocks(device_, currentBlock_, count, buffer_);
        if (r == RESULT_OK)
            break;
    }
    if (r != RESULT_OK)
        return ERR_CDDA_READ;
    osGetTimeMs(&lastReadMs_);
    everRead_ = true;

    uint32_t start = 0;
    if (jitter_ && !firstRead_) {
        // Where the saved block should be: the read began overlap/2 + 1 blocks before the
        // end of the previous one.
        const int64_t expected = int64_t(kOverlap / 2) * kCddaBlockBytes;
        const int64_t last = int64_t(bytes) - kCddaBlockBytes;
        // The search runs outward from the expected place in 4-byte steps (one stereo frame), so the
        // nearest match wins; a block that matches nowhere leaves start at 0 and the whole read is used.
        for (int64_t step = 0; expected - step >= 0 || expected + step <= last; step += 4) {
            const int64_t candidates[2] = {expected + step, expected - step};
            int64_t match = -1;
            for (int k = 0; k < (step ? 2 : 1) && match < 0; ++k)
                if (candidates[k] >= 0 && candidates[k] <= last &&
                    std::memcmp(buffer_ + candidates[k], jitterBlock_, kCddaBlockBytes) == 0)
                    match = candidates[k];
            if (match >= 0) {
                start = uint32_t(match) + kCddaBlockBytes;
                break;
            }
        }
    } else if (firstRead_) {
        start = std::min(skip_, bytes);
        skip_ = 0;
    }
    // The next read starts overlap/2 + 1 blocks back, so it holds the saved last block again, unless
    // the track ends within this read.
    if (jitter_) {
        std::memcpy(jitterBlock_, buffer_ + bytes - kCddaBlockBytes, kCddaBlockBytes);
        const uint32_t back = kOverlap / 2 + 1;
        currentBlock_ = currentBlock_ + count < trackEnd_ && count > back ? currentBlock_ + count - back : currentBlock_ + count;
    } else {
        currentBlock_ += count;
    }
    firstRead_ = false;
    readAt_ = start;
    readEnd_ = bytes;
    return RESULT_OK;
}

// Serves the bytes from the read buffer, reading the next run of blocks as it empties.
Result CddaFile::reallyRead(void* buffer, uint32_t size, uint32_t* read)
{
    uint32_t done = 0;
    Result r = RESULT_OK;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (done < size) {
        if (readAt_ >= readEnd_) {
            r = fill();
            if (r != RESULT_OK)
                break;
            continue;
        }
        const uint32_t n = std::min(size - done, readEnd_ - readAt_);
        std::memcpy(out + done, buffer_ + readAt_, n);
        readAt_ += n;
        done += n;
    }
    if (read)
        *read = done;
    return done == size ? RESULT_OK : r;
}

// Lands on the byte: the block holding it is read next and the bytes before it skipped.
Result CddaFile::reallySeek(uint32_t position)
{
    const uint32_t block = position / kCddaBlockBytes;
    if (trackStart_ + uint64_t(block) >= trackEnd_ && position != 0)
        return ERR_INVALID_PARAM;
    currentBlock_ = trackStart_ + block;
    skip_ = position % kCddaBlockBytes;
    readAt_ = readEnd_ = 0;
    firstRead_ = true;
    return RESULT_OK;
}

Result CddaFile::getMetadata(Metadata** tags)
{
    if (!tags)
        return ERR_INVALID_PARAM;
    *tags = nullptr;
    if (tocGiven_)
        return ERR_TAGNOTFOUND;
    if (!tags_) {
        Result r = Metadata::create(&tags_);
        if (r != RESULT_OK)
            return r;
    }
    // The table's layout: 4 bytes of track count, then at 4, 404 and 804 the tracks' (and the
    // lead-out's) minutes, seconds and frames, each a 32-bit little-endian value. Times include the
    // two-second pre-gap (150 blocks). The tag is handed out once per open.
    uint8_t cdtoc[kCdTocBytes] = {};
    const int tracks = trackCount();
    vossik::StoreLE32(cdtoc, uint32_t(tracks));
    for (int i = 0; i <= tracks && i < toc_.count && i < 100; ++i) {
        const uint32_t at = toc_.entries[i].start + 150;
        vossik::StoreLE32(cdtoc + 4 + 4 * i, at / 4500);
        vossik::StoreLE32(cdtoc + 404 + 4 * i, at / 75 % 60);
        vossik::StoreLE32(cdtoc + 804 + 4 * i, at % 75);
    }
    Result r = tags_->addTag(kTagCdToc, "CDTOC", cdtoc, kCdTocBytes, kDataBinary, true);
    if (r != RESULT_OK)
        return r;
    tocGiven_ = true;
    *tags = tags_;
    return RESULT_OK;
}

Result createCDFile(File** out) { return createCDFileEx(out, false, false); }

// jitterCorrection overlaps the reads and aligns them on the data; forceAspi asks for a driver
// interface that exists only on another system and makes open fail.
Result createCDFileEx(File** out, bool jitterCorrection, bool forceAspi)
{
    if (!out)
        return ERR_INVALID_PARAM;
    void* p = SONO_ALLOC(sizeof(CddaFile));
    if (!p)
        return ERR_MEMORY;
    *out = new (p) CddaFile(jitterCorrection, forceAspi);
    return RESULT_OK;
}

} // namespace SONO
