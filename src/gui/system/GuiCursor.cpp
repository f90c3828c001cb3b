// Cursors. A cursor's lists are rebuilt lazily: a change of any control's clickable state only
// marks its cursor, and the marked cursors are rebuilt before anyone reads the lists (the GUI's
// frame, a group being shown, the router's handlers). Scripts run from the hover update may
// change the lists, so the hover pass walks a copy taken before the first script.
#include "gui/system/GuiCursor.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiClickable.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiInput.h"
#include "gui/system/GuiLayer.h"
#include "gui/input/Input.h"
#include "render/meshes/DecalResource.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace vossik {

namespace {

// The cursor every device falls back to when no screen's cursor claims it.
constexpr const char* kDefaultCursor = "_default";
// Stick values are scaled to +-32000; below kPadDeadZone a stick moves no cursor.
constexpr int32_t kPadLimit = 32000;
constexpr int32_t kPadDeadZone = 10000;
// A screen unit across is 0.75 of one down (4:3), so a stick moves the cursor at the same speed
// both ways.
constexpr float kHorizontalSqueeze = 0.75f;
constexpr int kPadCursorDevices = 7; // bits 0..6 may drive the pad movement

// The cursor's decal copy, or null once it has gone.
DECALRESOURCE* DecalOf(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(id)) : nullptr;
}

GUILAYER* InputLayer()
{
    GUI* gui = GUI::Instance();
    return gui ? gui->InputLayer() : nullptr;
}

// While input is blocked, cursors move but do not hover.
bool Blocked() { return g_GuiInput && g_GuiInput->IsBlocked(); }

// Children before their group; controls of other kinds are skipped.
void CollectClickables(GUICONTROL* control, CURSORMASTER* cursor, std::vector<GUICLICKABLE*>& out)
{
    GUICLICKABLE* clickable = control->AsClickable();
    if (!clickable)
        return;
    if (GUIGROUP* group = control->AsGroup())
        for (GUICONTROL* child : group->UsedSlots())
            if (child)
                CollectClickables(child, cursor, out);
    if (clickable->cursor == cursor && clickable->registered && !clickable->Closed())
        out.push_back(clickable);
}

// Keeps the point inside the render area, component by component.
// The render area in screen units (the display area's offset and size, with the wide-screen
// stretch of x undone first) bounds where a pad can push its cursor.
VECTOR2 ClampToRenderArea(VECTOR2 p)
{
    INPUT* input = GetInput();
    if (!input)
        return p;
    const DISPLAYAREA a = input->GetDisplayArea();
    const float e = (a.factor - 1.0f) / 2.0f;
    const bool wide = a.factor != 1.0f && a.factor != 0.0f;
    if (a.sizeX != 0.0f) {
        float x = wide ? (p.x + e) / a.factor : p.x;
        const float u = a.sizeX * x + a.offsetX;
        if (u < 0.0f)
            x = -a.offsetX / a.sizeX;
        else if (u > 1.0f)
            x = (1.0f - a.offsetX) / a.sizeX;
        if (u < 0.0f || u > 1.0f)
            p.x = wide ? x * a.factor - e : x;
    }
    if (a.sizeY != 0.0f) {
        const float v = a.sizeY * p.y + a.offsetY;
        if (v < 0.0f)
            p.y = -a.offsetY / a.sizeY;
        else if (v > 1.0f)
            p.y = (1.0f - a.offsetY) / a.sizeY;
    }
    return p;
}

} // namespace

// ---- template ----

const char CURSORMASTER::kBehaviorNames[3][kEnumNameField] = {"MENU", "GAME", ""};

