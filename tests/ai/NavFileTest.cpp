// The navigation file: its order and holes, the level's paths, LoadOrBuild's choice between the
// file and the build, corrupt files, and a Python struct reader as the oracle of the layout.
#include "NavFakeGame.h"
#include "NavLevel.h"

#include "../Resources/FileTestUtil.h"
#include "../ShellCommand.h"
#include "../core/ErrorCapture.h"
#include "ai/TacticalDB.h"

#include <DetourNavMesh.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace vossik;
using namespace navtest;

namespace {

// Puts the most significant byte first, so the bytes 00 00 01 02 give 258 whatever the byte order
// of the machine. There is no bounds check: at + 3 must lie inside the buffer.
uint32_t GetBE(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
void PutBE(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // The shifts run 24, 16, 8, 0, the mirror of GetBE, so a value written here reads back
    // unchanged.
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// 25 x 15 m of floor: 3 x 2 tiles, each with polygons.
void WideLevel(NAVMESH& nav) { nav.AddStaticBox(Box(12.5f, -0.1f, 7.5f, 25, 0.2f, 15), NAVGROUP_SOLID, true); }
// 20 x 20 m: 3 x 3 tiles, four with polygons.
void SquareLevel(NAVMESH& nav) { SmallLevel(nav); }

// Set-up steps only: the grid without tiles.
void Grid(NAVMESH& nav)
{
    // ReadNavFile needs the grid to exist before it can place tiles, and the grid is made after
    // the configuration and the geometry are in. The ASSERT leaves only this helper, not the
    // calling test.
    nav.ApplyConfig();
    nav.GatherStaticGeometry();
    ASSERT_TRUE(nav.InitNavMesh());
}

int TileCount(const NAVMESH& nav)
{
    int n = 0;
    const dtNavMesh* mesh = nav.DetourMesh();
    // getMaxTiles gives the number of slots, not of tiles in use; a slot without a header is empty
    // and must not be counted.
    for (int i = 0; i < mesh->getMaxTiles(); ++i)
        n += mesh->getTile(i)->header ? 1 : 0;
    return n;
}

// Offsets of the entries: {offset of the size field, size}.
std::vector<std::pair<size_t, uint32_t>> Entries(const std::vector<uint8_t>& file)
{
    std::vector<std::pair<size_t, uint32_t>> out;
    // The first 9 bytes are the five-byte tag and the four-byte revision. Each entry is then a
    // size and that many bytes, so a hole moves the position on by 4 alone. The sizes are taken at
    // their word, which is why the tests call this on a file before they damage it.
    for (size_t pos = 9; pos + 4 <= file.size();) {
        const uint32_t size = GetBE(file, pos);
        out.push_back({pos, size});
        pos += 4 + size;
    }
    return out;
}

TEST(NavFile, EntriesRunXOuterZInnerAndHolesStayHoles)
{
    ERRORCAPTURE errors;
    NAVMESH nav;
    SmallRegions(nav);
    WideLevel(nav);
    // With tiles of 9.6 m, 25 m needs three columns and 15 m needs two rows, hence six tiles and
    // the highest indices 2 and 1.
    ASSERT_EQ(BuildAll(nav), 6);
    ASSERT_EQ(nav.MaxTileX(), 2);
    ASSERT_EQ(nav.MaxTileZ(), 1);
    // A hole at (1, 0).
    nav.DetourMesh()->removeTile(nav.DetourMesh()->getTileRefAt(1, 0, 0), nullptr, nullptr);
    const std::vector<uint8_t> file = nav.WriteNavFile();
    // Five bytes are compared, so the zero after the letters belongs to the tag. The revision
    // follows at offset 5 and is 0 because the test sets none.
    ASSERT_EQ(std::memcmp(file.data(), "NAV2\0", 5), 0);
    EXPECT_EQ(GetBE(file, 5), 0u);

    const auto entries = Entries(file);
    ASSERT_EQ(entries.size(), 6u);
    // An entry stores no position outside its tile header, so its place in the file is what names
    // a hole: tile (x, z) is entry x * 2 + z here, and the hole at (1, 0) is entry 2.
    const int order[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
    for (size_t i = 0; i < 6; ++i) {
        const auto [at, size] = entries[i];
        if (order[i][0] == 1 && order[i][1] == 0) {
            EXPECT_EQ(size, 0u);
            continue;
        }
        ASSERT_GT(size, 0u) << i;
        // Past the four size bytes comes Detour's tile header: magic at 0, version at 4, x at 8
        // and y at 12. Detour's y is the z index of this grid.
        EXPECT_EQ(GetBE(file, at + 4), uint32_t(DT_NAVMESH_MAGIC)) << i;
        EXPECT_EQ(GetBE(file, at + 4 + 8), uint32_t(order[i][0])) << i;
        EXPECT_EQ(GetBE(file, at + 4 + 12), uint32_t(order[i][1])) << i;
    }

    NAVMESH back;
    SmallRegions(back);
    WideLevel(back);
    Grid(back);
    ASSERT_TRUE(back.ReadNavFile(file.data(), file.size()));
    EXPECT_EQ(TileCount(back), 5);
    EXPECT_EQ(back.DetourMesh()->getTileAt(1, 0, 0), nullptr);
    for (int x = 0; x <= 2; ++x)
        for (int z = 0; z <= 1; ++z) {
            const dtMeshTile* a = nav.DetourMesh()->getTileAt(x, z, 0);
            const dtMeshTile* b = back.DetourMesh()->getTileAt(x, z, 0);
            // Both tiles are missing or both are there; after this the test of a alone is enough
            // to use b as well.
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a) {
                EXPECT_EQ(a->header->polyCount, b->header->polyCount);
                // Vertices are compared bit for bit, not within a tolerance, because writing and
                // reading have to carry the floats over without loss.
                EXPECT_EQ(std::memcmp(a->verts, b->verts, sizeof(float) * 3 * size_t(a->header->vertCount)), 0);
            }
        }
    // Proves that the five tiles came out of the file and that no build filled them in.
    EXPECT_EQ(back.TileBuildCount(), 0u);
}

TEST(NavFile, AllEmptyLevelGivesNineBytesAndFourPerPosition)
{
    NAVMESH nav;
    // A solid block nobody may walk on: no tile has polygons.
    nav.AddStaticBox(Box(10, 1, 10, 20, 2, 20), NAVGROUP_SOLID, false);
    ASSERT_EQ(BuildAll(nav), 0);
    // The block covers 20 x 20 m, which makes 3 x 3 positions. Each writes a zero size, so the
    // file has 9 + 4 * 9 = 45 bytes.
    const int positions = (nav.MaxTileX() + 1) * (nav.MaxTileZ() + 1);
    EXPECT_EQ(positions, 9);
    EXPECT_EQ(nav.WriteNavFile().size(), size_t(9 + 4 * positions));
}

TEST(NavFile, LevelPathsReplaceTheExtension)
{
    FAKEAIGAME game;
    NAVMESH nav;
    struct CASE {
        bool hasMap;
        const char* map;
        const char* navPath; // null: no path
        const char* tacticalPath;
    };
    // Only the last extension is replaced, so level3.map.xml keeps its .map, and a forward slash
    // in the map name comes out as a backslash. A name without an extension, an empty name and a
    // missing name give no path.
    const CASE cases[] = {
        {true, "level3.xml", "data\\maps\\level3.navmesh", "data\\maps\\level3.tacticaldb"},
        {true, "level3.map.xml", "data\\maps\\level3.map.navmesh", "data\\maps\\level3.map.tacticaldb"},
        {true, "sub/level3.xml", "data\\maps\\sub\\level3.navmesh", "data\\maps\\sub\\level3.tacticaldb"},
        {true, "level3", nullptr, nullptr},
        {true, "", nullptr, nullptr},
        {false, "", nullptr, nullptr},
    };
    for (const CASE& c : cases) {
        game.hasMap = c.hasMap;
        game.map = c.map;
        std::string path = "untouched";
        EXPECT_EQ(nav.MakeLevelFileName("navmesh", path), c.navPath != nullptr) << c.map;
        if (c.navPath) {
            EXPECT_EQ(path, c.navPath);
        }
        // The same string goes in again, still holding the navigation path where there was one, so
        // the second call has to replace it and not append to it.
        EXPECT_EQ(nav.MakeLevelFileName("tacticaldb", path), c.tacticalPath != nullptr) << c.map;
        if (c.tacticalPath) {
            EXPECT_EQ(path, c.tacticalPath);
        }
    }
}

// ---- LoadOrBuild in a game folder

struct NavLevelFiles : GAMEFOLDERTEST {
    // The map name chosen here decides the file names: level3.xml leads to level3.navmesh in the
    // folder created here, which must exist before Save can write there.
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        std::filesystem::create_directories(root / "game/data/maps");
        game.hasMap = true;
        game.map = "level3.xml";
    }
    // The mesh that writes the file and the meshes that read it are both set up here, so they
    // agree on grid and geometry, and a refusal in a test comes from the change that test made.
    static void Level(NAVMESH& nav)
    {
        SmallRegions(nav);
        SquareLevel(nav);
    }
    // Builds the level and writes both files beside the map.
    std::vector<uint8_t> WriteFiles(int32_t revision)
    {
        NAVMESH nav;
        nav.SetRevision(revision);
        Level(nav);
        // EXPECT and not ASSERT, because gtest's ASSERT returns without a value and cannot stand
        // in a function that returns the bytes.
        EXPECT_EQ(BuildAll(nav), kSmallLevelTilesBuilt);
        EXPECT_TRUE(nav.Save());
        std::ifstream in(root / "game/data/maps/level3.navmesh", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Overwrite(const std::vector<uint8_t>& bytes)
    {
        Write("data/maps/level3.navmesh", std::string(bytes.begin(), bytes.end()));
    }
    ERRORCAPTURE errors;
    // As a member it keeps g_AIGame set for the whole test, so LoadOrBuild can ask it for the map
    // name.
    FAKEAIGAME game;
};

TEST_F(NavLevelFiles, MatchingFileBuildsNothingAndOtherRevisionsRebuildEverything)
{
    WriteFiles(0);
    struct CASE {
        const char* what;
        bool hasMap;
        int32_t revision;
        uint32_t builds;
    };
    // The file on disk has revision 0. A build visits all 3 x 3 = 9 positions, though only four of
    // them yield a tile, so the build count tells a load (0) from a build (9) while the tile count
    // is 4 either way.
    const CASE cases[] = {
        {"matching file", true, 0, 0},
        {"other revision", true, 1, 9},
        {"no map name", false, 0, 9},
    };
    for (const CASE& c : cases) {
        game.hasMap = c.hasMap;
        NAVMESH nav;
        nav.SetRevision(c.revision);
        Level(nav);
        nav.LoadOrBuild();
        EXPECT_EQ(nav.TileBuildCount(), c.builds) << c.what;
        EXPECT_EQ(TileCount(nav), kSmallLevelTilesBuilt) << c.what;
        EXPECT_EQ(FlagsAt(nav, 15, 5), NAVFLAG_BLOCKED) << c.what;
        // The tactical file is read only beside an accepted navigation file.
        EXPECT_EQ(g_TacticalDB.RefreshRequested(), c.builds != 0) << c.what;
    }
    // Another revision and a missing map name are ordinary reasons to build, so neither may report
    // an error.
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(NavLevelFiles, SetUpRegistrationsComeIntoForceWithoutDirtyTiles)
{
    NAVMESH nav;
    Level(nav);
    // The address is made up and serves as a key only; nothing may dereference it.
    QUADTREEACTOR* door = reinterpret_cast<QUADTREEACTOR*>(uintptr_t(0x1000));
    nav.RegisterActorColliders(door, {NAVOBSTACLEBOX{Box(7.5f, 0.5f, 2.5f, 2, 1, 2), int32_t(NAVGROUP_BLOCKING)}}, {}, false);
    // No navigation file was written in this test, so this call builds. The door registered before
    // it must take part in that build: its record is active at once, with no Update and no tile
    // left to rebuild.
    nav.LoadOrBuild();
    ASSERT_NE(nav.FindActive(door), nullptr);
    EXPECT_EQ(nav.PendingCount(), 0u);
    EXPECT_TRUE(nav.DirtyTiles().empty());
    EXPECT_EQ(FlagsAt(nav, 7.5f, 2.5f), NAVFLAG_BLOCKED);
}

TEST_F(NavLevelFiles, PythonStructReaderAgreesWithTheLoadedTiles)
{
    // A revision other than the default 0 shows that the reader really takes the number from the
    // file.
    WriteFiles(5);
    NAVMESH nav;
    nav.SetRevision(5);
    Level(nav);
    nav.LoadOrBuild();
    // If the mesh had been built, the expected text below would describe the build and not the
    // file.
    ASSERT_EQ(nav.TileBuildCount(), 0u);

    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) +
                                                    "/tests/ai/nav_files_oracle.py nav " +
                                                    (root / "game/data/maps/level3.navmesh").string());
    ASSERT_EQ(r.code, 0) << r.out;
    std::ostringstream expected;
    expected << "revision 5\n";
    // The text must follow the order of the file, x outer and z inner, with a line for each hole,
    // because the two outputs are compared as whole strings.
    for (int x = 0; x <= nav.MaxTileX(); ++x)
        for (int z = 0; z <= nav.MaxTileZ(); ++z) {
            const dtMeshTile* t = nav.DetourMesh()->getTileAt(x, z, 0);
            if (!t) {
                expected << "hole\n";
                continue;
            }
            const dtMeshHeader& h = *t->header;
            char line[256];
            // The magic is a fixed word here, so the line matches only if the reader finds those
            // letters in the file. Floats are cut to six significant digits on both sides, which
            // keeps 0.6f from printing as a longer number.
            std::snprintf(line, sizeof line, "%d %d DNAV %d %d %d %d %d %d %d %d %d %d %d %.6g %.6g %.6g\n", h.x, h.y,
                          h.version, h.layer, h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount,
                          h.detailVertCount, h.detailTriCount, h.bvNodeCount, h.offMeshConCount, h.offMeshBase,
                          h.walkableHeight, h.walkableRadius, h.walkableClimb);
            expected << line;
            EXPECT_EQ(h.version, 7);
            EXPECT_FLOAT_EQ(h.walkableHeight, 2.0f);
            EXPECT_FLOAT_EQ(h.walkableRadius, 0.6f);
            EXPECT_FLOAT_EQ(h.walkableClimb, 0.9f);
        }
    EXPECT_EQ(r.out, expected.str());
}

// Each corrupt file is refused whole: no tile of it stays, the build fills every place.
TEST_F(NavLevelFiles, CorruptFilesAreRefusedAndTheirTilesTakenOut)
{
    const std::vector<uint8_t> good = WriteFiles(0);
    const auto entries = Entries(good);
    ASSERT_EQ(entries.size(), 9u);
    size_t last = 0; // the last entry with data: (2, 2) has none, so an earlier one
    // Nine entries run as x * 3 + z. The tiles with polygons are (0, 0), (0, 1), (1, 0) and (1,
    // 1), entries 0, 1, 3 and 4, so last becomes 4. Damage that late means good tiles were read
    // before it, and the refusal has to take them out again.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].second)
            last = i;
    ASSERT_GT(last, 0u);
    const size_t lastAt = entries[last].first;

    struct CASE {
        std::string what;
        std::vector<uint8_t> bytes;
        // False for a wrong tag or another revision: such a file is refused without a message,
        // while a file with a damaged body must report one error.
        bool reported;
    };
    std::vector<CASE> cases;
    auto mutate = [&](const std::string& what, auto&& change, bool reported = true) {
        // Each case starts from a fresh copy of the good bytes, so it holds one fault and the
        // faults do not add up.
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({what, b, reported});
    };
    mutate("wrong magic", [](auto& b) { b[3] = '3'; }, false);
    mutate("other revision", [](auto& b) { PutBE(b, 5, 1); }, false);
    // The entry starts well inside the file, so a size equal to the whole file's length must run
    // past its end.
    mutate("size beyond the file", [&](auto& b) { PutBE(b, lastAt, uint32_t(b.size())); });
    // 8 bytes cannot hold the 100-byte tile header, so the header must not be read on the strength
    // of this size.
    mutate("size below a header", [&](auto& b) { PutBE(b, lastAt, 8); });
    mutate("header x mismatched", [&](auto& b) { PutBE(b, lastAt + 4 + 8, GetBE(b, lastAt + 4 + 8) + 1); });
    // The last tile has z index 1, and flipping the lowest bit makes it 0: a valid index, but not
    // the one its place in the file stands for.
    mutate("header y mismatched", [&](auto& b) { PutBE(b, lastAt + 4 + 12, GetBE(b, lastAt + 4 + 12) ^ 1); });
    mutate("header magic", [&](auto& b) { b[lastAt + 4] = 'X'; });
    mutate("header version", [&](auto& b) { PutBE(b, lastAt + 4 + 4, 5); });
    // Forty more polygons of 32 bytes ask for 1280 bytes that the entry's size does not cover.
    mutate("polygon count beyond the size", [&](auto& b) { PutBE(b, lastAt + 4 + 24, GetBE(b, lastAt + 4 + 24) + 40); });
    // 0x10000000 vertices of 12 bytes make 3221225472 bytes, more than a signed 32-bit number
    // holds, so a size check done in int would overflow.
    mutate("vertex count beyond the size", [&](auto& b) { PutBE(b, lastAt + 4 + 28, 0x10000000); });
    // Read as a signed number this is -16, which would make the computed size smaller instead of
    // larger.
    mutate("negative link count", [&](auto& b) { PutBE(b, lastAt + 4 + 32, 0xFFFFFFF0u); });
    mutate("polygon vertex out of range", [&](auto& b) {
        // First polygon's first vertex index: after the header (100 bytes) and the vertices.
        const size_t polys = lastAt + 4 + 100 + 12 * GetBE(b, lastAt + 4 + 28);
        // The first four bytes of a Detour polygon are its link index; the 16-bit vertex indices
        // follow. Two bytes of 0xFF make the index 65535 in either byte order.
        b[polys + 4] = 0xFF;
        b[polys + 5] = 0xFF;
    });
    // Body offsets of the last tile: header, vertices, polygons, links, detail meshes and
    // vertices, then the detail triangles (four bytes each, the last their edge flags).
    auto count = [&](const std::vector<uint8_t>& b, int field) { return size_t(GetBE(b, lastAt + 4 + 24 + 4 * size_t(field))); };
    mutate("detail triangles without a boundary edge", [&](auto& b) {
        // The fields after the header's offset 24 count polygons (0), vertices (1), links (2),
        // detail meshes (3), detail vertices (4) and detail triangles (5). Each is multiplied by
        // the byte size of its record to find where the triangles begin.
        const size_t tris = lastAt + 4 + 100 + 12 * count(b, 1) + 32 * count(b, 0) + 12 * count(b, 2) +
                            12 * count(b, 3) + 12 * count(b, 4);
        for (size_t t = 0; t < count(b, 5); ++t)
            b[tris + 4 * t + 3] = 0;
    });
    // Offset 100 is the x of the first vertex, and these bits are a float of about 1.7e38: finite,
    // so a test for infinity or NaN alone would let it through.
    mutate("vertex beyond any level", [&](auto& b) { PutBE(b, lastAt + 4 + 100, 0x7F000000); });
    // Truncated at every entry: at its size field, inside the size, inside the data.
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = entries[i].first;
        for (size_t cut : {at, at + 2, at + 4 + entries[i].second / 2}) {
            // The last entry is a hole, so its third cut, at + 4, is the complete file and no
            // truncation; it is left out.
            if (cut >= good.size() || (entries[i].second == 0 && cut > at + 4))
                continue;
            cases.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + long(cut)),
                             true});
        }
    }

    for (const CASE& c : cases) {
        NAVMESH direct;
        Level(direct);
        Grid(direct);
        // Drains what the set-up reported, so that the count below belongs to ReadNavFile alone.
        errors.Take();
        EXPECT_FALSE(direct.ReadNavFile(c.bytes.data(), c.bytes.size())) << c.what;
        // Zero and not merely fewer: the tiles read before the damaged entry must be gone too.
        EXPECT_EQ(TileCount(direct), 0) << c.what;
        EXPECT_EQ(errors.Take().size(), c.reported ? 1u : 0u) << c.what;
    }
    // Through LoadOrBuild: the build replaces what the refused file had added.
    for (const CASE& c : cases) {
        Overwrite(c.bytes);
        NAVMESH nav;
        Level(nav);
        nav.LoadOrBuild();
        EXPECT_EQ(nav.TileBuildCount(), 9u) << c.what;
        EXPECT_EQ(TileCount(nav), kSmallLevelTilesBuilt) << c.what;
    }
}

