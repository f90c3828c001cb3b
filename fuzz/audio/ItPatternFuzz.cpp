// The IT pattern row unpacker on random packed bytes, held in a buffer of exactly their size:
// rows are unpacked until the position stops moving or 256 rows are read.
#include "audio/codec/music/ItPatternReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65535)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    SONO::ItPatternReader reader;
    SONO::MusicNote cells[SONO::ItPatternReader::kChannels];
    uint32_t at = 0;
    for (int row = 0; row < 256; ++row) {
        const uint32_t before = at;
        reader.unpackRow(bytes.data(), uint32_t(bytes.size()), &at, cells);
        if (at > bytes.size())
            __builtin_trap();
        if (at == before)
            break;
    }
    return 0;
}