ATTINFO CURSORMASTER::s_attributes[] = {
    VSK_ATT(CURSORMASTER, "InputDevices", ATT_INT, GetInputDevices, SetInputDevices),
    VSK_ATT(CURSORMASTER, "Vel", ATT_FLOAT, GetVel, SetVel),
    VSK_ATT(CURSORMASTER, "Behavior", ATT_ENUM, GetBehavior, SetBehavior, 1, kBehaviorNames[0]),
    VSK_ATT(CURSORMASTER, "Texture", ATT_TEXTURE, GetTexture, SetTexture),
    VSK_ATT(CURSORMASTER, "SupportedPlatform", ATT_INT, GetSupportedPlatform, SetSupportedPlatform),
    VSK_ATT(CURSORMASTER, "Size", ATT_V2, GetSize, SetSize),
    VSK_ATT(CURSORMASTER, "Opacity", ATT_FLOAT, GetOpacity, SetOpacity),
    VSK_ATT(CURSORMASTER, "Orientation", ATT_FLOAT, GetOrientation, SetOrientation),
    VSK_ATT(CURSORMASTER, "Offset", ATT_V2, GetOffset, SetOffset),
    VSK_ATT(CURSORMASTER, "Cycle", ATT_BOOL, GetCycle, SetCycle),
    ATTINFO{},
};

int32_t CURSORMASTER::s_marked = 0;

CURSORMASTER::CURSORMASTER(const char* name, RESOURCEMANAGER* manager) : RESOURCEMASTER(name, manager) {}

// A cursor going away gives up its devices and its rebuild mark. Its manager is cast anew: a
// manager deletes its templates from its base part's destructor, when it is a cursor kind no more.
CURSORMASTER::~CURSORMASTER()
{
    ReleaseDecal();
    if (needsRebuild)
        --s_marked;
    if (auto* cursors = dynamic_cast<CURSORMANAGER*>(manager)) {
        for (CURSORMASTER*& owner : cursors->deviceOwner)
            if (owner == this)
                owner = nullptr;
        if (needsRebuild)
            --cursors->dirtyCount;
    }
}

// A template joins a manager after it is made (and may be moved to another), so the cast is made
// again whenever the manager differs from the one it was made for.
CURSORMANAGER* CURSORMASTER::Cursors()
{
    if (manager != m_castManager) {
        m_castManager = manager;
        m_cursors = dynamic_cast<CURSORMANAGER*>(manager);
    }
    return m_cursors;
}

bool CURSORMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<CURSORMASTER*>(other);
    if (!source || !dynamic_cast<RESOURCEMASTER*>(other))
        return false;
    SetInputDevices(source->inputDevices);
    SetVel(source->vel);
    SetBehavior(source->behavior);
    SetTexture(source->texture);
    SetSupportedPlatform(source->supportedPlatform);
    SetSize(source->size);
    SetOpacity(source->opacity);
    SetOrientation(source->orientation);
    SetOffset(source->offset);
    SetCycle(source->GetCycle());
    return true;
}

// The devices a cursor may serve; an active cursor gives up the old ones and claims the new.
void CURSORMASTER::SetInputDevices(int32_t mask)
{
    if (active)
        ReleaseDevices();
    inputDevices = mask & kDeviceMask;
    if (active)
        ClaimDevices();
}

// The cursor's picture; an active cursor takes a new decal at once.
void CURSORMASTER::SetTexture(const TEXTUREVALUE& t)
{
    texture.name.Assign(t.name.CStr());
    texture.frame = t.frame;
    if (active) {
        ReleaseDecal();
        CreateDecal();
    }
}

void CURSORMASTER::SetSize(const VECTOR2& v)
{
    size = v;
    if (DECALRESOURCE* d = DecalOf(decal))
        d->SetScale(v.x, v.y, 1.0f);
}

void CURSORMASTER::SetOpacity(float v)
{
    opacity = v;
    if (DECALRESOURCE* d = DecalOf(decal))
        if (d->opacity != v)
            d->SetOpacity(v);
}

void CURSORMASTER::SetOrientation(float v)
{
    orientation = v;
    if (DECALRESOURCE* d = DecalOf(decal))
        d->SetAngles(v, 0.0f, 0.0f);
}

// Where the picture is drawn relative to the hot spot, in screen units.
void CURSORMASTER::SetOffset(const VECTOR2& v)
{
    offset = v;
    SetCursorPosition(position, true);
}

// ---- position and hover ----

void CURSORMASTER::SetCursorPosition(const VECTOR2& p, bool force)
{
    const bool game = behavior == BEHAVIOR_GAME;
    if (force || game)
        position = p;
    if (!Blocked())
        HoverUpdate(p, game);
    if (force || game)
        PlaceDecal();
}

