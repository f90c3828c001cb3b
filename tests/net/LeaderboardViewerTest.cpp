// The leaderboard viewer of the game's network manager on a real interface: registration of the
// group and its rows, scrolling against a Python model of the two moves, filters, the information
// pane by board, the messages and the walk that brings the player's entry to the page's middle;
// the invitation notice on the same interface.
#include "../ShellCommand.h"
#include "../gui/WidgetWorld.h"

#include "core/interfaces/INetMan.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/templates/LeaderboardMaster.h"
#include "gui/controls/GuiLabel.h"
#include "net/game/NetManXA.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace vossik;
using namespace guitest;

// Stands in for the platform side of the network manager: read and player card requests are
// recorded and answered with success, so a test can check what the viewer code asked for. A read
// never brings results by itself; the tests fill leaderboardResults and call OnLeaderboardRead to
// play the platform's answer.
class VIEWERNETMAN : public NETMANXA {
public:
    struct READ {
        int32_t board, rows, filter;
        bool columnsZero;
    };
    struct CARD {
        int32_t pad;
        uint64_t player;
    };
    bool ReadLeaderboard(int32_t board, const uint8_t* columns, int32_t, LEADERBOARDSTORE&, int32_t rows,
                         int32_t filter, NETPLAYERPROFILE*) override
    {
        // Folds the column bytes into one flag during the call, so the record keeps no pointer
        // into the caller's buffer.
        bool zero = true;
        for (int32_t i = 0; i < kLeaderboardColumnBytes; ++i)
            zero = zero && columns[i] == 0;
        reads.push_back({board, rows, filter, zero});
        return true;
    }
    bool ShowGamercard(int32_t pad, uint64_t player) override
    {
        cards.push_back({pad, player});
        return true;
    }
    // Returns the field as it stands, so a test can also hand the manager a pad number that does
    // not exist.
    int32_t ActiveGamepad() const override { return pad; }
    std::vector<READ> reads;
    std::vector<CARD> cards;
    int32_t pad = 0;
};

// A board the platform knows by an identifier.
class RANKEDBOARD : public LEADERBOARDMASTER {
public:
    using LEADERBOARDMASTER::LEADERBOARDMASTER;
    // The number has to come back unchanged as the board of the recorded read.
    int32_t GetPlatformId() const override { return 5; }
};

// The template file's boards; "ranked" is the one with an identifier.
class BOARDS : public LEADERBOARDMANAGER {
public:
    // Compares the whole name; every other board comes from the base class and has no platform
    // identifier, which makes LoadLeaderboard stop before a read.
    RESOURCEMASTER* CreateMaster(const char* name) override
    {
        if (std::string(name) != "ranked")
            return LEADERBOARDMANAGER::CreateMaster(name);
        return new RANKEDBOARD(name, this);
    }
};

// Runs a command through its row in the command table, as a script call would. The table ends at
// the row whose name is null. The context is the id of the control the call comes from, which the
// viewer commands use to find their group; left out, it is a default id. An unknown name fails the
// test and returns a default result.
SRESULT Cmd(NETMANXA& net, const char* name, std::vector<SRESULT> args = {}, const SAFEID& context = SAFEID())
{
    SRESULT result;
    for (const CMDINFO* row = NETMANXA::s_commands; row->name; ++row)
        if (std::string(row->name) == name) {
            // The command's own name is argument 0, and the real arguments follow. The insertion
            // may move the vector's storage, so it has to come before data() is taken for the
            // list.
            args.insert(args.begin(), Str(name));
            CMDARGS list(args.data(), uint32_t(args.size()), kScriptTypeLua, context);
            row->handler(&net, result, list);
            return result;
        }
    ADD_FAILURE() << "no command " << name;
    return result;
}

// Looks for one message equal to the whole text, at any position; further messages in the list do
// not make it fail.
bool Reported(const std::vector<std::string>& messages, const std::string& text)
{
    for (const std::string& m : messages)
        if (m == text)
            return true;
    return false;
}

