// A control holding up to 32 children built from its template's entries.
// Holds the group's template (its entries, commands and tracks), the manager that keeps the base
// screen, and the group control: building its children from the entries, finding them by name,
// passing invalidations down the tree, and the script commands that add, replace and reload.
#include "gui/controls/GuiGroup.h"

#include "Resources/system/KeyFxPlayer.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/system/GuiInput.h"
#include "gui/system/GuiLayer.h"
#include "gui/base/TypeCast.h"
#include "platform/Assert.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace vossik {

namespace {

// A control kind the groups can build: the four-letter tag of its template manager and its factory.
struct CONTROLKIND {
    char tag[5];
    GUIGROUP::CONTROLFACTORY factory;
    uint32_t key; // the tag's four bytes as one word
};

// A four-character tag's bytes as one word, compared at once.
uint32_t TagKey(const char* tag)
{
    const auto* b = reinterpret_cast<const unsigned char*>(tag);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The groups build other groups from the start; every other kind registers itself at start-up.
std::vector<CONTROLKIND>& ControlKinds()
{
    static std::vector<CONTROLKIND> kinds{{"GGRP", &GUIGROUP::Create, TagKey("GGRP")}};
    return kinds;
}

// The key-effect player, or null when no manager with that tag is registered.
IKEYFXPLAYER* KeyFxPlayer()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<IKEYFXPLAYER*>(registry->FindManager("KYFX")) : nullptr;
}

} // namespace

// ---- template ----

ATTINFO GUIGROUPMASTER::s_attributes[] = {
    VSK_ATT(GUIGROUPMASTER, "TimeSpace", ATT_ENUM, GetTimeSpace, SetTimeSpace, 1, GUICONTROL::kTimeSpaceNames[0]),
    VSK_ATT(GUIGROUPMASTER, "OnActivateCommand", ATT_SCRIPT, GetOnActivateCommand, SetOnActivateCommand),
    VSK_ATT(GUIGROUPMASTER, "OnDeactivateCommand", ATT_SCRIPT, GetOnDeactivateCommand, SetOnDeactivateCommand),
    VSK_ATT(GUIGROUPMASTER, "OnStepCommand", ATT_SCRIPT, GetOnStepCommand, SetOnStepCommand),
    VSK_ATT(GUIGROUPMASTER, "RandomResource", ATT_BOOL, GetRandomResource, SetRandomResource),
    VSK_ATT(GUIGROUPMASTER, "Cursor", ATT_STRING, GetCursor, SetCursor),
    VSK_ATT(GUIGROUPMASTER, "Control", ATT_STRING, GetControl, SetControl, GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "ControlPos", ATT_V2, GetControlPos, SetControlPos, GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "ControlSize", ATT_V2, GetControlSize, SetControlSize, GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "ControlOrientation", ATT_FLOAT, GetControlOrientation, SetControlOrientation,
            GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "ControlName", ATT_STRING, GetControlName, SetControlName, GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "ControlZSort", ATT_INT, GetControlZSort, SetControlZSort, GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "ControlOpacity", ATT_FLOAT, GetControlOpacity, SetControlOpacity,
            GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "ControlVisible", ATT_BOOL, GetControlVisible, SetControlVisible,
            GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "ControlEnabled", ATT_BOOL, GetControlEnabled, SetControlEnabled,
            GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "ControlTrack", ATT_STRING, GetControlTrack, SetControlTrack, GUIGROUPMASTER::kMaxEntries),
    VSK_ATT(GUIGROUPMASTER, "GroupCommand", ATT_SCRIPT, GetGroupCommand, SetGroupCommand, GUIGROUPMASTER::kMaxCommands),
    VSK_ATT(GUIGROUPMASTER, "Track", ATT_STRING, GetTrack, SetTrack),
    ATTINFO{},
};

const GUIGROUPMASTER::ENTRY& GUIGROUPMASTER::Entry(int32_t i) const
{
    static const ENTRY kDefault;
    return i >= 0 && i < int32_t(m_entries.size()) ? m_entries[size_t(i)] : kDefault;
}

int32_t GUIGROUPMASTER::FilledEntries() const
{
    return int32_t(std::count_if(m_entries.begin(), m_entries.end(), [](const ENTRY& e) { return !e.control.Empty(); }));
}

