// The families' way to the game object: the AI's game object, seen through IGAMEPLAY.
#include "game/common/GamePlay.h"

#include "ai/AIGame.h"
#include "core/base/ErrorLog.h"

#include <cstddef>
#include <typeinfo>

namespace vossik {

// The cross-cast walks the game object's class tree, several hundred instructions, and the
// families ask many times a frame. Its answer depends only on the object's dynamic type and on
// where in the object the AI's view sits (a type may hold more than one IAIGAME), so each thread
// keeps those two for the last object it met, with the distance the cast moved the pointer or
// that it failed. Anything else casts again; a type_info copied into another library only casts
// again too, it never matches a wrong type.
IGAMEPLAY* GamePlay()
{
    IAIGAME* game = g_AIGame;
    if (!game)
        return nullptr;
    thread_local const std::type_info* lastType = nullptr;
    thread_local std::ptrdiff_t lastPlace = 0;
    thread_local bool lastIsGamePlay = false;
    thread_local std::ptrdiff_t lastOffset = 0;
    char* const from = reinterpret_cast<char*>(game);
    const std::type_info* type = &typeid(*game);
    const std::ptrdiff_t place = from - static_cast<char*>(dynamic_cast<void*>(game));
    if (type == lastType && place == lastPlace)
        return lastIsGamePlay ? reinterpret_cast<IGAMEPLAY*>(from + lastOffset) : nullptr;
    IGAMEPLAY* cast = dynamic_cast<IGAMEPLAY*>(game);
    lastType = type;
    lastPlace = place;
    lastIsGamePlay = cast != nullptr;
    lastOffset = cast ? reinterpret_cast<char*>(cast) - from : 0;
    return cast;
}

bool SettingInRange(const char* setter, int32_t value, int32_t low, int32_t high)
{
    if (value >= low && value <= high)
        return true;
    ERRORLOG::LogError("%s> %d is outside %d to %d and is not taken", setter, value, low, high);
    return false;
}

} // namespace vossik
