// Standard MIDI file bytes from memory, synthesised with a fixed small DLS collection that the
// create info names (a melodic and a drum instrument over one looped wave, written once to a
// temporary file): open with its pre-scan, 20 updates rendered, a seek to 0, release.
#include "ModuleFuzz.h"
#include "../../tests/audio/DlsWriter.h"
#include "audio/codec/music/CodecMIDI.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const std::string& collectionPath()
{
    static const std::string path = [] {
        dlstest::Collection c;
        dlstest::Wave w;
        w.name = "wave";
        for (int i = 0; i < 256; ++i)
            dlstest::put16(w.data, uint32_t(uint16_t(int16_t((i & 63) * 512 - 16384))));
        w.withSample = true;
        w.sample.loop = true;
        w.sample.loopLength = 256;
        dlstest::Instrument melodic, drums;
        dlstest::Region r;
        melodic.regions = {r};
        melodic.art = {{1, 0, 3, 0, 20 * 65536}, {0, 0, 0x104, 0, 0}, {0, 0, 0x206, 0, -1000000},
                       {5, 0, 3, 0, 100 * 65536}, {0, 0, 0x20A, 0, 500 * 65536}};
        drums.bank = 0x80000000u;
        r.keyLow = 35;
        r.keyHigh = 81;
        r.keyGroup = 1;
        drums.regions = {r};
        c.instruments = {melodic, drums};
        c.waves = {w};
        const dlstest::Bytes bytes = dlstest::write(c);
        const std::string p =
            (std::filesystem::temp_directory_path() / ("sono_midi_fuzz_" + std::to_string(getpid()) + ".dls")).string();
        if (std::FILE* f = std::fopen(p.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

// Songs share an open collection and the last to close closes it, so every input opened and
// parsed the collection file again (a tenth of the time). Once an input's song has it open, a
// song of one note, opened then and never released, keeps it open: each later input's song
// takes the shared one. (The collection's own open is so still counted in the coverage of
// the input that first made it.)
void keepCollectionOpen()
{
    static const bool kept = [] {
        const uint32_t seed = SONO::gGlobal->randomSeed.load(); // the input's draws go on as they were
        static const uint8_t song[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                       'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x90, 0x3C, 0x40,
                                       0x60, 0x80, 0x3C, 0, 0, 0xFF, 0x2F, 0};
        SONO::CreateSoundInfo info;
        info.length = sizeof song;
        info.suggestedSoundType = 11;
        info.dlsName = collectionPath().c_str();
        static SONO::SoundI* keeper = nullptr;
        const bool made = fuzzmodule::system()->createSound(song, 0x800 | 0x40 | 0x80, &info, &keeper) == SONO::RESULT_OK;
        SONO::gGlobal->randomSeed = seed;
        return made;
    }();
    if (!kept)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzmodule::freshRandom();
    // The input is read where it lies: the fuzzer and the replay program both hand over a copy of
    // exactly its size, so a read past its end is seen.
    SONO::CreateSoundInfo info;
    info.length = uint32_t(size);
    info.suggestedSoundType = 11;
    info.dlsName = collectionPath().c_str();
    info.maxPolyphony = 8; // stealing comes early
    info.decodeBufferSize = 256; // the harness reads the codec itself: the stream's buffer stays small
    SONO::SoundI* s = nullptr;
    if (fuzzmodule::system()->createSound(data, 0x800 | 0x40 | 0x80, &info, &s) != SONO::RESULT_OK)
        return 0;
    keepCollectionOpen();
    auto* midi = s->codec ? static_cast<SONO::CodecMIDI*>(s->codec->state.pluginData) : nullptr;
    if (midi) {
        static float buffer[4096 * 2];
        uint32_t got = 0;
        for (int update = 0; update < 20; ++update) {
            const int frames = midi->samplesLeft > 0 ? midi->samplesLeft : midi->samplesPerUpdate;
            // Slow tempos make long updates: those advance the sequencer without mixing.
            s->codec->read(frames <= 4096 ? buffer : nullptr, uint32_t(frames) * 8, &got);
        }
        s->codec->setPosition(0, 0, SONO::TIMEUNIT_PCM);
        s->codec->read(buffer, 1000 * 8, &got);
    }
    s->release();
    return 0;
}
