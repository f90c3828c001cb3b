// The leaderboard viewer of the game's network manager: registration of the interface group and
// its rows, the scroll and filter commands, loading a board and showing what arrived.
#include "net/game/NetManXA.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/templates/LeaderboardMaster.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiLabel.h"

#include <algorithm>
#include <cstring>

namespace vossik {

namespace {

// Steps beyond this are no scroll a menu asks for.
constexpr int32_t kMaxScrollStep = 1 << 20;

bool StartsWith(const char* name, const char* prefix)
{
    return name && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// A Lua call of the named function with no arguments; empty when no name was given.
SCRIPTVALUE CallScript(const char* function)
{
    if (!function || !*function)
        return MakeScriptValue("", kScriptTypeLua);
    std::string text = function;
    text += "()";
    return MakeScriptValue(text.c_str(), kScriptTypeLua);
}

} // namespace

// The viewer's interface control behind an id, or null when it is gone or closed.
GUICONTROL* NETMANXA::ViewerControl(const SAFEID& id) const
{
    GUI* gui = GUI::Instance();
    auto* control = gui && id.IsSet() ? dynamic_cast<GUICONTROL*>(gui->GetControlById(id)) : nullptr;
    return control && !control->Closed() ? control : nullptr;
}

// Shows a text in the viewer's message label.
void NETMANXA::SetViewerMessage(const std::u16string& text)
{
    if (auto* label = dynamic_cast<GUILABEL*>(ViewerControl(viewer.message)))
        label->SetText(text.c_str());
}

// Runs one of the viewer's scripts in the context of a row.
void NETMANXA::RunViewerScript(const SCRIPTVALUE& script, const SAFEID& context)
{
    if (!g_CmdMgr || script.IsEmpty())
        return;
    SCRIPTVALUE copy(script);
    g_CmdMgr->RunScript(copy, context);
}

// ---- registration ----

// Script command: registers the calling group as the viewer, with the names of the functions to
// call when a row is selected and left (arguments 1 and 2).
void NETMANXA::RegisterLeaderboardViewer(SRESULT& r, const CMDARGS& a)
{
    const char* select = "";
    const char* leave = "";
    a.GetStringArg(1, select);
    a.GetStringArg(2, leave);
    viewer.selectScript = CallScript(select);
    viewer.leaveScript = CallScript(leave);
    viewer.state = LEADERBOARDVIEWER::REGISTERED;
    viewer.contentCount = 0;
    RegisterScrollingViewer(a.context);
    r.SetBool(true);
}

// Takes the group's "message" and "title" labels and its nested "info" group, which must exist.
void NETMANXA::RegisterScrollingViewer(const SAFEID& groupId)
{
    viewer.top = 0;
    viewer.group = groupId;
    viewer.rows.clear();
    auto* group = dynamic_cast<GUIGROUP*>(ViewerControl(groupId));
    if (!group) {
        ERRORLOG::LogError("%s> This function should be called from a guigroup", "NETMANXA::RegisterScrollingViewer");
        return;
    }
    auto* message = dynamic_cast<GUILABEL*>(group->FindControl("message"));
    auto* title = dynamic_cast<GUILABEL*>(group->FindControl("title"));
    viewer.message = message ? message->id : SAFEID();
    viewer.title = title ? title->id : SAFEID();
    if (!dynamic_cast<GUIGROUP*>(group->FindControl("info"))) {
        ERRORLOG::LogError("%s> The viewer guigroup needs to have a nested guigroup called info containing its rows "
                           "and columns",
                           "NETMANXA::RegisterScrollingViewer");
        return;
    }
    RegisterScrollingViewerInfoPane();
}

// Collects the info pane's rows: the leading children named "row...", each a group whose leading
// "col..." children are labels. A child that is not a group drops every row.
void NETMANXA::RegisterScrollingViewerInfoPane()
{
    viewer.rows.clear();
    auto* group = dynamic_cast<GUIGROUP*>(ViewerControl(viewer.group));
    auto* info = group ? dynamic_cast<GUIGROUP*>(group->FindControl("info")) : nullptr;
    if (!info)
        return;
    for (int32_t c = 0; c < info->childCount && c < GUIGROUP::kMaxChildren; ++c) {
        GUICONTROL* child = info->Child(c);
        if (!child || child->Closed() || !StartsWith(child->GetName(), "row"))
            break;
        auto* row = dynamic_cast<GUIGROUP*>(child);
        if (!row) {
            ERRORLOG::LogError("%s> Viewer control %d is not a valid row", "NETMANXA::RegisterScrollingViewerInfoPane",
                               int(c));
            viewer.rows.clear();
            return;
        }
        LEADERBOARDVIEWER::ROW entry;
        entry.group = row->id;
        for (int32_t l = 0; l < row->childCount && l < GUIGROUP::kMaxChildren; ++l) {
            GUICONTROL* column = row->Child(l);
            if (!column || column->Closed() || !StartsWith(column->GetName(), "col"))
                break;
            auto* label = dynamic_cast<GUILABEL*>(column);
            if (!label) {
                // The rows before this one stay; this one and the rest are not taken.
                ERRORLOG::LogError("%s> Row %d control %d is not a valid label",
                                   "NETMANXA::RegisterScrollingViewerInfoPane", int(c), int(l));
                return;
            }
            entry.labels.push_back(label->id);
        }
        viewer.rows.push_back(std::move(entry));
    }
}

// Script command from the viewer's own group: forgets the viewer, its results and the stats
// state. From anywhere else it only drops the results (false).
void NETMANXA::UnregisterLeaderboardViewer(SRESULT& r, const CMDARGS& a)
{
    const bool registered = viewer.state == LEADERBOARDVIEWER::REGISTERED;
    if (registered && a.context == viewer.group) {
        viewer.rows.clear();
        leaderboardResults.Free();
        ResetStatsState();
        viewer.state = LEADERBOARDVIEWER::UNREGISTERED;
        viewer.title.Reset();
        viewer.message.Reset();
        r.SetBool(true);
        return;
    }
    if (registered) {
        leaderboardResults.Free();
        ResetStatsState();
    }
    r.SetBool(false);
}

// ---- moving ----

// Leaves the row under the cursor and selects the new one, running their scripts.
void NETMANXA::MoveViewerCursor(int32_t top, int32_t cursor)
{
    const int32_t rows = viewer.RowCount();
    if (viewer.cursor >= 0 && viewer.cursor < rows)
        RunViewerScript(viewer.leaveScript, viewer.RowAt(viewer.cursor));
    viewer.top = top;
    viewer.cursor = cursor;
    if (cursor >= 0 && cursor < viewer.RowCount())
        RunViewerScript(viewer.selectScript, viewer.RowAt(cursor));
}

// Script command: scrolls by a step (argument 1, default 1) within the loaded entries.
void NETMANXA::ScrollViewer(SRESULT& r, const CMDARGS& a, bool down)
{
    if (viewer.state != LEADERBOARDVIEWER::REGISTERED) {
        r.SetBool(false);
        return;
    }
    int32_t step = 1;
    if (a.count > 1)
        a.GetIntArg(1, step);
    if (step < 0 || step > kMaxScrollStep) {
        ERRORLOG::LogError("%s> scroll step %d is outside 0-%d", "NETMANXA::ScrollLeaderboard", int(step),
                           int(kMaxScrollStep));
        r.SetBool(false);
        return;
    }
    r.SetBool(true);
    // No rows, no page: nothing to move (and no division by the row count).
    const int32_t rows = viewer.RowCount();
    if (viewer.contentCount <= 0 || rows == 0)
        return;
    int32_t top = viewer.top, cursor = viewer.cursor;
    if (down)
        LEADERBOARDVIEWER::ScrollDown(viewer.contentCount, rows, step, top, cursor);
    else
        LEADERBOARDVIEWER::ScrollUp(viewer.contentCount, rows, step, top, cursor);
    MoveViewerCursor(top, cursor);
}

// Script command: shows the player card of the entry under the cursor (by its rank).
void NETMANXA::ShowLeaderboardGamercard(SRESULT& r, const CMDARGS&)
{
    r.SetBool(false);
    if (viewer.state != LEADERBOARDVIEWER::REGISTERED)
        return;
    const int64_t rank = int64_t(viewer.top) + viewer.cursor + 1;
    for (const LEADERBOARDENTRY& entry : leaderboardResults.entries)
        if (entry.rank == rank) {
            const int32_t pad = ActiveGamepad();
            r.SetBool(ShowGamercard(pad >= 0 && pad < 4 ? pad : 0, entry.player));
            return;
        }
}

// ---- boards and filters ----

// Switches to the next or previous filter and reloads the board from the top.
void NETMANXA::CycleFilter(SRESULT& r, bool next)
{
    if (viewer.state != LEADERBOARDVIEWER::REGISTERED) {
        r.SetBool(false);
        return;
    }
    const int32_t count = LEADERBOARDVIEWER::FILTER_COUNT;
    const int32_t filter = (viewer.filter + (next ? 1 : count - 1)) % count;
    viewer.top = 0;
    LoadLeaderboard(viewer.board, filter);
    viewer.filter = filter;
    r.SetBool(true);
}

void NETMANXA::LoadLeaderboard(const LEADERBOARDMASTER* board, int32_t filter)
{
    if (!board)
        return;
    // 1. The information pane follows the kind of board.
    if (board != viewer.board) {
        const char* pane = nullptr;
        LEADERBOARDMANAGER* boards = Leaderboards();
        if (boards && board == boards->FindBoard(LEADERBOARDMANAGER::kCareer))
            pane = "GGRP:menus/leaderboards/career_info";
        else if (std::strcmp(board->ShortName(), LEADERBOARDMANAGER::kSurvivor) == 0)
            pane = "GGRP:menus/leaderboards/survivor_info";
        else if (board->GetDataType() == LEADERBOARDMASTER::DATATYPE_SCORE)
            pane = "GGRP:menus/leaderboards/score_info";
        else if (board->GetDataType() == LEADERBOARDMASTER::DATATYPE_TIME)
            pane = "GGRP:menus/leaderboards/time_info";
        auto* group = dynamic_cast<GUIGROUP*>(ViewerControl(viewer.group));
        if (pane && group)
            group->ReplaceControlByName("info", pane);
        RegisterScrollingViewerInfoPane();
    } else if (filter == viewer.currentFilter) {
        return;
    }
    // 2. The old results go; the view starts at the top and says it is loading.
    leaderboardResults.Free();
    viewer.reload = filter == LEADERBOARDVIEWER::FILTER_AROUND_ME;
    MoveViewerCursor(0, 0);
    SetViewerMessage(Localised("leaderboards/loading"));
    // 3. The board service is asked by the board's identifier on this platform.
    const int32_t id = board->GetPlatformId();
    if (id < 0) {
        ERRORLOG::LogError("%s> leaderboard %s doesn't have a valid id for this platform", "NETMANXA::LoadLeaderboard",
                           board->ShortName());
        return;
    }
    const uint8_t columns[kLeaderboardColumnBytes] = {};
    ReadLeaderboard(id, columns, 0, leaderboardResults, kLeaderboardReadRows, filter, Profile(ActiveUser()));
    viewer.board = board;
    viewer.currentFilter = filter;
    viewer.contentCount = 0;
}

// Shows the outcome of a board read in the message label: an error, nothing (rows arrived), or
// why the list is empty for the filter.
void NETMANXA::OnLeaderboardRead(NETRESULT result)
{
    if (result == NR_FAILED)
        SetViewerMessage(Localised("leaderboards/error"));
    else if (!leaderboardResults.entries.empty())
        SetViewerMessage(u"");
    else if (viewer.currentFilter == LEADERBOARDVIEWER::FILTER_FRIENDS)
        SetViewerMessage(Localised("leaderboards/no_friends"));
    else if (viewer.currentFilter == LEADERBOARDVIEWER::FILTER_AROUND_ME)
        SetViewerMessage(Localised("leaderboards/not_ranked"));
    else
        SetViewerMessage(Localised("leaderboards/empty"));
    if (viewer.reload) {
        // Around the player: each entry in turn is selected near the page's middle, so the last
        // one ends up there.
        viewer.reload = false;
        const int32_t half = viewer.RowCount() / 2;
        for (size_t i = 0; i < leaderboardResults.entries.size(); ++i) {
            const int64_t rank = leaderboardResults.entries[i].rank;
            const int64_t entry = viewer.currentFilter == LEADERBOARDVIEWER::FILTER_FRIENDS ? int64_t(i) : rank - 1;
            const int64_t clamped = std::clamp<int64_t>(entry, 0, INT32_MAX / 2);
            const int32_t top = int32_t(std::max<int64_t>(clamped - half, 0));
            MoveViewerCursor(top, int32_t(clamped) - top);
        }
    }
    viewer.contentCount = std::max(leaderboardResults.reported, 0);
}

} // namespace vossik
