/*
 * Feeds small hand-written XML documents to the skeletal loaders and checks what is accepted, what
 * is rejected and with which error code. String helpers build the documents, WriteText puts them
 * on disk, and LoadDump or ExpectLoadFails sends them through the same file entry points that
 * callers use. One test applies the rules common to the four kinds by walking a table, and the
 * others cover what is special to each kind. The loading mode, the last error and the live object
 * count are state shared by the whole process, so tests set the mode just around a load and the
 * fixture puts it back. The last test covers number text alone.
 */
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/io/SkelDump.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/io/SkelSaver.h"
#include "animation/skel/io/SkelXml.h"

#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <regex>

namespace {
// Holds a bone's leading elements in the order the reader requires; the test case that starts with
// ROTATION fails. PARENTID is left out so that each document can add its own.
const std::string kBone = "<TRANSLATION>0 1 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION>"
                          "<LOCALTRANSLATION>0 0 0</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION>";
const std::string kKey = "<TRANSLATION>0 1 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION>";
// influences sets only the declared count. A caller that passes 1 must also put a matching
// INFLUENCE element into extra, or the vertex contradicts itself. The default extra has one
// texture coordinate set, so it fits a submesh with NUMTEXCOORDS 1.
std::string Vertex(const std::string& extra = "<TEXCOORD>0 0.25</TEXCOORD>", int influences = 0)
{
    return "<VERTEX NUMINFLUENCES=\"" + std::to_string(influences) + "\"><POS>0 0 0</POS><NORM>0 0 1</NORM>" + extra + "</VERTEX>";
}
const std::string kColours = "<AMBIENT>1 2 3 4</AMBIENT><DIFFUSE>5 6 7 8</DIFFUSE><SPECULAR>9 10 11 12</SPECULAR>";

// One kind of document: its tag, root element, attributes the root needs, and a valid body.
struct Kind {
    const char* ext;
    const char* tag;
    const char* root;
    // Starts with a blank when not empty, because it is pasted straight after the root's name. An
    // empty value means the root needs no attribute, and the lower-case attribute check is then
    // skipped.
    std::string attributes;
    std::string body;
    std::string otherElementBody; // the body with a stray element where the walk expects one of its own
};

// The stray element sits where each reader has to notice it: after the last bone, before the
// declared track, in place of the submesh, and in place of MAP. A reader that stops once its
// declared count is reached would not see one placed after that, as the extra track in
// AnimationDocuments shows.
const Kind kKinds[] = {
    {"xsf", "XSF", "SKELETON", "", "<BONE NAME=\"a\">" + kBone + "<PARENTID>-1</PARENTID></BONE>",
     "<BONE NAME=\"a\">" + kBone + "<PARENTID>-1</PARENTID></BONE><OTHER/>"},
    {"xaf", "XAF", "ANIMATION", " DURATION=\"1\" NUMTRACKS=\"1\"",
     "<TRACK BONEID=\"0\" NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0\">" + kKey + "</KEYFRAME></TRACK>",
     "<OTHER/><TRACK BONEID=\"0\" NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0\">" + kKey + "</KEYFRAME></TRACK>"},
    {"xmf", "XMF", "MESH", " NUMSUBMESH=\"1\"",
     "<SUBMESH NUMVERTICES=\"3\" NUMFACES=\"1\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"1\">" + Vertex()
         + Vertex() + Vertex() + "<FACE VERTEXID=\"0 1 2\"/></SUBMESH>",
     "<OTHER/>"},
    {"xrf", "XRF", "MATERIAL", "", kColours + "<SHININESS>1</SHININESS><MAP>a.tga</MAP>",
     kColours + "<SHININESS>1</SHININESS><OTHER>a.tga</OTHER>"},
};

// Loads a file of the kind through the file entry point; dump text, or "" on failure.
std::string LoadDump(const std::string& path, SkelCoreSkeleton* skeleton = nullptr)
{
    // The comparison is case-sensitive and whatever is not matched goes to the material loader, so
    // callers must pass lower-case suffixes here. The path needs at least three characters, since
    // substr throws when its start is past the end.
    const std::string ext = path.substr(path.size() - 3);
    std::string dump;
    if (ext == "xsf" || ext == "ksf") {
        std::unique_ptr<SkelCoreSkeleton> s(SkelLoader::LoadCoreSkeleton(path));
        if (s)
            dump = SkelDump::Skeleton(*s);
    } else if (ext == "xaf" || ext == "kaf") {
        std::unique_ptr<SkelCoreAnimation> a(SkelLoader::LoadCoreAnimation(path, skeleton));
        if (a)
            dump = SkelDump::Animation(*a);
    } else if (ext == "xmf" || ext == "kmf") {
        std::unique_ptr<SkelCoreMesh> m(SkelLoader::LoadCoreMesh(path));
        if (m)
            dump = SkelDump::Mesh(*m);
    } else {
        std::unique_ptr<SkelCoreMaterial> m(SkelLoader::LoadCoreMaterial(path));
        if (m)
            dump = SkelDump::Material(*m);
    }
    return dump;
}

// Text is written byte for byte and an existing name is reused, so the loops over bad documents
// can write to one path again and again.
std::string WriteText(const std::string& dir, const std::string& name, const std::string& text)
{
    const std::string path = dir + "/" + name;
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// Expects the load to fail with `code`, the file name as text, nothing left alive.
void ExpectLoadFails(const std::string& path, int code, SkelCoreSkeleton* skeleton = nullptr)
{
    // The live count is compared with its value on entry, not with zero, so a caller may hold
    // loaded objects of its own during the check. The last error is cleared first; otherwise a
    // code left by an earlier load could satisfy the comparison.
    const long live = Skel::LiveObjectCount();
    SkelError::SetLastError(0, "", 0);
    EXPECT_EQ(LoadDump(path, skeleton), "") << path;
    EXPECT_EQ(SkelError::GetLastErrorCode(), code) << path << "\n" << ReadFileText(path);
    EXPECT_EQ(SkelError::GetLastErrorText(), path);
    EXPECT_EQ(Skel::LiveObjectCount(), live);
}

// Lowers the names in start and end tags but leaves attributes, values and text alone. For
// example, <BONE NAME="A"> becomes <bone NAME="A">, since the blank ends the name. Declarations
// and comments, which begin with <? or <!, are passed over.
std::string LowerElementNames(const std::string& text)
{
    std::string out = text;
    bool inName = false;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '<' && i + 1 < out.size() && out[i + 1] != '?' && out[i + 1] != '!') {
            inName = true;
            continue;
        }
        if (inName && (out[i] == ' ' || out[i] == '>' || out[i] == '/')) {
            // A slash straight after < opens an end tag, so the name is still to come and inName
            // stays true, as in </MESH>. Any other slash closes an empty element such as <OTHER/>,
            // and a blank or > also ends the name.
            inName = out[i] == '/' && out[i - 1] == '<';
            continue;
        }
        if (inName)
            out[i] = char(std::tolower(static_cast<unsigned char>(out[i])));
    }
    return out;
}

