/*
 * Simulates a CD drive in memory behind the transport interface. command() switches on the first
 * byte of the command block and fills the caller's buffer. Tables are built from tracks and
 * leadOut unless tocAnswer replaces them, and reads return patternByte() of the requested offset,
 * so a test can compute the expected bytes itself. The public fields are both script and log: a
 * test sets the failures and shifts beforehand and looks at reads, speeds and tocRequests
 * afterwards. Failed reads are not logged, so the read numbers count only the answered ones.
 */
#pragma once
// A scripted CD drive for the CD tests and the table-of-contents fuzz target: it answers the
// command blocks the CD layer sends, from a list of tracks whose bytes are a pattern of the
// absolute byte offset (so any read can be checked), and can fail, shift or spoil reads.
#include "audio/file/CddaDevice.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace cddatest {

// Bytes come low end first from a 32-bit word derived from the offset's word index. Offset 5 is
// byte 1 of word 1: 0x9E37A9EA gives 0xA9.
inline uint8_t patternByte(uint64_t offset)
{
    const uint32_t word = uint32_t(offset / 4) * 2654435761u + 12345u;
    return uint8_t(word >> ((offset & 3) * 8));
}

struct Track {
    // The first block, counted without the 150 blocks that putMsf adds.
    uint32_t start;
    bool data;
};

class FakeDrive : public SONO::CddaTransport {
public:
    std::vector<Track> tracks = {{0, false}, {20000, false}, {45000, false}};
    uint32_t leadOut = 60000;
    bool fullTocFails = false;
    bool ready = true;
    int failReads = 0;               // the next reads that fail
    std::vector<int> shifts;         // bytes added to read n's offset (n counted from 0)
    int spoilRead = -1;              // read n returns bytes of no track at all
    std::vector<uint8_t> tocAnswer;  // when set: the answer to every table request
    std::vector<std::pair<uint32_t, uint32_t>> reads; // block, count
    std::vector<uint32_t> speeds;
    // May stay null. It moves on for failing reads too, because the time is added before the
    // failure is decided.
    std::atomic<uint32_t>* clock = nullptr; // advanced 20 ms by every read
    // Index 2 counts full table requests and index 0 the others. Requests that then fail are
    // included.
    int tocRequests[3] = {0, 0, 0};

    SONO::Result command(const uint8_t* cdb, int, uint8_t* data, uint32_t length, uint8_t sense[3]) override
    {
        // Cleared first, so a failure that sets no sense data does not show that of an earlier
        // command.
        sense[0] = sense[1] = sense[2] = 0;
        switch (cdb[0]) {
        case 0x00:
            if (ready)
                return SONO::RESULT_OK;
            // Sense key 2 is "not ready" and code 0x3A "medium not present" in SCSI, so this looks
            // like an empty drive.
            sense[0] = 2;
            sense[1] = 0x3A;
            return SONO::ERR_CDDA_READ;
        case 0x12:
            std::memset(data, 0, length);
            // An inquiry answer has the vendor in 8 bytes from byte 8, then 16 for the product and
            // 4 for the revision, hence the padding. The buffer needs at least 36 bytes.
            std::memcpy(data + 8, "FAKE    CD-ROM DRIVE    1.00", 28);
            return SONO::RESULT_OK;
        case 0x43: {
            const int format = cdb[2] & 0x0F;
            ++tocRequests[format == 2 ? 2 : 0];
            std::memset(data, 0, length);
            if (!tocAnswer.empty()) {
                std::memcpy(data, tocAnswer.data(), std::min<size_t>(length, tocAnswer.size()));
                return SONO::RESULT_OK;
            }
            // Only the full table fails here; a plain table request is still answered.
            if (format == 2 && fullTocFails)
                return SONO::ERR_CDDA_READ;
            std::vector<uint8_t> t = format == 2 ? fullToc() : plainToc();
            std::memcpy(data, t.data(), std::min<size_t>(length, t.size()));
            return SONO::RESULT_OK;
        }
        case 0xBB:
            speeds.push_back(uint32_t(cdb[2]) << 8 | cdb[3]);
            return SONO::RESULT_OK;
        case 0x1E:
            return SONO::RESULT_OK;
        case 0xBE: {
            // Block and count are big-endian, in four and three bytes.
            const uint32_t block = uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
            const uint32_t count = uint32_t(cdb[6]) << 16 | uint32_t(cdb[7]) << 8 | cdb[8];
            if (clock)
                clock->fetch_add(20);
            if (failReads > 0) {
                --failReads;
                return SONO::ERR_CDDA_READ;
            }
            // Taken before the push, so n is this read's own index in reads, the one that shifts
            // and spoilRead refer to.
            const int n = int(reads.size());
            reads.push_back({block, count});
            const int64_t shift = size_t(n) < shifts.size() ? shifts[size_t(n)] : 0;
            for (uint32_t i = 0; i < count * SONO::kCddaBlockBytes && i < length; ++i)
                data[i] = n == spoilRead ? uint8_t(i * 7 + 3)
                                         : patternByte(uint64_t(int64_t(block) * SONO::kCddaBlockBytes + shift + i));
            return SONO::RESULT_OK;
        }
        default:
            return SONO::ERR_CDDA_READ;
        }
    }

