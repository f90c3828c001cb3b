#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/base/Rgb.h"
#include "gui/base/GuiControl.h"

#include <cstdint>

namespace vossik {

// A label's template: the localised text, font, size, line spacing, alignment, colour and
// whether the text's tags are interpreted. Every setter only stores.
class GUILABELMASTER : public GUICONTROLMASTER {
public:
    static constexpr int32_t kVersion = 2;
    enum : uint32_t { FLAG_PARSETAGS = 1u << 0 };

    using GUICONTROLMASTER::GUICONTROLMASTER;
    VSK_RUNNER_TYPE(runner::GUILABELMASTER)
    int32_t GetVersion() const override { return kVersion; }
    bool CopyFrom(CMDBASE* other) override;

    virtual void SetUnistring(const LITESTRING& s) { unistring.Assign(s.CStr()); }
    virtual void SetFont(const LITESTRING& s) { font.Assign(s.CStr()); }
    virtual void SetTextSize(const VECTOR2& v) { textSize = v; }
    virtual void SetLineSpacingFactor(float f) { lineSpacingFactor = f; }
    virtual void SetTextAlignment(int32_t v) { textAlignment = v; }
    virtual void SetTextAlignmentV(int32_t v) { textAlignmentV = v; }
    virtual void SetTextColor(RGB c) { textColor = c; }
    virtual void SetParseTags(bool on) { labelFlags = on ? (labelFlags | FLAG_PARSETAGS) : (labelFlags & ~FLAG_PARSETAGS); }

    const LITESTRING& GetUnistring() const { return unistring; }
    const LITESTRING& GetFont() const { return font; }
    const VECTOR2& GetTextSize() const { return textSize; }
    float GetLineSpacingFactor() const { return lineSpacingFactor; }
    int32_t GetTextAlignment() const { return textAlignment; }
    int32_t GetTextAlignmentV() const { return textAlignmentV; }
    RGB GetTextColor() const { return textColor; }
    bool GetParseTags() const { return (labelFlags & FLAG_PARSETAGS) != 0; }

    static ATTINFO s_attributes[];

    LITESTRING unistring;
    LITESTRING font;
    VECTOR2 textSize{0.05f, 0.05f};
    float lineSpacingFactor = 1.0f;
    int32_t textAlignment = 1;  // CENTER
    int32_t textAlignmentV = 1; // CENTER
    RGB textColor{255, 255, 255};
    uint32_t labelFlags = FLAG_PARSETAGS;
};

// The label kind ("GLBL").
class GUILABELMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GLBL"; }
    int32_t GetTypeId() const override { return runner::GUILABELMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUILABELMASTER(name, this); }
};

// One text, localised or set by script, aligned and wrapped inside a box the size of the control.
// Takes no input. Main thread only.
class GUILABEL : public GUICONTROL {
public:
    GUILABEL(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUILABEL() override;
    VSK_RUNNER_TYPE(runner::GUILABEL)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);

    int32_t GetControlType() const override { return 9; }
    // The control part, then Text, TextColor and TextScale of another label.
    bool CopyFrom(CMDBASE* other) override;
    void Init() override;
    void CloseControl() override;
    void Actualize() override;

    // At most 511 units up to the terminator; shown with its tags when the template parses them.
    virtual void SetText(const char16_t* text);
    virtual void SetTextColor(RGB color);
    virtual void SetTextScale(float scale);
    // For text from outside (player names): shown as it stands, its tags never run.
    void SetLiteralText(const char16_t* text);

    const char16_t* GetText() const { return text; }
    RGB GetTextColor() const { return textColor; }
    float GetTextScale() const { return textScale; }
    GUILABELMASTER* LabelTemplate() const { return m_labelTemplate; }

    static ATTINFO s_attributes[];

    char16_t text[512] = {};
    float textScale = 1.0f;
    RGB textColor{255, 255, 255};
    SAFEID caption;
    float lastTextScale = 1.0f;

private:
    GUILABELMASTER* m_labelTemplate; // not owned; null for a template of another kind
};

} // namespace vossik
