#include "FileDeviceHelpers.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/file/File.h"
#include "audio/file/FileThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace SONO;
using namespace filetest;
using Clock = std::chrono::steady_clock;

namespace {

TEST(SonoFileStream, BufferSizeDoublesWholeBlocksAndSharesOneThread)
{
    std::vector<uint8_t> bytes = pattern(50000);
    std::string path = std::string(VOSSIK_BINARY_DIR) + "/sono_stream_disk.bin";
    FILE* w = std::fopen(path.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), w);
    std::fclose(w);

    File* disk = nullptr;
    ASSERT_EQ(createDiskFile(&disk), RESULT_OK);
    disk->init(nullptr, 0, 2048);
    ASSERT_EQ(disk->open(path.c_str(), 0, false, nullptr), RESULT_OK);
    Device d;
    d.bytes = bytes;
    File* user = openUser(d, 2048, false);
    ASSERT_NE(user, nullptr);

    struct Case {
        uint32_t request;
        uint32_t block;
    };
    // The old block is 2048: blocks grow by whole multiples of it.
    const Case cases[] = {{5000, 4096}, {100, 2048}, {2048, 2048}, {6144, 6144}};
    for (const Case& c : cases) {
        File* f = openMemory(bytes, 2048);
        ASSERT_EQ(f->setBufferSize(c.request), RESULT_OK);
        EXPECT_EQ(f->blockSize(), c.block) << c.request;
        EXPECT_EQ(f->bufferSize(), 2 * c.block) << c.request;
        f->release();
    }

    // Reading a little before enlarging: what was buffered stays usable.
    uint8_t out[3000];
    uint32_t n = 0;
    ASSERT_EQ(disk->read(out, 1, 100, &n), RESULT_OK);
    ASSERT_EQ(disk->setBufferSize(5000), RESULT_OK);
    ASSERT_EQ(user->setBufferSize(5000), RESULT_OK);
    ASSERT_NE(disk->fileThread(), nullptr);
    EXPECT_EQ(disk->fileThread(), user->fileThread());
    EXPECT_EQ(disk->fileThread()->kind(), FileThread::KIND_DISK);
    EXPECT_EQ(FileThread::threadCount(), 1);
    EXPECT_EQ(disk->fileThread()->fileCount(), 2);
    ASSERT_EQ(disk->read(out, 1, 3000, &n), RESULT_OK);
    EXPECT_TRUE(std::equal(out, out + 3000, bytes.begin() + 100));
    FileThread* t = user->fileThread();
    user->release();
    EXPECT_EQ(t->fileCount(), 1);
    disk->release();
    EXPECT_EQ(t->fileCount(), 0);
    FileThreads::shutdownThreads();
    std::remove(path.c_str());
}

TEST(SonoFileStream, AsynchronousHostStreamsEqualTheFile)
{
    Responder responder(15);
    Device d;
    d.bytes = pattern(1 << 20, 3);
    d.responder = &responder;
    File* f = openUser(d, 2048, true);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->setBufferSize(16384), RESULT_OK);
    std::vector<uint8_t> got;
    got.reserve(d.bytes.size());
    uint8_t piece[1000];
    for (;;) {
        uint32_t n = 0;
        Result r = f->read(piece, 1, sizeof piece, &n);
        got.insert(got.end(), piece, piece + n);
        if (r == ERR_FILE_EOF)
            break;
        ASSERT_EQ(r, RESULT_OK);
    }
    EXPECT_EQ(got.size(), d.bytes.size());
    EXPECT_TRUE(got == d.bytes);
    f->release();
    FileThreads::shutdownThreads();
}

