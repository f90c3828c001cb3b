// Base of every user-interface control: its placement relative to its parent, the absolute
// placement computed on demand through stale bits, a handle in the GUI's control table and a
// behaviour queue stepped in game or real time.
#include "gui/base/GuiControl.h"

#include "core/interfaces/IGui.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "gui/base/GuiControlTable.h"
#include "gui/system/GuiLayer.h"
#include "gui/input/Input.h"
#include "gui/text/TextResource.h"
#include "gui/base/TypeCast.h"
#include "platform/Assert.h"
#include "render/meshes/DecalResource.h"

#include <cmath>

namespace vossik {

namespace {

// Pi / 180, so 90 degrees becomes about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

} // namespace

// ---- template ----

ATTINFO GUICONTROLMASTER::s_attributes[] = {
    VSK_ATT(GUICONTROLMASTER, "CtrlSize", ATT_V2, GetCtrlSize, SetCtrlSize),
    ATTINFO{},
};

// The template's size of the control's art, in fractions of the control.
bool GUICONTROLMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUICONTROLMASTER*>(other);
    // The base part is copied before the size, so a source of another type or a failed base copy
    // returns false with this template's size untouched.
    if (!source || !RESOURCEMASTER::CopyFrom(other))
        return false;
    SetCtrlSize(source->ctrlSize);
    return true;
}

// ---- tables ----

// How a control's time runs: with the game (stops in a pause) or in real time (menus).
const char GUICONTROL::kTimeSpaceNames[3][kEnumNameField] = {"Game", "Real", ""};

// The rows name setters rather than fields, so a placement written by name also invalidates the
// absolute value that depends on it.
ATTINFO GUICONTROL::s_attributes[] = {
    VSK_ATT(GUICONTROL, "TimeSpace", ATT_ENUM, GetTimeSpace, SetTimeSpace, 1, kTimeSpaceNames[0]),
    VSK_ATT(GUICONTROL, "RelScreenPos", ATT_V2, GetRelScreenPos, SetRelScreenPos),
    VSK_ATT(GUICONTROL, "RelSize", ATT_V2, GetRelSize, SetRelSize),
    VSK_ATT(GUICONTROL, "RelZSort", ATT_INT, GetRelZSort, SetRelZSort),
    VSK_ATT(GUICONTROL, "RelOpacity", ATT_FLOAT, GetRelOpacity, SetRelOpacity),
    VSK_ATT(GUICONTROL, "RelOrientation", ATT_FLOAT, GetRelOrientation, SetRelOrientation),
    VSK_ATT(GUICONTROL, "Visible", ATT_BOOL, GetVisible, SetVisible),
    VSK_ATT(GUICONTROL, "Enabled", ATT_BOOL, GetEnabled, SetEnabled),
    ATTINFO{},
};

// CmdThunk takes the member as a template argument, so a method listed here must have the
// (SRESULT&, const CMDARGS&) form.
#define VSK_GUICMD(Name, Method, Args)                                                                                 \
    CMDINFO { Name, 0, (Args), (Args), &CmdThunk<GUICONTROL, &GUICONTROL::Method> }

// The Cmd methods are thin wrappers: they unpack the script's arguments, call the C++ method that
// returns a plain value and put that value in the result.
CMDINFO GUICONTROL::s_commands[] = {
    VSK_BEHAVIOR2_ROWS(GUICONTROL),
    VSK_GUICMD("Close", Close, 0),
    VSK_GUICMD("ForceMouseOver", CmdForceMouseOver, 0),
    VSK_GUICMD("ForceCursorOver", CmdForceCursorOver, 0),
    VSK_GUICMD("ForceActualization", ForceActualization, 0),
    VSK_GUICMD("GetMasterName", GetMasterName, 0),
    VSK_GUICMD("GetAbsScreenPos", CmdGetAbsScreenPos, 0),
    VSK_GUICMD("AbsToRelScreenPos", CmdAbsToRelScreenPos, 1),
    VSK_GUICMD("GetAbsSize", CmdGetAbsSize, 0),
    VSK_GUICMD("AbsToRelSize", CmdAbsToRelSize, 1),
    VSK_GUICMD("GetAbsOrientation", CmdGetAbsOrientation, 0),
    VSK_GUICMD("AbsToRelOrientation", CmdAbsToRelOrientation, 1),
    VSK_GUICMD("GetAbsZSort", CmdGetAbsZSort, 0),
    VSK_GUICMD("AbsToRelZSort", CmdAbsToRelZSort, 1),
    VSK_GUICMD("GetAbsOpacity", CmdGetAbsOpacity, 0),
    VSK_GUICMD("AbsToRelOpacity", CmdAbsToRelOpacity, 1),
    CMDINFO{},
};

