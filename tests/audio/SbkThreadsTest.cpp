// Shared sample-bank headers under concurrent opens and closes, with openers of a cut copy
// of the same bank among them (they fail when they are first, and leave no entry behind).
#include "SbkFixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace sbktest;

class SonoSbkThreads : public SonoBank {
protected:
    // Opens, checks and closes; false on any difference.
    bool cycle(const std::vector<uint8_t>& bytes, bool expectOpen, const std::vector<uint8_t>& second)
    {
        SONO::Codec* c = nullptr;
        if (si->pluginFactory()->createCodec(SONO::codecDescriptionSBK(), &c) != SONO::RESULT_OK)
            return false;
        SONO::File* f = nullptr;
        if (SONO::createMemoryFile(&f) != SONO::RESULT_OK) {
            c->release();
            return false;
        }
        f->init(si, uint32_t(bytes.size()), 0);
        f->open(bytes.data(), uint32_t(bytes.size()), false, nullptr);
        c->setFile(f);
        c->mode = 0x40;
        const SONO::Result r = c->description.open(&c->state, 0x40, nullptr);
        // A cut copy fails when it reads the headers itself (19), and opens when another
        // opener of the same bank shares them: its data is then short, so it is not read.
        bool ok = expectOpen ? r == SONO::RESULT_OK : (r == SONO::RESULT_OK || r == SONO::ERR_FILE_BAD);
        if (ok && expectOpen)
            ok = c->state.numSubsounds == 3 && readSubsound(c, 1, second.size()) == second;
        c->release();
        return ok;
    }
};

TEST_F(SonoSbkThreads, FourThreadsOpenAndCloseOneBank)
{
    Bank bank;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> data(64);
        for (size_t k = 0; k < data.size(); ++k)
            data[k] = uint8_t(k * 7 + uint32_t(i) * 31);
        bank.samples.push_back({.name = "s" + std::to_string(i), .lengthPcm = 32, .data = data});
    }
    const std::vector<uint8_t> good = write(bank);
    const std::vector<uint8_t> cut(good.begin(), good.begin() + 48 + 100);
    const std::vector<uint8_t> second = bank.samples[1].data;
    const int before = SONO::codecSBKSharedCount();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                const bool failing = t == 0 && i % 3 == 0;
                if (!cycle(failing ? cut : good, !failing, second))
                    ++failures;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(SONO::codecSBKSharedCount(), before);
}

} // namespace
