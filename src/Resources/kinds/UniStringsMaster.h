#pragma once
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"

#include <cstdint>
#include <vector>

namespace vossik {

inline constexpr uint32_t kUniLocalizeSubLang = 0x02;
inline constexpr uint32_t kUniLocalize = 0x04;

// A localised text: the wide text of the current language, with the default language's text
// kept aside to fill in for a language the template has no text for.
class UNISTRINGSMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    ~UNISTRINGSMASTER() override = default;

    VSK_RUNNER_TYPE(runner::UNISTRINGSMASTER)

    virtual void SetText(const LITESTRINGW& text) { m_text = text; }
    virtual void SetLocalizeSubLang(bool on) { SetOption(kUniLocalizeSubLang, on); }
    virtual void SetLocalize(bool on) { SetOption(kUniLocalize, on); }
    // Called for every LocalizedText element read: index 0 is kept as the default text; a
    // text of the current language becomes the template's text.
    // An empty text never becomes the template's text.
    virtual void SetLocalizedText(int32_t index, const LITESTRINGW& text);

    // Without a text of its own the template takes the default text. The created bit stays
    // clear, so this runs again before each new copy.
    void OnCreate() override;
    bool CopyFrom(CMDBASE* other) override;

    const LITESTRINGW& GetText() const { return m_text; }
    bool GetLocalizeSubLang() const { return (m_options & kUniLocalizeSubLang) != 0; }
    bool GetLocalize() const { return (m_options & kUniLocalize) != 0; }
    uint32_t Options() const { return m_options; }
    // A stored text; empty past those stored.
    const LITESTRINGW& GetLocalizedText(int32_t index) const;
    int32_t StoredCount() const { return int32_t(m_stored.size()); }

    static ATTINFO s_attributes[];
    // Sets the class's attribute table before registration.
    static void InstallClassTables();

private:
    void SetOption(uint32_t bit, bool on) { m_options = on ? (m_options | bit) : (m_options & ~bit); }

    LITESTRINGW m_text;
    uint32_t m_options = kUniLocalize;
    std::vector<LITESTRINGW> m_stored;
};

} // namespace vossik
