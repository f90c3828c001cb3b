#pragma once
// The leaderboard template ("LEADERBOARD", tag "LEAD"): the data-driven description of a board
// the leaderboard view shows, and its manager. No board has an identifier on this platform, so
// nothing is ever read from a board service; the menus still page, filter and show their
// messages over an empty board. Main thread only.
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/RunnerRegistry.h"

#include <cstdint>

namespace vossik {

class LEADERBOARDMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "LEAD";
    static constexpr int32_t kNoPlatformId = -1;
    // TimeFrame values.
    enum TIMEFRAME : int32_t {
        TIMEFRAME_ALLTIME = 0, // "All Time"
        TIMEFRAME_MONTHLY = 1, // "Monthly"
    };
    // DataType values: what the board ranks.
    enum DATATYPE : int32_t {
        DATATYPE_SCORE = 0, // "Score"
        DATATYPE_TIME = 1,  // "Time"
    };
    static const char kTimeFrameNames[3][kEnumNameField];
    static const char kDataTypeNames[3][kEnumNameField];

    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(s_runner)

    // The resource part, then the seven keys of another board through the setters; false
    // (nothing changed) for any other class.
    bool CopyFrom(CMDBASE* other) override;
    // The board's identifier with this platform's board service: none here.
    virtual int32_t GetPlatformId() const { return kNoPlatformId; }

    int32_t GetPageHint() const { return m_pageHint; }
    virtual void SetPageHint(int32_t v) { m_pageHint = v; }
    int32_t GetTimeFrame() const { return m_timeFrame; }
    virtual void SetTimeFrame(int32_t v) { m_timeFrame = v; }
    int32_t GetDataType() const { return m_dataType; }
    virtual void SetDataType(int32_t v) { m_dataType = v; }
    // At most 511 characters are kept.
    const LITESTRING& GetTitle() const { return m_title; }
    virtual void SetTitle(const LITESTRING& v);
    int32_t GetLevelId() const { return m_levelId; }
    virtual void SetLevelId(int32_t v) { m_levelId = v; }
    int32_t GetXenonId() const { return m_xenonId; }
    virtual void SetXenonId(int32_t v) { m_xenonId = v; }
    int32_t GetPS3Id() const { return m_ps3Id; }
    virtual void SetPS3Id(int32_t v) { m_ps3Id = v; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    int32_t m_pageHint = -1;
    int32_t m_timeFrame = TIMEFRAME_ALLTIME;
    int32_t m_dataType = DATATYPE_SCORE;
    LITESTRING m_title;
    int32_t m_levelId = -1;
    int32_t m_xenonId = -1;
    int32_t m_ps3Id = -1;
};

// Makes a board for every template of its tag the template file names.
class LEADERBOARDMANAGER : public RESOURCEMANAGER {
public:
    // The boards the front end asks for by name.
    static constexpr const char* kCareer = "career/allTime";
    static constexpr const char* kCareerMonthly = "career/monthly";
    static constexpr const char* kSurvivor = "survivor";

    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return LEADERBOARDMASTER::kTag; }
    int32_t GetTypeId() const override;
    // The board of that name; null for none (or a null name).
    LEADERBOARDMASTER* FindBoard(const char* name);
};

// The resource registry's leaderboard manager; null when there is none.
LEADERBOARDMANAGER* Leaderboards();

} // namespace vossik