// Builds one interface with six viewer groups, v0 to v5, which differ only in their information
// pane. v0 is the well-formed one with ten rows; the others serve the layout and no-rows tests.
// The boards made here have no platform identifier, and a test adds more through Board when it
// needs them.
struct Viewer : ::testing::Test, WIDGETWORLD {
    Viewer()
    {
        lua = new RECORDINGINTERPRETER();
        manager->RegisterInterpreter(kScriptTypeLua, lua);
        boards = new BOARDS();
        registry->AddManager(boards, "LEADERBOARD", 0x10);
        Board(LEADERBOARDMANAGER::kCareer, LEADERBOARDMASTER::DATATYPE_SCORE);
        Board(LEADERBOARDMANAGER::kCareerMonthly, LEADERBOARDMASTER::DATATYPE_SCORE);
        Board(LEADERBOARDMANAGER::kSurvivor, LEADERBOARDMASTER::DATATYPE_TIME);
        LabelTemplate("cell");
        // A row of two columns; one whose second column is a group; an empty group.
        Group("empty");
        Row("row", 2);
        GUIGROUPMASTER* bad = Group("badrow");
        Label(bad, 0, "col0");
        Place(bad, 1, "empty", "col1", VECTOR2(0.0f, 0.0f));
        Pane("pane10", 10);
        // Third child named like a row but a label.
        GUIGROUPMASTER* labelRow = Pane("paneLabelRow", 2);
        // Pane has filled slots 0 and 1 with real rows, so this label is control 2, the number the
        // expected report names.
        Label(labelRow, 2, "row2");
        GUIGROUPMASTER* badColumn = Pane("paneBadColumn", 1);
        // row0 in slot 0 is sound, so one row is already registered when the walk meets this one.
        Place(badColumn, 1, "badrow", "row1", VECTOR2(0.0f, 0.0f));
        // The walk stops at the first child not named like a row.
        GUIGROUPMASTER* footer = Pane("paneFooter", 2);
        Label(footer, 2, "footer");
        // A sound row behind the footer: were the footer skipped instead of ending the walk, the
        // count would be 3, not 2.
        Place(footer, 3, "row", "row3", VECTOR2(0.0f, 0.0f));
        GUIGROUPMASTER* noRows = Group("paneNoRows");
        Label(noRows, 0, "footer");
        // The panes the boards bring: 1 to 4 rows, so a test sees which came.
        Pane("menus/leaderboards/career_info", 1);
        Pane("menus/leaderboards/survivor_info", 2);
        Pane("menus/leaderboards/score_info", 3);
        Pane("menus/leaderboards/time_info", 4);
        // The position in this list is the viewer's number. The closing null is used as well: it
        // makes viewer 5, the one without an info group.
        const char* panes[] = {"pane10", "paneLabelRow", "paneBadColumn", "paneFooter", "paneNoRows", nullptr};
        int i = 0;
        // The end test sits at the bottom of the body, after Put, so that the null entry still
        // gets its viewer on the interface before the loop ends.
        for (const char* const* pane = panes; ; ++pane, ++i) {
            GUIGROUPMASTER* v = Group(("viewer" + std::to_string(i)).c_str());
            Label(v, 0, "message");
            Label(v, 1, "title");
            if (*pane)
                Place(v, 2, *pane, "info", VECTOR2(0.0f, 0.0f));
            Put(i, ("GGRP:viewer" + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str());
            if (!*pane)
                break;
        }
        // The break skips the increment, so i is still 5 here and the loose label takes slot 6,
        // clear of the viewers.
        Put(i + 1, "GLBL:cell", "loose");
        Localised("leaderboards/loading", u"Loading");
        Localised("leaderboards/error", u"Error");
        Localised("leaderboards/empty", u"Empty");
        Localised("leaderboards/no_friends", u"No friends");
        Localised("leaderboards/not_ranked", u"Not ranked");
        Show();
        g_NetMan = &net;
        // Drops whatever the setup reported, so that a test sees only the messages it causes.
        errors.Take();
    }
    // net is a member and goes with the fixture; the global pointer has to be cleared first or it
    // would point at a destroyed object.
    ~Viewer() override { g_NetMan = nullptr; }

    static void Label(GUIGROUPMASTER* parent, int i, const char* name)
    {
        parent->SetControl(i, Text("GLBL:cell"));
        parent->SetControlName(i, Text(name));
        parent->SetControlSize(i, VECTOR2(0.1f, 0.1f));
    }
    GUIGROUPMASTER* Row(const char* name, int columns)
    {
        GUIGROUPMASTER* row = Group(name);
        for (int c = 0; c < columns; ++c)
            Label(row, c, ("col" + std::to_string(c)).c_str());
        return row;
    }
    // Rows take slots 0 to rows - 1 and are named row0, row1 and so on, the names registration
    // looks for. A caller adding another child has to start at slot `rows`.
    GUIGROUPMASTER* Pane(const char* name, int rows)
    {
        GUIGROUPMASTER* pane = Group(name);
        for (int r = 0; r < rows; ++r)
            Place(pane, r, "row", ("row" + std::to_string(r)).c_str(), VECTOR2(0.0f, 0.0f));
        return pane;
    }
    GUIGROUP* ViewerGroup(int i) { return Find<GUIGROUP>(("v" + std::to_string(i)).c_str()); }
    // Null when the viewer has no control named info or when that control is not a group.
    GUIGROUP* Info(int i) { return dynamic_cast<GUIGROUP*>(ViewerGroup(i)->FindControl("info")); }
    // Calls the command from the viewer's own group. True does not mean the layout was sound: the
    // command also returns true after reporting a bad one, so tests check RowCount or the messages
    // too.
    bool Register(int i)
    {
        return Cmd(net, "RegisterLeaderboardViewer", {Str("Sel"), Str("Leave")}, ViewerGroup(i)->id).GetBool();
    }
    std::u16string Message()
    {
        auto* label = dynamic_cast<GUILABEL*>(ViewerGroup(0)->FindControl("message"));
        return label ? std::u16string(label->GetText()) : u"<none>";
    }
    // Replaces the results with one entry per rank. The player id is 1000 + rank, so rank 35
    // belongs to player 1035 and a card can be traced to its entry. `reported` is the size the
    // board claims, which may exceed the entries held: five entries of a board of 40, for
    // instance.
    void Entries(std::vector<int32_t> ranks, int32_t reported)
    {
        net.leaderboardResults.entries.clear();
        for (int32_t rank : ranks)
            net.leaderboardResults.entries.push_back({rank, uint64_t(1000 + rank), "row"});
        net.leaderboardResults.reported = reported;
    }

    RECORDINGINTERPRETER* lua = nullptr; // owned by the manager
    LEADERBOARDMANAGER* boards = nullptr; // owned by the registry
    // The data type is a plain number, so a test can pass one that is neither score nor time. The
    // cast relies on BOARDS creating nothing but leaderboard masters.
    LEADERBOARDMASTER* Board(const char* name, int32_t dataType)
    {
        auto* board = static_cast<LEADERBOARDMASTER*>(boards->CreateAndAddMaster(name));
        board->SetDataType(dataType);
        return board;
    }
    VIEWERNETMAN net;
};

TEST_F(Viewer, RegistrationFindsItsLabelsAndRows)
{
    ASSERT_TRUE(Register(0));
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(net.viewer.state, LEADERBOARDVIEWER::REGISTERED);
    // Registration takes bare function names and stores calls: "Sel" becomes "Sel()".
    EXPECT_EQ(std::string(net.viewer.selectScript.source.CStr()), "Sel()");
    EXPECT_EQ(std::string(net.viewer.leaveScript.source.CStr()), "Leave()");
    EXPECT_EQ(net.viewer.selectScript.scriptType, kScriptTypeLua);
    EXPECT_EQ(net.viewer.leaveScript.scriptType, kScriptTypeLua);
    EXPECT_EQ(net.viewer.message, ViewerGroup(0)->FindControl("message")->id);
    EXPECT_EQ(net.viewer.title, ViewerGroup(0)->FindControl("title")->id);
    // Has to stop the test on failure, because the loop below indexes ten rows.
    ASSERT_EQ(net.viewer.RowCount(), 10);
    for (int r = 0; r < 10; ++r) {
        auto* row = dynamic_cast<GUIGROUP*>(Info(0)->FindControl(("row" + std::to_string(r)).c_str()));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(net.viewer.rows[size_t(r)].group, row->id) << r;
        ASSERT_EQ(net.viewer.rows[size_t(r)].labels.size(), 2u);
        EXPECT_EQ(net.viewer.rows[size_t(r)].labels[0], row->FindControl("col0")->id);
        EXPECT_EQ(net.viewer.rows[size_t(r)].labels[1], row->FindControl("col1")->id);
    }
    // An empty function name makes an empty script.
    Cmd(net, "RegisterLeaderboardViewer", {Str(""), Str("Leave")}, ViewerGroup(0)->id);
    EXPECT_TRUE(net.viewer.selectScript.IsEmpty());
}

TEST_F(Viewer, LayoutsThatAreNotAViewer)
{
    struct CASE {
        const char* what;
        int viewer;      // -1: called from a label
        const char* report;
        // The rows registered when the command returns. Those found before a fault are kept, so
        // the bad column in row 1 leaves row 0 and a count of 1.
        int rows;
    };
    const CASE cases[] = {
        {"called from a label", -1, "NETMANXA::RegisterScrollingViewer> This function should be called from a guigroup",
         0},
        {"no info group", 5,
         "NETMANXA::RegisterScrollingViewer> The viewer guigroup needs to have a nested guigroup called info "
         "containing its rows and columns",
         0},
        {"a label named like a row", 1, "NETMANXA::RegisterScrollingViewerInfoPane> Viewer control 2 is not a valid row",
         0},
        {"a group where a column should be", 2,
         "NETMANXA::RegisterScrollingViewerInfoPane> Row 1 control 1 is not a valid label", 1},
        {"the walk stops at the first other child", 3, nullptr, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const SAFEID from = c.viewer < 0 ? Find<GUILABEL>("loose")->id : ViewerGroup(c.viewer)->id;
        EXPECT_TRUE(Cmd(net, "RegisterLeaderboardViewer", {Str("Sel"), Str("Leave")}, from).GetBool());
        const std::vector<std::string> reported = errors.Take();
        if (c.report) {
            EXPECT_TRUE(Reported(reported, c.report)) << (reported.empty() ? "nothing" : reported.front());
        } else {
            EXPECT_TRUE(reported.empty()) << reported.front();
        }
        // The cases share one manager, so this also shows that each registration starts from no
        // rows: the last case gives 2, not 2 added to the 1 before it.
        EXPECT_EQ(net.viewer.RowCount(), c.rows);
    }
}

TEST_F(Viewer, UnregisterFromTheViewerOrAnotherGroup)
{
    ASSERT_TRUE(Register(0));
    Entries({1, 2}, 2);
    net.statsState = 1;
    // A call from another group returns false and leaves the registration alone, yet it still
    // drops the results and resets the stats state.
    EXPECT_FALSE(Cmd(net, "UnregisterLeaderboardViewer", {}, ViewerGroup(1)->id).GetBool());
    EXPECT_TRUE(net.leaderboardResults.entries.empty());
    EXPECT_EQ(net.GetStatsState(), 0);
    EXPECT_EQ(net.viewer.state, LEADERBOARDVIEWER::REGISTERED);
    EXPECT_EQ(net.viewer.RowCount(), 10);

    // The call above emptied both, so they are filled again; otherwise the checks below would pass
    // without the command doing anything.
    Entries({1, 2}, 2);
    net.statsState = 1;
    EXPECT_TRUE(Cmd(net, "UnregisterLeaderboardViewer", {}, ViewerGroup(0)->id).GetBool());
    EXPECT_EQ(net.viewer.state, LEADERBOARDVIEWER::UNREGISTERED);
    EXPECT_EQ(net.viewer.RowCount(), 0);
    EXPECT_TRUE(net.leaderboardResults.entries.empty());
    EXPECT_EQ(net.GetStatsState(), 0);
    EXPECT_FALSE(net.viewer.message.IsSet());
    EXPECT_FALSE(net.viewer.title.IsSet());
    // Unregistered, the scroll and filter commands refuse and the results stay.
    Entries({1}, 1);
    net.statsState = 1;
    EXPECT_FALSE(Cmd(net, "ScrollDownLeaderboard").GetBool());
    EXPECT_FALSE(Cmd(net, "NextLBFilter").GetBool());
    EXPECT_FALSE(Cmd(net, "ShowLeaderboardGamercard").GetBool());
    // With no viewer registered the command leaves the results alone, unlike the call from another
    // group while one is registered.
    EXPECT_FALSE(Cmd(net, "UnregisterLeaderboardViewer", {}, ViewerGroup(0)->id).GetBool());
    EXPECT_EQ(net.leaderboardResults.entries.size(), 1u);
    EXPECT_EQ(net.GetStatsState(), 1);
}

TEST_F(Viewer, ScrollingWrapsAndMatchesTheModel)
{
    ASSERT_TRUE(Register(0));
    // All 23 entries share rank 1, since scrolling depends on how many there are and not on their
    // ranks.
    Entries(std::vector<int32_t>(23, 1), 23);
    net.OnLeaderboardRead(NR_OK);
    EXPECT_EQ(net.viewer.contentCount, 23);
    EXPECT_TRUE(Cmd(net, "ViewerHasContent").GetBool());
    EXPECT_EQ(Message(), u"");

    // The last entry's page, then one down: back to the first.
    net.viewer.top = 13;
    net.viewer.cursor = 9;
    // Forgets the scripts run when the results arrived, so the two counted below come from the
    // scroll alone.
    lua->runs.clear();
    EXPECT_TRUE(Cmd(net, "ScrollDownLeaderboard", {Int(1)}).GetBool());
    EXPECT_EQ(net.viewer.top, 0);
    EXPECT_EQ(net.viewer.cursor, 0);
    // Leave on the old row, select on the new one, each with its row group as context.
    ASSERT_EQ(lua->runs.size(), 2u);
    EXPECT_EQ(lua->runs[0].text, "Leave()");
    EXPECT_EQ(lua->runs[0].context, net.viewer.rows[9].group);
    EXPECT_EQ(lua->runs[1].text, "Sel()");
    EXPECT_EQ(lua->runs[1].context, net.viewer.rows[0].group);
    // One up from the first: the last entry, 22, on the page from 20.
    EXPECT_TRUE(Cmd(net, "ScrollUpLeaderboard").GetBool());
    // Wrapping upwards lands on a page that starts at a multiple of ten: 20 + 2 is entry 22, the
    // same entry that top 13 and cursor 9 showed.
    EXPECT_EQ(net.viewer.top, 20);
    EXPECT_EQ(net.viewer.cursor, 2);

    // Every start, steps 1, 3, 10 and 25 both ways, against the model.
    struct MOVE {
        bool down;
        int32_t step, top, cursor;
    };
    std::vector<MOVE> moves;
    const std::string input = std::string(VOSSIK_BINARY_DIR) + "/tests/leaderboard_scroll_in.txt";
    {
        // The inner block closes the file before the model runs, so Python reads all of it.
        std::ofstream out(input);
        for (bool down : {true, false})
            for (int32_t step : {1, 3, 10, 25})
                for (int32_t top = 0; top < 23; ++top)
                    for (int32_t cursor = 0; cursor < 10 && top + cursor < 23; ++cursor) {
                        moves.push_back({down, step, top, cursor});
                        // One move per line: direction, entries, rows on the page, step, top,
                        // cursor. The model's answers are matched to the moves by order alone.
                        out << (down ? "down" : "up") << " 23 10 " << step << " " << top << " " << cursor << "\n";
                    }
    }
    const testshell::SHELLRESULT model = testshell::Run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) +
                                                        "/tests/net/leaderboard_scroll_model.py < " + input);
    ASSERT_EQ(model.code, 0);
    std::istringstream expected(model.out);
    size_t differ = 0;
    for (const MOVE& m : moves) {
        int32_t top = -1, cursor = -1;
        ASSERT_TRUE(expected >> top >> cursor);
        // Every move starts from its own set position, so one wrong result does not carry over
        // into the next.
        net.viewer.top = m.top;
        net.viewer.cursor = m.cursor;
        Cmd(net, m.down ? "ScrollDownLeaderboard" : "ScrollUpLeaderboard", {Int(m.step)});
        if (net.viewer.top != top || net.viewer.cursor != cursor) {
            // Only the first five differences are printed, but all are counted.
            if (++differ <= 5)
                ADD_FAILURE() << (m.down ? "down " : "up ") << m.step << " from " << m.top << "," << m.cursor
                              << ": model " << top << "," << cursor << ", viewer " << net.viewer.top << ","
                              << net.viewer.cursor;
        }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(moves.size(), 1480u);
}

TEST_F(Viewer, NoRowsOrABadStepChangeNothing)
{
    // A pane without rows: entries but no page to move on.
    ASSERT_TRUE(Register(4));
    ASSERT_EQ(net.viewer.RowCount(), 0);
    Entries(std::vector<int32_t>(23, 1), 23);
    net.OnLeaderboardRead(NR_OK);
    lua->runs.clear();
    // Having nothing to move is not an error: the command returns true, and false is kept for
    // refused calls.
    EXPECT_TRUE(Cmd(net, "ScrollDownLeaderboard", {Int(5)}).GetBool());
    EXPECT_TRUE(Cmd(net, "ScrollUpLeaderboard", {Int(1)}).GetBool());
    EXPECT_EQ(net.viewer.top, 0);
    EXPECT_EQ(net.viewer.cursor, 0);
    EXPECT_TRUE(lua->runs.empty());

    // The 23 entries from above are still held; handing them over again gives the ten-row viewer
    // its content.
    ASSERT_TRUE(Register(0));
    net.OnLeaderboardRead(NR_OK);
    net.viewer.top = 4;
    net.viewer.cursor = 3;
    // One below zero, one above 1 << 20, and the lowest int32_t, whose negation does not fit in
    // the type.
    for (int32_t step : {-1, (1 << 20) + 1, INT32_MIN}) {
        SCOPED_TRACE(step);
        errors.Take();
        EXPECT_FALSE(Cmd(net, "ScrollDownLeaderboard", {Int(step)}).GetBool());
        EXPECT_FALSE(Cmd(net, "ScrollUpLeaderboard", {Int(step)}).GetBool());
        // One report for each of the two refused commands.
        EXPECT_EQ(errors.Take().size(), 2u);
        EXPECT_EQ(net.viewer.top, 4);
        EXPECT_EQ(net.viewer.cursor, 3);
    }
    // An empty board: nothing moves.
    Entries({}, 0);
    net.OnLeaderboardRead(NR_OK);
    EXPECT_TRUE(Cmd(net, "ScrollDownLeaderboard").GetBool());
    // The cursor stays at the 3 set above, and the command still returns true.
    EXPECT_EQ(net.viewer.cursor, 3);
}

TEST_F(Viewer, FiltersCycleAndAMissingBoardLoadsNothing)
{
    ASSERT_TRUE(Register(0));
    // Three filters in a ring: from 0, next gives 1, 2 and 0 again, and previous from 0 gives 2.
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Cmd(net, "NextLBFilter").GetBool());
        seen.push_back(net.viewer.filter);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_TRUE(Cmd(net, "PrevLBFilter").GetBool());
    EXPECT_EQ(net.viewer.filter, 2);
    EXPECT_TRUE(Cmd(net, "PrevLBFilter").GetBool());
    EXPECT_EQ(net.viewer.filter, 1);
    // No board is current, so nothing was loaded or replaced.
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_TRUE(net.reads.empty());
    EXPECT_EQ(net.viewer.RowCount(), 10);
}

