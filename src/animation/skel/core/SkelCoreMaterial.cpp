// Surface description of a skinned model's material: colours, shininess and texture maps.
#include "animation/skel/core/SkelCoreMaterial.h"

#include "animation/skel/base/SkelError.h"

#include <stdexcept>

bool SkelCoreMaterial::Reserve(int mapCount)
{
    if (mapCount < 0)
        return false;
    try {
        m_vectorMap.resize(size_t(mapCount));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Replaces a map; false for an id outside the list.
bool SkelCoreMaterial::SetMap(int mapId, const Map& map)
{
    if (mapId < 0 || mapId >= int(m_vectorMap.size()))
        return false;
    m_vectorMap[mapId] = map;
    return true;
}

// The file name of a map; empty (reported) for a wrong id.
const std::string& SkelCoreMaterial::GetMapFilename(int mapId) const
{
    static const std::string empty;
    if (mapId < 0 || mapId >= int(m_vectorMap.size())) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, "corematerial", __LINE__);
        return empty;
    }
    return m_vectorMap[mapId].strFilename;
}

// The value an application stored on a map, or 0 with a bad-handle error for a wrong id.
uintptr_t SkelCoreMaterial::GetMapUserData(int mapId) const
{
    if (mapId < 0 || mapId >= int(m_vectorMap.size())) {
        SkelError::SetLastError(SkelError::SKELERR_BAD_HANDLE, "corematerial", __LINE__);
        return 0;
    }
    return m_vectorMap[mapId].userData;
}

// Stores an application value on a map; false for a wrong id.
bool SkelCoreMaterial::SetMapUserData(int mapId, uintptr_t userData)
{
    if (mapId < 0 || mapId >= int(m_vectorMap.size()))
        return false;
    m_vectorMap[mapId].userData = userData;
    return true;
}
