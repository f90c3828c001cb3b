#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/base/Rgb.h"
#include "core/objects/SResult.h"
#include "gui/controls/GuiClickable.h"

#include <cstdint>

namespace vossik {

// Horizontal and vertical alignment names of the captioned controls' templates.
extern const char kCaptionAlignNames[4][kEnumNameField];
extern const char kCaptionAlignVNames[4][kEnumNameField];

// The push button's template: the two skins, the caption's localised text, font, size,
// alignment and colour. Every setter only stores.
class GUIBUTTONMASTER : public GUICLICKABLEMASTER {
public:
    static constexpr int32_t kVersion = 2;

    using GUICLICKABLEMASTER::GUICLICKABLEMASTER;
    VSK_RUNNER_TYPE(runner::GUIBUTTONMASTER)
    int32_t GetVersion() const override { return kVersion; }
    // The clickable part, then the eight values through their setters.
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetTexture(const TEXTUREVALUE& v) { texture = v; }
    virtual void SetRolloverTexture(const TEXTUREVALUE& v) { rolloverTexture = v; }
    virtual void SetUnistring(const LITESTRING& s) { unistring.Assign(s.CStr()); }
    virtual void SetFont(const LITESTRING& s) { font.Assign(s.CStr()); }
    virtual void SetTextSize(const VECTOR2& v) { textSize = v; }
    virtual void SetTextAlignment(int32_t v) { textAlignment = v; }
    virtual void SetTextAlignmentV(int32_t v) { textAlignmentV = v; }
    virtual void SetTextColor(RGB c) { textColor = c; }

    const TEXTUREVALUE& GetTexture() const { return texture; }
    const TEXTUREVALUE& GetRolloverTexture() const { return rolloverTexture; }
    const LITESTRING& GetUnistring() const { return unistring; }
    const LITESTRING& GetFont() const { return font; }
    const VECTOR2& GetTextSize() const { return textSize; }
    int32_t GetTextAlignment() const { return textAlignment; }
    int32_t GetTextAlignmentV() const { return textAlignmentV; }
    RGB GetTextColor() const { return textColor; }

    static ATTINFO s_attributes[];

    TEXTUREVALUE texture;
    TEXTUREVALUE rolloverTexture;
    LITESTRING unistring;
    LITESTRING font;
    VECTOR2 textSize{0.05f, 0.05f};
    int32_t textAlignment = 1;  // CENTER
    int32_t textAlignmentV = 1; // CENTER
    RGB textColor{255, 255, 255};
};

// The button kind ("GBUT").
class GUIBUTTONMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GBUT"; }
    int32_t GetTypeId() const override { return runner::GUIBUTTONMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUIBUTTONMASTER(name, this); }
};

// A push button: a background skin piece, a rollover piece shown in its place while the pointer
// is over it, and a caption. Focus, clicks, scripts and sounds are the clickable base's; the
// button keeps its pieces in step with its placement and the pointer. Main thread only.
class GUIBUTTON : public GUICLICKABLE {
public:
    GUIBUTTON(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUIBUTTON() override;
    VSK_RUNNER_TYPE(runner::GUIBUTTON)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);

    int32_t GetControlType() const override { return 6; }
    int32_t IsClickable() const override { return 1; }
    // Clickable whatever the template's mouse area.
    bool HasMouseArea() override { return true; }
    // The control part, then Text, TextColor, TextScale and Background of another button.
    bool CopyFrom(CMDBASE* other) override;
    void Init() override;
    void CloseControl() override;
    void Actualize() override;
    void RunOnMouseOver() override;
    void RunOnMouseOut() override;

    // At most 511 units up to the terminator; the caption shows them with its tags.
    virtual void SetText(const char16_t* text);
    virtual void SetTextColor(RGB color);
    virtual void SetTextScale(float scale);
    virtual void SetBackground(const TEXTUREVALUE& value);
    virtual void SetBackgroundVertices(const VECTOR3* corners);
    virtual void SetBackgroundVerticesScreenPos(const VECTOR2* points);
    virtual void SetRolloverVertices(const VECTOR3* corners);
    // For text from outside (player names): shown as it stands, its tags never run.
    void SetLiteralText(const char16_t* text);

    const char16_t* GetText() const { return text; }
    RGB GetTextColor() const { return textColor; }
    float GetTextScale() const { return textScale; }
    const TEXTUREVALUE& GetBackground() const { return background; }
    GUIBUTTONMASTER* ButtonTemplate() const { return m_buttonTemplate; }

    // ---- script commands ----
    void CmdSetBackgroundVertices(SRESULT& result, const CMDARGS& args);
    void CmdSetBackgroundVerticesScreenPos(SRESULT& result, const CMDARGS& args);
    void CmdSetRolloverVertices(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    char16_t text[512] = {};
    TEXTUREVALUE background;
    float textScale = 1.0f;
    RGB textColor{255, 255, 255};
    SAFEID backgroundPiece, rolloverPiece, caption;
    VECTOR3 backgroundCorners[4];
    VECTOR3 rolloverCorners[4];
    float lastTextScale = 1.0f;

private:
    GUIBUTTONMASTER* m_buttonTemplate; // not owned; null for a template of another kind
};

} // namespace vossik
