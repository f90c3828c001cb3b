#pragma once
#include "Resources/files/ContentManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

// Search states.
inline constexpr int32_t kContentSearchIdle = 0;
inline constexpr int32_t kContentSearching = 1;
inline constexpr int32_t kContentFound = 2;
inline constexpr int32_t kContentReporting = 4;
// Load states.
inline constexpr int32_t kContentLoadIdle = 0;
inline constexpr int32_t kContentMounting = 3;
inline constexpr int32_t kContentMounted = 4;
inline constexpr int32_t kContentLoadingMasters = 5;
inline constexpr int32_t kContentMastersDone = 6;
inline constexpr int32_t kContentLoadingShaders = 7;
inline constexpr int32_t kContentShadersDone = 8;

// One content found in the game folder.
struct CONTENTRECORD {
    std::string stem;
    uint32_t nameHash = 0;
    std::vector<std::string> packPaths;
};

// One content template folder waiting to be read, one kind per step.
struct EXPANSIONFOLDER {
    int32_t managerIndex = 0;
    uint8_t loaded = 0;
    std::string folder;
};

// The content manager of the pack-file layer: finds the ".pak" files beside the game that are
// not its own, groups them into contents by the text before the first '_' (or '.') of their
// names, mounts the packs of the contents a caller asks for and then reads, one step per frame,
// the templates of each content's folder "data/templates_content<stem>/" and its shader set.
// A search and a load run as two state machines that never run at once; each accepted request
// is answered once through its callback from Update.
class CONTENTMANAGERLZMA : public CONTENTMANAGER {
public:
    CONTENTMANAGERLZMA();
    ~CONTENTMANAGERLZMA() override;
    static ICONTENTMANAGER* Create() { return new CONTENTMANAGERLZMA(); }

    bool ReSet() override;
    bool IsContentAvailable(const CONTENTINFO* content) override { return true; }
    bool CheckAdditionalContent(CONTENTLIST* list, CONTENTCALLBACK callback) override;
    bool LoadContent(CONTENTLIST* list, CONTENTCALLBACK callback) override;
    bool UnloadContent(CONTENTLIST* list) override;
    void Update() override;
    bool LoadExpansionMasters() override;
    bool LoadExpansionShaders() override;
    void ClearContentList() override;
    bool IsBusy() override;

    // The stem of a pack's file name (cut at its first '_', then at its first '.') and the
    // RS hash of the stem.
    // Packs that share a stem belong to one content.
    static uint32_t ContentNameHash(const char* fileName, std::string* stem = nullptr);

    int32_t SearchState() const { return m_searchState; }
    int32_t LoadState() const { return m_loadState; }
    const CONTENTLIST& CurrentList() const { return *m_current; }
    const CONTENTLIST& MissingList() const { return *m_missing; }
    const std::vector<CONTENTRECORD>& FoundContents() const { return m_found; }
    size_t PendingFolders() const { return m_folders.size(); }

private:
    bool SearchAdditionalContent();
    static void ContentFoundCallback(void* user, const char* fileName);
    void CollectFoundContents();
    void FillCallerList();
    void UpdateCheckContent();
    void UpdateLoadContent();
    bool ReadLoadList();
    bool MountContent(int32_t index, const CONTENTRECORD& record);
    void UnmountContent(CONTENTINFO& entry);
    void ClearExpansionQueues();
    void ReportWrongState(const char* operation, int32_t state);

    int32_t m_foundCount = 0;
    int32_t m_searchCount = 0;
    CONTENTLIST* m_searchList = nullptr;
    CONTENTLIST* m_loadList = nullptr;
    bool m_firstUse = true;
    std::unique_ptr<CONTENTLIST> m_current;
    std::unique_ptr<CONTENTLIST> m_missing;
    bool m_loadResult = true;
    bool m_searchResult = true;
    CONTENTCALLBACK m_loadCallback = nullptr;
    CONTENTCALLBACK m_searchCallback = nullptr;
    int32_t m_loadState = kContentLoadIdle;
    int32_t m_searchState = kContentSearchIdle;
    std::vector<EXPANSIONFOLDER> m_folders;
    std::vector<std::string> m_shaderSets;
    std::vector<CONTENTRECORD> m_found;
    std::map<int32_t, CONTENTRECORD> m_foundMap;
};

} // namespace vossik