GUIGROUPMASTER::ENTRY* GUIGROUPMASTER::Grow(int32_t i)
{
    if (i < 0 || i >= kMaxEntries)
        return nullptr;
    // Whole blocks at a time: a template's keys arrive one index at a time.
    if (i >= int32_t(m_entries.size()))
        m_entries.resize(size_t(std::min(kMaxEntries, (i / kEntryBlock + 1) * kEntryBlock)));
    return &m_entries[size_t(i)];
}

// The track plays again at the next update once changed (PlayTracks clears the mark).
void GUIGROUPMASTER::SetTrack(const LITESTRING& s)
{
    track.Assign(s.CStr());
    trackChanged = 1;
}

void GUIGROUPMASTER::SetControl(int32_t i, const LITESTRING& s)
{
    if (ENTRY* e = Grow(i))
        e->control.Assign(s.CStr());
}

void GUIGROUPMASTER::SetControlPos(int32_t i, const VECTOR2& v)
{
    if (ENTRY* e = Grow(i))
        e->position = v;
}

void GUIGROUPMASTER::SetControlSize(int32_t i, const VECTOR2& v)
{
    if (ENTRY* e = Grow(i))
        e->size = v;
}

void GUIGROUPMASTER::SetControlOrientation(int32_t i, float v)
{
    if (ENTRY* e = Grow(i))
        e->orientation = v;
}

void GUIGROUPMASTER::SetControlName(int32_t i, const LITESTRING& s)
{
    if (ENTRY* e = Grow(i))
        e->name.Assign(s.CStr());
}

void GUIGROUPMASTER::SetControlZSort(int32_t i, int32_t v)
{
    if (ENTRY* e = Grow(i))
        e->zSort = v;
}

void GUIGROUPMASTER::SetControlOpacity(int32_t i, float v)
{
    if (ENTRY* e = Grow(i))
        e->opacity = v;
}

void GUIGROUPMASTER::SetControlVisible(int32_t i, bool on)
{
    if (ENTRY* e = Grow(i))
        e->flags = on ? (e->flags | ENTRY_VISIBLE) : (e->flags & ~ENTRY_VISIBLE);
}

void GUIGROUPMASTER::SetControlEnabled(int32_t i, bool on)
{
    if (ENTRY* e = Grow(i))
        e->flags = on ? (e->flags | ENTRY_ENABLED) : (e->flags & ~ENTRY_ENABLED);
}

void GUIGROUPMASTER::SetControlTrack(int32_t i, const LITESTRING& s)
{
    if (ENTRY* e = Grow(i)) {
        e->track.Assign(s.CStr());
        controlTracksChanged = 1;
    }
}

// The list grows only as far as the highest command set (four at most).
void GUIGROUPMASTER::SetGroupCommand(int32_t i, const SCRIPTVALUE& s)
{
    if (i < 0 || i >= kMaxCommands)
        return;
    if (i >= int32_t(m_commands.size()))
        m_commands.resize(size_t(i + 1));
    m_commands[size_t(i)].Assign(s);
}

const SCRIPTVALUE& GUIGROUPMASTER::GetGroupCommand(int32_t i) const
{
    return i >= 0 && i < int32_t(m_commands.size()) ? m_commands[size_t(i)] : EmptyScriptValue();
}

// Copies the template's values through the setters, so the entry blocks grow as on a load.
bool GUIGROUPMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<GUIGROUPMASTER*>(other);
    if (!source || !GUICLICKABLEMASTER::CopyFrom(other))
        return false;
    SetTimeSpace(source->timeSpace);
    SetOnActivateCommand(source->onActivate);
    SetOnDeactivateCommand(source->onDeactivate);
    SetOnStepCommand(source->onStep);
    SetRandomResource(source->randomResource != 0);
    SetCursor(source->cursorName);
    for (int32_t i = 0; i < source->EntryCount(); ++i) {
        const ENTRY& e = source->Entry(i);
        SetControl(i, e.control);
        SetControlPos(i, e.position);
        SetControlSize(i, e.size);
        SetControlOrientation(i, e.orientation);
        SetControlName(i, e.name);
        SetControlZSort(i, e.zSort);
        SetControlOpacity(i, e.opacity);
        SetControlVisible(i, (e.flags & ENTRY_VISIBLE) != 0);
        SetControlEnabled(i, (e.flags & ENTRY_ENABLED) != 0);
        SetControlTrack(i, e.track);
    }
    for (int32_t i = 0; i < int32_t(source->m_commands.size()); ++i)
        SetGroupCommand(i, source->m_commands[size_t(i)]);
    SetTrack(source->track);
    return true;
}

