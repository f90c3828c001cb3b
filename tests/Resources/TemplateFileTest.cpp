// Template files read through the entity-file reader from "data/templates/" below the game folder.
#include "FileTestUtil.h"
#include "ResourceTestKinds.h"

#include "Resources/files/EntityFile.h"
#include "Resources/kinds/PlaceholderManager.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vossik_test;

namespace {

// Counts the after-load hook, so a test can tell that it ran even when the load returned false.
class FILEMANAGER : public TESTMANAGER {
public:
    using TESTMANAGER::TESTMANAGER;
    void OnMastersLoaded() override { ++mastersLoaded; }
    int mastersLoaded = 0;
};

// A binary entity file of one class without attribute descriptors.
std::string BinaryFile(const std::string& className, const std::vector<std::string>& objects)
{
    BYTEWRITER w;
    // Strings are a 32-bit length followed by the bytes without a terminator: "b2" becomes the
    // number 2 and two bytes.
    auto text = [&w](const std::string& s) {
        w.WriteU32(uint32_t(s.size()));
        w.WriteBytes(s.data(), s.size());
    };
    w.WriteU16(2); // version
    w.WriteU16(1); // classes
    w.WriteU16(0);
    text(className);
    w.WriteU16(0);
    w.WriteU16(0); // descriptors
    // The object count must match the loop below, which writes one 16-bit zero and one name for
    // each object.
    w.WriteU16(uint16_t(objects.size()));
    for (const std::string& name : objects) {
        w.WriteU16(0);
        text(name);
    }
    // Five bytes: the four characters of the mark and the terminating zero of the literal.
    w.WriteBytes("_bin", 5);
    // Built from the byte range and not from a C string, since the content holds zero bytes that
    // would cut it short.
    return std::string(w.Bytes().begin(), w.Bytes().end());
}

// Both arguments are pasted in unescaped, so they must not contain quotes, '<' or '&'.
std::string XmlFile(const std::string& className, const std::string& name)
{
    return "<Vossik><object type=\"" + className + "\" name=\"" + name + "\"/></Vossik>";
}

class TemplateFiles : public GAMEFOLDERTEST {
protected:
    // The registry is already installed here, because f is a member and is constructed before
    // SetUp. The entity reader is static and shared by all managers, hence the saved value that
    // TearDown puts back.
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        previousReader = RESOURCEMANAGER::s_entityReader;
        RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
        kinds = new FILEMANAGER("TKND", g_testMasterRunner, true);
        f.registry->AddManager(kinds, "TESTKIND", 0x10);
        // Given with a capital, while the tests write "kinds.qxr" and "kinds.qbr" in lower case.
        kinds->SetTemplateFileName("Kinds");
        strings = new FILEMANAGER("UNIS", g_otherMasterRunner, true);
        f.registry->AddManager(strings, "OTHERKIND", 0x10);
        strings->SetTemplateFileName("unistrings");
    }
    void TearDown() override
    {
        RESOURCEMANAGER::s_entityReader = previousReader;
        GAMEFOLDERTEST::TearDown();
    }
    // Destroyed after TearDown, together with the test object, so the registry still exists while
    // the game folder is torn down.
    REGISTRYFIXTURE f;
    FILEMANAGER* kinds = nullptr;
    FILEMANAGER* strings = nullptr;
    RESOURCEMANAGER::ENTITYREADER previousReader = nullptr;
};

TEST_F(TemplateFiles, XmlOrBinaryByAgeUnderTheTemplatesFolder)
{
    const std::string xml = Write("data/templates/kinds.qxr", XmlFile("TESTKINDMASTER", "fromxml"));
    const std::string binary = Write("data/templates/kinds.qbr", BinaryFile("TESTKINDMASTER", {"frombinary", "b2"}));
    const auto now = std::filesystem::last_write_time(binary);

    // With the XML file five seconds older than the binary one, the binary file is read and the
    // XML file is left alone.
    std::filesystem::last_write_time(xml, now - std::chrono::seconds(5));
    EXPECT_TRUE(kinds->LoadTemplateFile());
    EXPECT_NE(kinds->FindMaster("frombinary"), nullptr);
    EXPECT_NE(kinds->FindMaster("b2"), nullptr);
    EXPECT_EQ(kinds->FindMaster("fromxml"), nullptr);
    EXPECT_EQ(kinds->mastersLoaded, 1);

    // Now the XML file is the newer one. A second load adds to the masters already there: two from
    // the binary file and one from the XML file make the three counted below.
    std::filesystem::last_write_time(xml, now + std::chrono::seconds(5));
    EXPECT_TRUE(kinds->LoadTemplateFile());
    EXPECT_NE(kinds->FindMaster("fromxml"), nullptr);
    EXPECT_EQ(kinds->masterCount, 3);
    EXPECT_EQ(kinds->mastersLoaded, 2);
}

TEST_F(TemplateFiles, MissingOrCorruptFilesStillRunTheAfterLoadHook)
{
    ERRORCAPTURE errors;
    EXPECT_FALSE(kinds->LoadTemplateFile());
    EXPECT_EQ(kinds->mastersLoaded, 1);
    // The text breaks off inside a start tag. The file is found this time, but the load fails like
    // the one without a file, still runs the hook and leaves no master behind.
    Write("data/templates/kinds.qxr", "<Vossik><object type=");
    EXPECT_FALSE(kinds->LoadTemplateFile());
    EXPECT_EQ(kinds->mastersLoaded, 2);
    EXPECT_EQ(kinds->masterCount, 0);
    EXPECT_FALSE(errors.Take().empty());
}

// Localised strings come from the ".qxru" variant (no binary one) before the plain pair.
TEST_F(TemplateFiles, LocalisedStringsReadTheirWideVariantFirst)
{
    // Both files define a master with a different name, so the name that can be found tells which
    // file was read.
    Write("data/templates/unistrings.qxru", XmlFile("OTHERKINDMASTER", "wide"));
    Write("data/templates/unistrings.qxr", XmlFile("OTHERKINDMASTER", "plain"));
    EXPECT_TRUE(strings->LoadTemplateFile());
    EXPECT_NE(strings->FindMaster("wide"), nullptr);
    EXPECT_EQ(strings->FindMaster("plain"), nullptr);
    EXPECT_EQ(strings->mastersLoaded, 1);

    // With the wide variant gone, the same manager falls back to the plain file on its next load.
    std::filesystem::remove(Game() + "data/templates/unistrings.qxru");
    EXPECT_TRUE(strings->LoadTemplateFile());
    EXPECT_NE(strings->FindMaster("plain"), nullptr);
    EXPECT_EQ(strings->mastersLoaded, 2);
}

// A kind still held by a placeholder reads the file named after its type.
TEST_F(TemplateFiles, PlaceholderKindsReadTheFileNamedAfterTheirType)
{
    // The last field decides whether the placeholder gets a file name: true gives the type name in
    // lower case, "testkind", and false leaves the name empty.
    const RESOURCEKIND withFile{"TESTKIND", "PLHD", 0x10, true};
    const RESOURCEKIND withoutFile{"TESTKIND", "PLHN", 0x00, false};
    PLACEHOLDERMANAGER placeholder(withFile);
    PLACEHOLDERMANAGER noFile(withoutFile);
    EXPECT_STREQ(placeholder.templateFileName.CStr(), "testkind");
    EXPECT_TRUE(noFile.templateFileName.Empty());
}

} // namespace