#undef VSK_GUICMD

// ---- life ----

GUICONTROLMASTER* GUICONTROL::ResolveTemplate(const SAFEID& templateId)
{
    // Without a registry, or with an id that is not a template's, the lookup is skipped and master
    // stays null.
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMASTER* master = registry && templateId.type == SAFEID_RESOURCEMASTER ? registry->GetMasterById(templateId)
                                                                                     : nullptr;
    auto* control = CastByType<GUICONTROLMASTER>(master);
    // The failure is logged and null goes back to the caller, which must not build a control from
    // it: the constructor asserts that it has a template.
    if (!control)
        ERRORLOG::LogError("FATAL ERROR CREATING CONTROL!!");
    return control;
}

// Only stores the links. Entering the control table is left to Init, and the parent's list of
// children is not touched here.
GUICONTROL::GUICONTROL(GUICONTROLMASTER* master, const SAFEID& templateId_, GUICONTROL* parent_, GUILAYER* layer_)
    : parent(parent_), templateId(templateId_), layer(layer_), m_template(master)
{
    VSK_ASSERT(master, "a control built without its template");
}

// Does no closing work itself: leaving the parent, the layer and the control table is done in
// CloseControl, which has to run before the control is destroyed.
GUICONTROL::~GUICONTROL() = default;

// A nested control answers with its parent, a root control with the GUI itself.
CMDBASE* GUICONTROL::GetMyContext()
{
    if (parent)
        return parent;
    return g_Gui;
}

// Copies the relative values through the setters, so the absolute ones are worked out afresh under
// this control's own parent. Parent, layer and template stay as they are.
bool GUICONTROL::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUICONTROL*>(other);
    if (!source)
        return false;
    SetTimeSpace(source->timeSpace);
    SetRelScreenPos(source->relScreenPos);
    SetRelSize(source->relSize);
    SetRelZSort(source->relZSort);
    SetRelOpacity(source->relOpacity);
    SetRelOrientation(source->relOrientation);
    SetVisible(source->GetVisible());
    SetEnabled(source->GetEnabled());
    return true;
}

void GUICONTROL::SetRelScreenPos(const VECTOR2& p)
{
    relScreenPos = p;
    InvalidateScreenPos();
}

void GUICONTROL::SetRelSize(const VECTOR2& s)
{
    relSize = s;
    InvalidateSize();
}

void GUICONTROL::SetRelZSort(int32_t z)
{
    relZSort = z;
    InvalidateZSort();
}

void GUICONTROL::SetRelOpacity(float o)
{
    relOpacity = o;
    InvalidateOpacity();
}

void GUICONTROL::SetRelOrientation(float degrees)
{
    relOrientation = degrees;
    InvalidateOrientation();
}

// Visibility also changes the absolute opacity (an invisible control is fully transparent).
void GUICONTROL::SetVisible(bool on)
{
    controlFlags = on ? (controlFlags | FLAG_VISIBLE) : (controlFlags & ~FLAG_VISIBLE);
    InvalidateOpacity();
    InvalidateVisibility();
}

void GUICONTROL::SetEnabled(bool on)
{
    controlFlags = on ? (controlFlags | FLAG_ENABLED) : (controlFlags & ~FLAG_ENABLED);
    InvalidateEnabled();
}

void GUICONTROL::Init()
{
    // With no live table the control stays unregistered, and CloseControl makes the same test
    // before it unregisters.
    if (GUICONTROLTABLE* table = GUICONTROLTABLE::Live())
        table->RegisterControl(this);
}

void GUICONTROL::CloseControl()
{
    if (closed)
        return;
    // Set before the steps below, so that a call coming back here while the control is being
    // detached returns at once.
    closed = 1;
    // A child leaves its parent's list. A root clears its layer's group pointer only when that
    // pointer is this very control, so closing one root can't detach another.
    if (parent)
        parent->RemoveChild(this);
    else if (layer && layer->group && layer->group == AsGroup())
        layer->group = nullptr;
    // Uses the setter instead of clearing the flag, because opacity and visibility must be
    // invalidated along with it.
    SetVisible(false);
    if (GUICONTROLTABLE* table = GUICONTROLTABLE::Live())
        table->UnregisterControl(this);
}

