// The resource registry: every data-driven kind's manager, its type name and kind flags, and the
// global template and copy tables. One per program; managers reach it through Instance().
#include "Resources/system/Resources.h"

#include "core/kernel/FrameClock.h"
#include "Resources/files/ContentManager.h"
#include "Resources/files/EntityFile.h"
#include "Resources/files/FileLoaderManager.h"
#include "Resources/files/FileSystem.h"
#include "Resources/system/Precache.h"
#include "Resources/system/ResourceKinds.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RootNamespace.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vossik {

// Hooks the layers above fill at start-up (animation, physics, audio, meshes built in code), so
// the registry calls them without depending on them; each is null until set.
RESOURCES* RESOURCES::s_instance = nullptr;
void (*RESOURCES::s_switchAnimationCallbacks)(const char*, bool) = nullptr;
CMDBASE* (*RESOURCES::s_buildMotionController)(const char*, RESOURCE*) = nullptr;
void (*RESOURCES::s_setChannelGroupVolume)(int32_t, float) = nullptr;
void (*RESOURCES::s_removeCodeBuiltMeshes)() = nullptr;

CMDINFO RESOURCES::s_commands[] = {
    VSK_CMD(RESOURCES, IsReady, 0, 0),
    VSK_CMD(RESOURCES, DeleteUnused, 0, 0),
    VSK_CMD(RESOURCES, Reload, 1, 1),
    VSK_CMD(RESOURCES, UnloadUnusedResources, 0, 0),
    VSK_CMD(RESOURCES, JustKeepOneCopy, 0, 0),
    VSK_CMD(RESOURCES, PauseBgLoading, 1, 1),
    VSK_CMD(RESOURCES, UnloadMaster, 1, 1),
    VSK_CMD(RESOURCES, IgnoreAnimationCallbacks, 1, 1),
    VSK_CMD(RESOURCES, ActiveAnimationCallbacks, 1, 1),
    VSK_CMD(RESOURCES, GetMastersCount, 1, 1),
    CMDINFO{},
};

ATTINFO RESOURCES::s_attributes[] = {
    VSK_ATT(RESOURCES, "SoundMasterVolume", ATT_FLOAT, GetSoundMasterVolume, SetSoundMasterVolume),
    VSK_ATT(RESOURCES, "MusicMasterVolume", ATT_FLOAT, GetMusicMasterVolume, SetMusicMasterVolume),
    ATTINFO{},
};

// Indexed by the language ids used across the engine; the order is fixed by the string tables.
const char* const kLanguageNames[kLanguageCount] = {
    "english",  "german",     "french",  "spanish", "italian",     "dutch",         "portuguese",
    "japanese", "SimplifiedChinese", "TraditionalChinese", "korean", "russian", "finnish", "swedish",
    "danish",   "norwegian",  "portugueseBR", "spanishCAS", "englishUK", "frenchCAN"};

namespace {
// The languages the engine ships, closed by kLanguageListEnd; a game replaces the list.
const int32_t kEngineLanguages[] = {0, kLanguageListEnd};
} // namespace

// Registries nest: a test may make one inside another, and the outer comes back when it goes.
// The loader threads start with the registry.
RESOURCES::RESOURCES()
    : m_loaders(std::make_unique<BGLOADERS>()), m_masters(std::make_unique<MASTERTABLE>("RESOURCEMASTER")),
      m_copies(std::make_unique<COPYTABLE>("RESOURCE"))
{
    m_previous = s_instance;
    s_instance = this;
    // Scripts reach the registry by its root name (its volumes, from the options menu): the name
    // resolves through the handle this gives.
    if (IsRootNamespaceObjectRegistered("resources"))
        InitRootNamespaceObject(this, "resources");
    m_languages = kEngineLanguages;
    m_loaders->CreateLoaderThreads();
}

