/*
 * Pairs a template holding one texture with the control that draws it. The manager creates
 * templates, and GUIPICTURE's Create builds controls from them; Init then takes the template's
 * texture and makes the decal, Actualize sizes it, and CloseControl releases it.
 */
#pragma once
#include "Resources/system/ResourceManager.h"
#include "core/objects/SResult.h"
#include "gui/base/GuiControl.h"

#include <cstdint>

namespace vossik {

// A picture's template: the skin piece it shows.
class GUIPICTUREMASTER : public GUICONTROLMASTER {
public:
    static constexpr int32_t kVersion = 1;

    using GUICONTROLMASTER::GUICONTROLMASTER;
    VSK_RUNNER_TYPE(runner::GUIPICTUREMASTER)
    int32_t GetVersion() const override { return kVersion; }
    bool CopyFrom(CMDBASE* other) override;

    // Only stores: controls read this texture in Init, so pictures already initialised keep their
    // piece.
    virtual void SetTexture(const TEXTUREVALUE& v) { texture = v; }
    const TEXTUREVALUE& GetTexture() const { return texture; }

    static ATTINFO s_attributes[];

    TEXTUREVALUE texture;
};

// The picture kind ("GPCT").
class GUIPICTUREMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "GPCT"; }
    int32_t GetTypeId() const override { return runner::GUIPICTUREMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new GUIPICTUREMASTER(name, this); }
};

// One skin piece scaled by the control's size; takes no input. Main thread only.
class GUIPICTURE : public GUICONTROL {
public:
    GUIPICTURE(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer);
    ~GUIPICTURE() override;
    VSK_RUNNER_TYPE(runner::GUIPICTURE)
    static GUICONTROL* Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent,
                              GUILAYER* layer);

    int32_t GetControlType() const override { return 10; }
    // Another kind of control still gives true once the base copy succeeds, but then no background
    // is taken; corners are not copied in either case.
    bool CopyFrom(CMDBASE* other) override;
    void Init() override;
    void CloseControl() override;
    void Actualize() override;

    virtual void SetBackground(const TEXTUREVALUE& value);
    // Reads exactly four elements, so the pointer must not be null or shorter.
    virtual void SetBackgroundVertices(const VECTOR3* corners);
    virtual void SetBackgroundVerticesScreenPos(const VECTOR2* points);

    const TEXTUREVALUE& GetBackground() const { return background; }

    void CmdSetBackgroundVertices(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    // Init overwrites this with the template's texture, so a value set earlier is lost.
    TEXTUREVALUE background;
    SAFEID piece;
    VECTOR3 corners[4];
};

} // namespace vossik
