// The video player's list, per-frame step, ending-script queue and commands, and the recorder's
// commands, with media that note their calls.
#include "../core/ErrorCapture.h"
#include "GuiWorld.h"

#include "core/objects/CmdMgr.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IVideo.h"
#include "core/kernel/Kernel.h"
#include "Resources/kinds/ScriptsMaster.h"
#include "Resources/kinds/ScriptsManager.h"
#include "gui/media/VideoPlayer.h"
#include "gui/media/VideoRecorder.h"
#include "render/textures/MediaInstance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;
using namespace guitest;

namespace {

// Runs the video player against a registry, a command manager and an interpreter that records
// scripts instead of executing them. Media append their updates, draws and deletions to this one
// shared list, so a test can compare the exact order of calls across several media. Ending scripts
// are queued by name, looked up among the script templates during the player's update and then
// show up in the interpreter's runs. Commands go through the static command tables by name. The
// recorder test at the end needs no such world.
std::vector<std::string> g_calls;

// A template that is also a medium; it unregisters itself when deleted, as media templates do.
class NOTEDMEDIA : public RESOURCEMASTER, public MEDIAINSTANCE {
public:
    NOTEDMEDIA(const char* n, RESOURCEMANAGER* m) : RESOURCEMASTER(n, m) { SetMediaName(n); }
    // Deleting a medium takes it off the player's list, so the list holds no pointer to a dead
    // template. Without a player there is nothing to leave.
    ~NOTEDMEDIA() override
    {
        g_calls.push_back(std::string(MEDIAINSTANCE::name.CStr()) + ".deleted");
        if (VIDEOPLAYER* player = VIDEOPLAYER::Instance())
            player->UnregisterMedia(this);
    }
    bool UpdatePlayer() override
    {
        g_calls.push_back(std::string(MEDIAINSTANCE::name.CStr()) + ".update");
        return draws;
    }
    bool RenderPlayer() override
    {
        g_calls.push_back(std::string(MEDIAINSTANCE::name.CStr()) + ".render");
        return true;
    }
    RESOURCEMASTER* GetMaster() override { return this; }
    int32_t GetMediaType() const override { return MEDIA_VIDEO; }
    // The answer of UpdatePlayer; with false the player leaves out RenderPlayer for this frame.
    bool draws = true;
};

class NOTEDKIND : public RESOURCEMANAGER {
public:
    // CreateAndAddMaster gets its object from here, which is what makes the cast in
    // PLAYERWORLD::Media valid.
    RESOURCEMASTER* CreateMaster(const char* n) override { return new NOTEDMEDIA(n, this); }
};

struct PLAYERWORLD {
    PLAYERWORLD()
    {
        static const bool registered = [] {
            SCRIPTSMANAGER::Install();
            InstallVideoDefaults();
            RegisterGuiClasses();
            return true;
        }();
        (void)registered;
        // The previous world's media note their deletion while that world is torn down, so the
        // list is emptied here, before a test makes its own calls.
        g_calls.clear();
        g_Kernel = &kernel;
        savedType = GetDefaultScriptType();
        SetDefaultScriptType(kRecordingScript);
        manager = std::make_unique<CMDMGR>();
        g_CmdMgr = manager.get();
        interpreter = new RECORDINGINTERPRETER();
        manager->RegisterInterpreter(kRecordingScript, interpreter);
        saved = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        scripts = new RESOURCEMANAGER();
        registry->AddManager(scripts, "SCRIPTS", 0x10);
        videos = new NOTEDKIND();
        registry->AddManager(videos, "VIDEO", 0x10);
        player = new VIDEOPLAYER();
        g_VideoPlayer = player;
    }
    ~PLAYERWORLD()
    {
        // The registry goes first, while the player still exists: media deleted with it call
        // UnregisterMedia on that player.
        registry.reset();
        g_Resources = saved;
        delete player;
        g_VideoPlayer = nullptr;
        g_CmdMgr = nullptr;
        manager.reset();
        SetDefaultScriptType(savedType);
        g_Kernel = nullptr;
    }
    // Puts a new medium in both places, the VIDEO kind and the player's list; NOTEDMEDIA does not
    // register itself when it is built.
    NOTEDMEDIA* Media(const char* n)
    {
        auto* m = static_cast<NOTEDMEDIA*>(videos->CreateAndAddMaster(n));
        player->RegisterMedia(m);
        return m;
    }
    // A null text makes a template that can be found but has no script set, unlike a name with no
    // template at all.
    void Script(const char* n, const char* text)
    {
        auto* t = new SCRIPTSMASTER(n, scripts);
        scripts->AddMaster(t);
        if (text)
            t->SetScript(MakeScriptValue(text, kRecordingScript));
    }
    SRESULT Run(const char* command, std::vector<SRESULT> args = {})
    {
        return Command(*player, VIDEOPLAYER::s_commands, command, std::move(args));
    }
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> out;
        for (MEDIAINSTANCE* m : player->Media())
            out.push_back(m->name.CStr());
        return out;
    }

