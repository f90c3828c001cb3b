// A local leaderboards file image built from a short input: loaded, one entry inserted, then the
// view rows of boards -1 to 15 formatted. Names must stay within their 512 units, and the boards
// written again must read back to the same bytes.
// Input: three bytes of the image's length (little-endian, at most the file's size plus 255:
// shorter images stop inside a record or before the counts, longer ones carry bytes past the
// layout); the entry to insert (a board byte, a little-endian int32 score, a length byte and that
// many bytes of name); then chunks, each a little-endian uint16 slot (modulo 1,501: records 0 to
// 1,499 in file order, 1,500 the counts), a repeat byte, a length byte and that many bytes,
// written at the start of the slot and of the slots after it, the repeat count in all (cut at the
// image's end). The rest of the image is zero bytes, as free records are.
// The file's counts start past its 300 KB of records: taken as it is, the image made every input
// that far long, and libFuzzer's copy and fresh allocation of each such input cost more than the
// boards' own work.
#include "../FuzzBytes.h"
#include "core/base/ErrorLog.h"
#include "game/LocalLeaderboards.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vossik;

namespace {

constexpr size_t kSlots = size_t(LOCALLEADERBOARDS::kBoards) * LOCALLEADERBOARDS::kEntries + 1;
constexpr size_t kLongest = LOCALLEADERBOARDS::kFileBytes + 255;

// With VOSSIK_FUZZ_DIGEST set, each input prints a digest of what it did (the boards written
// after the insertion, and its answer), so a change to the harness can be checked to do the same.
const bool g_digest = std::getenv("VOSSIK_FUZZ_DIGEST") != nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ERRORLOG::SetTestHook([](const char*) {});
    // Two sets of boards (a megabyte and a half each) kept for the process and cleared to the
    // state a new one starts in: made afresh, they were most of an input's time.
    static LOCALLEADERBOARDS* const kept[2] = {new LOCALLEADERBOARDS(), new LOCALLEADERBOARDS()};
    // The image and the two file images written back, kept for the process: a fresh 300 KB
    // vector each time was a new mapping for the sanitizer's allocator, zeroed and unmapped.
    static std::vector<uint8_t> image(kLongest, 0), bytes, reread;
    FUZZBYTES in(data, size);
    size_t length = size_t(in.U8()) | size_t(in.U8()) << 8 | size_t(in.U8()) << 16;
    if (length > kLongest)
        length = kLongest;
    const int32_t board = int32_t(in.U8() % 19) - 2;
    const int32_t score = in.I32();
    const std::string text = in.Text(in.U8() % 40);
    std::memset(image.data(), 0, image.size());
    while (in.More()) {
        const size_t slot = (size_t(in.U8()) | size_t(in.U8()) << 8) % kSlots;
        const size_t repeat = in.U8();
        const std::string chunk = in.Text(in.U8());
        for (size_t r = 0; r < repeat && slot + r < kSlots; ++r) {
            const size_t at = slot + r == kSlots - 1 ? LOCALLEADERBOARDS::kCountsOffset
                                                     : (slot + r) * LOCALLEADERBOARDS::kRecordBytes;
            std::memcpy(image.data() + at, chunk.data(), std::min(chunk.size(), kLongest - at));
        }
    }

    LOCALLEADERBOARDS& lb = *kept[0];
    lb.Clear();
    lb.FromBytes(image.data(), length);
    std::u16string name(text.begin(), text.end());
    const bool inserted = lb.Insert(name.c_str(), score, float(score) / 7.0f, board);
    for (int32_t b = -1; b <= LOCALLEADERBOARDS::kBoards; ++b) {
        for (int32_t row = 0; row < LOCALLEADERBOARDS::kViewRows; ++row) {
            const LOCALLEADERBOARDS::ENTRY* entry = lb.Entry(b, row);
            if (!entry)
                continue;
            if (std::char_traits<char16_t>::length(entry->name) >= size_t(LOCALLEADERBOARDS::kNameUnits))
                std::abort();
            if (LOCALLEADERBOARDS::FormatTime(entry->time).size() < 8)
                std::abort();
        }
        if (lb.Count(b) < 0 || lb.Count(b) > LOCALLEADERBOARDS::kEntries)
            std::abort();
    }
    lb.ToBytes(bytes);
    if (g_digest) {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (const uint8_t b : bytes)
            hash = (hash ^ b) * 0x100000001b3ull;
        std::fprintf(stderr, "digest %016llx %d\n", static_cast<unsigned long long>(hash), int(inserted));
    }
    LOCALLEADERBOARDS& again = *kept[1];
    again.Clear();
    again.FromBytes(bytes.data(), bytes.size());
    again.ToBytes(reread);
    if (reread != bytes)
        std::abort();
    ERRORLOG::SetTestHook(nullptr);
    return 0;
}
