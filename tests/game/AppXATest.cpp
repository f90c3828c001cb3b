/*
 * Runs the application object against a throwaway documents folder and checks two things: where
 * its user folder ends up on disk, and which screen size it hands to the renderer. The fixture
 * points XDG_DOCUMENTS_DIR at a temporary directory and g_Renderer at a recorder, so a test
 * prepares the disk, calls the application and compares folders or recorded sizes. The environment
 * variable, g_Renderer, g_App and g_Shell are shared by the whole process, so whatever a test
 * changes has to be put back or cleared before the next one.
 */
#include "game/AppXA.h"

#include "core/kernel/App.h"
#include "game/front/ResolutionList.h"
#include "core/interfaces/IRenderer.h"
#include "core/text/IniFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;
namespace fs = std::filesystem;

namespace {
// Only records the request: width and height stay as the test left them, so an earlier call cannot
// change the fallback size of a later one.
struct RESOLUTIONRENDERER : IRENDERER {
    std::vector<std::pair<int, int>> calls;
    void SetFullscreenAndResolution(int w, int h) override { calls.emplace_back(w, h); }
};

struct SAVEDRESOLUTION : ::testing::Test {
    fs::path documents;
    std::string savedDocuments;
    // Tells an unset variable from one set to an empty string, which savedDocuments alone could
    // not.
    bool hadDocuments = false;
    RESOLUTIONRENDERER renderer;

    void SetUp() override
    {
        // A non-ASCII folder: the path must reach the system as UTF-8.
        documents = fs::temp_directory_path() / ("vossik_docs_" + std::to_string(::getpid()) + "_\xc3\xa9\xe4\xb8\xad");
        // A run that was killed may have left a folder under the same process id.
        fs::remove_all(documents);
        fs::create_directories(documents);
        if (const char* d = std::getenv("XDG_DOCUMENTS_DIR")) {
            hadDocuments = true;
            // Copied, because the setenv below may invalidate the pointer getenv returned.
            savedDocuments = d;
        }
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        g_Renderer = &renderer;
    }
    void TearDown() override
    {
        // The recorder is a member of the fixture, so the global must not outlive it.
        g_Renderer = nullptr;
        if (hadDocuments)
            setenv("XDG_DOCUMENTS_DIR", savedDocuments.c_str(), 1);
        else
            unsetenv("XDG_DOCUMENTS_DIR");
        fs::remove_all(documents);
    }
    fs::path UserFolder() const { return documents / "Velmo" / "BrindlecourtHOR"; }
    void WriteIni(const std::string& text)
    {
        fs::create_directories(UserFolder());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the application reads it.
        std::ofstream(UserFolder() / "game.ini") << text;
    }
};
} // namespace

TEST_F(SAVEDRESOLUTION, UserFolderIsMadeLevelByLevel)
{
    APPXA app;
    const std::u16string folder = app.GetSaveFolder();
    EXPECT_TRUE(fs::is_directory(UserFolder()));
    EXPECT_EQ(fs::path(folder.begin(), folder.end()).string().back(), '/');
    EXPECT_EQ(app.GetProfileFolder(), folder);
    EXPECT_EQ(app.GetUserFolder(true), folder);
    EXPECT_EQ(app.GetUserFolder(false), folder);
}

// A documents folder that does not exist is made with its parents; when a level cannot be made
// the answer is empty (nothing is kept), never the program's folder.
TEST_F(SAVEDRESOLUTION, UserFolderIsMadeInTheDocumentsFolderOrNowhere)
{
    const std::string savedGameFolder = g_Shell.gameFolder;
    // Differs from every expected folder, so falling back to it would show up in the comparisons.
    g_Shell.gameFolder = "/opt/vossik/";
    const struct {
        const char* what;
        fs::path documents;
        bool blockFirstLevel; // a plain file where the first level should be
        bool made;
    } cases[] = {
        {"missing documents folder", documents / "missing" / "Documents", false, true},
        {"a level that cannot be made", documents, true, false},
        {"documents present, levels missing", documents, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a directory tree or a plain file alike; the blocked case leaves a file here that
        // would spoil the case after it.
        fs::remove_all(documents / "Velmo");
        fs::remove_all(documents / "missing");
        if (c.blockFirstLevel)
            std::ofstream(documents / "Velmo") << "x";
        setenv("XDG_DOCUMENTS_DIR", c.documents.c_str(), 1);
        APPXA app;
        const std::u16string folder = app.GetSaveFolder();
        const fs::path user = c.documents / "Velmo" / "BrindlecourtHOR";
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(user));
            // The appended empty name gives the expected path a trailing separator, and path
            // comparison counts it.
            EXPECT_EQ(fs::path(folder.begin(), folder.end()), user / "");
        } else {
            EXPECT_TRUE(folder.empty());
            EXPECT_FALSE(fs::exists(user));
        }
        EXPECT_EQ(app.GetUserFolder(true), folder);
    }
    fs::remove_all(documents / "Velmo");
    fs::remove_all(documents / "missing");
    g_Shell.gameFolder = savedGameFolder;
}