// ---- manager ----

// Runs after every template file of the kind has been read.
void GUIGROUPMANAGER::OnLoaded()
{
    RESOURCEMANAGER::OnLoaded();
    EnsureBaseScreen();
}

// The base screen exists even when no template file defines it: made empty then.
void GUIGROUPMANAGER::EnsureBaseScreen()
{
    if (FindMaster(kBaseScreen))
        return;
    if (!CreateAndAddMaster(kBaseScreen))
        ERRORLOG::LogError("could not create default base guigroup!");
}

GUIGROUPMANAGER* GUIGROUPMANAGER::Find()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<GUIGROUPMANAGER*>(registry->FindManager("GGRP")) : nullptr;
}

// ---- group ----

#define VSK_GROUPCMD(Name, Method, Min, Max)                                                                           \
    CMDINFO { Name, 0, (Min), (Max), &CmdThunk<GUIGROUP, &GUIGROUP::Method> }

CMDINFO GUIGROUP::s_commands[] = {
    VSK_GROUPCMD("AddControl", CmdAddControl, 4, 6),
    VSK_GROUPCMD("ReplaceControl", CmdReplaceControl, 2, 2),
    VSK_GROUPCMD("CloseControl", CmdCloseControl, 1, 1),
    VSK_GROUPCMD("ReloadControl", CmdReloadControl, 1, 1),
    VSK_GROUPCMD("RunCmd", CmdRunCmd, 1, 1),
    VSK_GROUPCMD("EvalCmd", CmdEvalCmd, 1, 1),
    VSK_GROUPCMD("OverrideControl", CmdOverrideControl, 2, 2),
    VSK_GROUPCMD("RandomReload", CmdRandomReload, 0, 0),
    VSK_GROUPCMD("HasControl", CmdHasControl, 1, 1),
    VSK_GROUPCMD("PauseKeyFx", CmdPauseKeyFx, 0, 0),
    VSK_GROUPCMD("PlayKeyFx", CmdPlayKeyFx, 0, 0),
    VSK_GROUPCMD("StopKeyFx", CmdStopKeyFx, 0, 0),
    VSK_GROUPCMD("ForceClick", CmdForceClick, 0, 0),
    CMDINFO{},
};

#undef VSK_GROUPCMD

