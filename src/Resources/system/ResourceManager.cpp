// Owner of one data-driven kind: its templates (keyed "TAG:name" in the registry's template table),
// its four-character tag, its template file and the copies that are stepped each frame.
#include "Resources/system/ResourceManager.h"

#include "Resources/system/Resource.h"
#include "Resources/system/ResourceMaster.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "core/objects/EngineRunners.h"
#include "platform/Assert.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace vossik {

// The reader of template files, installed by the registry (the entity file parser).
RESOURCEMANAGER::ENTITYREADER RESOURCEMANAGER::s_entityReader = nullptr;

namespace {

// The manager's two chains (templates, active copies) run through links kept in their nodes.
template <class T>
void AppendNode(T*& first, T*& last, T* node, T* T::*prev, T* T::*next)
{
    node->*next = nullptr;
    node->*prev = last;
    if (last)
        last->*next = node;
    else
        first = node;
    last = node;
}

// False when the node is not in the chain.
template <class T>
bool UnlinkNode(T*& first, T*& last, T* node, T* T::*prev, T* T::*next)
{
    if (node->*prev)
        node->*prev->*next = node->*next;
    else if (first == node)
        first = node->*next;
    else
        return false;
    if (node->*next)
        node->*next->*prev = node->*prev;
    else
        last = node->*prev;
    node->*next = node->*prev = nullptr;
    return true;
}

} // namespace

RESOURCEMANAGER::~RESOURCEMANAGER()
{
    while (firstMaster)
        UnloadMaster(firstMaster);
}

void RESOURCEMANAGER::OnLoaded()
{
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        m->OnAllLoaded();
}

int32_t RESOURCEMANAGER::GetTypeId() const
{
    return runner::RESOURCEMASTER.id;
}

// The kind's flags the registry keeps by type id.
uint32_t RESOURCEMANAGER::KindFlags() const
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->GetKindFlags(GetTypeId()) : 0u;
}

// Template file names are lower case on disk.
void RESOURCEMANAGER::SetTemplateFileName(const char* name)
{
    std::string lower = name ? name : "";
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    templateFileName.Assign(lower.c_str());
}

void RESOURCEMANAGER::UnloadMaster(RESOURCEMASTER* master)
{
    if (!master || master->manager != this ||
        !UnlinkNode(firstMaster, lastMaster, master, &RESOURCEMASTER::prevMaster, &RESOURCEMASTER::nextMaster))
        return;
    --masterCount;
    VSK_ASSERT(Validate(), "a manager's template chain is broken after an unload");
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->UnregisterMaster(master);
    else
        delete master;
}

// True when no template is loading in the background.
bool RESOURCEMANAGER::NoMasterLoading() const
{
    for (const RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (m->loadState == kMasterLoading)
            return false;
    return true;
}

void RESOURCEMANAGER::StepActiveCopies()
{
    // The next link is read first: a copy may leave the list during its own step.
    for (RESOURCE *c = firstActive, *next = nullptr; c; c = next) {
        next = c->nextActive;
        c->Step();
    }
}

void RESOURCEMANAGER::Update()
{
    if (!stepCopiesAfterMasters && firstActive)
        StepActiveCopies();
    bool all;
    if (WantsMasterStep()) {
        for (RESOURCEMASTER *m = firstMaster, *next = nullptr; m; m = next) {
            next = m->nextMaster;
            m->Step();
        }
        all = NoMasterLoading();
    } else {
        RESOURCES* registry = RESOURCES::Instance();
        all = (registry && registry->allLoaded) ? true : NoMasterLoading();
    }
    if (stepCopiesAfterMasters && firstActive)
        StepActiveCopies();
    allLoaded = all;
    VSK_ASSERT(Validate(), "a manager's chains are broken after its step");
}

// A template of this kind by its short name or its full "TAG:name".
RESOURCEMASTER* RESOURCEMANAGER::FindMaster(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!name || !*name || !registry)
        return nullptr;
    const char* tag = GetTypeCode();
    const size_t tagLength = std::strlen(tag);
    if (std::strncmp(name, tag, tagLength) == 0 && name[tagLength] == ':')
        return registry->FindMasterByName(name);
    char full[512];
    std::snprintf(full, sizeof full, "%s:%s", tag, name);
    return registry->FindMasterByName(full);
}

// The handle of a template by name; kinds that make templates on demand (or read no template
// file) make a missing one. An unset handle otherwise.
SAFEID RESOURCEMANAGER::GetMasterId(const char* name)
{
    if (!name || !*name)
        return SAFEID();
    if (RESOURCEMASTER* master = FindMaster(name))
        return master->id;
    const uint32_t kind = KindFlags();
    if ((kind & kKindCreateOnDemand) || !(kind & kKindHasTemplateFile))
        if (RESOURCEMASTER* master = CreateMaster(name)) {
            AddMaster(master);
            return master->id;
        }
    return SAFEID();
}

RESOURCEMASTER* RESOURCEMANAGER::GetMaster(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    const SAFEID id = GetMasterId(name);
    return registry ? registry->GetMasterById(id) : nullptr;
}

RESOURCEMASTER* FindMasterInManager(const char* name, RESOURCEMANAGER* manager)
{
    return manager ? manager->GetMaster(name) : nullptr;
}

