#pragma once
#include <atomic>
#include <vector>

namespace vossik {

class BGLOADERMASTER;
class BGLOADERS;

// One unit of background work: taken by a loader thread (or the main thread) once nothing it
// depends on is still loading. Items are made, queued and deleted through BGLOADERS; every
// change to an item and to a template's loading-item pointer happens under the pending lock.
class BGLOADINGITEM {
public:
    explicit BGLOADINGITEM(BGLOADERS* owner) : owner(owner) {}
    BGLOADINGITEM(const BGLOADINGITEM&) = delete;
    BGLOADINGITEM& operator=(const BGLOADINGITEM&) = delete;
    virtual ~BGLOADINGITEM() = default;

    // The work, run with no lock held.
    virtual void Load() = 0;
    // Pending lock held: nothing this item waits for still has an item.
    virtual bool IsReadyToLoad() = 0;
    // Pending lock held: depth first, the first item this one waits for that could be loaded
    // now; null when none. `visited` guards against dependency cycles.
    virtual BGLOADINGITEM* FindBlockingDependency(std::vector<const BGLOADINGITEM*>& visited) = 0;
    BGLOADINGITEM* FindBlockingDependency();
    // Pending lock held, just before deletion: forget the item wherever it is referred to.
    virtual void Detach() {}

    BGLOADERS* const owner;
    std::atomic<bool> queued{false};
};

// The item of a template: loads it through its LoadInBackground once its dependencies have
// finished loading and been drained on the main thread.
class BGLOADINGMASTERITEM : public BGLOADINGITEM {
public:
    BGLOADINGMASTERITEM(BGLOADERS* owner, BGLOADERMASTER* master) : BGLOADINGITEM(owner), master(master) {}
    void Load() override;
    bool IsReadyToLoad() override;
    using BGLOADINGITEM::FindBlockingDependency;
    BGLOADINGITEM* FindBlockingDependency(std::vector<const BGLOADINGITEM*>& visited) override;
    void Detach() override;

    BGLOADERMASTER* master;
    std::vector<BGLOADERMASTER*> dependencies;
    std::atomic<bool> ready{false};
    std::atomic<bool> cycleReported{false};
};

// Mix-in of templates whose data load on the loader threads. A kind's template derives from
// RESOURCEMASTER (or ATTACHABLEMASTER) and from this, and on first use calls, on the main thread:
//     MarkLoading();                 // load state 1
//     AddDependency(other);          // for each template whose data must be loaded first
//     QueueBgLoading();
// Its LoadInBackground builds the data (touching only its own template and thread-safe services)
// and sets load state 2 as its last step. It overrides RESOURCEMASTER::GetLoadingItem to return
// LoadingItem(), and calls StopBgLoading in its own destructor and when it is unloaded.
// Without a resource registry QueueBgLoading loads at once on the calling thread.
class BGLOADERMASTER {
public:
    BGLOADERMASTER() = default;
    BGLOADERMASTER(const BGLOADERMASTER&) = delete;
    BGLOADERMASTER& operator=(const BGLOADERMASTER&) = delete;
    // Stops the loading that is left and takes the template out of other items' dependencies.
    virtual ~BGLOADERMASTER();
    // Records a template whose loading must finish first (creating the item, not queued).
    // The template itself and null are ignored.
    virtual void AddDependency(BGLOADERMASTER* dependency);
    virtual void LoadInBackground() = 0;
    // Queues the template's item, making one when there is none; nothing when already queued.
    // Loads it here when no loader threads run.
    virtual void QueueBgLoading();
    // The template's full name, for messages.
    virtual const char* GetLoadName() = 0;

    // Takes the template's item out of the loaders: deleted when not queued or still pending;
    // when a loader thread runs it, returns once the main thread has drained it.
    void StopBgLoading();
    // The current item: null when nothing is queued, loading or waiting to be drained.
    BGLOADINGITEM* LoadingItem() const { return loadingItem.load(); }

    std::atomic<BGLOADINGITEM*> loadingItem{nullptr};
};

} // namespace vossik