// The cursor named by the template is looked up once, at construction; a missing one leaves the
// control's default cursor.
GUIGROUP::GUIGROUP(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
    : GUICLICKABLE(master, templateId, parent, layer)
{
    if (auto* t = dynamic_cast<GUIGROUPMASTER*>(master))
        if (CURSORMASTER* named = CURSORMANAGER::FindCursor(t->cursorName.CStr()))
            cursor = named;
}

GUIGROUP::~GUIGROUP() = default;

GUICONTROL* GUIGROUP::Create(GUICONTROLMASTER* master, const SAFEID& templateId, GUICONTROL* parent, GUILAYER* layer)
{
    return dynamic_cast<GUIGROUPMASTER*>(master) ? new GUIGROUP(master, templateId, parent, layer) : nullptr;
}

void GUIGROUP::RegisterControlKind(const char* tag, CONTROLFACTORY factory)
{
    if (!tag || std::strlen(tag) != 4)
        return;
    // A tag registered again gets the new factory.
    for (CONTROLKIND& kind : ControlKinds())
        if (std::strcmp(kind.tag, tag) == 0) {
            kind.factory = factory;
            return;
        }
    CONTROLKIND kind{};
    std::memcpy(kind.tag, tag, 5);
    kind.factory = factory;
    kind.key = TagKey(tag);
    ControlKinds().push_back(kind);
}

GUIGROUPMASTER* GUIGROUP::GroupTemplate() const
{
    return static_cast<GUIGROUPMASTER*>(Template());
}

CMDBASE* GUIGROUP::FindObjectInMyContext(const char* name)
{
    if (name && std::strcmp(name, "cursor") == 0)
        return CURSORMANAGER::FindCursor(GroupTemplate()->cursorName.CStr());
    return FindControl(name);
}

GUICONTROL* GUIGROUP::FindControl(const char* name) const
{
    if (!name)
        return nullptr;
    for (GUICONTROL* child : UsedSlots())
        if (child && !child->Closed() && strcasecmp(child->GetName(), name) == 0)
            return child;
    return nullptr;
}

GUICONTROL* GUIGROUP::FindControlExact(const char* name) const
{
    if (!name)
        return nullptr;
    for (GUICONTROL* child : UsedSlots())
        if (child && !child->Closed() && std::strcmp(child->GetName(), name) == 0)
            return child;
    return nullptr;
}

// Depth first: a child's whole subtree is searched before its next sibling.
GUICONTROL* GUIGROUP::FindControlRecursive(const char* name) const
{
    if (!name)
        return nullptr;
    for (GUICONTROL* child : UsedSlots()) {
        if (!child || child->Closed())
            continue;
        if (strcasecmp(child->GetName(), name) == 0)
            return child;
        if (GUIGROUP* group = child->AsGroup())
            if (GUICONTROL* found = group->FindControlRecursive(name))
                return found;
    }
    return nullptr;
}

GUICONTROL* GUIGROUP::AddChild(const SAFEID& templateId, int32_t slot)
{
    if (!templateId.IsSet())
        return nullptr;
    if (slot < 0 || slot >= kMaxChildren) {
        ERRORLOG::LogError("GUIGROUP::AddControl - Invalid slot");
        return nullptr;
    }
    RESOURCES* registry = RESOURCES::Instance();
    auto* master = registry ? CastByType<GUICONTROLMASTER>(registry->GetMasterById(templateId)) : nullptr;
    if (!master) {
        ERRORLOG::LogError("GUIGROUP::AddControl - Tried to create invalid control");
        return nullptr;
    }
    const char* tag = master->manager ? master->manager->GetTypeCode() : "";
    CONTROLFACTORY factory = nullptr;
    // Registered tags are exactly four characters, so only a four-character tag can match, and
    // its four bytes are compared at once (every control built asks, of every kind registered).
    if (tag && std::strlen(tag) == 4) {
        const uint32_t key = TagKey(tag);
        for (const CONTROLKIND& kind : ControlKinds())
            if (kind.key == key)
                factory = kind.factory;
    }
    if (!factory)
        return nullptr; // a kind the groups do not build
    GUICONTROL* child = factory(master, templateId, this, layer);
    if (!child) {
        ERRORLOG::LogError("GUIGROUP::AddControl - Tried to create invalid control!");
        return nullptr;
    }
    // A slot holds one control: its old one closes. childCount is the highest slot used plus
    // one; the free slots below it are filled first (AddControlFromTemplate).
    if (children[slot])
        children[slot]->CloseControl();
    children[slot] = child;
    childCount = std::max(childCount, slot + 1);
    VSK_ASSERT(Validate(), "a group's child slots are broken after an add");
    child->SetTimeSpace(timeSpace);
    child->slotIndex = slot;
    child->OnCreate();
    return child;
}

GUICONTROL* GUIGROUP::AddControlFromTemplate(const SAFEID& templateId)
{
    int32_t slot = childCount;
    for (int32_t i = 0; i < childCount; ++i)
        if (!children[i]) {
            slot = i;
            break;
        }
    if (slot >= kMaxChildren) {
        ERRORLOG::LogError("GUIGROUP::AddControl - Max controls reached!");
        return nullptr;
    }
    return AddChild(templateId, slot);
}

GUICONTROL* GUIGROUP::CreateControlFromTemplate(const char* reference)
{
    return AddControlFromTemplate(FindControlTemplate(reference));
}

GUICONTROL* GUIGROUP::AddNewControl(const char* reference, const char* name, const VECTOR2& position,
                                    const VECTOR2& size, float opacity, int32_t zSort)
{
    GUICONTROL* child = CreateControlFromTemplate(reference);
    if (!child) {
        ERRORLOG::LogError("GUIGROUP::AddNewControl - Could not add control %s (%s) to %s", name ? name : "",
                           reference ? reference : "", GetName());
        return nullptr;
    }
    child->SetName(name ? name : "");
    child->SetRelZSort(zSort);
    child->SetRelOpacity(opacity);
    child->SetRelSize(size);
    child->SetRelScreenPos(position);
    child->Init();
    return child;
}

GUICONTROL* GUIGROUP::AddNewControl(const SAFEID& templateId, const char* name, const VECTOR2& position,
                                    float opacity, int32_t zSort)
{
    GUICONTROL* child = AddControlFromTemplate(templateId);
    if (!child) {
        ERRORLOG::LogError("GUIGROUP::AddNewControl - Could not add control %s to %s", name ? name : "", GetName());
        return nullptr;
    }
    child->SetName(name ? name : "");
    child->SetRelZSort(zSort);
    child->SetRelOpacity(opacity);
    child->SetRelSize(VECTOR2(1.0f, 1.0f));
    child->SetRelScreenPos(position);
    child->Init();
    return child;
}

// Replaces a named child with a control built from another template.
bool GUIGROUP::ReplaceControlByName(const char* name, const char* reference)
{
    GUICONTROL* old = FindControlExact(name);
    if (!old) {
        ERRORLOG::LogError("Could not find control %s that should be replaced", name ? name : "");
        return false;
    }
    GUICONTROL* fresh = CreateControlFromTemplate(reference);
    if (!fresh) {
        ERRORLOG::LogError("Could not add control to replace %s %s", name ? name : "", reference ? reference : "");
        return false;
    }
    // The new control takes the old one's state and name before the old one closes, so the
    // scripts that name it find the new one from now on.
    fresh->CopyFrom(old);
    fresh->SetName(old->GetName());
    old->CloseControl();
    fresh->Init();
    fresh->MarkAllChanged();
    return true;
}

void GUIGROUP::RemoveChild(GUICONTROL* child)
{
    if (!child->Closed()) {
        ERRORLOG::LogError("You are trying to remove a control which has not been destroyed yet");
        return;
    }
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i] == child)
            children[i] = nullptr;
    VSK_ASSERT(Validate(), "a group's child slots are broken after a removal");
}

