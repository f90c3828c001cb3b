// Keeps every Nth presented frame as a PNG file (VOSSIK_FRAMES_PNG), and the frames at the game's
// milestones (VOSSIK_FRAMES_PNG_AT), so an unattended run can be looked at afterwards.
//
// Milestones are the lines the content's scripts print ("spirit captured", "score"). Lua's print
// is wrapped, once the interpreter is up, by a function that prints as before and then notes a
// listed line with the frame it is due in; each pass of the loop keeps the frames that are due.
#include "app/FrameCapture.h"

#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/script/ScriptInterpreterLua.h"
#include "game/look/Zuzarovazu.h"
#include "platform/Assert.h"
#include "platform/gfx/GlDevice.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/dx9/RendererDX9.h"

#include <lua.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vossik {

namespace {

// Settings read at install, frames passed through the loop, and frames written.
FRAMECAPTURESETTINGS g_captureSettings;
uint32_t g_framesDrawn = 0;
uint32_t g_framesKept = 0;
std::string g_captureFailure; // set once: the run stops and the program exits with EXIT_FRAMES

// Frames a milestone asked for, by the pass they are due in.
struct DUEFRAME {
    uint32_t frame;
    std::string path;
};
std::vector<DUEFRAME> g_dueFrames;
std::vector<uint32_t> g_milestonesSeen; // per listed milestone
constexpr uint32_t kMostPerMilestone = 4;

// Books the frames of a printed line that is a listed milestone.
void NoteMilestone(const char* line)
{
    const std::vector<FRAMEMILESTONE>& milestones = g_captureSettings.milestones;
    for (size_t i = 0; i < milestones.size(); ++i)
        if (milestones[i].line == line && g_milestonesSeen[i] < kMostPerMilestone)
            g_dueFrames.push_back({g_framesDrawn + milestones[i].after,
                                   FrameMilestonePath(g_captureSettings.folder, milestones[i], ++g_milestonesSeen[i])});
}

// Lua's print, wrapped: the original (upvalue 1) prints copies of the arguments, then a single
// string is looked up. Nothing of ours with a destructor lives across the call, which may raise
// a Lua error.
int PrintAndNote(lua_State* L)
{
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= count; ++i)
        lua_pushvalue(L, i);
    lua_call(L, count, 0);
    if (count == 1 && lua_type(L, 1) == LUA_TSTRING)
        NoteMilestone(lua_tostring(L, 1));
    return 0;
}

// Wraps print once Lua is up (again, should its state be made anew).
void WatchMilestones()
{
    auto* lua = g_CmdMgr ? dynamic_cast<SCRIPTINTERPRETERLUA*>(g_CmdMgr->GetInterpreter(kScriptTypeLua)) : nullptr;
    lua_State* L = lua && lua->Initialised() ? lua->MainState() : nullptr;
    if (!L)
        return;
    lua_getglobal(L, "print");
    if (lua_tocfunction(L, -1) == &PrintAndNote || !lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, &PrintAndNote, 1);
    lua_setglobal(L, "print");
}

// Asked for frames that cannot be made is a failed run, not a quiet one: the reason goes to
// standard error whether the error reporter is on or not, and the program stops.
void FailCapture(const std::string& why)
{
    if (!g_captureFailure.empty())
        return;
    g_captureFailure = why;
    ERRORLOG::LogError("FrameCapture> %s", why.c_str());
    std::fprintf(stderr, "vossik: cannot keep frames in '%s': %s\n", g_captureSettings.folder.c_str(), why.c_str());
    if (g_App) {
        g_App->state = APP_STOPPING;
        g_App->exitCode = EXIT_FRAMES;
    }
}

