// The local leaderboards: insertion order and counts, the file's layout read back by Python's
// struct, short and damaged files, the safe save and the time text.
#include "../ShellCommand.h"
#include "../core/ErrorCapture.h"
#include "game/front/LocalLeaderboards.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vossik;

namespace {

struct LocalLeaderboards : ::testing::Test {
    LocalLeaderboards()
    {
        dir = std::filesystem::temp_directory_path().string() + "/vossik_lb_" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(dir);
        errors.Take();
    }
    ~LocalLeaderboards() override { std::filesystem::remove_all(dir); }
    static std::vector<int32_t> Scores(const LOCALLEADERBOARDS& lb, int32_t board, int32_t n)
    {
        std::vector<int32_t> out;
        for (int32_t e = 0; e < n; ++e)
            out.push_back(lb.Entry(board, e)->score);
        return out;
    }
    static std::u16string Name(const LOCALLEADERBOARDS& lb, int32_t board, int32_t e)
    {
        return lb.Entry(board, e)->name;
    }
    static std::vector<uint8_t> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }
    std::string dir;
    ERRORCAPTURE errors;
};

TEST_F(LocalLeaderboards, InsertionKeepsTheBestFirstAndCountsEveryOffer)
{
    LOCALLEADERBOARDS lb;
    lb.Insert(u"first", 50, 1.0f, 3);
    lb.Insert(u"best", 70, 2.0f, 3);
    lb.Insert(u"second", 50, 3.0f, 3);
    EXPECT_EQ(Scores(lb, 3, 4), (std::vector<int32_t>{70, 50, 50, 0}));
    EXPECT_EQ(Name(lb, 3, 1), u"first");
    EXPECT_EQ(Name(lb, 3, 2), u"second");
    EXPECT_FALSE(lb.Entry(3, 3)->Used());
    EXPECT_EQ(lb.Count(3), 3);
    EXPECT_EQ(lb.Count(2), 0);

    // A score of 0 on an empty board beats no free entry: only the count grows.
    lb.Insert(u"zero", 0, 1.0f, 0);
    EXPECT_FALSE(lb.Entry(0, 0)->Used());
    EXPECT_EQ(lb.Count(0), 1);

    // A full board: an offer not above entry 99 leaves every entry alone and the count at 100.
    for (int32_t i = 0; i < 100; ++i)
        lb.Insert(u"p", 1000 - i, 0.0f, 5);
    lb.Insert(u"late", 901, 0.0f, 5); // equals entry 99
    lb.Insert(u"low", 5, 0.0f, 5);
    EXPECT_EQ(lb.Entry(5, 99)->score, 901);
    EXPECT_EQ(Name(lb, 5, 99), u"p");
    EXPECT_EQ(lb.Count(5), 100);
    // One above entry 99 drops it.
    lb.Insert(u"in", 950, 0.0f, 5);
    EXPECT_EQ(lb.Entry(5, 50)->score, 950);
    EXPECT_EQ(lb.Entry(5, 99)->score, 902);
    EXPECT_EQ(lb.Count(5), 100);
}

TEST_F(LocalLeaderboards, BoardsOutsideTheTableAreRefused)
{
    LOCALLEADERBOARDS lb;
    for (int32_t board : {-1, 15, 1000}) {
        SCOPED_TRACE(board);
        EXPECT_FALSE(lb.Insert(u"x", 10, 1.0f, board));
        EXPECT_EQ(errors.Take().size(), 1u);
        EXPECT_EQ(lb.Entry(board, 0), nullptr);
        EXPECT_EQ(lb.Count(board), 0);
    }
    EXPECT_FALSE(lb.Insert(nullptr, 10, 1.0f, 0));
    EXPECT_EQ(lb.Count(0), 0);
}

TEST_F(LocalLeaderboards, TheFileMatchesItsLayoutAsPythonReadsIt)
{
    LOCALLEADERBOARDS lb;
    lb.Insert(u"Zo\u00eb", 1234, 3725.9f, 1);
    const std::string path = dir + "lb.dat";
    ASSERT_TRUE(lb.Save(path));
    EXPECT_EQ(std::filesystem::file_size(path), 312060u);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "s,n,t=struct.unpack_from('<i200sf',d,208)\n"
        "c=struct.unpack_from('<15i',d,312000)\n"
        "print(s, n.decode('utf-16-le').rstrip(chr(0)).encode('unicode_escape').decode(), round(t,1), c[1], sum(c))\n";
    std::ofstream(dir + "read.py") << script;
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 " + dir + "read.py " + path);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "1234 Zo\\xeb 3725.9 1 1\n");

    LOCALLEADERBOARDS back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Entry(1, 0)->score, 1234);
    EXPECT_EQ(Name(back, 1, 0), u"Zo\u00eb");
    EXPECT_EQ(back.Count(1), 1);
}