bool GUIGROUP::Validate(const char** why) const
{
    const char* fault = nullptr;
    if (childCount < 0 || childCount > kMaxChildren)
        fault = "the used slots run outside the group";
    for (int32_t i = std::max(childCount, 0); i < kMaxChildren && !fault; ++i)
        if (children[i])
            fault = "a slot above the used ones holds a child";
    for (int32_t i = 0; i < childCount && !fault; ++i) {
        const GUICONTROL* child = children[i];
        if (!child)
            continue;
        if (child->Parent() != this)
            fault = "a child names another parent";
        else if (child->Closed())
            fault = "a closed child holds its slot";
        for (int32_t j = 0; j < i && !fault; ++j)
            if (children[j] == child)
                fault = "a child sits in two slots";
    }
    if (why)
        *why = fault;
    return !fault;
}

// ---- building ----

bool GUIGROUP::IsAncestorTemplate(const SAFEID& id) const
{
    for (const GUICONTROL* c = this; c; c = c->Parent())
        if (c->templateId == id)
            return true;
    return false;
}

void GUIGROUP::SetUpFromEntry(GUICONTROL* child, int32_t entry, bool init)
{
    const GUIGROUPMASTER::ENTRY& e = GroupTemplate()->Entry(entry);
    child->SetEnabled((e.flags & GUIGROUPMASTER::ENTRY_ENABLED) != 0);
    child->SetVisible((e.flags & GUIGROUPMASTER::ENTRY_VISIBLE) != 0);
    child->SetName(e.name.CStr());
    child->SetRelScreenPos(e.position);
    child->SetRelSize(e.size);
    child->SetRelZSort(e.zSort);
    child->SetRelOpacity(e.opacity);
    child->SetRelOrientation(e.orientation);
    child->slotIndex = entry;
    if (init && !child->id.IsSet())
        child->Init();
}

GUICONTROL* GUIGROUP::BuildEntry(int32_t entry)
{
    const char* reference = GroupTemplate()->Entry(entry).control.CStr();
    const SAFEID templateId = FindControlTemplate(reference);
    // A group listing its own template, or an ancestor's, would build itself without end.
    if (templateId.IsSet() && IsAncestorTemplate(templateId)) {
        ERRORLOG::LogError("GUIGROUP::Init - recursive group template %s", reference);
        return nullptr;
    }
    GUICONTROL* child = AddControlFromTemplate(templateId);
    if (!child) {
        ERRORLOG::LogError("Control not found %s", reference);
        return nullptr;
    }
    SetUpFromEntry(child, entry, true);
    return child;
}

GUICONTROL* GUIGROUP::ChildOfEntry(int32_t entry) const
{
    for (GUICONTROL* child : UsedSlots())
        if (child && !child->Closed() && child->slotIndex == entry)
            return child;
    return nullptr;
}