// The decal follows the position, mapped from the input layer to the screen.
void CURSORMASTER::PlaceDecal()
{
    DECALRESOURCE* d = DecalOf(decal);
    if (!d)
        return;
    VECTOR2 screen = position;
    if (GUILAYER* layer = InputLayer())
        layer->MapToScreen(screen);
    d->SetScreenPos(VECTOR2(screen.x + offset.x, screen.y + offset.y));
    d->dirty |= ATTACHABLERESOURCE::DIRTY_POSITION;
}

void CURSORMASTER::HoverUpdate(const VECTOR2& p, bool apply)
{
    for (int pass = 0; pass < 2; ++pass) {
        CURSORMANAGER::FlushRebuilds();
        const std::vector<GUICLICKABLE*> walk = clickables;
        bool found = false;
        bool restart = false;
        VECTOR2 snap(0.0f, 0.0f);
        for (GUICLICKABLE* c : walk) {
            if (!found && !c->Closed() && c->HasMouseArea() && c->IsInMouseArea(p)) {
                if (!apply) {
                    restart = true;
                    break;
                }
                if (!IsHovered(c)) {
                    hovered.push_back(c);
                    c->hasFocus = 1;
                    c->RunOnMouseOver();
                    snap = c->GetAbsScreenPos();
                }
                if (!c->ClickTemplate() || !c->ClickTemplate()->GetPassMouseOverToFather())
                    found = true;
            } else if (apply && c->hasFocus) {
                c->hasFocus = 0;
                c->RunOnMouseOut();
                Unhover(c);
            }
        }
        if (restart) {
            apply = true;
            continue;
        }
        if (!apply)
            return;
        if (behavior == BEHAVIOR_GAME)
            restPosition = p;
        else if (snap.x != 0.0f || snap.y != 0.0f)
            restPosition = snap;
        return;
    }
}

// Controls the cursor hovers now.
bool CURSORMASTER::IsHovered(const GUICLICKABLE* control) const
{
    return std::find(hovered.begin(), hovered.end(), control) != hovered.end();
}

void CURSORMASTER::Unhover(const GUICLICKABLE* control)
{
    hovered.erase(std::remove(hovered.begin(), hovered.end(), control), hovered.end());
}

void CURSORMASTER::Forget(const GUICLICKABLE* control)
{
    Unhover(control);
    clickables.erase(std::remove(clickables.begin(), clickables.end(), control), clickables.end());
}

// ---- rebuild and activation ----

// Marks the cursor for the next flush; the manager counts the marked cursors so a flush with none
// costs nothing.
void CURSORMASTER::MarkForRebuild()
{
    if (needsRebuild)
        return;
    needsRebuild = 1;
    ++s_marked;
    if (CURSORMANAGER* cursors = Cursors())
        ++cursors->dirtyCount;
}

void CURSORMASTER::Rebuild()
{
    CURSORMANAGER* cursors = Cursors();
    if (needsRebuild) {
        --s_marked;
        if (cursors)
            --cursors->dirtyCount;
    }
    needsRebuild = 0;
    VSK_ASSERT(s_marked >= 0 && (!cursors || cursors->dirtyCount >= 0), "more cursor marks taken than given");
    const std::vector<GUICLICKABLE*> old = clickables;
    clickables.clear();
    GUILAYER* layer = InputLayer();
    if (layer && layer->group && !static_cast<GUICONTROL*>(layer->group)->Closed())
        CollectClickables(layer->group, this, clickables);
    for (GUICLICKABLE* c : old) {
        if (!IsHovered(c))
            continue;
        if (c->Layer() == layer && c->cursor == this && c->registered && !c->Closed())
            continue;
        if (!c->Closed() && c->hasFocus) {
            c->hasFocus = 0;
            c->RunOnMouseOut();
        }
        Unhover(c);
    }
    if (!clickables.empty() && !active)
        Activate();
    else if (clickables.empty() && active)
        Deactivate();
    else if (active && hovered.empty() && behavior == BEHAVIOR_MENU)
        TakeFirstHover(); // a MENU cursor hovers something once alive: its control left
}

