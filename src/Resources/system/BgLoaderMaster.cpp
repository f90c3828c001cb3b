// Mix-in of templates whose data load on the loader threads.
#include "Resources/system/BgLoaderMaster.h"

#include "Resources/system/BgLoaders.h"
#include "core/base/ErrorLog.h"

#include <algorithm>

namespace vossik {

BGLOADINGITEM* BGLOADINGITEM::FindBlockingDependency()
{
    std::vector<const BGLOADINGITEM*> visited;
    return FindBlockingDependency(visited);
}

// The loader thread's work for this item: the template's own background load.
void BGLOADINGMASTERITEM::Load()
{
    if (master)
        master->LoadInBackground();
}

// Ready once none of the template's dependencies is still queued or loading; stays ready.
bool BGLOADINGMASTERITEM::IsReadyToLoad()
{
    if (ready)
        return true;
    // A dependency counts as loading until the main thread has drained its item.
    for (BGLOADERMASTER* dependency : dependencies)
        if (dependency->LoadingItem())
            return false;
    ready = true;
    return true;
}

// Depth-first over the dependencies' loading items, each visited once.
BGLOADINGITEM* BGLOADINGMASTERITEM::FindBlockingDependency(std::vector<const BGLOADINGITEM*>& visited)
{
    visited.push_back(this);
    for (BGLOADERMASTER* dependency : dependencies) {
        BGLOADINGITEM* item = dependency->LoadingItem();
        if (!item)
            continue;
        if (std::find(visited.begin(), visited.end(), item) != visited.end()) {
            // Met again: a cycle when it waits on this item; its members never become loadable.
            auto* other = static_cast<BGLOADINGMASTERITEM*>(item);
            if (!item->IsReadyToLoad() && !other->cycleReported.exchange(true))
                ERRORLOG::LogError("%s> %s depends on itself through its dependencies and cannot be loaded",
                                   "BGLOADINGMASTERITEM::FindBlockingDependency",
                                   other->master ? other->master->GetLoadName() : "");
            continue;
        }
        if (item->IsReadyToLoad())
            return item;
        if (BGLOADINGITEM* blocking = item->FindBlockingDependency(visited))
            return blocking;
    }
    return nullptr;
}

// Leaves the loaders' item set and unhooks the template from this item.
void BGLOADINGMASTERITEM::Detach()
{
    if (master && master->LoadingItem() == this)
        master->loadingItem = nullptr;
    owner->m_items.erase(this);
}

BGLOADERMASTER::~BGLOADERMASTER()
{
    // Kinds stop their loading in their own destructor; this is the last resort.
    StopBgLoading();
    if (BGLOADERS* loaders = BGLOADERS::Current())
        loaders->ForgetMaster(this);
}

void BGLOADERMASTER::AddDependency(BGLOADERMASTER* dependency)
{
    BGLOADINGITEM* item = LoadingItem();
    BGLOADERS* loaders = item ? item->owner : BGLOADERS::Current();
    if (loaders && dependency && dependency != this)
        loaders->AddDependency(this, dependency);
}

void BGLOADERMASTER::QueueBgLoading()
{
    BGLOADINGITEM* item = LoadingItem();
    BGLOADERS* loaders = item ? item->owner : BGLOADERS::Current();
    if (!loaders) {
        LoadInBackground();
        return;
    }
    loaders->QueueMaster(this);
}

void BGLOADERMASTER::StopBgLoading()
{
    if (BGLOADINGITEM* item = LoadingItem())
        item->owner->StopMaster(this);
}

} // namespace vossik