int32_t GUIGROUP::NthFilledEntry(int32_t r) const
{
    GUIGROUPMASTER* t = GroupTemplate();
    for (int32_t i = 0; i < t->EntryCount(); ++i)
        if (!t->Entry(i).control.Empty() && r-- == 0)
            return i;
    return -1;
}

void GUIGROUP::Init()
{
    GUICLICKABLE::Init();
    GUIGROUPMASTER* t = GroupTemplate();
    SetTimeSpace(t->timeSpace);
    // A group builds every filled entry, or with RandomResource one of them drawn evenly.
    if (!t->randomResource) {
        for (int32_t i = 0; i < t->EntryCount(); ++i)
            if (!t->Entry(i).control.Empty())
                BuildEntry(i);
        return;
    }
    const int32_t n = t->FilledEntries();
    // Random15 gives 0 to 32767, so r stays below n.
    const int32_t r = n < 2 ? 0 : int32_t(float(Random15()) / 32768.0f * float(n));
    const int32_t entry = NthFilledEntry(r);
    if (entry < 0)
        return;
    if (GUICONTROL* child = BuildEntry(entry)) {
        randomChild = child->id;
        randomEntry = entry;
    }
}

// Replaces the random child with another entry drawn evenly; drawing the shown one again keeps it.
// False only when the group has fewer than two entries to choose from.
bool GUIGROUP::RandomReloadChild()
{
    const int32_t n = GroupTemplate()->FilledEntries();
    if (n < 2)
        return false;
    // Over all n entries: drawing over n - 1 would never pick the last one.
    const int32_t r = int32_t(float(Random15()) / 32768.0f * float(n));
    const int32_t entry = NthFilledEntry(r);
    if (entry < 0 || entry == randomEntry)
        return true;
    const SAFEID templateId = FindControlTemplate(GroupTemplate()->Entry(entry).control.CStr());
    if (IsAncestorTemplate(templateId)) {
        ERRORLOG::LogError("GUIGROUP::Init - recursive group template %s", GroupTemplate()->Entry(entry).control.CStr());
        return true;
    }
    GUICONTROL* child = AddControlFromTemplate(templateId);
    if (!child) {
        ERRORLOG::LogError("Control not found %s", GroupTemplate()->Entry(entry).control.CStr());
        return true;
    }
    SetUpFromEntry(child, entry, false);
    // The new child is built before the old one closes: the group always shows one.
    if (GUI* gui = GUI::Instance())
        gui->CloseControlById(randomChild);
    if (!child->id.IsSet())
        child->Init();
    randomChild = child->id;
    randomEntry = entry;
    return true;
}

// ---- frame ----

// A group's frame runs its whole subtree.
void GUIGROUP::Update()
{
    GUIGROUPMASTER* t = GroupTemplate();
    // Order: the activation script on the first update, the children, the step script, the
    // behaviours, then the group's own stale values and its tracks.
    if (!activated) {
        activated = 1;
        RunControlScript(t->onActivate, id);
    }
    for (GUICONTROL* child : UsedSlots())
        if (child && !child->Closed())
            child->Update();
    if (!t->onStep.IsEmpty()) {
        if (g_CmdMgr && !g_CmdMgr->GetInterpreter(t->onStep.scriptType))
            ERRORLOG::LogError("missing interpreter for type %d", t->onStep.scriptType);
        else
            RunControlScript(t->onStep, id);
    }
    UpdateBehaviors(this, TimeStep());
    if (dirty)
        Actualize();
    PlayTracks();
}

// Plays the group's track on its own id and each member's track on its child, numbered k among
// the entries with a track, so a key effect can offset its members.
void GUIGROUP::PlayTracks()
{
    GUIGROUPMASTER* t = GroupTemplate();
    IKEYFXPLAYER* player = nullptr;
    // A track starts once per change of the template's track, and only while none plays; the
    // members' tracks are numbered among the entries that have one.
    if (t->trackChanged && !trackFx.IsSet()) {
        t->trackChanged = 0;
        if (!t->track.Empty() && (player = KeyFxPlayer()))
            trackFx = player->PlayKeyFx(t->track.CStr(), id, 0);
    }
    if (!t->controlTracksChanged)
        return;
    t->controlTracksChanged = 0;
    if (!player)
        player = KeyFxPlayer();
    int32_t k = 0;
    for (int32_t i = 0; i < t->EntryCount(); ++i) {
        const GUIGROUPMASTER::ENTRY& e = t->Entry(i);
        if (e.track.Empty())
            continue;
        GUICONTROL* child = ChildOfEntry(i);
        if (player && !e.control.Empty() && child && child->id.IsSet() && player->HasKeyFx(e.track.CStr()))
            controlTrackFx = player->PlayMemberKeyFx(e.track.CStr(), child->id, k);
        ++k;
    }
}

