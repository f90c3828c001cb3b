// An instance of a template, pooled by it: acquired, optionally active (stepped each frame by its
// manager), released back into the pool.
#include "Resources/system/Resource.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"

namespace vossik {

// A copy belongs to its template's manager.
RESOURCE::RESOURCE(RESOURCEMASTER* master_) : manager(master_ ? master_->manager : nullptr), master(master_) {}

RESOURCE::~RESOURCE()
{
    if (flags & kCopyInUse) {
        ERRORLOG::LogError("ERROR!!! - deleting used copy of %s!!!", master ? master->ShortName() : "");
        RESOURCE::Release();
    }
    if ((flags & kCopyListed) && manager) {
        flags &= ~kCopyListed;
        manager->RemoveActiveResource(this);
    }
    // Deleted by someone other than its template: leave the template's pool too.
    if (pooled && master)
        master->ForgetDeletedCopy(this);
}

// Scripts run by a copy resolve names against the resource registry.
CMDBASE* RESOURCE::GetMyContext()
{
    return RESOURCES::Instance();
}

void RESOURCE::Release()
{
    if (!(flags & kCopyInUse))
        return;
    if (flags & kCopyActive)
        StopActive();
    if (master)
        master->ReturnCopy(this);
    else if (RESOURCES* registry = RESOURCES::Instance())
        registry->UnregisterCopy(this);
    flags &= ~kCopyInUse;
}

// Ready when its template's data finished loading.
bool RESOURCE::IsReady()
{
    return master && master->IsReady();
}

BGLOADINGITEM* RESOURCE::GetMasterLoadingItem()
{
    return master ? master->GetLoadingItem() : nullptr;
}

// An active copy is listed with its manager, which steps it each frame.
void RESOURCE::SetActive(bool on)
{
    if (Active() == on)
        return;
    if (on) {
        OnActivate();
        if (!(flags & kCopyListed)) {
            flags |= kCopyListed;
            if (manager)
                manager->AddActiveResource(this);
        }
        flags |= kCopyActive;
    } else {
        StopActive();
    }
}

void RESOURCE::StopActive()
{
    flags &= ~kCopyActive;
    Deactivate();
    if (flags & kCopyListed) {
        flags &= ~kCopyListed;
        if (manager)
            manager->RemoveActiveResource(this);
    }
}

} // namespace vossik
