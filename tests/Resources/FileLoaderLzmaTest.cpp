/*
 * Checks reading of packed content through FILELOADERLZMA, the archive lookups of FILESYSTEMLZMA
 * and the decoder beneath them. The fixture tests mount a generated pack, open names from it and
 * compare the bytes with the manifest's hashes or with the source files. The loader's mode tells
 * which route Open took: held whole from the pack, streamed in chunks, loose compressed, or plain
 * file. The loaders share the page cache of g_PackManager, so several tests end by checking that
 * no slot is still locked. That check needs the loaders closed or destroyed first, because an open
 * one may still hold pages.
 */
#include "PackTestUtil.h"
#include "Sha256.h"

#include "Resources/packs/FileSystemLzma.h"
#include "Resources/packs/LzmaDecoder.h"
#include "Resources/packs/PackedFileInfo.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vossik;

namespace {
using FileLoaderLzmaTest = PACKTEST;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A lock count above zero means that some loader or test failed to give a page back. The ASSERT
// leaves only this helper, so the calling test carries on after a failure.
void ExpectAllSlotsFree()
{
    for (uint32_t slot = 0; slot < kCachePageCount; ++slot)
        ASSERT_EQ(g_PackManager->SlotLockCount(slot), 0u) << "slot " << slot;
}
} // namespace

TEST_F(FileLoaderLzmaTest, EveryEntryReadsBackAsItsSource)
{
    ASSERT_NE(Mount("a.pak"), nullptr);
    // The manifest covers more than one pack, so entries that belong to the others are skipped.
    // Entries of kind "stream" must open as streamed, and those of other kinds as stored.
    for (const PACKMANIFESTENTRY& e : F().Entries()) {
        if (e.pack != "a.pak")
            continue;
        // Declaring the loader inside the loop destroys it before the next entry opens, and before
        // the slots are checked after the loop.
        FILELOADERLZMA loader;
        ASSERT_TRUE(loader.Open(e.name.c_str())) << e.name;
        const FILELOADERLZMA::MODE expected =
            e.kind == "stream" ? FILELOADERLZMA::MODE_STREAMED : FILELOADERLZMA::MODE_STORED;
        EXPECT_EQ(loader.Mode(), expected) << e.name;
        EXPECT_EQ(loader.GetSize(), int(e.size)) << e.name;
        EXPECT_EQ(loader.GetModificationTime(), 0) << e.name;
        const std::vector<uint8_t> bytes = ReadThrough(loader, 100000);
        EXPECT_EQ(bytes.size(), e.size) << e.name;
        EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), e.sha256) << e.name;
        EXPECT_TRUE(loader.IsEOF()) << e.name;
        if (expected == FILELOADERLZMA::MODE_STORED) {
            // Only stored mode offers the whole-file buffer. Two zero bytes follow the content, so
            // text can be scanned to a terminator whether its characters take one byte or two.
            const uint8_t* whole = loader.GetFileInBuffer();
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(whole[e.size], 0);
            EXPECT_EQ(whole[e.size + 1], 0);
        }
    }
    ExpectAllSlotsFree();
}

