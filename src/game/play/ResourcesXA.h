#pragma once
#include "Resources/system/Resources.h"

#include <string>

namespace vossik {

inline constexpr int kGameKindCount = 33;
// The game's kinds in creation order, after the engine's.
extern const RESOURCEKIND kGameKinds[kGameKindCount];

inline constexpr int kBehaviorNodeClassCount = 39;
inline constexpr uint32_t kBehaviorNodeKindFlags = 0x01;
// The concrete behaviour-tree node template classes (kind flags 0x01 once registered).
extern const char* const kBehaviorNodeClasses[kBehaviorNodeClassCount];

// english, french, italian, german, spanish; english is the default.
extern const int32_t kGameSupportedLanguages[];

// The game's registry: its kinds and render layers arrive through the start-up callback lists.
class RESOURCESXA : public RESOURCES {
public:
    RESOURCESXA();
    static IRESOURCES* Create() { return new RESOURCESXA(); }
    // [GUI] Language of game.ini when it names a supported language (returned as read), else
    // the system's language name; the folder is not used.
    const char* GetOSLanguage(const char* folder) override;
    // The light groups by name, in the order they are numbered: "Dynamic", "Exterior", "Interior",
    // "group0" to "group9", "GUI".
    void GetLightGroups() override;
    // Gives the critical message templates their priorities, 5 down to 1; stops at the first
    // missing one with a report.
    void SetCriticalMessagesPriority() override;
    // Sets a message template's priority; installed by the user interface's message kind.
    static void (*s_setMessagePriority)(RESOURCEMASTER* message, int32_t priority);
    // The per-user folder's "game.ini"; empty when there is no folder or the path would be too
    // long.
    virtual std::string GameIniPath();
    // Appends the game's kind creation and render layers to the start-up lists and installs the
    // registry's factory.
    static void Register();
    // Creates the game's 33 kinds in the current registry.
    static void CreateGameKinds();
    // The game's render layers, added after the engine's own: "Shadows", "Gui", "Distortion",
    // "Minimap", "Bloom", "ProcessAura".
    static void AddGameRenderLayers();
    // "MCRAGDOLL" on a skinned model copy; the engine's controllers otherwise.
    CMDBASE* CreateMotionController(const char* kind, RESOURCE* model) override;
};

} // namespace vossik
