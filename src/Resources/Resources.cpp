/*
 * Fills five slots of the plugin factory table with functions that build the default objects;
 * nothing is constructed at install time.
 */
#include "Resources/Resources.h"

#include "Resources/ContentManager.h"
#include "Resources/FileLoaderManager.h"
#include "Resources/FileSystem.h"
#include "Resources/Precache.h"
#include "core/PluginFactoryTable.h"

namespace vossik {

void InstallResourcesDefaults()
{
    // Each call makes a new object and hands back a bare pointer, keeping no reference here.
    PLUGINFACTORYTABLE.FILESYSTEM = []() -> IFILESYSTEM* { return new FILESYSTEM(); };
    PLUGINFACTORYTABLE.FILELOADERMANAGER = []() -> IFILELOADERMANAGER* { return new FILELOADERMANAGER(); };
    PLUGINFACTORYTABLE.CONTENTMANAGER = []() -> ICONTENTMANAGER* { return new CONTENTMANAGER(); };
    PLUGINFACTORYTABLE.RESOURCES = []() -> IRESOURCES* { return new RESOURCES(); };
    PLUGINFACTORYTABLE.PRECACHE = []() -> IPRECACHE* { return new PRECACHE(); };
}

} // namespace vossik
