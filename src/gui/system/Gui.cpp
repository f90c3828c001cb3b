// The user interface: up to 16 layers in descending z-sort, each showing a group; the table that
// gives every live control a handle; the black veil scripts fade; the menu sounds; and the deletion
// of closed controls at the end of each frame.
#include "gui/system/Gui.h"

#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Scene/Camera.h"
#include "core/objects/CmdArgs.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "gui/controls/GuiActor.h"
#include "gui/controls/GuiButton.h"
#include "gui/system/GuiCursor.h"
#include "gui/system/GuiDebugMessage.h"
#include "gui/controls/GuiEditBox.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiInput.h"
#include "gui/controls/GuiLabel.h"
#include "gui/system/GuiMessageSystem.h"
#include "gui/controls/GuiPicture.h"
#include "gui/controls/GuiProgressBar.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "gui/controls/GuiRichText.h"
#include "gui/controls/GuiResource.h"
#include "gui/controls/GuiScrollBar.h"
#include "gui/input/Input.h"
#include "gui/base/TypeCast.h"
#include "render/meshes/DecalResource.h"
#include "render/device/Renderer.h"
#include "render/device/RenderPass.h"
#include "render/textures/TextureManager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace vossik {

namespace {

// A test's hook that sees each step of a frame in order (null in the game).
GUI::FrameTrace g_frameTrace = nullptr;

// Reports a step of the interface's frame to the installed tracer, if any (tests use it).
void Trace(int step)
{
    if (g_frameTrace)
        g_frameTrace(step);
}

RENDERER* Renderer() { return CastByType<RENDERER>(g_Renderer); }

// Whether the renderer shows a wide-screen picture.
bool WideScreen()
{
    RENDERER* renderer = Renderer();
    return renderer && renderer->IsWideScreen();
}

// On a wide screen a template named with this suffix replaces the plain one, when it exists.
constexpr char kWideSuffix[] = "_WideScreen";
// The longest template reference the wide name is tried for; longer ones use the plain name.
constexpr size_t kMaxReference = 510;

// A name with the wide suffix, built in place (every control built looks its template up this
// way, so no string is allocated for it); names too long for the buffer take a string.
class WIDENAME {
public:
    WIDENAME(const char* name, size_t length)
    {
        if (length + sizeof kWideSuffix <= sizeof m_text) {
            std::memcpy(m_text, name, length);
            std::memcpy(m_text + length, kWideSuffix, sizeof kWideSuffix);
        } else {
            m_long = std::string(name, length) + kWideSuffix;
        }
    }
    const char* CStr() const { return m_long.empty() ? m_text : m_long.c_str(); }

private:
    char m_text[kMaxReference + sizeof kWideSuffix];
    std::string m_long;
};

} // namespace

// Tests may replace the input or the message system before the interface is made.
GUIINPUT* (*GUI::s_createInput)() = []() { return new GUIINPUT(); };
CMDBASE* (*GUI::s_createMessageSystem)() = nullptr;

SAFEID FindGroupTemplate(const char* name)
{
    GUIGROUPMANAGER* groups = GUIGROUPMANAGER::Find();
    if (!name || !*name || !groups)
        return SAFEID();
    if (WideScreen()) {
        const WIDENAME wide(name, std::strlen(name));
        if (RESOURCEMASTER* master = groups->FindMaster(wide.CStr()))
            return master->id;
    }
    RESOURCEMASTER* master = groups->FindMaster(name);
    return master ? master->id : SAFEID();
}

SAFEID FindControlTemplate(const char* reference)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!reference || !*reference || !registry)
        return SAFEID();
    const size_t length = std::strlen(reference);
    if (WideScreen() && length + std::strlen(kWideSuffix) <= kMaxReference) {
        const WIDENAME wide(reference, length);
        if (RESOURCEMASTER* master = registry->FindMasterByName(wide.CStr()))
            return master->id;
    }
    RESOURCEMASTER* master = registry->FindMasterByName(reference);
    return master ? master->id : SAFEID();
}

bool RunControlScript(SCRIPTVALUE& script, const SAFEID& context)
{
    if (script.IsEmpty() || !g_CmdMgr)
        return false;
    return g_CmdMgr->RunScript(script, context);
}

// ---- tables ----

#define VSK_GUICMD(Name, Method, Args)                                                                                 \
    CMDINFO { Name, 0, (Args), (Args), &CmdThunk<GUI, &GUI::Method> }

