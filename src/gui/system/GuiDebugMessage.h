#pragma once
#include "core/interfaces/IDebugConsole.h"
#include "core/objects/SafeId.h"

#include <cstdint>
#include <deque>
#include <string>

namespace vossik {

struct GUILAYER;

// The on-screen debug console: each posted line shows in a banner on the layer "debugmsg" that
// fades in, stays, fades out and closes itself 5.5 s after it opened; lines posted meanwhile
// wait first in, first out, one per closed banner. Works only while the error reporter's log
// switch is on; otherwise it answers its command and does nothing else. Created by the kernel
// after loading, stepped once per frame after the interface. Main thread only.
class GUIDEBUGMESSAGE : public IDEBUGCONSOLE {
public:
    static constexpr int32_t kLayerZSort = 240;
    static constexpr int kTextSize = 512;
    static constexpr const char* kGroupTemplate = "_debugmsg/guigrp";
    static constexpr const char* kMaterial = "_debugmsg/bg";
    static constexpr const char* kPictureTemplate = "_debugmsg/background";
    static constexpr const char* kLabelTemplate = "_debugmsg/text";

    // The console is the scripts' "guidebugmsg". It shows nothing unless the log is switched on;
    // then the font is precached, its layer made (not scriptable, above the game's) and the
    // templates of its banner built.
    GUIDEBUGMESSAGE();
    // Frees the waiting texts; a banner on show belongs to the interface and stays.
    ~GUIDEBUGMESSAGE() override;
    VSK_RUNNER_TYPE(runner::GUIDEBUGMESSAGE)

    // Shows the oldest waiting text once the banner has closed.
    void Update() override { UpdateQueue(); }
    // Queues the text behind waiting ones or a live banner (so lines keep their order), else shows
    // it at once in a new banner. Bytes widen one to one; at most 511 show.
    void ShowOrQueue(const char* text, bool fromQueue) override;
    void UpdateQueue();

    GUILAYER* Layer() const { return m_layer; }
    size_t QueueSize() const { return m_queue.size(); }
    const SAFEID& GroupTemplate() const { return m_groupTemplate; }
    const SAFEID& BackgroundTemplate() const { return m_backgroundTemplate; }
    const SAFEID& LabelTemplate() const { return m_labelTemplate; }
    const SAFEID& Group() const { return m_group; }
    const SAFEID& Background() const { return m_background; }
    const SAFEID& Label() const { return m_label; }

    void DisplayMessage(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

private:
    void BuildTemplates();
    void QueueText(const char* text) { m_queue.emplace_back(text ? text : ""); }
    void CloseBanner();
    void CreateBanner();

    std::deque<std::string> m_queue; // oldest first
    GUILAYER* m_layer = nullptr;     // owned by the interface; null with the switch off
    SAFEID m_groupTemplate, m_backgroundTemplate, m_labelTemplate;
    SAFEID m_group, m_background, m_label;
};

} // namespace vossik