// The game's renderer, with a look at the presented image after each pass of the loop, drawn
// or not (a pass that draws nothing keeps the last presented image).
class CAPTURINGRENDERER : public ZUZAROVAZU {
public:
    bool StartFrame() override
    {
        if (ZUZAROVAZU::StartFrame())
            return true;
        AfterPass();
        return false;
    }
    void DrawFrame() override
    {
        ZUZAROVAZU::DrawFrame();
        AfterPass();
    }

private:
    void AfterPass()
    {
        if (!g_captureFailure.empty())
            return;
        // Without a GL context the graphics layer falls back to the null device, which never
        // has pixels.
        if (!g_captureSettings.milestones.empty())
            WatchMilestones();
        if (g_framesDrawn++ == 0 && dynamic_cast<RECORDINGDIRECT3D*>(g_D3D)) {
            const char* display = std::getenv("DISPLAY");
            const std::string& why = GlUnavailableReason();
            FailCapture(std::string("no OpenGL context could be made (DISPLAY '") + (display ? display : "") + "'" +
                        (why.empty() ? std::string() : ": " + why) + "); frames are drawn by the GL back end only");
            return;
        }
        const uint32_t every = g_captureSettings.every;
        if (every != 0 && g_framesDrawn % every == 0)
            Keep(FrameCapturePath(g_captureSettings.folder, g_framesDrawn), g_framesDrawn >= 10 * every);
        for (size_t i = 0; i < g_dueFrames.size();)
            if (g_dueFrames[i].frame <= g_framesDrawn) {
                Keep(g_dueFrames[i].path, true);
                g_dueFrames.erase(g_dueFrames.begin() + ptrdiff_t(i));
            } else {
                ++i;
            }
    }
    // Writes the presented image; without one yet, the run fails only when one was due by now.
    void Keep(const std::string& path, bool mustHaveOne)
    {
        if (!g_captureFailure.empty())
            return;
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        if (GlCapturePresented(g_D3DDevice, &pixels, &width, &height) != D3D_OK || pixels.empty()) {
            if (mustHaveOne)
                FailCapture("no presented frame after " + std::to_string(g_framesDrawn) + " frames");
            return;
        }
        if (!WriteBgraPng(path, pixels, width, height)) {
            FailCapture("cannot write '" + path + "'");
            return;
        }
        ++g_framesKept;
    }
};

} // namespace

FRAMECAPTURESETTINGS ReadFrameCaptureSettings(const char* folder, const char* every, const char* milestones)
{
    FRAMECAPTURESETTINGS settings;
    if (!folder || !folder[0])
        return settings;
    settings.folder = folder;
    for (const char* at = milestones; at && *at;) {
        const char* end = at;
        while (*end && *end != ',')
            ++end;
        const std::string entry(at, end);
        at = *end ? end + 1 : end;
        if (entry.empty())
            continue; // a comma too many
        FRAMEMILESTONE m;
        m.line = entry;
        const size_t plus = entry.rfind('+');
        bool good = true;
        if (plus != std::string::npos) {
            m.line = entry.substr(0, plus);
            const std::string count = entry.substr(plus + 1);
            good = !count.empty() && count.size() <= 4 &&
                   count.find_first_not_of("0123456789") == std::string::npos;
            m.after = good ? uint32_t(std::stoul(count)) : 0;
        }
        if (!good || m.line.empty()) {
            ERRORLOG::LogError("FrameCapture> VOSSIK_FRAMES_PNG_AT entry '%s' is not LINE or LINE+FRAMES (up to "
                               "9999): left out",
                               entry.c_str());
            continue;
        }
        settings.milestones.push_back(m);
    }
    if (!settings.milestones.empty() && !(every && every[0]))
        settings.every = 0;
    if (every && every[0]) {
        errno = 0;
        char* end = nullptr;
        const long n = std::strtol(every, &end, 10);
        if (*end || errno != 0 || n < 1 || n > 1000000)
            ERRORLOG::LogError("FrameCapture> VOSSIK_FRAMES_PNG_EVERY '%s' is not a step from 1 up: every %u frames",
                               every, settings.every);
        else
            settings.every = uint32_t(n);
    }
    return settings;
}

std::string FrameCapturePath(const std::string& folder, uint32_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06u.png", frame);
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

std::string FrameMilestonePath(const std::string& folder, const FRAMEMILESTONE& milestone, uint32_t occurrence)
{
    std::string name;
    for (char c : milestone.line)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    if (milestone.after != 0)
        name += "+" + std::to_string(milestone.after);
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name + "_" + std::to_string(occurrence) +
           ".png";
}

void InstallFrameCapture()
{
    g_captureSettings = ReadFrameCaptureSettings(std::getenv("VOSSIK_FRAMES_PNG"), std::getenv("VOSSIK_FRAMES_PNG_EVERY"),
                                                 std::getenv("VOSSIK_FRAMES_PNG_AT"));
    g_milestonesSeen.assign(g_captureSettings.milestones.size(), 0);
    if (g_captureSettings.folder.empty())
        return;
    // The capturing form stands in for the game's renderer, which must be in the slot already.
    VSK_ASSERT(PLUGINFACTORYTABLE.RENDERER, "frame capture installed before the game's renderer");
    PLUGINFACTORYTABLE.RENDERER = []() -> IRENDERER* { return new CAPTURINGRENDERER(); };
}

int FrameCaptureExitCode(int code)
{
    if (g_captureSettings.folder.empty())
        return code;
    // A run long enough for a kept frame that kept none failed too, whatever stopped it (a run of
    // milestones only keeps none when none of them came).
    const uint32_t every = g_captureSettings.every;
    if (g_captureFailure.empty() && every != 0 && g_framesDrawn >= every && g_framesKept == 0)
        FailCapture("no frame was kept in " + std::to_string(g_framesDrawn) + " frames");
    return g_captureFailure.empty() ? code : EXIT_FRAMES;
}

} // namespace vossik
