#pragma once
#include "core/IGui.h"

#include <string>

namespace vossik {

// The user interface: layers, groups and controls.
class GUI : public IGUI {
public:
    void SetScreen(const char* name) override { m_screenName = name ? name : ""; }
    const std::string& ScreenName() const { return m_screenName; }

private:
    std::string m_screenName;
};

// Sets the user interface's engine defaults (interface, input, debug console) in the factory table.
void InstallGuiDefaults();

} // namespace vossik