CMDINFO GUI::s_commands[] = {
    VSK_GUICMD("BlackZSort", CmdBlackZSort, 1),
    VSK_GUICMD("BlackOpacity", CmdBlackOpacity, 1),
    VSK_GUICMD("BlackFade", CmdBlackFade, 3),
    VSK_GUICMD("GetGameConsoleRegion", GetGameConsoleRegion, 0),
    VSK_GUICMD("GetGameConsoleLocale", GetGameConsoleLocale, 0),
    VSK_GUICMD("PlayClickSound", PlayClickSound, 0),
    VSK_GUICMD("PlaySelectSound", PlaySelectSound, 0),
    VSK_GUICMD("CreateGuiLayer", CmdCreateGuiLayer, 3),
    VSK_GUICMD("DisplayGroup", CmdDisplayGroup, 2),
    VSK_GUICMD("BlockInput", CmdBlockInput, 0),
    VSK_GUICMD("BlockInputTimed", CmdBlockInputTimed, 1),
    VSK_GUICMD("UnBlockInput", CmdUnBlockInput, 0),
    VSK_GUICMD("IsInputBlocked", CmdIsInputBlocked, 0),
    VSK_GUICMD("GoToNextClickable", CmdGoToNextClickable, 1),
    VSK_GUICMD("SetCursorMask", CmdSetCursorMask, 2),
    VSK_GUICMD("GetCursorMask", CmdGetCursorMask, 1),
    VSK_GUICMD("GetCursorPos", CmdGetCursorPos, 1),
    VSK_GUICMD("GetInputDevice", CmdGetInputDevice, 0),
    CMDINFO{},
};

#undef VSK_GUICMD

ATTINFO GUI::s_attributes[] = {
    VSK_ATT(GUI, "Screen", ATT_BUFFER, GetScreen, SetScreenAttribute),
    VSK_ATT(GUI, "LoadingProgress", ATT_FLOAT, GetLoadingProgress, SetLoadingProgress),
    VSK_ATT(GUI, "VersionString", ATT_WBUFFER, GetVersionString, SetVersionString),
    VSK_ATT(GUI, "Language", ATT_STRING, GetLanguage, SetLanguageText),
    VSK_ATT(GUI, "PhysicLinks", ATT_INT, GetPhysicLinks, SetPhysicLinks),
    VSK_ATT(GUI, "Fps", ATT_FLOAT, GetFps, SetFps),
    ATTINFO{},
};

// ---- life ----

// The interface is the root name "gui" of the scripts when the host registered that name.
GUI* GUI::s_live = nullptr;

GUI::GUI()
{
    s_live = this;
    if (IsRootNamespaceObjectRegistered("gui"))
        InitRootNamespaceObject(this, "gui");
    if (s_createInput)
        m_input.reset(s_createInput());
}

// The veil goes back first: its template may be released with the registry after this.
GUI::~GUI()
{
    if (RESOURCE* veil = GUICONTROL::ResolveCopy(m_blackDecal))
        veil->Release();
    Shutdown();
    m_input.reset();
    if (s_live == this)
        s_live = nullptr;
}

// The interface installed is nearly always the one made last, and then no cast is needed: every
// control built, closed or looked up asks for it.
GUI* GUI::Instance()
{
    if (s_live && g_Gui == s_live)
        return s_live;
    return dynamic_cast<GUI*>(g_Gui);
}

void GUI::SetFrameTrace(FrameTrace trace) { g_frameTrace = trace; }

void GUI::Init()
{
    m_mainLayer = CreateLayer("main", GetMainLayerZSort(), true, mainRenderMask);
    if (s_createMessageSystem)
        m_messageSystem.reset(s_createMessageSystem());
}

void GUI::Shutdown()
{
    for (const auto& layer : m_layers) {
        if (GUIGROUP* group = layer->group)
            group->CloseControl();
        layer->group = nullptr;
    }
    m_mainLayer = nullptr;
    DeletePending();
    m_messageSystem.reset();
    m_inputLayer = nullptr;
}

// Copies the interface's settings through the setters.
bool GUI::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUI*>(other);
    if (!source)
        return false;
    SetScreen(source->m_screen);
    SetLoadingProgress(source->loadingProgress);
    SetVersionString(source->m_versionString);
    SetLanguage(source->m_language.CStr());
    SetPhysicLinks(source->physicLinkCount);
    SetFps(source->fps);
    return true;
}

// Bounded by the buffer; a longer version string is cut.
void GUI::SetVersionString(const char16_t* text)
{
    size_t n = 0;
    for (; text && text[n] && n + 1 < std::size(m_versionString); ++n)
        m_versionString[n] = text[n];
    m_versionString[n] = 0;
}

// ---- layers ----

// The layer of that name, or null.
GUILAYER* GUI::FindLayer(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& layer : m_layers)
        if (std::strcmp(layer->name.CStr(), name) == 0)
            return layer.get();
    return nullptr;
}