// Resets the process-wide loading mode on both sides of each test, because a failed ASSERT can
// leave a test before it restores the mode itself. TearDown runs after the test body's locals are
// destroyed, so objects held by unique_ptr are gone by then and a count above zero means a leak.
class SkelXmlFiles : public testing::Test {
protected:
    void SetUp() override { SkelLoader::SetLoadingMode(0); }
    void TearDown() override
    {
        SkelLoader::SetLoadingMode(0);
        EXPECT_EQ(Skel::LiveObjectCount(), 0);
    }
};
} // namespace

TEST_F(SkelXmlFiles, SharedRulesOverAllFourReaders)
{
    const std::string dir = TestDir("xml-shared");
    for (const Kind& k : kKinds) {
        const std::string root = std::string(k.root);
        const std::string open = "<" + root + k.attributes;
        const std::string doc = open + ">" + k.body + "</" + root + ">";
        std::string lowerTag = k.tag;
        for (char& c : lowerTag)
            c = char(std::tolower(c));
        // Picks a tag that belongs to a different kind but is still a known one, so the rejection
        // shows that the tag is matched against the expected kind and not merely looked up.
        const std::string otherTag = std::string(k.tag) == "XSF" ? "XAF" : "XSF";
        auto file = [&](const std::string& suffix, const std::string& text) {
            return WriteText(dir, suffix + "." + k.ext, text);
        };
        // These five must load: the optional header is absent or present, its tag may be lower
        // case, and a version as high as 5000 passes. Element names match in either case, and
        // comments are skipped both inside the root and around it.
        EXPECT_NE(LoadDump(file("plain", doc)), "") << k.ext;
        EXPECT_NE(LoadDump(file("header", "<HEADER MAGIC=\"" + lowerTag + "\" VERSION=\"5000\"/>" + doc)), "") << k.ext;
        EXPECT_NE(LoadDump(file("decl", "<?xml version=\"1.0\"?><!-- made by hand -->" + doc + "<!-- after -->")), "");
        EXPECT_NE(LoadDump(file("lower", LowerElementNames(doc))), "") << LowerElementNames(doc);
        EXPECT_NE(LoadDump(file("comments", open + "><!-- x -->" + k.body + "<!-- y --></" + root + ">")), "") << k.ext;
        // Version 698 is refused with code 16 whether it stands in the header or on the root, so
        // both places are checked.
        ExpectLoadFails(file("hv698", "<HEADER MAGIC=\"" + std::string(k.tag) + "\" VERSION=\"698\"/>" + doc), 16);
        ExpectLoadFails(file("rv698", open + " VERSION=\"698\">" + k.body + "</" + root + ">"), 16);
        ExpectLoadFails(file("htag", "<HEADER MAGIC=\"" + otherTag + "\" VERSION=\"1010\"/>" + doc), 5);
        ExpectLoadFails(file("rtag", open + " MAGIC=\"" + otherTag + "\">" + k.body + "</" + root + ">"), 5);
        // The header may be left out altogether, but once present it needs both its tag and its
        // version.
        ExpectLoadFails(file("nomagic", "<HEADER VERSION=\"1010\"/>" + doc), 5);
        ExpectLoadFails(file("noversion", "<HEADER MAGIC=\"" + std::string(k.tag) + "\"/>" + doc), 5);
        ExpectLoadFails(file("other", open + ">" + k.otherElementBody + "</" + root + ">"), 5);
        ExpectLoadFails(file("wrongroot", "<NOTHING/>"), 5);
        // Text that does not parse as XML, including an empty file, gives the same code 4 as a
        // file that does not exist. Code 5 is for well-formed XML with the wrong content.
        ExpectLoadFails(file("illformed", open + ">" + k.body), 4);
        ExpectLoadFails(file("empty", ""), 4);
        ExpectLoadFails(dir + "/missing." + k.ext, 4);
        // Attribute names are exact: the lower-case spelling is not found.
        if (!k.attributes.empty()) {
            std::string attrs = k.attributes;
            for (char& c : attrs)
                c = char(std::tolower(c));
            ExpectLoadFails(file("lowerattr", "<" + root + attrs + ">" + k.body + "</" + root + ">"), 5);
        }

        // Allocation failures: error 3 with an empty text, nothing left alive.
        const std::string good = file("alloc", doc);
        // Moves the failing allocation one step further on each round, so every allocation point
        // of a load gets its turn. The loop ends when the load succeeds because it finished before
        // reaching the failure. The limit of 100 stops a load that would keep failing for some
        // other reason.
        for (int skip = 0;; ++skip) {
            Skel::FailAllocations(skip, 1);
            const std::string dump = LoadDump(good);
            // Switched off before any check runs, so that a pending failure cannot hit the next
            // load.
            Skel::FailAllocations(0, 0);
            EXPECT_EQ(Skel::LiveObjectCount(), 0);
            if (!dump.empty())
                break;
            ExpectError(SkelError::SKELERR_ALLOC_FAILED, "loader", "");
            ASSERT_LT(skip, 100);
        }
    }
}

