#include "fx/FxKinds.h"

#include "Resources/PlaceholderManager.h"

namespace vossik {

void InstallFxKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {"KEYFX", "KEYFXTRACK", "EMITTER", "FX"};
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
}

} // namespace vossik
