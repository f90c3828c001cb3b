#pragma once
// PNG chunk helpers beside the encoders.
#include "ImageEncoders.h"
#include "ImageTestUtil.h"

#include <zlib.h>

namespace imgtest {

// Offsets just past each chunk (the signature counts as the first).
inline std::vector<size_t> PngChunkEnds(const Bytes& png)
{
    std::vector<size_t> ends{8};
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        pos += 12 + vossik::LoadBE32(&png[pos]);
        ends.push_back(pos);
    }
    return ends;
}

// A chunk with its length and CRC, as a writer would put it.
inline Bytes PngChunk(const char* type, const Bytes& body)
{
    Bytes c(8);
    vossik::StoreBE32(&c[0], uint32_t(body.size()));
    std::memcpy(&c[4], type, 4);
    c.insert(c.end(), body.begin(), body.end());
    uLong crc = crc32(0, &c[4], uInt(4 + body.size()));
    Bytes tail(4);
    vossik::StoreBE32(&tail[0], uint32_t(crc));
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
}

} // namespace imgtest
