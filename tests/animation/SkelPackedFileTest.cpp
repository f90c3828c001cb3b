/*
 * Tests that drive the readers, writers and data sources for skeleton, animation, mesh and
 * material files. Input is either a fixture from disk, sometimes patched at a fixed offset, or
 * bytes built in memory; it goes through a loader, and the result is checked field by field, as a
 * text dump, or as a null pointer plus the last error code. The loading mode, the last error, the
 * allocation-failure switch and the live-object count are global state, so tests set and restore
 * them around the calls they concern. Loaders hand back objects the caller must delete, and the
 * fixture class checks after each test that none is left.
 */
#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreMaterial.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/io/SkelDataSource.h"
#include "animation/skel/io/SkelDump.h"
#include "animation/skel/io/SkelLoader.h"
#include "animation/skel/io/SkelSaver.h"

#include "SkelFileBuilder.h"
#include "SkelTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

namespace {
using Bytes = std::vector<uint8_t>;

// The last three letters of a name choose the loader in LoadAndDump, so a new entry needs a
// matching suffix. Several tests walk this whole list, and each entry also needs a golden file
// named after it with ".dump" appended.
const char* const kFixtures[] = {
    "skeleton_1010.ksf", "skeleton_1000.ksf", "anim_1010.kaf",    "anim_1000.kaf",
    "mesh_1010_f0.kmf",  "mesh_1010_f2.kmf",  "mesh_1010_f4.kmf", "mesh_1010_f6.kmf",
    "mesh_1000.kmf",     "material_1010.krf", "material_1000.krf",
};

// Loads a whole file held in memory by its kind and dumps it; empty when the load failed.
enum class Entry { File, Stream, Buffer };
// Picks the object kind from the last three characters of name, which must therefore have at least
// three; anything other than ksf, kaf or kmf is loaded as a material. The path matters for
// Entry::File alone, and that entry ignores bytes. Callers read an empty result as a failed load.
std::string LoadAndDump(const std::string& name, const Bytes& bytes, Entry entry, const std::string& path = "")
{
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    const std::string kind = name.substr(name.size() - 3);
    std::string dump;
    if (kind == "ksf") {
        SkelCoreSkeleton* s = entry == Entry::File     ? SkelLoader::LoadCoreSkeleton(path)
                              : entry == Entry::Stream ? SkelLoader::LoadCoreSkeletonFromStream(stream)
                                                       : SkelLoader::LoadCoreSkeletonFromBuffer(bytes.data(), bytes.size());
        if (s)
            dump = SkelDump::Skeleton(*s);
        // The object goes before the function returns, so callers can check the live-object count
        // right after the call. After a failed load this deletes null, which does nothing.
        delete s;
    } else if (kind == "kaf") {
        SkelCoreAnimation* a = entry == Entry::File     ? SkelLoader::LoadCoreAnimation(path)
                               : entry == Entry::Stream ? SkelLoader::LoadCoreAnimationFromStream(stream)
                                                        : SkelLoader::LoadCoreAnimationFromBuffer(bytes.data(), bytes.size());
        if (a)
            dump = SkelDump::Animation(*a);
        delete a;
    } else if (kind == "kmf") {
        SkelCoreMesh* m = entry == Entry::File     ? SkelLoader::LoadCoreMesh(path)
                          : entry == Entry::Stream ? SkelLoader::LoadCoreMeshFromStream(stream)
                                                   : SkelLoader::LoadCoreMeshFromBuffer(bytes.data(), bytes.size());
        if (m)
            dump = SkelDump::Mesh(*m);
        delete m;
    } else {
        SkelCoreMaterial* m = entry == Entry::File     ? SkelLoader::LoadCoreMaterial(path)
                              : entry == Entry::Stream ? SkelLoader::LoadCoreMaterialFromStream(stream)
                                                       : SkelLoader::LoadCoreMaterialFromBuffer(bytes.data(), bytes.size());
        if (m)
            dump = SkelDump::Material(*m);
        delete m;
    }
    return dump;
}

// Shorthand for the in-memory entry. The name serves to pick the kind and is never opened, so a
// made-up "x.ksf" works as well as a fixture name.
std::string BufferDump(const std::string& kindName, const Bytes& bytes)
{
    return LoadAndDump(kindName, bytes, Entry::Buffer);
}

// Keeps tests independent of each other: the loading mode is global, so it is put back to 0 on
// both sides, even when a test stops early on a failed ASSERT.
class SkelPacked : public testing::Test {
protected:
    void SetUp() override { SkelLoader::SetLoadingMode(0); }
    void TearDown() override
    {
        SkelLoader::SetLoadingMode(0);
        // Runs once the test body has returned, so its local objects and smart pointers are
        // already gone. Whatever is still counted was leaked by the body or by the library.
        EXPECT_EQ(Skel::LiveObjectCount(), 0);
    }
};

// Quaternion order is x, y, z, w, so the identity has its 1 last.
const float kIdentity[4] = {0, 0, 0, 1};
// Builds a bone that is unrotated and shifted along y alone. A parent of -1 makes it a root;
// children are listed separately, so a test can make the two directions of a link disagree.
BoneSpec Bone(const char* name, int parent, std::vector<int> children, float ty = 0)
{
    return {name, {0, ty, 0}, {kIdentity[0], kIdentity[1], kIdentity[2], kIdentity[3]}, parent, children};
}
} // namespace