// A plain stored file read whole in one call goes straight from the pack into the caller's
// buffer; its whole-file buffer is still there on demand, and a file whose pages someone holds
// is served from the cache.
TEST_F(FileLoaderLzmaTest, WholeReadsOfStoredFilesBypassTheCache)
{
    ASSERT_NE(Mount("a.pak"), nullptr);
    int checked = 0;
    for (const PACKMANIFESTENTRY& e : F().Entries()) {
        if (e.pack != "a.pak" || e.kind != "plain" || e.size == 0)
            continue;
        SCOPED_TRACE(e.name);
        ++checked;
        PACKEDFILEINFO* record = g_PackManager->FindFile(e.name.c_str());
        ASSERT_NE(record, nullptr);
        // The first pass reads with no page held by the test. The second locks the record first,
        // so its pages are already in the cache when the loader reads.
        for (const bool held : {false, true}) {
            const uint8_t* pinned = held ? record->Lock() : nullptr;
            // The counter is sampled after the lock, because locking may itself request pages. The
            // read below must leave it unchanged in both passes.
            const uint64_t requests = g_PackManager->PageReadRequests();
            FILELOADERLZMA loader;
            ASSERT_TRUE(loader.Open(e.name.c_str()));
            // The buffer is ten bytes larger than the file, so the request runs past the end. Read
            // must return the file's size and not the count asked for.
            std::vector<uint8_t> bytes(e.size + 10, 0xEE);
            EXPECT_EQ(loader.Read(bytes.data(), int(bytes.size())), int(e.size));
            bytes.resize(e.size);
            EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), e.sha256);
            EXPECT_EQ(g_PackManager->PageReadRequests(), requests);
            EXPECT_EQ(loader.Read(bytes.data(), 1), 0);
            EXPECT_TRUE(loader.IsEOF());
            // The direct read has already moved the position to the end, yet the whole-file buffer
            // must still begin at byte 0 and carry its two zero bytes.
            const uint8_t* whole = loader.GetFileInBuffer();
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(Sha256Hex(whole, e.size), e.sha256);
            EXPECT_EQ(whole[e.size], 0);
            EXPECT_EQ(whole[e.size + 1], 0);
            // This balances the lock taken above. Without it the slot check at the end of the test
            // would fail.
            if (pinned)
                record->Unlock();
        }
    }
    // Guards against a manifest with no matching entry, where the loop would check nothing and the
    // test would still pass.
    EXPECT_GT(checked, 0);
    ExpectAllSlotsFree();
}

TEST_F(FileLoaderLzmaTest, DataPathsInAnyFormFindTheirNormalName)
{
    ASSERT_NE(Mount("a.pak"), nullptr);
    FILELOADERLZMA loader;
    // Three differences are resolved at once: backslashes become slashes, capitals are folded, and
    // "Templates\.." cancels out, which leaves data/templates/sound.qxr.
    loader.Open("Data\\Templates\\..\\Templates\\Sound.QXR");
    EXPECT_EQ(loader.Mode(), FILELOADERLZMA::MODE_STORED);
    EXPECT_EQ(Text(std::vector<uint8_t>(loader.GetFileInBuffer(), loader.GetFileInBuffer() + loader.GetSize())),
              Text(ReadFileBytes(F().Source("a.pak", "data/templates/sound.qxr"))));
}