// Tear-down order: background loading stops, every copy of every kind is destroyed (in the
// reverse order of the managers, so a kind made later, which may hold copies of earlier kinds,
// goes first), the renderer drops what it held, then the managers go. A template or copy left in
// the global tables afterwards is a leak and is logged.
RESOURCES::~RESOURCES()
{
    m_loaders->SetPaused(true);
    for (int i = m_count - 1; i >= 0; --i)
        if (RESOURCEMANAGER* manager = m_managers[i])
            for (RESOURCEMASTER* m = manager->firstMaster; m; m = m->nextMaster)
                m->DestroyCopies(true);
    if (g_Renderer && m_count > 0)
        g_Renderer->OnResourcesReleased();
    for (int i = m_count - 1; i >= 0; --i) {
        delete m_managers[i];
        m_managers[i] = nullptr;
        if (m_variables[i])
            *m_variables[i] = nullptr;
    }
    m_count = 0;
    if (m_masters->Count() > 0)
        ERRORLOG::LogError("THERE ARE %d MASTERS IN GLOBAL POOL!!! SHOULD BE 0", m_masters->Count());
    if (m_copies->Count() > 0)
        ERRORLOG::LogError("THERE ARE %d COPIES IN GLOBAL POOL!!! SHOULD BE 0", m_copies->Count());
    m_loaders->StopLoaderThreads();
    m_masters->Clear();
    m_copies->Clear();
    if (s_instance == this)
        s_instance = m_previous;
}

namespace {
// The bit of a name in a list (case ignored), or 0 for a name not in it.
uint32_t NameBit(const std::string* names, int count, const char* name)
{
    for (int i = 0; name && i < count; ++i)
        if (strcasecmp(names[i].c_str(), name) == 0)
            return 1u << i;
    return 0;
}

void ReportTooManyKinds()
{
    ERRORLOG::LogError("ERROR!! RESOURCES::LoadManagers>FATAL ERROR, max number of supported resource managers exceded");
}
} // namespace

// One manager per engine kind, from the factory installed for it; a kind without a factory is
// logged and left out, so the rest of the engine still starts.
void RESOURCES::CreateEngineKinds()
{
    for (int i = 0; i < kEngineKindCount; ++i) {
        const RESOURCEKIND& kind = kEngineKinds[i];
        if (KINDFACTORY factory = GetEngineKindFactory(i))
            AddManager(factory(kind), kind.typeName, kind.baseFlags);
        else
            ERRORLOG::LogError("%s> no manager installed for %s", "RESOURCES::CreateManagers", kind.typeName);
    }
}

void RESOURCES::CreateManagers()
{
    m_count = 0;
    // The engine's kinds first, then those of the registered creation functions (the game's).
    CreateEngineKinds();
    if (m_count >= kMaxResourceManagers)
        ReportTooManyKinds();
    ResourceManagerCallbacks.Run();
    if (m_count >= kMaxResourceManagers)
        ReportTooManyKinds();
    AddRenderLayer("Main");
    ResourceSetupCallbacks.Run();
}

int RESOURCES::AddRenderLayer(const char* name)
{
    if (m_layerCount >= kMaxNameSlots || !name)
        return -1;
    m_layerNames[m_layerCount] = name;
    return m_layerCount++;
}

const char* RESOURCES::RenderLayerName(int index) const
{
    return index >= 0 && index < m_layerCount ? m_layerNames[index].c_str() : "";
}

uint32_t RESOURCES::RenderLayerBit(const char* name) const
{
    return NameBit(m_layerNames, m_layerCount, name);
}

void RESOURCES::GetLightGroups()
{
    static const char* const kEngineGroups[] = {"Ambient"};
    SetLightGroups(kEngineGroups, 1);
}

void RESOURCES::SetLightGroups(const char* const* names, int count)
{
    m_lightGroupCount = 0;
    for (int i = 0; i < count && i < kMaxNameSlots; ++i)
        m_lightGroups[m_lightGroupCount++] = names[i];
}

const char* RESOURCES::LightGroupName(int index) const
{
    return index >= 0 && index < m_lightGroupCount ? m_lightGroups[index].c_str() : "";
}

uint32_t RESOURCES::LightGroupBit(const char* name) const
{
    return NameBit(m_lightGroups, m_lightGroupCount, name);
}

bool RESOURCES::CreateKind(const RESOURCEKIND& kind, KINDFACTORY factory)
{
    return factory && AddManager(factory(kind), kind.typeName, kind.baseFlags);
}

