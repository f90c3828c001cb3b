// A named definition of a kind. Its first name is the short name, its key name the full name
// "TAG:name". It owns its copies, pooled in an in-use and a free list.
#include "Resources/system/ResourceMaster.h"

#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resource.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"

#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

// The registry's real time, which marks when a template was last used.
float Now()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->RealTime() : 0.0f;
}

// The in-use and free lists are intrusive, newest first.
void PushFront(RESOURCE*& head, RESOURCE* copy)
{
    copy->prevCopy = nullptr;
    copy->nextCopy = head;
    if (head)
        head->prevCopy = copy;
    head = copy;
}

void Unlink(RESOURCE*& head, RESOURCE* copy)
{
    if (copy->prevCopy)
        copy->prevCopy->nextCopy = copy->nextCopy;
    else if (head == copy)
        head = copy->nextCopy;
    if (copy->nextCopy)
        copy->nextCopy->prevCopy = copy->prevCopy;
    copy->nextCopy = copy->prevCopy = nullptr;
}

} // namespace

RESOURCEMASTER::RESOURCEMASTER(const char* shortName, RESOURCEMANAGER* manager_) : manager(manager_)
{
    name.Assign(shortName);
}

// Every copy goes with its template.
RESOURCEMASTER::~RESOURCEMASTER()
{
    DestroyCopies(true);
    // Copies their kind would not give back: each deletion reports, releases and unlinks it.
    while (firstInUse)
        delete firstInUse;
}

void RESOURCEMASTER::SetName(const char* text)
{
    if (!text || !*text)
        return;
    const char* tag = manager ? manager->GetTypeCode() : "";
    char full[512];
    std::snprintf(full, sizeof full, "%s:%s", tag, text);
    RESOURCES* registry = RESOURCES::Instance();
    if (id.IsSet() && registry && registry->GetMasterById(id) == this) {
        if (!registry->RenameMaster(this, full))
            return;
    } else {
        keyName.Assign(full);
    }
    const size_t skip = std::strlen(tag) + 1;
    name.Assign(std::strlen(keyName.CStr()) >= skip ? keyName.CStr() + skip : "");
}

int32_t RESOURCEMASTER::GetTypeIdAgain() const
{
    return manager ? manager->GetTypeId() : GetTypeId();
}

// Scripts of a template resolve names in the registry; "next" is the next template of its kind.
CMDBASE* RESOURCEMASTER::GetMyContext()
{
    return RESOURCES::Instance();
}

CMDBASE* RESOURCEMASTER::FindObjectInMyContext(const char* text)
{
    return text && std::strcmp(text, "next") == 0 ? nextMaster : nullptr;
}

bool RESOURCEMASTER::CopyFrom(CMDBASE* other)
{
    return dynamic_cast<RESOURCEMASTER*>(other) != nullptr;
}

RESOURCE* RESOURCEMASTER::CreateNewCopy()
{
    RESOURCES* registry = RESOURCES::Instance();
    const char* typeName = "";
    if (registry && manager)
        typeName = registry->GetManagerTypeName(manager->registryIndex);
    ERRORLOG::LogError("ERROR! trying to create a copy of %s (%s), this resource type should NOT have copies (or "
                       "there is sth wrong defined in the declarations)",
                       ShortName(), typeName);
    return nullptr;
}

void RESOURCEMASTER::CreateCopy()
{
    lastUsed = Now();
    if (!(flags & kCmdBaseCreated))
        OnCreate();
    RESOURCE* copy = CreateNewCopy();
    if (!copy) {
        ERRORLOG::LogError("%s> could not create copy for %s", "RESOURCEMASTER::CreateCopy", FullName());
        return;
    }
    copy->OnCreated();
    PushFront(firstFree, copy);
    copy->pooled = true;
    ++copiesCreated;
    OnCopyCreated();
    VSK_ASSERT(Validate(), "a template's copy lists are broken after a new copy");
}

// Hands out a copy: a free one, or a new one when all are in use. It gets a handle (refused when
// the copy table is full); a copy whose template is still loading is loaded here on the main
// thread, which the log reports as a missed precache.
RESOURCE* RESOURCEMASTER::AcquireCopy()
{
    lastUsed = Now();
    if (copiesInUse == copiesCreated)
        CreateCopy();
    RESOURCE* copy = firstFree;
    if (!copy) {
        ERRORLOG::LogError("ERROR!! - not unused copies for resource %s", ShortName());
        return nullptr;
    }
    // A copy without a handle could never be found again to be given back.
    RESOURCES* registry = RESOURCES::Instance();
    if (registry && !registry->RegisterCopy(copy).IsSet()) {
        ERRORLOG::LogError("%s> no copy of %s: the copy table is full", "RESOURCEMASTER::AcquireCopy", FullName());
        return nullptr;
    }
    Unlink(firstFree, copy);
    PushFront(firstInUse, copy);
    if (!copy->IsReady()) {
        BGLOADERS* loaders = BGLOADERS::Current();
        BGLOADINGITEM* item = copy->GetMasterLoadingItem();
        if (!item || !loaders) {
            // Neither ready nor queued: the copy is handed out as it is.
            ERRORLOG::LogError("A COPY OF MASTER %s WAS NOT READY AND ALSO NOT QUEUED TO BE LOADED!!!", FullName());
        } else {
            LoadOnMainThread(*loaders, copy);
        }
    }
    copy->OnAcquire();
    ++copiesInUse;
    VSK_ASSERT(Validate(), "a template's copy lists are broken after an acquire");
    return copy;
}

