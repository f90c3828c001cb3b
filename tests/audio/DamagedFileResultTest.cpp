// Damaged files found by a fuzz campaign, kept as seeds of their targets: each is refused with
// the format error, not "not enough memory" (44), which only an allocation that failed answers,
// nor the internal error (33): a block alignment past a 16 KB read, a stream of no frames.
// And the codec probe's pass-overs by a file's first bytes: every file, whole or cut short,
// answers as when every codec is opened in turn.
#include "WavCodecHelpers.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/Codec.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/file/File.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace SONO;

namespace {

std::vector<uint8_t> seed(const std::string& target, const std::string& name)
{
    return wavtest::readFile(std::string(VOSSIK_SOURCE_DIR) + "/fuzz/corpus/" + target + "/" + name);
}

TEST(SonoDamagedFiles, AreRefusedAsFormatErrorsNotAsMemory)
{
    System* sys = nullptr;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
    SystemI* si = nullptr;
    ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
    const struct {
        const char* target;
        const char* name;
        uint32_t mode;
    } cases[] = {
        {"sono_open_sample", "damaged_lsf_042.mp3", 0},      {"sono_open_sample", "damaged_lsf_042.mp3", 0x2000},
        {"sono_open_sample", "damaged_lsf_127.mp3", 0},      {"sono_open_sample", "damaged_lsf_127.mp3", 0x2000},
        {"sono_open_sample", "damaged_vbr2_082.mp3", 0},     {"sono_open_sample", "damaged_vbr2_082.mp3", 0x2000},
        {"sono_open_only", "damaged_fx_179.mod", 0x2000 | 0x4000},
        {"sono_open_stream", "pcm16_block_align_20000.wav", 0x80}, {"sono_open_stream", "pcm16_no_frames.wav", 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        const std::vector<uint8_t> bytes = seed(c.target, c.name);
        ASSERT_GT(bytes.size(), 40u);
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        SoundI* s = nullptr;
        const Result r = si->createSound(bytes.data(), 0x800 | 0x40 | c.mode, &info, &s);
        EXPECT_EQ(r, ERR_FORMAT);
        if (s)
            s->release();
    }
    EXPECT_EQ(sys->release(), RESULT_OK);
}

// A system on the silent output; with every codec opened in turn when `opensAll` (the
// pass-overs by first bytes taken out of its codec list).
struct ProbeSystem {
    System* sys = nullptr;
    SystemI* si = nullptr;
    explicit ProbeSystem(bool opensAll)
    {
        EXPECT_EQ(System_Create(&sys), RESULT_OK);
        EXPECT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
        EXPECT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
        EXPECT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        if (!opensAll)
            return;
        PluginFactory* f = si->pluginFactory();
        int n = 0;
        f->getNumCodecs(&n);
        for (int i = 0; i < n; ++i) {
            uint32_t h = 0;
            CodecDescription* d = nullptr;
            if (f->getCodecHandle(i, &h) == RESULT_OK && f->getCodec(h, &d) == RESULT_OK)
                d->refusesHead = nullptr;
        }
    }
    ~ProbeSystem() { sys->release(); }
    // The open's result and what it opened: type, format, channels, length.
    std::string open(const std::vector<uint8_t>& bytes, uint32_t mode, int suggested = 0)
    {
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        info.suggestedSoundType = suggested;
        SoundI* s = nullptr;
        // An empty image still needs an address: the first byte of a one-byte buffer.
        static const uint8_t none = 0;
        const Result r = si->createSound(bytes.empty() ? &none : bytes.data(), 0x800 | 0x40 | mode, &info, &s);
        std::string what = "result " + std::to_string(int(r));
        if (s) {
            uint32_t length = 0;
            s->getLength(&length, 2);
            what += " type " + std::to_string(int(s->type)) + " format " + std::to_string(int(s->format)) +
                    " channels " + std::to_string(s->channels) + " length " + std::to_string(length);
            s->release();
        }
        return what;
    }
};

// The sample content's XM song, cut short: where the cut leaves an odd byte count of a 16-bit
// sample's data, the sample's sound (whole frames) was locked for the odd count and the open
// answered "invalid parameter" (37). A song cut inside its sample data loads what it holds; one
// that ends before the headers it announces is refused as another format (25, as the next header
// read meets the end).
TEST(SonoDamagedFiles, ModulesCutShortAnswerTheFormatErrorOrLoad)
{
    const std::vector<uint8_t> song = wavtest::readFile(std::string(VOSSIK_SOURCE_DIR) + "/content/data/sound/music/menu.xm");
    ASSERT_GT(song.size(), 50000u);
    ProbeSystem probe(false);
    int refused = 0, loaded = 0;
    for (size_t cut = 1001; cut < song.size(); cut += 2000) { // odd counts, through every part of the file
        const std::vector<uint8_t> bytes(song.begin(), song.begin() + long(cut));
        for (uint32_t mode : {0u, 0x80u, 0x2000u, 0x4000u}) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + ", mode " + std::to_string(mode));
            CreateSoundInfo info;
            info.length = uint32_t(bytes.size());
            SoundI* s = nullptr;
            const Result r = probe.si->createSound(bytes.data(), 0x800 | 0x40 | mode, &info, &s);
            EXPECT_TRUE(r == RESULT_OK || r == ERR_FORMAT) << "result " << r;
            (r == RESULT_OK ? loaded : refused) += 1;
            if (s)
                s->release();
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

// 200 copies of the sample content's XM song, each with one bit flipped: every byte of the song's
// header after its signature, every bit of the header's speed and tempo words' high bytes (bytes 77
// and 79), then places spread over the rest of the file. Each copy loads or is refused as a
// damaged file (format error), in every open mode: none answers "invalid parameter" (37), as an odd
// byte count of 16-bit sample data did, nor "not enough memory" (44), as a speed of 262 to 32,774
// did when the song was measured (and made a sample of gigabytes). A header speed or tempo above a
// byte's range is the format error.
TEST(SonoDamagedFiles, ModulesWithABitFlippedAnswerTheFormatErrorOrLoad)
{
    const std::vector<uint8_t> song = wavtest::readFile(std::string(VOSSIK_SOURCE_DIR) + "/content/data/sound/music/menu.xm");
    ASSERT_GT(song.size(), 50000u);
    struct FLIP {
        size_t at;
        uint8_t mask;
    };
    std::vector<FLIP> flips;
    for (size_t at = 17; at < 80; ++at)
        flips.push_back({at, uint8_t(1u << (at % 8))});
    for (size_t at : {77u, 79u})
        for (int bit = 0; bit < 8; ++bit)
            flips.push_back({at, uint8_t(1u << bit)});
    uint32_t seedValue = 12345;
    while (flips.size() < 200) {
        seedValue = seedValue * 1103515245u + 12345u;
        flips.push_back({80 + (seedValue >> 8) % (song.size() - 80), uint8_t(1u << (seedValue >> 28) % 8)});
    }
    ProbeSystem probe(false);
    int refused = 0, loaded = 0;
    for (const FLIP& flip : flips) {
        std::vector<uint8_t> bytes = song;
        bytes[flip.at] ^= flip.mask;
        for (uint32_t mode : {0u, 0x80u, 0x2000u, 0x4000u, 0x2000u | 0x4000u}) {
            SCOPED_TRACE("byte " + std::to_string(flip.at) + " ^ " + std::to_string(flip.mask) + ", mode " +
                         std::to_string(mode));
            CreateSoundInfo info;
            info.length = uint32_t(bytes.size());
            SoundI* s = nullptr;
            const Result r = probe.si->createSound(bytes.data(), 0x800 | 0x40 | mode, &info, &s);
            EXPECT_TRUE(r == RESULT_OK || r == ERR_FORMAT) << "result " << r;
            if (flip.at == 77 || flip.at == 79) {
                EXPECT_EQ(r, ERR_FORMAT);
            }
            (r == RESULT_OK ? loaded : refused) += 1;
            if (s)
                s->release();
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

// The fuzz seeds of the codecs that can refuse a file by its first bytes (and of the probe's own
// targets), each whole and cut after 1 to 17 bytes; heads made to stand just beside each
// signature; an ID3v2 tag before a wave file (the codecs after the tag reader see the wave).
std::vector<std::pair<std::string, std::vector<uint8_t>>> probeFiles()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const char* target : {"sono_codec_wav", "sono_codec_ogg", "sono_codec_flac", "sono_codec_aiff",
                               "sono_codec_dls", "sono_codec_vag", "sono_codec_sbk", "sono_codec_celt",
                               "sono_codec_tag", "sono_open_sample"}) {
        const std::string dir = std::string(VOSSIK_SOURCE_DIR) + "/fuzz/corpus/" + target;
        DIR* d = opendir(dir.c_str());
        if (!d)
            continue;
        std::vector<std::string> names;
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::vector<uint8_t> whole = wavtest::readFile(dir + "/" + name);
            files.push_back({name, whole});
            for (size_t cut = 1; cut <= 17 && cut < whole.size(); ++cut)
                files.push_back({name + " cut at " + std::to_string(cut), {whole.begin(), whole.begin() + long(cut)}});
        }
    }
    const auto bytesOf = [](const std::string& t) { return std::vector<uint8_t>(t.begin(), t.end()); };
    const std::string z(3, '\0'), riffSize = "RIFF\x04" + z, formSize = "FORM" + z + "\x04";
    const std::string asf = {0x30, 0x26, char(0xB2), 0x75, char(0x8E), 0x66, char(0xCF), 0x11,
                             char(0xA6), char(0xD9), 0x00, char(0xAA), 0x00, 0x62, char(0xCE), 0x6C};
    for (const std::string& head : {std::string(), std::string("f"), std::string("fL"), std::string("fLa"), std::string("fLaC"),
                                    std::string("fLaX"), std::string("SBK4"), std::string("SBK3"), std::string("VAG"),
                                    std::string("VAx"), std::string("RIFF"), std::string("RIFF\x04"), riffSize,
                                    riffSize + "WAVE", riffSize + "DLS ", riffSize + "WAVX", std::string("OggS"),
                                    std::string("OggX"), formSize + "AIFF", formSize + "AIFC", formSize + "AIFX",
                                    asf.substr(0, 15), asf, asf.substr(0, 15) + "x"}) {
        for (size_t pad : {0, 2, 40}) {
            std::vector<uint8_t> v = bytesOf(head);
            v.resize(v.size() + pad, 0x01);
            files.push_back({"head of " + std::to_string(head.size()) + " bytes " + head.substr(0, 4) + " +" + std::to_string(pad), v});
        }
    }
    // An ID3v2 tag of 20 bytes, then a wave file of 8 samples.
    std::vector<uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0);
    const std::vector<uint8_t> wave =
        wavtest::riff({{"fmt ", wavtest::fmtBody(1, 1, 8000, 2, 16)}, {"data", wavtest::pcm16({1, 2, 3, 4, 5, 6, 7, 8})}});
    tagged.insert(tagged.end(), wave.begin(), wave.end());
    files.push_back({"a wave behind an ID3v2 tag", tagged});
    return files;
}

TEST(SonoProbe, PassingCodecsOverByFirstBytesAnswersAsOpeningEveryCodec)
{
    ProbeSystem passing(false), opening(true);
    const auto files = probeFiles();
    ASSERT_GT(files.size(), 400u);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        for (uint32_t mode : {0x2000u, 0u, 0x80u, 0x200u}) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            EXPECT_EQ(passing.open(bytes, mode), opening.open(bytes, mode));
        }
    }
}

