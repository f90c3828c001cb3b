#pragma once
// The state of the one scrolling viewer of leaderboard results the network manager drives: the
// interface group laid out as rows of labels, the page (top entry and cursor row), the scripts run
// when a row is selected or left, the board and its filter. The results themselves are the
// manager's store. Main thread only.
//
// Scrolling wraps: past the last entry the view goes back to the first, before the first it goes
// to the last. A move by more than one entry that runs past an end lands on the page holding the
// entry it reaches (the board wraps round when the page already shows the end). With no rows
// there is no page: the moves change nothing.
#include "core/objects/SafeId.h"
#include "core/objects/ScriptValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

class LEADERBOARDMASTER;

// One entry of a leaderboard read, in rank order.
struct LEADERBOARDENTRY {
    static constexpr size_t kTextBytes = 1024;
    int32_t rank = 0;
    uint64_t player = 0;
    std::string text; // at most kTextBytes
};

// The results of the last read and the number of entries the board reported.
struct LEADERBOARDSTORE {
    std::vector<LEADERBOARDENTRY> entries;
    int32_t reported = 0;
    // The entry at that position (rank order); null outside.
    const LEADERBOARDENTRY* At(int32_t index) const;
    void Free()
    {
        entries.clear();
        reported = 0;
    }
};

class LEADERBOARDVIEWER {
public:
    enum STATE : int32_t {
        REGISTERED = 0,
        UNREGISTERED = 3,
    };
    enum FILTER : int32_t {
        FILTER_EVERYONE = 0,
        FILTER_FRIENDS = 1,
        FILTER_AROUND_ME = 2,
        FILTER_COUNT = 3,
    };
    struct ROW {
        SAFEID group;
        std::vector<SAFEID> labels; // the "col..." labels in order
    };

    // The page after a move of `step` entries over `count` entries shown `rows` at a time; the
    // page follows the cursor. Down past the last entry: from a page before the last one the
    // cursor lands on the last entry (wrapping round by the overshoot when one page holds the
    // whole board); from the last page it goes back to the first entry.
    static void ScrollDown(int32_t count, int32_t rows, int32_t step, int32_t& top, int32_t& cursor);
    // Up before the first entry: from the top page the cursor lands on the last entry (wrapping
    // round by the overshoot when one page holds the whole board); from any other page it goes
    // back to the top.
    static void ScrollUp(int32_t count, int32_t rows, int32_t step, int32_t& top, int32_t& cursor);

    int32_t RowCount() const { return int32_t(rows.size()); }
    // The interface group of row `row`; an empty handle outside the rows.
    SAFEID RowAt(int32_t row) const;
    // The scripts and handles back to an unregistered viewer's.
    void Clear();

    int32_t state = UNREGISTERED;
    SAFEID group;
    SAFEID title;
    SAFEID message;
    std::vector<ROW> rows;
    SCRIPTVALUE selectScript;
    SCRIPTVALUE leaveScript;
    int32_t contentCount = 0;
    int32_t top = 0;
    int32_t cursor = 0;
    const LEADERBOARDMASTER* board = nullptr; // not owned; none at start
    int32_t currentFilter = FILTER_EVERYONE;
    int32_t filter = FILTER_EVERYONE;
    bool reload = false;
};

} // namespace vossik
