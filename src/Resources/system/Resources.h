#pragma once
#include "Resources/system/AttachableResource.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resource.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdInfo.h"
#include "core/interfaces/IResources.h"
#include "core/objects/SResult.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SafeIndex.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

inline constexpr int kMaxResourceManagers = 128;
inline constexpr int kMaxNameSlots = 31;
// Effects of one name created in one frame this close together (world units) are one effect.
inline constexpr float kSameFxPlace = 0.01f;
inline constexpr int kLanguageCount = 20;
inline constexpr int32_t kLanguageListEnd = 20;
// The language names by language id.
extern const char* const kLanguageNames[kLanguageCount];
// The language id of a locale text's primary language: de german, es spanish, fr french,
// it italian, anything else english.
int LanguageIdOfLocale(const std::string& locale);
// The id of a language name (without case, on at most 30 characters), -1 when none.
int LanguageIdOfName(const char* name);
inline constexpr int kResourceTableCapacity = 16384;
inline constexpr int kResourceTableDispersion = 6869;

using MASTERTABLE = SAFEINDEX<RESOURCEMASTER, SAFEID_RESOURCEMASTER, kResourceTableCapacity, kResourceTableDispersion>;
using COPYTABLE = SAFEINDEX<RESOURCE, SAFEID_RESOURCE, kResourceTableCapacity, kResourceTableDispersion>;

// The resource registry: every data-driven kind's manager, its type name and kind flags, and the
// global template and copy tables. One per program; managers reach it through Instance().
class RESOURCES : public IRESOURCES {
public:
    RESOURCES();
    ~RESOURCES() override;

    VSK_RUNNER_TYPE(runner::RESOURCES)
    static RESOURCES* Instance() { return s_instance; }

    // Kind count to 0, the engine's kinds in their order, the registered creation functions
    // (ResourceManagerCallbacks), then the render layers: "Main" and the registered ones.
    void CreateManagers() override;
    // The system's language when it is supported and not the default one: "folder/name" or the
    // name alone; otherwise the buffer as it was (empty at first).
    // The text lives in a static buffer.
    virtual const char* GetOSLanguage(const char* folder);
    // Fills the light group names once: the engine's "Ambient".
    // A game calls SetLightGroups with its own list.
    void GetLightGroups() override;
    int LightGroupCount() const { return m_lightGroupCount; }
    const char* LightGroupName(int index) const;
    // A light group's bit (1 shifted by its index), the name compared without case; 0 when unknown.
    uint32_t LightGroupBit(const char* name) const;
    // Empty here; the game raises the priority of its critical messages.
    virtual void SetCriticalMessagesPriority() {}
    // Supported language ids ended by kLanguageListEnd; the first is the default.
    void SetLanguages(const int32_t* languages) { m_languages = languages; }
    const int32_t* Languages() const { return m_languages; }
    bool LanguageSupported(int id) const;
    // Where the system's locale variables are read from (tests inject their own).
    void SetEnvironment(const char* (*getenvFunction)(const char*)) { m_getenv = getenvFunction; }
    std::string SystemLocale() const;