void RESOURCEMASTER::LoadOnMainThread(BGLOADERS& loaders, RESOURCE* copy)
{
    RESOURCES* registry = RESOURCES::Instance();
    const char* typeName = registry && manager ? registry->GetManagerTypeName(manager->registryIndex) : "";
    if (std::strcmp(typeName, "FLASH") != 0)
        ERRORLOG::LogError("resource %s:%s copy %d %d needs to be acquired and is not ready (bad precaching!!)... "
                           "will load in main thread!",
                           manager ? manager->GetTypeCode() : "", ShortName(), int(copy->id.index),
                           int(copy->id.serial));
    loaders.LoadForCopy([copy] { return copy->GetMasterLoadingItem(); }, [copy] { return copy->IsReady(); },
                        FullName());
}

void RESOURCEMASTER::ReturnCopy(RESOURCE* copy)
{
    VSK_ASSERT(copy && copy->master == this && copiesInUse > 0, "a copy given back to a template that did not hand it out");
    lastUsed = Now();
    Unlink(firstInUse, copy);
    PushFront(firstFree, copy);
    --copiesInUse;
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->UnregisterCopy(copy);
    else
        copy->id.Reset();
    VSK_ASSERT(Validate(), "a template's copy lists are broken after a copy came back");
}

void RESOURCEMASTER::ReleaseAllCopies()
{
    for (RESOURCE *c = firstInUse, *next = nullptr; c; c = next) {
        next = c->nextCopy;
        c->Release();
    }
}

// Deletes a free copy for good.
void RESOURCEMASTER::DeleteFreeCopy(RESOURCE* copy)
{
    Unlink(firstFree, copy);
    copy->pooled = false;
    delete copy;
    --copiesCreated;
    OnCopyDeleted();
}

// Deletes the free copies, releasing the ones in use first when asked.
void RESOURCEMASTER::DestroyCopies(bool releaseInUse)
{
    if (copiesCreated < 1)
        return;
    if (releaseInUse)
        ReleaseAllCopies();
    while (firstFree)
        DeleteFreeCopy(firstFree);
    VSK_ASSERT(Validate(), "a template's copy lists are broken after its free copies went");
}

// Deletes the free copies but one when none is in use, or all of them when some are.
void RESOURCEMASTER::TrimCopies()
{
    RESOURCE* keep = nullptr;
    if (copiesInUse <= 0) {
        if (copiesCreated < 2)
            return;
        keep = firstFree;
    }
    RESOURCE* c = keep ? keep->nextCopy : firstFree;
    while (c) {
        RESOURCE* next = c->nextCopy;
        DeleteFreeCopy(c);
        c = next;
    }
    VSK_ASSERT(Validate(), "a template's copy lists are broken after a trim");
}

void RESOURCEMASTER::ForgetDeletedCopy(RESOURCE* copy)
{
    if (!copy->pooled)
        return;
    Unlink(firstFree, copy);
    copy->pooled = false;
    --copiesCreated;
}

bool RESOURCEMASTER::Validate(const char** why) const
{
    const char* fault = nullptr;
    int32_t counts[2] = {0, 0};
    const RESOURCE* heads[2] = {firstInUse, firstFree};
    for (int list = 0; list < 2 && !fault; ++list) {
        const RESOURCE* prev = nullptr;
        for (const RESOURCE* c = heads[list]; c && !fault; prev = c, c = c->nextCopy) {
            if (c->prevCopy != prev)
                fault = "a copy's back link does not name the copy before it";
            else if (c->master != this || !c->pooled)
                fault = "a listed copy belongs to another template or is not pooled";
            else if (++counts[list] > copiesCreated)
                fault = "a copy list is longer than the copies made (a loop?)";
        }
    }
    if (!fault && (counts[0] != copiesInUse || counts[0] + counts[1] != copiesCreated))
        fault = "the copy counts do not match the lists";
    if (fault)
        ERRORLOG::LogError("RESOURCEMASTER::Validate> %s: %s", FullName(), fault);
    if (why)
        *why = fault;
    return !fault;
}

// One copy made ahead, so the first acquire finds it loaded.
void RESOURCEMASTER::Precache()
{
    lastUsed = Now();
    if (copiesCreated == 0)
        CreateCopy();
}

// A template starting a background load holds the registry's allLoaded down.
void RESOURCEMASTER::MarkLoading()
{
    loadState = kMasterLoading;
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->MarkLoading();
}

} // namespace vossik
