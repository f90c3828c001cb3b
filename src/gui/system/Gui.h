#pragma once
#include "core/interfaces/IGui.h"
#include "core/text/LiteString.h"
#include "gui/base/GuiControlTable.h"
#include "gui/system/GuiLayer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class GUICONTROL;
class GUIGROUP;
class GUIINPUT;
class SCRIPTVALUE;

// The empty screen shown when nothing else is (made by the group kind when missing).
inline constexpr const char* kBaseScreen = "_empty_screen_base";

// A group template by name; on a wide screen "name_WideScreen" first. Null id for "" or none.
SAFEID FindGroupTemplate(const char* name);
// A control template by full reference ("TAG:name"), with the same wide-screen rule.
SAFEID FindControlTemplate(const char* reference);
// Runs a control's script with its handle as context; false when empty or without a command manager.
bool RunControlScript(SCRIPTVALUE& script, const SAFEID& context);

// The user interface: up to 16 layers in descending z-sort, each showing a group; the table
// that gives every live control a handle; the black veil scripts fade; the menu sounds; and
// the deletion of closed controls at the end of each frame. Main thread only.
class GUI : public IGUI, public GUICONTROLTABLE {
public:
    static constexpr int kMaxLayers = 16;
    static constexpr int kMaxControls = 1024;
    static constexpr int kScreenNameSize = 512;
    static constexpr int kSoundNameSize = 512;

    // Makes the input router through its factory.
    GUI();
    ~GUI() override;
    VSK_RUNNER_TYPE(runner::GUI)
    // The interface as this class; null when another one (or none) is installed.
    static GUI* Instance();

    // Makes the layer "main" (and the message system when one is installed). The main layer shows
    // the screens; its z-sort and mask come from the host.
    void Init() override;
    // Closes every layer's group, which closes its controls, then deletes them all at once.
    void Shutdown() override;
    // Shows a group template (or its wide variant) on the main layer; a missing one reports and
    // falls back to the empty screen. The old screen closes before the new one is built, and the
    // host hears of the change around it.
    void SetScreen(const char* name) override;
    // Once per frame after the scene: the fade, the layers' groups top first, the click and
    // mouse-over sounds asked for during it, the cursors, then the controls closed during it are
    // deleted. Nothing while no renderer exists.
    void FrameUpdate() override;
    CMDBASE* GetCamera() override;
    CMDBASE* GetCurrentScreen() override;
    CMDBASE* GetMessageSystem() override { return m_messageSystem.get(); }
    // Slots 0 to 1023; serial and slot must both match, so a handle of a closed control (its slot
    // freed or reused) gives null.
    CMDBASE* GetControlById(const SAFEID& id) final;
    // The same as a control, with no cast back from the script object.
    GUICONTROL* ControlById(const SAFEID& id) const;
    bool RunsOnRealTime(CMDBASE* object) override;
    // A known language name whose index differs reloads the strings and rebuilds the textures that
    // hold localised text; "" changes nothing. The name is kept even when it matches no language.
    void SetLanguage(const char* language) override;
    const char* GetLanguageName() override { return m_language.CStr(); }
    std::string Language() const { return m_language.CStr(); }
    // "camera": the interface camera; "guiscreen": the main group; else a scriptable layer's group.
    // A layer with no live group is given the empty screen first, so a script never gets a closed
    // group.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    bool CopyFrom(CMDBASE* other) override;

    virtual void PreUpdate() {}
    virtual void Update() {}
    virtual int32_t GetMainLayerZSort() { return 120; }
    virtual void OnScreenChanging() {}
    virtual void OnScreenChanged() {}

