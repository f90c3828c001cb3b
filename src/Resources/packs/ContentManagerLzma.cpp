// The content manager of the pack-file layer: finds the ".pak" files beside the game that are not
// its own, groups them into contents by the text before the first '_' (or '.') of their names,
// mounts the packs of the contents a caller asks for and then reads, one step per frame, the
// templates of each content's folder "data/templates_content<stem>/" and its shader set.
#include "Resources/packs/ContentManagerLzma.h"

#include "core/interfaces/IFileSystem.h"
#include "Resources/files/DataPath.h"
#include "Resources/files/EntityFile.h"
#include "Resources/files/FileSystem.h"
#include "Resources/packs/PackManager.h"
#include "Resources/system/Resources.h"
#include "Resources/packs/ShaderSetLoader.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "platform/Assert.h"

#include <cstdio>
#include <cstring>

namespace vossik {

namespace {
constexpr const char* kCheck = "CONTENTMANAGERLZMA::CheckAdditionalContent";
constexpr const char* kLoad = "CONTENTMANAGERLZMA::LoadContent";
constexpr const char* kUnload = "CONTENTMANAGERLZMA::UnloadContent";
constexpr const char* kBusy = "%s>  System is busy now. Please try again later";

// A name into a content entry's fixed field, cut to fit.
void CopyName(char (&to)[kContentNameSize], const std::string& from)
{
    std::snprintf(to, sizeof to, "%s", from.c_str());
}

// A request refused: reported, and false for the caller.
bool Refused(const char* format, const char* operation)
{
    ERRORLOG::LogError(format, operation);
    return false;
}

// Answers a request once: its callback and list are forgotten before the callback runs.
void Answer(CONTENTCALLBACK& callback, CONTENTLIST*& list, bool result)
{
    // A request is accepted only with a callback, and the answer forgets it.
    VSK_ASSERT(callback, "a request is answered twice");
    CONTENTCALLBACK answer = callback;
    callback = nullptr;
    list = nullptr;
    if (answer)
        answer(result);
}

// Rendering waits while a step of a running search or load changes what is mounted.
struct RENDERINGSUSPENDED {
    RENDERINGSUSPENDED()
    {
        if (g_Renderer)
            g_Renderer->SuspendRendering();
    }
    ~RENDERINGSUSPENDED()
    {
        if (g_Renderer)
            g_Renderer->ResumeRendering();
    }
};
} // namespace

// Every entry back to its defaults (not loaded, no packs).
void CONTENTLIST::Clear()
{
    for (CONTENTINFO& entry : entries)
        entry = CONTENTINFO();
    count = 0;
}

CONTENTMANAGERLZMA::CONTENTMANAGERLZMA()
    : m_current(std::make_unique<CONTENTLIST>()), m_missing(std::make_unique<CONTENTLIST>())
{
    ReSet();
}

CONTENTMANAGERLZMA::~CONTENTMANAGERLZMA() = default;

uint32_t CONTENTMANAGERLZMA::ContentNameHash(const char* fileName, std::string* stemOut)
{
    char stem[512];
    std::snprintf(stem, sizeof stem, "%s", fileName ? fileName : "");
    if (char* underscore = std::strchr(stem, '_'))
        *underscore = '\0';
    if (char* dot = std::strchr(stem, '.'))
        *dot = '\0';
    uint32_t h = 0, a = 63689;
    for (const char* c = stem; *c; ++c) {
        h = h * a + uint8_t(*c);
        a *= 378551u;
    }
    if (stemOut)
        *stemOut = stem;
    return h;
}

// Busy while a search or a load is being stepped; new requests are refused meanwhile.
bool CONTENTMANAGERLZMA::IsBusy()
{
    return m_searchState != kContentSearchIdle || m_loadState != kContentLoadIdle;
}

// Forgets every content: the mounted ones are unmounted and the lists and requests emptied. False
// while busy. The first call only sets the state up.
bool CONTENTMANAGERLZMA::ReSet()
{
    if (!m_firstUse) {
        if (IsBusy())
            return false;
        auto nothing = std::make_unique<CONTENTLIST>();
        nothing->count = kContentListSize;
        UnloadContent(nothing.get());
        // Contents a search lost are still mounted: they go too.
        ClearContentList();
        m_current->Clear();
        m_missing->Clear();
        ClearExpansionQueues();
    }
    m_firstUse = false;
    m_loadState = kContentLoadIdle;
    m_searchState = kContentSearchIdle;
    m_loadCallback = m_searchCallback = nullptr;
    m_loadList = m_searchList = nullptr;
    m_foundCount = m_searchCount = 0;
    m_loadResult = m_searchResult = true;
    m_found.clear();
    m_foundMap.clear();
    return true;
}

// Starts a search for contents: the packs are listed now, the caller's list is filled and its
// callback answered by the next steps. Refused while busy, or without a list or a callback.
bool CONTENTMANAGERLZMA::CheckAdditionalContent(CONTENTLIST* list, CONTENTCALLBACK callback)
{
    if (IsBusy())
        return Refused(kBusy, kCheck);
    if (!callback)
        return Refused("%s>  A callback function is required!", kCheck);
    if (!list)
        return Refused("%s>  No valid info pass in!!!", kCheck);
    m_searchList = list;
    m_searchList->Clear();
    m_searchCallback = callback;
    m_searchState = kContentSearching;
    m_searchResult = SearchAdditionalContent();
    return m_searchResult;
}

// Lists the ".pak" files of the game folder and groups them by content.
bool CONTENTMANAGERLZMA::SearchAdditionalContent()
{
    m_foundCount = m_searchCount = 0;
    if (g_FileSystem)
        g_FileSystem->ListFiles("", ".pak", &ContentFoundCallback, this, nullptr, false);
    m_foundCount = m_searchCount;
    m_searchState = kContentFound;
    CollectFoundContents();
    return true;
}

// One pack the listing found; the game's own packs (tag 1) are skipped.
void CONTENTMANAGERLZMA::ContentFoundCallback(void* user, const char* fileName)
{
    auto* self = static_cast<CONTENTMANAGERLZMA*>(user);
    if (!self || !fileName || (g_PackManager && g_PackManager->GetPackTag(fileName) == PACKMANAGER::kGamePack))
        return;
    std::string stem;
    const int32_t hash = int32_t(ContentNameHash(fileName, &stem));
    auto found = self->m_foundMap.find(hash);
    if (found == self->m_foundMap.end()) {
        CONTENTRECORD& record = self->m_foundMap[hash];
        record.stem = stem;
        record.nameHash = uint32_t(hash);
        found = self->m_foundMap.find(hash);
        ++self->m_searchCount;
    }
    found->second.packPaths.emplace_back(fileName);
}

// Turns the grouped packs into the found list (at most kContentListSize contents) and notes the
// mounted contents whose packs are gone.
void CONTENTMANAGERLZMA::CollectFoundContents()
{
    m_found.clear();
    for (auto it = m_foundMap.begin(); it != m_foundMap.end() && int(m_found.size()) < kContentListSize;
         it = m_foundMap.erase(it))
        m_found.push_back(std::move(it->second));
    m_foundMap.clear();
    m_foundCount = int32_t(m_found.size());
    // The map is empty by now: what the search found is the list. Only mounted contents can
    // go missing.
    for (int32_t i = 0; i < m_current->count; ++i) {
        const CONTENTINFO& entry = m_current->entries[i];
        if (!entry.loaded)
            continue;
        bool found = false;
        for (const CONTENTRECORD& record : m_found)
            found = found || record.nameHash == entry.nameHash;
        if (!found && m_missing->count < kContentListSize) {
            CONTENTINFO& missing = m_missing->entries[m_missing->count++];
            missing = entry;
            missing.loaded = 0;
        }
    }
}

// Fills the caller's list with what was found; a content already known keeps its entry (and its
// loaded state). The list becomes the current one.
void CONTENTMANAGERLZMA::FillCallerList()
{
    m_searchState = kContentReporting;
    CONTENTLIST& list = *m_searchList;
    list.count = m_foundCount;
    for (int32_t i = 0; i < m_foundCount; ++i) {
        const CONTENTRECORD& record = m_found[size_t(i)];
        CONTENTINFO& entry = list.entries[i];
        entry = CONTENTINFO();
        CopyName(entry.displayName, record.stem);
        CopyName(entry.stemName, record.stem);
        entry.nameHash = record.nameHash;
        entry.packPaths = record.packPaths;
        for (int32_t j = 0; j < m_current->count; ++j)
            if (m_current->entries[j].nameHash == record.nameHash) {
                entry = m_current->entries[j];
                break;
            }
    }
    *m_current = list;
}

void CONTENTMANAGERLZMA::ReportWrongState(const char* operation, int32_t state)
{
    static const char* const kBusyNames[] = {"COS_BUSY_LOADINGMASTER", "COS_BUSY_LOADINGMASTER_END",
                                             "COS_BUSY_LOADINGSHADERS", "COS_BUSY_LOADINGSHADERS_END"};
    if (state >= kContentLoadingMasters && state <= kContentShadersDone)
        ERRORLOG::LogError("%s>  It's totally wrong to run here (%s)!", operation,
                           kBusyNames[state - kContentLoadingMasters]);
    else
        ERRORLOG::LogError("%s>  It's totally wrong to run here!", operation);
}

// A search's steps: the list is filled, then the callback answered on the next frame.
void CONTENTMANAGERLZMA::UpdateCheckContent()
{
    switch (m_searchState) {
    case kContentFound:
        // A search always succeeds; its answer is reported on the next step either way.
        if (m_searchResult)
            FillCallerList();
        else
            m_searchState = kContentReporting;
        break;
    case kContentReporting:
        m_searchState = kContentSearchIdle;
        Answer(m_searchCallback, m_searchList, m_searchResult);
        break;
    default:
        ReportWrongState("CONTENTMANAGERLZMA::UpdateCheckContent", m_searchState);
        break;
    }
}

// Loads the contents the caller marked: their packs are mounted now, their templates and shaders
// read over the next steps, and the callback answered at the end. Refused while busy.
bool CONTENTMANAGERLZMA::LoadContent(CONTENTLIST* list, CONTENTCALLBACK callback)
{
    if (!callback)
        return Refused("%s> Callback required", kLoad);
    if (!list)
        return Refused("%s>  No valid info pass in!!!", kLoad);
    if (IsBusy())
        return Refused(kBusy, kLoad);
    m_loadCallback = callback;
    m_loadList = list;
    m_loadResult = true;
    ClearExpansionQueues();
    m_loadState = kContentMounting;
    return ReadLoadList();
}

// Mounts each marked content that is not mounted yet, and reports each entry's state back.
bool CONTENTMANAGERLZMA::ReadLoadList()
{
    if (!m_loadList) {
        ERRORLOG::LogError("%s> Error reading Load List", kLoad);
        return false;
    }
    bool result = true;
    CONTENTLIST& list = *m_loadList;
    for (int32_t i = 0; i < list.count && i < kContentListSize; ++i) {
        CONTENTINFO& entry = list.entries[i];
        if (!entry.loaded)
            continue;
        if (!m_current->entries[i].loaded)
            for (const CONTENTRECORD& record : m_found)
                if (record.stem == entry.stemName) {
                    if (!MountContent(i, record))
                        result = false;
                    break;
                }
        entry.loaded = m_current->entries[i].loaded;
    }
    m_loadState = kContentMounted;
    // A content that could not be mounted fails the whole load when it is answered.
    m_loadResult = m_loadResult && result;
    return result;
}

// Mounts a content's packs (tag 2) and queues its template folder and shader set; a pack that does
// not mount fails the content.
bool CONTENTMANAGERLZMA::MountContent(int32_t index, const CONTENTRECORD& record)
{
    CONTENTINFO& entry = m_loadList->entries[index];
    entry.packCount = 0;
    for (PACKAGE*& pack : entry.packs)
        pack = nullptr;
    // An entry holds ten packs: a content of more is refused whole.
    if (record.packPaths.size() > size_t(kContentMaxPacks)) {
        ERRORLOG::LogError("%s> content %s has %d packs, more than %d", "CONTENTMANAGERLZMA::MountContent",
                           record.stem.c_str(), int(record.packPaths.size()), kContentMaxPacks);
        return false;
    }
    for (const std::string& path : record.packPaths) {
        // The search lists names in lower case: the pack is opened under its name on disk.
        std::string full;
        if (!ResolvePlainFilePath(path.c_str(), full))
            full = g_Shell.gameFolder + path;
        PACKAGE* pack = g_PackManager ? g_PackManager->AddPack(full.c_str(), PACKMANAGER::kContentPack) : nullptr;
        if (!pack) {
            ERRORLOG::LogError("%s> could not mount pack %s of content %s", "CONTENTMANAGERLZMA::MountContent",
                               full.c_str(), record.stem.c_str());
            return false;
        }
        entry.packs[entry.packCount++] = pack;
    }
    EXPANSIONFOLDER folder;
    folder.folder = std::string("data/templates_content") + entry.stemName + "/";
    m_folders.push_back(folder);
    m_shaderSets.emplace_back(entry.stemName);
    CONTENTINFO& current = m_current->entries[index];
    current.loaded = 1;
    current.packCount = entry.packCount;
    for (int i = 0; i < kContentMaxPacks; ++i)
        current.packs[i] = entry.packs[i];
    return true;
}

// A load's steps, one per frame: mounted, then each manager's templates (one manager per content
// per step), then a failure answered at once, else the shaders, then the contents the caller
// unmarked unmounted and the callback answered.
void CONTENTMANAGERLZMA::UpdateLoadContent()
{
    switch (m_loadState) {
    case kContentLoadIdle:
    case kContentMounting:
        break;
    case kContentMounted:
        m_loadState = kContentLoadingMasters;
        break;
    case kContentLoadingMasters:
        m_loadResult = LoadExpansionMasters() && m_loadResult;
        if (m_folders.empty())
            m_loadState = kContentMastersDone;
        break;
    case kContentMastersDone:
        if (m_loadResult) {
            m_loadState = kContentLoadingShaders;
        } else {
            m_loadState = kContentLoadIdle;
            Answer(m_loadCallback, m_loadList, false);
        }
        break;
    case kContentLoadingShaders:
        m_loadResult = LoadExpansionShaders() && m_loadResult;
        m_loadState = kContentShadersDone;
        break;
    case kContentShadersDone: {
        m_loadState = kContentLoadIdle;
        const bool result = UnloadContent(m_loadList) && m_loadResult;
        Answer(m_loadCallback, m_loadList, result);
        break;
    }
    default:
        ReportWrongState("CONTENTMANAGERLZMA::UpdateLoadContent", -1);
        break;
    }
}

// One step of whichever request is running; rendering waits during the step.
void CONTENTMANAGERLZMA::Update()
{
    VSK_ASSERT(m_loadState == kContentLoadIdle || m_searchState == kContentSearchIdle,
               "a search and a load run at once");
    if (m_loadState == kContentLoadIdle && m_searchState != kContentSearchIdle) {
        RENDERINGSUSPENDED suspended;
        UpdateCheckContent();
    }
    if (m_searchState == kContentSearchIdle && m_loadState != kContentLoadIdle) {
        RENDERINGSUSPENDED suspended;
        UpdateLoadContent();
    }
}

// Reads, for each queued content, the template file of its next manager from the content's folder
// (the wide ".qxru" for localised strings, else ".qxr" or ".qbr"), and moves it on by one manager;
// a content whose managers are all done leaves the queue. A file that fails is logged.
bool CONTENTMANAGERLZMA::LoadExpansionMasters()
{
    RESOURCES* registry = RESOURCES::Instance();
    const int32_t managers = registry ? registry->ManagerCount() : 0;
    bool result = true;
    for (EXPANSIONFOLDER& folder : m_folders) {
        if (folder.managerIndex < managers) {
            RESOURCEMANAGER* manager = registry->GetManager(folder.managerIndex);
            if (manager && manager->hasTemplateFile) {
                const std::string base = folder.folder + registry->GetManagerTypeName(folder.managerIndex);
                const bool wide = std::strcmp(manager->GetTypeCode(), "UNIS") == 0;
                const bool haveWide = wide && DataFileExists((base + ".qxru").c_str());
                bool loaded = true, tried = true;
                if (haveWide)
                    loaded = ENTITYFILE::LoadEntitiesFromFile(base.c_str(), ".qxru", nullptr);
                else if (DataFileExists((base + ".qxr").c_str()) || DataFileExists((base + ".qbr").c_str()))
                    loaded = ENTITYFILE::LoadEntitiesFromFile(base.c_str(), ".qxr", ".qbr");
                else
                    tried = false;
                if (tried) {
                    manager->OnMastersLoaded();
                    if (!loaded) {
                        ERRORLOG::LogError("%s> Unable to load master %s", "CONTENTMANAGERLZMA::LoadExpansionMasters",
                                           base.c_str());
                        result = false;
                    }
                }
            }
        }
        ++folder.managerIndex;
    }
    std::erase_if(m_folders, [managers](const EXPANSIONFOLDER& f) { return f.managerIndex >= managers; });
    return result;
}

// Loads the shader set named after each queued content.
bool CONTENTMANAGERLZMA::LoadExpansionShaders()
{
    RESOURCES* registry = RESOURCES::Instance();
    auto* shaders = registry ? dynamic_cast<SHADERSETLOADER*>(registry->FindManager("APISHADER")) : nullptr;
    bool result = true;
    if (shaders)
        for (const std::string& set : m_shaderSets)
            result = shaders->LoadShaders(set.c_str()) && result;
    m_shaderSets.clear();
    return result;
}

// Unmounts the mounted contents the list no longer marks; false while a request is running.
bool CONTENTMANAGERLZMA::UnloadContent(CONTENTLIST* list)
{
    if ((m_loadState != kContentLoadIdle && m_loadState != kContentShadersDone) || m_searchState != kContentSearchIdle)
        return false;
    if (!list) {
        ERRORLOG::LogError("%s>  NO info pass in !!!", kUnload);
        return false;
    }
    for (int32_t i = 0; i < list->count && i < kContentListSize; ++i) {
        CONTENTINFO& current = m_current->entries[i];
        if (current.loaded && !list->entries[i].loaded) {
            current.loaded = 0;
            UnmountContent(current);
        }
    }
    return true;
}

// Unloads the content's templates (named after the content) and removes its packs.
void CONTENTMANAGERLZMA::UnmountContent(CONTENTINFO& entry)
{
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->UnloadMastersByPrefix(entry.displayName);
    for (int32_t i = 0; i < entry.packCount && i < kContentMaxPacks; ++i) {
        if (g_PackManager && entry.packs[i])
            g_PackManager->RemovePack(entry.packs[i]);
        entry.packs[i] = nullptr;
    }
    entry.packCount = 0;
}

// Unmounts the contents whose packs disappeared.
void CONTENTMANAGERLZMA::ClearContentList()
{
    for (int32_t i = 0; i < m_missing->count; ++i)
        UnmountContent(m_missing->entries[i]);
    m_missing->Clear();
}

void CONTENTMANAGERLZMA::ClearExpansionQueues()
{
    m_folders.clear();
    m_shaderSets.clear();
}

} // namespace vossik
