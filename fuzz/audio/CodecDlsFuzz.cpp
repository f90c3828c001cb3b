// DLS collections from memory: opened with the waves left in the file, with every wave
// loaded as a subsound sample, and with subsounds made on demand; every wave is read from its
// start and from inside, and the instrument table is walked whole, so that a count past its
// array shows.
#include "CodecMemoryFuzz.h"
#include "audio/codec/CodecDLS.h"

#include <vector>

namespace {

uint32_t touch(const SONO::DlsArticulation& a)
{
    uint32_t sum = 0;
    for (uint32_t k = 0; k < a.count; ++k)
        sum += a.blocks[k].destination + uint32_t(a.blocks[k].scale);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size); // exactly the collection: overruns are seen
    SONO::CreateSoundInfo info;
    info.length = uint32_t(bytes.size());
    info.suggestedSoundType = 6;
    volatile uint32_t sink = 0;
    for (uint32_t mode : {0x2000u, 0u}) {
        SONO::SoundI* s = nullptr;
        if (fuzzaudio::system()->createSound(bytes.data(), 0x800 | 0x40 | mode, &info, &s) != SONO::RESULT_OK)
            continue;
        if (const SONO::DlsCollection* set = SONO::dlsCollectionOf(s->codec)) {
            for (uint32_t i = 0; i < set->instrumentCount; ++i) {
                const SONO::DlsInstrument& in = set->instruments[i];
                sink = sink + touch(in.articulation) + in.name[255];
                for (uint32_t r = 0; in.regions && r < in.regionCount; ++r)
                    sink = sink + touch(in.regions[r].articulation) + in.regions[r].waveSample.unityNote;
            }
            for (uint32_t w = 0; w < set->waveCount; ++w)
                sink = sink + uint32_t(set->waveFormats[w].lengthPcm) + uint8_t(set->waves[w].name[255]);
        }
        if (s->codec && s->codec->file) {
            std::vector<uint8_t> buf(4096);
            for (int n = 0; n < s->codec->state.numSubsounds && n < 16; ++n) {
                uint32_t got = 0;
                if (s->codec->setPosition(n, 0, 2) == SONO::RESULT_OK)
                    s->codec->read(buf.data(), uint32_t(buf.size()), &got);
                if (s->codec->setPosition(n, 100, 2) == SONO::RESULT_OK)
                    s->codec->read(buf.data(), 999, &got);
            }
        }
        s->release();
    }
    // Subsounds made one by one, as the MIDI synthesizer makes them, every other one.
    SONO::SoundI* s = nullptr;
    const SONO::Result r = fuzzaudio::system()->createSoundInternal(bytes.data(), 0x800 | 0x40, &info, &s, nullptr, true);
    if (r == SONO::RESULT_OK) {
        for (int n = 0; n < s->numSubsounds && n < 32; n += 2)
            s->loadSubSound(n, 0x40);
        s->loadSubSound(s->numSubsounds, 0x40);
        s->release();
    }
    (void)sink;
    return 0;
}