TEST_F(SkelXmlFiles, SkeletonDocuments)
{
    const std::string dir = TestDir("xml-skeleton");
    std::unique_ptr<SkelCoreSkeleton> empty(SkelLoader::LoadCoreSkeleton(WriteText(dir, "e.xsf", "<SKELETON/>")));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetCoreBoneCount(), 0);

    // Both bones share the name x on purpose, to see which of them the name lookup returns.
    const std::string two = "<SKELETON><BONE NAME=\"x\">" + kBone + "<PARENTID>-1</PARENTID><CHILDID>1</CHILDID></BONE>"
                            "<BONE NAME=\"x\">" + kBone + "<PARENTID>0</PARENTID></BONE></SKELETON>";
    std::unique_ptr<SkelCoreSkeleton> s(SkelLoader::LoadCoreSkeleton(WriteText(dir, "two.xsf", two)));
    ASSERT_TRUE(s);
    // The later bone wins a duplicate name, so the lookup gives 1 and not 0.
    EXPECT_EQ(s->GetCoreBoneId("x"), 1);
    EXPECT_TRUE(s->GetCoreBone(1)->GetListChildId().empty());
    // Absolute values are worked out on load: with no rotation anywhere, the parent's (0, 1, 0)
    // plus the child's own (0, 1, 0) gives (0, 2, 0).
    EXPECT_EQ(s->GetCoreBone(1)->GetTranslationAbsolute(), SkelVector(0, 2, 0));

    // The mode applies to loads that follow, so the same file is loaded again under it and the
    // mode is reset before any ASSERT can leave the test.
    SkelLoader::SetLoadingMode(LOADING_MODE_ROTATE_ROOTS_X);
    std::unique_ptr<SkelCoreSkeleton> turned(SkelLoader::LoadCoreSkeleton(dir + "/two.xsf"));
    SkelLoader::SetLoadingMode(0);
    ASSERT_TRUE(turned);
    // The root's (0, 1, 0) is turned a quarter about x, which brings z to -1 within rounding, and
    // the same turn enters its rotation. The child keeps (0, 1, 0), because its values are
    // relative to the parent and turning them as well would apply the turn twice.
    EXPECT_NEAR(turned->GetCoreBone(0)->GetTranslation().z, -1, 1e-6);
    EXPECT_EQ(turned->GetCoreBone(0)->GetRotation(), SkelQuaternion(0.70710677f, 0, 0, 0.70710677f));
    EXPECT_EQ(turned->GetCoreBone(1)->GetTranslation(), SkelVector(0, 1, 0));

    // Leaves the BONE element open; each case below adds the rest and closes it.
    const std::string bones = "<BONE NAME=\"x\">" + kBone;
    struct Case {
        std::string body;
        int code;
    } cases[] = {
        {"<BONE>" + kBone + "<PARENTID>-1</PARENTID></BONE>", 5},                  // no NAME
        {bones + "<PARENTID>-1</PARENTID><CHILDID>1</CHILDID></BONE>", 5},          // child names no bone
        {bones + "<PARENTID>4</PARENTID></BONE>", 5},                               // parent names no bone
        {bones + "<PARENTID>-1</PARENTID><OTHER>1</OTHER></BONE>", 5},              // only CHILDID after PARENTID
        {bones + "<PARENTID></PARENTID></BONE>", 5},                                // no text
        {bones + "<PARENTID>99999999999</PARENTID></BONE>", 5},                     // beyond 32 bits
        {"<BONE NAME=\"x\"><TRANSLATION>0 1</TRANSLATION><ROTATION>0 0 0 1</ROTATION><LOCALTRANSLATION>0 0 0"
         "</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION><PARENTID>-1</PARENTID></BONE>", 5}, // short text
        {"<BONE NAME=\"x\"><ROTATION>0 0 0 1</ROTATION></BONE>", 5},               // order
    };
    for (const Case& c : cases)
        ExpectLoadFails(WriteText(dir, "bad.xsf", "<SKELETON>" + c.body + "</SKELETON>"), c.code);

    // Extra numbers in a value text are ignored; each text is read on its own.
    const std::string extra = "<SKELETON><BONE NAME=\"x\"><TRANSLATION>1 2 3 4 5</TRANSLATION><ROTATION>0 0 0 1"
                              "</ROTATION><LOCALTRANSLATION>7 8 9</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION>"
                              "<PARENTID>-1</PARENTID></BONE></SKELETON>";
    std::unique_ptr<SkelCoreSkeleton> e(SkelLoader::LoadCoreSkeleton(WriteText(dir, "extra.xsf", extra)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetCoreBone(0)->GetTranslation(), SkelVector(1, 2, 3));
    EXPECT_EQ(e->GetCoreBone(0)->GetTranslationBoneSpace(), SkelVector(7, 8, 9));
}