// The frame's step in seconds on the control's clock.
float GUICONTROL::TimeStep() const
{
    const SCRIPTCLOCKS clocks = CMDMGR::KernelClocks();
    return timeSpace == TIME_GAME ? clocks.gameStep : clocks.realStep;
}

void GUICONTROL::Update()
{
    // Behaviours step first, so a placement they change through the setters reaches the control's
    // pieces in this same update.
    UpdateBehaviors(this, TimeStep());
    if (dirty)
        Actualize();
}

// Recomputes everything and pushes it to the control's pieces now.
void GUICONTROL::MarkAllChanged()
{
    // Everything has to be marked first, because ApplyToDecal and ApplyToCaption skip the values
    // whose CHANGED bit is clear.
    InvalidateAll();
    Actualize();
}

// ---- absolute placement ----

// Each absolute value is worked out from the parent's at its first use after its stale bit was
// set, then kept: a change marks the control's bits and, through its group, its children's.

const VECTOR2& GUICONTROL::GetAbsSize()
{
    if (dirty & STALE_SIZE) {
        dirty &= ~STALE_SIZE;
        // A relative size is a fraction of the parent's.
        if (parent) {
            // A parent of absolute size (0.5, 0.4) and a relative size of (0.5, 0.25) give (0.25,
            // 0.1).
            const VECTOR2& p = parent->GetAbsSize();
            absSize = VECTOR2(p.x * relSize.x, p.y * relSize.y);
        } else {
            absSize = relSize;
        }
    }
    return absSize;
}

// Orientations add up the tree, in degrees.
float GUICONTROL::GetAbsOrientation()
{
    if (dirty & STALE_ORIENTATION) {
        dirty &= ~STALE_ORIENTATION;
        // The sum is not brought back into one turn: 20 under a parent at 350 gives 370.
        absOrientation = parent ? relOrientation + parent->GetAbsOrientation() : relOrientation;
    }
    return absOrientation;
}

int32_t GUICONTROL::GetAbsZSort()
{
    if (dirty & STALE_ZSORT) {
        dirty &= ~STALE_ZSORT;
        // Wraps like the 32-bit sum it is instead of overflowing on extreme values.
        absZSort = parent ? int32_t(uint32_t(relZSort) + uint32_t(parent->GetAbsZSort())) : relZSort;
    }
    return absZSort;
}

// An invisible control has opacity 0 whatever its relative opacity; otherwise opacities multiply
// down the tree.
float GUICONTROL::GetAbsOpacity()
{
    // A relative opacity of 0.5 under a parent at 0.8 gives 0.4. For a hidden control the parent
    // is not asked at all.
    if (dirty & STALE_OPACITY) {
        dirty &= ~STALE_OPACITY;
        if (!GetVisible())
            absOpacity = 0.0f;
        else
            absOpacity = parent ? relOpacity * parent->GetAbsOpacity() : relOpacity;
    }
    return absOpacity;
}

// Visible and enabled only when the control and every ancestor are.
bool GUICONTROL::GetAbsVisible()
{
    if (dirty & STALE_VISIBLE) {
        dirty &= ~STALE_VISIBLE;
        // A hidden control settles the answer by itself; the parent is consulted only when this
        // control's own flag is on.
        absVisible = !GetVisible() ? 0 : (parent ? uint8_t(parent->GetAbsVisible()) : 1);
    }
    return absVisible != 0;
}

// Follows the enabled flags alone, so a hidden control can still count as enabled.
bool GUICONTROL::GetAbsEnabled()
{
    if (dirty & STALE_ENABLED) {
        dirty &= ~STALE_ENABLED;
        absEnabled = !GetEnabled() ? 0 : (parent ? uint8_t(parent->GetAbsEnabled()) : 1);
    }
    return absEnabled != 0;
}

// The parent maps the relative position, so the result depends on the parent's size and angle as
// well as on its place. A root's relative position already is its screen position.
const VECTOR2& GUICONTROL::GetAbsScreenPos()
{
    if (dirty & STALE_SCREENPOS) {
        dirty &= ~STALE_SCREENPOS;
        absScreenPos = parent ? parent->ChildScreenPos(relScreenPos) : relScreenPos;
    }
    return absScreenPos;
}

