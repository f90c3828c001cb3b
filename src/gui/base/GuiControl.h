#pragma once
#include "Resources/system/Behavior2Object.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/CmdBase.h"
#include "core/base/Rgb.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class DECALRESOURCE;
class GUICLICKABLE;
class GUICLICKABLEMASTER;
class GUIGROUP;
struct GUILAYER;
struct TEXTUREVALUE;
class TEXTRESOURCE;

// The template base of every control kind: the control size the mouse areas are measured in.
class GUICONTROLMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(runner::GUICONTROLMASTER)
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetCtrlSize(const VECTOR2& size) { ctrlSize = size; }
    // The template as a clickable one, else null (asked by every clickable control built).
    virtual GUICLICKABLEMASTER* AsClickableMaster() { return nullptr; }
    const VECTOR2& GetCtrlSize() const { return ctrlSize; }

    static ATTINFO s_attributes[];

    VECTOR2 ctrlSize{1.0f, 1.0f};
};

// Base of every user-interface control: its placement relative to its parent, the absolute
// placement computed on demand through stale bits, a handle in the GUI's control table and a
// behaviour queue stepped in game or real time. Controls draw through decals; the helpers at
// the end push a control's changed placement into them. Main thread only.
//
// Placement units: y runs 0..1 over the viewport height, x 0..1 over its centred 4:3 part. A
// child's offset is scaled by its parent's AbsSize and turned by its AbsOrientation, with y
// squeezed by 0.75 around the turn so that angles look right on a 4:3 screen.
class GUICONTROL : public CMDBASE, public BEHAVIOR2OBJECT {
public:
    // Screen units are 0-1 across both sides of a 4:3 screen: a vertical unit is 0.75 of a
    // horizontal one, and these turn one into the other.
    static constexpr float kSqueeze = 0.75f;
    static constexpr float kUnsqueeze = 1.3333334f;
    enum TIMESPACE : int32_t {
        TIME_GAME = 0, // the kernel's game step: stops while the game is paused
        TIME_REAL = 1, // the kernel's real step
    };
    enum : uint32_t {
        FLAG_VISIBLE = 1u << 0,
        FLAG_ENABLED = 1u << 1,
    };
    // Changed bits (what Actualize pushes to the pieces) and stale bits (cached absolute values).
    enum : uint32_t {
        CHANGED_SCREENPOS = 0x1,
        CHANGED_SIZE = 0x2,
        CHANGED_ORIENTATION = 0x4,
        CHANGED_ZSORT = 0x8,
        CHANGED_OPACITY = 0x10,
        STALE_SCREENPOS = 0x20,
        STALE_SIZE = 0x40,
        STALE_ORIENTATION = 0x80,
        STALE_ZSORT = 0x100,
        STALE_OPACITY = 0x200,
        STALE_ENABLED = 0x400,
        STALE_VISIBLE = 0x800,
        CHANGED_ALL = 0x1f,
        DIRTY_ALL = 0xfff,
    };