GUILAYER* GUI::CreateLayer(const char* name, int32_t zSort, bool scriptable, int32_t renderMask)
{
    if (FindLayer(name)) {
        ERRORLOG::LogError("Layer '%s' already exists", name);
        return nullptr;
    }
    if (LayerCount() >= kMaxLayers) {
        ERRORLOG::LogError("%s> Max number of GUILAYERS reached (max = %d)", "GUI::CreateGuiLayer", kMaxLayers);
        return nullptr;
    }
    auto layer = std::make_unique<GUILAYER>();
    layer->name.Assign(name ? name : "");
    layer->zSort = zSort;
    layer->scriptable = scriptable ? 1 : 0;
    layer->renderMask = renderMask;
    GUILAYER* made = layer.get();
    m_layers.push_back(std::move(layer));
    SortLayers();
    VSK_ASSERT(Validate(), "the layers are broken after a new one");
    return made;
}

// Keeps the layers in descending z-sort.
void GUI::SortLayers()
{
    // Stable: equal layers keep creation order (a swapping selection sort moved an earlier equal
    // layer behind a later one whenever a higher layer came in).
    std::stable_sort(m_layers.begin(), m_layers.end(),
                     [](const auto& a, const auto& b) { return a->zSort > b->zSort; });
}

bool GUI::CreateGuiLayer(const char* name, int32_t zSort, const char* passName)
{
    RENDERER* renderer = Renderer();
    RENDERPASS* pass = nullptr;
    if (renderer && passName)
        for (const auto& p : renderer->Passes())
            if (strcasecmp(p->GetName(), passName) == 0) {
                pass = p.get();
                break;
            }
    if (!pass) {
        ERRORLOG::LogError("%s> RENDERPASS '%s' not found", "GUI::CreateGuiLayer", passName ? passName : "");
        return false;
    }
    return CreateLayer(name, zSort, true, pass->renderFlag) != nullptr;
}

bool GUI::DisplayGroup(const char* layerName, const char* templateName)
{
    GUILAYER* layer = FindLayer(layerName);
    if (!layer || !layer->scriptable) {
        ERRORLOG::LogError("The layer %s is not accesible by scripting or does not exist", layerName ? layerName : "");
        return false;
    }
    layer->DisplayGroup(templateName);
    return true;
}

GUIGROUP* GUI::GetLayerGroup()
{
    GUILAYER* layer = FindLayer("pause");
    if (!layer) {
        ERRORLOG::LogError("%s> Layer %s does not exist", "GUI::GetLayerGroup", "pause");
        return nullptr;
    }
    GUIGROUP* group = layer->group;
    return group && !static_cast<GUICONTROL*>(group)->Closed() ? group : nullptr;
}

void GUI::OnClickableCountChanged(GUILAYER* layer)
{
    if (!layer)
        return;
    VSK_ASSERT(layer->clickableCount >= 0, "a layer lost more clickables than it counted");
    // Input goes to the layer of highest z-sort (the list's order) that has something to click;
    // only a layer's first clickable, or the input layer's last, can change which.
    const bool gained = layer->clickableCount == 1 && layer != m_inputLayer;
    const bool lost = layer->clickableCount == 0 && layer == m_inputLayer;
    GUILAYER* next = m_inputLayer;
    if (gained || lost) {
        next = nullptr;
        for (const auto& l : m_layers)
            if (l->clickableCount > 0) {
                next = l.get();
                break;
            }
    }
    const bool changed = next != m_inputLayer;
    m_inputLayer = next;
    VSK_ASSERT(!LayerFault(), "the input layer is not the first with clickables");
    if (!changed)
        return;
    if (CURSORMANAGER* cursors = CURSORMANAGER::Find())
        cursors->MarkAllCursors();
}

// ---- input and cursors ----

namespace {

// The cursor of that name; an unknown name is logged.
CURSORMASTER* NamedCursor(const char* name)
{
    CURSORMASTER* cursor = CURSORMANAGER::FindCursor(name);
    if (!cursor)
        ERRORLOG::LogError("there is not cursor with this name: %s", name ? name : "");
    return cursor;
}

} // namespace

void GUI::BlockInput()
{
    if (m_input)
        m_input->Block();
}

void GUI::BlockInputTimed(float seconds)
{
    if (m_input)
        m_input->BlockTimed(seconds);
}

void GUI::UnBlockInput()
{
    if (m_input)
        m_input->Unblock();
}

bool GUI::IsInputBlocked() { return m_input && m_input->IsBlocked(); }

