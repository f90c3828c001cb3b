#pragma once
#include <string>
#include <vector>

namespace vossik {

// The pack files mounted by the program. Mounting comes with the pack reader; until then a
// pack that is asked for is only remembered, and a missing pack is silent.
class PACKMANAGER {
public:
    bool AddPack(const char* path, int tag);

    struct REQUEST {
        std::string path;
        int tag;
    };
    const std::vector<REQUEST>& Requested() const { return m_requested; }

private:
    std::vector<REQUEST> m_requested;
};

extern PACKMANAGER* g_PackManager;

// Creates the pack manager and installs the pack-backed loader, file system and content manager.
void InstallPackFileLayer();
void ReleasePackFileLayer();
// Adds "data_common.pak", "data_scripts.pak" and "data_pc.pak" of the game folder.
void OpenGamePacks();

} // namespace vossik
