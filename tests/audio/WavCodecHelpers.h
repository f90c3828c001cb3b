#pragma once
// A system on the silent output, sounds opened from memory with their codec kept open,
// and small RIFF writers for hand-made fixtures.
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/Codec.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace wavtest {

inline std::string tempPath(const std::string& name) { return std::string(VOSSIK_BINARY_DIR) + "/sono_wav_" + name; }

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return d;
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    return d;
}

// Runs sox with the arguments; false when it fails.
inline bool sox(const std::string& args)
{
    std::string cmd = "sox " + args + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

// The raw output of `sox IN OPTIONS -t raw OUT`.
inline std::vector<uint8_t> soxRaw(const std::string& in, const std::string& options)
{
    std::string out = in + ".raw";
    if (!sox("\"" + in + "\" " + options + " -t raw \"" + out + "\""))
        return {};
    std::vector<uint8_t> d = readFile(out);
    std::remove(out.c_str());
    return d;
}

struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
};

inline void put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// fmt body of the plain wave header.
inline std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits,
                                    int extra = -1, uint16_t samplesPerBlock = 0)
{
    std::vector<uint8_t> b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * align);
    put16(b, align);
    put16(b, bits);
    if (extra >= 0) {
        put16(b, uint16_t(extra));
        if (extra >= 2)
            put16(b, samplesPerBlock);
    }
    return b;
}

// RIFF image of the chunks, each padded to an even length; sizeOverride replaces the
// size field of chunk i when given.
inline std::vector<uint8_t> riff(const std::vector<Chunk>& chunks, int overrideIndex = -1, uint32_t sizeOverride = 0)
{
    std::vector<uint8_t> d = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        d.insert(d.end(), c.id.begin(), c.id.end());
        put32(d, int(i) == overrideIndex ? sizeOverride : uint32_t(c.body.size()));
        d.insert(d.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1)
            d.push_back(0xAB);
    }
    vossik::StoreLE32(&d[4], uint32_t(d.size() - 8));
    return d;
}

inline std::vector<uint8_t> pcm16(const std::vector<int16_t>& s)
{
    std::vector<uint8_t> b;
    for (int16_t v : s)
        put16(b, uint16_t(v));
    return b;
}

// A file whose bytes are `image`, read through the caller's callbacks (opened by any name with
// the create info of info()): it counts the bytes the engine reads; made unseekable, it refuses
// every seek, as a stream from the network does.
struct ImageHost {
    static inline std::vector<uint8_t> image;
    static inline uint32_t position = 0;
    static inline std::atomic<uint64_t> bytesRead{0};
    static SONO::Result open(const char*, int, uint32_t* size, void** handle, void**)
    {
        position = 0;
        *size = uint32_t(image.size());
        *handle = &image;
        return SONO::RESULT_OK;
    }
    static SONO::Result close(void*, void*) { return SONO::RESULT_OK; }
    static SONO::Result read(void*, void* buffer, uint32_t size, uint32_t* got, void*)
    {
        uint32_t n = position >= image.size() ? 0 : std::min<uint32_t>(size, uint32_t(image.size()) - position);
        std::memcpy(buffer, image.data() + position, n);
        position += n;
        *got = n;
        bytesRead += n;
        return n < size ? SONO::ERR_FILE_EOF : SONO::RESULT_OK;
    }
    static SONO::Result seek(void*, uint32_t to, void*)
    {
        position = to;
        return SONO::RESULT_OK;
    }
    static SONO::Result noSeek(void*, uint32_t, void*) { return SONO::ERR_FILE_COULDNOTSEEK; }
    // The record for createSound, suggesting the sound type (0: none).
    static SONO::CreateSoundInfo info(int type, bool seekable)
    {
        SONO::CreateSoundInfo i;
        i.suggestedSoundType = type;
        i.userOpen = open;
        i.userClose = close;
        i.userRead = read;
        i.userSeek = seekable ? seek : noSeek;
        return i;
    }
};

class SonoWav : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SONO::System_Create(&sys), SONO::RESULT_OK);
        ASSERT_EQ(sys->setOutput(SONO::OUTPUT_NOSOUND), SONO::RESULT_OK);
        ASSERT_EQ(sys->init(16, 0, nullptr), SONO::RESULT_OK);
        ASSERT_EQ(SONO::SystemI::validate(sys, &si), SONO::RESULT_OK);
    }
    void TearDown() override
    {
        for (SONO::SoundI* s : sounds)
            s->release();
        if (sys)
            sys->release();
    }

    // Opens bytes from memory as the given sound type, the codec kept open (mode 0x2000).
    SONO::Result open(const std::vector<uint8_t>& bytes, SONO::SoundI** out, uint32_t mode = 0, int type = 20,
                      SONO::CreateSoundInfo* base = nullptr)
    {
        SONO::CreateSoundInfo info;
        if (base)
            info = *base;
        info.length = uint32_t(bytes.size());
        info.suggestedSoundType = type;
        *out = nullptr;
        SONO::Result r = si->createSound(bytes.data(), 0x800 | 0x40 | 0x2000 | mode, &info, out);
        if (r == SONO::RESULT_OK)
            sounds.push_back(*out);
        return r;
    }

    // Everything the codec delivers from its position on, in pieces of the given size.
    static std::vector<uint8_t> decodeAll(SONO::SoundI* s, uint32_t piece = 4000)
    {
        std::vector<uint8_t> all, buf(piece);
        for (int guard = 0; guard < 1000000; ++guard) {
            uint32_t got = 0;
            SONO::Result r = s->codec->read(buf.data(), piece, &got);
            all.insert(all.end(), buf.begin(), buf.begin() + got);
            if (r != SONO::RESULT_OK || got == 0)
                break;
        }
        return all;
    }
    // Everything a sound's data reads give from where it stands (a stream's reads included).
    static std::vector<uint8_t> readAll(SONO::SoundI* s)
    {
        std::vector<uint8_t> all, buf(7000);
        for (int guard = 0; guard < 100000; ++guard) {
            uint32_t n = 0;
            const SONO::Result r = s->readData(buf.data(), uint32_t(buf.size()), &n);
            all.insert(all.end(), buf.begin(), buf.begin() + n);
            if (r != SONO::RESULT_OK || n == 0)
                break;
        }
        return all;
    }
    // A loaded sample's PCM.
    static std::vector<uint8_t> samplePcm(SONO::SoundI* s)
    {
        uint32_t bytes = 0;
        EXPECT_EQ(s->getLength(&bytes, SONO::TIMEUNIT_PCMBYTES), SONO::RESULT_OK);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        if (s->lock(0, bytes, &p1, &p2, &l1, &l2) != SONO::RESULT_OK)
            return {};
        std::vector<uint8_t> out(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + l1);
        s->unlock(p1, p2, l1, l2);
        return out;
    }

    SONO::System* sys = nullptr;
    SONO::SystemI* si = nullptr;
    std::vector<SONO::SoundI*> sounds;
};

} // namespace wavtest
