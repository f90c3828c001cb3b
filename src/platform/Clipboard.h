#pragma once
#include <string>
#include <string_view>

namespace vossik {

// The desktop clipboard as the user interface uses it: one text in, one text out. The program
// uses SDL's clipboard (video subsystem started); tests install an in-memory one. Main thread only.
class ICLIPBOARD {
public:
    virtual ~ICLIPBOARD() = default;
    // False when the clipboard cannot be read or holds no text; text is then left as it was.
    virtual bool GetText(std::u16string& text) = 0;
    // False when the text could not be set; the clipboard then keeps what it held.
    virtual bool SetText(std::u16string_view text) = 0;
};

// SDL's clipboard: UTF-8 on the desktop side, UTF-16 here (malformed UTF-8 becomes U+FFFD).
class SDLCLIPBOARD : public ICLIPBOARD {
public:
    bool GetText(std::u16string& text) override;
    bool SetText(std::u16string_view text) override;
};

// A clipboard in memory; reads or writes fail while the matching flag is set.
class MEMORYCLIPBOARD : public ICLIPBOARD {
public:
    bool GetText(std::u16string& text) override;
    bool SetText(std::u16string_view text) override;

    std::u16string text;
    bool failReads = false;
    bool failWrites = false;
    int writes = 0; // successful writes
};

// The clipboard in use: the installed one, else SDL's. Install null to go back to SDL's.
ICLIPBOARD* GetClipboard();
void SetClipboard(ICLIPBOARD* clipboard);

} // namespace vossik
