// The tactical file: written then read, a Python struct reader as the oracle of the layout,
// empty and replacing grids, and corrupt files refused whole.
#include "../ShellCommand.h"
#include "../core/ErrorCapture.h"
#include "ai/TacticalDB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace vossik;

namespace {

// Checks that a tactical grid survives being saved and loaded, and that a damaged save is refused
// whole. Populate builds one fixed grid; the tests save it, load the bytes into a database set up
// differently, and compare the two through Describe, which prints pointers as indices because
// addresses differ between databases. A script reads the same bytes independently, so a mistake
// shared by writer and loader still shows. The corruption test patches big-endian 32-bit fields
// through PutBE, which needs four bytes from the offset on.
void PutBE(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A 2 x 3 grid over (0, 0) .. (30, 20) with six points and relations between them, one point in
// its own cover list.
void Populate(TACTICALDB& db)
{
    db.Init(2, 3, 0, 0, 30, 20);
    TACTICALPOINT* p[6];
    // With 10 x 10 cells these land one per cell, in cells 0 to 5: (14, 16) is column 1 of row 1,
    // so 1 + 3 * 1 = 4. Creation order therefore equals cell order, and p[0] is the first record
    // in the file.
    const VECTOR3 at[6] = {{1, 0, 1}, {12, 0.5f, 3}, {25, 1, 4}, {2, 0, 15}, {14, 2, 16}, {26, 0, 18}};
    for (int i = 0; i < 6; ++i) {
        p[i] = db.AddPoint(at[i]);
        // Values run from -20 to 30, so a sign lost on the way shows.
        p[i]->value = i * 10 - 20;
        p[i]->flags = uint8_t(0x11 * i);
    }
    // The lists point both ahead and back, p[0] to p[4] and p[5] to p[0], so a loader needs the
    // later points before it can resolve the earlier lists.
    p[0]->attackPoints = {p[1], p[4]};
    p[0]->coverPoints = {p[0], p[5]}; // itself among them
    p[2]->links = {p[3]};
    p[4]->coverPoints = {p[1], p[2], p[3]};
    p[5]->attackPoints = {p[0]};
}

// Every point in cell order, its lists as indices into that order.
std::string Describe(const TACTICALDB& db)
{
    std::map<const TACTICALPOINT*, int> index;
    std::vector<const TACTICALPOINT*> order;
    for (int32_t c = 0; c < db.Rows() * db.Columns(); ++c)
        for (const TACTICALPOINT* p : db.Cell(c)) {
            index[p] = int(order.size());
            order.push_back(p);
        }
    std::ostringstream out;
    // A second pass, because a list may name a point from a later cell, whose index is known only
    // once the cells have been walked.
    for (const TACTICALPOINT* p : order) {
        out << index[p] << ' ' << p->position.x << ' ' << p->position.y << ' ' << p->position.z << ' ' << p->value << ' '
            << int(p->flags) << (p->usable ? " usable" : "");
        // The at lookup throws for a pointer that lies in no cell, so a relation left pointing
        // into another database can't print as a valid index.
        for (const auto* list : {&p->attackPoints, &p->coverPoints, &p->links}) {
            out << " [";
            for (const TACTICALPOINT* q : *list)
                out << index.at(q) << ',';
            out << ']';
        }
        out << '\n';
    }
    return out.str();
}

TEST(TacticalFile, WrittenThenReadKeepsPositionsValuesFlagsAndRelations)
{
    ERRORCAPTURE errors;
    TACTICALDB db;
    Populate(db);
    const std::vector<uint8_t> file = db.Save();
    TACTICALDB back;
    // Unlike the saved grid in size and extent, so the matching rows and columns below can only
    // come from the file.
    back.Init(1, 1, -100, -100, 100, 100);
    ASSERT_TRUE(back.InitFromFile(file.data(), file.size()));
    EXPECT_EQ(back.Rows(), 2);
    EXPECT_EQ(back.Columns(), 3);
    EXPECT_EQ(back.PointCount(), 6u);
    EXPECT_EQ(Describe(back), Describe(db));
    // The point in its own cover list still names itself.
    const TACTICALPOINT* first = back.Cell(0)[0];
    ASSERT_EQ(first->coverPoints.size(), 2u);
    EXPECT_EQ(first->coverPoints[0], first);
    // A second round gives the same bytes.
    EXPECT_EQ(back.Save(), file);
    EXPECT_TRUE(errors.Take().empty());
}

TEST(TacticalFile, PythonStructReaderAgrees)
{
    TACTICALDB db;
    Populate(db);
    const std::vector<uint8_t> file = db.Save();
    // The process id keeps test processes running side by side from overwriting each other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vossik_tactical_" + std::to_string(::getpid()) + ".tacticaldb");
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the script opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) +
                                                    "/tests/ai/nav_files_oracle.py tactical " + path.string());
    // Removed before the assertion, which would leave the test early and the file behind.
    std::filesystem::remove(path);
    ASSERT_EQ(r.code, 0) << r.out;
    // The same description, written the Python way.
    std::map<const TACTICALPOINT*, int> index;
    std::vector<const TACTICALPOINT*> order;
    for (int32_t c = 0; c < 6; ++c)
        for (const TACTICALPOINT* p : db.Cell(c)) {
            index[p] = int(order.size());
            order.push_back(p);
        }
    std::ostringstream expected;
    // The extent, then 2 rows and 3 columns, then the cell size: 30 / 3 = 10 wide and 20 / 2 = 10
    // deep.
    expected << "grid 0 0 30 20 2 3 10 10\n";
    for (const TACTICALPOINT* p : order) {
        char line[128];
        std::snprintf(line, sizeof line, "%d %.6g %.6g %.6g %d %d", index[p], p->position.x, p->position.y,
                      p->position.z, p->value, p->flags);
        expected << line;
        for (const auto* list : {&p->attackPoints, &p->coverPoints, &p->links}) {
            expected << " [";
            for (size_t i = 0; i < list->size(); ++i)
                expected << (i ? "," : "") << index.at((*list)[i]);
            expected << ']';
        }
        expected << '\n';
    }
    EXPECT_EQ(r.out, expected.str());
}

