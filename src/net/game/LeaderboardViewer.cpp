// The scrolling viewer of leaderboard results: its page, cursor row and rows of labels.
#include "net/game/LeaderboardViewer.h"

#include <algorithm>

namespace vossik {

const LEADERBOARDENTRY* LEADERBOARDSTORE::At(int32_t index) const
{
    return index >= 0 && index < int32_t(entries.size()) ? &entries[size_t(index)] : nullptr;
}

namespace {
// Floor division and its remainder: the page of a target entry never goes below the board.
int32_t Mod(int32_t a, int32_t b)
{
    const int32_t m = a % b;
    return m < 0 ? m + b : m;
}
} // namespace

void LEADERBOARDVIEWER::ScrollDown(int32_t count, int32_t rows, int32_t step, int32_t& top, int32_t& cursor)
{
    if (count <= 0 || rows <= 0)
        return;
    cursor += step;
    if (top + cursor >= count) {
        if (top < std::max(count - rows, 1)) {
            // The page already reaching the end wraps the target round the board.
            const int32_t wrapped = Mod(top + cursor + 1, count);
            const int32_t f = top + rows >= count && wrapped != 0 ? wrapped - 1 : count - 1;
            cursor = f % rows;
            top = rows * (f / rows);
        } else {
            top = 0;
            cursor = 0;
        }
    } else if (cursor >= rows) {
        top = top + cursor - rows + 1;
        cursor = rows - 1;
    }
}

void LEADERBOARDVIEWER::ScrollUp(int32_t count, int32_t rows, int32_t step, int32_t& top, int32_t& cursor)
{
    if (count <= 0 || rows <= 0)
        return;
    cursor -= step;
    if (top + cursor < 0) {
        if (top == 0) {
            const int32_t e = rows >= count ? count - Mod(-(top + cursor) - 1, count) - 1 : count - 1;
            top = rows * (e / rows);
            cursor = e % rows;
        } else {
            top = 0;
            cursor = 0;
        }
    } else if (cursor < 0) {
        top += cursor;
        cursor = 0;
    }
}

SAFEID LEADERBOARDVIEWER::RowAt(int32_t row) const
{
    return row >= 0 && row < RowCount() ? rows[size_t(row)].group : SAFEID();
}

void LEADERBOARDVIEWER::Clear()
{
    rows.clear();
    title.Reset();
    message.Reset();
}

} // namespace vossik