TEST_F(SkelXmlFiles, AnimationDocuments)
{
    const std::string dir = TestDir("xml-animation");
    // keys is the count that the track declares and present is the number of keyframes written, so
    // a case can make them disagree. track(0, 3, 2) promises three and holds two. Times run 0, 1,
    // 2 and so on.
    auto track = [](int bone, int keys, int present) {
        std::string t = "<TRACK BONEID=\"" + std::to_string(bone) + "\" NUMKEYFRAMES=\"" + std::to_string(keys) + "\">";
        for (int i = 0; i < present; ++i)
            t += "<KEYFRAME TIME=\"" + std::to_string(i) + "\">" + kKey + "</KEYFRAME>";
        return t + "</TRACK>";
    };
    auto doc = [](const std::string& attrs, const std::string& body) { return "<ANIMATION" + attrs + ">" + body + "</ANIMATION>"; };
    // The declared count decides how much is read. With NUMTRACKS 0 the track in the body is
    // ignored, and below, three tracks under a count of 2 yield two.
    std::unique_ptr<SkelCoreAnimation> a(
        SkelLoader::LoadCoreAnimation(WriteText(dir, "none.xaf", doc(" DURATION=\"1\" NUMTRACKS=\"0\"", track(0, 1, 1)))));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->GetListCoreTrack().empty());
    a.reset(SkelLoader::LoadCoreAnimation(
        WriteText(dir, "two.xaf", doc(" DURATION=\"1\" NUMTRACKS=\"2\"", track(0, 1, 1) + track(1, 1, 1) + track(2, 1, 1)))));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetListCoreTrack().size(), 2u);
    EXPECT_EQ(a->GetRootMotionKeyCount(), 0);

    // Clearing the error first ties the code checked below to this load. A negative bone id does
    // not make the load fail: the track is kept with id -1, and the refused id shows only in the
    // last error.
    SkelError::SetLastError(0, "", 0);
    a.reset(SkelLoader::LoadCoreAnimation(WriteText(dir, "neg.xaf", doc(" DURATION=\"1\" NUMTRACKS=\"1\"", track(-3, 1, 1)))));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetListCoreTrack().front()->GetCoreBoneId(), -1);
    EXPECT_EQ(SkelError::GetLastErrorCode(), SkelError::SKELERR_BAD_HANDLE);
    a.reset();

    // The cases with a duration of 0 or -1 also hold a stray element, yet must report 9 and not 5,
    // so the duration is checked before the tracks are walked. Counts larger than the content must
    // end in 5. Even 2000000000 keyframes may not surface as an allocation failure, and
    // 99999999999 does not fit 32 bits.
    struct Case {
        std::string text;
        int code;
    } cases[] = {
        {doc(" DURATION=\"1\" NUMTRACKS=\"2\"", track(0, 1, 1)), 5},
        {doc(" DURATION=\"0\" NUMTRACKS=\"1\"", "<OTHER/>"), 9},
        {doc(" DURATION=\"-1\" NUMTRACKS=\"1\"", "<OTHER/>"), 9},
        {doc(" DURATION=\"1\" NUMTRACKS=\"1\"", track(0, 0, 1)), 5},
        {doc(" DURATION=\"1\" NUMTRACKS=\"1\"", track(0, 3, 2)), 5},
        {doc(" DURATION=\"1\" NUMTRACKS=\"1\"", track(0, 2000000000, 1)), 5},
        {doc(" DURATION=\"1\" NUMTRACKS=\"99999999999\"", track(0, 1, 1)), 5},
        {doc(" NUMTRACKS=\"1\"", track(0, 1, 1)), 5},
        {doc(" DURATION=\"1\" NUMTRACKS=\"1\"", "<TRACK NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0\">" + kKey + "</KEYFRAME></TRACK>"), 5},
        {doc(" DURATION=\"1\" NUMTRACKS=\"1\"", "<TRACK BONEID=\"0\" NUMKEYFRAMES=\"1\"><KEYFRAME>" + kKey + "</KEYFRAME></TRACK>"), 5},
        {doc(" DURATION=\"1\" NUMTRACKS=\"1\"", "<TRACK BONEID=\"0\" NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0\"><TRANSLATION>0 1 0"
                                               "</TRANSLATION></KEYFRAME></TRACK>"), 5},
    };
    for (const Case& c : cases)
        ExpectLoadFails(WriteText(dir, "bad.xaf", c.text), c.code);

    // Root turn only with a skeleton, only for its root bones.
    std::unique_ptr<SkelCoreSkeleton> skeleton(SkelLoader::LoadCoreSkeleton(DataPath("skeleton_1010.ksf")));
    // Tracks 0, 1 and 9 hold the same key (0, 1, 0), so any difference after loading comes from
    // the root turn alone. Only track 0 belongs to a root bone and changes.
    const std::string path = WriteText(dir, "turn.xaf", doc(" DURATION=\"1\" NUMTRACKS=\"3\"", track(0, 1, 1) + track(1, 1, 1) + track(9, 1, 1)));
    SkelLoader::SetLoadingMode(LOADING_MODE_ROTATE_ROOTS_X);
    std::unique_ptr<SkelCoreAnimation> with(SkelLoader::LoadCoreAnimation(path, skeleton.get()));
    // Without a skeleton the loader cannot tell which bones are roots, so the mode has no effect
    // on this load.
    std::unique_ptr<SkelCoreAnimation> without(SkelLoader::LoadCoreAnimation(path));
    SkelLoader::SetLoadingMode(0);
    ASSERT_TRUE(with && without);
    EXPECT_NEAR(with->GetCoreTrack(0)->GetCoreKeyframe(0)->GetTranslation().z, -1, 1e-6);
    EXPECT_EQ(with->GetCoreTrack(1)->GetCoreKeyframe(0)->GetTranslation(), SkelVector(0, 1, 0));
    EXPECT_EQ(with->GetCoreTrack(9)->GetCoreKeyframe(0)->GetTranslation(), SkelVector(0, 1, 0));
    EXPECT_EQ(without->GetCoreTrack(0)->GetCoreKeyframe(0)->GetTranslation(), SkelVector(0, 1, 0));

    // Written files carry no root-motion keys.
    std::unique_ptr<SkelCoreAnimation> rm(SkelLoader::LoadCoreAnimation(DataPath("anim_1010.kaf")));
    ASSERT_TRUE(rm && rm->GetRootMotionKeyCount() == 3);
    // Flag 0x2 is passed together with a skeleton, which in a packed save would ask for
    // root-motion extraction. The XML save must neither write such keys nor alter the object it is
    // given, so the source keyframe is checked afterwards.
    ASSERT_TRUE(SkelSaver::SaveCoreAnimation(dir + "/rm.XAF", rm.get(), 0x2, skeleton.get()));
    std::unique_ptr<SkelCoreAnimation> back(SkelLoader::LoadCoreAnimation(dir + "/rm.XAF"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetRootMotionKeyCount(), 0);
    EXPECT_EQ(rm->GetCoreTrack(0)->GetCoreKeyframe(2)->GetTranslation(), SkelVector(2.5f, 2, -1)); // no extraction ran
    EXPECT_EQ(back->GetFilename(), dir + "/rm.XAF");
}

