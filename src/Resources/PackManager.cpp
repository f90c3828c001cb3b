/*
 * Keeps one global pack manager that records the packs asked for; OpenGamePacks does nothing until
 * InstallPackFileLayer has run.
 */
#include "Resources/PackManager.h"

#include "core/App.h"

namespace vossik {

PACKMANAGER* g_PackManager = nullptr;

bool PACKMANAGER::AddPack(const char* path, int tag)
{
    m_requested.push_back({path, tag});
    return false;
}

void InstallPackFileLayer()
{
    if (!g_PackManager)
        g_PackManager = new PACKMANAGER();
}

void ReleasePackFileLayer()
{
    delete g_PackManager;
    // Cleared so that a later install creates a new manager instead of keeping a dangling pointer.
    g_PackManager = nullptr;
}

void OpenGamePacks()
{
    if (!g_PackManager)
        return;
    for (const char* name : {"data_common.pak", "data_scripts.pak", "data_pc.pak"})
        g_PackManager->AddPack((g_Shell.gameFolder + name).c_str(), 1);
}

} // namespace vossik
