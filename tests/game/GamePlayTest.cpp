// The families' way to the game object: GamePlay() answers the object the AI's game pointer
// names, seen as the game, whichever object that is now and however it was reached.
#include "ai/AIGame.h"
#include "game/play/Game.h"
#include "game/play/Verure.h"
#include "game/common/GamePlay.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vossik;

namespace {

// An AI game and nothing more.
struct AIONLY : IAIGAME {
    const char* GetCurrentMapName() const override { return ""; }
    void ForEachActiveCharacter(const std::function<void(IAICHARACTER&)>&) override {}
};

// A game object holding a second, unrelated AI view in front of the game's own: the AI pointer
// may name either, at different places in the same type.
struct TWOVIEWS : AIONLY, VERURE {};

// Keeps and puts back the AI game pointer around a test.
struct AIGAMEPOINTER {
    IAIGAME* saved = g_AIGame;
    ~AIGAMEPOINTER() { g_AIGame = saved; }
};

} // namespace

TEST(GamePlay, AnswersTheObjectTheAIPointerNamesNow)
{
    AIGAMEPOINTER keep;
    AIONLY ai;
    GAME plain;
    VERURE first;
    VERURE second;
    TWOVIEWS both;
    IAIGAME* const bothOwn = static_cast<GAME*>(&both);
    IAIGAME* const bothOther = static_cast<AIONLY*>(&both);
    ASSERT_NE(reinterpret_cast<char*>(bothOwn), reinterpret_cast<char*>(bothOther));
    struct CASE {
        const char* what;
        IAIGAME* ai;
        IGAMEPLAY* expected;
    };
    // Each object is met after another of its type or of another type, and again later: a kept
    // answer that outlives the object or the view it came from shows as a wrong pointer.
    const CASE cases[] = {
        {"none", nullptr, nullptr},
        {"an AI game only", &ai, nullptr},
        {"the first game", static_cast<GAME*>(&first), &first},
        {"the second game of the same type", static_cast<GAME*>(&second), &second},
        {"a game object that is no game of this kind", static_cast<GAME*>(&plain), nullptr},
        {"the first game again", static_cast<GAME*>(&first), &first},
        {"none again", nullptr, nullptr},
        {"the second game again", static_cast<GAME*>(&second), &second},
        {"an AI game only again", &ai, nullptr},
        {"the two-view game through its own view", bothOwn, &both},
        {"the two-view game through the other view", bothOther, &both},
        {"the two-view game through its own view again", bothOwn, &both},
        {"the first game at last", static_cast<GAME*>(&first), &first},
    };
    for (const CASE& c : cases) {
        g_AIGame = c.ai;
        EXPECT_EQ(GamePlay(), c.expected) << c.what;
        EXPECT_EQ(GamePlay(), c.expected) << c.what << ", asked twice";
    }
}
