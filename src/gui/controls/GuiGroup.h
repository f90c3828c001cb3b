#pragma once
#include "Resources/system/ResourceManager.h"
#include "gui/controls/GuiClickable.h"

#include <cstdint>
#include <vector>

namespace vossik {

// A group template: up to 32 child entries (template reference, placement, name, track), the
// activate, deactivate and step scripts, four group commands and the effect tracks played on the
// group. Entries beyond the stored ones read as defaults.
class GUIGROUPMASTER : public GUICLICKABLEMASTER {
public:
    static constexpr int kMaxEntries = 32;
    static constexpr int kMaxCommands = 4;
    static constexpr int kEntryBlock = 4; // the entry array grows by this many
    enum : uint32_t {
        ENTRY_VISIBLE = 1u << 0,
        ENTRY_ENABLED = 1u << 1,
    };
    struct ENTRY {
        VECTOR2 position{0.0f, 0.0f};
        VECTOR2 size{1.0f, 1.0f};
        LITESTRING control; // "TAG:name"
        float orientation = 0.0f;
        LITESTRING name;
        int32_t zSort = 0;
        float opacity = 1.0f;
        LITESTRING track;
        uint32_t flags = ENTRY_VISIBLE | ENTRY_ENABLED;
    };

    using GUICLICKABLEMASTER::GUICLICKABLEMASTER;
    VSK_RUNNER_TYPE(runner::GUIGROUPMASTER)
    // The clickable part, then every attribute, entry by entry.
    bool CopyFrom(CMDBASE* other) override;

    // The stored entry, or beyond the stored ones (any index) the shared default: no control,
    // visible and enabled.
    const ENTRY& Entry(int32_t i) const;
    int32_t EntryCount() const { return int32_t(m_entries.size()); }
    // Number of entries naming a control template (the random build draws among these only).
    int32_t FilledEntries() const;

    void SetTimeSpace(int32_t v) { timeSpace = v; }
    void SetOnActivateCommand(const SCRIPTVALUE& s) { onActivate.Assign(s); }
    void SetOnDeactivateCommand(const SCRIPTVALUE& s) { onDeactivate.Assign(s); }
    void SetOnStepCommand(const SCRIPTVALUE& s) { onStep.Assign(s); }
    void SetRandomResource(bool on) { randomResource = on; }
    void SetCursor(const LITESTRING& s) { cursorName.Assign(s.CStr()); }
    void SetTrack(const LITESTRING& s);
    // Entry setters: an index outside 0..31 is ignored.
    void SetControl(int32_t i, const LITESTRING& s);
    void SetControlPos(int32_t i, const VECTOR2& v);
    void SetControlSize(int32_t i, const VECTOR2& v);
    void SetControlOrientation(int32_t i, float v);
    void SetControlName(int32_t i, const LITESTRING& s);
    void SetControlZSort(int32_t i, int32_t v);
    void SetControlOpacity(int32_t i, float v);
    void SetControlVisible(int32_t i, bool on);
    void SetControlEnabled(int32_t i, bool on);
    void SetControlTrack(int32_t i, const LITESTRING& s);
    // An index outside 0..3 is ignored.
    void SetGroupCommand(int32_t i, const SCRIPTVALUE& s);

    int32_t GetTimeSpace() const { return timeSpace; }
    const SCRIPTVALUE& GetOnActivateCommand() const { return onActivate; }
    const SCRIPTVALUE& GetOnDeactivateCommand() const { return onDeactivate; }
    const SCRIPTVALUE& GetOnStepCommand() const { return onStep; }
    bool GetRandomResource() const { return randomResource; }
    const LITESTRING& GetCursor() const { return cursorName; }
    const LITESTRING& GetTrack() const { return track; }
    const LITESTRING& GetControl(int32_t i) const { return Entry(i).control; }
    const VECTOR2& GetControlPos(int32_t i) const { return Entry(i).position; }
    const VECTOR2& GetControlSize(int32_t i) const { return Entry(i).size; }
    float GetControlOrientation(int32_t i) const { return Entry(i).orientation; }
    const LITESTRING& GetControlName(int32_t i) const { return Entry(i).name; }
    int32_t GetControlZSort(int32_t i) const { return Entry(i).zSort; }
    float GetControlOpacity(int32_t i) const { return Entry(i).opacity; }
    bool GetControlVisible(int32_t i) const { return (Entry(i).flags & ENTRY_VISIBLE) != 0; }
    bool GetControlEnabled(int32_t i) const { return (Entry(i).flags & ENTRY_ENABLED) != 0; }
    const LITESTRING& GetControlTrack(int32_t i) const { return Entry(i).track; }
    // The command, or an empty script outside 0..3 and beyond the stored ones.
    const SCRIPTVALUE& GetGroupCommand(int32_t i) const;