TEST_F(Viewer, TheInformationPaneFollowsTheBoard)
{
    Board("weekly", LEADERBOARDMASTER::DATATYPE_SCORE);
    Board("speedrun", LEADERBOARDMASTER::DATATYPE_TIME);
    Board("odd", 7);
    // A board's name is matched before its data type: the survivor board holds times but brings
    // its own pane, not the time one, while the monthly career board has no pane of its own and
    // falls back to the score pane. A data type that is neither, as with "odd", leaves the pane in
    // place.
    struct CASE {
        const char* board;
        int rows; // the pane's rows: 1 career, 2 survivor, 3 score, 4 time; 10 the viewer's own
    };
    const CASE cases[] = {
        {LEADERBOARDMANAGER::kCareer, 1}, {LEADERBOARDMANAGER::kSurvivor, 2}, {LEADERBOARDMANAGER::kCareerMonthly, 3},
        {"weekly", 3}, {"speedrun", 4}, {"odd", 10},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.board);
        ASSERT_TRUE(Register(0));
        // Each case starts from the viewer's own pane.
        ASSERT_TRUE(ViewerGroup(0)->ReplaceControlByName("info", "GGRP:pane10"));
        // Replacing the control does not renew the viewer's row list, which still holds the ids of
        // the old pane's rows; this walks the new pane.
        net.RegisterScrollingViewerInfoPane();
        Entries({1, 2}, 2);
        net.viewer.filter = 1;
        const LEADERBOARDMASTER* board = Leaderboards()->FindBoard(c.board);
        ASSERT_NE(board, nullptr);
        errors.Take();
        net.LoadLeaderboard(board, 1);
        EXPECT_EQ(net.viewer.RowCount(), c.rows);
        const std::vector<std::string> reported = errors.Take();
        EXPECT_TRUE(Reported(reported, std::string("NETMANXA::LoadLeaderboard> leaderboard ") + c.board +
                                           " doesn't have a valid id for this platform"));
        // Loading began (old results gone, the loading text shown) and stopped: board and filter stay.
        EXPECT_TRUE(net.leaderboardResults.entries.empty());
        EXPECT_EQ(Message(), u"Loading");
        // Still null in every case, as none of these boards gets as far as a read.
        EXPECT_EQ(net.viewer.board, nullptr);
        EXPECT_EQ(net.viewer.currentFilter, 0);
        EXPECT_TRUE(net.reads.empty());
    }
    EXPECT_EQ(Leaderboards()->FindBoard(LEADERBOARDMANAGER::kCareer)->GetPlatformId(), LEADERBOARDMASTER::kNoPlatformId);
    EXPECT_EQ(Leaderboards()->FindBoard("nothing"), nullptr);
}