void GUI::GoToNextClickable(const char* direction)
{
    static const char* const kDirections[] = {"UP", "DOWN", "LEFT", "RIGHT"};
    if (!m_input)
        return;
    int32_t index = -1;
    for (int32_t i = 0; i < 4; ++i)
        if (direction && std::strcmp(direction, kDirections[i]) == 0)
            index = i;
    if (CURSORMASTER* cursor = CURSORMANAGER::DeviceOwner(m_input->CurrentDevice()))
        m_input->NavigateFocus(cursor, index);
}

void GUI::SetCursorMask(const char* cursorName, int32_t mask)
{
    if (CURSORMASTER* cursor = NamedCursor(cursorName))
        cursor->SetInputDevices(mask);
}

int32_t GUI::GetCursorMask(const char* cursorName)
{
    CURSORMASTER* cursor = NamedCursor(cursorName);
    return cursor ? cursor->ownedDevices : -1;
}

VECTOR2 GUI::GetCursorPos(const char* cursorName)
{
    CURSORMASTER* cursor = NamedCursor(cursorName);
    return cursor ? cursor->position : VECTOR2(0.0f, 0.0f);
}

int32_t GUI::GetInputDevice() { return m_input ? m_input->CurrentDevice() : GUIINPUT::kNoDevice; }

// ---- screens and context ----

void GUI::SetScreen(const char* name)
{
    const char* text = name ? name : "";
    std::snprintf(m_screen, sizeof m_screen, "%s", text);
    SAFEID templateId = FindGroupTemplate(text);
    if (!templateId.IsSet()) {
        if (*text)
            ERRORLOG::LogError("%s> Set screen could not find group template: %s", "GUI::SetScreen", text);
        GUIGROUPMANAGER* groups = GUIGROUPMANAGER::Find();
        RESOURCEMASTER* base = groups ? groups->FindMaster(kBaseScreen) : nullptr;
        if (!base) {
            ERRORLOG::LogError("no base screen");
            return;
        }
        templateId = base->id;
    }
    if (!m_mainLayer)
        return;
    OnScreenChanging();
    if (GUIGROUP* shown = m_mainLayer->group)
        static_cast<GUICONTROL*>(shown)->CloseControl();
    m_mainLayer->group = nullptr;
    m_mainLayer->CreateGroup(templateId);
    OnScreenChanged();
}

// Scripts see "camera" as the interface's camera.
CMDBASE* GUI::GetCamera()
{
    RENDERER* renderer = Renderer();
    return renderer ? renderer->GetGuiCamera() : nullptr;
}

CMDBASE* GUI::GetCurrentScreen()
{
    return m_mainLayer ? static_cast<GUICONTROL*>(m_mainLayer->group) : nullptr;
}

CMDBASE* GUI::FindObjectInMyContext(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "camera") == 0)
        return GetCamera();
    GUILAYER* layer = std::strcmp(name, "guiscreen") == 0 ? m_mainLayer : FindLayer(name);
    if (!layer || !layer->scriptable)
        return nullptr;
    GUIGROUP* group = layer->group;
    if (!group || static_cast<GUICONTROL*>(group)->Closed())
        layer->DisplayGroup(kBaseScreen);
    group = layer->group;
    return group && !static_cast<GUICONTROL*>(group)->Closed() ? static_cast<GUICONTROL*>(group) : nullptr;
}

void GUI::SetLanguage(const char* name)
{
    if (!name || !*name)
        return;
    bool changed = false;
    const int32_t index = UNISTRINGSMANAGER::GetLanguageIndex(LanguageIdOfName(name));
    if (UNISTRINGSMANAGER* strings = UNISTRINGSMANAGER::Instance())
        if (index != strings->CurrentLanguage())
            changed = strings->SetLanguageIndex(index);
    m_language.Assign(name);
    if (!changed)
        return;
    RESOURCES* registry = RESOURCES::Instance();
    if (auto* textures = registry ? dynamic_cast<TEXTUREMANAGER*>(registry->FindManager("TEXTURE")) : nullptr)
        textures->RebuildLocalizedTextures();
}

// ---- control table ----

void GUI::RegisterControl(GUICONTROL* control)
{
    if (!control || control->id.IsSet() || m_liveControls >= kMaxControls)
        return;
    // Freed slots are reused first; the serial grows for every control, so a handle kept to a
    // closed control never finds the one that took its slot.
    int16_t index;
    if (m_freeCount > 0)
        index = m_freeIndex[--m_freeCount];
    else
        index = m_nextIndex++;
    VSK_ASSERT(index >= 0 && index < kMaxControls && !m_controls[index], "a handed-out slot was taken");
    m_controls[index] = control;
    control->id = SAFEID(m_nextSerial, index, SAFEID_GUICONTROL);
    ++m_nextSerial;
    ++m_liveControls;
    VSK_ASSERT(Validate(), "the control table is broken");
}

