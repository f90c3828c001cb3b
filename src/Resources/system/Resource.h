#pragma once
#include "core/objects/CmdBase.h"

#include <cstdint>

namespace vossik {

class RESOURCEMASTER;
class RESOURCEMANAGER;
class BGLOADINGITEM;

// State bits of a copy in its flag word.
inline constexpr uint32_t kCopyActive = 0x04;
inline constexpr uint32_t kCopyInUse = 0x08;
inline constexpr uint32_t kCopyListed = 0x10;

// An instance of a template, pooled by it: acquired, optionally active (stepped each frame by
// its manager), released back into the pool.
class RESOURCE : public CMDBASE {
public:
    explicit RESOURCE(RESOURCEMASTER* master);
    ~RESOURCE() override;

    VSK_RUNNER_TYPE(runner::RESOURCE)
    CMDBASE* GetMyContext() override;
    CMDBASE* FindObjectInMyContext(const char* name) override { return nullptr; }
    bool CopyFrom(CMDBASE* other) override { return true; }

    virtual void OnAcquire() { flags |= kCopyInUse; }
    // Gives the copy back to its template (deactivated first).
    // Without a template the copy is taken out of the registry.
    virtual void Release();
    virtual void OnCreated() {}
    virtual void OnActivate() {}
    virtual void Deactivate() {}
    virtual void Step() {}
    virtual void Validate() {}
    virtual bool IsReady();
    virtual BGLOADINGITEM* GetMasterLoadingItem();

    void SetActive(bool on);
    bool InUse() const { return (flags & kCopyInUse) != 0; }
    bool Active() const { return (flags & kCopyActive) != 0; }

    RESOURCE* prevActive = nullptr;
    RESOURCE* nextActive = nullptr;
    RESOURCEMANAGER* manager;
    RESOURCEMASTER* master;
    RESOURCE* nextCopy = nullptr;
    RESOURCE* prevCopy = nullptr;
    // In its template's pool (set by CreateCopy, cleared when the template deletes it).
    bool pooled = false;

private:
    // Clears the active bit, deactivates and leaves the manager's active list.
    void StopActive();
};

} // namespace vossik
