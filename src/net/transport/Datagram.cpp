// The datagram header's wire form, written and read field by field.
#include "net/transport/Datagram.h"

#include "platform/ByteOrder.h"

namespace vossik {

// Must run before LINKKEYS::Seal, whose tag covers these 25 bytes.
void DATAGRAMHEADER::Write(uint8_t* out) const
{
    StoreLE16(out, kDatagramMagic);
    out[2] = kDatagramVersion;
    out[3] = kind;
    StoreLE32(out + 4, session);
    // For a sealed kind this is provisional: Seal stores the link's next counter over the same
    // eight bytes.
    StoreLE64(out + 8, counter);
    StoreLE32(out + 16, sequence);
    StoreLE16(out + 20, fragmentIndex);
    StoreLE16(out + 22, fragmentCount);
    out[24] = flags;
}

// Fields are filled as the checks proceed, so after any result but OK the header may be partly
// overwritten. OK covers form only; the tag and counter are checked by LINKKEYS::Open.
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
    // A sealed kind needs at least 25 + 16 = 41 bytes, even with no payload.
    if (IsSealedKind(kind) && size < kDatagramHeader + kDatagramTag)
        return SHORT;
    session = LoadLE32(bytes + 4);
    counter = LoadLE64(bytes + 8);
    sequence = LoadLE32(bytes + 16);
    fragmentIndex = LoadLE16(bytes + 20);
    fragmentCount = LoadLE16(bytes + 22);
    flags = bytes[24];
    // The largest packet, 262152 bytes, needs 219 fragments of 1200, so 218 is the highest index
    // accepted.
    if (kind == DGK_DATA && (fragmentCount == 0 || fragmentCount > kMaxFragments || fragmentIndex >= fragmentCount))
        return FRAGMENT;
    // A pair is one unreliable fragment.
    if (kind == DGK_DATA && (flags & DGF_PAIR) && ((flags & DGF_RELIABLE) || fragmentCount != 1))
        return FRAGMENT;
    return OK;
}

} // namespace vossik