// Where a cursor coming alive, or one whose hover left with its screen, starts: its picture at the
// mouse when it serves the mouse. A menu cursor hovers its first clickable, whatever lies under a
// pointer that has not moved (the mouse takes the hover when it moves or presses): a screen that
// comes up under a resting pointer gives its keys its first control, as the title's join line,
// and not the button the pointer happens to rest on. A game cursor hovers where it starts, and
// the first clickable when nothing is there. Without this after a new screen the keys would move
// on from where the old screen's control stood, and Enter would click nothing.
void CURSORMASTER::TakeFirstHover()
{
    VECTOR2 start = position;
    if (ownedDevices & (1 << kMouseDevice))
        if (INPUT* input = GetInput())
            start = VECTOR2(input->mouse.x, input->mouse.y);
    if (behavior == BEHAVIOR_MENU) {
        position = start;
        PlaceDecal();
    } else {
        SetCursorPosition(start, true);
    }
    CURSORMANAGER::FlushRebuilds();
    if (hovered.empty() && !clickables.empty() && g_GuiInput) {
        g_GuiInput->ForceCursorOnClickable(clickables.front());
        // Its mouse-over script may have shown another screen, whose first control comes next.
        CURSORMANAGER::FlushRebuilds();
    }
}

// A cursor comes alive: it takes its devices and its decal, and starts as TakeFirstHover says.
void CURSORMASTER::Activate()
{
    active = 1;
    ClaimDevices();
    CreateDecal();
    TakeFirstHover();
}

void CURSORMASTER::Deactivate()
{
    active = 0;
    ReleaseDecal();
    ReleaseDevices();
}

// Takes the devices of the mask, in order, from no one or from the default cursor; the first
// device held by another screen's cursor ends the claim.
void CURSORMASTER::ClaimDevices()
{
    CURSORMANAGER* cursors = Cursors();
    if (!cursors)
        return;
    for (int i = 0; i < kDevices; ++i) {
        if (!(inputDevices & (1 << i)))
            continue;
        CURSORMASTER* owner = cursors->deviceOwner[i];
        // A device held by any cursor but the default one stops the claim here.
        if (owner && std::strcmp(owner->ShortName(), kDefaultCursor) != 0)
            return;
        // Taken from the default cursor, which must not go on reporting it as its own.
        if (owner && owner != this)
            owner->ownedDevices &= ~(1 << i);
        cursors->deviceOwner[i] = this;
        ownedDevices |= 1 << i;
    }
    VSK_ASSERT(cursors->Validate(), "the devices' owners are broken after a claim");
}

// Gives the devices back to the default cursor when it is active and may serve them, else to no
// one; a pad without a cursor forgets its held directions.
void CURSORMASTER::ReleaseDevices()
{
    CURSORMANAGER* cursors = Cursors();
    if (!cursors)
        return;
    CURSORMASTER* fallback = CURSORMANAGER::FindCursor(kDefaultCursor);
    for (int i = 0; i < kDevices; ++i) {
        const int32_t bit = 1 << i;
        if (!(inputDevices & bit) || cursors->deviceOwner[i] != this)
            continue;
        ownedDevices &= ~bit;
        if (fallback && fallback != this && fallback->active && (fallback->inputDevices & bit)) {
            cursors->deviceOwner[i] = fallback;
            fallback->ownedDevices |= bit;
        } else {
            cursors->deviceOwner[i] = nullptr;
            if (i < kPadDevices && g_GuiInput)
                g_GuiInput->ClearNavigation(i);
        }
    }
    VSK_ASSERT(cursors->Validate(), "the devices' owners are broken after a release");
}

// A decal only for the PC platform bit, a texture, and none already.
void CURSORMASTER::CreateDecal()
{
    if (!(supportedPlatform & 1) || texture.name.Empty() || DecalOf(decal))
        return;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* decals = registry ? registry->FindManager("DECAL") : nullptr;
    auto* d = decals ? dynamic_cast<DECALRESOURCE*>(decals->GetResource(texture.name.CStr())) : nullptr;
    if (!d)
        return;
    decal = d->id;
    // Drawn by the pass of the layer it points into, as the controls under it are: with the
    // decal's own mask it would go to the scene's pass, under the interface or nowhere.
    if (GUILAYER* layer = InputLayer())
        d->SetLayerMask(uint32_t(layer->renderMask));
    d->SetSpecific(texture.frame);
    d->SetScale(size.x, size.y, 1.0f);
    d->SetZSort(kDecalZSort);
    d->SetOpacity(opacity);
    d->SetAngles(orientation, 0.0f, 0.0f);
    d->SetActive(true);
    PlaceDecal();
}

