#pragma once
#include "core/objects/CmdBase.h"
#include "core/interfaces/IResourceManager.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class ISOUNDMANAGER;

// What the kernel, the shell and the loading screen need of the resource registry.
class IRESOURCES : public CMDBASE {
public:
    // Creates every resource manager (engine kinds first, then the registered ones).
    virtual void CreateManagers() {}
    virtual void GetLightGroups() {}
    virtual void Update() {}
    // Loads the template file of the next manager; sets the start-up loading finished flag after the last.
    virtual void LoadNextManager() { startupLoadingFinished = true; }
    virtual int ManagerCount() const { return 0; }
    virtual int NextManagerIndex() const { return 0; }
    // Runs the script template of that name with no context object; false when there is none
    // (nothing is reported then) or when it did not run.
    virtual bool RunScriptTemplate(const char* name);
    // The script template of that name exists (whether or not its run succeeds).
    virtual bool HasScriptTemplate(const char* name);
    // The manager named after a template class's display name ("SOUND"), or null.
    virtual IRESOURCEMANAGER* FindManager(const char* name) { return nullptr; }
    // The template copy (type 3) or template (type 4) of a live handle; null otherwise.
    virtual CMDBASE* GetResourceById(const SAFEID& id) { return nullptr; }
    virtual CMDBASE* GetMasterById(const SAFEID& id) { return nullptr; }
    // A render-pass group's bit (1 shifted by its index), the name compared without case; 0 when unknown.
    virtual uint32_t RenderLayerBit(const char* name) const { return 0; }
    // A copy of the effect template, activated and placed; its handle, or the null id.
    virtual SAFEID CreateFXResource(const char* effectName, const VECTOR3& position, int32_t zSort,
                                    const QUATERNION& rotation)
    {
        return SAFEID();
    }
    // The sound kind's manager when it serves the script commands; null otherwise.
    virtual ISOUNDMANAGER* GetSoundManager();

    bool startupLoadingFinished = false;
};

// The resource registry: created and deleted by the kernel.
extern IRESOURCES* g_Resources;

} // namespace vossik
