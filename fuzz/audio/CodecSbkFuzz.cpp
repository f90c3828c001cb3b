// Sample banks from memory. The first byte picks a key (none or one of three), the
// second an inclusion list of up to three entries that follow it; the rest is the bank.
// Every subsound is read from its start and from inside, as a sample and as a stream.
#include "CodecMemoryFuzz.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char* const kKeys[] = {nullptr, "K3y!", "other", "a much longer key of many bytes"};
    SONO::CreateSoundInfo info;
    info.encryptionKey = kKeys[data[0] & 3];
    int list[3];
    const int count = data[1] % 4;
    size_t at = 2;
    for (int i = 0; i < count && at < size; ++i)
        list[i] = data[at++] % 8;
    if (count) {
        info.inclusionList = list;
        info.inclusionListCount = count;
        info.numSubsounds = count;
    }
    std::vector<uint8_t> bytes(data + at, data + size); // exactly the bank: overruns are seen
    info.length = uint32_t(bytes.size());
    info.suggestedSoundType = 8;
    for (uint32_t mode : {0x2000u, 0x2000u | 0x80u, 0x2000u | 0x200u, 0u}) {
        SONO::CreateSoundInfo copy = info; // open consumes the list
        SONO::SoundI* s = nullptr;
        if (fuzzaudio::system()->createSound(bytes.data(), 0x800 | 0x40 | mode, &copy, &s) != SONO::RESULT_OK)
            continue;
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
    return 0;
}
