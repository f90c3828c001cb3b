#pragma once
// A user interface with an input object in front of it, for clickable controls, cursors and the
// input router: buttons are group templates with a mouse area whose scripts the recording
// interpreter notes, laid out on a screen template. The input object records where the system
// cursor is sent and answers the button layout a test asks for.
#include "GuiWorld.h"

#include "core/interfaces/IInput.h"
#include "gui/system/GuiCursor.h"
#include "gui/system/GuiInput.h"
#include "gui/input/Input.h"

#include <string>
#include <vector>

namespace guitest {

class TESTINPUT : public INPUT {
public:
    bool IsStandardButtonLayout() override { return standardLayout; }
    void SetSystemCursorPos(int x, int y) override { systemCursor.push_back({x, y}); }
    void SetVibration(int pad, int low, int high) override { vibrations.push_back({pad, low, high}); }

    bool standardLayout = true;
    struct POINT {
        int x, y;
    };
    std::vector<POINT> systemCursor;
    struct VIBRATION {
        int pad, low, high;
    };
    std::vector<VIBRATION> vibrations;
};

// Installs the input object before the interface so that the router registers with it.
struct INPUTFIRST {
    INPUTFIRST()
    {
        saved = g_Input;
        g_Input = &input;
        input.SetDisplayArea(DISPLAYAREA{});
    }
    ~INPUTFIRST() { g_Input = saved; }
    TESTINPUT input;
    IINPUT* saved = nullptr;
};

struct CLICKWORLD : INPUTFIRST, GUIWORLD {
    CLICKWORLD()
    {
        // Listeners registered in this instant hear events only from the next one on.
        kernel.realTime = 1.0f;
        screen = Group("screen");
    }

    // A button template: a group whose mouse area covers its whole control, clicking "click <name>".
    GUIGROUPMASTER* Button(const char* name, VECTOR2 area = VECTOR2(1.0f, 1.0f))
    {
        GUIGROUPMASTER* t = Group(name);
        t->SetMouseAreaSize(area);
        t->SetOnClick(Script((std::string("click ") + name).c_str()));
        t->SetOnDblClick(Script((std::string("dbl ") + name).c_str()));
        t->SetOnMouseOver(Script((std::string("over ") + name).c_str()));
        t->SetOnMouseOut(Script((std::string("out ") + name).c_str()));
        return t;
    }
    // A template made earlier.
    GUIGROUPMASTER* Template(const char* name) { return static_cast<GUIGROUPMASTER*>(groups->FindMaster(name)); }
    // Entry i of a template: the control template, its name and placement (relative to the
    // parent's centre, in the parent's size).
    static void Place(GUIGROUPMASTER* parent, int i, const char* templateName, const char* name, VECTOR2 pos,
                      VECTOR2 size = VECTOR2(0.1f, 0.1f))
    {
        parent->SetControl(i, Text((std::string("GGRP:") + templateName).c_str()));
        parent->SetControlName(i, Text(name));
        parent->SetControlPos(i, pos);
        parent->SetControlSize(i, size);
    }
    // Shows the screen and brings the cursors up to date.
    GUIGROUP* Show()
    {
        gui->SetScreen("screen");
        CURSORMANAGER::FlushRebuilds();
        return Screen();
    }
    GUICLICKABLE* Control(const char* name) const
    {
        return dynamic_cast<GUICLICKABLE*>(Screen()->FindControlRecursive(name));
    }
    CURSORMASTER* Cursor(const char* name) { return static_cast<CURSORMASTER*>(cursors->CreateAndAddMaster(name)); }
    CURSORMASTER* Default() { return CURSORMANAGER::FindCursor("_default"); }
    GUIINPUT& Router() { return *gui->Router(); }
    // The scripts run since the last call, by text.
    std::vector<std::string> Runs()
    {
        std::vector<std::string> out;
        for (const auto& r : interpreter->runs)
            out.push_back(r.text);
        interpreter->runs.clear();
        return out;
    }
    // Scripts of one kind ("click", "over", ...) since the last call; the others are dropped.
    std::vector<std::string> Runs(const std::string& kind)
    {
        std::vector<std::string> out;
        for (const std::string& r : Runs())
            if (r.rfind(kind + " ", 0) == 0)
                out.push_back(r.substr(kind.size() + 1));
        return out;
    }
    // Mouse events in GUI units through the input object, as the window would send them.
    void Mouse(int event, float x, float y)
    {
        input.DispatchMouseEvent(event, IINPUT::MouseRecord(0, MOUSEPOSITION{x, y}));
    }
    static INPUTEVENT Pad(int pad, int element, int value = 0)
    {
        INPUTEVENT e;
        e.code = pad;
        e.element = element;
        e.value = value;
        return e;
    }
    std::vector<std::string> Hovered(CURSORMASTER* c) const
    {
        std::vector<std::string> out;
        for (GUICLICKABLE* h : c->hovered)
            out.push_back(h->GetName());
        return out;
    }

    GUIGROUPMASTER* screen = nullptr;
};

} // namespace guitest
