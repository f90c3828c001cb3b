#pragma once
#include "Resources/system/ResourceManager.h"
#include "Resources/kinds/StringTagsParser.h"

#include <cstdint>

namespace vossik {

class UNISTRINGSMASTER;

// Language ids; a language list ends with LANGUAGE_END.
enum LANGUAGE : int32_t { LANGUAGE_ENGLISH = 0, LANGUAGE_GERMAN = 1, LANGUAGE_FRENCH = 2, LANGUAGE_SPANISH = 3,
                          LANGUAGE_ITALIAN = 4, LANGUAGE_END = 20 };

// The localised-strings manager (tag "UNIS", template file "unistrings"): templates whose text
// is the one of the current language, a position in the supported-language list.
class UNISTRINGSMANAGER : public RESOURCEMANAGER, public STRINGTAGSPARSER {
public:
    UNISTRINGSMANAGER();
    ~UNISTRINGSMANAGER() override;

    static RESOURCEMANAGER* Create(const struct RESOURCEKIND&) { return new UNISTRINGSMANAGER(); }

    void Init() override { m_language = 0; }
    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return "UNIS"; }
    int32_t GetTypeId() const override;

    int32_t CurrentLanguage() const { return m_language; }
    // Stores a new language index and reads the template file again; false (nothing read)
    // when the index is the current one.
    bool SetLanguageIndex(int32_t index);

    // Languages must be set before the manager exists; later calls are refused and keep the list.
    // The list ends with LANGUAGE_END.
    static bool SetLanguagesList(const int32_t* list);
    static const int32_t* GetLanguagesList();
    static int32_t LanguagesCount();
    static UNISTRINGSMANAGER* Instance();
    // The position of a language id in the supported list; an id outside it is reported and
    // gives the list's length plus one.
    static int32_t GetLanguageIndex(int32_t languageId);
    // The language name at a position of the supported list; "" beyond it.
    static const char* GetLanguageName(int32_t index);
    // The text of the named template (empty when it has none); the fallback when there is no
    // such template or no manager.
    static const char16_t* GetUnistring(const char* name, const char16_t* fallback);

private:
    int32_t m_language = 0;
};

} // namespace vossik