void GUIGROUP::CloseControl()
{
    if (Closed())
        return;
    if (activated)
        RunControlScript(GroupTemplate()->onDeactivate, id);
    for (GUICONTROL* child : UsedSlots())
        if (child)
            child->CloseControl();
    SetEnabled(false);
    GUICLICKABLE::CloseControl();
}

// ---- invalidation through the tree ----

// Passes one kind of invalidation down to every child, each of which passes it to its own; a
// size or orientation change also moves the children's screen positions. The child actualises
// at once so a tree is consistent before the next draw.
void GUIGROUP::InvalidateChildren(uint32_t kind)
{
    for (GUICONTROL* child : UsedSlots()) {
        if (!child)
            continue;
        switch (kind) {
        case STALE_SCREENPOS: child->InvalidateScreenPos(); break;
        case STALE_SIZE: child->InvalidateScreenPos(); child->InvalidateSize(); break;
        case STALE_ORIENTATION: child->InvalidateScreenPos(); child->InvalidateOrientation(); break;
        case STALE_ZSORT: child->InvalidateZSort(); break;
        case STALE_OPACITY: child->InvalidateOpacity(); break;
        // A child's visibility or enablement also decides whether it takes clicks.
        case STALE_VISIBLE:
            child->InvalidateVisibility();
            child->InvalidateOpacity();
            if (GUICLICKABLE* clickable = child->AsClickable())
                clickable->UpdateClickableState();
            continue;
        case STALE_ENABLED:
            child->InvalidateEnabled();
            if (GUICLICKABLE* clickable = child->AsClickable())
                clickable->UpdateClickableState();
            continue;
        default: child->InvalidateAll(); break;
        }
        child->Actualize();
    }
}

// Each stale mark of a group spreads to its children.
void GUIGROUP::InvalidateScreenPos()
{
    GUICONTROL::InvalidateScreenPos();
    InvalidateChildren(STALE_SCREENPOS);
}

void GUIGROUP::InvalidateSize()
{
    GUICONTROL::InvalidateSize();
    InvalidateChildren(STALE_SIZE);
}

void GUIGROUP::InvalidateOrientation()
{
    GUICONTROL::InvalidateOrientation();
    InvalidateChildren(STALE_ORIENTATION);
}

void GUIGROUP::InvalidateZSort()
{
    GUICONTROL::InvalidateZSort();
    InvalidateChildren(STALE_ZSORT);
}

void GUIGROUP::InvalidateOpacity()
{
    GUICONTROL::InvalidateOpacity();
    InvalidateChildren(STALE_OPACITY);
}

void GUIGROUP::InvalidateVisibility()
{
    GUICONTROL::InvalidateVisibility();
    InvalidateChildren(STALE_VISIBLE);
}

void GUIGROUP::InvalidateEnabled()
{
    GUICONTROL::InvalidateEnabled();
    InvalidateChildren(STALE_ENABLED);
}

void GUIGROUP::InvalidateAll()
{
    GUICONTROL::InvalidateAll();
    InvalidateChildren(DIRTY_ALL);
}

// Marks the whole subtree changed, for a control that takes another's place.
void GUIGROUP::MarkAllChanged()
{
    GUICONTROL::InvalidateAll();
    Actualize();
    for (GUICONTROL* child : UsedSlots())
        if (child)
            child->MarkAllChanged();
}

// ---- commands ----

// Clicks whatever the group's cursor hovers, as if the button had been pressed.
void GUIGROUP::CmdForceClick(SRESULT& result, const CMDARGS&)
{
    if (g_GuiInput)
        g_GuiInput->ClickHovered(cursor, false);
    result.SetBool(true);
}

void GUIGROUP::CmdAddControl(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    const char* reference = "";
    VECTOR2 position, size(1.0f, 1.0f);
    int32_t zSort = 0;
    float opacity = 1.0f;
    args.GetStringArg(1, name);
    args.GetStringArg(2, reference);
    args.GetV2Arg(3, position);
    args.GetIntArg(4, zSort);
    if (args.count > 5)
        args.GetFloatArg(5, opacity);
    if (args.count > 6)
        args.GetV2Arg(6, size);
    result.SetBool(AddNewControl(reference, name, position, size, opacity, zSort) != nullptr);
}