TEST_F(LocalLeaderboards, LongNamesKeepAHundredUnitsInTheFile)
{
    LOCALLEADERBOARDS lb;
    const std::u16string longName(120, u'n');
    lb.Insert(longName.c_str(), 9, 1.0f, 14);
    EXPECT_EQ(Name(lb, 14, 0), longName);
    const std::string path = dir + "lb.dat";
    ASSERT_TRUE(lb.Save(path));
    LOCALLEADERBOARDS back;
    back.Load(path);
    EXPECT_EQ(Name(back, 14, 0), std::u16string(100, u'n'));

    // A name longer than memory holds keeps 511 units.
    LOCALLEADERBOARDS huge;
    const std::u16string hugeName(700, u'h');
    huge.Insert(hugeName.c_str(), 9, 1.0f, 0);
    EXPECT_EQ(Name(huge, 0, 0).size(), 511u);
}

TEST_F(LocalLeaderboards, DamagedAndOddSizedFilesFillWhatTheyHold)
{
    LOCALLEADERBOARDS full;
    for (int32_t b = 0; b < LOCALLEADERBOARDS::kBoards; ++b)
        full.Insert(u"x", 100 + b, 5.0f, b);
    std::vector<uint8_t> bytes = full.ToBytes();
    bytes.resize(400000, 0xAB); // trailing bytes past the layout
    struct CASE {
        const char* what;
        size_t size;
        int32_t boardsFilled; // entry 0 of boards 0..n-1 read back
        int32_t countsRead; // of boards 0..n-1
    };
    const CASE cases[] = {
        {"empty", 0, 0, 0},
        {"one byte short of a record", 207, 0, 0},
        {"two records", 416, 2, 0},
        {"one byte short of the counts", 312059, 15, 14},
        {"exact", 312060, 15, 15},
        {"with trailing bytes", 400000, 15, 15},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "cut.dat";
        Write(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(c.size)));
        LOCALLEADERBOARDS lb;
        lb.Load(path);
        for (int32_t b = 0; b < LOCALLEADERBOARDS::kBoards; ++b) {
            EXPECT_EQ(lb.Entry(b, 0)->score, b < c.boardsFilled ? 100 + b : 0) << b;
            EXPECT_EQ(lb.Count(b), b < c.countsRead ? 1 : 0) << b;
        }
        EXPECT_TRUE(errors.Take().empty());
    }

    // Names without an ending zero stop at 100 units; counts out of range come into 0-100.
    std::vector<uint8_t> odd(LOCALLEADERBOARDS::kFileBytes, 0);
    for (size_t u = 0; u < 100; ++u)
        odd[4 + 2 * u] = 'a';
    const int32_t counts[] = {-5, 101, std::numeric_limits<int32_t>::max()};
    for (int32_t i = 0; i < 3; ++i)
        std::memcpy(odd.data() + LOCALLEADERBOARDS::kCountsOffset + 4 * size_t(i), &counts[i], 4);
    LOCALLEADERBOARDS lb;
    lb.FromBytes(odd.data(), odd.size());
    EXPECT_EQ(Name(lb, 0, 0), std::u16string(100, u'a'));
    EXPECT_EQ(lb.Count(0), 0);
    EXPECT_EQ(lb.Count(1), 100);
    EXPECT_EQ(lb.Count(2), 100);
}

