#pragma once
#include "Resources/Resources.h"

namespace vossik {

inline constexpr int kGameKindCount = 33;
// The game's kinds in creation order, after the engine's.
extern const RESOURCEKIND kGameKinds[kGameKindCount];

// The game's registry: its kinds and render layers arrive through the start-up callback lists.
class RESOURCESXA : public RESOURCES {
public:
    static IRESOURCES* Create() { return new RESOURCESXA(); }
    // Appends the game's kind creation and render layers to the start-up lists and installs
    // the registry's factory.
    static void Register();
    // Creates the game's 33 kinds in the current registry.
    static void CreateGameKinds();
    // "Shadows", "Gui", "Distortion", "Minimap", "Bloom", "ProcessAura".
    static void AddGameRenderLayers();
};

} // namespace vossik
