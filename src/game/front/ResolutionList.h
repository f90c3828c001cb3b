#pragma once
// The screen sizes the options menu offers: the distinct display-mode sizes at least 800 pixels
// wide and the display's own mode whatever its width, in ascending width then height, with a
// selected entry (moved by the menu) and a confirmed one (the last size the player kept).
// "game.ini" keeps the confirmed size across runs. Main thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vossik {

class RESOLUTIONLIST {
public:
    struct ENTRY {
        uint16_t width = 0;
        uint16_t height = 0;
    };
    static constexpr int kMinWidth = 800;
    // "game.ini" values are read into buffers of this many characters (the last for the end).
    static constexpr int kIniValueBuffer = 64;

    // Fills the list from display-mode sizes, once: a built list never changes. Sizes outside
    // 16 bits are cut to 16 bits, as the mode keys hold them. A mode of the display's own size
    // (none when 0 x 0) is listed even below 800 wide, so a small display shows and keeps its size.
    void Build(const std::vector<std::pair<int, int>>& modes, int displayWidth = 0, int displayHeight = 0);
    int32_t Count() const { return int32_t(entries.size()); }
    bool Empty() const { return entries.empty(); }
    // "%d x %d"; empty for an index outside the list.
    std::u16string Text(int32_t index) const;
    // -1 when no entry has that size.
    int32_t Find(int width, int height) const;

    // The menu's steps; each returns the selected entry's text (empty when the list is empty).
    std::u16string InitSelector(int screenWidth, int screenHeight);
    std::u16string Next();
    std::u16string Prev();
    // The selected (or confirmed) entry through the apply function; false for an empty list or a
    // refused size.
    bool ApplySelected();
    bool Revert();
    // Confirms the selected entry (the one a revert goes back to) and writes its size to
    // [Renderer] of the settings file, for the next start; false for no selection, an empty path
    // (the entry stays confirmed) or a failed write.
    bool Confirm(const std::string& iniPath);
    // The start-up choice: the entry of the saved size (the display's own size when none matches
    // or there is no file, else the first), and on a refusal the entries before it down to the
    // first. Nothing for an empty list.
    void ApplySaved(const std::string& iniPath);

    // A saved dimension: decimal digits with an optional '-'; -1 for empty, malformed or out of
    // range text.
    static int ParseDimension(const char* text);

    // Applies a size to the screen; true when it was accepted. Replaceable in tests.
    static bool (*s_apply)(uint16_t width, uint16_t height);

    std::vector<ENTRY> entries;
    ENTRY display; // the display's own size given to Build; 0 x 0 when none
    int32_t selected = 0;
    int32_t confirmed = 0;

private:
    bool Apply(int32_t index) const;
};

// The settings file: "game.ini" in the per-user folder, as UTF-8 so that any folder name works;
// empty without an application object.
std::string GameIniPath();

} // namespace vossik