// Boards cleared after use must behave as new ones whatever was written before: the same entries
// read, the same places taken by later scores (also 0 and below, which go after every entry, and
// scores that fill a board past its last written entry), the same file.
TEST_F(LocalLeaderboards, ClearedBoardsBehaveAsNewOnes)
{
    // A whole file of used entries with scores falling by board and place.
    LOCALLEADERBOARDS full;
    for (int32_t b = 0; b < LOCALLEADERBOARDS::kBoards; ++b)
        for (int32_t e = 0; e < LOCALLEADERBOARDS::kEntries; ++e)
            full.Insert(u"old", 1000 - e, float(e), b);
    const std::vector<uint8_t> file = full.ToBytes();
    struct OFFER {
        int32_t board;
        int32_t score;
    };
    struct CASE {
        const char* what;
        size_t bytes; // of the file read after the clear
        std::vector<OFFER> offers;
    };
    const size_t record = LOCALLEADERBOARDS::kRecordBytes;
    const CASE cases[] = {
        {"nothing read", 0, {{0, 5}, {0, 0}, {0, -3}, {0, 5}, {14, 1}}},
        {"one record", record, {{0, 2000}, {0, 999}, {0, 1000}, {0, 0}, {1, 7}}},
        {"three places", 3 * 15 * record + 10, {{2, 999}, {2, 997}, {2, 1}, {2, -1}, {2, 0}, {2, 998}}},
        {"all but the counts", LOCALLEADERBOARDS::kCountsOffset, {{5, 950}, {5, 1}, {5, -7}}},
        {"whole", file.size(), {{9, 2000}, {9, 0}, {9, 901}}},
    };
    LOCALLEADERBOARDS kept;
    // One buffer for every case's image, starting longer than a file and not zeroed.
    std::vector<uint8_t> image(LOCALLEADERBOARDS::kFileBytes + 100, 0x5A);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The kept boards held the whole file and more offers before the clear.
        kept.FromBytes(file.data(), file.size());
        kept.Insert(u"before", 5000, 1.0f, 3);
        kept.Clear();
        LOCALLEADERBOARDS fresh;
        kept.FromBytes(file.data(), c.bytes);
        fresh.FromBytes(file.data(), c.bytes);
        // A name per offer, so a misplaced entry shows.
        int n = 0;
        for (const OFFER& o : c.offers) {
            const std::u16string name = u"n" + std::u16string(1, char16_t(u'a' + n++));
            kept.Insert(name.c_str(), o.score, float(n), o.board);
            fresh.Insert(name.c_str(), o.score, float(n), o.board);
        }
        for (int32_t b = 0; b < LOCALLEADERBOARDS::kBoards; ++b) {
            ASSERT_EQ(kept.Count(b), fresh.Count(b)) << b;
            for (int32_t e = 0; e < LOCALLEADERBOARDS::kEntries; ++e) {
                ASSERT_EQ(kept.Entry(b, e)->score, fresh.Entry(b, e)->score) << b << " " << e;
                ASSERT_EQ(Name(kept, b, e), Name(fresh, b, e)) << b << " " << e;
                ASSERT_EQ(kept.Entry(b, e)->time, fresh.Entry(b, e)->time) << b << " " << e;
            }
        }
        EXPECT_EQ(kept.ToBytes(), fresh.ToBytes());
        kept.ToBytes(image);
        EXPECT_EQ(image, fresh.ToBytes());
    }
    // The offers landed where a board of plain places puts them.
    LOCALLEADERBOARDS lb;
    lb.FromBytes(file.data(), 3 * 15 * record); // places 0-2 of every board: 1000, 999, 998
    lb.Insert(u"mid", 999, 1.0f, 2);  // after the equal score
    lb.Insert(u"low", 1, 1.0f, 2);    // after the read entries
    lb.Insert(u"zero", 0, 1.0f, 2);   // after every entry: not placed
    lb.Insert(u"neg", -1, 1.0f, 2);   // not placed
    EXPECT_EQ(Scores(lb, 2, 6), (std::vector<int32_t>{1000, 999, 999, 998, 1, 0}));
    EXPECT_EQ(Name(lb, 2, 2), u"mid");
    EXPECT_EQ(Name(lb, 2, 4), u"low");
    EXPECT_TRUE(Name(lb, 2, 5).empty());
    EXPECT_EQ(lb.Count(2), 4);
    // Records of zeros read over used entries free them; the entries past the span stay.
    LOCALLEADERBOARDS over;
    over.FromBytes(file.data(), file.size());
    const std::vector<uint8_t> zeros(3 * 15 * record, 0);
    over.FromBytes(zeros.data(), zeros.size());
    EXPECT_EQ(Scores(over, 7, 5), (std::vector<int32_t>{0, 0, 0, 997, 996}));
    EXPECT_TRUE(Name(over, 7, 2).empty());
    EXPECT_EQ(Name(over, 7, 3), u"old");
    // A file with free records between used ones reads as written.
    std::vector<uint8_t> gaps = file;
    std::fill(gaps.begin() + std::ptrdiff_t(15 * record), gaps.begin() + std::ptrdiff_t(30 * record), 0);
    LOCALLEADERBOARDS gapped;
    gapped.FromBytes(gaps.data(), gaps.size());
    EXPECT_EQ(Scores(gapped, 0, 3), (std::vector<int32_t>{1000, 0, 998}));
    EXPECT_EQ(gapped.ToBytes(), gaps);
    // A record whose only byte that is not zero is its last (the time's top byte) is used.
    std::vector<uint8_t> last(file.size(), 0);
    last[record - 1] = 0x3F;
    LOCALLEADERBOARDS lastByte;
    lastByte.FromBytes(last.data(), last.size());
    EXPECT_EQ(lastByte.Entry(0, 0)->time, 0.5f);
    EXPECT_EQ(lastByte.ToBytes(), last);
    // A cleared board reads free everywhere and writes a file of zeros.
    lb.Clear();
    for (int32_t e = 0; e < LOCALLEADERBOARDS::kEntries; ++e)
        ASSERT_FALSE(lb.Entry(2, e)->Used()) << e;
    EXPECT_EQ(lb.ToBytes(), std::vector<uint8_t>(LOCALLEADERBOARDS::kFileBytes, 0));
}

