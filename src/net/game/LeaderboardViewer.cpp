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

// Moves the cursor down by step within count entries shown rows at a time; the page follows the
// cursor. Past the last entry: from a page before the last one the cursor lands on the last
// entry (wrapping round by the overshoot when one page holds the whole board); from the last
// page it goes back to the first entry.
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

// Moves the cursor up by step. Before the first entry: from the top page the cursor lands on
// the last entry (wrapping round by the overshoot when one page holds the whole board); from any
// other page it goes back to the top.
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

// The interface group of a row, or the null id.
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
