// Loading maps: which of the two files is read, names with an extension, missing maps, and links
// between actors resolved once every actor of the map exists.
#include "SceneWorld.h"
#include "Resources/files/EntityFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vossik_test;
namespace fs = std::filesystem;

namespace {

// Appends the bytes as they lie in memory. The explicit size matters: zero bytes inside a number
// are kept, where appending a C string would stop at the first one.
void Put(std::string& out, const void* data, size_t size) { out.append(static_cast<const char*>(data), size); }
void U16(std::string& out, uint16_t v) { Put(out, &v, 2); }
void U32(std::string& out, uint32_t v) { Put(out, &v, 4); }
// A string is stored as a 32-bit length followed by its bytes, without a terminator: "Pos" becomes
// 3, 0, 0, 0, 'P', 'o', 's'.
void Str(std::string& out, const std::string& s)
{
    U32(out, uint32_t(s.size()));
    out += s;
}

// A binary entity file of ACTOR objects that set only Pos (little-endian host assumed, as the
// project's build is), saved by a class of the given data version.
std::string BinaryMap(const std::vector<std::pair<std::string, VECTOR3>>& actors, uint16_t classVersion = 0)
{
    std::string b;
    U16(b, 2); // format version
    U16(b, 1); // one class
    // The class gets the number 7 here, and every object record below begins with the same 7 to
    // name its class. The two must be changed together.
    U16(b, 7);
    Str(b, "ACTOR");
    U16(b, classVersion);
    U16(b, 1);
    Str(b, "Pos");
    b += char(ATT_V3);
    // The object count is 16 bits wide, so a list of more than 65535 actors would wrap.
    U16(b, uint16_t(actors.size()));
    for (const auto& [name, pos] : actors) {
        U16(b, 7);
        Str(b, name);
        b += '\x01';
        U16(b, 1);
        Put(b, &pos.x, 4);
        Put(b, &pos.y, 4);
        Put(b, &pos.z, 4);
    }
    // The length 5 takes in the zero after "_bin"; appending the literal as a plain C string would
    // lose that last byte.
    b.append("_bin\0", 5);
    return b;
}

// Gives each test a directory tree of its own and makes it the current directory, because the
// tests pass bare map names to Load while the files lie under data/maps. The process id in the
// name keeps test processes that run side by side apart.
struct SceneMaps : ::testing::Test, SCENEWORLD {
    SceneMaps()
    {
        root = fs::temp_directory_path() / ("vossik_scene_maps_" + std::to_string(getpid()));
        // The directories have to exist before the switch below, since current_path throws for a
        // missing directory. The old directory is remembered before the switch, for the
        // destructor.
        fs::create_directories(root / "data" / "maps");
        previous = fs::current_path();
        fs::current_path(root);
    }
    ~SceneMaps() override
    {
        // Leave the directory first, then delete it, so that the process does not stand in a
        // removed directory and later tests find their relative paths again.
        fs::current_path(previous);
        fs::remove_all(root);
    }
    // Writes a map file and dates it back by ageSeconds, so a larger number means an older file.
    // Setting the time explicitly spares the tests from sleeping between two writes.
    void Write(const std::string& name, const std::string& bytes, int ageSeconds)
    {
        const fs::path p = root / "data" / "maps" / name;
        // The stream is a temporary, closed at the end of this statement. That must happen before
        // the time is set: a later flush would stamp the file with the present time.
        std::ofstream(p, std::ios::binary) << bytes;
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
    ACTOR* Named(const char* name) { return scene.FindActor(name); }

    fs::path root, previous;
};

// Puts the crate at x = 1, while the binary map of the same name puts it at x = 2. The position
// read back therefore tells which file was used.
const char* kXmlMap = "<?xml version=\"1.0\"?>\n<Vossik>\n"
                      "<object type=\"ACTOR\" name=\"crate\"><properties><p n=\"Pos\">1 0 0</p></properties></object>\n"
                      "</Vossik>\n";

} // namespace

TEST_F(SceneMaps, TheNewerFileIsRead)
{
    // Ages are in seconds, and x is the crate position expected from the newer file. With ages 100
    // and 10 the binary file is 90 seconds newer, so x is 2.
    struct CASE {
        int xmlAge, binaryAge;
        const char* asked;
        float x;
    };
    const CASE cases[] = {
        {100, 10, "lvl", 2.0f},      // binary newer
        {10, 100, "lvl", 1.0f},      // XML newer
        {100, 10, "lvl.qxm", 2.0f},  // extension dropped
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.asked);
        // A crate left from the previous case would satisfy the name lookup and spoil the count of
        // 1 below.
        scene.DeleteAllActors();
        errors.Take();
        Write("lvl.qxm", kXmlMap, c.xmlAge);
        Write("lvl.qbm", BinaryMap({{"crate", VECTOR3(2, 0, 0)}}), c.binaryAge);
        ASSERT_TRUE(scene.Load(c.asked));
        ASSERT_NE(Named("crate"), nullptr);
        EXPECT_EQ(Named("crate")->position.x, c.x);
        EXPECT_EQ(scene.Actors().Count(), 1);
    }
}