TEST_F(SkelXmlFiles, MeshDocuments)
{
    const std::string dir = TestDir("xml-mesh");
    auto submesh = [](const std::string& attrs, const std::string& body) { return "<SUBMESH" + attrs + ">" + body + "</SUBMESH>"; };
    // n is the declared number of submeshes and need not match the body, which lets one case
    // promise two and supply one.
    auto mesh = [](const std::string& body, int n = 1) { return "<MESH NUMSUBMESH=\"" + std::to_string(n) + "\">" + body + "</MESH>"; };
    // Declares three vertices, one face and one texture coordinate set, which fits three default
    // Vertex() texts and a single FACE. Cases that use it therefore differ from a valid submesh in
    // one point only.
    const std::string counts1 = " NUMVERTICES=\"3\" NUMFACES=\"1\" MATERIAL=\"2\" NUMLODSTEPS=\"1\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"1\"";
    std::unique_ptr<SkelCoreMesh> m(SkelLoader::LoadCoreMesh(WriteText(dir, "none.xmf", mesh("", 0))));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetCoreSubmeshCount(), 0);

    // A vertex without COLLAPSEID, two sets, influences, a face kept as written.
    const std::string good = mesh(submesh(" NUMVERTICES=\"3\" NUMFACES=\"1\" MATERIAL=\"2\" NUMLODSTEPS=\"1\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"2\"",
                                          Vertex("<TEXCOORD>0.25 0.25</TEXCOORD><TEXCOORD>0.5 0.75</TEXCOORD>")
                                              + Vertex("<COLLAPSEID>0</COLLAPSEID><COLLAPSECOUNT>1</COLLAPSECOUNT><TEXCOORD>1 1</TEXCOORD>"
                                                       "<TEXCOORD>0 0</TEXCOORD><INFLUENCE ID=\"3\">0.5</INFLUENCE><PHYSIQUE>9</PHYSIQUE>", 1)
                                              + Vertex("<TEXCOORD>0 1</TEXCOORD><TEXCOORD>1 0</TEXCOORD>")
                                              + "<FACE VERTEXID=\"2 1 0\"/><IGNORED/>"));
    const std::string path = WriteText(dir, "good.xmf", good);
    // One document is loaded under each mode to show which of them act on XML. Inverting turns v
    // into 1 - v, so 0.25 becomes 0.75 and 0.75 becomes 0.25 in the two sets. The winding mode
    // leaves the face at 2 1 0.
    for (int mode : {0, int(LOADING_MODE_INVERT_V), int(LOADING_MODE_FLIP_WINDING)}) {
        SkelLoader::SetLoadingMode(mode);
        m.reset(SkelLoader::LoadCoreMesh(path));
        SkelLoader::SetLoadingMode(0);
        ASSERT_TRUE(m);
        const SkelCoreSubmesh* s = m->GetCoreSubmesh(0);
        // A vertex without COLLAPSEID gets -1, meaning it collapses to no other vertex, and a face
        // count of 0.
        EXPECT_EQ(s->GetVectorVertex()[0].collapseId, -1);
        EXPECT_EQ(s->GetVectorVertex()[0].faceCollapseCount, 0);
        EXPECT_EQ(s->GetVectorVertex()[1].collapseId, 0);
        EXPECT_EQ(s->GetVectorVertex()[1].vectorInfluence[0].boneId, 3);
        const auto& sets = s->GetVectorVectorTextureCoordinate();
        // The first index is the texture coordinate set and the second is the vertex, so these two
        // lines read both sets of vertex 0.
        EXPECT_EQ(sets[0][0].v, mode == LOADING_MODE_INVERT_V ? 0.75f : 0.25f);
        EXPECT_EQ(sets[1][0].v, mode == LOADING_MODE_INVERT_V ? 0.25f : 0.75f);
        const auto& f = s->GetVectorFace()[0];
        EXPECT_EQ((std::vector<int>{f.vertexId[0], f.vertexId[1], f.vertexId[2]}), (std::vector<int>{2, 1, 0}));
        // The PHYSIQUE value of 9 in the document is dropped because the submesh declares no
        // springs.
        EXPECT_TRUE(s->GetVectorPhysicalProperty().empty());
    }

    // Holds three vertices and no face; each case appends its own FACE, or none.
    const std::string threeFaces = Vertex() + Vertex() + Vertex();
    // Indices are checked against the real vertex count: with three vertices 2 is the last valid
    // one, so 3 and -1 fail. 65536 must fail too, although cut to 16 bits it would become a valid
    // 0. Vertex 0 may not collapse to 1, while vertex 1 collapsing to 0 loads in the good
    // document. Oversized counts must give 5, even 100000000 texture coordinate sets on a submesh
    // with no vertices.
    struct Case {
        std::string text;
        int code;
    } cases[] = {
        {mesh(submesh(counts1, Vertex("<COLLAPSEID>1</COLLAPSEID><TEXCOORD>0 0</TEXCOORD>") + Vertex() + Vertex() + "<FACE VERTEXID=\"0 1 2\"/>")), 5},
        {mesh(submesh(counts1, Vertex("<TEXCOORD>0 0</TEXCOORD>", -1) + Vertex() + Vertex() + "<FACE VERTEXID=\"0 1 2\"/>")), 5},
        {mesh(submesh(counts1, threeFaces + "<FACE VERTEXID=\"0 1 65536\"/>")), 5},
        {mesh(submesh(counts1, threeFaces + "<FACE VERTEXID=\"0 1 3\"/>")), 5},
        {mesh(submesh(counts1, threeFaces + "<FACE VERTEXID=\"0 -1 2\"/>")), 5},
        {mesh(submesh(counts1, threeFaces + "<FACE VERTEXID=\"0 1\"/>")), 5},
        {mesh(submesh(counts1, threeFaces + "<FACE/>")), 5},
        {mesh(submesh(counts1, threeFaces)), 5},
        {mesh(submesh(" NUMVERTICES=\"1\" NUMFACES=\"0\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"1\" NUMTEXCOORDS=\"1\"",
                      Vertex() + "<SPRING VERTEXID=\"0 0\" COEF=\"1\" LENGTH=\"1\"/>")), 5},
        {mesh(submesh(" NUMVERTICES=\"2\" NUMFACES=\"0\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"1\" NUMTEXCOORDS=\"0\"",
                      Vertex("<PHYSIQUE>1</PHYSIQUE>") + Vertex("<PHYSIQUE>1</PHYSIQUE>") + "<SPRING VERTEXID=\"0 2\" COEF=\"1\" LENGTH=\"1\"/>")), 5},
        {mesh(submesh(" NUMVERTICES=\"-1\" NUMFACES=\"0\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"0\"", "")), 5},
        {mesh(submesh(" NUMVERTICES=\"2000000000\" NUMFACES=\"0\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"0\"", Vertex())), 5},
        {mesh(submesh(" NUMVERTICES=\"1\" NUMFACES=\"0\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"100000000\"", Vertex())), 5},
        {mesh(submesh(" NUMVERTICES=\"0\" NUMFACES=\"0\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"100000000\"", "")), 5},
        {mesh(submesh(" NUMVERTICES=\"1\" NUMFACES=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"0\"", Vertex(""))), 5},
        {mesh(submesh(counts1, threeFaces + "<FACE VERTEXID=\"0 1 2\"/>"), 2), 5},
        {mesh(submesh(counts1, Vertex("<TEXCOORD>0 0</TEXCOORD><INFLUENCE>1</INFLUENCE>", 1) + Vertex() + Vertex()
                                   + "<FACE VERTEXID=\"0 1 2\"/>")), 5},
        {mesh(submesh(" NUMVERTICES=\"2\" NUMFACES=\"0\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"1\" NUMTEXCOORDS=\"0\"",
                      Vertex("<PHYSIQUE>1</PHYSIQUE>") + Vertex("<PHYSIQUE>1</PHYSIQUE>") + "<SPRING VERTEXID=\"0 1\" LENGTH=\"1\"/>")), 5},
    };
    for (const Case& c : cases)
        ExpectLoadFails(WriteText(dir, "bad.xmf", c.text), c.code);

    // PHYSIQUE is ignored without springs and required with them.
    const std::string spring = mesh(submesh(" NUMVERTICES=\"2\" NUMFACES=\"0\" MATERIAL=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"1\" NUMTEXCOORDS=\"0\"",
                                            Vertex("<PHYSIQUE>0.5</PHYSIQUE>") + Vertex("<PHYSIQUE>0.25</PHYSIQUE>")
                                                + "<SPRING VERTEXID=\"0 1\" COEF=\"2\" LENGTH=\"3\"/>"));
    m.reset(SkelLoader::LoadCoreMesh(WriteText(dir, "spring.xmf", spring)));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetCoreSubmesh(0)->GetVectorPhysicalProperty()[1].weight, 0.25f);
    EXPECT_EQ(m->GetCoreSubmesh(0)->GetVectorSpring()[0].idleLength, 3.0f);
}

