/*
 * Checks how localised strings are read from a UTF-16 template file and which language's text is
 * shown. The helpers build the XML, WriteStrings puts it in the game folder, and TextOf asks the
 * manager's static lookup as a caller would. Languages are addressed by their position in
 * kGameLanguages, so 0 is English and 1 is French. That list is static state which has to be set
 * before the manager is created and is cleared after the registry is gone.
 */
#include "FileTestUtil.h"
#include "KindTestSetup.h"
#include "../core/ErrorCapture.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/kernel/App.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace vossik;
using vossik_test::Utf16File;

namespace {

// english, french, italian, german, spanish
const int32_t kGameLanguages[] = {LANGUAGE_ENGLISH, LANGUAGE_FRENCH, LANGUAGE_ITALIAN, LANGUAGE_GERMAN,
                                  LANGUAGE_SPANISH, LANGUAGE_END};

// Names and properties go into the markup unescaped, so callers pass text without XML special
// characters, or finished elements.
std::u16string Object(const std::u16string& name, const std::u16string& properties)
{
    return u"<object type=\"UNISTRINGSMASTER\" name=\"" + name + u"\"><properties>" + properties +
           u"</properties></object>\n";
}

// One element of the LocalizedText array. The "s" attribute names the language and is turned into
// the element index, so "french" fills index 1.
std::u16string Text(const std::u16string& language, const std::u16string& text)
{
    return u"<p n=\"LocalizedText\" s=\"" + language + u"\">" + text + u"</p>";
}

std::string File(const std::u16string& objects)
{
    return Utf16File(u"<?xml version=\"1.0\"?>\n<Vossik>\n" + objects + u"</Vossik>\n");
}

class UniStringsTest : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        vossik_test::RegisterOwnKinds();
        previousResources = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        // Comes before the manager exists, because another list is refused later on, as
        // ListSetTooLateIsRefused shows.
        ASSERT_TRUE(UNISTRINGSMANAGER::SetLanguagesList(kGameLanguages));
        strings = new UNISTRINGSMANAGER();
        registry->AddManager(strings, "UNISTRINGS", 0x10);
    }
    void TearDown() override
    {
        // The registry goes first, so that the language list is cleared only when no registry is
        // using it any more.
        registry.reset();
        g_Resources = previousResources;
        UNISTRINGSMANAGER::SetLanguagesList(nullptr);
        GAMEFOLDERTEST::TearDown();
    }
    void WriteStrings(const std::u16string& objects) { Write("data/templates/unistrings.qxru", File(objects)); }
    std::u16string TextOf(const char* name)
    {
        const char16_t* text = UNISTRINGSMANAGER::GetUnistring(name, u"<none>");
        return text ? text : u"<null>";
    }
    // Null when the master found is not a UNISTRINGSMASTER.
    UNISTRINGSMASTER* Master(const char* name) { return dynamic_cast<UNISTRINGSMASTER*>(strings->GetMaster(name)); }

    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* previousResources = nullptr;
    UNISTRINGSMANAGER* strings = nullptr;
};