void GUI::UnregisterControl(GUICONTROL* control)
{
    if (!control)
        return;
    const SAFEID id = control->id;
    if (id.IsSet() && id.index >= 0 && id.index < kMaxControls && m_controls[id.index] == control) {
        m_freeIndex[m_freeCount++] = id.index;
        m_controls[id.index] = nullptr;
        --m_liveControls;
    }
    control->id = SAFEID();
    // A control left without a handle (full table) is deleted too rather than lost.
    m_pending.push_back(control);
    VSK_ASSERT(Validate(), "the control table is broken");
}

bool GUI::Validate(const char** why) const
{
    const char* fault = nullptr;
    bool listed[kMaxControls] = {};
    int32_t taken = 0;
    if (m_nextIndex < 0 || m_nextIndex > kMaxControls || m_freeCount < 0 || m_freeCount > m_nextIndex)
        fault = "the high-water mark or the free count is out of range";
    for (int32_t slot = 0; slot < m_nextIndex && !fault; ++slot) {
        const GUICONTROL* control = m_controls[slot];
        if (!control)
            continue;
        ++taken;
        if (control->id.type != SAFEID_GUICONTROL || control->id.index != slot)
            fault = "a slot holds a control whose handle names another";
    }
    for (int32_t slot = m_nextIndex; slot < kMaxControls && !fault; ++slot)
        if (m_controls[slot])
            fault = "a slot past the high-water mark is taken";
    for (int32_t i = 0; i < m_freeCount && !fault; ++i) {
        const int32_t slot = m_freeIndex[i];
        if (slot < 0 || slot >= m_nextIndex || m_controls[slot] || listed[slot])
            fault = "a free slot is taken, out of range or listed twice";
        else
            listed[slot] = true;
    }
    if (!fault && (taken != m_liveControls || taken + m_freeCount != m_nextIndex))
        fault = "the live count or the free slots do not add up";
    for (size_t i = 0; i < m_pending.size() && !fault; ++i)
        if (!m_pending[i])
            fault = "a null control waits for deletion";
    if (!fault)
        fault = LayerFault();
    if (fault)
        ERRORLOG::LogError("GUI::Validate> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

// The layers' part of Validate: at most kMaxLayers, unique names, descending z-sort, the main
// and input layers among them, and the input layer the first with clickables.
const char* GUI::LayerFault() const
{
    if (m_layers.size() > size_t(kMaxLayers))
        return "more layers than the interface keeps";
    GUILAYER* firstClickable = nullptr;
    bool mainListed = !m_mainLayer;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        const GUILAYER* layer = m_layers[i].get();
        if (!layer)
            return "a null layer";
        if (i > 0 && m_layers[i - 1]->zSort < layer->zSort)
            return "the layers are out of z-sort order";
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(m_layers[j]->name.CStr(), layer->name.CStr()) == 0)
                return "two layers share a name";
        if (layer->clickableCount < 0)
            return "a layer counts fewer than no clickables";
        if (!firstClickable && layer->clickableCount > 0)
            firstClickable = m_layers[i].get();
        mainListed = mainListed || layer == m_mainLayer;
    }
    if (!mainListed)
        return "the main layer is not among the layers";
    if (m_inputLayer != firstClickable)
        return "the input layer is not the first with clickables";
    return nullptr;
}

CMDBASE* GUI::GetControlById(const SAFEID& id) { return ControlById(id); }

GUICONTROL* GUI::ControlById(const SAFEID& id) const
{
    if (id.type != SAFEID_GUICONTROL || id.index < 0 || id.index >= kMaxControls)
        return nullptr;
    GUICONTROL* control = m_controls[id.index];
    return control && control->id == id ? control : nullptr;
}

void GUI::CloseControlById(const SAFEID& id)
{
    if (auto* control = static_cast<GUICONTROL*>(GetControlById(id)))
        control->CloseControl();
}

// Controls in real time run their scripts on the real clock, not the paused game clock.
bool GUI::RunsOnRealTime(CMDBASE* object)
{
    auto* control = dynamic_cast<GUICONTROL*>(object);
    return control && control->timeSpace == GUICONTROL::TIME_REAL;
}

// Deletes the controls closed during the frame; until now scripts and walks could still touch them.
void GUI::DeletePending()
{
    // A destructor never closes controls, so the list cannot grow while it is emptied. The
    // emptied list goes back with its room, so a frame's closings do not grow it anew.
    std::vector<GUICONTROL*> doomed;
    doomed.swap(m_pending);
    for (GUICONTROL* control : doomed)
        delete control;
    VSK_ASSERT(m_pending.empty(), "a control closed from a destructor");
    doomed.clear();
    if (m_pending.empty())
        m_pending.swap(doomed);
}

