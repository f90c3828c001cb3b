#pragma once
// The game's message kinds: the first byte of a message the game object, the interface or a
// fighter sends and the game's network manager handles (the engine's stop at 15). The kinds
// between, 32 to 71, 82 to 86 and 91, travel through replicated actors (ActorMessages.h).
#include <cstdint>

namespace vossik {

enum GAMEMSGTYPE : uint8_t {
    GMT_FIRST = 28,
    GMT_START_LOADING = 28,
    GMT_FINISHED_LOADING = 29, // client to all: its level has loaded
    GMT_END_LOADING = 30,      // host to clients: play starts 1 s after the send time
    GMT_START_PLAYING = 31,
    GMT_LOAD_NEXT_LEVEL = 72,
    GMT_REPLAY_LEVEL = 73,
    GMT_GOTO_CHECKPOINT = 74,
    GMT_JUMP_CHECKPOINT = 75,
    GMT_SKIP_CINEMATIC = 76,
    GMT_LOBBY_CHARACTER_LIST = 77,
    GMT_LOBBY_USE_CHARACTER = 78,
    GMT_LOBBY_RELEASE_CHARACTER = 79,
    GMT_LOBBY_REQUEST_UPDATE = 80,
    GMT_LOBBY_CHARACTER_ANSWER = 81,
    GMT_SAVIOR_BONUS = 87,
    GMT_LEVEL_TO_PLAY = 88, // host to a peer that connected: 32-bit level id
    GMT_PLAYER_TO_AI = 89,
    GMT_ADD_TRAP_SCORE = 90,
    GMT_ACHIEVEMENT_DTTC = 92, // "don't touch the car": ACHIEVEMENT_DONTTOUCHTHECAR
    GMT_ACHIEVEMENT_COLORBLIND = 93,
    GMT_LAST = 93,
};

} // namespace vossik
