// The settings file and the resolution selector: the list built from display modes, stepping
// through it, the start-up choice from "game.ini" (malformed values included), confirming into
// the file (read back by Python's configparser), the language key, and a per-user folder whose
// name is not ASCII.
#include "../render/Dx9TestUtil.h"
#include "ZiderWorld.h"

#include "core/kernel/App.h"
#include "core/text/IniFile.h"
#include "core/interfaces/IRenderer.h"
#include "game/front/ResolutionList.h"
#include "game/play/ResourcesXA.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace vossik;

namespace {

// Gives a list of two entries: 640 x 480 is too narrow and the repeated 800 x 600 counts once.
// That leaves index 0 for 800 x 600 and index 1 for 1280 x 720, the indices the tests below refer
// to.
const std::vector<std::pair<int, int>> kModes = {{640, 480}, {800, 600}, {800, 600}, {1280, 720}};

// The sizes handed to the screen, and the ones it refuses.
std::vector<std::pair<int, int>> g_applied;
// Empty means that every size is accepted. A test fills it before the call that should fail.
std::vector<std::pair<int, int>> g_refused;
// Takes the place of the real screen change through RESOLUTIONLIST::s_apply. That is a plain
// function pointer with no room for captured state, which is why both lists are globals.
bool RecordApply(uint16_t w, uint16_t h)
{
    // Recorded before the refusal is decided, so g_applied shows the attempts in order, including
    // those that failed.
    g_applied.emplace_back(w, h);
    for (const auto& r : g_refused)
        if (r.first == w && r.second == h)
            return false;
    return true;
}

// Lets a test choose the folder in which GameIniPath places "game.ini". The file name is appended
// directly, so the folder must end with a slash.
class FOLDERAPP : public APP {
public:
    std::u16string GetSaveFolder() override { return folder; }
    std::u16string folder;
};

// The list gives its texts in UTF-16. Converting them lets the tests compare with plain literals
// and print readable failures.
std::string Narrow(const std::u16string& s) { return ToUtf8(s); }

// Reads through the game's own ini code, whereas ConfigParser below reads the same file with an
// independent parser.
std::string ReadIni(const std::string& path, const char* section, const char* key)
{
    char buffer[128];
    IniGetString(path.c_str(), key, buffer, section, sizeof buffer);
    return buffer;
}

// configparser's reading of one key; "<missing>" when it has none.
std::string ConfigParser(const std::string& path, const char* section, const char* key)
{
    // Setting optionxform to str keeps the case of key names, which configparser would otherwise
    // turn to lower case. The path is quoted for the shell but the section and key are not, so
    // those two must be single plain words.
    const std::string command = "python3 -c 'import configparser,sys; c=configparser.ConfigParser(); "
                                "c.optionxform=str; c.read(sys.argv[1], encoding=\"utf-8\"); "
                                "print(c.get(sys.argv[2], sys.argv[3], fallback=\"<missing>\"))' '" +
                                path + "' " + section + " " + key;
    FILE* pipe = popen(command.c_str(), "r");
    // Covers a pipe that could not be opened. If the shell starts but finds no python3, nothing is
    // printed and the answer is "<no output>".
    if (!pipe)
        return "<no python>";
    char line[256] = {};
    // Reads the first line only, which is enough for a single value of up to 255 characters. The
    // result is kept because the pipe is closed before it is used.
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string out = got ? line : "<no output>";
    // Removes the line end that print adds, so that the bare value can be compared.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Gives each test an empty folder, a path for its settings file and a recording function in place
// of the screen change.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One folder per process: checkouts testing side by side on one machine share the temp folder.
        dir = std::filesystem::path(::testing::TempDir()) / ("vossik_settings_" + std::to_string(getpid()));
        // The folder name depends only on the process, so every test in one run uses the same one.
        // Files left by the test before must go first.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ini = (dir / "game.ini").string();
        g_applied.clear();
        g_refused.clear();
        // The pointer is static and shared by all lists, so the previous function is kept and put
        // back in TearDown.
        savedApply = RESOLUTIONLIST::s_apply;
        RESOLUTIONLIST::s_apply = &RecordApply;
    }
    void TearDown() override
    {
        RESOLUTIONLIST::s_apply = savedApply;
        // With an error code the removal reports failure instead of throwing, so a file that
        // cannot be deleted does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    void WriteIni(const std::string& text)
    {
        // Replaces the whole file. The temporary stream closes at the end of the statement, so the
        // text is on disk before anything reads it.
        std::ofstream(ini, std::ios::binary) << text;
    }
    // Passes no display size, so only the rule of at least 800 in width decides what is listed.
    RESOLUTIONLIST Built() const
    {
        RESOLUTIONLIST list;
        list.Build(kModes);
        return list;
    }
    std::filesystem::path dir;
    std::string ini;
    bool (*savedApply)(uint16_t, uint16_t) = nullptr;
};

TEST_F(Settings, ListHoldsDistinctSizesFrom800WideInWidthThenHeightOrder)
{
    RESOLUTIONLIST list = Built();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(Narrow(list.Text(0)), "800 x 600");
    EXPECT_EQ(Narrow(list.Text(1)), "1280 x 720");
    EXPECT_TRUE(list.Text(2).empty());
    // Built once: later modes change nothing.
    list.Build({{1920, 1080}});
    EXPECT_EQ(list.Count(), 2);

    RESOLUTIONLIST ordered;
    // Given out of order on purpose: equal widths are sorted by height, so 1024 x 600 comes before
    // 1024 x 768. A width of 799 is left out whatever its height.
    ordered.Build({{1024, 768}, {1024, 600}, {800, 600}, {799, 2000}, {70000 + 1280, 720}});
    std::vector<std::string> texts;
    for (int i = 0; i < ordered.Count(); ++i)
        texts.push_back(Narrow(ordered.Text(i)));
    // 71280 keeps its low 16 bits (5744) as the mode key does.
    EXPECT_EQ(texts, (std::vector<std::string>{"800 x 600", "1024 x 600", "1024 x 768", "5744 x 720"}));
}

TEST_F(Settings, SelectorWrapsBothWaysAndStartsAtTheScreenSize)
{
    RESOLUTIONLIST list = Built();
    EXPECT_EQ(Narrow(list.InitSelector(1280, 720)), "1280 x 720");
    EXPECT_EQ(list.confirmed, 1);
    EXPECT_EQ(Narrow(list.Next()), "800 x 600"); // from the last to the first
    EXPECT_EQ(Narrow(list.Prev()), "1280 x 720"); // from the first to the last
    EXPECT_EQ(Narrow(list.Prev()), "800 x 600");
    EXPECT_EQ(Narrow(list.InitSelector(1024, 768)), "800 x 600"); // unknown size: the first
    EXPECT_EQ(list.confirmed, 0);

    // Trying a size, reverting to the confirmed one; a refusal keeps the indices.
    list.Next();
    // Next has moved the selection to index 1 while index 0 stays confirmed. Trying therefore
    // applies 1280 x 720, and reverting applies 800 x 600.
    EXPECT_TRUE(list.ApplySelected());
    EXPECT_TRUE(list.Revert());
    EXPECT_EQ(g_applied, (std::vector<std::pair<int, int>>{{1280, 720}, {800, 600}}));
    g_refused = {{1280, 720}};
    // Revert applied the confirmed size but left the selection at index 1, so this tries 1280 x
    // 720 again and is now refused.
    EXPECT_FALSE(list.ApplySelected());
    EXPECT_EQ(list.selected, 1);
    EXPECT_EQ(list.confirmed, 0);
}

TEST_F(Settings, ConfirmWritesTheSizeThatConfigParserReadsBack)
{
    // Starts with a different section in the file, to show that confirming adds its keys without
    // losing what was there.
    WriteIni("[GUI]\nLanguage=french\n");
    RESOLUTIONLIST list = Built();
    list.InitSelector(800, 600);
    list.Next();
    ASSERT_TRUE(list.Confirm(ini));
    EXPECT_EQ(list.confirmed, 1);
    EXPECT_EQ(ConfigParser(ini, "Renderer", "Width"), "1280");
    EXPECT_EQ(ConfigParser(ini, "Renderer", "Height"), "720");
    EXPECT_EQ(ConfigParser(ini, "GUI", "Language"), "french");
    // The next run starts at the confirmed size.
    RESOLUTIONLIST next = Built();
    next.ApplySaved(ini);
    EXPECT_EQ(next.selected, 1);
    EXPECT_EQ(g_applied.back(), (std::pair<int, int>{1280, 720}));
}

TEST_F(Settings, StartUpTakesTheSavedEntryElseTheFirstAndStepsBackOnRefusal)
{
    // Far more digits than an integer can hold, so the number must be rejected and not wrapped
    // into some valid size.
    const std::string longValue(200, '7');
    struct ROW {
        const char* why;
        std::string ini; // empty: no file
        // The expected attempts in order. With 1280 x 720 saved but refused, the list tries index
        // 1 and then index 0.
        std::vector<std::pair<int, int>> refused;
        std::vector<std::pair<int, int>> applied;
        int32_t selected;
    };
    // The row with 66816 guards against cutting to 16 bits: 66816 - 65536 = 1280, which would
    // wrongly match a listed mode. The row "all refused" ends at index 0 after one attempt per
    // entry, so stepping back does not go below the first.
    const ROW rows[] = {
        {"no file", "", {}, {{800, 600}}, 0},
        {"no section", "[GUI]\nLanguage=english\n", {}, {{800, 600}}, 0},
        {"saved", "[Renderer]\nWidth=1280\nHeight=720\n", {}, {{1280, 720}}, 1},
        {"refused", "[Renderer]\nWidth=1280\nHeight=720\n", {{1280, 720}}, {{1280, 720}, {800, 600}}, 0},
        {"all refused", "[Renderer]\nWidth=1280\nHeight=720\n", {{1280, 720}, {800, 600}},
         {{1280, 720}, {800, 600}}, 0},
        {"letters", "[Renderer]\nWidth=abc\nHeight=720\n", {}, {{800, 600}}, 0},
        {"negative", "[Renderer]\nWidth=-1\nHeight=-1\n", {}, {{800, 600}}, 0},
        {"past 16 bits", "[Renderer]\nWidth=70000\nHeight=720\n", {}, {{800, 600}}, 0},
        {"wraps to 1280", "[Renderer]\nWidth=66816\nHeight=720\n", {}, {{800, 600}}, 0},
        {"long", "[Renderer]\nWidth=" + longValue + "\nHeight=" + longValue + "\n", {}, {{800, 600}}, 0},
        {"trailing text", "[Renderer]\nWidth=1280px\nHeight=720\n", {}, {{800, 600}}, 0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.why);
        // Removes the file of the previous row, since a row with empty text must run with no file
        // at all.
        std::filesystem::remove(ini);
        if (!row.ini.empty())
            WriteIni(row.ini);
        g_applied.clear();
        g_refused = row.refused;
        RESOLUTIONLIST list = Built();
        list.ApplySaved(ini);
        EXPECT_EQ(g_applied, row.applied);
        EXPECT_EQ(list.selected, row.selected);
    }
}

// A display whose own mode is under 800 wide still shows and keeps its size: the mode is listed (no
// other under 800 is), the selector starts on it, and a start without a saved size stays at the
// display's own size rather than the first (smallest) entry. A size no mode has is not listed.
TEST_F(Settings, TheDisplaysOwnModeIsListedWhateverItsWidthAndKeptWithoutASavedSize)
{
    const std::vector<std::pair<int, int>> modes{{640, 360}, {320, 240}, {800, 600}, {1280, 720}};
    RESOLUTIONLIST small;
    small.Build(modes, 640, 360);
    std::vector<std::string> texts;
    for (int i = 0; i < small.Count(); ++i)
        texts.push_back(Narrow(small.Text(i)));
    EXPECT_EQ(texts, (std::vector<std::string>{"640 x 360", "800 x 600", "1280 x 720"}));
    EXPECT_EQ(Narrow(small.InitSelector(640, 360)), "640 x 360");
    EXPECT_EQ(Narrow(small.Next()), "800 x 600");
    // The first row adds its narrow mode, giving three entries. The second is listed anyway, so
    // there are two. In the third no mode is 1024 x 768, so nothing is added and the first entry,
    // 800 x 600, is applied.
    const struct {
        int displayWidth, displayHeight;
        std::pair<int, int> applied;
        int count;
    } rows[] = {{640, 360, {640, 360}, 3}, {1280, 720, {1280, 720}, 2}, {1024, 768, {800, 600}, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.displayWidth);
        g_applied.clear();
        RESOLUTIONLIST list;
        list.Build(modes, row.displayWidth, row.displayHeight);
        EXPECT_EQ(list.Count(), row.count);
        list.ApplySaved(ini); // no file
        EXPECT_EQ(g_applied, (std::vector<std::pair<int, int>>{row.applied}));
    }
}

TEST_F(Settings, DimensionTextIsDecimalWithinSixteenBits)
{
    // The value -1 stands for an unusable text. 65535 is the largest size accepted, a leading
    // space is skipped, and any trailing character spoils the number, as in "12a".
    const struct {
        const char* text;
        int value;
    } rows[] = {{"1280", 1280}, {"0", 0}, {"65535", 65535}, {"65536", -1}, {"", -1},     {"abc", -1},
                {"-1", -1},     {"-2", -1}, {"12a", -1},     {" 800", 800}, {"99999999999999999999", -1}};
    for (const auto& r : rows)
        EXPECT_EQ(RESOLUTIONLIST::ParseDimension(r.text), r.value) << r.text;
    EXPECT_EQ(RESOLUTIONLIST::ParseDimension(nullptr), -1);
}

TEST_F(Settings, WithoutAModeFrom800WideNothingIsSelectedOrApplied)
{
    // The saved size equals one of the display modes but is too narrow to be listed, so it must
    // not be applied from the file either.
    WriteIni("[Renderer]\nWidth=640\nHeight=480\n");
    RESOLUTIONLIST list;
    list.Build({{640, 480}, {320, 240}});
    EXPECT_TRUE(list.Empty());
    list.ApplySaved(ini);
    EXPECT_TRUE(g_applied.empty());
    EXPECT_TRUE(list.InitSelector(640, 480).empty());
    EXPECT_TRUE(list.Next().empty());
    EXPECT_TRUE(list.Prev().empty());
    EXPECT_FALSE(list.ApplySelected());
    EXPECT_FALSE(list.Revert());
    // With nothing selected there is nothing to save, so confirming fails before it writes.
    EXPECT_FALSE(list.Confirm(ini));
    EXPECT_TRUE(g_applied.empty());
    EXPECT_EQ(ReadIni(ini, "Renderer", "Width"), "640"); // untouched
}

TEST_F(Settings, SettingsFileLivesUnderANonAsciiFolder)
{
    FOLDERAPP app;
    // Spelled as UTF-8 bytes, so the name does not depend on the encoding of the source file.
    const std::filesystem::path folder = dir / std::filesystem::u8path("r\xC3\xA9glages_\xD0\x96");
    std::filesystem::create_directories(folder);
    app.folder = FromUtf8(folder.string() + "/");
    APP* saved = g_App;
    // Points to a local object. Up to the line that restores it there are only EXPECT checks,
    // because an ASSERT could leave the function with the global still pointing at a destroyed
    // object.
    g_App = &app;
    const std::string path = GameIniPath();
    EXPECT_EQ(path, folder.string() + "/game.ini");
    RESOLUTIONLIST list = Built();
    list.InitSelector(800, 600);
    EXPECT_TRUE(list.Confirm(path));
    g_App = saved;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path)));
    EXPECT_EQ(ConfigParser(path, "Renderer", "Width"), "800");
    EXPECT_EQ(ReadIni(path, "Renderer", "Height"), "600");
}