TEST_F(SkelXmlFiles, MaterialDocuments)
{
    const std::string dir = TestDir("xml-material");
    // NUMMAPS promises three maps but the body has none. Unlike the counts in the other kinds it
    // is not enforced: the load succeeds and the map count is what was found, 0.
    std::unique_ptr<SkelCoreMaterial> m(SkelLoader::LoadCoreMaterial(WriteText(
        dir, "m.xrf", "<MATERIAL NUMMAPS=\"3\"><AMBIENT>300 -1 0 255</AMBIENT><DIFFUSE>0 0 0 0</DIFFUSE><SPECULAR>1 1 1 1"
                      "</SPECULAR><SHININESS>2.5</SHININESS></MATERIAL>")));
    ASSERT_TRUE(m);
    // Colour values outside 0 to 255 keep their low eight bits instead of being clamped: 300 - 256
    // is 44, and -1 becomes 255.
    EXPECT_EQ(m->GetAmbientColor(), (SkelCoreMaterial::Color{44, 255, 0, 255}));
    EXPECT_EQ(m->GetMapCount(), 0);
    m.reset(SkelLoader::LoadCoreMaterial(WriteText(dir, "blanks.xrf", "<MATERIAL>" + kColours + "<SHININESS>1</SHININESS><MAP>  two  blanks </MAP></MATERIAL>")));
    ASSERT_TRUE(m);
    // Blanks at the ends and in the middle belong to the file name, so the reader must not trim or
    // collapse them.
    EXPECT_EQ(m->GetMapFilename(0), "  two  blanks ");
    EXPECT_EQ(m->GetMapUserData(0), 0u);
    // A MAP element without text is an error, whereas leaving MAP out altogether is fine.
    ExpectLoadFails(WriteText(dir, "empty.xrf", "<MATERIAL>" + kColours + "<SHININESS>1</SHININESS><MAP/></MATERIAL>"), 5);
    // Order counts here as well: a MAP ahead of SHININESS is rejected.
    ExpectLoadFails(WriteText(dir, "early.xrf", "<MATERIAL>" + kColours + "<MAP>a</MAP><SHININESS>1</SHININESS></MATERIAL>"), 5);
    ExpectLoadFails(WriteText(dir, "short.xrf", "<MATERIAL><AMBIENT>1 2 3</AMBIENT></MATERIAL>"), 5);
}

