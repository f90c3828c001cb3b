// The localised-strings manager (tag "UNIS", template file "unistrings"): templates whose text is
// the one of the current language, a position in the supported-language list.
#include "Resources/kinds/UniStringsManager.h"

#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/base/ErrorLog.h"

namespace vossik {

namespace {
const int32_t kEngineLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_END};
const int32_t* g_languages = kEngineLanguages;
UNISTRINGSMANAGER* g_instance = nullptr;
} // namespace

// The strings come from the "unistrings" template file; the newest manager is the one asked.
UNISTRINGSMANAGER::UNISTRINGSMANAGER()
{
    g_instance = this;
    hasTemplateFile = true;
    SetTemplateFileName("unistrings");
}

UNISTRINGSMANAGER::~UNISTRINGSMANAGER()
{
    if (g_instance == this)
        g_instance = nullptr;
}

RESOURCEMASTER* UNISTRINGSMANAGER::CreateMaster(const char* name)
{
    return new UNISTRINGSMASTER(name, this);
}

int32_t UNISTRINGSMANAGER::GetTypeId() const
{
    return runner::UNISTRINGSMASTER.id;
}

bool UNISTRINGSMANAGER::SetLanguageIndex(int32_t index)
{
    if (index == m_language)
        return false;
    m_language = index;
    // A template without a text for the new language keeps the one it shows.
    LoadTemplateFile();
    return true;
}

bool UNISTRINGSMANAGER::SetLanguagesList(const int32_t* list)
{
    if (g_instance) {
        ERRORLOG::LogError("%s> This function was called too late. Languages should be defined before loading the masters.",
                           "UNISTRINGSMANAGER::SetLanguagesList");
        return false;
    }
    g_languages = list ? list : kEngineLanguages;
    return true;
}

const int32_t* UNISTRINGSMANAGER::GetLanguagesList() { return g_languages; }

int32_t UNISTRINGSMANAGER::LanguagesCount()
{
    int32_t n = 0;
    while (n < kLanguageCount && g_languages[n] != LANGUAGE_END)
        ++n;
    return n;
}

UNISTRINGSMANAGER* UNISTRINGSMANAGER::Instance() { return g_instance; }

int32_t UNISTRINGSMANAGER::GetLanguageIndex(int32_t languageId)
{
    const int32_t count = LanguagesCount();
    for (int32_t i = 0; i < count; ++i)
        if (g_languages[i] == languageId)
            return i;
    ERRORLOG::LogError("%s> The language is not in the list of supported languages",
                       "UNISTRINGSMANAGER::GetLanguageIndex");
    return count + 1;
}

const char* UNISTRINGSMANAGER::GetLanguageName(int32_t index)
{
    if (index < 0 || index >= LanguagesCount())
        return "";
    const int32_t id = g_languages[index];
    return id >= 0 && id < kLanguageCount ? kLanguageNames[id] : "";
}

const char16_t* UNISTRINGSMANAGER::GetUnistring(const char* name, const char16_t* fallback)
{
    if (!g_instance)
        return fallback;
    auto* master = dynamic_cast<UNISTRINGSMASTER*>(g_instance->GetMaster(name));
    if (!master)
        return fallback;
    return master->GetText().CStr();
}

} // namespace vossik
