#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/objects/SResult.h"
#include "gui/controls/GuiClickable.h"

#include <cstdint>
#include <vector>

namespace vossik {

// The scroll bar's template: eight skins, the sizes of the arrows and the thumb, the range, the
// step, snapping and the thumb path. The path setters rebuild the profile; the others only store.
//
// Thumb path: an image whose first row differing clearly from its top-left pixel, column by
// column, gives the thumb's height along the bar (row / image height); PathStartOffset and
// PathEndOffset are the parts of the width left out on each side.
class GUISCROLLBARMASTER : public GUICLICKABLEMASTER {
public:
    static constexpr int32_t kVersion = 1;
    enum : uint32_t {
        FLAG_DISCRETE = 1u << 0, // values snap to steps of ChangeDelta from the minimum
    };
    // Summed absolute channel difference from the reference pixel that marks the path.
    static constexpr int kPathThreshold = 100;

    using GUICLICKABLEMASTER::GUICLICKABLEMASTER;
    ~GUISCROLLBARMASTER() override;
    VSK_RUNNER_TYPE(runner::GUISCROLLBARMASTER)
    int32_t GetVersion() const override { return kVersion; }
    // The clickable part, then the seventeen values through their setters.
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetMinArrow(const TEXTUREVALUE& v) { textures[0] = v; }
    virtual void SetMaxArrow(const TEXTUREVALUE& v) { textures[1] = v; }
    virtual void SetBackground(const TEXTUREVALUE& v) { textures[3] = v; }
    virtual void SetScroller(const TEXTUREVALUE& v) { textures[2] = v; }
    virtual void SetRollMinArrow(const TEXTUREVALUE& v) { textures[4] = v; }
    virtual void SetRollMaxArrow(const TEXTUREVALUE& v) { textures[5] = v; }
    virtual void SetRollBackground(const TEXTUREVALUE& v) { textures[7] = v; }
    virtual void SetRollScroller(const TEXTUREVALUE& v) { textures[6] = v; }
    virtual void SetMinArrowScale(const VECTOR2& v) { minArrowScale = v; }
    virtual void SetMaxArrowScale(const VECTOR2& v) { maxArrowScale = v; }
    virtual void SetScrollerScale(const VECTOR2& v) { scrollerScale = v; }
    virtual void SetRange(const VECTOR2& v) { range = v; }
    virtual void SetChangeDelta(float v) { changeDelta = v; }
    virtual void SetDiscrete(bool on) { barFlags = on ? (barFlags | FLAG_DISCRETE) : (barFlags & ~FLAG_DISCRETE); }
    virtual void SetPathTexture(const LITESTRING& s);
    virtual void SetPathStartOffset(float v);
    virtual void SetPathEndOffset(float v);

    const TEXTUREVALUE& GetMinArrow() const { return textures[0]; }
    const TEXTUREVALUE& GetMaxArrow() const { return textures[1]; }
    const TEXTUREVALUE& GetBackground() const { return textures[3]; }
    const TEXTUREVALUE& GetScroller() const { return textures[2]; }
    const TEXTUREVALUE& GetRollMinArrow() const { return textures[4]; }
    const TEXTUREVALUE& GetRollMaxArrow() const { return textures[5]; }
    const TEXTUREVALUE& GetRollBackground() const { return textures[7]; }
    const TEXTUREVALUE& GetRollScroller() const { return textures[6]; }
    const VECTOR2& GetMinArrowScale() const { return minArrowScale; }
    const VECTOR2& GetMaxArrowScale() const { return maxArrowScale; }
    const VECTOR2& GetScrollerScale() const { return scrollerScale; }
    const VECTOR2& GetRange() const { return range; }
    float GetChangeDelta() const { return changeDelta; }
    bool GetDiscrete() const { return (barFlags & FLAG_DISCRETE) != 0; }
    const LITESTRING& GetPathTexture() const { return pathTexture; }
    float GetPathStartOffset() const { return pathStartOffset; }
    float GetPathEndOffset() const { return pathEndOffset; }

    // Entries 0..N of the profile; empty when there is none.
    const std::vector<float>& Profile() const { return profile; }

    static ATTINFO s_attributes[];

