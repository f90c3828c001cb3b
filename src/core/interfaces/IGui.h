#pragma once
#include "core/objects/CmdBase.h"

namespace vossik {

// What the shell and the kernel need of the user interface.
class IGUI : public CMDBASE {
public:
    virtual void Init() {}
    virtual void Shutdown() {}
    virtual void SetScreen(const char* name) {}
    virtual void FrameUpdate() {}
    virtual CMDBASE* GetCamera() { return nullptr; }
    virtual CMDBASE* GetCurrentScreen() { return nullptr; }
    virtual CMDBASE* GetMessageSystem() { return nullptr; }
    // The control of a live handle of type 2 (slots 0 to 1023); null otherwise.
    virtual CMDBASE* GetControlById(const SAFEID& id) { return nullptr; }
    // True when the object is a control (or derived class) whose TimeSpace is 1 (real time):
    // its interpolations and delays follow real time.
    virtual bool RunsOnRealTime(CMDBASE* object) { return false; }
    // The user-interface language ("" for the default one).
    virtual void SetLanguage(const char* language) {}
    // The language set last ("" for the default one); localised file names are made from it.
    virtual const char* GetLanguageName() { return ""; }

    // Number of physics links, shown by the statistics display.
    int physicLinkCount = 0;
};

// Created and deleted by the kernel.
extern IGUI* g_Gui;

} // namespace vossik
