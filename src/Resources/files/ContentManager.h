#pragma once
#include "core/interfaces/IContentManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

class PACKAGE;

inline constexpr int kContentMaxPacks = 10;
inline constexpr int kContentListSize = 50;
inline constexpr int kContentNameSize = 260;

// One additional content as callers and the manager see it: its packs, names, pack paths
// (relative to the game folder) and name hash. A caller sets `loaded` to ask for the content;
// in the manager's own list it tells that the content is mounted.
struct CONTENTINFO {
    PACKAGE* packs[kContentMaxPacks] = {};
    int32_t packCount = 0;
    char displayName[kContentNameSize] = {};
    char stemName[kContentNameSize] = {};
    std::vector<std::string> packPaths;
    uint32_t nameHash = 0;
    uint8_t loaded = 0;
};

struct CONTENTLIST {
    CONTENTINFO entries[kContentListSize];
    int32_t count = 0;
    // Every entry empty, count 0.
    void Clear();
};

// Told once per accepted request whether it succeeded.
using CONTENTCALLBACK = void (*)(bool result);

// Additional content. The default has none: every request is a harmless no-op, the expansion
// steps succeed and the manager is never busy.
class CONTENTMANAGER : public ICONTENTMANAGER {
public:
    virtual bool ReSet() { return false; }
    virtual bool IsContentAvailable(const CONTENTINFO* content) { return false; }
    virtual bool CheckAdditionalContent(CONTENTLIST* list, CONTENTCALLBACK callback) { return false; }
    virtual bool LoadContent(CONTENTLIST* list, CONTENTCALLBACK callback) { return false; }
    virtual bool UnloadContent(CONTENTLIST* list) { return false; }
    void Update() override {}
    virtual void OnContentHook() {}
    virtual bool LoadExpansionMasters() { return true; }
    virtual bool LoadExpansionShaders() { return true; }
    virtual void ClearContentList() {}
    virtual bool IsBusy() { return false; }
};

} // namespace vossik