TEST_F(NavLevelFiles, RefusedFileLeavesTheBuiltTilesNotItsOwn)
{
    // The file's first tile is blocked at (7.5, 2.5); its later entry is broken.
    std::vector<uint8_t> bytes;
    {
        NAVMESH nav;
        Level(nav);
        // This box is in the file but not in Level, so the flags at (7.5, 2.5) show whether a tile
        // came from the file or from the build.
        nav.AddStaticBox(Box(7.5f, 0.5f, 2.5f, 2, 1, 2), NAVGROUP_BLOCKING, false);
        ASSERT_EQ(BuildAll(nav), kSmallLevelTilesBuilt);
        ASSERT_EQ(FlagsAt(nav, 7.5f, 2.5f), NAVFLAG_BLOCKED);
        bytes = nav.WriteNavFile();
    }
    const auto entries = Entries(bytes);
    // Entry 0 is left intact and comes first, so its blocked tile can already be in the mesh when
    // entry 1 is refused.
    PutBE(bytes, entries[1].first + 4 + 8, 7); // (0, 1) claims x 7
    Overwrite(bytes);
    NAVMESH nav;
    Level(nav);
    nav.LoadOrBuild();
    EXPECT_EQ(nav.TileBuildCount(), 9u);
    // Walkable means that the file's blocked tile was replaced by one built from Level, which has
    // no box here.
    EXPECT_EQ(FlagsAt(nav, 7.5f, 2.5f), NAVFLAG_WALK);
    EXPECT_EQ(TileCount(nav), kSmallLevelTilesBuilt);
}

} // namespace