// Turns a point given in fractions of this control into a screen position: scale by the absolute
// size, rotate, then add the origin. With origin (0.2, 0.3), size (0.5, 0.4) and no rotation, the
// point (0.5, 0.5) becomes (0.2 + 0.25, 0.3 + 0.2) = (0.45, 0.5).
VECTOR2 GUICONTROL::ChildScreenPos(const VECTOR2& p)
{
    const VECTOR2& size = GetAbsSize();
    VECTOR2 w(size.x * p.x, size.y * p.y);
    const float angle = GetAbsOrientation();
    if (angle != 0.0f)
        RotateScreenOffset(w, angle);
    const VECTOR2& origin = GetAbsScreenPos();
    return VECTOR2(origin.x + w.x, origin.y + w.y);
}

// The inverse of ChildScreenPos, with its steps undone in reverse order. In the example there,
// (0.45, 0.5) less the origin is (0.25, 0.2), which divided by the size is (0.5, 0.5) again.
VECTOR2 GUICONTROL::AbsToRelScreenPos(const VECTOR2& p)
{
    const VECTOR2& origin = GetAbsScreenPos();
    VECTOR2 d(p.x - origin.x, p.y - origin.y);
    const float angle = GetAbsOrientation();
    // The turn is undone before the division, because the size is measured along the control's own
    // axes and not the screen's.
    if (angle != 0.0f)
        RotateScreenOffset(d, -angle);
    return AbsToRelSize(d);
}

VECTOR2 GUICONTROL::AbsToRelSize(const VECTOR2& s)
{
    // A control of no size maps everything to 0 instead of dividing by it.
    const VECTOR2& size = GetAbsSize();
    // The sides are tested separately: a size of (0.5, 0) maps (0.25, 0.2) to (0.5, 0).
    return VECTOR2(size.x != 0.0f ? s.x / size.x : 0.0f, size.y != 0.0f ? s.y / size.y : 0.0f);
}

// A control of zero opacity maps every opacity to 0.
float GUICONTROL::AbsToRelOpacity(float o)
{
    // On a control at 0.8, an absolute 0.4 comes out as 0.5. A hidden control also lands in the
    // zero case, since its absolute opacity is 0.
    const float opacity = GetAbsOpacity();
    return opacity != 0.0f ? o / opacity : 0.0f;
}

void GUICONTROL::RotateScreenOffset(VECTOR2& v, float degrees)
{
    const float a = degrees * kDegreesToRadians;
    // Screen units run 0-1 across both sides of the 4:3 reference: the vertical is squeezed to square
    // units before the turn and stretched back after, so a turned shape keeps its proportions.
    const float c = std::cos(a), s = std::sin(a);
    // Copies are needed because v.x is overwritten before v.y is worked out from both. At 90
    // degrees the result is (-y, x * kUnsqueeze), with y already squeezed.
    const float x = v.x, y = v.y * kSqueeze;
    v.x = x * c - y * s;
    v.y = (x * s + y * c) * kUnsqueeze;
}

// ---- behaviours ----

// A control turns only in the screen's plane: its 2D orientation is the rotation's first angle.
QUATERNION GUICONTROL::GetBehaviorRotation() const
{
    return QUATERNION::FromAngles(relOrientation, 0.0f, 0.0f);
}

void GUICONTROL::SetBehaviorRotation(const QUATERNION& r)
{
    // Only the yaw is kept; a behaviour that turns the control about another axis has that part
    // dropped.
    SetRelOrientation(r.GetYaw());
}

const char* GUICONTROL::GetBehaviorOwnerName() const
{
    return m_template ? m_template->ShortName() : "";
}

// ---- decals ----

void GUICONTROL::ApplyToDecal(GUICONTROL* control, const SAFEID& decalId, const VECTOR2& offset,
                              const VECTOR2& sizeFactor, float orientationOffset, float opacityFactor,
                              int32_t zSortOffset)
{
    // The id is looked up on every call, so a decal that is gone or of another kind ends the
    // update quietly.
    auto* decal = dynamic_cast<DECALRESOURCE*>(ResolveCopy(decalId));
    if (!decal || !control)
        return;
    // Taken before the getters below, which clear STALE bits in the same field. The CHANGED bits
    // are only read here, so several pieces can be updated from one change before the caller
    // clears them.
    const uint32_t changed = control->dirty;
    if (changed & CHANGED_SIZE) {
        const VECTOR2& size = control->GetAbsSize();
        decal->SetScale(sizeFactor.x * size.x, sizeFactor.y * size.y, 1.0f);
    }
    // A turn moves the decal too, because ChildScreenPos rotates the offset about the control's
    // origin.
    if (changed & (CHANGED_SCREENPOS | CHANGED_ORIENTATION)) {
        decal->SetScreenPos(control->ChildScreenPos(offset));
        decal->dirty |= ATTACHABLERESOURCE::DIRTY_POSITION;
    }
    // Added as unsigned so that it wraps as in GetAbsZSort; negative offsets still work, -1 on a
    // control at 5 giving 4.
    if (changed & CHANGED_ZSORT)
        decal->SetZSort(int32_t(uint32_t(zSortOffset) + uint32_t(control->GetAbsZSort())));
    if (changed & CHANGED_OPACITY)
        decal->SetOpacity(control->GetAbsOpacity() * opacityFactor);
    if (changed & CHANGED_ORIENTATION)
        decal->SetAngles(control->GetAbsOrientation() + orientationOffset, 0.0f, 0.0f);
}