    // Script commands.
    void IsReady(SRESULT& result, const CMDARGS& args);
    void DeleteUnused(SRESULT& result, const CMDARGS& args);
    void Reload(SRESULT& result, const CMDARGS& args);
    void UnloadUnusedResources(SRESULT& result, const CMDARGS& args);
    void JustKeepOneCopy(SRESULT& result, const CMDARGS& args);
    void PauseBgLoading(SRESULT& result, const CMDARGS& args);
    void UnloadMaster(SRESULT& result, const CMDARGS& args);
    void IgnoreAnimationCallbacks(SRESULT& result, const CMDARGS& args);
    void ActiveAnimationCallbacks(SRESULT& result, const CMDARGS& args);
    void GetMastersCount(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    // Switches the skinned-model kind's animation callbacks of a name; installed by the
    // animation area (nothing happens without it).
    static void (*s_switchAnimationCallbacks)(const char* name, bool active);

    // A copy of the effect template from the FX kind, activated and placed (unit scale, opacity
    // 1, specific value 0); its handle, or the null id for an empty or unknown name.
    // The handle is the caller's to release. The same effect asked for again in the same frame at
    // the same place (within kSameFxPlace) and facing answers the copy made first while it lives:
    // its sounds would start in step and add up to twice their level or more (several beams on one
    // spirit, a bolt's end and the hit it deals).
    SAFEID CreateFXResource(const char* effectName, const VECTOR3& position, int32_t zSort,
                            const QUATERNION& rotation) override;

    // "MCRope" and "MCBasicPhysic" through the animation runtime's builder (null until it
    // exists); any other name is reported and gives null.
    virtual CMDBASE* CreateMotionController(const char* kind, RESOURCE* model);
    static CMDBASE* (*s_buildMotionController)(const char* kind, RESOURCE* model);

    void OnDeviceLost();
    void OnDeviceReset();

    // Copies the other registry's two master volumes through their setters.
    bool CopyFrom(CMDBASE* other) override;

    // Store the volume and set it on the sound manager's channel groups: sound on 0 and 2,
    // music on 1.
    virtual void SetSoundMasterVolume(float volume);
    virtual void SetMusicMasterVolume(float volume);
    // Sets one channel group's volume; installed by the sound kind (nothing happens without it).
    static void (*s_setChannelGroupVolume)(int32_t group, float volume);
    // A game object exists and is loading a level.
    virtual bool IsGameLoading();
    // Calls GetLightGroups and returns the number of names; the kernel's initialisation
    // calls it right after CreateManagers.
    virtual int32_t PrepareLightGroups();
    // Constant queries kept for the subclasses; nothing calls them here.
    virtual int32_t QueryZero() { return 0; }
    virtual float QueryUnitScale() { return 1.0f; }
    virtual float QueryUnitFactor() { return 1.0f; }
    virtual float GetFloatValue() { return m_floatValue; }
    virtual void SetFloatValue(float value) { m_floatValue = value; }
    virtual int32_t QueryOne() { return 1; }
    virtual bool QueryFirstFlag() { return false; }
    virtual bool QuerySecondFlag() { return true; }
    virtual bool QueryThirdFlag() { return false; }
    // Unloads the mesh kind's unused templates built in code; installed by the mesh kind.
    static void (*s_removeCodeBuiltMeshes)();
    float GetSoundMasterVolume() const { return m_soundVolume; }
    float GetMusicMasterVolume() const { return m_musicVolume; }
    bool BackgroundLoadingPaused() const { return m_loaders->Paused(); }
    // The background loaders, their threads started by the constructor.
    BGLOADERS& Loaders() { return *m_loaders; }

    // Builds one kind through its factory and adds it; false without a manager or when full.
    bool CreateKind(const RESOURCEKIND& kind, KINDFACTORY factory);
    // Render layers: a name's bit is 1 shifted by its index; lookups ignore case (0: unknown).
    // AddRenderLayer gives -1 once the slots are full.
    int AddRenderLayer(const char* name);
    int RenderLayerCount() const { return m_layerCount; }
    const char* RenderLayerName(int index) const;
    uint32_t RenderLayerBit(const char* name) const override;
    // The frame step: loader priority, finished loads drained, every manager last to first,
    // the all-loaded flag, the collision pairs.
    // allLoaded rises only once at least a moment has passed since the loading began (or the
    // program is starting).
    void Update() override;
    void LoadNextManager() override;
    int ManagerCount() const override { return m_count; }
    int NextManagerIndex() const override { return m_nextToLoad; }
    // A kind's manager by type name, else by tag (both without case); null for anything else.
    RESOURCEMANAGER* FindManager(const char* name) override;
    RESOURCE* GetResourceById(const SAFEID& id) override;
    RESOURCEMASTER* GetMasterById(const SAFEID& id) override;
    // "firstKIND": the first template of that kind (walked on with a template's "next");
    // any other name: the template of that full name.
    CMDBASE* FindObjectInMyContext(const char* name) override;

    // Places a new manager at the next registry index: `variable` (may be null) is the
    // program-wide pointer of the kind, cleared when the manager is deleted. Init runs, then
    // the kind flags are written at its type id (plus 0x04 with a template file). False when full.
    bool AddManager(RESOURCEMANAGER* manager, const char* typeName, uint32_t baseFlags,
                    RESOURCEMANAGER** variable = nullptr);
    RESOURCEMANAGER* GetManager(int index) const { return index >= 0 && index < m_count ? m_managers[index] : nullptr; }
    const char* GetManagerTypeName(int index) const;

    uint32_t GetKindFlags(int32_t typeId) const;
    void SetKindFlags(int32_t typeId, uint32_t flags);

    SAFEID RegisterMaster(RESOURCEMASTER* master);
    // Takes the template out of the table and deletes it.
    void UnregisterMaster(RESOURCEMASTER* master);
    bool RenameMaster(RESOURCEMASTER* master, const char* fullName);
    SAFEID RegisterCopy(RESOURCE* copy);
    // Takes the copy out of the table (its handle becomes the null id); the copy lives on.
    void UnregisterCopy(RESOURCE* copy);
    RESOURCEMASTER* FindMasterByName(const char* fullName) const;
    RESOURCE* GetCopyById(const SAFEID& id) const;
    int MasterCount() const { return m_masters->Count(); }
    int CopyCount() const { return m_copies->Count(); }

    SAFEID GetIdByName(const char* text);
    RESOURCE* GetResourceByName(const char* text);
    // Unloads "TAG:prefix/..." templates of every kind with a template file, last kind first.
    // Meshes built in code are unloaded first, as they may use the templates.
    void UnloadMastersByPrefix(const char* prefix);
    // Clears the all-loaded flag and stamps the start of a background load.
    void MarkLoading();
    float RealTime() const;
    // Levels the lightning subtracts from its depth, and the factor trails scale their sample
    // rate by: no reduction in this program.
    int32_t GetDetailReduction() const { return 0; }
    float GetRateFactor() const { return 1.0f; }

    bool allLoaded = false;
    float loadingStarted = 0;

private:
    void CreateEngineKinds();

    static RESOURCES* s_instance;
    float m_soundVolume = 0.7f;
    float m_musicVolume = 0.7f;
    float m_floatValue = 0;
    int32_t m_layerCount = 0;
    int32_t m_lightGroupCount = 0;
    std::string m_lightGroups[kMaxNameSlots];

protected:
    // The light group names a registry fills in GetLightGroups.
    void SetLightGroups(const char* const* names, int count);

private:
    const int32_t* m_languages = nullptr;
    const char* (*m_getenv)(const char*) = [](const char* name) -> const char* { return std::getenv(name); };
    std::string m_layerNames[kMaxNameSlots];
    RESOURCES* m_previous = nullptr; // the registry this one stands in front of (tests nest them)

    // Effects created in the current frame (the kernel's frame count), for CreateFXResource.
    struct RECENTFX {
        std::string name;
        VECTOR3 position;
        SAFEID id;
    };
    std::vector<RECENTFX> m_fxThisFrame;
    int32_t m_fxFrame = -1;

    std::unique_ptr<BGLOADERS> m_loaders;
    std::unique_ptr<MASTERTABLE> m_masters;
    std::unique_ptr<COPYTABLE> m_copies;
    int32_t m_count = 0;
    int32_t m_nextToLoad = 0;
    RESOURCEMANAGER* m_managers[kMaxResourceManagers] = {};
    RESOURCEMANAGER** m_variables[kMaxResourceManagers] = {};
    const char* m_typeNames[kMaxResourceManagers] = {};
    uint32_t m_kindFlags[kMaxRunners] = {};
};

// The skinned-model copy behind a handle: type 3 from the copy table, type 4 a newly acquired copy
// of the template; only copies of the skinned-model manager ("BONEDMODEL"), else null.
RESOURCE* GetBonedModelResource(const SAFEID& id);

// Binds the registry's script tables and the entity reader, and sets the resource layer's engine
// defaults (registry, precache, file system, file-loader and content managers) in the factory
// table.
void InstallResourcesDefaults();

} // namespace vossik
