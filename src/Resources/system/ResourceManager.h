#pragma once
#include "Resources/system/ResourceMaster.h"
#include "core/interfaces/IResourceManager.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"

#include <cstdint>

namespace vossik {

class RESOURCE;

// Kind flags (one word per template class id, kept by the registry).
inline constexpr uint32_t kKindHasTemplateFile = 0x04;
inline constexpr uint32_t kKindKeepsCopies = 0x10;
inline constexpr uint32_t kKindCreateOnDemand = 0x20;

// Owner of one data-driven kind: its templates (keyed "TAG:name" in the registry's template
// table), its four-character tag, its template file and the copies that are stepped each frame.
class RESOURCEMANAGER : public IRESOURCEMANAGER {
public:
    RESOURCEMANAGER() = default;
    RESOURCEMANAGER(const RESOURCEMANAGER&) = delete;
    RESOURCEMANAGER& operator=(const RESOURCEMANAGER&) = delete;

    // Whether Update steps the templates.
    virtual bool WantsMasterStep() { return true; }
    // After every load of the template file.
    virtual void OnMastersLoaded() {}
    // Once, after the last manager has loaded its templates at start-up.
    virtual void OnLoaded();
    virtual bool Query() { return true; }
    virtual void Hook() {}
    virtual void OnDeviceLost() {}
    virtual void OnDeviceReset() {}
    // A new template of the kind with that short name, not yet added.
    virtual RESOURCEMASTER* CreateMaster(const char* name) { return nullptr; }
    // The kind's four-character tag.
    virtual const char* GetTypeCode() const { return ""; }
    // Unregisters (and so deletes) every template.
    ~RESOURCEMANAGER() override;
    // Unlinks the template, unregisters and deletes it.
    // A template of another manager is left alone.
    virtual void UnloadMaster(RESOURCEMASTER* master);
    // The per-frame step: active copies and templates, then the all-loaded flag.
    virtual void Update();
    virtual bool QueryWith(int32_t value) { return false; }
    // The class id of the kind's template class.
    virtual int32_t GetTypeId() const;
    // Called once by the registry right after it created the manager.
    virtual void Init() {}

    RESOURCEMASTER* FindMaster(const char* name) override;
    SAFEID GetMasterId(const char* name);
    RESOURCEMASTER* GetMaster(const char* name);
    RESOURCE* GetResource(const char* name);
    RESOURCEMASTER* CreateAndAddMaster(const char* name) override;
    void AddMaster(RESOURCEMASTER* master);
    bool UnloadMasterById(const SAFEID& id);
    // Unloads every template whose full name begins with "TAG:prefix/" (any letter case).
    void UnloadMastersByPrefix(const char* prefix);
    bool LoadTemplateFile();
    // Reads "path.qxr" / "path.qbr" through the entity reader; OnMastersLoaded follows.
    bool LoadMasters(const char* pathWithoutExtension);
    void DestroyUnusedCopies();
    void TrimAllCopies();
    // The caller sets or clears the copy's listed bit.
    void AddActiveResource(RESOURCE* copy);
    void RemoveActiveResource(RESOURCE* copy);
    // Whether the template and active-copy chains are whole: links that agree both ways, the
    // last links and counts matching, every template naming this manager, every active copy
    // listed. Asserted after each change of the template chain and each Update in the test
    // build; a fault is reported, *why names it.
    bool Validate(const char** why = nullptr) const;

    uint32_t KindFlags() const;
    void SetTemplateFileName(const char* name);

    // Reads an entity file (path without extension, XML and binary extensions; null binary: none),
    // creating or updating templates through their managers. Installed by the entity-file reader.
    using ENTITYREADER = bool (*)(const char* path, const char* xmlExtension, const char* binaryExtension);
    static ENTITYREADER s_entityReader;

    int32_t registryIndex = -1;
    bool allLoaded = true;
    RESOURCEMASTER* firstMaster = nullptr;
    RESOURCEMASTER* lastMaster = nullptr;
    int32_t masterCount = 0;
    bool hasTemplateFile = false;
    LITESTRING templateFileName;
    bool stepCopiesAfterMasters = false;
    RESOURCE* firstActive = nullptr;
    RESOURCE* lastActive = nullptr;
    int32_t activeCount = 0;

private:
    void StepActiveCopies();
    bool NoMasterLoading() const;
};

// The template of that name in the manager (created on demand where the kind allows); null otherwise.
RESOURCEMASTER* FindMasterInManager(const char* name, RESOURCEMANAGER* manager);

} // namespace vossik