// Each codec refuses by its first bytes only files its own open refuses as another format or cut
// short (a three-byte file, which FLAC reports as broken, or a RIFF file Ogg looks inside, must
// not be refused). Each codec refuses some of the files, and each but CELT keeps some.
TEST(SonoProbe, ACodecRefusesOnlyFirstBytesItsOpenRefuses)
{
    ProbeSystem passing(false);
    PluginFactory* f = passing.si->pluginFactory();
    ASSERT_NE(f, nullptr);
    int n = 0;
    f->getNumCodecs(&n);
    const auto files = probeFiles();
    int codecs = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t h = 0;
        CodecDescription* d = nullptr;
        ASSERT_EQ(f->getCodecHandle(i, &h), RESULT_OK);
        ASSERT_EQ(f->getCodec(h, &d), RESULT_OK);
        if (!d->refusesHead)
            continue;
        ++codecs;
        SCOPED_TRACE(d->name);
        int refused = 0, kept = 0;
        for (const auto& [name, bytes] : files) {
            SCOPED_TRACE(name);
            const uint32_t count = uint32_t(std::min<size_t>(bytes.size(), kCodecHeadBytes));
            if (d->refusesHead(bytes.data(), count)) {
                ++refused;
                // The codec made and opened on the file as the probe does.
                static const uint8_t none = 0;
                File* file = nullptr;
                ASSERT_EQ(createMemoryFile(&file), RESULT_OK);
                file->init(passing.si, uint32_t(bytes.size()), 0);
                ASSERT_EQ(file->open(bytes.empty() ? &none : bytes.data(), uint32_t(bytes.size()), false, nullptr), RESULT_OK);
                Codec* c = nullptr;
                ASSERT_EQ(f->createCodec(d, &c), RESULT_OK);
                c->setFile(file);
                c->mode = 0x800 | 0x40 | 0x2000;
                CreateSoundInfo info;
                info.length = uint32_t(bytes.size());
                const Result r = d->open(&c->state, c->mode, &info);
                EXPECT_TRUE(r == ERR_FORMAT || r == ERR_FILE_EOF) << "result " << int(r);
                c->release(); // closes the file too
            } else {
                ++kept;
            }
        }
        EXPECT_GT(refused, 0);
        // CELT frames come only inside banks: that codec refuses every file.
        if (std::strcmp(d->name, "SONO CELT Codec") != 0) {
            EXPECT_GT(kept, 0);
        }
    }
    EXPECT_EQ(codecs, 9); // SBK, VAG, WAV, Ogg, AIFF, FLAC, DLS, ASF and CELT
}

} // namespace
