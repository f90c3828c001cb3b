#pragma once
// Class registration for the tests of the resource layer's own kinds: their class tables are
// installed before the engine's classes are registered, once per test program.
#include "ResourceTestKinds.h"

#include "core/interfaces/IResources.h"
#include "Resources/files/EntityFile.h"
#include "Resources/kinds/ResourceKindsDefaults.h"

#include <memory>
#include <string>

namespace vossik_test {

// Two more template classes, so that the decal and shader stand-ins have kind flags of their own.
inline vossik::RUNNERCLASS g_decalKindRunner{"DECALKINDMASTER", "DECALKINDMASTER", &vossik::runner::RESOURCEMASTER,
                                             g_testNoCommands, g_testNoAttributes};
inline vossik::RUNNERCLASS g_shaderKindRunner{"SHADERKINDMASTER", "SHADERKINDMASTER", &vossik::runner::RESOURCEMASTER,
                                              g_testNoCommands, g_testNoAttributes};

inline void RegisterOwnKinds()
{
    static const bool done = [] {
        vossik::InstallResourcesKinds();
        vossik::RESOURCEMANAGER::s_entityReader = &vossik::ENTITYFILE::LoadEntitiesFromFile;
        RegisterTestKinds();
        vossik::RegisterRunner(g_decalKindRunner);
        vossik::RegisterRunner(g_shaderKindRunner);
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

// A registry of its own for a test, installed as the program's, with the resource layer's
// class tables registered.
struct OWNREGISTRY {
    OWNREGISTRY()
    {
        RegisterOwnKinds();
        g_events.clear();
        previous = vossik::g_Resources;
        registry = std::make_unique<vossik::RESOURCES>();
        vossik::g_Resources = registry.get();
    }
    ~OWNREGISTRY()
    {
        registry.reset();
        vossik::g_Resources = previous;
    }
    TESTMANAGER* Add(const char* typeName, const char* tag, uint32_t baseFlags, vossik::RUNNERCLASS& kind)
    {
        auto* m = new TESTMANAGER(tag, kind, true);
        registry->AddManager(m, typeName, baseFlags);
        return m;
    }
    std::unique_ptr<vossik::RESOURCES> registry;
    vossik::IRESOURCES* previous = nullptr;
};

} // namespace vossik_test