bool RESOURCES::AddManager(RESOURCEMANAGER* manager, const char* typeName, uint32_t baseFlags,
                           RESOURCEMANAGER** variable)
{
    if (!manager)
        return false;
    if (m_count >= kMaxResourceManagers) {
        ReportTooManyKinds();
        delete manager;
        return false;
    }
    if (variable)
        *variable = manager;
    m_managers[m_count] = manager;
    m_variables[m_count] = variable;
    manager->Init();
    SetKindFlags(manager->GetTypeId(), baseFlags | (manager->hasTemplateFile ? kKindHasTemplateFile : 0u));
    m_typeNames[m_count] = typeName ? typeName : "";
    manager->registryIndex = m_count;
    ++m_count;
    return true;
}

const char* RESOURCES::GetManagerTypeName(int index) const
{
    return index >= 0 && index < m_count ? m_typeNames[index] : "";
}

uint32_t RESOURCES::GetKindFlags(int32_t typeId) const
{
    return typeId >= 0 && typeId < kMaxRunners ? m_kindFlags[typeId] : 0u;
}

void RESOURCES::SetKindFlags(int32_t typeId, uint32_t flags)
{
    if (typeId >= 0 && typeId < kMaxRunners)
        m_kindFlags[typeId] = flags;
}

// Real seconds of the kernel clock, which the loading timer is measured in.
float RESOURCES::RealTime() const
{
    return KernelClock().realTime;
}

void RESOURCES::Update()
{
    m_loaders->AdjustLoaderPriority(IsGameLoading());
    m_loaders->DrainDoneList();
    bool all = true;
    for (int i = m_count - 1; i >= 0; --i) {
        m_managers[i]->Update();
        all = all && m_managers[i]->allLoaded;
    }
    if (!allLoaded && all && (RealTime() > loadingStarted || (g_App && g_App->state == APP_STARTING)))
        allLoaded = true;
}

// Loads one manager's template file per call, so the start-up can show progress between files;
// after the last one every manager hears OnLoaded, the interface takes the system's language and
// the renderer hears that the resources are in.
void RESOURCES::LoadNextManager()
{
    if (m_nextToLoad >= m_count) {
        startupLoadingFinished = true;
        return;
    }
    m_managers[m_nextToLoad++]->LoadTemplateFile();
    if (m_nextToLoad < m_count)
        return;
    for (int i = 0; i < m_count; ++i)
        m_managers[i]->OnLoaded();
    startupLoadingFinished = true;
    if (g_Gui)
        g_Gui->SetLanguage(GetOSLanguage(nullptr));
    if (g_Renderer)
        g_Renderer->OnResourcesLoaded();
    SetCriticalMessagesPriority();
}

const char* RESOURCES::GetOSLanguage(const char* folder)
{
    static char s_language[512];
    const int id = LanguageIdOfLocale(SystemLocale());
    if (id != m_languages[0] && LanguageSupported(id)) {
        if (folder)
            std::snprintf(s_language, sizeof(s_language), "%s/%s", folder, kLanguageNames[id]);
        else
            std::snprintf(s_language, sizeof(s_language), "%s", kLanguageNames[id]);
    }
    return s_language;
}

bool RESOURCES::LanguageSupported(int id) const
{
    for (const int32_t* l = m_languages; *l != kLanguageListEnd; ++l)
        if (*l == id)
            return true;
    return false;
}

std::string RESOURCES::SystemLocale() const
{
    // The first of LC_ALL, LC_MESSAGES, LANG that is set and not empty.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = m_getenv ? m_getenv(name) : nullptr;
        if (value && *value)
            return value;
    }
    return "";
}

int LanguageIdOfLocale(const std::string& locale)
{
    const std::string primary = locale.substr(0, 2);
    if (primary == "de")
        return 1;
    if (primary == "es")
        return 3;
    if (primary == "fr")
        return 2;
    if (primary == "it")
        return 4;
    return 0;
}

int LanguageIdOfName(const char* name)
{
    for (int i = 0; name && i < kLanguageCount; ++i)
        if (strncasecmp(kLanguageNames[i], name, 30) == 0)
            return i;
    return -1;
}

