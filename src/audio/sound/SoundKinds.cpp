#include "audio/sound/SoundKinds.h"

#include "Resources/PlaceholderManager.h"

namespace vossik {

void InstallSoundKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {"SOUNDFX", "SOUND"};
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));
}

} // namespace vossik
