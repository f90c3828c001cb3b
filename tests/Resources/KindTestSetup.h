#pragma once
// Class registration for the tests of the resource layer's own kinds: their class tables are
// installed before the engine's classes are registered, once per test program.
#include "ResourceTestKinds.h"

#include "Resources/EntityFile.h"
#include "Resources/ResourceKindsDefaults.h"

#include <string>

namespace vossik_test {

inline void RegisterOwnKinds()
{
    static const bool done = [] {
        vossik::InstallResourcesKinds();
        vossik::RESOURCEMANAGER::s_entityReader = &vossik::ENTITYFILE::LoadEntitiesFromFile;
        RegisterTestKinds();
        return true;
    }();
    (void)done;
}

// UTF-16 little-endian with its byte-order mark, as the wide-text template files are stored.
inline std::string Utf16File(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

} // namespace vossik_test
