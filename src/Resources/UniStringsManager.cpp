/*
 * Keeps one language list and one current manager for the whole program; while a manager is
 * registered, the list cannot be changed.
 */
#include "Resources/UniStringsManager.h"

#include "core/ErrorLog.h"

namespace vossik {

namespace {
const int32_t kEngineLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_END};
const int32_t* g_languages = kEngineLanguages;
UNISTRINGSMANAGER* g_instance = nullptr;
} // namespace

UNISTRINGSMANAGER::UNISTRINGSMANAGER() { g_instance = this; }

UNISTRINGSMANAGER::~UNISTRINGSMANAGER()
{
    // Destroying an older manager must not unregister a newer one.
    if (g_instance == this)
        g_instance = nullptr;
}

bool UNISTRINGSMANAGER::SetLanguagesList(const int32_t* list)
{
    if (g_instance) {
        ERRORLOG::LogError("%s> This function was called too late. Languages should be defined before loading the masters.",
                           "UNISTRINGSMANAGER::SetLanguagesList");
        return false;
    }
    // Only the pointer is kept, so the array must outlive its use; null restores the English-only
    // list.
    g_languages = list ? list : kEngineLanguages;
    return true;
}

const int32_t* UNISTRINGSMANAGER::GetLanguagesList() { return g_languages; }

UNISTRINGSMANAGER* UNISTRINGSMANAGER::Instance() { return g_instance; }

} // namespace vossik
