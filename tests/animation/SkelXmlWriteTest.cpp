/*
 * Checks the XML that the skeletal savers write, using the project's own loaders as well as
 * xmllint and a Python script as outside readers. Convert loads one file and saves it under
 * another name, and Dump turns a file into text for comparison. Each fixture goes from packed form
 * to XML, from XML to XML and back to packed form. SixDigits reduces dumps to what survives that
 * trip, since XML holds numbers with six significant digits and no root-motion keys. The remaining
 * tests cover escaping, the choice of format by file name and failed saves.
 */
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/io/SkelDump.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/io/SkelSaver.h"
#include "animation/skel/io/SkelXml.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <charconv>
#include <memory>
#include <sstream>

namespace {
// Loads any skeletal file by its name and saves it under another name; false on failure.
bool Convert(const std::string& in, const std::string& out, int flags = 0)
{
    // The last two letters name the kind and are shared by both forms, so ksf and xsf take the
    // same branch; the loader and saver pick the form from the full name. Mixed case such as Sf
    // would fall through to the material branch. flags matter only for animations and meshes.
    const std::string kind = in.substr(in.size() - 2);
    bool ok = false;
    if (kind == "sf" || kind == "SF") {
        std::unique_ptr<SkelCoreSkeleton> s(SkelLoader::LoadCoreSkeleton(in));
        ok = s && SkelSaver::SaveCoreSkeleton(out, s.get());
    } else if (kind == "af" || kind == "AF") {
        std::unique_ptr<SkelCoreAnimation> a(SkelLoader::LoadCoreAnimation(in));
        ok = a && SkelSaver::SaveCoreAnimation(out, a.get(), flags);
    } else if (kind == "mf" || kind == "MF") {
        std::unique_ptr<SkelCoreMesh> m(SkelLoader::LoadCoreMesh(in));
        ok = m && SkelSaver::SaveCoreMesh(out, m.get(), flags);
    } else {
        std::unique_ptr<SkelCoreMaterial> m(SkelLoader::LoadCoreMaterial(in));
        ok = m && SkelSaver::SaveCoreMaterial(out, m.get());
    }
    return ok;
}

// Knows lower-case suffixes only. A failed load gives an empty string, which then shows up as a
// mismatch against the golden dump.
std::string Dump(const std::string& path)
{
    const std::string kind = path.substr(path.size() - 2);
    std::string out;
    if (kind == "sf") {
        std::unique_ptr<SkelCoreSkeleton> s(SkelLoader::LoadCoreSkeleton(path));
        out = s ? SkelDump::Skeleton(*s) : "";
    } else if (kind == "af") {
        std::unique_ptr<SkelCoreAnimation> a(SkelLoader::LoadCoreAnimation(path));
        out = a ? SkelDump::Animation(*a) : "";
    } else if (kind == "mf") {
        std::unique_ptr<SkelCoreMesh> m(SkelLoader::LoadCoreMesh(path));
        out = m ? SkelDump::Mesh(*m) : "";
    } else {
        std::unique_ptr<SkelCoreMaterial> m(SkelLoader::LoadCoreMaterial(path));
        out = m ? SkelDump::Material(*m) : "";
    }
    return out;
}

// The dump with every number cut to six significant digits, root-motion lines left out.
std::string SixDigits(const std::string& dump)
{
    std::istringstream in(dump);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("rootmotion", 0) == 0)
            continue;
        // The header line also ends in a root-motion part; cutting it there lets animations with
        // and without such keys compare equal.
        if (line.rfind("animation", 0) == 0)
            line = line.substr(0, line.find(" rootmotion"));
        // Model-space states are derived from the rounded values, not stored.
        if (line.rfind("bone ", 0) == 0)
            line.erase(line.find(" absolute "), line.find(" children ") - line.find(" absolute "));
        std::string token, rebuilt;
        // Runs one step past the end with a blank standing in as a separator, so that the last
        // token is flushed too. The check on i keeps this extra blank out of the output.
        for (size_t i = 0; i <= line.size(); ++i) {
            const char c = i < line.size() ? line[i] : ' ';
            if (c == ' ' || c == '(' || c == ')' || c == ':') {
                float v;
                const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
                // Only a token that is a number from its first to its last character is rewritten,
                // for example 0.70710677 to 0.707107. Words and names that merely start with
                // digits stay as they are. from_chars ignores the locale.
                rebuilt += (!token.empty() && r.ec == std::errc() && r.ptr == token.data() + token.size()) ? SkelXml::Real(v) : token;
                if (i < line.size())
                    rebuilt += c;
                token.clear();
            } else {
                token += c;
            }
        }
        out += rebuilt + "\n";
    }
    return out;
}

struct Fixture {
    const char* packed;
    const char* xml;
    int flags;
};
const Fixture kFixtures[] = {
    {"skeleton_1010.ksf", "s.xsf", 0}, {"anim_1010.kaf", "a.xaf", 0x2},     {"anim_1000.kaf", "a0.xaf", 0},
    {"mesh_1010_f0.kmf", "m.xmf", 0},  {"mesh_1010_f2.kmf", "m2.xmf", 0x2}, {"material_1010.krf", "r.xrf", 0},
};
} // namespace