bool GUICONTROL::CreateControlDecal(GUICONTROL* control, SAFEID& out, const DECALDESC& desc, bool activate,
                                    VECTOR3* corners)
{
    // Filled in before anything can fail, so the caller holds a full unit quad centred on zero
    // even when no decal is made.
    if (corners) {
        corners[0] = VECTOR3(0.5f, 0.5f, 0.0f);
        corners[1] = VECTOR3(0.5f, -0.5f, 0.0f);
        corners[2] = VECTOR3(-0.5f, 0.5f, 0.0f);
        corners[3] = VECTOR3(-0.5f, -0.5f, 0.0f);
    }
    // On this and the later failure the out id is left as it was, so a caller reusing an id must
    // release the old piece first, as MakeSkins does.
    if (!desc.name || !*desc.name)
        return false;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* decals = registry ? registry->FindManager("DECAL") : nullptr;
    auto* decal = decals ? dynamic_cast<DECALRESOURCE*>(decals->GetResource(desc.name)) : nullptr;
    if (!decal)
        return false;
    out = decal->id;
    // The renderer reads the mask when it gathers the frame, so a new mask takes effect there.
    if (control && control->layer)
        decal->SetLayerMask(uint32_t(control->layer->renderMask));
    decal->SetSpecific(desc.value);
    if (activate)
        decal->SetActive(true);
    return true;
}

void GUICONTROL::ApplyToCaption(GUICONTROL* control, const SAFEID& captionId, const VECTOR2& size,
                                const VECTOR2& boxScale, float orientationOffset, float opacityFactor,
                                int32_t zSortOffset)
{
    auto* caption = dynamic_cast<TEXTRESOURCE*>(ResolveCopy(captionId));
    if (!caption || !control)
        return;
    const uint32_t changed = control->dirty;
    // The text's scale and its box are set apart: size scales the letters, boxScale the area they
    // are laid out in, both as fractions of the control's absolute size.
    if (changed & CHANGED_SIZE) {
        const VECTOR2& abs = control->GetAbsSize();
        caption->SetScale(size.x * abs.x, size.y * abs.y, 1.0f);
        caption->SetTextBox(abs.x * boxScale.x, abs.y * boxScale.y);
    }
    if (changed & (CHANGED_SCREENPOS | CHANGED_ORIENTATION)) {
        // The caption sits at the control's own position and takes no offset, unlike a decal.
        const VECTOR2& p = control->GetAbsScreenPos();
        caption->SetScreenPosition(p.x, p.y);
    }
    if (changed & CHANGED_ZSORT)
        caption->SetZSort(int32_t(uint32_t(zSortOffset) + uint32_t(control->GetAbsZSort())));
    if (changed & CHANGED_OPACITY)
        caption->SetOpacity(control->GetAbsOpacity() * opacityFactor);
    if (changed & CHANGED_ORIENTATION)
        caption->SetAngles(control->GetAbsOrientation() + orientationOffset, 0.0f, 0.0f);
}

// Finds the live copy behind a handle. A copy's id gives that copy, a template's id gives the
// first of its copies in use, and an id of another kind gives null.
RESOURCE* GUICONTROL::ResolveCopy(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return nullptr;
    if (id.type == SAFEID_RESOURCE)
        return registry->GetResourceById(id);
    if (id.type == SAFEID_RESOURCEMASTER)
        if (RESOURCEMASTER* master = registry->GetMasterById(id))
            return master->firstInUse;
    return nullptr;
}

// Pieces are the decals a control draws itself with, held by handle so that a copy deleted
// elsewhere is noticed.
DECALRESOURCE* GUICONTROL::Piece(const SAFEID& id)
{
    // An unset id, a deleted decal and a resource of another kind all give null, which lets the
    // helpers below do nothing instead of failing.
    return id.IsSet() ? dynamic_cast<DECALRESOURCE*>(ResolveCopy(id)) : nullptr;
}