RESOURCEMANAGER* RESOURCES::FindManager(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < m_count; ++i)
        if (strcasecmp(m_typeNames[i], name) == 0)
            return m_managers[i];
    for (int i = 0; i < m_count; ++i)
        if (strcasecmp(m_managers[i]->GetTypeCode(), name) == 0)
            return m_managers[i];
    return nullptr;
}

// Templates and copies live in global tables that give them handles; a full table logs and gives
// an unset handle.
SAFEID RESOURCES::RegisterMaster(RESOURCEMASTER* master)
{
    // The tables take no lock.
    VSK_ASSERT(OnMainThread(), "a template was registered off the main thread");
    const SAFEID id = m_masters->New(master);
    if (!id.IsSet())
        ERRORLOG::LogError("%s> Could not insert master:%s", "RESOURCES::RegisterMaster", master->FullName());
    return id;
}

void RESOURCES::UnregisterMaster(RESOURCEMASTER* master)
{
    VSK_ASSERT(OnMainThread(), "a template was unregistered off the main thread");
    m_masters->Delete(master->id);
    delete master;
}

bool RESOURCES::RenameMaster(RESOURCEMASTER* master, const char* fullName)
{
    return m_masters->ChangeName(master->id, fullName);
}

SAFEID RESOURCES::RegisterCopy(RESOURCE* copy)
{
    VSK_ASSERT(OnMainThread(), "a copy was registered off the main thread");
    return m_copies->New(copy);
}

void RESOURCES::UnregisterCopy(RESOURCE* copy)
{
    VSK_ASSERT(OnMainThread(), "a copy was unregistered off the main thread");
    m_copies->Delete(copy->id);
    copy->id.Reset();
}

RESOURCEMASTER* RESOURCES::FindMasterByName(const char* fullName) const
{
    return m_masters->FindByName(fullName);
}

// Handles of other kinds (type 0 or less) never reach the tables.
RESOURCEMASTER* RESOURCES::GetMasterById(const SAFEID& id)
{
    return id.type > 0 ? m_masters->GetObject(id) : nullptr;
}

RESOURCE* RESOURCES::GetCopyById(const SAFEID& id) const
{
    return id.type > 0 ? m_copies->GetObject(id) : nullptr;
}

// A copy's handle gives the copy; a template's handle acquires a new copy of it, which the caller
// then owns.
RESOURCE* RESOURCES::GetResourceById(const SAFEID& id)
{
    if (id.type == SAFEID_RESOURCE)
        return GetCopyById(id);
    if (id.type == SAFEID_RESOURCEMASTER) {
        RESOURCEMASTER* master = GetMasterById(id);
        return master ? master->AcquireCopy() : nullptr;
    }
    return nullptr;
}

CMDBASE* RESOURCES::FindObjectInMyContext(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strncmp(name, "first", 5) == 0) {
        RESOURCEMANAGER* manager = FindManager(name + 5);
        if (!manager) {
            ERRORLOG::LogError("%s> There is no manager %s", "RESOURCES::FindObjectInMyContext", name + 5);
            return nullptr;
        }
        return manager->firstMaster;
    }
    return FindMasterByName(name);
}

// A handle from a template's full name, else from the manager of that name, which may make a
// template on demand.
SAFEID RESOURCES::GetIdByName(const char* text)
{
    if (!text || !*text)
        return SAFEID();
    if (RESOURCEMASTER* master = FindMasterByName(text))
        return master->id;
    if (RESOURCEMANAGER* manager = FindManager(text))
        return manager->GetMasterId(text);
    return SAFEID();
}

RESOURCE* RESOURCES::GetResourceByName(const char* text)
{
    return GetResourceById(GetIdByName(text));
}

void RESOURCES::SetSoundMasterVolume(float volume)
{
    m_soundVolume = volume;
    if (s_setChannelGroupVolume) {
        s_setChannelGroupVolume(0, volume);
        s_setChannelGroupVolume(2, volume);
    }
}