TEST(SkelXmlWriters, IndependentReadersAgree)
{
    const std::string dir = TestDir("xml-writers");
    std::string pairs;
    // The six-digit rounding happens in the first save. Everything read back from that XML is
    // already rounded, so a second save must give identical bytes.
    for (const Fixture& f : kFixtures) {
        const std::string xml = dir + "/" + f.xml;
        ASSERT_TRUE(Convert(DataPath(f.packed), xml)) << f.packed;
        const std::string text = ReadFileText(xml);
        std::string out;
        EXPECT_EQ(RunCommand("xmllint --noout " + xml + " 2>&1", out), 0) << out;
        EXPECT_EQ(text.find("<?xml"), std::string::npos);
        EXPECT_EQ(text.find("HEADER"), std::string::npos);
        EXPECT_EQ(text.find("MAGIC"), std::string::npos);
        EXPECT_NE(text.find(" VERSION=\"1010\""), std::string::npos);
        // The first blank in the whole text must be the one before VERSION, so nothing can stand
        // between the root's name and that attribute.
        EXPECT_EQ(text.find(' '), text.find(" VERSION=\"1010\"")) << "VERSION is the root's first attribute";
        // Collects an XML path and its golden dump for each fixture, so one run of the Python
        // check below covers them all.
        pairs += " " + xml + " " + DataPath(std::string(f.packed) + ".dump");

        // Written again from what was read back: the same bytes.
        const std::string again = dir + "/again-" + f.xml;
        ASSERT_TRUE(Convert(xml, again));
        EXPECT_EQ(ReadFileText(again), text) << f.xml;

        // And back to the packed form: the same object to six significant digits.
        const std::string packedBack = dir + "/back-" + f.packed;
        // Clears bit 0x2, so every row of the table is written back with flags 0.
        ASSERT_TRUE(Convert(xml, packedBack, f.flags & ~0x2));
        EXPECT_EQ(SixDigits(Dump(packedBack)), SixDigits(ReadFileText(DataPath(std::string(f.packed) + ".dump")))) << f.packed;
    }
    // Every number as Python's '%g' of the value the dump shows, read with xml.etree.
    std::string out;
    EXPECT_EQ(RunCommand("python3 " VOSSIK_SOURCE_DIR "/tools/skel/check_xml_against_dump.py" + pairs + " 2>&1", out), 0) << out;
    EXPECT_EQ(out.rfind("ok ", 0), 0u) << out;
    // Attribute order as the formats list it.
    const std::string mesh = ReadFileText(dir + "/m.xmf");
    EXPECT_NE(mesh.find("<SUBMESH NUMVERTICES=\"4\" NUMFACES=\"2\" MATERIAL=\"0\" NUMLODSTEPS=\"1\" NUMSPRINGS=\"1\" NUMTEXCOORDS=\"2\">"),
              std::string::npos);
    EXPECT_NE(mesh.find("<SPRING VERTEXID=\"0 3\" COEF=\"0.5\" LENGTH=\"1.25\""), std::string::npos);
    // Collapse data only where the id is not -1 (vertices 1 and 3), PHYSIQUE only in the
    // submesh with springs (its four vertices).
    auto count = [&mesh](const std::string& what) {
        size_t n = 0;
        for (size_t at = mesh.find(what); at != std::string::npos; at = mesh.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("<COLLAPSEID>"), 2u);
    EXPECT_EQ(count("<COLLAPSECOUNT>"), 2u);
    EXPECT_EQ(count("<PHYSIQUE>"), 4u);
    EXPECT_NE(ReadFileText(dir + "/a.xaf").find("<ANIMATION VERSION=\"1010\" DURATION=\"1.5\" NUMTRACKS=\"2\">"), std::string::npos);
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

TEST(SkelXmlWriters, SpecialCharactersInNamesSurvive)
{
    const std::string dir = TestDir("xml-names");
    // Contains the five characters that XML has predefined entities for. The bone name is written
    // as an attribute and the map name as element text, so escaping is tested in both places.
    const std::string name = "a&b<c>\"d'e";
    SkelCoreSkeleton skeleton;
    // No delete follows, so the test relies on the skeleton to own the bone once it has been
    // added.
    auto* bone = new SkelCoreBone(name);
    bone->SetCoreSkeleton(&skeleton);
    skeleton.AddCoreBone(bone);
    ASSERT_TRUE(SkelSaver::SaveCoreSkeleton(dir + "/n.xsf", &skeleton));
    std::unique_ptr<SkelCoreSkeleton> back(SkelLoader::LoadCoreSkeleton(dir + "/n.xsf"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetCoreBone(0)->GetName(), name);

    SkelCoreMaterial material;
    material.Reserve(1);
    material.SetMap(0, {name, 0});
    ASSERT_TRUE(SkelSaver::SaveCoreMaterial(dir + "/n.xrf", &material));
    std::unique_ptr<SkelCoreMaterial> m(SkelLoader::LoadCoreMaterial(dir + "/n.xrf"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetMapFilename(0), name);
    std::string out;
    EXPECT_EQ(RunCommand("xmllint --noout " + dir + "/n.xsf " + dir + "/n.xrf 2>&1", out), 0) << out;
}

TEST(SkelXmlWriters, EntryPointsChooseByTheLastThreeLetters)
{
    const std::string dir = TestDir("xml-entry");
    struct Case {
        const char* fixture;
        const char* xmlTag;
        const char* packedMagic;
    } kinds[] = {{"skeleton_1010.ksf", "xsf", "KSF"}, {"anim_1000.kaf", "xaf", "KAF"}, {"mesh_1010_f0.kmf", "xmf", "KMF"},
                 {"material_1010.krf", "xrf", "KRF"}};
    for (const Case& k : kinds) {
        std::string upper = k.xmlTag;
        for (char& c : upper)
            c = char(std::toupper(c));
        // The third name has no dot, as in walkerxsf, and still selects XML: the last three
        // letters decide, not a file extension.
        for (const std::string& name : {"walker." + std::string(k.xmlTag), "WALKER." + upper, "walker" + std::string(k.xmlTag)}) {
            ASSERT_TRUE(Convert(DataPath(k.fixture), dir + "/" + name)) << name;
            // XML output starts with <, while the packed form starts with its magic letters, so
            // one character tells them apart.
            EXPECT_EQ(ReadFileText(dir + "/" + name).substr(0, 1), "<") << name;
            ASSERT_TRUE(Convert(dir + "/" + name, dir + "/copy." + k.xmlTag)) << name;
        }
        // A two-letter name goes to the packed writer and reader.
        const std::string two = dir + "/" + std::string(k.xmlTag).substr(1);
        const std::string in = DataPath(k.fixture);
        const std::string kind = std::string(k.xmlTag).substr(1);
        bool saved = false;
        if (kind == "sf") {
            std::unique_ptr<SkelCoreSkeleton> s(SkelLoader::LoadCoreSkeleton(in));
            saved = SkelSaver::SaveCoreSkeleton(two, s.get());
            std::unique_ptr<SkelCoreSkeleton> back(SkelLoader::LoadCoreSkeleton(two));
            EXPECT_TRUE(back);
        } else if (kind == "af") {
            std::unique_ptr<SkelCoreAnimation> a(SkelLoader::LoadCoreAnimation(in));
            saved = SkelSaver::SaveCoreAnimation(two, a.get());
            std::unique_ptr<SkelCoreAnimation> back(SkelLoader::LoadCoreAnimation(two));
            EXPECT_TRUE(back);
        } else if (kind == "mf") {
            std::unique_ptr<SkelCoreMesh> m(SkelLoader::LoadCoreMesh(in));
            saved = SkelSaver::SaveCoreMesh(two, m.get());
            std::unique_ptr<SkelCoreMesh> back(SkelLoader::LoadCoreMesh(two));
            EXPECT_TRUE(back);
        } else {
            std::unique_ptr<SkelCoreMaterial> m(SkelLoader::LoadCoreMaterial(in));
            saved = SkelSaver::SaveCoreMaterial(two, m.get());
            std::unique_ptr<SkelCoreMaterial> back(SkelLoader::LoadCoreMaterial(two));
            EXPECT_TRUE(back);
        }
        ASSERT_TRUE(saved);
        // The magic at the start shows that the packed writer was used; the load above has already
        // shown that the reader made the same choice.
        EXPECT_EQ(ReadFileText(two).substr(0, 3), k.packedMagic);
    }
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

TEST(SkelXmlWriters, SaveFailuresAreReported)
{
    std::unique_ptr<SkelCoreMaterial> m(SkelLoader::LoadCoreMaterial(DataPath("material_1010.krf")));
    ASSERT_TRUE(m);
    const std::string dir = TestDir("xml-fail");
    // Here the file cannot even be opened, because its directory does not exist.
    EXPECT_FALSE(SkelSaver::SaveCoreMaterial(dir + "/no/such/dir/m.xrf", m.get()));
    ExpectError(SkelError::SKELERR_WRITE_FILE, "saver", dir + "/no/such/dir/m.xrf");
    // On Linux /dev/full opens normally but refuses written data as if the disk were full, so this
    // reaches errors that appear only while writing or closing. Systems without the device skip
    // the check.
    if (std::filesystem::exists("/dev/full")) {
        // The link supplies a name ending in xrf, which selects the XML writer. The reported error
        // must carry this name and not the device's.
        std::filesystem::create_symlink("/dev/full", dir + "/full.xrf");
        EXPECT_FALSE(SkelSaver::SaveCoreMaterial(dir + "/full.xrf", m.get()));
        ExpectError(SkelError::SKELERR_WRITE_FILE, "saver", dir + "/full.xrf");
    }
}