void CURSORMASTER::ReleaseDecal()
{
    if (DECALRESOURCE* d = DecalOf(decal))
        d->Release();
    decal = SAFEID();
}

// ---- pad movement ----

bool CURSORMASTER::PadTarget(int& device, VECTOR2& target)
{
    INPUT* input = GetInput();
    if (!input)
        return false;
    for (int i = 0; i < kPadCursorDevices; ++i) {
        const PADSTATE* pad = input->GetPad(i);
        if (!(ownedDevices & (1 << i)) || !pad || !pad->active)
            continue;
        const float ax = pad->axisCount > 0 ? float(pad->axes[0]) : 0.0f;
        const float ay = pad->axisCount > 1 ? float(pad->axes[1]) : 0.0f;
        // Raw -1000..1000 scaled past the +-32000 range, so that full deflection saturates.
        const int32_t x = std::clamp(int32_t((ax * 32.0f) * 1.1f), -kPadLimit, kPadLimit);
        const int32_t y = std::clamp(int32_t(-(ay * 32.0f) * 1.1f), -kPadLimit, kPadLimit);
        const float m = std::sqrt(float(x) * float(x) + float(y) * float(y));
        if (m <= float(kPadDeadZone))
            continue;
        // The unit direction times m / 32000.
        const float scale = 1.0f / float(kPadLimit);
        const float s = CMDMGR::KernelClocks().gameStep * vel;
        target = ClampToRenderArea(
            VECTOR2(position.x + s * float(x) * scale / kHorizontalSqueeze, position.y - s * float(y) * scale));
        device = i;
        return true;
    }
    return false;
}

void CURSORMASTER::Step()
{
    if (!(vel > 0.0f) || !active) // a NaN speed moves nothing either
        return;
    int device = 0;
    VECTOR2 target;
    if (!PadTarget(device, target))
        return;
    INPUTEVENT record;
    record.code = device;
    record.x = target.x;
    record.y = target.y;
    if (INPUT* input = GetInput())
        input->DispatchJoystickEvent(INPUTJOYSTICKNOTIFY::CURSOR_MOVE, record);
}

// ---- manager ----

int32_t CURSORMANAGER::GetTypeId() const { return runner::CURSORMASTER.id; }

namespace {

constexpr const char* kTypeName = "CURSOR";
// The registry's cursor kind as last found by its type name, and that registry; the manager's
// destructor forgets it.
CURSORMANAGER* g_found = nullptr;
RESOURCES* g_foundIn = nullptr;

} // namespace

CURSORMANAGER::~CURSORMANAGER()
{
    if (g_found == this)
        g_found = nullptr;
}

// A registry only appends managers, and its search takes the first of that type name before any
// of that tag: a manager found by type name stays the answer while the same registry holds it at
// its index. Anything else (found by tag, not found, another class) is searched for every time.
CURSORMANAGER* CURSORMANAGER::Find()
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return nullptr;
    if (g_found && g_foundIn == registry && registry->GetManager(g_found->registryIndex) == g_found)
        return g_found;
    auto* found = dynamic_cast<CURSORMANAGER*>(registry->FindManager(kTypeName));
    if (found && registry->GetManager(found->registryIndex) == found &&
        strcasecmp(registry->GetManagerTypeName(found->registryIndex), kTypeName) == 0) {
        g_found = found;
        g_foundIn = registry;
    }
    return found;
}

namespace {

// A cursor of the manager by its short name (case matters), or null.
CURSORMASTER* CursorNamed(CURSORMANAGER* cursors, const char* name)
{
    for (RESOURCEMASTER* m = cursors->firstMaster; m; m = m->nextMaster)
        if (std::strcmp(m->ShortName(), name) == 0)
            return static_cast<CURSORMASTER*>(m);
    return nullptr;
}

} // namespace