// ---- frame ----

void GUI::FrameUpdate()
{
    VSK_ASSERT(OnMainThread(), "the interface's frame off the main thread");
    RENDERER* renderer = Renderer();
    if (!renderer)
        return;
    Trace(1);
    PreUpdate();
    Trace(2);
    StepBlackFade();
    Trace(3);
    UpdateBlackDecal();
    Trace(4);
    SetFps(float(renderer->frameRate));
    Trace(5);
    for (size_t i = 0; i < m_layers.size(); ++i) // a group's script may add a layer
        if (GUIGROUP* group = m_layers[i]->group)
            group->Update();
    Trace(6);
    if (m_clickSoundPending) {
        m_clickSoundPending = 0;
        PlayMenuSound("menu_click");
    }
    Trace(7);
    if (m_mouseOverSoundPending) {
        m_mouseOverSoundPending = 0;
        PlayMenuSound("menu_mouseover");
    }
    Trace(8);
    m_soundOverrideOn = 0;
    Trace(9);
    CURSORMANAGER::FlushRebuilds();
    Trace(10);
    DeletePending();
    Trace(11);
    Update();
    Trace(12);
    if (m_input)
        m_input->FrameStep();
}

// Moves the veil's opacity linearly to the target over the remaining game seconds; the last step
// lands on the target.
void GUI::StepBlackFade()
{
    if (m_fadeRemaining <= 0.0f)
        return;
    const float dt = CMDMGR::KernelClocks().gameStep;
    const float before = m_fadeRemaining;
    m_fadeRemaining -= dt;
    const float next = m_fadeRemaining <= 0.0f ? m_fadeTarget
                                               : m_blackOpacity + dt * (m_fadeTarget - m_blackOpacity) / before;
    SetBlackOpacity(next);
}

// Keeps the veil's decal only while it is visible: a copy of "DECL:black_screen" over the whole
// screen (a little larger than it, so no edge shows), made when the opacity rises above 0 and
// released when it falls back to 0.
void GUI::UpdateBlackDecal()
{
    RESOURCE* veil = GUICONTROL::ResolveCopy(m_blackDecal);
    if (veil) {
        if (m_blackOpacity <= 0.0f) {
            veil->Release();
            m_blackDecal = SAFEID();
        }
        return;
    }
    m_blackDecal = SAFEID();
    if (m_blackOpacity <= 0.0f)
        return;
    RESOURCES* registry = RESOURCES::Instance();
    auto* decal = registry ? dynamic_cast<DECALRESOURCE*>(registry->GetResourceByName("DECL:black_screen")) : nullptr;
    if (!decal) {
        ERRORLOG::LogError("Could not create black decal");
        return;
    }
    decal->SetZSort(m_blackZSort);
    decal->SetScale(1.5f, 1.05f, 1.0f);
    decal->SetScreenPos(VECTOR2(0.5f, 0.5f));
    decal->dirty |= ATTACHABLERESOURCE::DIRTY_POSITION;
    decal->SetOpacity(m_blackOpacity);
    decal->SetActive(true);
    m_blackDecal = decal->id;
}

void GUI::SetBlackOpacity(float opacity)
{
    m_blackOpacity = opacity;
    if (auto* veil = dynamic_cast<ATTACHABLERESOURCE*>(GUICONTROL::ResolveCopy(m_blackDecal)))
        veil->SetOpacity(opacity);
}

void GUI::SetBlackZSort(int32_t z)
{
    m_blackZSort = z;
    if (auto* veil = dynamic_cast<ATTACHABLERESOURCE*>(GUICONTROL::ResolveCopy(m_blackDecal)))
        veil->SetZSort(z);
}

// Jumps to 'from' at once, then fades to 'to' over the game seconds.
void GUI::BlackFade(float from, float to, float seconds)
{
    SetBlackOpacity(from);
    m_fadeTarget = to;
    m_fadeRemaining = seconds;
}

void GUI::SetSoundOverride(const char* name)
{
    std::snprintf(m_soundOverride, sizeof m_soundOverride, "%s", name ? name : "");
    m_soundOverrideOn = m_soundOverride[0] != 0;
}