    static ATTINFO s_attributes[];

    int32_t timeSpace = 1; // Real
    SCRIPTVALUE onActivate, onDeactivate, onStep;
    uint8_t randomResource = 0;
    LITESTRING cursorName;
    LITESTRING track;
    // Set by the attributes, cleared by the first group of this template to play them.
    uint8_t trackChanged = 0;
    uint8_t controlTracksChanged = 0;

private:
    // The entry i, the array grown in blocks to hold it; null outside 0..31.
    ENTRY* Grow(int32_t i);

    std::vector<ENTRY> m_entries;
    std::vector<SCRIPTVALUE> m_commands;
};

// The group template kind ("GGRP"). After its templates load it makes the empty screen
// "_empty_screen_base" when none exists.
class GUIGROUPMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GGRP"; }
    int32_t GetTypeId() const override { return runner::GUIGROUPMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUIGROUPMASTER(name, this); }
    void OnMastersLoaded() override { EnsureBaseScreen(); }
    void OnLoaded() override;
    void EnsureBaseScreen();

    // The registry's group manager; null when the kind is not installed as this class.
    static GUIGROUPMANAGER* Find();
};

// A control holding up to 32 children built from its template's entries. It runs the template's
// scripts, plays effect tracks on itself and its children, and offers the commands that add,
// replace, reload and close children. A child slot empties only once its child closed.
class GUIGROUP : public GUICLICKABLE {
public:
    static constexpr int kMaxChildren = 32;
    // Makes a control of one template kind (by the kind's tag).
    using CONTROLFACTORY = GUICONTROL* (*)(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                                           GUILAYER* layer);

    GUIGROUP(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUIGROUP() override;
    VSK_RUNNER_TYPE(runner::GUIGROUP)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);
    // The kinds of control a group can build; "GGRP" is there from the start. Tags are exactly four
    // characters (anything else is ignored); a later call for a tag replaces its factory.
    static void RegisterControlKind(const char* tag, CONTROLFACTORY factory);

    int32_t GetControlType() const override { return 3; }
    int32_t IsClickable() const override { return 1; }
    GUIGROUP* AsGroup() final { return this; }
    // "cursor": the cursor its template names; else a child by name (any case).
    CMDBASE* FindObjectInMyContext(const char* name) override;
    // Builds the children from the template's entries (one of them in random mode); the group's
    // handle is registered first.
    void Init() override;
    // Runs the deactivate script when activated, before the children close so that it can still
    // read them; closes every child, then closes itself.
    void CloseControl() override;
    void Update() override;
    void MarkAllChanged() override;
    void InvalidateScreenPos() override;
    void InvalidateSize() override;
    void InvalidateOrientation() override;
    void InvalidateZSort() override;
    void InvalidateOpacity() override;
    void InvalidateVisibility() override;
    void InvalidateEnabled() override;
    void InvalidateAll() override;