// A file with a grid and no points: header, counts of zero.
std::vector<uint8_t> EmptyFile(int32_t rows, int32_t columns)
{
    TACTICALDB db;
    db.Init(rows, columns, 5, 5, 45, 25);
    return db.Save();
}

TEST(TacticalFile, ZeroCountsLoadAnEmptyGridThatReplacesInits)
{
    const std::vector<uint8_t> file = EmptyFile(4, 8);
    // 13 bytes of magic, eight 4-byte grid fields, then a 4-byte count for each of the 4 * 8
    // cells: 173 in all.
    EXPECT_EQ(file.size(), 13u + 32u + 4u * 32u);
    TACTICALDB db;
    db.Init(1, 2, 0, 0, 10, 10);
    ASSERT_TRUE(db.InitFromFile(file.data(), file.size()));
    EXPECT_EQ(db.Rows(), 4);
    EXPECT_EQ(db.Columns(), 8);
    EXPECT_EQ(db.PointCount(), 0u);
    // (10, 10): column 1 of 5-wide cells from x 5, row 1 of 5-deep cells from z 5.
    EXPECT_EQ(db.FindCell(VECTOR3(10.5f, 0, 10.5f)), 1 + 8 * 1);
    EXPECT_EQ(db.FindNearestPoint(VECTOR3(10, 0, 10)), nullptr);
    TACTICALQUERY q;
    TACTICALPOINT centre;
    centre.position = VECTOR3(10, 0, 10);
    q.center = &centre;
    EXPECT_EQ(db.FindBestPoint(q), nullptr);
}

TEST(TacticalFile, CorruptFilesLeaveTheInitGridWithoutPoints)
{
    ERRORCAPTURE errors;
    TACTICALDB source;
    Populate(source);
    const std::vector<uint8_t> good = source.Save();
    // The first record starts after the header and six counts.
    const size_t first = 45 + 6 * 4;

    struct CASE {
        std::string what;
        std::vector<uint8_t> bytes;
    };
    std::vector<CASE> cases;
    // Each case damages its own copy, so the rest of the bytes are those of a file that loads.
    auto mutate = [&](const std::string& what, auto&& change) {
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({what, b});
    };
    mutate("wrong magic", [](auto& b) { b[12] = '2'; });
    // Read as a signed number this is -2.
    mutate("negative rows", [](auto& b) { PutBE(b, 29, 0xFFFFFFFEu); });
    mutate("zero columns", [](auto& b) { PutBE(b, 33, 0); });
    mutate("grid larger than the file", [](auto& b) { PutBE(b, 29, 0x40000000); });
    mutate("count larger than the file", [](auto& b) { PutBE(b, 45, 0x10000000); });
    // A record's first list count follows 21 bytes of id, position, value and flags; 0x3FFFFFFF
    // ids of 4 bytes each would need nearly 4 GiB.
    mutate("list count larger than the file", [&](auto& b) { PutBE(b, first + 21, 0x3FFFFFFF); });
    mutate("id naming nothing", [&](auto& b) { PutBE(b, first + 25, 999); });
    mutate("repeated id", [&](auto& b) { PutBE(b, first, 1); });
    mutate("infinite extent", [](auto& b) { PutBE(b, 21, 0x7F800000); });
    // Steps of 7 shift against the 4-byte fields, so cuts fall inside fields as well as between
    // them; cut 0 is an empty file.
    for (size_t cut = 0; cut < good.size(); cut += 7)
        cases.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(good.begin(), good.begin() + long(cut))});

    for (const CASE& c : cases) {
        TACTICALDB db;
        db.Init(2, 2, 0, 0, 10, 10);
        // Drops earlier messages, so the single one counted below comes from this load.
        errors.Take();
        EXPECT_FALSE(db.InitFromFile(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(db.Rows(), 2) << c.what;
        EXPECT_EQ(db.Columns(), 2) << c.what;
        EXPECT_EQ(db.PointCount(), 0u) << c.what;
        // A record read before the fault was met may not stay behind in a cell.
        for (int32_t cell = 0; cell < 4; ++cell)
            EXPECT_TRUE(db.Cell(cell).empty()) << c.what;
        const auto messages = errors.Take();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_NE(messages[0].find("TACTICALDB::InitFromFile> File appears to be corrupt. Stopping."), std::string::npos);
    }
}

} // namespace
