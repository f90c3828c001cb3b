// CELT frames over a memory file, the codec made directly as the sample banks make it.
// The first byte picks the channel count (1-6) and the length in frames; the rest is the
// frame stream. Reads to the end, then seeks to the start and into the stream. The harness
// holds the shared decoder modes for the whole run, as an open sound bank does: otherwise each
// input builds and frees them again.
#include "CodecMemoryFuzz.h"
#include "audio/codec/CodecCELT.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/file/File.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    SONO::SystemI* si = fuzzaudio::system();
    static const bool modesHeld = SONO::celtInitModes(2) == SONO::RESULT_OK; // both kinds
    (void)modesHeld;
    std::vector<uint8_t> bytes(data + 1, data + size);
    SONO::Codec* c = nullptr;
    if (si->pluginFactory()->createCodec(SONO::codecDescriptionCELT(), &c) != SONO::RESULT_OK)
        return 0;
    SONO::CodecWaveFormat wf{};
    wf.format = 2;
    wf.channels = 1 + (data[0] & 7) % 6;
    wf.frequency = 44100;
    wf.lengthPcm = 512u * (1 + (data[0] >> 3));
    wf.lengthBytes = uint32_t(bytes.size());
    c->state.waveFormat = &wf;
    SONO::File* f = nullptr;
    if (SONO::createMemoryFile(&f) == SONO::RESULT_OK) {
        f->init(si, uint32_t(bytes.size()), 0);
        f->open(bytes.data(), uint32_t(bytes.size()), false, nullptr);
        c->setFile(f);
        if (c->description.init(&c->state, wf.channels) == SONO::RESULT_OK) {
            std::vector<uint8_t> buf(8192);
            uint32_t got = 0;
            for (int i = 0; i < 64; ++i)
                if (c->read(buf.data(), 3000, &got) != SONO::RESULT_OK || got == 0)
                    break;
            for (uint32_t at : {0u, 700u, wf.lengthPcm + 5})
                if (c->setPosition(0, at, 2) == SONO::RESULT_OK)
                    c->read(buf.data(), 2048, &got);
        }
    }
    c->state.waveFormat = nullptr;
    c->release();
    return 0;
}