    // Use the kind's Create: the template id must resolve to a control template.
    GUICONTROL(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUICONTROL() override;
    VSK_RUNNER_TYPE(runner::GUICONTROL)

    // The control template a handle names; reports "FATAL ERROR CREATING CONTROL!!" and gives null
    // when it names none: a control is never built without one.
    static GUICONTROLMASTER* ResolveTemplate(const SAFEID& templateId);

    // The parent control, or the GUI for the top group of a layer. Names in a control's scripts
    // resolve in its parent group, or in the interface at the top.
    CMDBASE* GetMyContext() override;
    // Time space, relative placement, visible and enabled of another control, through the setters.
    bool CopyFrom(CMDBASE* other) override;

    virtual int32_t GetControlType() const { return 0; }
    // -1 for a plain control, 0 for a clickable kind that takes no input, 1 for one that does.
    virtual int32_t IsClickable() const { return -1; }
    // The control as a clickable or a group, else null: the tree walks ask this of every control
    // they pass, and a virtual call answers it without the class-name compares of a cast.
    virtual GUICLICKABLE* AsClickable() { return nullptr; }
    virtual GUIGROUP* AsGroup() { return nullptr; }
    // Called by a closing child: a control that holds children lets it go (a group empties its
    // slot); any other has none to let go.
    virtual void RemoveChild(GUICONTROL* child) {}
    virtual void SetTimeSpace(int32_t space) { timeSpace = space; }
    // Setters store without comparing: an equal value still marks the absolute value stale, to be
    // computed again at its next read.
    virtual void SetRelScreenPos(const VECTOR2& p);
    virtual void SetRelSize(const VECTOR2& s);
    virtual void SetRelZSort(int32_t z);
    virtual void SetRelOpacity(float o);
    virtual void SetRelOrientation(float degrees);
    virtual void SetVisible(bool on);
    virtual void SetEnabled(bool on);
    // Registers the control's handle when it has none; until then scripts cannot find the control.
    virtual void Init();
    // Once: leaves the parent (or the layer), hides, gives the handle back and waits in the GUI
    // for its deletion step. A second call does nothing.
    virtual void CloseControl();
    // Steps the behaviours by the control's time step, then actualizes when anything is dirty.
    virtual void Update();
    // The system cursor goes to the control's AbsScreenPos (a clickable kind with a mouse area
    // has its own cursor put onto it instead).
    virtual void ForceMouseOver();
    // Clickable kinds only (the router puts their cursor onto them); any other control is
    // reported and answers false.
    virtual bool ForceCursorOver();

    const VECTOR2& GetAbsScreenPos();
    const VECTOR2& GetAbsSize();
    float GetAbsOrientation();
    int32_t GetAbsZSort();
    float GetAbsOpacity();
    bool GetAbsVisible();
    bool GetAbsEnabled();
    // The relative position a child of this control needs to appear at p. The inverse of
    // ChildScreenPos: a screen point in fractions of this control's size from its origin, turned
    // back by its orientation.
    VECTOR2 AbsToRelScreenPos(const VECTOR2& p);
    // A zero AbsSize component gives 0 for that component.
    VECTOR2 AbsToRelSize(const VECTOR2& s);
    float AbsToRelOrientation(float degrees) { return degrees - GetAbsOrientation(); }
    int32_t AbsToRelZSort(int32_t z) { return z - GetAbsZSort(); }
    float AbsToRelOpacity(float o);
    // Where a child at relative position p lies. A child's relative position counts in fractions of
    // this control's size from its origin, and turns with it.
    VECTOR2 ChildScreenPos(const VECTOR2& p);

    virtual void MarkAllChanged();
    // Pushes the changed placement to the control's pieces and clears the changed bits.
    virtual void Actualize() { dirty &= ~CHANGED_ALL; }
    virtual void InvalidateScreenPos() { dirty |= CHANGED_SCREENPOS | STALE_SCREENPOS; }
    virtual void InvalidateSize() { dirty |= CHANGED_SIZE | STALE_SIZE; }
    virtual void InvalidateOrientation() { dirty |= CHANGED_ORIENTATION | STALE_ORIENTATION; }
    virtual void InvalidateZSort() { dirty |= CHANGED_ZSORT | STALE_ZSORT; }
    virtual void InvalidateOpacity() { dirty |= CHANGED_OPACITY | STALE_OPACITY; }
    virtual void InvalidateVisibility() { dirty |= STALE_VISIBLE; }
    virtual void InvalidateEnabled() { dirty |= STALE_ENABLED; }
    virtual void InvalidateAll() { dirty |= DIRTY_ALL; }

    // Behaviours animate the relative placement.
    VECTOR2 GetBehaviorPos2D() const override { return relScreenPos; }
    void SetBehaviorPos2D(const VECTOR2& p) override { SetRelScreenPos(p); }
    VECTOR2 GetBehaviorScale2D() const override { return relSize; }
    void SetBehaviorScale2D(const VECTOR2& s) override { SetRelSize(s); }
    float GetBehaviorRotation2D() const override { return relOrientation; }
    void SetBehaviorRotation2D(float degrees) override { SetRelOrientation(degrees); }
    VECTOR3 GetBehaviorPosition() const override { return VECTOR3(relScreenPos.x, relScreenPos.y, 0.0f); }
    void SetBehaviorPosition(const VECTOR3& p) override { SetRelScreenPos(VECTOR2(p.x, p.y)); }
    QUATERNION GetBehaviorRotation() const override;
    void SetBehaviorRotation(const QUATERNION& r) override;
    VECTOR3 GetBehaviorScale() const override { return VECTOR3(relSize.x, relSize.y, 0.0f); }
    void SetBehaviorScale(const VECTOR3& s) override { SetRelSize(VECTOR2(s.x, s.y)); }
    float GetBehaviorOpacity() const override { return relOpacity; }
    void SetBehaviorOpacity(float o) override { SetRelOpacity(o); }
    int32_t GetBehaviorZSort() const override { return relZSort; }
    void SetBehaviorZSort(int32_t z) override { SetRelZSort(z); }
    void BehaviorDie() override { CloseControl(); }
    const char* GetBehaviorOwnerName() const override;

    // ---- script commands ----
    void Close(SRESULT& result, const CMDARGS& args);
    void CmdForceMouseOver(SRESULT& result, const CMDARGS& args);
    void CmdForceCursorOver(SRESULT& result, const CMDARGS& args);
    void ForceActualization(SRESULT& result, const CMDARGS& args);
    void GetMasterName(SRESULT& result, const CMDARGS& args);
    void CmdGetAbsScreenPos(SRESULT& result, const CMDARGS& args);
    void CmdAbsToRelScreenPos(SRESULT& result, const CMDARGS& args);
    void CmdGetAbsSize(SRESULT& result, const CMDARGS& args);
    void CmdAbsToRelSize(SRESULT& result, const CMDARGS& args);
    void CmdGetAbsOrientation(SRESULT& result, const CMDARGS& args);
    void CmdAbsToRelOrientation(SRESULT& result, const CMDARGS& args);
    void CmdGetAbsZSort(SRESULT& result, const CMDARGS& args);
    void CmdAbsToRelZSort(SRESULT& result, const CMDARGS& args);
    void CmdGetAbsOpacity(SRESULT& result, const CMDARGS& args);
    void CmdAbsToRelOpacity(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static const char kTimeSpaceNames[3][kEnumNameField];

    // Attribute accessors.
    int32_t GetTimeSpace() const { return timeSpace; }
    const VECTOR2& GetRelScreenPos() const { return relScreenPos; }
    const VECTOR2& GetRelSize() const { return relSize; }
    int32_t GetRelZSort() const { return relZSort; }
    float GetRelOpacity() const { return relOpacity; }
    float GetRelOrientation() const { return relOrientation; }
    bool GetVisible() const { return (controlFlags & FLAG_VISIBLE) != 0; }
    bool GetEnabled() const { return (controlFlags & FLAG_ENABLED) != 0; }

    // ---- for the kinds that draw ----
    // A decal's description as a template gives it.
    struct DECALDESC {
        const char* name = nullptr;
        int32_t value = 0; // the decal's specific value (its frame)
    };
    // Pushes a control's changed absolute values into a decal (a copy, or a template's first copy):
    // size (scaled by a factor of the template), position (offset within the control, turned with
    // it), z-sort (with an offset so a control's pieces stack), opacity (scaled) and orientation;
    // only the values whose changed bits are set are written.
    static void ApplyToDecal(GUICONTROL* control, const SAFEID& decal, const VECTOR2& offset, const VECTOR2& sizeFactor,
                             float orientationOffset, float opacityFactor, int32_t zSortOffset);
    // A decal of the described name for the control: in its layer's render mask, with the
    // value, activated when asked. corners (4, optional) takes the unit quad's corners, even when no
    // decal is made. False when the name is empty or the decal missing.
    static bool CreateControlDecal(GUICONTROL* control, SAFEID& out, const DECALDESC& desc, bool activate,
                                   VECTOR3* corners = nullptr);
    // y x 0.75, turn by degrees, y x 4/3.
    static void RotateScreenOffset(VECTOR2& v, float degrees);
    // The same for a caption text: scale size x AbsSize, text box AbsSize x boxScale (written only
    // when it differs), screen position the control's own.
    static void ApplyToCaption(GUICONTROL* control, const SAFEID& caption, const VECTOR2& size,
                               const VECTOR2& boxScale, float orientationOffset, float opacityFactor,
                               int32_t zSortOffset);

    // A copy's handle resolves to the copy, a template's to its first copy in use; null otherwise.
    static RESOURCE* ResolveCopy(const SAFEID& id);
    // ---- skin pieces: decal copies held by id; a null or stale id makes every call a no-op ----
    static DECALRESOURCE* Piece(const SAFEID& id);
    // Shown: activated; hidden: deactivated.
    static void ShowPiece(const SAFEID& id, bool on);
    static void ReleasePiece(SAFEID& id);
    static TEXTRESOURCE* CaptionOf(const SAFEID& id);
    static void ReleaseCaption(SAFEID& id);
    static void SetPieceCorners(const SAFEID& id, const VECTOR3* corners);
    // Four absolute screen points as piece corners: in control-size units (scaled by the template's
    // control size), signs flipped; a zero control-size side collapses its corners.
    void ScreenPointsToCorners(const VECTOR2* points, VECTOR3* corners);
    // The four vector arguments of a vertices command, from the first.
    static void CornerArgs(const CMDARGS& args, VECTOR3* corners);
    // Releases the piece and, for a non-empty value naming a decal template, makes a shown one
    // with the corners and the value's frame, then actualizes the control anew.
    static void ReplacePiece(GUICONTROL* control, SAFEID& piece, const TEXTUREVALUE& value, const VECTOR3* corners);
    // Copies up to the terminator, at most 511 units, and terminates (dst holds 512).
    static void CopyText512(char16_t* dst, const char16_t* src);

    // ---- background and rollover skins of the kinds that swap them under the pointer ----
    // Both pieces made anew from the textures, the background shown and the rollover hidden; their
    // corners start from the unit square, so corners stored before are dropped.
    void MakeSkins(const TEXTUREVALUE& texture, const TEXTUREVALUE& rolloverTexture, SAFEID& backgroundPiece,
                   VECTOR3* backgroundCorners, SAFEID& rolloverPiece, VECTOR3* rolloverCorners);
    // The rollover shown in the background's place while over, the background again when not.
    static void ShowRollover(const SAFEID& backgroundPiece, const SAFEID& rolloverPiece, bool over);
    // Stores four corners and puts them on the piece.
    static void StorePieceCorners(VECTOR3* stored, const SAFEID& piece, const VECTOR3* corners);
    // Actualize of a skinned, captioned kind: both pieces over the control size (z-sort 0 and
    // 1), the caption at textSize x textScale (z-sort 2; none without a text size), then the
    // changed bits cleared.
    void ActualizeSkins(const SAFEID& backgroundPiece, const SAFEID& rolloverPiece, const SAFEID& caption,
                        const VECTOR2* textSize, float textScale);

    // ---- captions: a text resource copy held by id, as the pieces ----
    // A copy of the named font's text resource; null for an empty name or an unknown font.
    static TEXTRESOURCE* NewCaption(const LITESTRING& font);
    // Holds the caption by id and draws it in the control's layer (its render group and mask).
    void HoldCaption(TEXTRESOURCE* c, SAFEID& caption);
    // A caption starts at line spacing 1 and active.
    static void StartCaption(TEXTRESOURCE* c);
    // The named localised text into text (512 units); text stays as it was for an empty or
    // unknown name.
    static void CopyLocalisedText(char16_t* text, const LITESTRING& unistring);
    // Stores the value in text (at most 511 units); with a caption shows it there, its tags run or
    // (literal) not, and lays the control out anew.
    void SetCaptionText(char16_t* text, const SAFEID& caption, const char16_t* value, bool literal);
    static void SetCaptionColor(RGB& textColor, const SAFEID& caption, RGB color);
    // Stores the scale; a scale other than the last one makes the size stale.
    void SetCaptionScale(float& textScale, float& lastTextScale, float scale);

    GUICONTROLMASTER* Template() const { return m_template; }
    GUICONTROL* Parent() const { return parent; }
    GUILAYER* Layer() const { return layer; }
    bool Closed() const { return closed != 0; }
    float TimeStep() const;

    VECTOR2 relScreenPos{0.0f, 0.0f};
    VECTOR2 relSize{1.0f, 1.0f};
    int32_t timeSpace = TIME_REAL;
    int32_t relZSort = 0;
    float relOpacity = 1.0f;
    float relOrientation = 0.0f;
    uint32_t controlFlags = FLAG_VISIBLE | FLAG_ENABLED;
    int32_t slotIndex = -1;
    GUICONTROL* parent;  // not owned; null for a layer's top group
    SAFEID templateId;
    GUILAYER* layer;     // not owned
    uint8_t closed = 0;
    uint32_t dirty = DIRTY_ALL;
    VECTOR2 absScreenPos{0.0f, 0.0f};
    VECTOR2 absSize{1.0f, 1.0f};
    float absOrientation = 0.0f;
    int32_t absZSort = 0;
    float absOpacity = 1.0f;
    uint8_t absVisible = 1;
    uint8_t absEnabled = 1;

private:
    GUICONTROLMASTER* m_template; // not owned; the registry keeps it while the control lives
};

// Puts the control classes' tables into the class registry's entries.
void BindGuiControlTables();

} // namespace vossik
