// The on-screen debug console: each posted line shows in a banner on the layer "debugmsg" that
// fades in, stays, fades out and closes itself 5.5 s after it opened; lines posted meanwhile wait
// first in, first out, one per closed banner.
#include "gui/system/GuiDebugMessage.h"

#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "Resources/system/Precache.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiLabel.h"
#include "gui/system/GuiLayer.h"

#include <cstdio>

namespace vossik {

namespace {

// The banner's own life, in the one-line command language (type 0) whatever the default script
// language is: fade in over 1 s, fade out from 4 s, close at 5.5 s.
constexpr const char* kBannerScript =
    "my.QueueBh2 B2FadeTo (0,1,1); delay 4, 'my.QueueBh2 B2FadeTo (1,0,1)'; delay 5.5, 'my.close';";

// One attribute element set from its text form; false when the object has no such attribute.
bool SetNamed(CMDBASE* object, const char* attribute, const char* text, int32_t index = 0)
{
    const ATTINFO* row = object->FindAttribute(attribute, object->GetTypeId());
    if (!row) {
        ERRORLOG::LogError("%s> %s has no attribute %s", "GUIDEBUGMESSAGE::BuildTemplates", object->GetName(),
                           attribute);
        return false;
    }
    CMDBASE::SetAttributeFromText(object, *row, index, kScriptTypeVossik, text);
    return true;
}

// The template of that name in the manager, made and added when it has none. A plain lookup:
// the manager's GetMaster makes blank templates on demand for kinds without a template file,
// which would leave them without the values set here.
RESOURCEMASTER* MakeTemplate(const char* tag, const char* name, const char* failure, bool& made)
{
    made = false;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager(tag) : nullptr;
    RESOURCEMASTER* master = manager ? manager->FindMaster(name) : nullptr;
    if (!master && manager) {
        master = manager->CreateMaster(name);
        if (master) {
            manager->AddMaster(master);
            made = true;
        }
    }
    if (!master)
        ERRORLOG::LogError(failure, name);
    return master;
}

// A control of the banner by handle, or null once it has closed.
GUICONTROL* LiveControl(const SAFEID& id)
{
    return g_Gui ? static_cast<GUICONTROL*>(g_Gui->GetControlById(id)) : nullptr;
}

} // namespace

CMDINFO GUIDEBUGMESSAGE::s_commands[] = {
    CMDINFO{"DisplayMessage", 0, 1, 1, &CmdThunk<GUIDEBUGMESSAGE, &GUIDEBUGMESSAGE::DisplayMessage>},
    CMDINFO{},
};

GUIDEBUGMESSAGE::GUIDEBUGMESSAGE()
{
    if (IsRootNamespaceObjectRegistered("guidebugmsg"))
        InitRootNamespaceObject(this, "guidebugmsg");
    else
        SetName("guidebugmsg");
    if (!ERRORLOG::LogSwitch())
        return;
    char reference[64];
    std::snprintf(reference, sizeof reference, "SHDR:%s", "fonts/_default");
    PRECACHE::PrecacheByName(reference);
    if (GUI* gui = GUI::Instance())
        m_layer = gui->CreateLayer("debugmsg", kLayerZSort, false, gui->mainRenderMask);
    BuildTemplates();
}

GUIDEBUGMESSAGE::~GUIDEBUGMESSAGE() = default;

// Makes the banner's templates in code when no data file defines them: a group whose activation
// runs the banner's fade and close, a flat black composite material, a background picture of
// 1.5 x 0.15 screen units and a centred label in the default font. Templates that exist are kept
// as the data made them.
void GUIDEBUGMESSAGE::BuildTemplates()
{
    bool made = false;
    RESOURCEMASTER* group = MakeTemplate("GGRP", kGroupTemplate, "could not create guigroup master %s", made);
    if (!group)
        return;
    if (made) {
        SetNamed(group, "OnActivateCommand", kBannerScript);
        SetNamed(group, "OnStepCommand", "");
    }
    m_groupTemplate = group->id;

    RESOURCEMASTER* material = MakeTemplate("SHDR", kMaterial, "could not create shader master %s", made);
    if (!material)
        return;
    if (made) {
        SetNamed(material, "Type", "Composite");
        SetNamed(material, "AllowCompress", "0", 0);
        SetNamed(material, "AllowResize", "0", 0);
        SetNamed(material, "ZWrite", "0");
        SetNamed(material, "ZTest", "0");
        SetNamed(material, "Fog", "0");
        SetNamed(material, "Lighting", "0");
        SetNamed(material, "DiffuseColor", "0 0 0");
        SetNamed(material, "LayersSource", "diffuse", 0);
        if (g_Renderer)
            SetNamed(material, "RenderPassesFlags", "1");
    }

    RESOURCEMASTER* picture = MakeTemplate("GPCT", kPictureTemplate, "could not create picture master %s", made);
    if (!picture)
        return;
    if (made) {
        SetNamed(picture, "Texture", "_debugmsg/bg 0");
        SetNamed(picture, "CtrlSize", "1.5 0.15");
    }
    m_backgroundTemplate = picture->id;

    RESOURCEMASTER* label = MakeTemplate("GLBL", kLabelTemplate, "could not create label master %s", made);
    if (!label)
        return;
    if (made) {
        SetNamed(label, "Font", "_default");
        SetNamed(label, "TextAlignment", "CENTER");
        SetNamed(label, "TextAlignmentV", "CENTER");
        SetNamed(label, "LineSpacingFactor", "0.7");
        SetNamed(label, "CtrlSize", "0.9 1.0");
        SetNamed(label, "TextSize", "0.012 0.024");
    }
    m_labelTemplate = label->id;

    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* decals = registry ? registry->FindManager("DECL") : nullptr;
    if (RESOURCEMASTER* decal = decals ? decals->GetMaster(kMaterial) : nullptr)
        decal->Precache();
}

void GUIDEBUGMESSAGE::ShowOrQueue(const char* text, bool fromQueue)
{
    if (!ERRORLOG::LogSwitch())
        return;
    if ((!fromQueue && !m_queue.empty()) || LiveControl(m_group)) {
        QueueText(text);
        return;
    }
    CloseBanner();
    CreateBanner();
    auto* label = dynamic_cast<GUILABEL*>(LiveControl(m_label));
    if (!label)
        return;
    char16_t wide[kTextSize];
    size_t n = 0;
    for (; text && text[n] && n + 1 < size_t(kTextSize); ++n)
        wide[n] = char16_t(static_cast<unsigned char>(text[n]));
    wide[n] = 0;
    label->SetText(wide);
    label->SetTextColor(RGB(255, 255, 255));
}

// Closes what is left of the last banner.
void GUIDEBUGMESSAGE::CloseBanner()
{
    for (SAFEID* id : {&m_label, &m_background, &m_group}) {
        if (GUICONTROL* control = LiveControl(*id))
            control->CloseControl();
        id->Reset();
    }
}

// A banner is a group on the layer's screen (the base screen when none is shown) holding the
// background (faded to 0.8) and the label above it, 0.3 screen units below the centre.
void GUIDEBUGMESSAGE::CreateBanner()
{
    if (!m_layer)
        return;
    if (!m_layer->group || static_cast<GUICONTROL*>(m_layer->group)->Closed())
        m_layer->DisplayGroup(kBaseScreen);
    GUIGROUP* screen = m_layer->group;
    GUICONTROL* group = screen ? screen->AddNewControl(m_groupTemplate, "debugMsgGuigroup", VECTOR2(0.0f, 0.0f), 1.0f, 0)
                               : nullptr;
    auto* banner = dynamic_cast<GUIGROUP*>(group);
    if (!banner) {
        ERRORLOG::LogError("Could not create console gui group!");
        return;
    }
    m_group = group->id;
    if (GUICONTROL* picture =
            banner->AddNewControl(m_backgroundTemplate, "debugMsg_background", VECTOR2(0.0f, 0.3f), 0.8f, 1))
        m_background = picture->id;
    if (GUICONTROL* label = banner->AddNewControl(m_labelTemplate, "debugMsg_label", VECTOR2(0.0f, 0.3f), 1.0f, 2))
        m_label = label->id;
}

void GUIDEBUGMESSAGE::UpdateQueue()
{
    if (!ERRORLOG::LogSwitch() || m_queue.empty() || LiveControl(m_group))
        return;
    const std::string text = std::move(m_queue.front());
    m_queue.pop_front();
    ShowOrQueue(text.c_str(), true);
}

// DisplayMessage(text): a line for the console; always true.
void GUIDEBUGMESSAGE::DisplayMessage(SRESULT& result, const CMDARGS& args)
{
    const char* text = "";
    args.GetStringArg(1, text);
    if (ERRORLOG::LogSwitch())
        ShowOrQueue(text, false);
    result.SetBool(true);
}

} // namespace vossik
