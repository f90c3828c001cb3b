#pragma once
#include <cstdint>

namespace vossik {

class RESOURCEMANAGER;

// One data-driven kind as the registry creates it: type name, tag, base kind flags (0x04 is added
// when the manager has a template file) and whether its manager reads a template file.
struct RESOURCEKIND {
    const char* typeName;
    const char* tag;
    uint32_t baseFlags;
    bool hasTemplateFile;
};

// Builds a kind's manager; the area that owns the kind installs it.
using KINDFACTORY = RESOURCEMANAGER* (*)(const RESOURCEKIND& kind);

inline constexpr int kEngineKindCount = 45;
// The engine's kinds in creation order.
extern const RESOURCEKIND kEngineKinds[kEngineKindCount];

// A kind's own manager with the kind's template-file flag and, when it has one, the template
// file named after its type.
template <class MANAGER>
RESOURCEMANAGER* MakeKindManager(const RESOURCEKIND& kind)
{
    auto* manager = new MANAGER();
    manager->hasTemplateFile = kind.hasTemplateFile;
    if (kind.hasTemplateFile)
        manager->SetTemplateFileName(kind.typeName);
    return manager;
}

// Installs the factory of an engine kind (by type name, without case); false for a name that is
// no engine kind.
bool SetEngineKindFactory(const char* typeName, KINDFACTORY factory);
KINDFACTORY GetEngineKindFactory(int index);
// Forgets every installed factory (tests).
void ClearEngineKindFactories();

} // namespace vossik