void GUICONTROL::ShowPiece(const SAFEID& id, bool on)
{
    if (DECALRESOURCE* piece = Piece(id))
        piece->SetActive(on);
}

void GUICONTROL::ReleasePiece(SAFEID& id)
{
    if (DECALRESOURCE* piece = Piece(id))
        piece->Release();
    // Reset even when the decal is already gone, so a second release finds an unset id and does
    // nothing.
    id.Reset();
}

TEXTRESOURCE* GUICONTROL::CaptionOf(const SAFEID& id)
{
    return id.IsSet() ? dynamic_cast<TEXTRESOURCE*>(ResolveCopy(id)) : nullptr;
}

void GUICONTROL::ReleaseCaption(SAFEID& id)
{
    if (TEXTRESOURCE* c = CaptionOf(id))
        c->Release();
    id.Reset();
}

// The array must hold four corners, in the same order as the defaults of CreateControlDecal.
void GUICONTROL::SetPieceCorners(const SAFEID& id, const VECTOR3* corners)
{
    if (DECALRESOURCE* piece = Piece(id))
        piece->SetQuadCorners(corners[0], corners[1], corners[2], corners[3]);
}

// Converts four screen points into quad corners of a piece. ActualizeSkins scales a piece by the
// absolute size times CtrlSize: AbsToRelScreenPos divides by the first and the loop by the second.
// The signs flip because the quad's axes run against the screen's: with CtrlSize (0.5, 0.5), the
// relative point (0.25, -0.25) becomes the corner (-0.5, 0.5).
void GUICONTROL::ScreenPointsToCorners(const VECTOR2* points, VECTOR3* corners)
{
    const VECTOR2 c = Template() ? Template()->ctrlSize : VECTOR2(1.0f, 1.0f);
    for (int i = 0; i < 4; ++i) {
        const VECTOR2 l = AbsToRelScreenPos(points[i]);
        // A zero CtrlSize side has no extent: its corners collapse instead of turning infinite.
        corners[i] = VECTOR3(c.x != 0.0f ? -l.x / c.x : 0.0f, c.y != 0.0f ? -l.y / c.y : 0.0f, 0.0f);
    }
}

void GUICONTROL::CornerArgs(const CMDARGS& args, VECTOR3* corners)
{
    // Script arguments count from 1, so corner 0 is read from argument 1 and corner 3 from
    // argument 4.
    for (uint32_t i = 0; i < 4; ++i)
        args.GetV3Arg(i + 1, corners[i]);
}

void GUICONTROL::ReplacePiece(GUICONTROL* control, SAFEID& piece, const TEXTUREVALUE& value, const VECTOR3* corners)
{
    // The old piece goes first whatever follows, so an empty name or a failed lookup leaves the
    // control with no piece and an unset id.
    ReleasePiece(piece);
    // Pieces live between Init and CloseControl; before that the value is only stored.
    if (value.name.Empty() || (control && (!control->id.IsSet() || control->Closed())))
        return;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* decals = registry ? registry->FindManager("DECAL") : nullptr;
    auto* decal = decals ? dynamic_cast<DECALRESOURCE*>(decals->GetResource(value.name.CStr())) : nullptr;
    if (!decal)
        return;
    piece = decal->id;
    if (control && control->layer)
        decal->SetLayerMask(uint32_t(control->layer->renderMask));
    decal->SetActive(true);
    // With null corners the decal keeps the quad it came with.
    if (corners)
        decal->SetQuadCorners(corners[0], corners[1], corners[2], corners[3]);
    decal->SetSpecific(value.frame);
    if (control) {
        // The new decal knows nothing of the control's placement, so every value is marked as
        // changed and sent at once rather than at the next update.
        control->InvalidateAll();
        control->Actualize();
    }
}

// Copies at most 511 units and then ends the text, so dst must have room for 512. A longer text is
// cut, and a null source gives an empty one.
void GUICONTROL::CopyText512(char16_t* dst, const char16_t* src)
{
    uint32_t n = 0;
    for (; src && n < 511 && src[n]; ++n)
        dst[n] = src[n];
    dst[n] = 0;
}