TEST(SonoFileStream, ThirtyTwoStreamsAtCdRateNeverStarve)
{
    constexpr int kStreams = 32;
    constexpr uint32_t kPerTick = 1764; // 176,400 bytes/s in 10 ms ticks
    Responder responder(15);
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<File*> files;
    for (int i = 0; i < kStreams; ++i) {
        devices.push_back(std::make_unique<Device>());
        devices.back()->bytes = pattern(400000, uint32_t(i));
        devices.back()->responder = &responder;
        File* f = openUser(*devices.back(), 2048, true);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->setBufferSize(65536), RESULT_OK); // 370 ms of audio a block: room for a busy machine
        files.push_back(f);
    }
    std::vector<uint8_t> piece(kPerTick);
    std::vector<uint32_t> starvedAtStart(kStreams);
    uint32_t n = 0;
    for (int i = 0; i < kStreams; ++i) { // the first block is awaited by design
        ASSERT_EQ(files[size_t(i)]->read(piece.data(), 1, kPerTick, &n), RESULT_OK);
        starvedAtStart[size_t(i)] = files[size_t(i)]->starvedReads();
    }
    // At most CD rate: a reader held back by a busy machine does not catch up in a burst, which
    // would ask faster than the rate a stream is made for.
    for (int t = 1; t < 100; ++t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < kStreams; ++i) {
            ASSERT_EQ(files[size_t(i)]->read(piece.data(), 1, kPerTick, &n), RESULT_OK);
            ASSERT_TRUE(std::equal(piece.begin(), piece.end(), devices[size_t(i)]->bytes.begin() + t * kPerTick));
        }
    }
    EXPECT_EQ(FileThread::threadCount(), 1);
    for (int i = 0; i < kStreams; ++i) {
        EXPECT_EQ(files[size_t(i)]->starvedReads(), starvedAtStart[size_t(i)]) << "stream " << i;
        files[size_t(i)]->release();
    }
    FileThreads::shutdownThreads();
}

TEST(SonoFileStream, CancelEndsABlockedReadAndCloseWaitsForTheHost)
{
    Responder responder(400); // answers long after the cancel
    Device d;
    d.bytes = pattern(10000);
    d.responder = &responder;
    File* f = openUser(d, 0, true);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> out(4000);
    Clock::time_point cancelled;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancelled = Clock::now();
        f->cancel();
    });
    uint32_t n = 0;
    Result r = f->read(out.data(), 1, 4000, &n);
    auto ended = Clock::now();
    canceller.join();
    EXPECT_EQ(r, ERR_NOTREADY);
    EXPECT_EQ(n, 0u);
    // The read polls every millisecond; the bound leaves room for a loaded machine and is
    // still far below the host's answer at 400 ms.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended - cancelled).count(), 100);
    EXPECT_EQ(d.cancels.load(), 1);
    EXPECT_EQ(responder.answered.load(), 0);
    f->release(); // waits for the late answer before freeing anything
    EXPECT_EQ(responder.answered.load(), responder.posted.load());
}

TEST(SonoFileStream, CloseDuringAPendingFillWaitsThenUnlinks)
{
    Responder responder(200); // long enough that the fill is surely still pending at close
    Device d;
    d.bytes = pattern(100000);
    d.responder = &responder;
    File* keep = openUser(d, 2048, true);
    File* f = openUser(d, 2048, true);
    ASSERT_EQ(keep->setBufferSize(8192), RESULT_OK);
    ASSERT_EQ(f->setBufferSize(8192), RESULT_OK); // queues the first block for the file thread
    FileThread* t = f->fileThread();
    ASSERT_EQ(t->fileCount(), 2);
    EXPECT_EQ(responder.answered.load(), 0);
    f->release();
    EXPECT_EQ(t->fileCount(), 1);
    // Every request the closed file made was answered before it went.
    keep->release();
    EXPECT_EQ(responder.answered.load(), responder.posted.load());
    FileThreads::shutdownThreads();
}