TEST_F(LocalLeaderboards, AFailedSaveKeepsTheOldFile)
{
    LOCALLEADERBOARDS lb;
    lb.Insert(u"old", 1, 1.0f, 0);
    const std::string path = dir + "lb.dat";
    ASSERT_TRUE(lb.Save(path));
    const std::vector<uint8_t> before = Read(path);
    lb.Insert(u"new", 2, 1.0f, 0);
    // The temporary file's place is taken by a folder: the write cannot start.
    std::filesystem::create_directories(path + ".tmp");
    EXPECT_FALSE(lb.Save(path));
    EXPECT_EQ(errors.Take().size(), 1u);
    EXPECT_EQ(Read(path), before);
    // A missing folder: reported, nothing made.
    EXPECT_FALSE(lb.Save(dir + "no/such/lb.dat"));
    EXPECT_EQ(errors.Take().size(), 1u);
    // A missing file on load: nothing changes and nothing is reported.
    EXPECT_FALSE(lb.Load(dir + "missing.dat"));
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(lb.Entry(0, 0)->score, 2);
}

// The audit's file case: a named pipe at lb.dat blocked the game's start on the first read, and
// saves were readable by everyone. The file is opened like the profile (regular files only,
// without blocking) and saved for the user alone, whatever rights an older file had.
TEST_F(LocalLeaderboards, OnlyRegularFilesAreReadAndSavesAreTheUsersAlone)
{
    LOCALLEADERBOARDS lb;
    lb.Insert(u"kept", 5, 1.0f, 0);
    const std::string pipe = dir + "pipe.dat";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(lb.Load(pipe)); // would wait for a writer for ever if opened to block
    EXPECT_EQ(errors.Take().size(), 1u);
    EXPECT_FALSE(lb.Load(dir)); // a folder
    EXPECT_EQ(errors.Take().size(), 1u);
    EXPECT_EQ(lb.Entry(0, 0)->score, 5);

    const std::string path = dir + "lb.dat";
    for (const std::string& old : {path, path + ".tmp"}) {
        std::FILE* f = std::fopen(old.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_EQ(::chmod(old.c_str(), 0666), 0);
    }
    ASSERT_TRUE(lb.Save(path));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    LOCALLEADERBOARDS back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.Entry(0, 0)->score, 5);
}

TEST_F(LocalLeaderboards, TimesShowAsHoursMinutesSeconds)
{
    struct CASE {
        float seconds;
        const char* text;
    };
    const CASE cases[] = {
        {3725.9f, "01:02:05"},
        {0.0f, "00:00:00"},
        {59.99f, "00:00:59"},
        {360000.0f, "100:00:00"},
        {-1.0f, "00:00:00"},
        {std::nanf(""), "00:00:00"},
        {1e12f, "00:00:00"},
        {2147483648.0f, "00:00:00"},
        {2147483520.0f, "596523:12:00"}, // the last float below 2^31
    };
    for (const CASE& c : cases)
        EXPECT_EQ(LOCALLEADERBOARDS::FormatTime(c.seconds), c.text) << c.seconds;
}

} // namespace