// A menu sound is a copy of the sound resource, placed at the active camera so it plays in the
// listener's place; a missing sound plays nothing.
void GUI::PlayMenuSound(const char* defaultName)
{
    const char* name = m_soundOverrideOn ? m_soundOverride : defaultName;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* sounds = registry ? registry->FindManager("SOUND") : nullptr;
    RESOURCE* sound = sounds ? sounds->GetResource(name) : nullptr;
    if (!sound)
        return;
    RENDERER* renderer = Renderer();
    CMDBASE* camera = renderer ? renderer->GetActiveCamera() : nullptr;
    if (auto* placed = dynamic_cast<ATTACHABLERESOURCE*>(sound))
        if (auto* actor = dynamic_cast<ACTOR*>(camera))
            placed->SetPosition(actor->GetPos());
    sound->SetActive(true);
}

// ---- commands ----

void GUI::CmdBlackZSort(SRESULT& result, const CMDARGS& args)
{
    int32_t z = 0;
    args.GetIntArg(1, z);
    SetBlackZSort(z);
    result.SetBool(true);
}

void GUI::CmdBlackOpacity(SRESULT& result, const CMDARGS& args)
{
    float o = 0.0f;
    args.GetFloatArg(1, o);
    SetBlackOpacity(o);
    result.SetBool(true);
}

// BlackFade(from, to, seconds): the veil's fade in game seconds.
void GUI::CmdBlackFade(SRESULT& result, const CMDARGS& args)
{
    float from = 0.0f, to = 0.0f, seconds = 0.0f;
    args.GetFloatArg(1, from);
    args.GetFloatArg(2, to);
    args.GetFloatArg(3, seconds);
    BlackFade(from, to, seconds);
    result.SetBool(true);
}

// A PC has no console region or locale: region 0, locale present.
void GUI::GetGameConsoleRegion(SRESULT& result, const CMDARGS&) { result.SetInt(0); }
void GUI::GetGameConsoleLocale(SRESULT& result, const CMDARGS&) { result.SetBool(true); }

void GUI::PlayClickSound(SRESULT& result, const CMDARGS&)
{
    RequestClickSound();
    result.SetBool(true);
}

void GUI::PlaySelectSound(SRESULT& result, const CMDARGS&)
{
    RequestMouseOverSound();
    result.SetBool(true);
}

// CreateGuiLayer(name, zSort, pass): a scriptable layer drawn through a named render pass.
void GUI::CmdCreateGuiLayer(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    const char* pass = "";
    int32_t zSort = 0;
    args.GetStringArg(1, name);
    args.GetIntArg(2, zSort);
    args.GetStringArg(3, pass);
    // False when no layer was made, so that a script can tell.
    result.SetBool(CreateGuiLayer(name, zSort, pass));
}

void GUI::CmdDisplayGroup(SRESULT& result, const CMDARGS& args)
{
    const char* layer = "";
    const char* group = "";
    args.GetStringArg(1, layer);
    args.GetStringArg(2, group);
    result.SetBool(DisplayGroup(layer, group));
}

void GUI::CmdBlockInput(SRESULT& result, const CMDARGS&)
{
    BlockInput();
    result.SetBool(true);
}

void GUI::CmdBlockInputTimed(SRESULT& result, const CMDARGS& args)
{
    float seconds = 0.0f;
    args.GetFloatArg(1, seconds);
    BlockInputTimed(seconds);
    result.SetBool(true);
}

void GUI::CmdUnBlockInput(SRESULT& result, const CMDARGS&)
{
    UnBlockInput();
    result.SetBool(true);
}

void GUI::CmdIsInputBlocked(SRESULT& result, const CMDARGS&) { result.SetBool(IsInputBlocked()); }

void GUI::CmdGoToNextClickable(SRESULT& result, const CMDARGS& args)
{
    const char* direction = "";
    args.GetStringArg(1, direction);
    GoToNextClickable(direction);
    result.SetBool(true);
}

// SetCursorMask(cursor, mask): the devices a named cursor serves.
void GUI::CmdSetCursorMask(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    int32_t mask = 0;
    args.GetStringArg(1, name);
    args.GetIntArg(2, mask);
    SetCursorMask(name, mask);
    result.SetBool(true);
}

void GUI::CmdGetCursorMask(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    result.SetInt(GetCursorMask(name));
}

void GUI::CmdGetCursorPos(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    result.SetV2(GetCursorPos(name));
}

void GUI::CmdGetInputDevice(SRESULT& result, const CMDARGS&) { result.SetInt(GetInputDevice()); }

// ---- installation ----