// The language chosen at start: a long value is cut and then unknown, so the system decides.
struct LANGUAGEREGISTRY : RESOURCESXA {
    std::string iniPath;
    // Redirects the settings path, so the language can be read from the test's file without an
    // application object.
    std::string GameIniPath() override { return iniPath; }
};
// Answers for LANG alone and gives null for other names. As French is not among the values written
// below, "french" as a result shows that the system's language was used.
const char* FrenchSystem(const char* name) { return std::string(name) == "LANG" ? "fr_FR.UTF-8" : nullptr; }

TEST_F(Settings, LanguageKeyOfAnyLengthIsReadWithinItsBuffer)
{
    LANGUAGEREGISTRY registry;
    registry.iniPath = ini;
    registry.SetEnvironment(&FrenchSystem);
    // "english" followed by 593 letters is 600 characters long. It must not be taken for English
    // because of its beginning. "dutch" is short but unknown, and "italian" shows that a known
    // value wins over the system.
    const struct {
        std::string value;
        const char* expected;
    } rows[] = {{std::string(600, 'e'), "french"}, {"english" + std::string(593, 'x'), "french"},
                {"dutch", "french"}, {"italian", "italian"}};
    for (const auto& r : rows) {
        WriteIni("[GUI]\nLanguage=" + r.value + "\n");
        EXPECT_STREQ(registry.GetOSLanguage(nullptr), r.expected) << r.value.size();
    }
}

