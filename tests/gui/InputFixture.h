#pragma once
// An input object on a kernel clock that tests step by hand, and listeners that log what they hear.
#include "../core/ErrorCapture.h"
#include "core/interfaces/IInput.h"
#include "core/kernel/Kernel.h"
#include "gui/input/Input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace inputtest {

using namespace vossik;

// Hears all three kinds; logs "name:handler" and answers `answer`.
struct LISTENER : INPUTMOUSENOTIFY, INPUTKEYNOTIFY, INPUTJOYSTICKNOTIFY {
    LISTENER(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    bool Hear(const char* what)
    {
        log->push_back(name + ":" + what);
        return answer;
    }
    bool Hear(const char* what, const INPUTEVENT& e)
    {
        events.push_back(e);
        return Hear(what);
    }
#define HEAR_MOUSE(h) bool h(INPUTEVENT e) override { return Hear(#h, e); }
    HEAR_MOUSE(OnMouseMove) HEAR_MOUSE(OnLeftDown) HEAR_MOUSE(OnLeftUp) HEAR_MOUSE(OnLeftDoubleClick)
    HEAR_MOUSE(OnLeftRepeat) HEAR_MOUSE(OnLeftDrag) HEAR_MOUSE(OnRightDown) HEAR_MOUSE(OnRightUp)
    HEAR_MOUSE(OnRightDoubleClick) HEAR_MOUSE(OnRightRepeat) HEAR_MOUSE(OnRightDrag) HEAR_MOUSE(OnMiddleDown)
    HEAR_MOUSE(OnMiddleUp) HEAR_MOUSE(OnMiddleDoubleClick) HEAR_MOUSE(OnMiddleRepeat) HEAR_MOUSE(OnMiddleDrag)
    HEAR_MOUSE(OnWheelUp) HEAR_MOUSE(OnWheelDown)
    HEAR_MOUSE(OnAxisChange) HEAR_MOUSE(OnButtonDown) HEAR_MOUSE(OnButtonUp) HEAR_MOUSE(OnCursorMove)
#undef HEAR_MOUSE
    bool OnKeyDown(int code) override { codes.push_back(code); return Hear("OnKeyDown"); }
    bool OnKeyUp(int code) override { codes.push_back(code); return Hear("OnKeyUp"); }
    bool OnChar(int code) override { codes.push_back(code); return Hear("OnChar"); }

    std::string name;
    std::vector<std::string>* log;
    bool answer = false;
    std::vector<INPUTEVENT> events;
    std::vector<int> codes;
};

constexpr float kFrame = 1.0f / 60.0f;

template <class INPUTTYPE = INPUT>
struct INPUTFIXTURE : ::testing::Test {
    ERRORCAPTURE errors;
    std::unique_ptr<KERNEL> kernel;
    std::unique_ptr<INPUTTYPE> input;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<LISTENER>> listeners;

    void SetUp() override
    {
        kernel = std::make_unique<KERNEL>();
        g_Kernel = kernel.get();
        kernel->realTime = 1.0f;
        kernel->realStep = kFrame;
        input = std::make_unique<INPUTTYPE>();
        g_Input = input.get();
        errors.Take();
    }
    void TearDown() override
    {
        listeners.clear();
        g_Input = nullptr;
        input.reset();
        g_Kernel = nullptr;
        kernel.reset();
    }
    // A listener that is not registered anywhere yet.
    LISTENER* Make(const std::string& name, bool answer = false)
    {
        IINPUT* keep = g_Input;
        g_Input = nullptr;
        listeners.push_back(std::make_unique<LISTENER>(name, &log));
        g_Input = keep;
        listeners.back()->answer = answer;
        return listeners.back().get();
    }
    // The kernel's clock moves on one frame; events from now on are stamped later than any
    // registration made before.
    void NextFrame() { kernel->realTime += kFrame; }
    // One frame: the clock moves on, then the input's update runs.
    void Frame()
    {
        NextFrame();
        input->Update();
    }
};

} // namespace inputtest