void RESOURCES::SetMusicMasterVolume(float volume)
{
    m_musicVolume = volume;
    if (s_setChannelGroupVolume)
        s_setChannelGroupVolume(1, volume);
}

bool RESOURCES::IsGameLoading()
{
    return g_Game && g_Game->IsLoading();
}

int32_t RESOURCES::PrepareLightGroups()
{
    GetLightGroups();
    return m_lightGroupCount;
}

void RESOURCES::UnloadMastersByPrefix(const char* prefix)
{
    if (s_removeCodeBuiltMeshes)
        s_removeCodeBuiltMeshes();
    for (int i = m_count - 1; i >= 0; --i)
        if (m_managers[i]->hasTemplateFile)
            m_managers[i]->UnloadMastersByPrefix(prefix);
}

void RESOURCES::MarkLoading()
{
    allLoaded = false;
    loadingStarted = RealTime();
}

SAFEID RESOURCES::CreateFXResource(const char* effectName, const VECTOR3& position, int32_t zSort,
                                   const QUATERNION& rotation)
{
    RESOURCEMANAGER* effects = FindManager("FX");
    if (!effects || !effectName || !*effectName)
        return SAFEID();
    const int32_t frame = KernelClock().realFrameCount;
    if (frame != m_fxFrame) {
        m_fxFrame = frame;
        m_fxThisFrame.clear();
    }
    for (const RECENTFX& made : m_fxThisFrame) {
        const VECTOR3 d = made.position - position;
        if (strcasecmp(made.name.c_str(), effectName) == 0 && d.x * d.x + d.y * d.y + d.z * d.z <= kSameFxPlace * kSameFxPlace)
            if (auto* copy = dynamic_cast<ATTACHABLERESOURCE*>(GetCopyById(made.id)); copy && copy->InUse() && copy->GetRotation() == rotation)
                return made.id;
    }
    RESOURCE* acquired = effects->GetResource(effectName);
    if (!acquired)
        return SAFEID();
    auto* copy = dynamic_cast<ATTACHABLERESOURCE*>(acquired);
    if (!copy) {
        // Not a placeable copy: given back rather than left in use with no holder.
        acquired->Release();
        return SAFEID();
    }
    if (!copy->Active())
        copy->SetActive(true);
    copy->SetPosition(position);
    copy->SetScale(VECTOR3(1.0f, 1.0f, 1.0f));
    copy->SetOpacity(1.0f);
    copy->SetRotation(rotation);
    copy->SetSpecific(0.0f);
    copy->SetZSort(zSort);
    m_fxThisFrame.push_back(RECENTFX{effectName, position, copy->id});
    return copy->id;
}

bool RESOURCES::CopyFrom(CMDBASE* other)
{
    auto* registry = dynamic_cast<RESOURCES*>(other);
    if (!registry)
        return false;
    SetSoundMasterVolume(registry->GetSoundMasterVolume());
    SetMusicMasterVolume(registry->GetMusicMasterVolume());
    return true;
}

CMDBASE* RESOURCES::CreateMotionController(const char* kind, RESOURCE* model)
{
    const char* name = kind ? kind : "";
    if (std::strcmp(name, "MCRope") != 0 && std::strcmp(name, "MCBasicPhysic") != 0) {
        ERRORLOG::LogError("BONEDMODELRESOURCE::SetMotionController - Invalid motion controller type:%s", name);
        return nullptr;
    }
    return s_buildMotionController ? s_buildMotionController(name, model) : nullptr;
}

void RESOURCES::OnDeviceLost()
{
    for (int i = 0; i < m_count; ++i)
        m_managers[i]->OnDeviceLost();
}

void RESOURCES::OnDeviceReset()
{
    for (int i = 0; i < m_count; ++i)
        m_managers[i]->OnDeviceReset();
}

void RESOURCES::IsReady(SRESULT& result, const CMDARGS&)
{
    result.SetBool(allLoaded);
}

// Destroys every template's copies that are no longer in use.
void RESOURCES::DeleteUnused(SRESULT& result, const CMDARGS&)
{
    for (int i = m_count - 1; i >= 0; --i)
        for (RESOURCEMASTER* m = m_managers[i]->firstMaster; m; m = m->nextMaster)
            m->DestroyCopies(false);
    result.SetBool(true);
}