    // ---- layers ----
    // Layers are unique by name and at most kMaxLayers (null, reported, when the name is taken or
    // the layers are full); the list stays sorted by z-sort, highest first, equal ones in creation
    // order: the order of updates and of the input's choice.
    GUILAYER* CreateLayer(const char* name, int32_t zSort, bool scriptable, int32_t renderMask);
    // A scriptable layer drawn by the named render pass (case ignored), through the pass's mask;
    // false when none was made.
    bool CreateGuiLayer(const char* name, int32_t zSort, const char* passName);
    // Shows the template on a scriptable layer; false, reported, for any other name (the main one
    // is changed by SetScreen).
    bool DisplayGroup(const char* layerName, const char* templateName);
    GUILAYER* FindLayer(const char* name) const;
    GUILAYER* MainLayer() const { return m_mainLayer; }
    int32_t LayerCount() const { return int32_t(m_layers.size()); }
    GUILAYER* LayerAt(int32_t i) const { return m_layers[size_t(i)].get(); }
    // The open group of the layer "pause"; null when it is closed, reported and null without that
    // layer.
    GUIGROUP* GetLayerGroup();
    // The first layer, in layer order, with clickable controls; null when none has any.
    GUILAYER* InputLayer() const { return m_inputLayer; }
    // Called after a layer's ClickableCount changed by one: a layer gaining its first clickable
    // or the input layer losing its last one makes the input layer computed again, and a new
    // input layer marks every cursor for rebuild.
    void OnClickableCountChanged(GUILAYER* layer);

    // ---- input and cursors ----
    // Blocking is the input's: while blocked, no control takes clicks or focus moves.
    virtual void BlockInput();
    virtual void BlockInputTimed(float seconds);
    virtual void UnBlockInput();
    virtual bool IsInputBlocked();
    // Moves the focus of the cursor owning the current input device: "UP", "DOWN", "LEFT" or
    // "RIGHT"; an unknown direction moves nothing.
    virtual void GoToNextClickable(const char* direction);
    // Which input devices drive the named cursor, as a bit mask. A name that names no cursor is
    // reported ("there is not cursor with this name: %s").
    virtual void SetCursorMask(const char* cursorName, int32_t mask);
    // The devices the cursor owns; -1 for no cursor.
    virtual int32_t GetCursorMask(const char* cursorName);
    // (0, 0) for no cursor.
    virtual VECTOR2 GetCursorPos(const char* cursorName);
    // The device of the event being handled; -1 outside events.
    virtual int32_t GetInputDevice();
    GUIINPUT* Router() const { return m_input.get(); }

    // ---- control table ----
    // At most kMaxControls handles.
    void RegisterControl(GUICONTROL* control) override;
    void UnregisterControl(GUICONTROL* control) override;
    void CloseControlById(const SAFEID& id);
    int32_t LiveControls() const { return m_liveControls; }
    int32_t PendingDeletions() const { return int32_t(m_pending.size()); }
    // Whether the control table is whole: every taken slot below the high-water mark holds a
    // control whose handle names that slot; the free slots each once, empty and below the mark;
    // taken and free adding up to the mark, the taken ones to the live count; no null waiting
    // for deletion; the layers unique by name, in descending z-sort, the input layer the first
    // with clickables. Checked after each change in the test build; a fault is reported, *why
    // names it.
    bool Validate(const char** why = nullptr) const;

    // ---- veil and sounds ----
    // The veil's opacity and z-sort apply at once to a veil on the screen.
    void SetBlackOpacity(float opacity);
    void SetBlackZSort(int32_t z);
    void BlackFade(float from, float to, float seconds);
    float BlackOpacity() const { return m_blackOpacity; }
    const SAFEID& BlackDecal() const { return m_blackDecal; }
    // A clicked control's own sound for this frame's click or mouse-over sound ("": the default);
    // it holds until the end of the frame.
    void SetSoundOverride(const char* name);
    void RequestClickSound() { m_clickSoundPending = 1; }
    void RequestMouseOverSound() { m_mouseOverSoundPending = 1; }

