// One-line commands of the game's network manager with fuzzed arguments (any count, any kind the
// one-line language makes), against a manager without a transport, with or without a registered
// leaderboard viewer on a real interface. Only reports and neutral answers may come of it.
// Input: byte 0 = switches (bit 0: register the fixture viewer first; bit 1: results arrive
// before the command, their ranks from the input; bit 2: the viewer's pane has no rows);
// byte 1 = the row (index modulo the table's length); bytes 2.. up to the first 0xFF = the
// argument text after "netman.<row> "; then, for bit 1, the ranks as signed 32-bit LE values.
#include "core/interfaces/INetMan.h"
#include "gui/WidgetWorld.h"

#include "core/kernel/KernelCommands.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/script/ScriptInterpreterVossik.h"
#include "core/kernel/PluginFactoryTable.h"
#include "net/game/NetManXA.h"
#include "net/profile/NetPlayerProfile.h"
#include "platform/ByteOrder.h"
#include "Resources/system/BgLoaders.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace vossik;
using namespace guitest;

namespace {

// No loader threads: nothing here loads in the background, sixteen threads polling every
// millisecond were counted in the target's processor time, and a loader thread still starting
// when the process exits deadlocked the leak checker (an exit after one input hung for minutes).
const bool g_noLoaderThreads = (BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

// A profile logged in to the servers, so the match commands go past their checks.
class FUZZPROFILE : public NETPLAYERPROFILE {
public:
    bool IsLoggedIntoServer() override { return true; }
};

// The interface keeps the fixture screen: Invite's screen change is only noted.
class FUZZNETMAN : public NETMANXA {
public:
    void SetScreen(const char*) override { ++screens; }
    int32_t screens = 0;
};

// Runs nothing: the viewer's Lua scripts only have to be handed over.
class SILENTLUA : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(SCRIPTVALUE&, const SAFEID&, uint32_t*) override { return true; }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override { return result; }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "lua"; }
    const char* GetSelfName() const override { return "self"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }
};

struct FUZZWORLD : WIDGETWORLD {
    FUZZWORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        manager->RegisterInterpreter(kScriptTypeVossik, new SCRIPTINTERPRETERVOSSIK());
        manager->RegisterInterpreter(kScriptTypeLua, new SILENTLUA());
        RegisterRunner(NETMANXA::s_runner);
        PLUGINFACTORYTABLE.NETPLAYERPROFILE = []() -> INETPLAYERPROFILE* { return new FUZZPROFILE(); };
        // One-line paths ("netman.X") are resolved through the global command object.
        g_KernelCommands = &commands;
        LabelTemplate("cell");
        GUIGROUPMASTER* row = Group("row");
        for (int c = 0; c < 3; ++c)
            Entry(row, c, "GLBL:cell", ("col" + std::to_string(c)).c_str());
        GUIGROUPMASTER* pane = Group("pane");
        for (int r = 0; r < 4; ++r)
            Entry(pane, r, "GGRP:row", ("row" + std::to_string(r)).c_str());
        Group("bare");
        for (int v = 0; v < 2; ++v) {
            GUIGROUPMASTER* viewer = Group(v ? "viewerBare" : "viewer");
            Entry(viewer, 0, "GLBL:cell", "message");
            Entry(viewer, 1, "GLBL:cell", "title");
            Entry(viewer, 2, v ? "GGRP:bare" : "GGRP:pane", "info");
            Put(v, v ? "GGRP:viewerBare" : "GGRP:viewer", v ? "v1" : "v0");
        }
        Show();
        SetDefaultScriptType(kScriptTypeVossik);
    }
    static void Entry(GUIGROUPMASTER* parent, int i, const char* reference, const char* name)
    {
        parent->SetControl(i, Text(reference));
        parent->SetControlName(i, Text(name));
        parent->SetControlSize(i, VECTOR2(0.1f, 0.1f));
    }
    KERNELCOMMANDS commands;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FUZZWORLD* world = new FUZZWORLD();
    if (size < 2)
        return 0;
    FUZZWORLD& w = *world;
    // A fresh manager each input, so an input replays on its own.
    FUZZNETMAN net;
    g_NetMan = &net;
    const uint8_t switches = data[0];
    size_t rows = 0;
    while (NETMANXA::s_commands[rows].name)
        ++rows;
    const char* command = NETMANXA::s_commands[data[1] % rows].name;
    size_t at = 2;
    std::string text = std::string("netman.") + command + " ";
    while (at < size && data[at] != 0xFF)
        text.push_back(char(data[at++]));
    ++at;

    GUIGROUP* viewer = w.Find<GUIGROUP>((switches & 4) ? "v1" : "v0");
    if (!viewer)
        __builtin_trap();
    if (switches & 1) {
        std::vector<SRESULT> args = {Str("RegisterLeaderboardViewer"), Str("Sel"), Str("Leave")};
        SRESULT result;
        for (const CMDINFO* row = NETMANXA::s_commands; row->name; ++row)
            if (std::strcmp(row->name, "RegisterLeaderboardViewer") == 0)
                row->handler(&net, result, CMDARGS(args.data(), uint32_t(args.size()), kScriptTypeLua, viewer->id));
    }
    if (switches & 2) {
        for (; at + 4 <= size && net.leaderboardResults.entries.size() < 64; at += 4)
            net.leaderboardResults.entries.push_back({int32_t(LoadLE32(data + at)), at, "entry"});
        net.leaderboardResults.reported = int32_t(net.leaderboardResults.entries.size());
        net.viewer.reload = true;
        net.OnLeaderboardRead((switches & 8) ? NR_FAILED : NR_OK);
    }
    w.manager->RunScriptString(kScriptTypeVossik, text.c_str(), viewer->id);
    // Registered from the viewer, it unregisters from there, whatever the command did.
    const bool registered = net.viewer.state == LEADERBOARDVIEWER::REGISTERED && net.viewer.group == viewer->id;
    w.manager->RunScriptString(kScriptTypeVossik, "netman.UnregisterLeaderboardViewer", viewer->id);
    if (registered && (net.viewer.RowCount() != 0 || net.viewer.state != LEADERBOARDVIEWER::UNREGISTERED))
        __builtin_trap();
    // Nothing the input queued outlives it.
    for (auto kind : {CMDMGR::GAMETIME, CMDMGR::REALTIME, CMDMGR::GAMEFRAMES, CMDMGR::REALFRAMES})
        w.manager->CleanDelayedScripts(kind, SAFEID(), false);
    g_NetMan = nullptr;
    w.errors.Take();
    return 0;
}