void GUICONTROL::MakeSkins(const TEXTUREVALUE& texture, const TEXTUREVALUE& rolloverTexture, SAFEID& backgroundPiece,
                           VECTOR3* backgroundCorners, SAFEID& rolloverPiece, VECTOR3* rolloverCorners)
{
    // Both are released before the new decals are made, since CreateControlDecal would overwrite
    // the ids and the old decals could no longer be reached through them.
    ReleasePiece(backgroundPiece);
    ReleasePiece(rolloverPiece);
    // The background starts active and the rollover does not, which is the state ShowRollover
    // gives when the pointer is away. Both corner arrays are reset to the full quad here.
    CreateControlDecal(this, backgroundPiece, DECALDESC{texture.name.CStr(), texture.frame}, true, backgroundCorners);
    CreateControlDecal(this, rolloverPiece, DECALDESC{rolloverTexture.name.CStr(), rolloverTexture.frame}, false,
                       rolloverCorners);
    SetPieceCorners(backgroundPiece, backgroundCorners);
    SetPieceCorners(rolloverPiece, rolloverCorners);
}

void GUICONTROL::ShowRollover(const SAFEID& backgroundPiece, const SAFEID& rolloverPiece, bool over)
{
    ShowPiece(rolloverPiece, over);
    ShowPiece(backgroundPiece, !over);
}

void GUICONTROL::StorePieceCorners(VECTOR3* stored, const SAFEID& piece, const VECTOR3* corners)
{
    // Stored first and without looking for the piece, so the corners are kept even when there is
    // no decal to receive them.
    for (int i = 0; i < 4; ++i)
        stored[i] = corners[i];
    SetPieceCorners(piece, stored);
}

// Places the two skins and the caption with z offsets 0, 1 and 2, so a control at 10 puts them at
// 10, 11 and 12. A null textSize means there is no caption to place.
void GUICONTROL::ActualizeSkins(const SAFEID& backgroundPiece, const SAFEID& rolloverPiece, const SAFEID& caption,
                                const VECTOR2* textSize, float textScale)
{
    const VECTOR2 ctrlSize = Template() ? Template()->ctrlSize : VECTOR2(1.0f, 1.0f);
    ApplyToDecal(this, backgroundPiece, VECTOR2(0.0f, 0.0f), ctrlSize, 0.0f, 1.0f, 0);
    ApplyToDecal(this, rolloverPiece, VECTOR2(0.0f, 0.0f), ctrlSize, 0.0f, 1.0f, 1);
    if (textSize)
        ApplyToCaption(this, caption, VECTOR2(textSize->x * textScale, textSize->y * textScale), ctrlSize, 0.0f, 1.0f,
                       2);
    // Cleared only after the last piece has read the bits; doing it earlier would leave the later
    // pieces at their old placement.
    dirty &= ~CHANGED_ALL;
}

// Gives null when the registry is missing, the font name is empty or no such text resource is
// found, so callers must test the result before HoldCaption or StartCaption.
TEXTRESOURCE* GUICONTROL::NewCaption(const LITESTRING& font)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* fonts = registry && !font.Empty() ? registry->FindManager("TEXT") : nullptr;
    return fonts ? dynamic_cast<TEXTRESOURCE*>(fonts->GetResource(font.CStr())) : nullptr;
}

// Keeps the caption by handle, not by pointer, so CaptionOf can notice later that it has gone.
void GUICONTROL::HoldCaption(TEXTRESOURCE* c, SAFEID& caption)
{
    caption = c->id;
    c->SetRenderGroup(layer);
    if (layer)
        c->SetRenderMask(uint32_t(layer->renderMask));
}

void GUICONTROL::StartCaption(TEXTRESOURCE* c)
{
    c->SetLineSpacingFactor(1.0f);
    if (!c->Active())
        c->SetActive(true);
}

// Leaves text as it was when the manager is missing, the name is empty or the entry is unknown;
// otherwise the buffer must have room for 512 units.
void GUICONTROL::CopyLocalisedText(char16_t* text, const LITESTRING& unistring)
{
    if (UNISTRINGSMANAGER* strings = UNISTRINGSMANAGER::Instance())
        if (!unistring.Empty())
            if (auto* found = dynamic_cast<UNISTRINGSMASTER*>(strings->GetMaster(unistring.CStr())))
                CopyText512(text, found->GetText().CStr());
}

void GUICONTROL::SetCaptionText(char16_t* text, const SAFEID& caption, const char16_t* value, bool literal)
{
    // The control's own copy is updated even when there is no caption to show it.
    CopyText512(text, value);
    TEXTRESOURCE* c = CaptionOf(caption);
    if (!c)
        return;
    if (literal)
        c->SetLiteralText(text);
    else
        c->SetText(text);
    // ApplyToCaption sends the scale, text box and position only under these bits, so both are
    // marked before the new text is laid out.
    InvalidateScreenPos();
    InvalidateSize();
    Actualize();
}

