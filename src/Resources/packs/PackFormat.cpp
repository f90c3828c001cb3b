// The pack file's header and file list read and checked from its bytes.
#include "Resources/packs/PackFormat.h"

#include "platform/ByteOrder.h"

#include <cstring>

namespace vossik {

PACKHEADERRESULT ParsePackHeader(const uint8_t* header, size_t headerSize, uint64_t packSize, uint32_t& fileCount,
                                 uint32_t& listSize)
{
    fileCount = listSize = 0;
    if (!header || headerSize < kPackHeaderSize || packSize < kPackHeaderSize)
        return PACKHEADER_SHORT;
    if (std::memcmp(header, kPackSignature, kPackSignatureSize) != 0)
        return PACKHEADER_SIGNATURE;
    fileCount = LoadLE32(header + 18);
    listSize = LoadLE32(header + 22);
    if (kPackHeaderSize + uint64_t(listSize) > packSize)
        return PACKHEADER_LIST_OUTSIDE;
    return PACKHEADER_OK;
}

bool ParsePackFileList(const uint8_t* list, size_t listSize, uint32_t fileCount, std::vector<PACKENTRY>& entries)
{
    entries.clear();
    // Every entry takes at least 16 bytes: a count the list cannot hold is refused up front.
    if (uint64_t(fileCount) * kPackEntryFixedSize > listSize)
        return false;
    entries.reserve(fileCount);
    BYTEREADER reader(list, listSize);
    for (uint32_t i = 0; i < fileCount; ++i) {
        PACKENTRY e;
        uint32_t flag = 0, nameLength = 0;
        if (!reader.ReadU32(e.offset) || !reader.ReadU32(e.size) || !reader.ReadU32(flag) || !reader.ReadU32(nameLength))
            return false;
        if (nameLength > kPackMaxName || nameLength > reader.Remaining())
            return false;
        e.name.resize(nameLength);
        reader.ReadBytes(e.name.data(), nameLength);
        // Names are looked up as zero-terminated text: bytes after a zero never match.
        e.name.resize(std::strlen(e.name.c_str()));
        e.compressed = flag != 0;
        entries.push_back(std::move(e));
    }
    return true;
}

} // namespace vossik
