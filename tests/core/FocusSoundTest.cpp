#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/ISoundManager.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;

namespace {

// Only the two group calls leave a word; the other overrides are inert, so an empty list rules out
// group calls and nothing else.
struct RECORDINGSOUNDS : ISOUNDMANAGER {
    std::vector<std::string> calls;
    CMDBASE* FindSound(const char*) override { return nullptr; }
    bool IsLoopingSound(CMDBASE*) override { return false; }
    CMDBASE* GetSoundInstance(const char*) override { return nullptr; }
    bool IsInstanceActive(CMDBASE*) override { return false; }
    void ActivateInstance(CMDBASE*) override {}
    void PlayMusic(const char*, float) override {}
    void StopMusic(float) override {}
    void MuteAllGroups(bool mute) override { calls.push_back(mute ? "mute" : "unmute"); }
    void PauseAllGroups(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
};

struct SOUNDREGISTRY : IRESOURCES {
    RECORDINGSOUNDS* sounds = nullptr;
    ISOUNDMANAGER* GetSoundManager() override { return sounds; }
};

TEST(FocusSound, AFullScreenWindowAwayFromTheFocusMutesAndPausesEveryGroup)
{
    RECORDINGSOUNDS sounds;
    SOUNDREGISTRY registry;
    registry.sounds = &sounds;
    IRENDERER renderer;
    IRESOURCES* previousResources = g_Resources;
    IRENDERER* previousRenderer = g_Renderer;
    g_Resources = &registry;
    g_Renderer = &renderer;
    struct Case {
        bool fullscreen;
        uint32_t message;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {true, WM_KILLFOCUS, {"mute", "pause"}},
        {true, WM_SETFOCUS, {"unmute", "resume"}},
        {false, WM_KILLFOCUS, {}},
        {false, WM_SETFOCUS, {}},
    };
    for (const Case& c : cases) {
        // One recorder serves all the cases; without this the second would still hold "mute" and
        // "pause" from the first.
        sounds.calls.clear();
        renderer.fullscreen = c.fullscreen;
        WINMSG msg;
        msg.message = c.message;
        WndProc(msg);
        EXPECT_EQ(sounds.calls, c.calls) << c.fullscreen << " " << c.message;
    }
    g_Resources = previousResources;
    g_Renderer = previousRenderer;
}

} // namespace