// Binds the command and attribute tables of every control kind to their script runners, and
// registers the factories of the kinds a group template can list (by their manager's tag).
void BindGuiControlTables()
{
    runner::GUI.commands = GUI::s_commands;
    runner::GUI.attributes = GUI::s_attributes;
    runner::GUICONTROL.commands = GUICONTROL::s_commands;
    runner::GUICONTROL.attributes = GUICONTROL::s_attributes;
    runner::GUICONTROLMASTER.attributes = GUICONTROLMASTER::s_attributes;
    runner::GUICLICKABLEMASTER.attributes = GUICLICKABLEMASTER::s_attributes;
    runner::GUICLICKABLE.commands = GUICLICKABLE::s_commands;
    runner::CURSORMASTER.attributes = CURSORMASTER::s_attributes;
    runner::GUIGROUP.commands = GUIGROUP::s_commands;
    runner::GUIGROUPMASTER.attributes = GUIGROUPMASTER::s_attributes;
    runner::GUIBUTTON.commands = GUIBUTTON::s_commands;
    runner::GUIBUTTON.attributes = GUIBUTTON::s_attributes;
    runner::GUIBUTTONMASTER.attributes = GUIBUTTONMASTER::s_attributes;
    runner::GUILABEL.attributes = GUILABEL::s_attributes;
    runner::GUILABELMASTER.attributes = GUILABELMASTER::s_attributes;
    runner::GUIPICTURE.commands = GUIPICTURE::s_commands;
    runner::GUIPICTURE.attributes = GUIPICTURE::s_attributes;
    runner::GUIPICTUREMASTER.attributes = GUIPICTUREMASTER::s_attributes;
    runner::GUIPROGRESSBAR.commands = GUIPROGRESSBAR::s_commands;
    runner::GUIPROGRESSBAR.attributes = GUIPROGRESSBAR::s_attributes;
    runner::GUIPROGRESSBARMASTER.attributes = GUIPROGRESSBARMASTER::s_attributes;
    runner::GUIRICHTEXT.commands = GUIRICHTEXT::s_commands;
    runner::GUIRICHTEXT.attributes = GUIRICHTEXT::s_attributes;
    runner::GUIRICHTEXTMASTER.attributes = GUIRICHTEXTMASTER::s_attributes;
    runner::GUIMESSAGEMASTER.attributes = GUIMESSAGEMASTER::s_attributes;
    runner::GUIMESSAGESYSTEM.commands = GUIMESSAGESYSTEM::s_commands;
    runner::GUIDEBUGMESSAGE.commands = GUIDEBUGMESSAGE::s_commands;
    runner::GUIACTOR.commands = GUIACTOR::s_commands;
    runner::GUIACTORMASTER.attributes = GUIACTORMASTER::s_attributes;
    runner::GUIRESOURCE.commands = GUIRESOURCE::s_commands;
    runner::GUIRESOURCE.attributes = GUIRESOURCE::s_attributes;
    runner::GUIRESOURCEMASTER.attributes = GUIRESOURCEMASTER::s_attributes;
    GUIGROUP::RegisterControlKind("GBUT", &GUIBUTTON::Create);
    GUIGROUP::RegisterControlKind("GLBL", &GUILABEL::Create);
    GUIGROUP::RegisterControlKind("GPCT", &GUIPICTURE::Create);
    GUIGROUP::RegisterControlKind("GPGB", &GUIPROGRESSBAR::Create);
    GUIGROUP::RegisterControlKind("GRTX", &GUIRICHTEXT::Create);
    GUIGROUP::RegisterControlKind("GACT", &GUIACTOR::Create);
    GUIGROUP::RegisterControlKind("GRES", &GUIRESOURCE::Create);
    runner::GUIEDITBOX.commands = GUIEDITBOX::s_commands;
    runner::GUIEDITBOX.attributes = GUIEDITBOX::s_attributes;
    runner::GUIEDITBOXMASTER.attributes = GUIEDITBOXMASTER::s_attributes;
    GUIGROUP::RegisterControlKind("GEBX", &GUIEDITBOX::Create);
    runner::GUISCROLLBAR.commands = GUISCROLLBAR::s_commands;
    runner::GUISCROLLBAR.attributes = GUISCROLLBAR::s_attributes;
    runner::GUISCROLLBARMASTER.attributes = GUISCROLLBARMASTER::s_attributes;
    GUIGROUP::RegisterControlKind("GBAR", &GUISCROLLBAR::Create);
}

void InstallGuiDefaults()
{
    BindGuiControlTables();
    PLUGINFACTORYTABLE.GUI = []() -> IGUI* { return new GUI(); };
    PLUGINFACTORYTABLE.INPUT = []() -> IINPUT* { return new INPUT(); };
    PLUGINFACTORYTABLE.GUIDEBUGMESSAGE = []() -> IDEBUGCONSOLE* { return new GUIDEBUGMESSAGE(); };
    GUI::s_createMessageSystem = &GUIMESSAGESYSTEM::Create;
}

} // namespace vossik
