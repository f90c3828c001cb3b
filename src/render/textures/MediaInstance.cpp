// What a playable medium shows to the texture templates: its target size and the render-target
// texture template its player draws into.
#include "render/textures/MediaInstance.h"

#include "Resources/system/ResourceMaster.h"
#include "core/base/ErrorLog.h"

#include <string>

namespace vossik {

MEDIAINSTANCE::~MEDIAINSTANCE()
{
    if (referenceCount != 0) {
        ERRORLOG::LogError("MEDIAINSTANCE::~MEDIAINSTANCE > Refcount is:%d when deleting, should be zero", referenceCount);
        materialId.Reset();
        pictureId.Reset();
    }
}

// As the packages name files.
void MEDIAINSTANCE::SetFileName(const char* text)
{
    std::string path = text ? text : "";
    for (char& c : path)
        if (c == '/')
            c = '\\';
    filePath.Assign(path.c_str());
}

SAFEID MEDIAINSTANCE::GetMasterId()
{
    RESOURCEMASTER* master = GetMaster();
    return master ? master->id : SAFEID();
}

// Dots would read as an extension.
void MEDIAINSTANCE::SetMediaName(const char* shortName)
{
    std::string text = shortName ? shortName : "";
    for (char& c : text)
        if (c == '.')
            c = '_';
    name.Assign(text.c_str());
}

} // namespace vossik