// The fuzz target's mode: no thread runs the passes, a waiting reader or runPass does.
TEST(SonoFileStream, ManualPassesRunOnTheCallersThread)
{
    std::vector<uint8_t> bytes = pattern(40000);
    File* threaded = openMemory(bytes, 2048);
    ASSERT_EQ(threaded->setBufferSize(4096), RESULT_OK);
    FileThread::setManualPasses(true);
    File* f = openMemory(bytes, 2048);
    File* other = openMemory(bytes, 2048);
    ASSERT_EQ(f->setBufferSize(4096), RESULT_OK); // queues the first block
    ASSERT_EQ(other->setBufferSize(4096), RESULT_OK);
    FileThread::setManualPasses(false);
    ASSERT_NE(f->fileThread(), nullptr);
    EXPECT_TRUE(f->fileThread()->manual());
    EXPECT_EQ(f->fileThread(), other->fileThread());
    EXPECT_FALSE(threaded->fileThread()->manual());
    EXPECT_EQ(FileThread::threadCount(), 2); // a manual thread is never joined by a threaded file

    // Nothing fills the queued block until a pass runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    bool busy = false;
    ASSERT_EQ(f->isBusy(&busy, nullptr), RESULT_OK);
    EXPECT_TRUE(busy);
    f->fileThread()->runPass();
    ASSERT_EQ(f->isBusy(&busy, nullptr), RESULT_OK);
    EXPECT_FALSE(busy);
    ASSERT_EQ(other->isBusy(&busy, nullptr), RESULT_OK);
    EXPECT_FALSE(busy); // one pass serves every file of the thread

    // Reads that meet a queued block run the pass themselves (with no thread, they would wait
    // for ever).
    for (File* file : {f, other}) {
        std::vector<uint8_t> out(bytes.size());
        for (uint32_t at = 0; at < out.size(); at += 1000) {
            uint32_t n = 0;
            ASSERT_EQ(file->read(out.data() + at, 1, 1000, &n), RESULT_OK) << at;
            ASSERT_EQ(n, 1000u);
        }
        EXPECT_EQ(out, bytes);
    }
    other->release();
    f->release();
    threaded->release();
    FileThreads::shutdownThreads();
    EXPECT_EQ(FileThread::threadCount(), 0);
}

TEST(SonoFileStream, NoFileThreadOutlivesTheLastSystem)
{
    std::vector<uint8_t> wav(44 + 400000, 0);
    std::memcpy(&wav[0], "RIFF", 4);
    uint32_t riff = uint32_t(wav.size() - 8), data = 400000;
    std::memcpy(&wav[4], &riff, 4);
    const uint8_t fmt[] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0,
                           0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    std::memcpy(&wav[8], fmt, sizeof fmt);
    std::memcpy(&wav[40], &data, 4);
    std::string path = std::string(VOSSIK_BINARY_DIR) + "/sono_stream_thread.wav";
    FILE* w = std::fopen(path.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    std::fwrite(wav.data(), 1, wav.size(), w);
    std::fclose(w);

    for (int round = 0; round < 2; ++round) {
        System* a = nullptr;
        System* b = nullptr;
        ASSERT_EQ(System_Create(&a), RESULT_OK);
        ASSERT_EQ(System_Create(&b), RESULT_OK);
        ASSERT_EQ(a->setOutput(OUTPUT_NOSOUND), RESULT_OK);
        ASSERT_EQ(b->setOutput(OUTPUT_NOSOUND), RESULT_OK);
        ASSERT_EQ(a->init(8, 0, nullptr), RESULT_OK);
        ASSERT_EQ(b->init(8, 0, nullptr), RESULT_OK);
        SystemI* ai = nullptr;
        ASSERT_EQ(SystemI::validate(a, &ai), RESULT_OK);
        SoundI* s = nullptr;
        ASSERT_EQ(ai->createSound(path.c_str(), 0x80, nullptr, &s), RESULT_OK);
        EXPECT_EQ(FileThread::threadCount(), 1);
        EXPECT_EQ(a->release(), RESULT_OK);
        EXPECT_EQ(FileThread::threadCount(), 1); // another system still lives
        EXPECT_EQ(b->release(), RESULT_OK);
        EXPECT_EQ(FileThread::threadCount(), 0);
    }
    std::remove(path.c_str());
}

} // namespace
