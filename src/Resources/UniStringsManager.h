#pragma once
#include <cstdint>

namespace vossik {

// Language ids; a language list ends with LANGUAGE_END.
enum LANGUAGE : int32_t { LANGUAGE_ENGLISH = 0, LANGUAGE_GERMAN = 1, LANGUAGE_FRENCH = 2, LANGUAGE_SPANISH = 3,
                          LANGUAGE_ITALIAN = 4, LANGUAGE_END = 20 };

// The localised-strings manager.
class UNISTRINGSMANAGER {
public:
    UNISTRINGSMANAGER();
    virtual ~UNISTRINGSMANAGER();

    // Languages must be set before the manager exists; later calls are refused and keep the list.
    static bool SetLanguagesList(const int32_t* list);
    static const int32_t* GetLanguagesList();
    static UNISTRINGSMANAGER* Instance();
};

} // namespace vossik
