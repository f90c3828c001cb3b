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
#include "game/front/LocalLeaderboards.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../audio/FuzzSanitizers.h"

using namespace vossik;

namespace {

constexpr size_t kSlots = size_t(LOCALLEADERBOARDS::kBoards) * LOCALLEADERBOARDS::kEntries + 1;
constexpr size_t kLongest = LOCALLEADERBOARDS::kFileBytes + 255;
// The counts follow the last record, so slot n starts n records in, the counts' slot too.
static_assert(LOCALLEADERBOARDS::kCountsOffset == (kSlots - 1) * LOCALLEADERBOARDS::kRecordBytes);

// With VOSSIK_FUZZ_DIGEST set, each input prints a digest of what it did (the boards written
// after the insertion, and its answer), so a change to the harness can be checked to do the same.
const bool g_digest = std::getenv("VOSSIK_FUZZ_DIGEST") != nullptr;

// Kept out of the target's function: inlined there, the instrumentation counts it after all.
#define NOINLINE __attribute__((noinline))

// The image, kept for the process (a fresh 300 KB one was a new mapping for the sanitizer's
// allocator, zeroed and unmapped), with the slots an input wrote into, which alone are zeroed
// again for the next instead of all 300 KB. Its bookkeeping carries no coverage: the fuzzer has
// nothing to learn from it.
struct IMAGE {
    bool dirty[kSlots] = {};
    size_t written[kSlots] = {};
    size_t count = 0;
    // Last, so that the object's end is the sanitizer's too.
    uint8_t bytes[kLongest] = {};

    NO_COVERAGE NOINLINE void Reset()
    {
        for (size_t i = 0; i < count; ++i) {
            const size_t slot = written[i];
            const size_t at = slot * LOCALLEADERBOARDS::kRecordBytes;
            // The counts' slot runs to the image's end.
            std::memset(bytes + at, 0, slot + 1 < kSlots ? LOCALLEADERBOARDS::kRecordBytes : kLongest - at);
            dirty[slot] = false;
        }
        count = 0;
    }
    // The chunk at the slot's start, cut at the image's length: only that much is read, so
    // nothing is written past it.
    NO_COVERAGE NOINLINE void Write(size_t slot, const std::string& chunk, size_t length)
    {
        const size_t at = slot * LOCALLEADERBOARDS::kRecordBytes;
        if (at >= length || chunk.empty())
            return;
        const size_t n = std::min(chunk.size(), length - at);
        std::memcpy(bytes + at, chunk.data(), n);
        for (size_t s = slot; s < kSlots && s * LOCALLEADERBOARDS::kRecordBytes < at + n; ++s)
            if (!dirty[s]) {
                dirty[s] = true;
                written[count++] = s;
            }
    }
};

// The times one input's view rows have shown, by their bits (so NaNs and -0 count apart).
class TIMESSHOWN {
public:
    NO_COVERAGE NOINLINE bool First(float time)
    {
        uint32_t bits;
        std::memcpy(&bits, &time, sizeof bits);
        for (size_t i = 0; i < m_count; ++i)
            if (m_bits[i] == bits)
                return false;
        m_bits[m_count++] = bits;
        return true;
    }

private:
    uint32_t m_bits[size_t(LOCALLEADERBOARDS::kBoards) * LOCALLEADERBOARDS::kViewRows] = {};
    size_t m_count = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ERRORLOG::SetTestHook([](const char*) {});
    // Two sets of boards (a megabyte and a half each) kept for the process and cleared to the
    // state a new one starts in: made afresh, they were most of an input's time.
    static LOCALLEADERBOARDS* const kept[2] = {new LOCALLEADERBOARDS(), new LOCALLEADERBOARDS()};
    // The two file images written back, kept for the process as the image is.
    static std::vector<uint8_t> bytes, reread;
    static IMAGE image;
    image.Reset();
    FUZZBYTES in(data, size);
    size_t length = size_t(in.U8()) | size_t(in.U8()) << 8 | size_t(in.U8()) << 16;
    if (length > kLongest)
        length = kLongest;
    const int32_t board = int32_t(in.U8() % 19) - 2;
    const int32_t score = in.I32();
    const std::string text = in.Text(in.U8() % 40);
    while (in.More()) {
        const size_t slot = (size_t(in.U8()) | size_t(in.U8()) << 8) % kSlots;
        const size_t repeat = in.U8();
        const std::string chunk = in.Text(in.U8());
        for (size_t r = 0; r < repeat && slot + r < kSlots; ++r)
            image.Write(slot + r, chunk, length);
    }
#if defined(FUZZ_ASAN)
    // A read past the span the boards were given is caught.
    ASAN_POISON_MEMORY_REGION(image.bytes + length, kLongest - length);
#endif

    LOCALLEADERBOARDS& lb = *kept[0];
    lb.Clear();
    lb.FromBytes(image.bytes, length);
#if defined(FUZZ_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(image.bytes, kLongest);
#endif
    std::u16string name(text.begin(), text.end());
    const bool inserted = lb.Insert(name.c_str(), score, float(score) / 7.0f, board);
    // Each time is formatted once: the text depends on the value alone, and the rows of free
    // entries (most of them) all show 0 s, formatted 150 times an input before.
    TIMESSHOWN shown;
    for (int32_t b = -1; b <= LOCALLEADERBOARDS::kBoards; ++b) {
        for (int32_t row = 0; row < LOCALLEADERBOARDS::kViewRows; ++row) {
            const LOCALLEADERBOARDS::ENTRY* entry = lb.Entry(b, row);
            if (!entry)
                continue;
            if (std::char_traits<char16_t>::length(entry->name) >= size_t(LOCALLEADERBOARDS::kNameUnits))
                std::abort();
            if (shown.First(entry->time) && LOCALLEADERBOARDS::FormatTime(entry->time).size() < 8)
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
