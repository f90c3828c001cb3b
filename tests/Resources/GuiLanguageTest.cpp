/*
 * Checks what a change of the GUI's language does to the strings manager and to localised
 * textures. The fixture sets the list of languages, installs a registry with a strings manager and
 * loads a template file with an English and a French text; teardown undoes this in reverse order.
 * Two tests follow the text shown through language changes, and the last one adds a texture
 * manager whose templates count their builds.
 */
#include "FileTestUtil.h"
#include "KindTestSetup.h"
#include "../core/ErrorCapture.h"

#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "gui/system/Gui.h"
#include "render/textures/TextureManager.h"
#include "render/textures/TextureMaster.h"

#include <gtest/gtest.h>

#include <string>

using namespace vossik;
using namespace vossik_test;

namespace {

// The tests expect index 1 for French and 3 for German, which are also their places in this list
// counted from 0.
const int32_t kGameLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_FRENCH, LANGUAGE_ITALIAN, LANGUAGE_GERMAN,
                                  LANGUAGE_SPANISH, LANGUAGE_END};

// Only the French text varies, so rewriting the file with another one shows whether it has been
// read again.
std::string Strings(const std::u16string& french)
{
    return Utf16File(u"<Vossik><object type=\"UNISTRINGSMASTER\" name=\"hello\"><properties>"
                     u"<p n=\"LocalizedText\" s=\"english\">Hello</p><p n=\"LocalizedText\" s=\"french\">" +
                     french + u"</p></properties></object></Vossik>");
}

class GuiLanguageTest : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        // When an ASSERT fails here, gtest skips the test body but still runs TearDown, where
        // resetting an empty kinds pointer does nothing.
        ASSERT_TRUE(UNISTRINGSMANAGER::SetLanguagesList(kGameLanguages));
        kinds = std::make_unique<OWNREGISTRY>();
        strings = new UNISTRINGSMANAGER();
        kinds->registry->AddManager(strings, "UNISTRINGS", 0x10);
        Write("data/templates/unistrings.qxru", Strings(u"Bonjour"));
        ASSERT_TRUE(strings->LoadTemplateFile());
    }
    void TearDown() override
    {
        kinds.reset();
        UNISTRINGSMANAGER::SetLanguagesList(nullptr);
        GAMEFOLDERTEST::TearDown();
    }
    std::u16string Hello() { return UNISTRINGSMANAGER::GetUnistring("hello", u"?"); }

    std::unique_ptr<OWNREGISTRY> kinds;
    UNISTRINGSMANAGER* strings = nullptr;
    GUI gui;
};

TEST_F(GuiLanguageTest, ANewLanguageReloadsTheStrings)
{
    EXPECT_EQ(Hello(), u"Hello");
    gui.SetLanguage("");
    EXPECT_EQ(gui.Language(), "");
    gui.SetLanguage("French");
    EXPECT_EQ(strings->CurrentLanguage(), 1);
    EXPECT_EQ(Hello(), u"Bonjour");
    // The name is kept as it was given, while the index is found without regard to letter case.
    EXPECT_EQ(gui.Language(), "French");

    Write("data/templates/unistrings.qxru", Strings(u"Salut"));
    gui.SetLanguage("french"); // same index: nothing read
    EXPECT_EQ(Hello(), u"Bonjour");
    EXPECT_EQ(gui.Language(), "french");

    // The file now says "Salut", so "Bonjour" can only be the text kept from before the change,
    // neither a fresh reading of the French nor a fall back to English.
    gui.SetLanguage("german"); // no German text: the French one shown stays
    EXPECT_EQ(strings->CurrentLanguage(), 3);
    EXPECT_EQ(Hello(), u"Bonjour");
}

TEST_F(GuiLanguageTest, AnUnsupportedLanguageIsReportedAndKeepsTheTextShown)
{
    ERRORCAPTURE errors;
    gui.SetLanguage("french");
    gui.SetLanguage("dutch");
    // The index changes even though the language is refused; only the text stays as it was.
    EXPECT_EQ(strings->CurrentLanguage(), 6);
    EXPECT_EQ(Hello(), u"Bonjour");
    EXPECT_EQ(errors.Take().front(),
              "UNISTRINGSMANAGER::GetLanguageIndex> The language is not in the list of supported languages");
}

// A texture template that counts its builds and builds nothing.
class COUNTINGTEXTURE : public TEXTUREMASTER {
public:
    using TEXTUREMASTER::TEXTUREMASTER;
    void BuildTexture() override { ++builds; }
    int builds = 0;
};

class COUNTINGTEXTURES : public TEXTUREMANAGER {
public:
    // The test casts what CreateAndAddMaster returns to COUNTINGTEXTURE, which holds only because
    // this override makes every template of this manager.
    RESOURCEMASTER* CreateMaster(const char* name) override { return new COUNTINGTEXTURE(name, this); }
};

TEST_F(GuiLanguageTest, ANewLanguageRebuildsEachBuiltLocalisedTextureOnce)
{
    auto* textures = new COUNTINGTEXTURES();
    kinds->registry->AddManager(textures, "TEXTURE", 0x10);
    struct CASE {
        const char* name;
        bool localized, used;
    };
    const CASE cases[] = {{"title", true, true}, {"idle", true, false}, {"plain", false, true}};
    std::vector<COUNTINGTEXTURE*> made;
    for (const CASE& c : cases) {
        auto* t = static_cast<COUNTINGTEXTURE*>(textures->CreateAndAddMaster(c.name));
        t->SetLocalized(c.localized);
        // A kind built at once on first use: no background load to race with the counts.
        t->SetTextureType(TEXTUREMASTER::TYPE_RENDERTOTEXTURE);
        if (c.used)
            t->AddRef();
        made.push_back(t);
    }
    // Taking a reference can already have built a texture, so counts are noted here and only the
    // difference is checked. Of the three, just "title" is both localised and used and must gain
    // 1.
    std::vector<int> before;
    for (COUNTINGTEXTURE* t : made)
        before.push_back(t->builds);
    gui.SetLanguage("french");
    EXPECT_EQ(strings->CurrentLanguage(), 1);
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(made[i]->builds - before[i], cases[i].localized && cases[i].used ? 1 : 0);
    }
    // The same language again, or none: nothing rebuilt.
    gui.SetLanguage("french");
    // An empty name leaves the current language in place, so Language still answers "french"
    // below.
    gui.SetLanguage("");
    EXPECT_EQ(made[0]->builds - before[0], 1);
    EXPECT_EQ(gui.Language(), "french");
    // The references taken above are given back before TearDown drops the registry.
    for (COUNTINGTEXTURE* t : made)
        while (t->GetUseCount() > 0)
            t->ReleaseRef();
}

} // namespace