// ---- through the interface ----

struct SettingsGui : Settings, zidertest::ZIDERWORLD {
    void SetUp() override
    {
        // Must come first, since the application's folder is taken from the directory it creates.
        Settings::SetUp();
        app.folder = FromUtf8(dir.string() + "/");
        savedApp = g_App;
        g_App = &app;
    }
    void TearDown() override
    {
        // The global is put back while app still exists, so it never points at a destroyed member.
        g_App = savedApp;
        Settings::TearDown();
    }
    FOLDERAPP app;
    APP* savedApp = nullptr;
};

TEST_F(SettingsGui, CommandsStepTryConfirmAndRevert)
{
    // The test renderer has no display modes: every command gives its neutral answer.
    EXPECT_TRUE(zider->resolutions.Empty());
    // Even with an empty list the command answers with a text, an empty one, so a script receives
    // the same kind of value in both cases.
    EXPECT_TRUE(Gui("InitResolutionSelector").Is(SRKIND::UNICODESTRING));
    EXPECT_TRUE(std::u16string(Gui("NextResolution").GetUnicodeString()).empty());
    EXPECT_FALSE(Gui("SetSelectedResolution").GetBool());
    EXPECT_FALSE(Gui("ConfirmResolution").GetBool());
    EXPECT_FALSE(std::filesystem::exists(ini));

    zider->resolutions.Build(kModes);
    const SRESULT first = Gui("InitResolutionSelector"); // screen size unknown to the list
    EXPECT_EQ(Narrow(first.GetUnicodeString()), "800 x 600");
    EXPECT_EQ(Narrow(Gui("NextResolution").GetUnicodeString()), "1280 x 720");
    EXPECT_EQ(Narrow(Gui("NextResolution").GetUnicodeString()), "800 x 600");
    EXPECT_EQ(Narrow(Gui("PrevResolution").GetUnicodeString()), "1280 x 720");
    // The steps above went to index 1, to 0 and back to 1, so this tries 1280 x 720.
    EXPECT_TRUE(Gui("SetSelectedResolution").GetBool());
    EXPECT_TRUE(Gui("RevertResolution").GetBool());
    EXPECT_EQ(g_applied, (std::vector<std::pair<int, int>>{{1280, 720}, {800, 600}}));
    EXPECT_FALSE(std::filesystem::exists(ini)); // only a confirmation writes
    // Reverting did not move the selection, so what is confirmed and written is 1280 x 720.
    EXPECT_TRUE(Gui("ConfirmResolution").GetBool());
    EXPECT_EQ(ConfigParser(ini, "Renderer", "Width"), "1280");
    EXPECT_EQ(ConfigParser(ini, "Renderer", "Height"), "720");
    g_refused = {{1280, 720}};
    // The confirmed size is now 1280 x 720, the one being refused, so reverting fails too.
    EXPECT_FALSE(Gui("RevertResolution").GetBool());
}

