#pragma once
#include "core/objects/CmdBase.h"

#include <atomic>
#include <cstdint>

namespace vossik {

class RESOURCE;
class RESOURCEMANAGER;
class BGLOADINGITEM;
class BGLOADERS;

// Load states of a template.
inline constexpr int32_t kMasterLoading = 1;
inline constexpr int32_t kMasterLoaded = 2;
inline constexpr int32_t kMasterReady = 3;

// A named definition of a kind. Its first name is the short name, its key name the full name
// "TAG:name". It owns its copies, pooled in an in-use and a free list.
class RESOURCEMASTER : public CMDBASE {
public:
    RESOURCEMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~RESOURCEMASTER() override;

    VSK_RUNNER_TYPE(runner::RESOURCEMASTER)
    // Renames to "TAG:text"; an empty text changes nothing.
    // A name already taken in the registry is refused and the old one kept.
    void SetName(const char* text) override;
    int32_t GetTypeIdAgain() const override;
    CMDBASE* GetMyContext() override;
    // "next": the next template of the same manager.
    CMDBASE* FindObjectInMyContext(const char* name) override;
    bool CopyFrom(CMDBASE* other) override;

    virtual void OnCopyCreated() {}
    virtual void OnCopyDeleted() {}
    // One new copy of the kind's instance class; the base kind has none.
    virtual RESOURCE* CreateNewCopy();
    virtual void Step() {}
    virtual BGLOADINGITEM* GetLoadingItem() { return nullptr; }
    virtual void OnAllLoaded() {}
    virtual void DestroyCopies(bool releaseInUse);
    virtual void TrimCopies();
    virtual RESOURCE* AcquireCopy();

    // Makes one free copy (preparing the template before its first).
    void CreateCopy();
    // Takes an acquired copy back into the free list and unregisters it.
    void ReturnCopy(RESOURCE* copy);
    void ReleaseAllCopies();
    void Precache();
    void MarkLoading();
    bool IsReady() const { return loadState == kMasterLoaded || loadState == kMasterReady; }

    const char* ShortName() const { return name.CStr(); }
    const char* FullName() const { return keyName.CStr(); }
    // A copy deleted on its own (not through this template's pool operations) leaves the lists.
    void ForgetDeletedCopy(RESOURCE* copy);
    // Whether the two copy lists are whole: links that agree both ways, every copy naming this
    // template and pooled, the in-use list copiesInUse long and both together copiesCreated.
    // Asserted after each pool operation in the test build; a fault is reported, *why names it.
    bool Validate(const char** why = nullptr) const;

    int32_t copiesCreated = 0;
    int32_t copiesInUse = 0;
    // Written by the load on whichever thread runs it, read by the main thread.
    std::atomic<int32_t> loadState{kMasterReady};
    float lastUsed = 0;
    RESOURCEMASTER* nextMaster = nullptr;
    RESOURCEMASTER* prevMaster = nullptr;
    RESOURCE* firstInUse = nullptr;
    RESOURCE* firstFree = nullptr;
    RESOURCEMANAGER* manager;

private:
    void DeleteFreeCopy(RESOURCE* copy);
    // The copy's template is queued but not loaded: load it (and what blocks it) here.
    // Runs with the loaders paused.
    void LoadOnMainThread(BGLOADERS& loaders, RESOURCE* copy);
};

} // namespace vossik