void GUIGROUP::CmdReplaceControl(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    const char* reference = "";
    args.GetStringArg(1, name);
    args.GetStringArg(2, reference);
    result.SetBool(ReplaceControlByName(name, reference));
}

void GUIGROUP::CmdCloseControl(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    if (GUICONTROL* child = FindControlExact(name))
        child->CloseControl();
    result.SetBool(true);
}

// Rebuilds a child from its own template, keeping its state and name; the old one closes
// before the new one is initialised.
void GUIGROUP::CmdReloadControl(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    GUICONTROL* old = FindControlExact(name);
    if (!old) {
        ERRORLOG::LogError("Could not find control %s that should be replaced", name);
        result.SetBool(false);
        return;
    }
    GUICONTROL* fresh = AddControlFromTemplate(old->templateId);
    if (!fresh) {
        ERRORLOG::LogError("Could not add control to reload %s", name);
        result.SetBool(false);
        return;
    }
    fresh->CopyFrom(old);
    fresh->SetName(old->GetName());
    old->CloseControl();
    fresh->Init();
    result.SetBool(true);
}

SCRIPTVALUE* GUIGROUP::CommandToRun(const CMDARGS& args)
{
    int32_t index = -1;
    args.GetIntArg(1, index);
    // Negative indexes are refused like those above 3.
    if (index < 0 || index >= GUIGROUPMASTER::kMaxCommands || !GetAbsVisible() || !GetAbsEnabled())
        return nullptr;
    const SCRIPTVALUE& script = GroupTemplate()->GetGroupCommand(index);
    if (script.IsEmpty())
        return nullptr;
    // A copy: the script may close this group and so release its template's last user.
    m_command.Assign(script);
    return &m_command;
}

void GUIGROUP::CmdRunCmd(SRESULT& result, const CMDARGS& args)
{
    SCRIPTVALUE* script = CommandToRun(args);
    result.SetBool(script && g_CmdMgr && g_CmdMgr->RunScript(*script, id));
}

void GUIGROUP::CmdEvalCmd(SRESULT& result, const CMDARGS& args)
{
    SCRIPTVALUE* script = CommandToRun(args);
    if (script && g_CmdMgr)
        g_CmdMgr->EvaluateScript(result, *script, id);
}

// Builds a template into a given slot, closing the control that held it.
void GUIGROUP::CmdOverrideControl(SRESULT& result, const CMDARGS& args)
{
    int32_t slot = -1;
    const char* reference = "";
    args.GetIntArg(1, slot);
    args.GetStringArg(2, reference);
    // Negative slots are refused like those above 31.
    if (slot < 0 || slot >= kMaxChildren) {
        ERRORLOG::LogError("GUIGROUP::OverrideControl - Invalid Slot");
        result.SetBool(false);
        return;
    }
    GUICONTROL* child = AddChild(FindControlTemplate(reference), slot);
    if (child)
        child->Init();
    result.SetBool(child != nullptr);
}

void GUIGROUP::CmdRandomReload(SRESULT& result, const CMDARGS&) { result.SetBool(RandomReloadChild()); }

void GUIGROUP::CmdHasControl(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    result.SetBool(FindControl(name) != nullptr);
}

// The key-effect commands act on both the group's track and the last member track started.
void GUIGROUP::CmdPauseKeyFx(SRESULT& result, const CMDARGS&)
{
    if (IKEYFXPLAYER* player = KeyFxPlayer()) {
        player->PauseEffect(trackFx);
        player->PauseEffect(controlTrackFx);
    }
    result.SetBool(true);
}

void GUIGROUP::CmdPlayKeyFx(SRESULT& result, const CMDARGS&)
{
    if (IKEYFXPLAYER* player = KeyFxPlayer()) {
        player->RestartEffect(trackFx);
        player->RestartEffect(controlTrackFx);
    }
    result.SetBool(true);
}

void GUIGROUP::CmdStopKeyFx(SRESULT& result, const CMDARGS&)
{
    if (IKEYFXPLAYER* player = KeyFxPlayer()) {
        player->StopEffect(trackFx);
        player->StopEffect(controlTrackFx);
    }
    result.SetBool(true);
}

} // namespace vossik
