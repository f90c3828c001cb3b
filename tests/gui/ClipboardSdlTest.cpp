// The edit box on SDL's clipboard under a real X display: a copied selection reads back through
// xclip as its UTF-8, and text put on the clipboard by xclip pastes as UTF-16. SDL answers the
// display's selection requests only while its events are pumped, so the test pumps them while
// xclip runs. Label gl: runs under xvfb-run.
#include "EditWorld.h"

#include "platform/Utf.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace guitest;

namespace {

// A child running argv with one end of a pipe as its stdin (toChild) or stdout (otherwise).
struct CHILD {
    pid_t pid = -1;
    int fd = -1;

    CHILD(std::vector<const char*> argv, bool toChild)
    {
        int p[2];
        if (pipe(p) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild ? p[0] : p[1], toChild ? 0 : 1);
        posix_spawn_file_actions_addclose(&actions, p[0]);
        posix_spawn_file_actions_addclose(&actions, p[1]);
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild ? p[0] : p[1]);
        fd = toChild ? p[1] : p[0];
    }
    ~CHILD()
    {
        if (fd >= 0)
            close(fd);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // Pumps SDL's events until the child has ended (collecting its output) or seconds pass.
    std::string PumpUntilExit(double seconds)
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        bool open = true;
        while (std::chrono::steady_clock::now() < end) {
            SDL_PumpEvents();
            pollfd p{fd, POLLIN, 0};
            if (open && poll(&p, 1, 5) > 0) {
                char buffer[256];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0)
                    out.append(buffer, size_t(n));
                else
                    open = false;
            }
            int status = 0;
            if (!open && waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                break;
            }
        }
        return out;
    }
};

bool HaveXclip()
{
    return std::system("command -v xclip > /dev/null 2>&1") == 0;
}

class CLIPBOARDSDLTEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (!video || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        if (!HaveXclip())
            GTEST_SKIP() << "xclip is not installed";
    }
};

// A box being edited, on SDL's clipboard.
struct SDLBOXWORLD : EDITWORLD {
    SDLBOXWORLD()
    {
        SetClipboard(nullptr);
        GUIEDITBOXMASTER* t = EditTemplate("name");
        t->SetCtrlSize(VECTOR2(0.5f, 0.1f));
        t->SetMouseAreaSize(VECTOR2(1.0f, 1.0f));
        t->SetMaxLen(100);
        Put(0, "GEBX:name", "name");
        Show();
        box = Find<GUIEDITBOX>("name");
        if (box)
            box->RunOnClick();
    }
    void Control(char letter)
    {
        input.keyDown[GUIEDITBOX::KEY_CONTROL] = true;
        box->OnKeyDown(GUIEDITBOX::KEY_CONTROL);
        box->OnKeyDown(letter);
        box->OnKeyUp(letter);
        box->OnKeyUp(GUIEDITBOX::KEY_CONTROL);
        input.keyDown[GUIEDITBOX::KEY_CONTROL] = false;
    }
    GUIEDITBOX* box = nullptr;
};

TEST_F(CLIPBOARDSDLTEST, CopiedSelectionReadsBackAsUtf8)
{
    SDLBOXWORLD w;
    ASSERT_NE(w.box, nullptr);
    const std::u16string text = u"h\u00e9llo \u4e2d \U0001F600";
    w.box->SetValue(text.c_str());
    w.box->OnKeyDown(GUIEDITBOX::KEY_SHIFT);
    for (size_t i = 0; i < text.size(); ++i)
        w.box->OnKeyDown(GUIEDITBOX::KEY_LEFT);
    w.box->OnKeyUp(GUIEDITBOX::KEY_SHIFT);
    ASSERT_EQ(w.box->selectedText, text);
    w.Control('C');
    EXPECT_EQ(w.box->clipboardBuffer[0], 0) << "the write failed";

    CHILD reader({"xclip", "-o", "-selection", "clipboard"}, false);
    ASSERT_GT(reader.pid, 0);
    EXPECT_EQ(reader.PumpUntilExit(10.0), ToUtf8(text));
}

TEST_F(CLIPBOARDSDLTEST, TextPutByXclipPastes)
{
    SDLBOXWORLD w;
    ASSERT_NE(w.box, nullptr);
    const std::string utf8 = ToUtf8(u"pasted \u00fc\u4e2d\U0001F600");
    CHILD writer({"xclip", "-i", "-selection", "clipboard", "-quiet"}, true);
    ASSERT_GT(writer.pid, 0);
    ASSERT_EQ(write(writer.fd, utf8.data(), utf8.size()), ssize_t(utf8.size()));
    close(writer.fd);
    writer.fd = -1;
    // xclip owns the selection once it has read its input.
    SDLCLIPBOARD sdl;
    std::u16string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && !(sdl.GetText(seen) && seen == FromUtf8(utf8))) {
        SDL_PumpEvents();
        usleep(20000);
    }
    ASSERT_EQ(ToUtf8(seen), utf8);
    w.Control('V');
    w.box->Update();
    EXPECT_EQ(std::u16string(w.box->GetValue()), FromUtf8(utf8));
}

} // namespace