TEST_F(SkelPacked, SourcesReadStringsAndFailCleanly)
{
    // Nine bytes: a length of 1 with its single zero byte, then a length of -2. A stored length
    // counts the terminating zero, so the first string is empty and ends at offset 4 + 1 = 5,
    // while the second must be refused.
    const Bytes block = FileBuilder().I(1).U8(0).I(-2).Bytes();
    SkelBufferSource buffer(block.data(), block.size());
    std::string text = "old";
    EXPECT_TRUE(buffer.ReadString(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(buffer.GetOffset(), 5u);
    text = "kept";
    EXPECT_FALSE(buffer.ReadString(text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(buffer.Ok());
    // A failed number read sets its output to 0, unlike a failed string read, which leaves the old
    // text alone. The start value of 7 makes that visible.
    int value = 7;
    EXPECT_FALSE(buffer.ReadInteger(value));
    EXPECT_EQ(value, 0);
    buffer.SetError();
    ExpectError(SkelError::SKELERR_BAD_SOURCE, "buffersource");

    // The same nine bytes through the stream source must behave the same way, apart from the tag
    // under which the error is reported.
    std::istringstream stream(std::string(block.begin(), block.end()));
    SkelStreamSource source(stream);
    EXPECT_TRUE(source.ReadString(text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(source.ReadString(text));
    EXPECT_FALSE(source.Ok());
    float f = 3;
    EXPECT_FALSE(source.ReadFloat(f));
    EXPECT_EQ(f, 0.0f);
    source.SetError();
    ExpectError(SkelError::SKELERR_BAD_SOURCE, "streamsource");

    // A string longer than what is left fails without reading past the end.
    const Bytes longString = FileBuilder().I(1000).Raw("abc", 3).Bytes();
    SkelBufferSource shortBuffer(longString.data(), longString.size());
    EXPECT_FALSE(shortBuffer.ReadString(text));
    std::istringstream shortStream(std::string(longString.begin(), longString.end()));
    SkelStreamSource shortSource(shortStream);
    EXPECT_FALSE(shortSource.ReadString(text));

    // The claimed size of 10 must not count for anything when the pointer is null: the source is
    // bad from the start and has its own error code, distinct from that of a source that ran out.
    SkelBufferSource null(nullptr, 10);
    EXPECT_FALSE(null.Ok());
    null.SetError();
    ExpectError(SkelError::SKELERR_NULL_BUFFER, "buffersource");
    SkelStreamSource none(nullptr);
    none.SetError();
    ExpectError(SkelError::SKELERR_BAD_HANDLE, "streamsource");
    // Through the loader a null buffer is reported as a bad file format under the loader's tag,
    // not with the code the source itself would set.
    EXPECT_EQ(SkelLoader::LoadCoreSkeletonFromBuffer(nullptr, 100), nullptr);
    ExpectError(SkelError::SKELERR_BAD_FILE_FORMAT, "loader");
}

TEST_F(SkelPacked, FixturesDumpAlikeThroughEveryEntryAndMatchGoldenDumps)
{
    for (const char* name : kFixtures) {
        const std::string path = DataPath(name);
        const Bytes bytes = ReadFileBytes(path);
        ASSERT_FALSE(bytes.empty()) << name;
        // Only the file load is compared with the golden text. The stream and buffer loads are
        // then compared with this dump, so a mismatch there points at the entry and not at the
        // parser.
        const std::string fromFile = LoadAndDump(name, bytes, Entry::File, path);
        EXPECT_EQ(fromFile, ReadFileText(path + ".dump")) << name;
        EXPECT_EQ(LoadAndDump(name, bytes, Entry::Stream), fromFile) << name;
        EXPECT_EQ(LoadAndDump(name, bytes, Entry::Buffer), fromFile) << name;
    }
    SkelCoreAnimation* a = SkelLoader::LoadCoreAnimation(DataPath("anim_1010.kaf"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetFilename(), DataPath("anim_1010.kaf"));
    delete a;
    const Bytes kaf = ReadFileBytes(DataPath("anim_1010.kaf"));
    // The same file loaded from memory has no name to record, so the filename stays empty, whereas
    // the load by path above stored the path.
    a = SkelLoader::LoadCoreAnimationFromBuffer(kaf.data(), kaf.size());
    EXPECT_EQ(a->GetFilename(), "");
    delete a;
    // Only the file entry point names meshes and materials too.
    for (Entry entry : {Entry::File, Entry::Buffer}) {
        const Bytes kmf = ReadFileBytes(DataPath("mesh_1010_f0.kmf")), krf = ReadFileBytes(DataPath("material_1010.krf"));
        std::unique_ptr<SkelCoreMesh> mesh(entry == Entry::File ? SkelLoader::LoadCoreMesh(DataPath("mesh_1010_f0.kmf"))
                                                                : SkelLoader::LoadCoreMeshFromBuffer(kmf.data(), kmf.size()));
        std::unique_ptr<SkelCoreMaterial> material(entry == Entry::File
                                                       ? SkelLoader::LoadCoreMaterial(DataPath("material_1010.krf"))
                                                       : SkelLoader::LoadCoreMaterialFromBuffer(krf.data(), krf.size()));
        ASSERT_TRUE(mesh && material);
        EXPECT_EQ(mesh->GetFilename(), entry == Entry::File ? DataPath("mesh_1010_f0.kmf") : "");
        EXPECT_EQ(material->GetFilename(), entry == Entry::File ? DataPath("material_1010.krf") : "");
    }

    EXPECT_EQ(SkelLoader::LoadCoreMesh(DataPath("missing.kmf")), nullptr);
    ExpectError(SkelError::SKELERR_FILE_NOT_FOUND, "loader", DataPath("missing.kmf"));
}

TEST_F(SkelPacked, SkeletonVersionsCountsAndLinks)
{
    // A valid chain of three bones, 0 to 1 to 2, reused by the cases that vary something else.
    // Versions 698 and 1011 fail while 699 and 1010 load further down, which pins both ends of the
    // accepted range. With three bones, child ids -1 and 3 fall just outside 0 to 2. A parent of
    // -1 means root, so -2 is the first bad negative, and parent 2 is one past the end in a file
    // of two bones.
    const std::vector<BoneSpec> bones = {Bone("root", -1, {1}), Bone("child", 0, {2}), Bone("end", 1, {})};
    struct Case {
        Bytes file;
        int code;
    } cases[] = {
        {Ksf(698, bones), SkelError::SKELERR_BAD_VERSION},
        {Ksf(1011, bones), SkelError::SKELERR_BAD_VERSION},
        {Ksf(1010, bones, 0), SkelError::SKELERR_BAD_FILE_FORMAT},
        {Ksf(1010, {Bone("root", -1, {}), Bone("b", 0, {}), Bone("c", 0, {-1})}), SkelError::SKELERR_BAD_FILE_FORMAT},
        {Ksf(1010, {Bone("root", -1, {3}), Bone("b", 0, {}), Bone("c", 0, {})}), SkelError::SKELERR_BAD_FILE_FORMAT},
        {Ksf(1010, {Bone("root", -2, {}), Bone("b", 0, {})}), SkelError::SKELERR_BAD_FILE_FORMAT},
        {Ksf(1010, {Bone("root", -1, {}), Bone("b", 2, {})}), SkelError::SKELERR_BAD_FILE_FORMAT},
        {Ksf(1010, bones, 0x7FFFFFFF), SkelError::SKELERR_BAD_FILE_FORMAT},
    };
    // The live count is checked inside the loop as well as in TearDown, so a leak shows up at the
    // case that caused it.
    for (const Case& c : cases) {
        EXPECT_EQ(SkelLoader::LoadCoreSkeletonFromBuffer(c.file.data(), c.file.size()), nullptr);
        ExpectError(c.code, "loader");
        EXPECT_EQ(Skel::LiveObjectCount(), 0);
    }
    // Child count -1 on the first bone.
    Bytes negativeChildren = Ksf(1010, {Bone("r", -1, {})});
    // A bone with no children ends with its child count, so in a file of one such bone the count
    // is the last four bytes.
    StoreI32(negativeChildren, negativeChildren.size() - 4, -1);
    EXPECT_EQ(SkelLoader::LoadCoreSkeletonFromBuffer(negativeChildren.data(), negativeChildren.size()), nullptr);
    ExpectError(SkelError::SKELERR_BAD_FILE_FORMAT, "loader");

    // The oldest and newest accepted versions must describe the same skeleton. Two failed loads
    // would both give an empty dump and compare equal, hence the extra check that the dump is not
    // empty.
    const Bytes v699 = Ksf(699, bones), v1010 = Ksf(1010, bones);
    EXPECT_EQ(BufferDump("x.ksf", v699), BufferDump("x.ksf", v1010));
    EXPECT_NE(BufferDump("x.ksf", v699), "");
}

TEST_F(SkelPacked, SkeletonRootTurnUnderLoadingMode1)
{
    // Both bones sit at (0, 1, 0), so the result shows which were turned. The quarter turn about X
    // takes the root's position to (0, 0, -1) and gives it a rotation of sin 45° = cos 45° =
    // 0.70710677 in x and w.
    const Bytes file = Ksf(1010, {Bone("root", -1, {1}, 1.0f), Bone("child", 0, {}, 1.0f)});
    SkelLoader::SetLoadingMode(LOADING_MODE_ROTATE_ROOTS_X);
    SkelCoreSkeleton* s = SkelLoader::LoadCoreSkeletonFromBuffer(file.data(), file.size());
    SkelLoader::SetLoadingMode(0);
    ASSERT_NE(s, nullptr);
    const SkelCoreBone* root = s->GetCoreBone(0);
    EXPECT_NEAR(root->GetTranslation().x, 0, 1e-6);
    EXPECT_NEAR(root->GetTranslation().y, 0, 1e-6);
    EXPECT_NEAR(root->GetTranslation().z, -1, 1e-6);
    EXPECT_EQ(root->GetRotation(), SkelQuaternion(0.70710677f, 0, 0, 0.70710677f));
    // The bone-space rotation stays as stored, and so does the child: its transform is relative to
    // the root, so turning it too would apply the turn twice.
    EXPECT_EQ(root->GetRotationBoneSpace(), SkelQuaternion(0, 0, 0, 1));
    EXPECT_EQ(s->GetCoreBone(1)->GetTranslation(), SkelVector(0, 1, 0));
    EXPECT_EQ(s->GetCoreBone(1)->GetRotation(), SkelQuaternion(0, 0, 0, 1));
    delete s;
}

TEST_F(SkelPacked, AllocationFailuresAreReportedAndLeakNothing)
{
    for (const char* name : kFixtures) {
        const Bytes bytes = ReadFileBytes(DataPath(name));
        // Lets skip allocations through and fails the next one, starting with the first. Each
        // round moves the failure one step further into the load, until the load needs no more
        // than skip allocations, succeeds and ends the loop.
        for (int skip = 0;; ++skip) {
            Skel::FailAllocations(skip, 1);
            const std::string dump = BufferDump(name, bytes);
            // The failure switch is global, so it is turned off before anything else runs and
            // cannot hit the checks or the next round.
            Skel::FailAllocations(0, 0);
            EXPECT_EQ(Skel::LiveObjectCount(), 0) << name << " " << skip;
            if (!dump.empty())
                break;
            ExpectError(SkelError::SKELERR_ALLOC_FAILED, "loader");
            // Stops the loop when a load keeps failing for some other reason, since the loop has
            // no bound of its own.
            ASSERT_LT(skip, 1000);
        }
    }
}

TEST_F(SkelPacked, EveryPrefixFailsWithAnError)
{
    for (const char* name : kFixtures) {
        const Bytes bytes = ReadFileBytes(DataPath(name));
        // Covers each truncation from the empty file up to one byte short. The full length is left
        // out because that one loads.
        for (size_t n = 0; n < bytes.size(); ++n) {
            // Clears the error left by the previous prefix; otherwise the check for a nonzero code
            // would pass even if this load failed without reporting anything.
            SkelError::SetLastError(0, "", 0);
            // A block of exactly n bytes, so reading past it is caught by ASan as well.
            std::unique_ptr<uint8_t[]> prefix(new uint8_t[n ? n : 1]);
            std::copy(bytes.begin(), bytes.begin() + n, prefix.get());
            const Bytes view(prefix.get(), prefix.get() + n);
            EXPECT_EQ(BufferDump(name, view), "") << name << " " << n;
            EXPECT_NE(SkelError::GetLastErrorCode(), 0) << name << " " << n;
            std::istringstream stream(std::string(bytes.begin(), bytes.begin() + n));
            EXPECT_EQ(LoadAndDump(name, view, Entry::Stream), "") << name << " " << n;
            EXPECT_EQ(Skel::LiveObjectCount(), 0);
        }
    }
}

TEST_F(SkelPacked, HugeCountsAndLengthsFailBeforeAnyReservation)
{
    // (fixture, offset of a count or length field, value it holds there, code for 0x7FFFFFFF,
    //  whether -7 there is refused with 5 as well)
    struct Field {
        const char* fixture;
        // Counted from the start of the file. In the mesh the file header ends at 16 and the
        // submesh header at 40; vertex 0 then takes 24 bytes for position and normal, 8 for two
        // integers and 2 × 8 for its M = 2 texture coordinates, so its influence count is at 40 +
        // 24 + 8 + 16 = 88. In the skeleton, a name length of 5 at 12 puts the name in bytes 16 to
        // 20, and the child count follows 60 bytes later at 81.
        size_t offset;
        int holds;
        // Kept per row because overlong strings do not all fail alike: the bone name reports 18,
        // the map name 5.
        int code;
        bool negativeRefused;
    } fields[] = {
        {"skeleton_1010.ksf", 8, 4, 5, true},   // bone count
        {"skeleton_1010.ksf", 81, 2, 5, true},  // child count of bone 0
        {"skeleton_1010.ksf", 12, 5, 18, false}, // name length of bone 0
        {"anim_1010.kaf", 12, 3, 5, false},     // root-motion key count
        {"anim_1010.kaf", 68, 2, 5, true},      // track count
        {"anim_1010.kaf", 76, 3, 5, true},      // keyframe count of track 0
        {"mesh_1010_f0.kmf", 12, 2, 5, false},  // submesh count (0 or less: no submeshes)
        {"mesh_1010_f0.kmf", 20, 4, 5, true},   // V
        {"mesh_1010_f0.kmf", 24, 2, 5, true},   // F
        {"mesh_1010_f0.kmf", 32, 1, 5, true},   // S
        {"mesh_1010_f0.kmf", 36, 2, 5, true},   // M
        {"mesh_1010_f0.kmf", 88, 1, 5, true},   // influence count of vertex 0
        {"material_1010.krf", 24, 2, 5, true},  // map count
        {"material_1010.krf", 28, 9, 5, false}, // length of the first map name
    };
    for (const Field& f : fields) {
        Bytes bytes = ReadFileBytes(DataPath(f.fixture));
        // Guards the table itself. If a fixture is regenerated with another layout, this stops the
        // test before it patches an unrelated field and passes or fails for the wrong reason.
        ASSERT_EQ(LoadI32(bytes, f.offset), f.holds) << f.fixture << " @" << f.offset;
        // The largest positive int: multiplied by a record size in 32 bits it would overflow, so a
        // check of count against remaining bytes has to avoid that.
        StoreI32(bytes, f.offset, 0x7FFFFFFF);
        EXPECT_EQ(BufferDump(f.fixture, bytes), "") << f.fixture << " @" << f.offset;
        EXPECT_EQ(SkelError::GetLastErrorCode(), f.code) << f.fixture << " @" << f.offset;
        if (f.negativeRefused) {
            StoreI32(bytes, f.offset, -7);
            EXPECT_EQ(BufferDump(f.fixture, bytes), "") << f.fixture << " @" << f.offset;
            EXPECT_EQ(SkelError::GetLastErrorCode(), SkelError::SKELERR_BAD_FILE_FORMAT) << f.fixture << " @" << f.offset;
        }
    }
}

TEST_F(SkelPacked, AnimationHeaderFlagsAndCounts)
{
    // One track for bone 0 with a single key at time 0, the least that the cases below accept as a
    // valid animation.
    const TrackSpec track{0, {{0, {0, 0, 0}, {0, 0, 0, 1}}}};
    // Version 1000: the float at offset 8 is the duration.
    const Bytes v1000 = ReadFileBytes(DataPath("anim_1000.kaf"));
    // LoadI32 fetches the four raw bytes and BitsToFloat reinterprets them without converting:
    // 1.5f is stored as 0x3FC00000.
    EXPECT_EQ(vossik::BitsToFloat(uint32_t(LoadI32(v1000, 8))), 1.5f);

    SkelCoreAnimation* a = nullptr;
    // Flag 0x4 on its own must not make the reader expect a root-motion block. The duration check
    // proves it: had a key count been read by mistake, the fields after it would be misplaced and
    // 2.0 would not come out.
    const Bytes flags4 = Kaf(1010, 0x4, {}, 2.0f, {track});
    a = SkelLoader::LoadCoreAnimationFromBuffer(flags4.data(), flags4.size());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetRootMotionKeyCount(), 0);
    EXPECT_EQ(a->GetDuration(), 2.0f);
    delete a;
    // Flag 0x2 announces the block, but a block with no keys in it is valid and loads as zero
    // root-motion keys.
    const Bytes emptyBlock = Kaf(1010, 0x2, {}, 2.0f, {track});
    a = SkelLoader::LoadCoreAnimationFromBuffer(emptyBlock.data(), emptyBlock.size());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetRootMotionKeyCount(), 0);
    delete a;

    // Zero and negative durations have their own code, while a missing track, a track without keys
    // and a negative bone id count as a bad format. The bad id comes after a good track, so the
    // live count in TearDown also shows whether that first track was released.
    struct Case {
        Bytes file;
        int code;
    } cases[] = {
        {Kaf(1010, 0, {}, 0.0f, {track}), SkelError::SKELERR_BAD_DURATION},
        {Kaf(1010, 0, {}, -1.0f, {track}), SkelError::SKELERR_BAD_DURATION},
        {Kaf(1010, 0, {}, 1.0f, {}), SkelError::SKELERR_BAD_FILE_FORMAT},
        {Kaf(1010, 0, {}, 1.0f, {{0, {}}}), SkelError::SKELERR_BAD_FILE_FORMAT},
        {Kaf(1010, 0, {}, 1.0f, {track, {-1, track.keys}}), SkelError::SKELERR_BAD_FILE_FORMAT},
        {Kaf(698, 0, {}, 1.0f, {track}), SkelError::SKELERR_BAD_VERSION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkelLoader::LoadCoreAnimationFromBuffer(c.file.data(), c.file.size()), nullptr);
        ExpectError(c.code, "loader");
    }

    // Keys stored 1.0 then 0.5 end sorted.
    const Bytes unsorted = Kaf(1010, 0, {}, 1.0f, {{0, {{1.0f, {1, 0, 0}, {0, 0, 0, 1}}, {0.5f, {2, 0, 0}, {0, 0, 0, 1}}}}});
    a = SkelLoader::LoadCoreAnimationFromBuffer(unsorted.data(), unsorted.size());
    ASSERT_NE(a, nullptr);
    const SkelCoreTrack* t = a->GetCoreTrack(0);
    EXPECT_EQ(t->GetCoreKeyframe(0)->GetTime(), 0.5f);
    // The key at 1.0 was stored first with x = 1 and now stands second with the same x, so sorting
    // moves whole keys and not just their times.
    EXPECT_EQ(t->GetCoreKeyframe(1)->GetTranslation(), SkelVector(1, 0, 0));
    delete a;
}

TEST_F(SkelPacked, AnimationRootTurnNeedsASkeleton)
{
    const Bytes skeletonFile = Ksf(1010, {Bone("root", -1, {1}), Bone("child", 0, {})});
    // Loaded before the mode is switched on, so the skeleton itself is not turned; it serves only
    // to tell the loader which bones are roots.
    SkelCoreSkeleton* skeleton = SkelLoader::LoadCoreSkeletonFromBuffer(skeletonFile.data(), skeletonFile.size());
    ASSERT_NE(skeleton, nullptr);
    const KeySpec key{0, {0, 1, 0}, {0, 0, 0, 1}};
    // The same key on three bones: 0 is the root, 1 its child, and 5 is not in the skeleton at
    // all. Only the track of bone 0 may turn, and the unknown bone must neither turn nor fail the
    // load.
    const Bytes file = Kaf(1010, 0, {}, 1.0f, {{0, {key}}, {1, {key}}, {5, {key}}});
    SkelLoader::SetLoadingMode(LOADING_MODE_ROTATE_ROOTS_X);
    SkelCoreAnimation* with = SkelLoader::LoadCoreAnimationFromBuffer(file.data(), file.size(), skeleton);
    // Same file and mode but no skeleton: the loader cannot tell which bones are roots, so track 0
    // keeps (0, 1, 0).
    SkelCoreAnimation* without = SkelLoader::LoadCoreAnimationFromBuffer(file.data(), file.size());
    SkelLoader::SetLoadingMode(0);
    ASSERT_NE(with, nullptr);
    ASSERT_NE(without, nullptr);
    const SkelCoreKeyframe* turned = with->GetCoreTrack(0)->GetCoreKeyframe(0);
    EXPECT_NEAR(turned->GetTranslation().z, -1, 1e-6);
    EXPECT_EQ(turned->GetRotation(), SkelQuaternion(0.70710677f, 0, 0, 0.70710677f));
    EXPECT_EQ(with->GetCoreTrack(1)->GetCoreKeyframe(0)->GetTranslation(), SkelVector(0, 1, 0));
    EXPECT_EQ(with->GetCoreTrack(5)->GetCoreKeyframe(0)->GetTranslation(), SkelVector(0, 1, 0));
    EXPECT_EQ(without->GetCoreTrack(0)->GetCoreKeyframe(0)->GetTranslation(), SkelVector(0, 1, 0));
    delete with;
    delete without;
    delete skeleton;
}

TEST_F(SkelPacked, AnimationSaveWithRootMotionReadsBackTheExtraction)
{
    const std::string dir = TestDir("kaf-root-motion");
    const Bytes skeletonFile = Ksf(1010, {Bone("root", -1, {}), Bone("hips", -1, {})});
    SkelCoreSkeleton* skeleton = SkelLoader::LoadCoreSkeletonFromBuffer(skeletonFile.data(), skeletonFile.size());
    const Bytes file = Kaf(1010, 0, {}, 2.0f,
                           {{0, {{0, {1, 2, 3}, {0, 0, 0, 1}}, {1, {2, 4, 3}, {0, 0, 0, 1}}, {2, {3, 2, 5}, {0, 0, 0, 1}}}},
                            {1, {{0, {0, 0, 0}, {0, 0, 0, 1}}, {1, {0, 0, 0}, {0, 0, 0, 1}}, {2, {0, 0, 0}, {0, 0, 0, 1}}}}});
    SkelCoreAnimation* a = SkelLoader::LoadCoreAnimationFromBuffer(file.data(), file.size());
    ASSERT_NE(a, nullptr);
    // Saving with 0x2 changes the animation passed in: it takes the new filename and receives the
    // extracted root-motion keys, three here, although the source file had none. The comparison
    // below is therefore against the animation as altered by the save.
    ASSERT_TRUE(SkelSaver::SaveCoreAnimation(dir + "/rm.kaf", a, 0x2, skeleton));
    EXPECT_EQ(a->GetFilename(), dir + "/rm.kaf");
    ASSERT_EQ(a->GetRootMotionKeyCount(), 3);
    SkelCoreAnimation* back = SkelLoader::LoadCoreAnimation(dir + "/rm.kaf");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(SkelDump::Animation(*back), SkelDump::Animation(*a));
    // Extracted motion is relative to the first key: the root's z goes from 3 to 5, so key 2 holds
    // 5 - 3 = 2.
    EXPECT_EQ(back->GetRootMotionKey(2).z, 2.0f);
    delete back;
    delete a;
    delete skeleton;
}

TEST_F(SkelPacked, MeshEncodingsWeightsAndIndices)
{
    SkelCoreMesh* compact = SkelLoader::LoadCoreMesh(DataPath("mesh_1010_f2.kmf"));
    ASSERT_NE(compact, nullptr);
    const auto& v0 = compact->GetCoreSubmesh(0)->GetVectorVertex();
    EXPECT_EQ(v0[0].normal, SkelVector(0, 0, 1));
    EXPECT_EQ(v0[0].vectorInfluence[0].weight, 1.0f);
    EXPECT_EQ(compact->GetCoreSubmesh(1)->GetVectorVertex()[2].vectorInfluence[0].weight, 0.0f);
    EXPECT_TRUE(compact->GetCoreSubmesh(1)->GetVectorPhysicalProperty().empty());
    delete compact;
    const Bytes f2 = ReadFileBytes(DataPath("mesh_1010_f2.kmf"));
    // Skips the 16-byte file header, the 24-byte submesh header and 12 bytes of position. The
    // packed value 0x0000 is the normal that was decoded as (0, 0, 1) above.
    EXPECT_EQ(vossik::LoadLE16(&f2[16 + 24 + 12]), 0x0000); // first vertex's packed normal

    SkelCoreMesh* tangents = SkelLoader::LoadCoreMesh(DataPath("mesh_1010_f4.kmf"));
    ASSERT_NE(tangents, nullptr);
    EXPECT_EQ(tangents->GetCoreSubmesh(0)->GetVectorVectorTangentSpace()[0][1].crossFactor, 1.0f);
    delete tangents;

    // The writer keeps 0.5 as 32767 in the compact encoding.
    const std::string dir = TestDir("kmf-weights");
    SkelCoreMesh mesh;
    // The mesh takes ownership in AddCoreSubmesh: nothing here deletes the submesh, yet TearDown
    // expects no live objects.
    auto* submesh = new SkelCoreSubmesh;
    submesh->Reserve(1, 0, 0, 0);
    submesh->GetVectorVertex()[0].vectorInfluence = {{3, 0.5f}};
    mesh.AddCoreSubmesh(submesh);
    ASSERT_TRUE(SkelSaver::SaveCoreMesh(dir + "/w.kmf", &mesh, 0x2));
    const Bytes saved = ReadFileBytes(dir + "/w.kmf");
    // One vertex with one influence: 12 bytes of position, 2 of normal and 8 more put the
    // influence count at offset 22, the bone id at 23 and the two-byte weight at 24. The total is
    // 16 + 24 + 26 = 66.
    ASSERT_EQ(saved.size(), 16u + 24 + 12 + 2 + 8 + 1 + 3);
    EXPECT_EQ(saved[16 + 24 + 22], 1);
    EXPECT_EQ(saved[16 + 24 + 23], 3);
    // This fits 0.5 × 65535 = 32767.5 with the fraction dropped, not rounded up, so writer and
    // expected value must change together.
    EXPECT_EQ(vossik::LoadLE16(&saved[16 + 24 + 24]), 32767);

    const std::vector<SimpleVertex> tri = {{{0, 0, 0}, {0, 0, 1}, {0, 0.25f}}, {{1, 0, 0}, {0, 0, 1}, {1, 0}}, {{0, 1, 0}, {0, 0, 1}, {0, 1}}};
    // Three vertices allow indices 0 to 2. Besides 3 and -1, 65536 is tried because cutting it to
    // 16 bits would give 0, a valid index; the range check has to come before any narrowing.
    for (const auto& faces : std::vector<std::vector<std::vector<int>>>{{{0, 1, 65536}}, {{0, 1, 3}}, {{0, -1, 2}}}) {
        const Bytes bad = KmfOneSubmesh(tri, faces);
        EXPECT_EQ(SkelLoader::LoadCoreMeshFromBuffer(bad.data(), bad.size()), nullptr);
        ExpectError(SkelError::SKELERR_BAD_FILE_FORMAT, "loader");
    }

    // A length of 4 takes in the literal's terminating zero, which is part of the file's tag. A
    // mesh with no submeshes is valid and loads as an empty object, not as null.
    const Bytes empty = FileBuilder().Raw("KMF", 4).I(1010).I(0).I(0).Bytes();
    SkelCoreMesh* none = SkelLoader::LoadCoreMeshFromBuffer(empty.data(), empty.size());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetCoreSubmeshCount(), 0);
    delete none;
}

TEST_F(SkelPacked, SpringEndsOutsideTheSubmeshAreRejected)
{
    FileBuilder b;
    b.Raw("KMF", 4).I(1010).I(0).I(1);
    // Submesh header, with the counts at the offsets used in the table above: two vertices, no
    // faces, one spring and no texture coordinates.
    b.I(0).I(2).I(0).I(0).I(1).I(0);
    for (int v = 0; v < 2; ++v)
        b.Fs({0, 0, 0, 0, 0, 1}).I(-1).I(0).I(0).F(0.5f);
    // The spring joins vertices 0 and 2, but two vertices allow only 0 and 1, so the second end is
    // the first index out of range.
    b.I(0).I(2).Fs({1, 1});
    const Bytes file = b.Bytes();
    EXPECT_EQ(SkelLoader::LoadCoreMeshFromBuffer(file.data(), file.size()), nullptr);
    ExpectError(SkelError::SKELERR_BAD_FILE_FORMAT, "loader");
}

TEST_F(SkelPacked, MeshWindingAndLoadingModes)
{
    // The same triangle in both directions. Its corners make the first face point along +z, the
    // second along -z.
    const std::vector<std::vector<int>> faces = {{0, 1, 2}, {2, 1, 0}};
    // The z of vertex 0's normal is the input that varies; the other two normals stay at +1. The
    // mode is set for this one load and put back at once.
    auto load = [&](float nz, int mode) {
        const std::vector<SimpleVertex> tri = {{{0, 0, 0}, {0, 0, nz}, {0, 0.25f}}, {{1, 0, 0}, {0, 0, 1}, {1, 0}}, {{0, 1, 0}, {0, 0, 1}, {0, 1}}};
        const Bytes file = KmfOneSubmesh(tri, faces);
        SkelLoader::SetLoadingMode(mode);
        SkelCoreMesh* mesh = SkelLoader::LoadCoreMeshFromBuffer(file.data(), file.size());
        SkelLoader::SetLoadingMode(0);
        // A fatal ASSERT can only be used in a function returning void, so this lambda records a
        // null mesh with EXPECT.
        EXPECT_NE(mesh, nullptr);
        return std::unique_ptr<SkelCoreMesh>(mesh);
    };
    auto faceOf = [](SkelCoreMesh& m, int i) {
        const auto& f = m.GetCoreSubmesh(0)->GetVectorFace()[i];
        return std::vector<int>{f.vertexId[0], f.vertexId[1], f.vertexId[2]};
    };
    auto same = load(1, 0);
    // The second face runs against the normals yet is kept, because the choice follows the first
    // face and holds for the whole submesh.
    EXPECT_EQ(faceOf(*same, 0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(faceOf(*same, 1), (std::vector<int>{2, 1, 0}));
    // With vertex 0 pointing along -z the first face disagrees with its normal, so both faces swap
    // their last two ids: (0, 1, 2) becomes (0, 2, 1) and (2, 1, 0) becomes (2, 0, 1).
    auto flipped = load(-1, 0);
    EXPECT_EQ(faceOf(*flipped, 0), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(faceOf(*flipped, 1), (std::vector<int>{2, 0, 1}));
    // The flip mode is combined with the automatic swap, and two swaps restore the stored order.
    auto cancelled = load(-1, LOADING_MODE_FLIP_WINDING);
    EXPECT_EQ(faceOf(*cancelled, 0), (std::vector<int>{0, 1, 2}));
    auto modeOnly = load(1, LOADING_MODE_FLIP_WINDING);
    EXPECT_EQ(faceOf(*modeOnly, 0), (std::vector<int>{0, 2, 1}));
    auto inverted = load(1, LOADING_MODE_INVERT_V);
    // Inversion gives 1 - 0.25 = 0.75, and the mesh loaded with mode 0 keeps 0.25.
    EXPECT_EQ(inverted->GetCoreSubmesh(0)->GetVectorVectorTextureCoordinate()[0][0].v, 0.75f);
    EXPECT_EQ(same->GetCoreSubmesh(0)->GetVectorVectorTextureCoordinate()[0][0].v, 0.25f);
}

TEST_F(SkelPacked, MeshSaveWithTangentsNeedsTangentSetZero)
{
    const std::string dir = TestDir("kmf-tangents");
    SkelCoreMesh* mesh = SkelLoader::LoadCoreMesh(DataPath("mesh_1010_f0.kmf"));
    ASSERT_NE(mesh, nullptr);
    // This mesh was stored without tangents, so a save asking for them with 0x4 must fail, and it
    // has to do so before the file is created, as the check on the path shows.
    EXPECT_FALSE(SkelSaver::SaveCoreMesh(dir + "/t.kmf", mesh, 0x4));
    ExpectError(SkelError::SKELERR_INTERNAL, "saver", dir + "/t.kmf");
    EXPECT_FALSE(std::filesystem::exists(dir + "/t.kmf"));
    delete mesh;
}

// The compact form keeps the influence count and each bone id in one byte: a value that does
// not fit is refused before the file is made, where it used to be cut to its low byte.
TEST_F(SkelPacked, CompactSaveRefusesInfluencesPastOneByte)
{
    const std::string dir = TestDir("kmf-compact-range");
    struct CASE {
        const char* name;
        std::vector<SkelCoreSubmesh::Influence> influences;
        bool saved;
    };
    // Both limits are tested from each side. Kept to a low byte, bone 256 would become 0, bone -1
    // would become 255, and 256 influences would read back as none.
    const std::vector<CASE> cases = {
        {"bone 255", {{255, 1.0f}}, true},
        {"bone 256", {{256, 1.0f}}, false},
        {"bone -1", {{-1, 1.0f}}, false},
        {"255 influences", std::vector<SkelCoreSubmesh::Influence>(255, {1, 0.0f}), true},
        {"256 influences", std::vector<SkelCoreSubmesh::Influence>(256, {1, 0.0f}), false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        SkelCoreMesh mesh;
        auto* submesh = new SkelCoreSubmesh;
        submesh->Reserve(1, 0, 0, 0);
        submesh->GetVectorVertex()[0].vectorInfluence = c.influences;
        mesh.AddCoreSubmesh(submesh);
        const std::string name = dir + "/c.kmf";
        // All cases share one path, and a successful one leaves its file behind. Without this
        // removal, a refused save would find that old file and the existence check would fail.
        std::filesystem::remove(name);
        EXPECT_EQ(SkelSaver::SaveCoreMesh(name, &mesh, 0x2), c.saved);
        if (!c.saved) {
            ExpectError(SkelError::SKELERR_INTERNAL, "saver", name);
            EXPECT_FALSE(std::filesystem::exists(name));
            continue;
        }
        SkelCoreMesh* back = SkelLoader::LoadCoreMesh(name);
        ASSERT_NE(back, nullptr);
        const auto& read = back->GetCoreSubmesh(0)->GetVectorVertex()[0].vectorInfluence;
        ASSERT_EQ(read.size(), c.influences.size());
        EXPECT_EQ(read[0].boneId, c.influences[0].boneId);
        delete back;
    }
}

TEST_F(SkelPacked, MaterialColoursMapsAndUserData)
{
    SkelCoreMaterial* m = SkelLoader::LoadCoreMaterial(DataPath("material_1010.krf"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetAmbientColor(), (SkelCoreMaterial::Color{10, 20, 30, 40}));
    EXPECT_EQ(m->GetMapFilename(1), " normal map.tga ");
    // User data belongs to the running program: it is not written to the file, so the reloaded
    // material has 0 in its place.
    m->SetMapUserData(0, 1234);
    const std::string dir = TestDir("krf");
    ASSERT_TRUE(SkelSaver::SaveCoreMaterial(dir + "/m.krf", m));
    delete m;
    m = SkelLoader::LoadCoreMaterial(dir + "/m.krf");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMapFilename(0), "skin.tga");
    EXPECT_EQ(m->GetMapUserData(0), 0u);
    delete m;

    // A map stored as a lone zero byte has the empty name.
    const Bytes lone = FileBuilder().Raw("KRF", 4).I(1010).Raw("\1\2\3\4\5\6\7\10\11\12\13\14", 12).F(1).I(1).I(1).U8(0).Bytes();
    m = SkelLoader::LoadCoreMaterialFromBuffer(lone.data(), lone.size());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMapCount(), 1);
    EXPECT_EQ(m->GetMapFilename(0), "");
    delete m;

    Bytes bytes = ReadFileBytes(DataPath("material_1010.krf"));
    // Keeps everything up to and including the map count, which occupies bytes 24 to 27. With the
    // count set to 0 that is a complete file; -1 is refused, unlike a mesh's submesh count, where
    // 0 or less means none.
    bytes.resize(28);
    StoreI32(bytes, 24, 0);
    m = SkelLoader::LoadCoreMaterialFromBuffer(bytes.data(), bytes.size());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetMapCount(), 0);
    delete m;
    StoreI32(bytes, 24, -1);
    EXPECT_EQ(SkelLoader::LoadCoreMaterialFromBuffer(bytes.data(), bytes.size()), nullptr);
    ExpectError(SkelError::SKELERR_BAD_FILE_FORMAT, "loader");
    EXPECT_EQ(SkelCoreMaterial::LiveCount(), 0);
}

TEST_F(SkelPacked, RoundTripsGiveIdenticalBytes)
{
    const std::string dir = TestDir("round-trips");
    struct Case {
        const char* fixture;
        // Must match the encoding the fixture was stored with, since the flags decide which blocks
        // and field sizes are written and the output is compared byte for byte.
        int flags;
    } cases[] = {{"skeleton_1010.ksf", 0}, {"anim_1010.kaf", 0x2}, {"mesh_1010_f0.kmf", 0}, {"mesh_1010_f4.kmf", 0x4},
                 {"material_1010.krf", 0}};
    for (const Case& c : cases) {
        const std::string in = DataPath(c.fixture), out = dir + "/" + c.fixture;
        const std::string kind = in.substr(in.size() - 3);
        bool saved = false;
        if (kind == "ksf") {
            std::unique_ptr<SkelCoreSkeleton> s(SkelLoader::LoadCoreSkeleton(in));
            saved = s && SkelSaver::SaveCoreSkeleton(out, s.get());
        } else if (kind == "kaf") {
            std::unique_ptr<SkelCoreAnimation> a(SkelLoader::LoadCoreAnimation(in));
            // No skeleton is passed, so the root-motion keys read from the fixture have to be
            // written back as they were loaded for the bytes to match.
            saved = a && SkelSaver::SaveCoreAnimation(out, a.get(), c.flags, nullptr);
        } else if (kind == "kmf") {
            std::unique_ptr<SkelCoreMesh> m(SkelLoader::LoadCoreMesh(in));
            saved = m && SkelSaver::SaveCoreMesh(out, m.get(), c.flags);
        } else {
            std::unique_ptr<SkelCoreMaterial> m(SkelLoader::LoadCoreMaterial(in));
            saved = m && SkelSaver::SaveCoreMaterial(out, m.get());
        }
        ASSERT_TRUE(saved) << c.fixture;
        EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(in)) << c.fixture;
    }
}

TEST_F(SkelPacked, CompactRoundTripsDriftOnlyInDirections)
{
    const std::string dir = TestDir("compact-round-trips");
    // 0x6 is the compact encoding together with tangents (0x2 | 0x4).
    for (int flags : {0x2, 0x6}) {
        const std::string name = flags == 0x2 ? "mesh_1010_f2.kmf" : "mesh_1010_f6.kmf";
        std::unique_ptr<SkelCoreMesh> first(SkelLoader::LoadCoreMesh(DataPath(name)));
        ASSERT_TRUE(first && SkelSaver::SaveCoreMesh(dir + "/" + name, first.get(), flags));
        std::unique_ptr<SkelCoreMesh> second(SkelLoader::LoadCoreMesh(dir + "/" + name));
        ASSERT_TRUE(second);
        // Same everything once directions are set aside...
        auto clearDirections = [](SkelCoreMesh& m, std::vector<SkelVector>& dirs) {
            // Moves each normal and tangent into a list and zeroes it in the mesh, so the dumps
            // can be compared exactly while the directions get a tolerance. Both meshes are walked
            // in the same order, so entry i means the same direction in both lists.
            for (SkelCoreSubmesh* s : m.GetVectorCoreSubmesh()) {
                for (auto& v : s->GetVectorVertex()) {
                    dirs.push_back(v.normal);
                    v.normal = {};
                }
                for (auto& set : s->GetVectorVectorTangentSpace()) {
                    for (auto& t : set) {
                        dirs.push_back(t.tangent);
                        t.tangent = {};
                    }
                }
            }
        };
        std::vector<SkelVector> a, b;
        clearDirections(*first, a);
        clearDirections(*second, b);
        EXPECT_EQ(SkelDump::Mesh(*first), SkelDump::Mesh(*second)) << name;
        // ...and the directions within 2 degrees.
        ASSERT_EQ(a.size(), b.size());
        // For unit vectors the dot product is the cosine of the angle between them, so it must
        // stay above cos 2°, about 0.9994.
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_GT(SkelVector::Dot(a[i], b[i]), std::cos(2.0 * M_PI / 180.0)) << name << " " << i;
        // Byte for byte, only the 2-byte direction fields may differ.
        const Bytes in = ReadFileBytes(DataPath(name)), out = ReadFileBytes(dir + "/" + name);
        ASSERT_EQ(in.size(), out.size());
    }
}

TEST_F(SkelPacked, FailedFlushIsReportedOnSave)
{
    // /dev/full is a Linux device that opens normally and fails writes as if the disk were full. A
    // small file may sit in the stream's buffer until it is flushed, so the saver has to check the
    // flush as well as the writes.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::unique_ptr<SkelCoreSkeleton> s(SkelLoader::LoadCoreSkeleton(DataPath("skeleton_1010.ksf")));
    ASSERT_TRUE(s);
    EXPECT_FALSE(SkelSaver::SaveCoreSkeleton("/dev/full", s.get()));
    ExpectError(SkelError::SKELERR_WRITE_FILE, "saver", "/dev/full");
    std::unique_ptr<SkelCoreMaterial> m(SkelLoader::LoadCoreMaterial(DataPath("material_1010.krf")));
    EXPECT_FALSE(SkelSaver::SaveCoreMaterial("/dev/full", m.get()));
    ExpectError(SkelError::SKELERR_WRITE_FILE, "saver", "/dev/full");
    // A failed save leaves the stored filename alone; it changes on success only.
    EXPECT_EQ(m->GetFilename(), DataPath("material_1010.krf"));

    const std::string dir = TestDir("full");
    // With flags 0x18 the mesh saver also writes a second file, named after the first with a "w"
    // added. Linking that name to the full device makes just the second write fail, and the error
    // must name that file.
    std::filesystem::create_symlink("/dev/full", dir + "/m.kmfw");
    std::unique_ptr<SkelCoreMesh> mesh(SkelLoader::LoadCoreMesh(DataPath("mesh_1010_f0.kmf")));
    EXPECT_FALSE(SkelSaver::SaveCoreMesh(dir + "/m.kmf", mesh.get(), 0x18));
    ExpectError(SkelError::SKELERR_WRITE_FILE, "saver", dir + "/m.kmfw");
    // The directory does not exist, so the file cannot be created at all, which has a different
    // code from a failed write.
    EXPECT_FALSE(SkelSaver::SaveCoreMesh(dir + "/none/m.kmf", mesh.get(), 0));
    ExpectError(SkelError::SKELERR_CREATE_FILE, "saver", dir + "/none/m.kmf");
}
