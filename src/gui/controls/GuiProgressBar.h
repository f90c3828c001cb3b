#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/objects/SResult.h"
#include "gui/base/GuiControl.h"

#include <cstdint>

namespace vossik {

// A progress bar's template: the fill and background skins, the value range, the step of
// Increment, the full fill's centre and the parts of the bar before the fill's zero point and
// after its full point. Every setter only stores.
class GUIPROGRESSBARMASTER : public GUICONTROLMASTER {
public:
    static constexpr int32_t kVersion = 1;

    using GUICONTROLMASTER::GUICONTROLMASTER;
    VSK_RUNNER_TYPE(runner::GUIPROGRESSBARMASTER)
    int32_t GetVersion() const override { return kVersion; }
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetProgressTexture(const TEXTUREVALUE& v) { progressTexture = v; }
    virtual void SetBackgroundTexture(const TEXTUREVALUE& v) { backgroundTexture = v; }
    virtual void SetRange(const VECTOR2& v) { range = v; }
    virtual void SetIncrement(float v) { increment = v; }
    virtual void SetPos(const VECTOR2& v) { pos = v; }
    virtual void SetBarStartOffset(float v) { barStartOffset = v; }
    virtual void SetBarEndOffset(float v) { barEndOffset = v; }

    const TEXTUREVALUE& GetProgressTexture() const { return progressTexture; }
    const TEXTUREVALUE& GetBackgroundTexture() const { return backgroundTexture; }
    const VECTOR2& GetRange() const { return range; }
    float GetIncrement() const { return increment; }
    const VECTOR2& GetPos() const { return pos; }
    float GetBarStartOffset() const { return barStartOffset; }
    float GetBarEndOffset() const { return barEndOffset; }

    static ATTINFO s_attributes[];

    TEXTUREVALUE progressTexture;
    TEXTUREVALUE backgroundTexture;
    VECTOR2 range{0.0f, 1.0f};
    float increment = 1.0f;
    VECTOR2 pos{0.0f, 0.0f};
    float barStartOffset = 0.0f;
    float barEndOffset = 0.0f;
};

// The progress bar kind ("GPGB").
class GUIPROGRESSBARMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GPGB"; }
    int32_t GetTypeId() const override { return runner::GUIPROGRESSBARMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUIPROGRESSBARMASTER(name, this); }
};

// A background piece and a fill piece whose width and texture are cut, not squeezed, in
// proportion to a value within the template's range; the fill grows from its left edge. Takes no
// input. Main thread only.
class GUIPROGRESSBAR : public GUICONTROL {
public:
    GUIPROGRESSBAR(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUIPROGRESSBAR() override;
    VSK_RUNNER_TYPE(runner::GUIPROGRESSBAR)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);

    int32_t GetControlType() const override { return 2; }
    // The control part, then the Value and Background of another progress bar.
    bool CopyFrom(CMDBASE* other) override;
    void Init() override;
    void CloseControl() override;
    // Places the pieces: the fill takes the fraction of the width between the start and end
    // offsets, its left edge fixed, its texture cut at the same fraction. A value outside the range
    // (the range changed since) is reported and nothing is moved.
    void Actualize() override;

    // Clamped to the range (taken in either order); the fill is redrawn cut to it.
    virtual void SetValue(float value);
    // Replaces the fill piece's texture, the piece the value cuts (none for the empty value).
    virtual void SetBackground(const TEXTUREVALUE& value);
    virtual void Increment();
    virtual void IncrementByValue(float step);

    float GetValue() const { return value; }
    const TEXTUREVALUE& GetBackground() const { return background; }
    GUIPROGRESSBARMASTER* BarTemplate() const { return m_barTemplate; }
    // The fill's part of the bar, 0..1, as the last Actualize applied it.
    float FillFraction() const { return fillFraction; }

    // Script commands Increment() and IncrementByValue(step).
    void CmdIncrement(SRESULT& result, const CMDARGS& args);
    void CmdIncrementByValue(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    TEXTUREVALUE background;
    float value = 0.0f;
    SAFEID fillPiece, backgroundPiece;
    float fillRect[4] = {0.0f, 1.0f, 0.0f, 1.0f}; // left u, right u, top v, bottom v
    VECTOR3 fillCorners[4];
    float fillFraction = 0.0f;

private:
    GUIPROGRESSBARMASTER* m_barTemplate; // not owned; null for a template of another kind
};

} // namespace vossik