    KERNEL kernel;
    int32_t savedType = 0;
    std::unique_ptr<CMDMGR> manager;
    RECORDINGINTERPRETER* interpreter = nullptr;
    IRESOURCES* saved = nullptr;
    std::unique_ptr<RESOURCES> registry;
    RESOURCEMANAGER* scripts = nullptr;
    NOTEDKIND* videos = nullptr;
    VIDEOPLAYER* player = nullptr;
    ERRORCAPTURE errors;
};

using Names = std::vector<std::string>;

// A second registration changes nothing, and a medium that left and came back goes to the end
// instead of its old place. Lookup by name ignores letter case and gives null for an unknown name.
TEST(VideoPlayer, ListKeepsRegistrationOrder)
{
    PLAYERWORLD w;
    NOTEDMEDIA* a = w.Media("a");
    NOTEDMEDIA* b = w.Media("b");
    w.Media("c");
    w.player->RegisterMedia(a); // listed once
    EXPECT_EQ(w.Listed(), (Names{"a", "b", "c"}));
    w.player->UnregisterMedia(b);
    EXPECT_EQ(w.Listed(), (Names{"a", "c"}));
    w.player->RegisterMedia(b);
    EXPECT_EQ(w.Listed(), (Names{"a", "c", "b"}));
    EXPECT_EQ(w.player->FindObjectInMyContext("C"), static_cast<CMDBASE*>(w.videos->FindMaster("c")));
    EXPECT_EQ(w.player->FindObjectInMyContext("d"), nullptr);
}

// Each medium is updated and drawn before the next one's turn; there is no separate drawing pass.
// The medium b answers false and is only updated.
TEST(VideoPlayer, FrameUpdatesEachMediumAndDrawsWhenAsked)
{
    PLAYERWORLD w;
    w.Media("a");
    w.Media("b")->draws = false;
    w.Media("c");
    w.player->Update();
    EXPECT_EQ(g_calls, (Names{"a.update", "a.render", "b.update", "c.update", "c.render"}));
}

TEST(VideoPlayer, QueuedScriptsWaitForAMediumThenRunInOrderOnce)
{
    PLAYERWORLD w;
    w.Script("first", "one()");
    w.Script("empty", nullptr);
    w.Script("second", "two()");
    // Names are not checked when queued: all four are accepted, including the one without a
    // template.
    for (const char* n : {"first", "missing", "empty", "second"})
        w.player->QueueEndingScript(n);
    w.player->Update(); // no medium: nothing runs
    EXPECT_TRUE(w.interpreter->runs.empty());
    EXPECT_EQ(w.player->QueuedScripts().size(), 4u);
    w.Media("a");
    // One update with a medium listed empties the whole queue. The missing template is reported
    // and the empty one passed over silently, and neither keeps "second" from running.
    w.player->Update();
    ASSERT_EQ(w.interpreter->runs.size(), 2u);
    EXPECT_EQ(w.interpreter->runs[0].text, "one()");
    EXPECT_EQ(w.interpreter->runs[1].text, "two()");
    EXPECT_EQ(w.errors.Take(), (Names{"could not find script master missing to run"}));
    // Nothing may run a second time on the next frame.
    w.player->Update();
    EXPECT_EQ(w.interpreter->runs.size(), 2u);
    EXPECT_TRUE(w.player->QueuedScripts().empty());
}

