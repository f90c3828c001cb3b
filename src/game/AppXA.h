#pragma once
#include "core/kernel/App.h"

#include <string>

namespace vossik {

// The game's application object: settings and saves live in the per-user folder, and the
// renderer starts at the resolution saved in "game.ini".
class APPXA : public APP {
public:
    static APP* Create();

    // <documents>/Velmo/BrindlecourtHOR/ (each level created); the program's folder when the
    // documents folder is unknown.
    std::u16string GetSaveFolder() override;
    std::u16string GetProfileFolder() override { return GetSaveFolder(); }
    void OnRendererCreated() override;
    // Start-up is over: the first player's profile is read, which applies its volumes. With the
    // "-demo" switch the "Demo" script template runs next, before "Config" and "Init": the
    // sample content then plays its demo level with every slot driven by the AI. "-demo-short"
    // runs "DemoShort" after "Demo".
    int OnStarted() override;

    std::u16string GetUserFolder(bool create);

    // A saved width or height: a whole number from 1 to 65535 replaces the current value; anything
    // else (empty, garbage, out of range) keeps it.
    static int SavedDimension(const char* text, int current);
    // True when a space-separated word of the command line is the switch, in any letter case.
    static bool HasSwitch(const std::string& commandLine, const char* name);
};

} // namespace vossik