    static void putMsf(uint8_t* p, uint32_t block)
    {
        // Disc addresses start 150 blocks early, at 75 blocks a second and 4500 a minute. Block
        // 20000 becomes 20150, which is 4:28:50.
        const uint32_t a = block + 150;
        p[0] = uint8_t(a / 4500);
        p[1] = uint8_t(a / 75 % 60);
        p[2] = uint8_t(a % 75);
    }
    // A four-byte header, then entries of 11 bytes. Points 0xA0, 0xA1 and 0xA2 give the first
    // track, the last track and the lead-out; the tracks follow with their start as minute, second
    // and frame.
    std::vector<uint8_t> fullToc() const
    {
        std::vector<uint8_t> t(4);
        t[2] = t[3] = 1;
        auto add = [&](uint8_t control, uint8_t point, uint8_t pmin, uint32_t block, bool isBlock) {
            uint8_t e[11] = {1, uint8_t(0x10 | control), 0, point, 0, 0, 0, 0, 0, 0, 0};
            if (isBlock)
                putMsf(e + 8, block);
            else
                e[8] = pmin;
            t.insert(t.end(), e, e + 11);
        };
        add(0, 0xA0, 1, 0, false);
        add(0, 0xA1, uint8_t(tracks.size()), 0, false);
        add(0, 0xA2, 0, leadOut, true);
        for (size_t i = 0; i < tracks.size(); ++i)
            add(tracks[i].data ? SONO::kCddaDataTrack : 0, uint8_t(i + 1), 0, tracks[i].start, true);
        // The length leaves out its own two bytes: three tracks make 4 + 6 * 11 = 70 bytes, stored
        // as 68.
        t[0] = uint8_t((t.size() - 2) >> 8);
        t[1] = uint8_t(t.size() - 2);
        return t;
    }
    // The short form has 8-byte entries with big-endian block numbers instead of times, and the
    // lead-out comes last as track 0xAA.
    std::vector<uint8_t> plainToc() const
    {
        std::vector<uint8_t> t(4);
        t[2] = 1;
        t[3] = uint8_t(tracks.size());
        auto add = [&](uint8_t control, uint8_t track, uint32_t block) {
            uint8_t e[8] = {0, uint8_t(0x10 | control), track, 0, uint8_t(block >> 24), uint8_t(block >> 16),
                            uint8_t(block >> 8), uint8_t(block)};
            t.insert(t.end(), e, e + 8);
        };
        for (size_t i = 0; i < tracks.size(); ++i)
            add(tracks[i].data ? SONO::kCddaDataTrack : 0, uint8_t(i + 1), tracks[i].start);
        add(0, 0xAA, leadOut);
        t[0] = uint8_t((t.size() - 2) >> 8);
        t[1] = uint8_t(t.size() - 2);
        return t;
    }
};

} // namespace cddatest
