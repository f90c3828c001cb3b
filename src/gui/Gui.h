#pragma once
#include "core/IGui.h"

#include <string>

namespace vossik {

// The user interface: layers, groups and controls.
class GUI : public IGUI {
public:
    void SetScreen(const char* name) override { m_screenName = name ? name : ""; }
    const std::string& ScreenName() const { return m_screenName; }
    // A non-empty name becomes the language; a new index reloads the localised strings.
    void SetLanguage(const char* language) override;
    const std::string& Language() const { return m_language; }
    const char* GetLanguageName() override { return m_language.c_str(); }

private:
    std::string m_screenName;
    std::string m_language;
};

// Sets the user interface's engine defaults (interface, input, debug console) in the factory table.
void InstallGuiDefaults();

} // namespace vossik
