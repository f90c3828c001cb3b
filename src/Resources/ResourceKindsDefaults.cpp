#include "Resources/ResourceKindsDefaults.h"

#include "Resources/PlaceholderManager.h"

namespace vossik {

void InstallResourcesKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {"UNISTRINGS"};
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
}

} // namespace vossik