// The commands only write requestedState; the media act on it in their own update. With an empty
// list the answer is false.
TEST(VideoPlayer, PlayCommandsSetEveryRequestAndAnswerWhetherAnyIsListed)
{
    const struct {
        const char* command;
        int32_t state;
    } rows[] = {{"StopAllVideos", 0}, {"PauseAllVideos", 2}, {"ResumeAllVideos", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        PLAYERWORLD w;
        EXPECT_FALSE(w.Run(row.command).GetBool());
        NOTEDMEDIA* a = w.Media("a");
        NOTEDMEDIA* b = w.Media("b");
        // 7 is none of the three expected states, so a match afterwards proves that the command
        // wrote the value.
        a->requestedState = b->requestedState = 7;
        EXPECT_TRUE(w.Run(row.command).GetBool());
        EXPECT_EQ(a->requestedState, row.state);
        EXPECT_EQ(b->requestedState, row.state);
    }
}

// The templates themselves are deleted, not just taken off the list, so the registry no longer
// finds them. The answer is false when there was nothing to release.
TEST(VideoPlayer, ClearAllInstanceReleasesLastToFirst)
{
    PLAYERWORLD w;
    EXPECT_FALSE(w.Run("ClearAllInstance").GetBool());
    w.Media("a");
    w.Media("b");
    w.Media("c");
    EXPECT_TRUE(w.Run("ClearAllInstance").GetBool());
    EXPECT_EQ(g_calls, (Names{"c.deleted", "b.deleted", "a.deleted"}));
    EXPECT_TRUE(w.player->Media().empty());
    EXPECT_EQ(w.videos->FindMaster("a"), nullptr);
}

// An unknown name answers false and leaves the list alone. A match in another letter case deletes
// the template as well as the list entry, and other media stay.
TEST(VideoPlayer, DeleteInstanceByNameAnyCase)
{
    PLAYERWORLD w;
    w.Media("a");
    w.Media("b");
    EXPECT_FALSE(w.Run("DeleteInstance", {Str("zz")}).GetBool());
    EXPECT_EQ(w.Listed(), (Names{"a", "b"}));
    EXPECT_TRUE(w.Run("DeleteInstance", {Str("A")}).GetBool());
    EXPECT_EQ(w.Listed(), (Names{"b"}));
    EXPECT_EQ(w.videos->FindMaster("a"), nullptr);
    EXPECT_NE(w.videos->FindMaster("b"), nullptr);
}

TEST(VideoRecorder, IdleRecorderStartsNothingAndStopsNothing)
{
    ERRORCAPTURE errors;
    VIDEORECORDER recorder;
    // The state set from outside and the recorder's own recording state are separate: even after
    // SetState(RECORDING), Stop still complains of IDLE and RecordingState does not change. Start
    // fails without a message.
    for (int32_t state : {int32_t(VIDEORECORDER::IDLE), int32_t(VIDEORECORDER::RECORDING)}) {
        SCOPED_TRACE(state);
        recorder.SetState(state); // stored only
        EXPECT_FALSE(Command(recorder, VIDEORECORDER::s_commands, "Start", {}).GetBool());
        EXPECT_TRUE(errors.Take().empty());
        EXPECT_FALSE(Command(recorder, VIDEORECORDER::s_commands, "Stop", {}).GetBool());
        EXPECT_EQ(errors.Take(), (Names{"VIDEORECORDER::Stop> Can't stop a video on IDLE state!"}));
        EXPECT_EQ(recorder.RecordingState(), VIDEORECORDER::IDLE);
        EXPECT_EQ(recorder.GetState(), state);
    }
    // A comment of 600 characters is cut to 511, without an error to the caller.
    std::u16string longText(600, u'x');
    recorder.SetComment(LITESTRINGW(longText.c_str()));
    EXPECT_EQ(recorder.GetComment().Length(), 511u);
}

} // namespace