// Reads a manager's template file again; an unknown manager does nothing.
void RESOURCES::Reload(SRESULT& result, const CMDARGS& args)
{
    if (RESOURCEMANAGER* manager = FindManager(args.ArgText(1)))
        manager->LoadTemplateFile();
    result.SetBool(true);
}

void RESOURCES::UnloadUnusedResources(SRESULT& result, const CMDARGS&)
{
    for (int i = m_count - 1; i >= 0; --i)
        m_managers[i]->DestroyUnusedCopies();
    if (s_removeCodeBuiltMeshes)
        s_removeCodeBuiltMeshes();
    result.SetBool(true);
}

// Trims the copies of every template, except in the kinds that keep theirs.
void RESOURCES::JustKeepOneCopy(SRESULT& result, const CMDARGS&)
{
    for (int i = m_count - 1; i >= 0; --i)
        m_managers[i]->TrimAllCopies();
    result.SetBool(true);
}

void RESOURCES::PauseBgLoading(SRESULT& result, const CMDARGS& args)
{
    bool pause = false;
    args.GetBoolArg(1, pause);
    m_loaders->SetPaused(pause);
    result.SetBool(true);
}

// Destroys the unused copies of one template; false when the template is missing.
void RESOURCES::UnloadMaster(SRESULT& result, const CMDARGS& args)
{
    const char* name = args.ArgText(1);
    RESOURCEMASTER* master = FindMasterByName(name);
    if (!master) {
        ERRORLOG::LogError("RESOURCE::UnloadMaster - Could not find:%s", name);
        result.SetBool(false);
        return;
    }
    master->DestroyCopies(false);
    result.SetBool(true);
}

void RESOURCES::IgnoreAnimationCallbacks(SRESULT& result, const CMDARGS& args)
{
    if (s_switchAnimationCallbacks)
        s_switchAnimationCallbacks(args.ArgText(1), false);
    result.SetBool(true);
}

void RESOURCES::ActiveAnimationCallbacks(SRESULT& result, const CMDARGS& args)
{
    if (s_switchAnimationCallbacks)
        s_switchAnimationCallbacks(args.ArgText(1), true);
    result.SetBool(true);
}

void RESOURCES::GetMastersCount(SRESULT& result, const CMDARGS& args)
{
    RESOURCEMANAGER* manager = FindManager(args.ArgText(1));
    result.SetInt(manager ? manager->masterCount : 0);
}

RESOURCE* GetBonedModelResource(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return nullptr;
    RESOURCEMANAGER* boned = registry->FindManager("BONEDMODEL");
    if (!boned)
        return nullptr;
    if (id.type == SAFEID_RESOURCE) {
        RESOURCE* copy = registry->GetCopyById(id);
        return copy && copy->manager == boned ? copy : nullptr;
    }
    if (id.type == SAFEID_RESOURCEMASTER) {
        // Checked before acquiring: a copy of another kind would stay acquired with no holder.
        RESOURCEMASTER* master = registry->GetMasterById(id);
        return master && master->manager == boned ? master->AcquireCopy() : nullptr;
    }
    return nullptr;
}

void InstallResourcesDefaults()
{
    runner::RESOURCES.commands = RESOURCES::s_commands;
    runner::RESOURCES.attributes = RESOURCES::s_attributes;
    RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
    PLUGINFACTORYTABLE.FILESYSTEM = []() -> IFILESYSTEM* { return new FILESYSTEM(); };
    PLUGINFACTORYTABLE.FILELOADERMANAGER = []() -> IFILELOADERMANAGER* { return new FILELOADERMANAGER(); };
    PLUGINFACTORYTABLE.CONTENTMANAGER = []() -> ICONTENTMANAGER* { return new CONTENTMANAGER(); };
    PLUGINFACTORYTABLE.RESOURCES = []() -> IRESOURCES* { return new RESOURCES(); };
    PLUGINFACTORYTABLE.PRECACHE = []() -> IPRECACHE* { return new PRECACHE(); };
}

} // namespace vossik