    // ---- attributes ----
    void SetScreenAttribute(const char* name) { SetScreen(name); }
    const char* GetScreen() const { return m_screen; }
    virtual void SetLoadingProgress(float v) { loadingProgress = v; }
    float GetLoadingProgress() const { return loadingProgress; }
    virtual void SetVersionString(const char16_t* text);
    const char16_t* GetVersionString() const { return m_versionString; }
    void SetLanguageText(const LITESTRING& text) { SetLanguage(text.CStr()); }
    const LITESTRING& GetLanguage() const { return m_language; }
    virtual void SetPhysicLinks(int32_t v) { physicLinkCount = v; }
    int32_t GetPhysicLinks() const { return physicLinkCount; }
    virtual void SetFps(float v) { fps = v; }
    float GetFps() const { return fps; }

    // ---- script commands ----
    void CmdBlackZSort(SRESULT& result, const CMDARGS& args);
    void CmdBlackOpacity(SRESULT& result, const CMDARGS& args);
    void CmdBlackFade(SRESULT& result, const CMDARGS& args);
    void GetGameConsoleRegion(SRESULT& result, const CMDARGS& args);
    void GetGameConsoleLocale(SRESULT& result, const CMDARGS& args);
    void PlayClickSound(SRESULT& result, const CMDARGS& args);
    void PlaySelectSound(SRESULT& result, const CMDARGS& args);
    void CmdCreateGuiLayer(SRESULT& result, const CMDARGS& args);
    void CmdDisplayGroup(SRESULT& result, const CMDARGS& args);
    void CmdBlockInput(SRESULT& result, const CMDARGS& args);
    void CmdBlockInputTimed(SRESULT& result, const CMDARGS& args);
    void CmdUnBlockInput(SRESULT& result, const CMDARGS& args);
    void CmdIsInputBlocked(SRESULT& result, const CMDARGS& args);
    void CmdGoToNextClickable(SRESULT& result, const CMDARGS& args);
    void CmdSetCursorMask(SRESULT& result, const CMDARGS& args);
    void CmdGetCursorMask(SRESULT& result, const CMDARGS& args);
    void CmdGetCursorPos(SRESULT& result, const CMDARGS& args);
    void CmdGetInputDevice(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    // Test seam: called with the number (1-12) of each frame step as it starts.
    using FrameTrace = void (*)(int step);
    static void SetFrameTrace(FrameTrace trace);
    // The factory of the input router; a game may install a router of its own.
    static GUIINPUT* (*s_createInput)();
    // Installed by the modal messages: makes the message system Init keeps.
    static CMDBASE* (*s_createMessageSystem)();

    float loadingProgress = 0.0f;
    float fps = 0.0f;
    int32_t mainRenderMask = 1;

private:
    void StepBlackFade();
    void UpdateBlackDecal();
    void PlayMenuSound(const char* defaultName);
    void DeletePending();
    void SortLayers();
    const char* LayerFault() const;

    static GUI* s_live; // the interface made last, while it lives

    LITESTRING m_language;
    char m_screen[kScreenNameSize] = {};
    char16_t m_versionString[512] = {};
    GUICONTROL* m_controls[kMaxControls] = {};
    int16_t m_freeIndex[kMaxControls] = {};
    int16_t m_freeCount = 0;
    int16_t m_nextIndex = 0;
    int32_t m_nextSerial = 0;
    int32_t m_liveControls = 0;
    GUILAYER* m_mainLayer = nullptr;
    GUILAYER* m_inputLayer = nullptr;
    std::unique_ptr<GUIINPUT> m_input;
    std::vector<std::unique_ptr<GUILAYER>> m_layers; // descending z-sort
    std::vector<GUICONTROL*> m_pending;              // owned: closed, deleted at the frame's end
    std::unique_ptr<CMDBASE> m_messageSystem;
    int32_t m_blackZSort = 255;
    float m_blackOpacity = 0.0f;
    SAFEID m_blackDecal;
    float m_fadeTarget = 0.0f;
    float m_fadeRemaining = 0.0f;
    uint8_t m_clickSoundPending = 0;
    uint8_t m_mouseOverSoundPending = 0;
    char m_soundOverride[kSoundNameSize] = {};
    uint8_t m_soundOverrideOn = 0;
};

// Sets the user interface's engine defaults (interface, input, debug console) in the factory table.
void InstallGuiDefaults();

} // namespace vossik
