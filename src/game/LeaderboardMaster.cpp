/*
 * Fills the leaderboard manager with its starting boards and finds boards by exact name. The
 * constructor also goes through Add, which refuses duplicates, so a name leads to one board at
 * most.
 */
#include "game/LeaderboardMaster.h"

#include <cstring>

namespace vossik {

LEADERBOARDMANAGER::LEADERBOARDMANAGER()
{
    Add(std::make_unique<LEADERBOARDMASTER>(kCareer, LEADERBOARDMASTER::KIND_SCORE));
    Add(std::make_unique<LEADERBOARDMASTER>(kCareerMonthly, LEADERBOARDMASTER::KIND_SCORE));
    Add(std::make_unique<LEADERBOARDMASTER>(kSurvivor, LEADERBOARDMASTER::KIND_TIME));
}

LEADERBOARDMASTER* LEADERBOARDMANAGER::FindMaster(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& board : m_boards)
        if (std::strcmp(board->ShortName(), name) == 0)
            return board.get();
    return nullptr;
}

bool LEADERBOARDMANAGER::Add(std::unique_ptr<LEADERBOARDMASTER> board)
{
    // A refused board is destroyed along with the argument, so the caller must not keep a raw
    // pointer to it.
    if (!board || FindMaster(board->ShortName()))
        return false;
    // Growing the vector moves the owning pointers, not the boards, so pointers from FindMaster
    // stay valid.
    m_boards.push_back(std::move(board));
    return true;
}

LEADERBOARDMANAGER& Leaderboards()
{
    static LEADERBOARDMANAGER s_manager;
    return s_manager;
}

} // namespace vossik