// A new copy of a named template, which the caller owns.
RESOURCE* RESOURCEMANAGER::GetResource(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->GetResourceById(GetMasterId(name)) : nullptr;
}

RESOURCEMASTER* RESOURCEMANAGER::CreateAndAddMaster(const char* name)
{
    RESOURCEMASTER* master = CreateMaster(name);
    if (master)
        AddMaster(master);
    return master;
}

// Adopts a template: it joins the chain, takes its full name "TAG:name" and gets a handle.
void RESOURCEMANAGER::AddMaster(RESOURCEMASTER* master)
{
    if (!master)
        return;
    master->manager = this;
    AppendNode(firstMaster, lastMaster, master, &RESOURCEMASTER::prevMaster, &RESOURCEMASTER::nextMaster);
    char full[512];
    std::snprintf(full, sizeof full, "%s:%s", GetTypeCode(), master->ShortName());
    master->keyName.Assign(full);
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->RegisterMaster(master);
    ++masterCount;
    VSK_ASSERT(Validate(), "a manager's template chain is broken after an add");
}

// Unloads a template by handle; false when none has it.
bool RESOURCEMANAGER::UnloadMasterById(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMASTER* master = registry ? registry->GetMasterById(id) : nullptr;
    if (!master)
        return false;
    UnloadMaster(master);
    return true;
}

void RESOURCEMANAGER::UnloadMastersByPrefix(const char* prefix)
{
    if (!firstMaster)
        return;
    char pattern[512];
    const int length = std::snprintf(pattern, sizeof pattern, "%s:%s/", GetTypeCode(), prefix ? prefix : "");
    const size_t n = length < 0 ? 0 : std::strlen(pattern);
    for (RESOURCEMASTER *m = firstMaster, *next = nullptr; m; m = next) {
        next = m->nextMaster;
        if (strncasecmp(m->FullName(), pattern, n) == 0)
            UnloadMaster(m);
    }
}

// Reads the kind's template file from data/templates; a kind without one has nothing to read.
bool RESOURCEMANAGER::LoadTemplateFile()
{
    if (templateFileName.Empty())
        return true;
    const std::string path = std::string("data/templates/") + templateFileName.CStr();
    return LoadMasters(path.c_str());
}

bool RESOURCEMANAGER::LoadMasters(const char* pathWithoutExtension)
{
    bool ok = false;
    if (s_entityReader) {
        // Localised strings come first from their wide-text variant.
        if (std::strcmp(GetTypeCode(), "UNIS") == 0)
            ok = s_entityReader(pathWithoutExtension, ".qxru", nullptr);
        if (!ok)
            ok = s_entityReader(pathWithoutExtension, ".qxr", ".qbr");
    }
    OnMastersLoaded();
    return ok;
}

// Frees every template's copies not in use, except in the kinds that keep theirs.
void RESOURCEMANAGER::DestroyUnusedCopies()
{
    if (KindFlags() & kKindKeepsCopies)
        return;
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (m->copiesCreated > 0)
            m->DestroyCopies(false);
}

void RESOURCEMANAGER::TrimAllCopies()
{
    if (KindFlags() & kKindKeepsCopies)
        return;
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        if (m->copiesCreated > 0)
            m->TrimCopies();
}

void RESOURCEMANAGER::AddActiveResource(RESOURCE* copy)
{
    VSK_ASSERT(copy && !copy->prevActive && !copy->nextActive && firstActive != copy,
               "a copy added to the active list twice");
    AppendNode(firstActive, lastActive, copy, &RESOURCE::prevActive, &RESOURCE::nextActive);
    ++activeCount;
}

void RESOURCEMANAGER::RemoveActiveResource(RESOURCE* copy)
{
    if (UnlinkNode(firstActive, lastActive, copy, &RESOURCE::prevActive, &RESOURCE::nextActive))
        --activeCount;
}

namespace {

// Walks one chain: back links agree, the last link is its end, at most count nodes (no loop).
template <class T, class OWN>
const char* CheckChain(const T* first, const T* last, int32_t count, T* T::*prev, T* T::*next, OWN own)
{
    int32_t n = 0;
    const T* before = nullptr;
    for (const T* node = first; node; before = node, node = node->*next) {
        if (node->*prev != before)
            return "a back link does not name the node before it";
        if (!own(node))
            return "a node of another owner, or one not marked as listed";
        if (++n > count)
            return "a chain is longer than its count (a loop?)";
    }
    if (before != last)
        return "the last link does not name the chain's end";
    return n == count ? nullptr : "a chain is shorter than its count";
}

} // namespace

bool RESOURCEMANAGER::Validate(const char** why) const
{
    const char* fault = CheckChain<RESOURCEMASTER>(
        firstMaster, lastMaster, masterCount, &RESOURCEMASTER::prevMaster, &RESOURCEMASTER::nextMaster,
        [this](const RESOURCEMASTER* m) { return m->manager == this; });
    if (!fault)
        fault = CheckChain<RESOURCE>(firstActive, lastActive, activeCount, &RESOURCE::prevActive, &RESOURCE::nextActive,
                                     [](const RESOURCE* c) { return (c->flags & kCopyListed) != 0; });
    if (fault)
        ERRORLOG::LogError("RESOURCEMANAGER::Validate> %s: %s", GetTypeCode(), fault);
    if (why)
        *why = fault;
    return !fault;
}

} // namespace vossik
