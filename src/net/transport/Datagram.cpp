#include "net/transport/Datagram.h"

#include "platform/ByteOrder.h"

namespace vossik {

void DATAGRAMHEADER::Write(uint8_t* out) const
{
    StoreLE16(out, kDatagramMagic);
    out[2] = kDatagramVersion;
    out[3] = kind;
    StoreLE32(out + 4, session);
    StoreLE32(out + 8, sequence);
    StoreLE16(out + 12, fragmentIndex);
    StoreLE16(out + 14, fragmentCount);
    out[16] = flags;
}

DATAGRAMHEADER::RESULT DATAGRAMHEADER::Read(const uint8_t* bytes, size_t size)
{
    if (size < kDatagramHeader)
        return SHORT;
    if (LoadLE16(bytes) != kDatagramMagic)
        return MAGIC;
    if (bytes[2] != kDatagramVersion)
        return VERSION;
    kind = bytes[3];
    if (kind < DGK_FIRST || kind > DGK_LAST)
        return KIND;
    session = LoadLE32(bytes + 4);
    sequence = LoadLE32(bytes + 8);
    fragmentIndex = LoadLE16(bytes + 12);
    fragmentCount = LoadLE16(bytes + 14);
    flags = bytes[16];
    if (kind == DGK_DATA && (fragmentCount == 0 || fragmentCount > kMaxFragments || fragmentIndex >= fragmentCount))
        return FRAGMENT;
    return OK;
}

} // namespace vossik
