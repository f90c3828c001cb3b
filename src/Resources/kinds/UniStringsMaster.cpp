// A localised text: the wide text of the current language, with the default language's text kept
// aside to fill in for a language the template has no text for.
#include "Resources/kinds/UniStringsMaster.h"

#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

namespace {
constexpr int32_t kMaxStoredTexts = 20;

const LITESTRINGW& EmptyWide()
{
    static const LITESTRINGW empty;
    return empty;
}

// The array element for a language name in the files: its position in the supported list.
int32_t LanguageElementIndex(const char* name)
{
    return UNISTRINGSMANAGER::GetLanguageIndex(LanguageIdOfName(name));
}

// The per-language texts are addressed by language name rather than by number.
ATTINFO LocalizedTextRow()
{
    ATTINFO row = VSK_ATT(UNISTRINGSMASTER, "LocalizedText", ATT_WSTRING, GetLocalizedText, SetLocalizedText,
                          kMaxStoredTexts);
    row.elementIndex = &LanguageElementIndex;
    row.elementName = &UNISTRINGSMANAGER::GetLanguageName;
    return row;
}
} // namespace

ATTINFO UNISTRINGSMASTER::s_attributes[] = {
    VSK_ATT(UNISTRINGSMASTER, "Text", ATT_WSTRING, GetText, SetText),
    VSK_ATT(UNISTRINGSMASTER, "LocalizeSubLang", ATT_BOOL, GetLocalizeSubLang, SetLocalizeSubLang),
    VSK_ATT(UNISTRINGSMASTER, "Localize", ATT_BOOL, GetLocalize, SetLocalize),
    LocalizedTextRow(),
    ATTINFO{},
};

void UNISTRINGSMASTER::InstallClassTables()
{
    runner::UNISTRINGSMASTER.attributes = s_attributes;
}

void UNISTRINGSMASTER::SetLocalizedText(int32_t index, const LITESTRINGW& text)
{
    if (index == 0) {
        // Only the default text is kept; the array grows in steps of 4.
        if (m_stored.empty())
            m_stored.resize(4);
        m_stored[0] = text;
    }
    if (text.Empty())
        return;
    UNISTRINGSMANAGER* strings = UNISTRINGSMANAGER::Instance();
    if (strings && index == strings->CurrentLanguage())
        SetText(text);
}

const LITESTRINGW& UNISTRINGSMASTER::GetLocalizedText(int32_t index) const
{
    return index >= 0 && index < int32_t(m_stored.size()) ? m_stored[size_t(index)] : EmptyWide();
}

void UNISTRINGSMASTER::OnCreate()
{
    if (!m_text.Empty())
        return;
    m_text = GetLocalizedText(0);
    if (!m_stored.empty())
        m_stored[0].Clear();
}

bool UNISTRINGSMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<UNISTRINGSMASTER*>(other);
    if (!source)
        return false;
    m_stored.clear();
    SetText(source->GetText());
    SetLocalizeSubLang(source->GetLocalizeSubLang());
    SetLocalize(source->GetLocalize());
    for (int32_t i = 0; i < source->StoredCount() && i < kMaxStoredTexts; ++i)
        SetLocalizedText(i, source->GetLocalizedText(i));
    return true;
}

} // namespace vossik
