// Bytes as the local leaderboards file, of any length: loaded, one entry inserted from the
// input's first bytes, then the view rows of boards -1 to 15 formatted. Names must stay within
// their 512 units, and the boards written again must read back to the same bytes.
#include "../FuzzBytes.h"
#include "core/ErrorLog.h"
#include "game/LocalLeaderboards.h"

#include <cstdlib>
#include <string>

using namespace vossik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ERRORLOG::SetTestHook([](const char*) {});
    // Two sets of boards (a megabyte and a half each) kept for the process and cleared to the
    // state a new one starts in: made afresh, they were most of an input's time.
    static LOCALLEADERBOARDS* const kept[2] = {new LOCALLEADERBOARDS(), new LOCALLEADERBOARDS()};
    LOCALLEADERBOARDS& lb = *kept[0];
    lb.Clear();
    lb.FromBytes(data, size);
    FUZZBYTES in(data, size);
    const int32_t board = int32_t(in.U8() % 19) - 2;
    const int32_t score = in.I32();
    const std::string text = in.Text(in.U8() % 40);
    std::u16string name(text.begin(), text.end());
    lb.Insert(name.c_str(), score, float(score) / 7.0f, board);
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
    const std::vector<uint8_t> bytes = lb.ToBytes();
    LOCALLEADERBOARDS& again = *kept[1];
    again.Clear();
    again.FromBytes(bytes.data(), bytes.size());
    if (again.ToBytes() != bytes)
        std::abort();
    ERRORLOG::SetTestHook(nullptr);
    return 0;
}