TEST_F(UniStringsTest, TextOfTheCurrentLanguageElseTheDefaultOne)
{
    WriteStrings(Object(u"hello", Text(u"english", u"Hello") + Text(u"french", u"Bonjour")) +
                 Object(u"only", Text(u"english", u"Only English")));
    ASSERT_TRUE(strings->LoadTemplateFile());
    // Loading without choosing a language leaves the first one of the list current.
    EXPECT_EQ(strings->CurrentLanguage(), 0);
    EXPECT_EQ(TextOf("hello"), u"Hello");
    EXPECT_EQ(TextOf("only"), u"Only English");

    // A language without a text keeps the one shown: French stays until English is chosen again.
    const struct {
        // The steps build on each other. Index 2 appears twice with different results: "Hello"
        // while English is shown, and "Bonjour" after French was chosen. The object "only" has
        // just an English text, so it stays the same through all steps.
        int32_t index;
        const char16_t* hello;
    } steps[] = {{2, u"Hello"}, {1, u"Bonjour"}, {2, u"Bonjour"}, {3, u"Bonjour"}, {4, u"Bonjour"}, {0, u"Hello"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        EXPECT_TRUE(strings->SetLanguageIndex(step.index));
        EXPECT_EQ(TextOf("hello"), step.hello);
        EXPECT_EQ(TextOf("only"), u"Only English");
    }
}

TEST_F(UniStringsTest, FirstReadUnderAnotherLanguage)
{
    WriteStrings(Object(u"hello", Text(u"english", u"Hello") + Text(u"french", u"Bonjour")));
    // There is no LoadTemplateFile call before this one: choosing the language is enough for the
    // lookup below to find the text.
    EXPECT_TRUE(strings->SetLanguageIndex(1));
    EXPECT_EQ(TextOf("hello"), u"Bonjour");
    // The default text was not needed: it stays stored for a copy of the template.
    EXPECT_EQ(std::u16string(Master("hello")->GetLocalizedText(0).CStr()), u"Hello");
}

TEST_F(UniStringsTest, ALanguageWithoutTextKeepsTheTextShown)
{
    WriteStrings(Object(u"hello", Text(u"english", u"Hello") + Text(u"french", u"Bonjour")));
    ASSERT_TRUE(strings->LoadTemplateFile());
    EXPECT_TRUE(strings->SetLanguageIndex(1));
    EXPECT_EQ(TextOf("hello"), u"Bonjour");
    EXPECT_TRUE(strings->SetLanguageIndex(3)); // german: no text in the file
    EXPECT_EQ(TextOf("hello"), u"Bonjour");
    // The English text can still be read under index 0 after two language changes, although it is
    // not the one shown.
    EXPECT_EQ(std::u16string(Master("hello")->GetLocalizedText(0).CStr()), u"Hello"); // still stored
}

TEST_F(UniStringsTest, UnknownNameGivesTheFallbackAndAnEmptyTextGivesEmpty)
{
    WriteStrings(Object(u"blank", u"<p n=\"Localize\">1</p>"));
    ASSERT_TRUE(strings->LoadTemplateFile());
    const char16_t* fallback = u"fallback";
    // Compares addresses: an unknown name hands back the caller's own pointer.
    EXPECT_EQ(UNISTRINGSMANAGER::GetUnistring("missing", fallback), fallback);
    // The object exists but has no text, so the result is an empty string and not the fallback.
    EXPECT_EQ(TextOf("blank"), u"");
    // The same object, found with the manager's tag in front of its name.
    EXPECT_EQ(TextOf("UNIS:blank"), u"");
}

TEST_F(UniStringsTest, TheSameLanguageTwiceReadsNothing)
{
    WriteStrings(Object(u"hello", Text(u"english", u"Hello") + Text(u"french", u"Bonjour")));
    EXPECT_TRUE(strings->SetLanguageIndex(1));
    // The changed file would give "Salut" if it were read again. The call returns false for the
    // language already current, and "Bonjour" remains.
    WriteStrings(Object(u"hello", Text(u"english", u"Hello") + Text(u"french", u"Salut")));
    EXPECT_FALSE(strings->SetLanguageIndex(1));
    EXPECT_EQ(TextOf("hello"), u"Bonjour");
}

TEST_F(UniStringsTest, LanguageNamesAsElementIndexes)
{
    const int32_t classId = runner::UNISTRINGSMASTER.id;
    const ATTINFO* localized = FindAttributeRow(classId, "LocalizedText");
    ASSERT_NE(localized, nullptr);
    ASSERT_NE(localized->elementIndex, nullptr);
    // The attribute has room for 20 elements, more than the five languages listed. An index past
    // the list, such as 5, has an empty name.
    EXPECT_EQ(localized->count, 20);
    EXPECT_EQ(localized->elementIndex("french"), 1);
    // Language names match whatever their case.
    EXPECT_EQ(localized->elementIndex("German"), 3);
    EXPECT_EQ(std::string(localized->elementName(1)), "french");
    EXPECT_EQ(std::string(localized->elementName(5)), "");

    // A french element of the file is the one read under index 1.
    WriteStrings(Object(u"hello", Text(u"french", u"Bonjour")));
    EXPECT_TRUE(strings->SetLanguageIndex(1));
    EXPECT_EQ(TextOf("hello"), u"Bonjour");
}

TEST_F(UniStringsTest, LanguageOutsideTheListIsReported)
{
    ERRORCAPTURE errors;
    EXPECT_EQ(UNISTRINGSMANAGER::GetLanguageIndex(LANGUAGE_FRENCH), 1);
    EXPECT_EQ(UNISTRINGSMANAGER::GetLanguageIndex(5), 6); // dutch: five languages, plus one
    // Exactly one message is expected, so the lookup of French, which is in the list, must not
    // have reported anything.
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "UNISTRINGSMANAGER::GetLanguageIndex> The language is not in the list of supported languages"});
}

TEST_F(UniStringsTest, OptionsAreStoredAndCopiedAndChooseNothing)
{
    // Two objects with the same texts: "hello" turns Localize off and LocalizeSubLang on, while
    // "plain" leaves both out and so shows the defaults.
    WriteStrings(Object(u"hello", u"<p n=\"Localize\">0</p><p n=\"LocalizeSubLang\">1</p>" +
                                      Text(u"english", u"Hello") + Text(u"french", u"Bonjour")) +
                 Object(u"plain", Text(u"english", u"Hello") + Text(u"french", u"Bonjour")));
    EXPECT_TRUE(strings->SetLanguageIndex(1));
    UNISTRINGSMASTER* hello = Master("hello");
    ASSERT_NE(hello, nullptr);
    EXPECT_FALSE(hello->GetLocalize());
    EXPECT_TRUE(hello->GetLocalizeSubLang());
    EXPECT_EQ(TextOf("hello"), TextOf("plain"));
    // Without any option in the file, only kUniLocalize is set.
    EXPECT_EQ(Master("plain")->Options(), kUniLocalize);

    UNISTRINGSMASTER copy("copy", strings);
    EXPECT_TRUE(copy.CopyFrom(hello));
    // Just the one flag: the copy takes over Localize being off as well, not only the options that
    // are on.
    EXPECT_EQ(copy.Options(), kUniLocalizeSubLang);
    EXPECT_EQ(std::u16string(copy.GetText().CStr()), u"Bonjour");
    // The copy has both the text shown and the English one that is stored but not shown.
    EXPECT_EQ(std::u16string(copy.GetLocalizedText(0).CStr()), u"Hello");
    // An object that is not a string template is refused with false.
    EXPECT_FALSE(copy.CopyFrom(registry.get()));
}

TEST_F(UniStringsTest, ListSetTooLateIsRefused)
{
    ERRORCAPTURE errors;
    const int32_t other[] = {LANGUAGE_GERMAN, LANGUAGE_END};
    EXPECT_FALSE(UNISTRINGSMANAGER::SetLanguagesList(other));
    // Compares addresses, so the manager refers to the caller's array itself, and the array has to
    // live as long as the list is in use.
    EXPECT_EQ(UNISTRINGSMANAGER::GetLanguagesList(), kGameLanguages);
    EXPECT_EQ(errors.Take().size(), 1u);
}

} // namespace