// Without a folder to keep them in, the settings are neither read nor written: no game.ini appears
// beside the program.
TEST_F(SAVEDRESOLUTION, NoUserFolderKeepsNoSettingsFile)
{
    const fs::path program = documents / "program";
    // The folder really exists, so a stray game.ini could be created here and would be noticed.
    fs::create_directories(program);
    const std::string savedGameFolder = g_Shell.gameFolder;
    g_Shell.gameFolder = program.string() + "/";
    std::ofstream(documents / "Velmo") << "x"; // the first level cannot be made
    APPXA app;
    g_App = &app;
    EXPECT_EQ(GameIniPath(), "");
    // Cleared while app is still alive, since it is a local object.
    g_App = nullptr;
    EXPECT_FALSE(fs::exists(program / "game.ini"));
    fs::remove_all(program);
    fs::remove(documents / "Velmo");
    g_Shell.gameFolder = savedGameFolder;
}

TEST_F(SAVEDRESOLUTION, AppliesTheSavedSize)
{
    struct CASE {
        const char* name;
        const char* ini; // null: no file
        int width, height;
    };
    // A value that is missing or refused leaves that dimension at the renderer's 800 or 600, each
    // on its own: width only gives 1024x600. Height 70000 must be refused, not cut to 16 bits,
    // which would give 4464. Parsing skips the leading blank and stops after the digits, so
    // "1920px" gives 1920.
    const CASE cases[] = {
        {"both saved", "[Renderer]\nWidth=1280\nHeight=720\n", 1280, 720},
        {"no file", nullptr, 800, 600},
        {"width only", "[Renderer]\nWidth=1024\n", 1024, 600},
        {"other section", "[GUI]\nWidth=1280\nHeight=720\n", 800, 600},
        {"not a number", "[Renderer]\nWidth=abc\nHeight=-5\n", 800, 600},
        {"zero and too big", "[Renderer]\nWidth=0\nHeight=70000\n", 800, 600},
        {"largest 16-bit", "[Renderer]\nWidth=65535\nHeight=1\n", 65535, 1},
        {"digits first", "[Renderer]\nWidth=1920px\nHeight= 1080 ; full HD\n", 1920, 1080},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents / "Velmo");
        if (c.ini)
            WriteIni(c.ini);
        // The recorder is shared by all cases, and exactly one call is expected from each, even
        // without a file.
        renderer.calls.clear();
        APPXA app;
        app.OnRendererCreated();
        ASSERT_EQ(renderer.calls.size(), 1u);
        EXPECT_EQ(renderer.calls[0], std::make_pair(c.width, c.height));
    }
}

TEST_F(SAVEDRESOLUTION, KeepsTheRenderersCurrentSize)
{
    // Sizes other than 800x600 show that the fallback is the renderer's current size: width stays
    // 1600, while the saved 1000 replaces 900.
    renderer.width = 1600;
    renderer.height = 900;
    WriteIni("[Renderer]\nHeight=1000\n");
    APPXA app;
    app.OnRendererCreated();
    ASSERT_EQ(renderer.calls.size(), 1u);
    EXPECT_EQ(renderer.calls[0], std::make_pair(1600, 1000));
}

TEST_F(SAVEDRESOLUTION, WrittenByTheIniWriter)
{
    APPXA app;
    // Asking for the folder also makes it on disk, giving the writer a place for game.ini.
    const std::u16string folder = app.GetSaveFolder();
    const std::string path = (UserFolder() / "game.ini").string();
    // Room for the longest 32-bit value, "-2147483648", and its terminator: 11 + 1.
    char text[12];
    ASSERT_EQ(IniPutString("Renderer", "Width", IniLongToText(text, 1366), path.c_str()), 1);
    ASSERT_EQ(IniPutString("Renderer", "Height", IniLongToText(text, 768), path.c_str()), 1);
    app.OnRendererCreated();
    ASSERT_EQ(renderer.calls.size(), 1u);
    EXPECT_EQ(renderer.calls[0], std::make_pair(1366, 768));
}

// Passes by returning without a crash; it needs no fixture because nothing is recorded.
TEST(AppXA, NoRendererNothingHappens)
{
    g_Renderer = nullptr;
    APPXA app;
    app.OnRendererCreated();
    SUCCEED();
}