TEST_F(SettingsGui, ListComesFromTheRenderersDisplayModes)
{
    // The same size at two refresh rates must become one entry, as the list knows only width and
    // height.
    dx9test::Script({{640, 480, 60, D3DFMT_X8R8G8B8},
                     {800, 600, 60, D3DFMT_X8R8G8B8},
                     {800, 600, 75, D3DFMT_X8R8G8B8},
                     {1280, 720, 60, D3DFMT_X8R8G8B8}});
    dx9test::TESTRENDERER modes;
    ASSERT_EQ(modes.OnInit(), 0);
    EXPECT_GT(modes.GetDisplayModeCount(), 4); // per format, depth and window flag
    IRENDERER* saved = g_Renderer;
    g_Renderer = &modes;
    // An existing list is not built again, so it has to be empty for the renderer's modes to be
    // taken.
    zider->resolutions.entries.clear();
    zider->BuildResolutionList();
    zider->BuildResolutionList(); // once only
    // Restored before the local renderer is released and before the ASSERT below, which could
    // otherwise leave the global pointing at it.
    g_Renderer = saved;
    modes.Release();
    SetDirect3DMaker(nullptr);
    ASSERT_EQ(zider->resolutions.Count(), 2);
    EXPECT_EQ(Narrow(zider->resolutions.Text(0)), "800 x 600");
    EXPECT_EQ(Narrow(zider->resolutions.Text(1)), "1280 x 720");
}

TEST_F(SettingsGui, SetLanguageWritesTheGuiKey)
{
    // The file starts without a GUI section, so the first call must create it and leave the
    // Renderer section as it was.
    WriteIni("[Renderer]\nWidth=800\nHeight=600\n");
    zider->SetLanguage("german");
    EXPECT_EQ(ConfigParser(ini, "GUI", "Language"), "german");
    EXPECT_EQ(ConfigParser(ini, "Renderer", "Width"), "800");
    zider->SetLanguage("spanish");
    EXPECT_EQ(ReadIni(ini, "GUI", "Language"), "spanish");
    // An empty name is ignored and the key keeps its last value.
    zider->SetLanguage("");
    EXPECT_EQ(ReadIni(ini, "GUI", "Language"), "spanish");
    // Without an application there is no per-user folder to write to.
    g_App = nullptr;
    EXPECT_TRUE(GameIniPath().empty());
    // With an empty path nothing is written, so the check below still finds "spanish".
    zider->SetLanguage("french");
    g_App = &app;
    EXPECT_EQ(ReadIni(ini, "GUI", "Language"), "spanish");
}

} // namespace