TEST_F(FileLoaderLzmaTest, WholeBufferReadsLinesSeeksAndCopies)
{
    ASSERT_NE(Mount("a.pak"), nullptr);
    FILELOADERLZMA loader;
    loader.Open("data/text/lines.txt"); // "first\r\nsecond\rthird\n\nlast"
    // Eight bytes hold the longest line, "second", with its terminator. "\r\n" counts as one line
    // end, a lone "\r" also ends a line, and "\n\n" gives an empty line.
    char line[8];
    std::vector<std::string> lines;
    while (const char* l = loader.ReadLine(line, 8))
        lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third", "", "last"}));
    EXPECT_TRUE(loader.IsEOF());

    // Seek returns the new position here, whereas FILELOADER's returns 0 on success. The position
    // then runs 2, 5 after three bytes, and 4 after stepping back one.
    EXPECT_EQ(loader.Seek(2, 0), 2);
    char bytes[32] = {};
    EXPECT_EQ(loader.Read(bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "rst");
    EXPECT_EQ(loader.Tell(), 5);
    EXPECT_EQ(loader.Seek(-1, 1), 4);
    // 4 - 10 lies before the start, so the call fails and the position stays at 4, as the next
    // call shows.
    EXPECT_EQ(loader.Seek(-10, 1), -1);
    EXPECT_EQ(loader.Seek(3, 7), 4); // unknown origin: stays
    EXPECT_EQ(loader.ReadItems(bytes, 0, 3), 0);
    EXPECT_EQ(loader.ReadItems(bytes, 10, 3), 2); // 21 bytes left: two whole items
    EXPECT_EQ(loader.Seek(0, 2), 25);
    EXPECT_EQ(loader.Read(bytes, 4), 0);
    // A target past the end is not an error: 99 is cut to the file's 25 bytes.
    EXPECT_EQ(loader.Seek(99, 0), 25);

    std::vector<char> copy(32, '#');
    // The copy starts at the file's first byte although the position is at the end. With a count
    // of 24 the final "t" is left out and the "#" in its place survives.
    EXPECT_TRUE(loader.CopyFileToBuffer(copy.data(), 24)); // a count below the size: that many bytes
    EXPECT_EQ(std::string(copy.data(), 25), "first\r\nsecond\rthird\n\nlas#");
    copy.assign(32, '#');
    EXPECT_TRUE(loader.CopyFileToBuffer(copy.data(), 32));
    EXPECT_EQ(std::string(copy.data(), 25), "first\r\nsecond\rthird\n\nlast");
    EXPECT_EQ(copy[25], '#'); // never more than the file

    // An empty file counts as open and at its end from the start. Copying it succeeds without
    // touching the buffer, where FILELOADER reports failure.
    FILELOADERLZMA empty;
    empty.Open("data/empty.bin");
    EXPECT_EQ(empty.Mode(), FILELOADERLZMA::MODE_STORED);
    EXPECT_TRUE(empty.IsOpen());
    EXPECT_TRUE(empty.IsEOF());
    EXPECT_EQ(empty.GetSize(), 0);
    copy.assign(32, '#');
    EXPECT_TRUE(empty.CopyFileToBuffer(copy.data(), 32)); // nothing to copy
    EXPECT_EQ(copy[0], '#');

    // After Close the calls answer with fixed values: -1 for reads, Tell and Seek, 0 for the size,
    // null for lines and the buffer, and false for the copy.
    loader.Close();
    EXPECT_FALSE(loader.IsOpen());
    EXPECT_EQ(loader.Read(bytes, 1), -1);
    EXPECT_EQ(loader.ReadItems(bytes, 1, 1), -1);
    EXPECT_EQ(loader.Tell(), -1);
    EXPECT_EQ(loader.Seek(0, 0), -1);
    EXPECT_EQ(loader.GetSize(), 0);
    EXPECT_EQ(loader.ReadLine(line, 8), nullptr);
    EXPECT_EQ(loader.GetFileInBuffer(), nullptr);
    EXPECT_FALSE(loader.CopyFileToBuffer(copy.data(), 32));
}

// Runs 500 random seeks and reads on a streamed file while the test keeps its own position as a
// model. The returned position, the count and the bytes must agree with that model at each step,
// so an error in changing chunks shows up as a mismatch against the source file.
TEST_F(FileLoaderLzmaTest, StreamingFollowsSeeksAndReads)
{
    PACKAGE* a = Mount("a.pak");
    ASSERT_NE(a, nullptr);
    for (const char* name : {"data/big/nine.bin", "data/big/over.bin"}) {
        const std::vector<uint8_t> source = ReadFileBytes(F().Source("a.pak", name));
        const int size = int(source.size());
        FILELOADERLZMA loader;
        loader.Open(name);
        ASSERT_EQ(loader.Mode(), FILELOADERLZMA::MODE_STREAMED) << name;
        // A fixed seed repeats the same sequence for both files and on later runs, so a failing
        // step number can be reproduced.
        SeedRandom(7);
        std::vector<uint8_t> buffer(600000);
        int position = 0;
        for (int i = 0; i < 500; ++i) {
            // Two 15-bit values make a 30-bit number, enough to reach any offset in files of
            // several megabytes without overflowing an int.
            const int r = Random15() * 32768 + Random15();
            const int origin = Random15() % 3;
            int offset = 0;
            // From the start, the offset may pass the end by up to nine bytes, which exercises the
            // cut to the file's size. Relative offsets span a million bytes either way, so many
            // targets fall before the start.
            if (origin == 0)
                offset = r % (size + 10);
            else if (origin == 1)
                offset = r % 2000000 - 1000000;
            else
                offset = -(r % 1000);
            // A seek from the end is expected to land on the size whatever its offset: with -500
            // the position is still the size.
            const int target = origin == 0 ? offset : origin == 1 ? position + offset : size;
            const int got = loader.Seek(offset, origin);
            // A refused seek must leave the position alone. The model is not updated here, so the
            // read below checks that the loader continues from its old place.
            if (target < 0) {
                EXPECT_EQ(got, -1) << name << " step " << i;
            } else {
                position = std::min(target, size);
                EXPECT_EQ(got, position) << name << " step " << i;
            }
            const int want = Random15() % int(buffer.size());
            const int read = loader.Read(buffer.data(), want);
            const int expected = std::min(want, size - position);
            ASSERT_EQ(read, expected) << name << " step " << i;
            ASSERT_EQ(std::memcmp(buffer.data(), source.data() + position, size_t(read)), 0) << name << " step " << i;
            position += read;
            ASSERT_EQ(loader.Tell(), position);
        }
        // The loader is still in scope when the slots are checked, so Close itself has to release
        // the pages and cannot leave that to the destructor.
        loader.Close();
        ExpectAllSlotsFree();
    }
}

TEST_F(FileLoaderLzmaTest, StreamingChunksPrefetchAndBufferCallsAreRefused)
{
    PACKAGE* a = Mount("a.pak");
    ASSERT_NE(a, nullptr);
    PACKEDFILEINFO* nine = g_PackManager->FindFile("data/big/nine.bin");
    const std::vector<uint8_t> source = ReadFileBytes(F().Source("a.pak", "data/big/nine.bin"));
    FILELOADERLZMA loader;
    loader.Open("data/big/nine.bin");
    // Opening leaves chunk 0 and its successor in the first two places. The third is empty, shown
    // as -1.
    EXPECT_EQ(loader.StreamedChunks(), (std::array<int, 3>{0, 1, -1}));
    // The first byte comes from the stored offset inside the first page.
    uint8_t byte = 0;
    EXPECT_EQ(loader.Read(&byte, 1), 1);
    EXPECT_EQ(byte, source[0]);
    // Confirms that the entry does not begin on a page boundary. If it did, the read above would
    // pass even if the loader ignored the offset.
    EXPECT_NE(nine->Offset() % kPackPageSize, 0u);

    const uint64_t reads = g_PackManager->PageReadRequests();
    // One byte has been read, so the position is already 1.
    EXPECT_EQ(loader.Seek(1, 0), 1); // where it is: nothing requested
    EXPECT_EQ(g_PackManager->PageReadRequests(), reads);

    // The last chunk prefetches chunk 0 again.
    const int lastChunkStart = int(2 * FILELOADERLZMA::kChunkSize - nine->Offset() % kPackPageSize);
    EXPECT_EQ(loader.Seek(lastChunkStart + 10, 0), lastChunkStart + 10);
    std::array<int, 3> chunks = loader.StreamedChunks();
    // Sorting keeps the check independent of which place holds which chunk. Chunk 1 is no longer
    // held, and the successor of the last chunk, 2, wraps round to 0.
    std::sort(chunks.begin(), chunks.end());
    EXPECT_EQ(chunks, (std::array<int, 3>{-1, 0, 2}));
    std::vector<uint8_t> tail(100);
    EXPECT_EQ(loader.Read(tail.data(), 100), 100);
    EXPECT_EQ(std::memcmp(tail.data(), source.data() + lastChunkStart + 10, 100), 0);

    EXPECT_EQ(loader.Seek(int(source.size()), 0), int(source.size()));
    EXPECT_TRUE(loader.IsEOF());
    EXPECT_EQ(loader.Read(tail.data(), 100), 0);

    REPORTLOG log;
    EXPECT_EQ(loader.GetFileInBuffer(), nullptr);
    EXPECT_FALSE(loader.CopyFileToBuffer(tail.data(), 100));
    EXPECT_TRUE(log.Has("FILELOADERLZMA::GetFileInBuffer> not supported in streaming mode"));
    EXPECT_TRUE(log.Has("FILELOADERLZMA::CopyFileToBuffer> not supported in streaming mode"));
    loader.Close();
    ExpectAllSlotsFree();

    // 4 MB exactly loads whole; one byte more streams.
    FILELOADERLZMA exact, over;
    exact.Open("data/big/exact.bin");
    over.Open("data/big/over.bin");
    EXPECT_EQ(exact.Mode(), FILELOADERLZMA::MODE_STORED);
    EXPECT_EQ(over.Mode(), FILELOADERLZMA::MODE_STREAMED);
}

TEST_F(FileLoaderLzmaTest, LooseCompressedFilesAndTheirTimes)
{
    ASSERT_NE(Mount("a.pak"), nullptr);
    FILELOADERLZMA loader;
    // The name is absent from the pack, so the loose compressed form is used. It carries a real
    // modification time, while entries from the pack report 0.
    loader.Open("X.BIN");
    EXPECT_EQ(loader.Mode(), FILELOADERLZMA::MODE_LOOSE);
    EXPECT_EQ(Text(ReadThrough(loader)), "loose compressed bytes");
    EXPECT_EQ(loader.GetModificationTime(), 1400000000);
    FILELOADERLZMA plain;
    plain.Open("data/templates/plain.qxr");
    EXPECT_EQ(plain.Mode(), FILELOADERLZMA::MODE_PLAIN);
    EXPECT_EQ(Text(ReadThrough(plain)), "<plain/>");
}

// Each damaged entry also has a plain file of the same name. Open must report the damage and still
// succeed with that file's content, so both the mode and the text are compared.
TEST_F(FileLoaderLzmaTest, BadCompressedDataIsReportedAndFallsBackToThePlainFile)
{
    ASSERT_NE(Mount("a.pak"), nullptr);
    ASSERT_NE(Mount("huge.pak"), nullptr);
    struct CASE {
        const char* name;
        const char* report; // null: nothing of the decoder is reported
        const char* content;
    } cases[] = {
        {"data/lz/trunc.bin", "FILELOADERLZMA (file data/lz/trunc.bin) decoder error", "plain fallback"},
        {"data/lz/badprops.bin", "FILELOADERLZMA (file data/lz/badprops.bin) decoder error", "plain fallback"},
        {"data/lz/short.bin", "FILELOADERLZMA (file data/lz/short.bin) set decoder properties error", "plain fallback"},
        {"data/lz/highsize.bin", "FILELOADERLZMA (file data/lz/highsize.bin) set decoder properties error",
         "plain fallback"},
        {"zero.bin", "FILELOADERLZMA (file zero.bin) set decoder properties error", "plain zero"},
        {"data/huge.bin", "error locking pak file into memory! data/huge.bin", "plain huge"},
    };
    for (const CASE& c : cases) {
        // A new log for each case keeps a report from an earlier file from satisfying this one.
        REPORTLOG log;
        FILELOADERLZMA loader;
        EXPECT_TRUE(loader.Open(c.name));
        EXPECT_EQ(loader.Mode(), FILELOADERLZMA::MODE_PLAIN) << c.name;
        EXPECT_EQ(Text(ReadThrough(loader)), c.content) << c.name;
        EXPECT_TRUE(log.Has(c.report)) << c.name;
    }
    REPORTLOG log;
    FILELOADERLZMA corrupt;
    corrupt.Open("data/lz/trunc.bin"); // its ".qzm" form exists but is not tried
    EXPECT_EQ(corrupt.Mode(), FILELOADERLZMA::MODE_PLAIN);
    // Besides the decoder's own message, the loader reports that the file in the package failed,
    // so one bad entry leaves two reports.
    EXPECT_TRUE(log.Has("FILELOADERLZMA::LoadFromPack> decompressor error! file data/lz/trunc.bin in package is corrupt!?"));
    ExpectAllSlotsFree();
}

// The steps edit one header in turn, so their order matters. An LZMA header has 13 bytes: one for
// properties, four for the dictionary size and eight for the unpacked size, low byte first. Byte 5
// is therefore the low byte of the unpacked size.
TEST(LzmaDecoder, HeaderChecksAndResultTexts)
{
    std::vector<uint8_t> out;
    uint64_t size = 7;
    const uint8_t tiny[12] = {};
    // Twelve bytes are one short of a full header, so the input is refused before any decoding.
    EXPECT_EQ(DecompressStoredFile(tiny, sizeof tiny, out, size), LZMA_RESULT_PROPERTIES_ERROR);
    // The properties byte is (pb * 5 + lp) * 9 + lc, so 93 means lc 3, lp 0 and pb 2. The largest
    // valid value is 224, which is why 225 is refused below.
    uint8_t header[13] = {93, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(DecompressStoredFile(header, sizeof header, out, size), LZMA_RESULT_DECODER_ERROR); // no stream
    header[5] = 0;
    EXPECT_EQ(DecompressStoredFile(header, sizeof header, out, size), LZMA_RESULT_OK); // nothing to decode
    EXPECT_EQ(size, 0u);
    // Even with no content the output keeps two bytes, matching the room the loader needs for the
    // zeros after a file.
    EXPECT_EQ(out.size(), 2u);
    header[0] = 225; // lc, lp, pb out of range
    EXPECT_EQ(DecompressStoredFile(header, sizeof header, out, size), LZMA_RESULT_DECODER_ERROR);
    header[0] = 93;
    header[5] = 100;
    // The last argument limits the unpacked size that a header may declare: 100 is over 50.
    EXPECT_EQ(DecompressStoredFile(header, sizeof header, out, size, 50), LZMA_RESULT_DECODER_ERROR); // over the cap
    EXPECT_STREQ(LzmaResultText(0), "no error");
    EXPECT_STREQ(LzmaResultText(1), "read error");
    EXPECT_STREQ(LzmaResultText(2), "set decoder properties error");
    EXPECT_STREQ(LzmaResultText(3), "decoder error");
    EXPECT_STREQ(LzmaResultText(9), "unknown error");
}

TEST_F(FileLoaderLzmaTest, FileSystemAnswersFromPacksLooseAndPlainFiles)
{
    ASSERT_NE(Mount("a.pak"), nullptr);
    FILESYSTEMLZMA fs;
    PACKEDFILEINFO* raw1 = g_PackManager->FindFile("data/lz/raw1.bin");
    // The file system reports the size stored in the pack, while an opened loader reports the
    // unpacked 50000 bytes. The two must not be interchanged when sizing a buffer.
    EXPECT_EQ(fs.GetFileSize("data/lz/raw1.bin"), int(raw1->Size())); // the compressed size
    FILELOADERLZMA loader;
    loader.Open("data/lz/raw1.bin");
    EXPECT_EQ(loader.GetSize(), 50000);
    EXPECT_EQ(fs.GetFileTime("data/lz/raw1.bin"), 0);
    // GetFileSize does not fold case and gives 0 for a name it can't find, whereas FileExists
    // below accepts capitals and backslashes.
    EXPECT_EQ(fs.GetFileSize("DATA/LZ/RAW1.BIN"), 0); // looked up as given
    EXPECT_EQ(fs.GetFileSize("data/templates/plain.qxr"), 8);

    EXPECT_TRUE(fs.FileExists("Data\\LZ\\Raw1.bin"));
    EXPECT_TRUE(fs.FileExists("x.bin"));
    EXPECT_TRUE(fs.FileExists("data/templates/plain.qxr"));
    EXPECT_FALSE(fs.FileExists("data/none.bin"));
    EXPECT_TRUE(fs.FileExists("../game/x.bin")); // the loose compressed form, reached through the parent folder
    EXPECT_FALSE(fs.FileExists("../x.bin"));
    // Open must agree with FileExists about a path that leaves the game folder and comes back into
    // it.
    FILELOADERLZMA climbing;
    ASSERT_TRUE(climbing.Open("../game/x.bin"));
    EXPECT_EQ(climbing.Mode(), FILELOADERLZMA::MODE_LOOSE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(climbing.GetFileInBuffer()), size_t(climbing.GetSize())),
              "loose compressed bytes");
    EXPECT_STREQ(fs.GetCompressedExtension(), ".qzm");

    std::vector<std::string> found;
    // The callback is a plain function pointer and can't capture, so the vector travels through
    // the user pointer. Names found in more than one place are not merged: sound.qxr is listed
    // twice and counted twice, which makes four.
    const int count = fs.ListFiles(
        "data/templates/", ".qxr",
        [](void* u, const char* n) { static_cast<std::vector<std::string>*>(u)->push_back(n); }, &found, nullptr, false);
    EXPECT_EQ(found, (std::vector<std::string>{"data/templates/sound.qxr", "data/templates/loose.qxr",
                                               "data/templates/plain.qxr", "data/templates/sound.qxr"}));
    EXPECT_EQ(count, 4);
}

TEST(FileLoaderLzmaDeathTest, AFileFoundNowhereIsFatal)
{
    // The "threadsafe" style runs the test binary again for the child process, which avoids
    // forking with other threads running. The child repeats the lines before EXPECT_EXIT, so it
    // sets the same missing folder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_Shell.gameFolder = "/nonexistent-vossik/";
    EXPECT_EXIT(
        {
            FILELOADERLZMA loader;
            loader.Open("data/missing.qxr");
        },
        ::testing::ExitedWithCode(1), "The game couldn't load a content file. The game will now exit.");
}