TEST(SkelXmlNumbers, RealFormMatchesPythonPercentG)
{
    // setlocale returns null and changes nothing when the locale is not installed, so the test
    // still runs there, only without the comma.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a comma locale if installed; the form must not care
    const std::pair<float, const char*> cases[] = {
        {0.70710677f, "0.707107"}, {1e-05f, "1e-05"}, {123456789.0f, "1.23457e+08"}, {100000.0f, "100000"},
        {1e+06f, "1e+06"},         {-0.0f, "-0"},     {3.0f, "3"},
    };
    // The \n puts a real line break inside the shell's double quotes. Python needs it, since a for
    // statement cannot follow an import on the same line after a semicolon.
    std::string python = "python3 -c \"import sys\nfor v in sys.argv[1:]: print('%g' % float(v))\"";
    // Passes the dump form of each float, so Python rounds the value itself and not a text already
    // cut to six digits.
    for (const auto& c : cases)
        python += " " + SkelDump::Float(c.first);
    std::string out;
    ASSERT_EQ(RunCommand(python, out), 0);
    std::string expected;
    for (const auto& c : cases) {
        // Six significant digits with trailing zeros dropped: 123456789 gives 1.23457e+08. 100000
        // has six digits and stays plain, while one million has seven and switches to the exponent
        // form. The sign of negative zero is kept.
        EXPECT_EQ(SkelXml::Real(c.first), c.second);
        expected += std::string(c.second) + "\n";
    }
    EXPECT_EQ(out, expected);
    float f = 0;
    // Leading blanks are skipped and reading stops at the first character that cannot continue the
    // number, so 1.5e2xyz gives 150.
    EXPECT_TRUE(SkelXml::ParseReal(" 1.5e2xyz", f));
    EXPECT_EQ(f, 150.0f);
    // A value too large for a float counts as parsed and becomes infinity; it is not reported as a
    // failure.
    EXPECT_TRUE(SkelXml::ParseReal("1e300", f));
    EXPECT_TRUE(std::isinf(f));
    int i = 0;
    EXPECT_TRUE(SkelXml::ParseInt("  -12abc", i));
    EXPECT_EQ(i, -12);
    // Text without any digits also counts as parsed and gives 0, so a true result does not prove
    // that a number was there. False is returned for 4294967296, which is 2 to the power 32 and
    // does not fit an int.
    EXPECT_TRUE(SkelXml::ParseInt("abc", i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(SkelXml::ParseInt("4294967296", i));
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, "C");
}