TEST_F(Viewer, ABoardWithAnIdIsReadAndItsAnswerShown)
{
    // A kind without a pane of its own, so the viewer keeps its ten rows.
    const LEADERBOARDMASTER* ranked = Board("ranked", 7);
    ASSERT_TRUE(Register(0));
    ASSERT_TRUE(ViewerGroup(0)->ReplaceControlByName("info", "GGRP:pane10"));
    net.RegisterScrollingViewerInfoPane();
    // A top other than 0, so that the reset checked below can be seen.
    net.viewer.top = 7;
    net.LoadLeaderboard(ranked, LEADERBOARDVIEWER::FILTER_AROUND_ME);
    ASSERT_EQ(net.reads.size(), 1u);
    EXPECT_EQ(net.reads[0].board, 5);
    // One read asks for 50 rows, though the page shows ten.
    EXPECT_EQ(net.reads[0].rows, 50);
    EXPECT_EQ(net.reads[0].filter, 2);
    EXPECT_TRUE(net.reads[0].columnsZero);
    EXPECT_EQ(net.viewer.board, ranked);
    EXPECT_EQ(net.viewer.currentFilter, 2);
    // Stays set until the answer arrives; OnLeaderboardRead clears it.
    EXPECT_TRUE(net.viewer.reload);
    EXPECT_EQ(net.viewer.top, 0);
    // The same board and filter again: nothing more.
    net.LoadLeaderboard(ranked, LEADERBOARDVIEWER::FILTER_AROUND_ME);
    EXPECT_EQ(net.reads.size(), 1u);

    // Around the player: the walk leaves the last entry (rank 35, entry 34) in the page's middle.
    Entries({31, 32, 33, 34, 35}, 40);
    lua->runs.clear();
    net.OnLeaderboardRead(NR_OK);
    EXPECT_EQ(Message(), u"");
    // Ranks count from 1 and entries from 0, so rank 35 is entry 34, which is top 29 plus cursor
    // 5.
    EXPECT_EQ(net.viewer.top, 29);
    EXPECT_EQ(net.viewer.cursor, 5);
    EXPECT_EQ(net.viewer.contentCount, 40);
    EXPECT_FALSE(net.viewer.reload);
    ASSERT_FALSE(lua->runs.empty());
    // The walk may run many scripts on its way, so only the last one is checked: the select on the
    // row where it ends.
    EXPECT_EQ(lua->runs.back().text, "Sel()");
    EXPECT_EQ(lua->runs.back().context, net.viewer.rows[5].group);

    // The player card of the entry under the cursor (rank top + cursor + 1 = 35).
    net.pad = 2;
    EXPECT_TRUE(Cmd(net, "ShowLeaderboardGamercard").GetBool());
    ASSERT_EQ(net.cards.size(), 1u);
    EXPECT_EQ(net.cards[0].pad, 2);
    EXPECT_EQ(net.cards[0].player, 1035u);
    net.pad = 7; // no such pad: the first one
    EXPECT_TRUE(Cmd(net, "ShowLeaderboardGamercard").GetBool());
    EXPECT_EQ(net.cards.back().pad, 0);
    net.viewer.cursor = 0; // rank 30 is not in the results
    EXPECT_FALSE(Cmd(net, "ShowLeaderboardGamercard").GetBool());
    // Still the two accepted requests; the refused one never reached ShowGamercard.
    EXPECT_EQ(net.cards.size(), 2u);

    // The message by result and filter.
    struct CASE {
        NETRESULT result;
        int32_t filter;
        bool entries;
        std::u16string shown;
    };
    const CASE cases[] = {
        {NR_FAILED, 0, true, u"Error"},       {NR_OK, 0, true, u""},          {NR_OK, 0, false, u"Empty"},
        {NR_OK, 1, false, u"No friends"},     {NR_OK, 2, false, u"Not ranked"}, {NR_FAILED, 1, false, u"Error"},
    };
    for (const CASE& c : cases) {
        // Set directly, as the text for an empty result depends on the filter of the board being
        // shown.
        net.viewer.currentFilter = c.filter;
        Entries(c.entries ? std::vector<int32_t>{1} : std::vector<int32_t>{}, c.entries ? 1 : 0);
        net.OnLeaderboardRead(c.result);
        EXPECT_EQ(Message(), c.shown) << int(c.result) << " " << c.filter << " " << c.entries;
    }
}

// The manager's other notice on the same interface: another player's invitation puts the
// "invitationReceived" group over the screen shown; the platform has no matchmaking screen.
TEST_F(Viewer, AnInvitationNoticeComesOverTheScreen)
{
    // Without the group in the data: reported, and nothing comes up.
    net.OnInvitationReceived();
    GUILAYER* main = gui->MainLayer();
    ASSERT_NE(main->group, nullptr);
    EXPECT_EQ(main->group->FindControl("_invitationReceived"), nullptr);
    // Compares the whole list, so this has to be the only message.
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"GUIGROUP::AddNewControl - Could not add control "
                                                      "_invitationReceived (GGRP:invitationReceived) to main"});
    // The template is added after the interface is up, and the next notice finds it. The control
    // placed on the screen has an underscore before the template's name.
    Group("invitationReceived");
    net.OnInvitationReceived();
    GUICONTROL* notice = main->group->FindControl("_invitationReceived");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->relZSort, 160);
    EXPECT_TRUE(notice->GetAbsVisible());
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(net.ShowMatchmakingUI(), NR_FAILED);
}

} // namespace
