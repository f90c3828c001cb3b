#pragma once
// The online leaderboards the game knows by name, and the manager holding them. No board has an
// identifier on this platform, so nothing is ever read from a board service; the menus still
// page, filter and show their messages over an empty board. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class LEADERBOARDMASTER {
public:
    enum KIND : int32_t {
        KIND_SCORE = 0,
        KIND_TIME = 1,
    };
    static constexpr int32_t kNoPlatformId = -1;

    LEADERBOARDMASTER(std::string name, int32_t kind) : m_name(std::move(name)), m_kind(kind) {}
    virtual ~LEADERBOARDMASTER() = default;
    const char* ShortName() const { return m_name.c_str(); }
    int32_t GetKind() const { return m_kind; }
    // The board's identifier with this platform's board service: none here.
    virtual int32_t GetPlatformId() const { return kNoPlatformId; }

private:
    std::string m_name;
    int32_t m_kind;
};

class LEADERBOARDMANAGER {
public:
    static constexpr const char* kCareer = "career/allTime";
    static constexpr const char* kCareerMonthly = "career/monthly";
    static constexpr const char* kSurvivor = "survivor";

    // The game's three boards: the two career ones count score, survivor counts time.
    LEADERBOARDMANAGER();
    // The board of that name; null for none (or a null name).
    LEADERBOARDMASTER* FindMaster(const char* name) const;
    // Takes the board in; false for a name already held (boards are never replaced, as viewers
    // point at them).
    bool Add(std::unique_ptr<LEADERBOARDMASTER> board);

private:
    std::vector<std::unique_ptr<LEADERBOARDMASTER>> m_boards;
};

// The game's leaderboard manager; made on first use, lives as long as the program.
LEADERBOARDMANAGER& Leaderboards();

} // namespace vossik
