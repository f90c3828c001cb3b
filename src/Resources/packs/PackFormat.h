#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

// Pack file layout: 18-byte signature, file count, file-list size, then the file list of
// (offset, stored size, compressed flag, name length, name) entries, all little-endian.
inline constexpr char kPackSignature[] = "vossik_pack_v30000";
inline constexpr size_t kPackSignatureSize = 18;
inline constexpr size_t kPackHeaderSize = 26;
inline constexpr size_t kPackEntryFixedSize = 16;
inline constexpr size_t kPackMaxName = 511;
inline constexpr uint32_t kPackPageSize = 32768;
inline constexpr uint32_t kCachePageCount = 480;
inline constexpr uint64_t kCacheSize = uint64_t(kCachePageCount) * kPackPageSize;

struct PACKENTRY {
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
    bool compressed = false;
};

enum PACKHEADERRESULT { PACKHEADER_OK, PACKHEADER_SHORT, PACKHEADER_SIGNATURE, PACKHEADER_LIST_OUTSIDE };

// Checks the 26 header bytes of a pack of 'packSize' bytes: signature, and a file list that
// lies inside the pack.
PACKHEADERRESULT ParsePackHeader(const uint8_t* header, size_t headerSize, uint64_t packSize, uint32_t& fileCount,
                                 uint32_t& listSize);

// Reads 'fileCount' entries (offset, size, compressed flag, name) from the list. False when a
// name is longer than 511 bytes or an entry runs past the list. A name is cut at its first zero
// byte. A stored file that runs past the pack's end is kept: only locking it fails
// (PackEntryInside), the rest of the pack mounts.
bool ParsePackFileList(const uint8_t* list, size_t listSize, uint32_t fileCount, std::vector<PACKENTRY>& entries);

// The stored run lies inside a pack of 'packSize' bytes.
inline bool PackEntryInside(uint64_t offset, uint64_t size, uint64_t packSize) { return offset + size <= packSize; }

// Pages a stored run of 'size' bytes at 'offset' touches (0 for size 0 at a page start).
inline uint32_t PackPageSpan(uint64_t offset, uint64_t size)
{
    if (size == 0)
        return 0;
    return uint32_t((offset + size - 1) / kPackPageSize - offset / kPackPageSize + 1);
}

} // namespace vossik