    // A new child of the template in the slot (the one there is closed), built by the factory the
    // template manager's tag registered; it takes the group's time space and is told it exists;
    // Init is the caller's. Null, reported, for a slot outside 0..31 or a template that makes no
    // control.
    GUICONTROL* AddChild(const SAFEID& templateId, int32_t slot);
    // The first free slot below ChildCount, else the next one; reported when all 32 are used.
    GUICONTROL* AddControlFromTemplate(const SAFEID& templateId);
    // The template of a full reference (wide-screen variant first), added as above.
    GUICONTROL* CreateControlFromTemplate(const char* reference);
    // Builds a named child from a template name, placed, sized, faded and sorted relative to the
    // group, and initialises it. Null (logged) when the template or a slot is missing.
    GUICONTROL* AddNewControl(const char* reference, const char* name, const VECTOR2& position, const VECTOR2& size,
                              float opacity, int32_t zSort);
    // The same from a template id, at relative size (1, 1): the group's own (the debug console's form).
    GUICONTROL* AddNewControl(const SAFEID& templateId, const char* name, const VECTOR2& position, float opacity,
                              int32_t zSort);
    bool ReplaceControlByName(const char* name, const char* reference);
    // First open direct child of that name, any case. A closed child keeps its slot until it is
    // removed, but no script finds it any more.
    GUICONTROL* FindControl(const char* name) const;
    GUICONTROL* FindControlRecursive(const char* name) const;
    // First open direct child of exactly that name.
    GUICONTROL* FindControlExact(const char* name) const;
    // Called by a closing child: its slot empties. Only a closed child leaves its slot (a live one
    // is reported and stays): it would be drawn with no parent that updates it.
    void RemoveChild(GUICONTROL* child) override;
    bool RandomReloadChild();
    // Whether the slots are whole: childCount within 0..32, every slot from it up empty, and each
    // child an open control of this group listed once. Checked after each change of the slots in
    // the test build; *why names a fault.
    bool Validate(const char** why = nullptr) const;

    // The open child built from entry i (its slot index), wherever it sits in the array.
    GUICONTROL* ChildOfEntry(int32_t entry) const;
    GUICONTROL* Child(int32_t slot) const { return slot >= 0 && slot < kMaxChildren ? children[slot] : nullptr; }
    // The slots ever used (below childCount); every slot above them is empty. Walks of the
    // children go over these only: most groups use a few of their 32 slots, and every change
    // of a group's placement walks its children.
    struct SLOTS {
        GUICONTROL* const* first;
        GUICONTROL* const* last;
        GUICONTROL* const* begin() const { return first; }
        GUICONTROL* const* end() const { return last; }
    };
    SLOTS UsedSlots() const { return {children, children + childCount}; }
    GUIGROUPMASTER* GroupTemplate() const;

    // ---- script commands ----
    // Arguments: name, template, position, z-sort, then optionally opacity and size.
    void CmdAddControl(SRESULT& result, const CMDARGS& args);
    void CmdReplaceControl(SRESULT& result, const CMDARGS& args);
    void CmdCloseControl(SRESULT& result, const CMDARGS& args);
    void CmdReloadControl(SRESULT& result, const CMDARGS& args);
    void CmdRunCmd(SRESULT& result, const CMDARGS& args);
    void CmdEvalCmd(SRESULT& result, const CMDARGS& args);
    void CmdOverrideControl(SRESULT& result, const CMDARGS& args);
    void CmdRandomReload(SRESULT& result, const CMDARGS& args);
    void CmdHasControl(SRESULT& result, const CMDARGS& args);
    void CmdPauseKeyFx(SRESULT& result, const CMDARGS& args);
    void CmdPlayKeyFx(SRESULT& result, const CMDARGS& args);
    void CmdStopKeyFx(SRESULT& result, const CMDARGS& args);
    void CmdForceClick(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

    SAFEID trackFx;        // the effect played from the template's Track
    SAFEID controlTrackFx; // the last effect started from a ControlTrack
    int32_t childCount = 0; // one above the highest slot ever used
    GUICONTROL* children[kMaxChildren] = {}; // not owned: the GUI deletes closed controls
    uint8_t activated = 0;
    SAFEID randomChild;
    int32_t randomEntry = -1;

private:
    // Sets a new child up from entry i of the template; with init, Init when it has no id.
    void SetUpFromEntry(GUICONTROL* child, int32_t entry, bool init);
    // Builds entry i into the lowest free slot; false (reported) when its template is missing or one
    // of this group's own.
    GUICONTROL* BuildEntry(int32_t entry);
    // The template names this group's template or an ancestor group's.
    bool IsAncestorTemplate(const SAFEID& templateId) const;
    // Index of the r-th entry naming a control; -1 when there is none.
    int32_t NthFilledEntry(int32_t r) const;
    // RunCmd / EvalCmd refusals: index outside 0..3, group hidden or disabled, empty script.
    SCRIPTVALUE* CommandToRun(const CMDARGS& args);
    void PlayTracks();
    void InvalidateChildren(uint32_t kind);

    SCRIPTVALUE m_command; // the group command being run
};

} // namespace vossik