void GUICONTROL::SetCaptionColor(RGB& textColor, const SAFEID& caption, RGB color)
{
    // Kept even without a caption, so the colour is there for one made later.
    textColor = color;
    if (TEXTRESOURCE* c = CaptionOf(caption))
        c->SetBaseColor(color);
}

void GUICONTROL::SetCaptionScale(float& textScale, float& lastTextScale, float scale)
{
    textScale = scale;
    // Marks the size only when the scale differs from the last one, so setting the same value
    // every frame costs nothing. There is no Actualize here: the new scale is picked up by the
    // next Update.
    if (scale != lastTextScale) {
        lastTextScale = scale;
        InvalidateSize();
    }
}

// ---- commands ----

void GUICONTROL::Close(SRESULT& result, const CMDARGS&)
{
    // Closing twice is harmless, and the script gets true both times.
    CloseControl();
    result.SetBool(true);
}

// Moves the pointer itself to the control's absolute position. Without an input object nothing
// moves, though the command still reports true.
void GUICONTROL::ForceMouseOver()
{
    if (INPUT* input = GetInput()) {
        const VECTOR2& p = GetAbsScreenPos();
        input->SetCursorNormalised(p.x, p.y);
    }
}

// A plain control can't take the cursor, so the request is logged and the script gets false.
bool GUICONTROL::ForceCursorOver()
{
    ERRORLOG::LogError("can't force a cursor over a control not clickable");
    return false;
}

void GUICONTROL::CmdForceMouseOver(SRESULT& result, const CMDARGS&)
{
    ForceMouseOver();
    result.SetBool(true);
}

void GUICONTROL::CmdForceCursorOver(SRESULT& result, const CMDARGS&) { result.SetBool(ForceCursorOver()); }

void GUICONTROL::ForceActualization(SRESULT& result, const CMDARGS&)
{
    MarkAllChanged();
    result.SetBool(true);
}

// The script gets either a string or, for a control without a template, the boolean false.
void GUICONTROL::GetMasterName(SRESULT& result, const CMDARGS&)
{
    if (m_template)
        result.SetString(m_template->ShortName());
    else
        result.SetBool(false);
}

// These reads may do work: a stale value is first computed up through the parents.
void GUICONTROL::CmdGetAbsScreenPos(SRESULT& result, const CMDARGS&) { result.SetV2(GetAbsScreenPos()); }
void GUICONTROL::CmdGetAbsSize(SRESULT& result, const CMDARGS&) { result.SetV2(GetAbsSize()); }
void GUICONTROL::CmdGetAbsOrientation(SRESULT& result, const CMDARGS&) { result.SetFloat(GetAbsOrientation()); }
void GUICONTROL::CmdGetAbsZSort(SRESULT& result, const CMDARGS&) { result.SetInt(GetAbsZSort()); }
void GUICONTROL::CmdGetAbsOpacity(SRESULT& result, const CMDARGS&) { result.SetFloat(GetAbsOpacity()); }

void GUICONTROL::CmdAbsToRelScreenPos(SRESULT& result, const CMDARGS& args)
{
    VECTOR2 p;
    args.GetV2Arg(1, p);
    result.SetV2(AbsToRelScreenPos(p));
}

void GUICONTROL::CmdAbsToRelSize(SRESULT& result, const CMDARGS& args)
{
    VECTOR2 s;
    args.GetV2Arg(1, s);
    result.SetV2(AbsToRelSize(s));
}

void GUICONTROL::CmdAbsToRelOrientation(SRESULT& result, const CMDARGS& args)
{
    // The 0 is what gets converted if GetFloatArg stores nothing.
    float v = 0.0f;
    args.GetFloatArg(1, v);
    result.SetFloat(AbsToRelOrientation(v));
}

void GUICONTROL::CmdAbsToRelZSort(SRESULT& result, const CMDARGS& args)
{
    int32_t v = 0;
    args.GetIntArg(1, v);
    result.SetInt(AbsToRelZSort(v));
}

void GUICONTROL::CmdAbsToRelOpacity(SRESULT& result, const CMDARGS& args)
{
    float v = 0.0f;
    args.GetFloatArg(1, v);
    result.SetFloat(AbsToRelOpacity(v));
}

} // namespace vossik