CURSORMASTER* CURSORMANAGER::FindCursor(const char* name)
{
    if (!name || !*name)
        return nullptr;
    CURSORMANAGER* cursors = Find();
    return cursors ? CursorNamed(cursors, name) : nullptr;
}

CURSORMASTER* CURSORMANAGER::GetDefaultCursor()
{
    CURSORMANAGER* cursors = Find();
    if (CURSORMASTER* found = cursors ? CursorNamed(cursors, kDefaultCursor) : nullptr)
        return found;
    auto* made = cursors ? dynamic_cast<CURSORMASTER*>(cursors->CreateAndAddMaster(kDefaultCursor)) : nullptr;
    if (!made)
        ERRORLOG::LogError("could not create default cursor!");
    return made;
}

CURSORMASTER* CURSORMANAGER::DeviceOwner(int device)
{
    CURSORMANAGER* cursors = Find();
    if (!cursors || device < 0 || device >= CURSORMASTER::kDevices)
        return nullptr;
    return cursors->deviceOwner[device];
}

void CURSORMANAGER::FlushRebuilds()
{
    // A rebuild activates cursors, whose hover runs scripts, which may change the lists and
    // flush again: a script that shows its screen again on mouse-over would never end. Past a
    // few levels the marks wait for the next flush; the lists meanwhile still hold the closed
    // controls (deleted only after the frame's flush), which every walk skips.
    static int s_depth = 0;
    constexpr int kMaxDepth = 4;
    if (CURSORMASTER::MarkedCursors() == 0)
        return; // no cursor anywhere waits (most calls): the registry is not searched
    CURSORMANAGER* cursors = Find();
    if (!cursors || s_depth >= kMaxDepth)
        return;
    ++s_depth;
    cursors->UpdateCursors();
    --s_depth;
}

// Rebuilds every marked cursor.
void CURSORMANAGER::UpdateCursors()
{
    if (dirtyCount <= 0)
        return;
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster) {
        auto* cursor = static_cast<CURSORMASTER*>(m);
        if (cursor->needsRebuild)
            cursor->Rebuild();
    }
    VSK_ASSERT(Validate(), "the cursors are broken after a flush");
}

namespace {

// A null or a control listed twice.
bool ListedTwice(std::vector<GUICLICKABLE*> list)
{
    std::sort(list.begin(), list.end());
    return (!list.empty() && !list.front()) || std::adjacent_find(list.begin(), list.end()) != list.end();
}

} // namespace

bool CURSORMANAGER::Validate(const char** why) const
{
    const char* fault = nullptr;
    int32_t marked = 0;
    for (const RESOURCEMASTER* m = firstMaster; m && !fault; m = m->nextMaster) {
        const auto* cursor = static_cast<const CURSORMASTER*>(m);
        marked += cursor->needsRebuild ? 1 : 0;
        for (int i = 0; i < CURSORMASTER::kDevices && !fault; ++i)
            if ((cursor->ownedDevices & (1 << i)) && deviceOwner[i] != cursor)
                fault = "a cursor owns a device the manager gives to another";
        if (!fault && (cursor->ownedDevices & ~CURSORMASTER::kDeviceMask))
            fault = "a cursor owns a device past the ninth";
        if (!fault && (ListedTwice(cursor->clickables) || ListedTwice(cursor->hovered)))
            fault = "a cursor lists a control twice or a null";
    }
    if (!fault && marked != dirtyCount)
        fault = "the dirty count is not the number of marked cursors";
    for (int i = 0; i < CURSORMASTER::kDevices && !fault; ++i) {
        const CURSORMASTER* owner = deviceOwner[i];
        if (!owner)
            continue;
        if (owner->manager != this)
            fault = "a device is owned by a cursor of another manager";
        else if (!(owner->ownedDevices & (1 << i)))
            fault = "a device's owner does not own it";
    }
    if (why)
        *why = fault;
    return !fault;
}

// Every cursor is rebuilt at the next flush (the input layer changed).
void CURSORMANAGER::MarkAllCursors()
{
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        static_cast<CURSORMASTER*>(m)->MarkForRebuild();
}

} // namespace vossik