    // Indexed like the bar's pieces: 0 minimum arrow, 1 maximum arrow, 2 thumb, 3 track, +4 rollover.
    TEXTUREVALUE textures[8];
    VECTOR2 minArrowScale{1.0f, 1.0f};
    VECTOR2 maxArrowScale{1.0f, 1.0f};
    VECTOR2 scrollerScale{1.0f, 1.0f};
    VECTOR2 range{0.0f, 1.0f};
    float changeDelta = 1.0f;
    uint32_t barFlags = 0;
    LITESTRING pathTexture; // below "data/art/"
    float pathStartOffset = 0.0f;
    float pathEndOffset = 0.0f;
    std::vector<float> profile; // N + 1 entries, or none

private:
    void RebuildProfile();
};

// The scroll bar kind ("GBAR").
class GUISCROLLBARMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GBAR"; }
    int32_t GetTypeId() const override { return runner::GUISCROLLBARMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUISCROLLBARMASTER(name, this); }
};

// A horizontal slider: an arrow at each end, a thumb between them and the track under all, each
// drawn by a piece that a rollover piece replaces while the pointer is over that part. The value
// lies within Range; the arrows step it by ChangeDelta, a click on the track or the thumb moves
// it to the clicked point. Lengths are in the template's CtrlSize units from the bar's centre.
// Main thread only.
class GUISCROLLBAR : public GUICLICKABLE {
public:
    enum PART : int32_t {
        PART_MINARROW = 0,
        PART_MAXARROW = 1,
        PART_THUMB = 2,
        PART_TRACK = 3,
    };
    static constexpr int kRollover = 4; // rollover piece of part i: i + kRollover

    GUISCROLLBAR(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUISCROLLBAR() override;
    VSK_RUNNER_TYPE(runner::GUISCROLLBAR)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);

    int32_t GetControlType() const override { return 8; }
    int32_t IsClickable() const override { return 1; }
    bool HasMouseArea() override { return true; }
    // The control part, then Value, Range and Background of another bar.
    bool CopyFrom(CMDBASE* other) override;
    void Init() override;
    void CloseControl() override;
    // Base update, then the part under the cursor is rolled over in place of the previous one.
    void Update() override;
    void Actualize() override;
    // Only while enabled and visible: a click on an arrow steps, anywhere else moves the thumb
    // there; then the base click.
    void RunOnClick() override;
    void RunOnMouseOver() override;
    void RunOnMouseOut() override;

    // Clamped to Range (NaN to its low end); with Discrete snapped to the steps of ChangeDelta from
    // the low end, when that is a positive number: down when within 5 % of a step above it, up
    // otherwise.
    virtual void SetValue(float v);
    // The value is clamped to the new range at once.
    virtual void SetRange(const VECTOR2& v);
    virtual void SetBackground(const TEXTUREVALUE& v);
    virtual void StepDown();
    virtual void StepUp();

    float GetValue() const { return value; }
    const VECTOR2& GetRange() const { return range; }
    const TEXTUREVALUE& GetBackground() const { return background; }
    GUISCROLLBARMASTER* BarTemplate() const { return m_barTemplate; }

    // The part under a local point (bounds inclusive; the thumb's box is on the bar's axis): the
    // arrows, then the thumb, else the track.
    int32_t HitTest(const VECTOR2& local) const;
    // The value a click at local x asks for, before clamping; the minimum for an empty travel.
    float ValueAt(float x) const;
    // The thumb's centre at the two ends of its travel. The thumb's centre travels between the
    // arrows' inner edges, less half its width at each end.
    float ThumbStart() const;
    float ThumbEnd() const;

    // Script commands StepDown() and StepUp().
    void CmdStepDown(SRESULT& result, const CMDARGS& args);
    void CmdStepUp(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    VECTOR2 range{0.0f, 1.0f};
    TEXTUREVALUE background;
    float value = 0.0f;
    VECTOR2 minArrowSize{0.0f, 0.0f}, maxArrowSize{0.0f, 0.0f}, thumbSize{0.0f, 0.0f};
    float minArrowX = 0.0f, maxArrowX = 0.0f, thumbX = 0.0f, thumbY = 0.0f;
    int32_t hoveredPart = PART_TRACK;
    SAFEID pieces[8];
    VECTOR3 trackCorners[4];

private:
    void Layout();
    void RollOver(int32_t part, bool on);
    // The cursor's position in local units; false without cursor.
    bool CursorLocal(VECTOR2& local);

    GUISCROLLBARMASTER* m_barTemplate; // not owned; null for a template of another kind
};

} // namespace vossik