TEST_F(SceneMaps, AMissingMapIsReportedAndLinksStillResolve)
{
    LOGACTOR* parent = Make("parent");
    LOGACTOR* child = Make("child");
    // The name is set on the field directly, and OnCreate then runs by hand, as no map file
    // creates this actor. The link must be resolved by the Load that follows, even though that
    // Load fails.
    child->attachToName.Assign("parent");
    child->OnCreate();
    EXPECT_FALSE(scene.Load("nomap"));
    EXPECT_TRUE(Reported("SCENE::Load> error loading nomap"));
    EXPECT_EQ(child->attachTarget, parent->id);
    EXPECT_EQ(child->GetBehavior(), BEHAVIOR_ATTACHED);
}

TEST_F(SceneMaps, AttachToALaterActorResolvesAfterTheLoad)
{
    // The child stands before its parent in the file, so the name cannot be resolved while the
    // child is being read. It is also spelled "Parent" against "parent", which makes the lookup
    // ignore case.
    Write("chain.qxm",
          "<?xml version=\"1.0\"?>\n<Vossik>\n"
          "<object type=\"ACTOR\" name=\"child\"><properties><p n=\"AttachTo\">Parent</p></properties></object>\n"
          "<object type=\"ACTOR\" name=\"parent\"><properties><p n=\"Pos\">0 5 0</p></properties></object>\n"
          "</Vossik>\n",
          0);
    ASSERT_TRUE(scene.Load("chain"));
    ACTOR* child = Named("child");
    ACTOR* parent = Named("parent");
    ASSERT_NE(child, nullptr);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(child->attachTarget, parent->id);
    EXPECT_EQ(child->GetBehavior(), BEHAVIOR_ATTACHED);
    // Guards against an early attempt that fails, is reported, and is then put right by a later
    // one.
    EXPECT_FALSE(Reported("can't attach"));
    EXPECT_TRUE(child->firstActivationDone);
}

// Actors carry data version 1. A file saved by a newer version is refused, and the actor created
// for it before the version was read leaves the scene with nothing read into it, whether the
// scene is locked (a frame in progress) or not; actors read before it stay.
TEST_F(SceneMaps, AnActorOfANewerVersionIsRefusedAndLeavesNothingBehind)
{
    // Pins the version the loops below are built on: 0 is older, 1 is equal and 2 is newer. If the
    // class version rises, the list and the comparisons with 1 must follow.
    EXPECT_EQ(ACTOR().GetVersion(), 1);
    for (const bool binary : {false, true})
        for (const int version : {0, 1, 2})
            for (const bool locked : {false, true}) {
                SCOPED_TRACE(std::string(binary ? "binary" : "XML") + " version " + std::to_string(version) +
                             (locked ? " locked" : ""));
                scene.DeleteAllActors();
                errors.Take();
                std::string bytes;
                if (binary) {
                    bytes = BinaryMap({{"late", VECTOR3(4, 0, 0)}}, uint16_t(version));
                } else {
                    // The XML text holds "kept" at the accepted version 1 ahead of "late", to show
                    // that a refusal does not undo what was read before it. The binary map holds
                    // "late" alone, so "kept" is checked for XML only.
                    bytes = "<Vossik><object type=\"ACTOR\" name=\"kept\" version=\"1\"><properties><p n=\"Pos\">"
                            "1 0 0</p></properties></object><object type=\"ACTOR\" name=\"late\" version=\"" +
                            std::to_string(version) +
                            "\"><properties><p n=\"Pos\">4 0 0</p></properties></object></Vossik>";
                }
                const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
                // Under a lock a removal is put off until the outermost Unlock. The checks
                // therefore come after the Unlock below, when the refused actor must be gone in
                // both cases.
                if (locked)
                    scene.Lock();
                const bool loaded = binary ? ENTITYFILE::LoadEntitiesFromBinaryBuffer(data, bytes.size(), "m.qbm")
                                           : ENTITYFILE::LoadEntitiesFromXMLBuffer(data, bytes.size(), "m.qxm");
                if (locked)
                    scene.Unlock();
                // One refused object makes the whole load answer false, even when earlier actors
                // stay in the scene.
                EXPECT_EQ(loaded, version <= 1);
                if (version <= 1) {
                    ASSERT_NE(Named("late"), nullptr);
                    EXPECT_EQ(Named("late")->GetPos(), VECTOR3(4, 0, 0));
                    EXPECT_TRUE(errors.Take().empty());
                } else {
                    EXPECT_EQ(Named("late"), nullptr);
                    // Exactly one message: the refusal may not set off further errors. This count
                    // relies on the list having been emptied at the start of the round.
                    EXPECT_EQ(errors.Take().size(), 1u);
                }
                if (!binary) {
                    ASSERT_NE(Named("kept"), nullptr);
                    EXPECT_EQ(Named("kept")->GetPos(), VECTOR3(1, 0, 0));
                }
            }
}
