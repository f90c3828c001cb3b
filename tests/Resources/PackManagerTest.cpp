/*
 * Tests how mounted packs answer for file names and how file records borrow pages from the shared
 * cache. Lock puts a record's pages into neighbouring slots, reading those not yet resident, and
 * returns a pointer into them; Unlock lowers the slots' lock counts but leaves the pages resident.
 * Each successful lock needs its unlock, which is why many tests end by checking that the counts
 * are zero. Other tests cover damaged packs, requests that cannot be met, waiting threads, and the
 * consistency check over names and page maps.
 */
#include "PackTestUtil.h"

#include "Resources/packs/Package.h"
#include "Resources/packs/PackedFileInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

using namespace vossik;

namespace {
using PackManagerTest = PACKTEST;

// Reads through whichever pack currently answers for the name. A name no pack holds gives an empty
// string, the same as an empty file. The bytes are copied before Unlock, because after it the
// slots may be used for other pages.
std::string Answer(const char* name)
{
    PACKEDFILEINFO* file = g_PackManager->FindFile(name);
    if (!file)
        return "";
    const uint8_t* data = file->Lock();
    std::string text(reinterpret_cast<const char*>(data), file->Size());
    file->Unlock();
    return text;
}
} // namespace

TEST_F(PackManagerTest, LaterPacksShadowEarlierOnesUntilRemoved)
{
    // The expected texts come from the source files the packs were made from, so they do not
    // depend on the code under test.
    const auto aBytes = ReadFileBytes(F().Source("a.pak", "data/templates/sound.qxr"));
    const std::string fromA(aBytes.begin(), aBytes.end());
    const auto bBytes = ReadFileBytes(F().Source("b.pak", "data/templates/sound.qxr"));
    const std::string fromB(bBytes.begin(), bBytes.end());

    PACKAGE* a = Mount("a.pak");
    PACKAGE* b = Mount("b.pak", 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Answer("data/templates/sound.qxr"), fromB);
    EXPECT_EQ(g_PackManager->FindFile("data/templates/sound.qxr")->Pack(), b);
    EXPECT_EQ(g_PackManager->FindFile("Data/Templates/Sound.qxr"), nullptr); // names are exact
    // Removing the later pack has to uncover the earlier record of the same name, and names that
    // only the removed pack held must vanish.
    g_PackManager->RemovePack(b);
    EXPECT_EQ(Answer("data/templates/sound.qxr"), fromA);
    EXPECT_EQ(g_PackManager->FindFile("data/b_only.txt"), nullptr);

    b = Mount("b.pak", 2);
    // The opposite order takes a shadowed record out from behind the one that answers, which must
    // not disturb the latter.
    g_PackManager->RemovePack(a); // the earlier one first: the later keeps answering
    EXPECT_EQ(Answer("data/templates/sound.qxr"), fromB);
    EXPECT_EQ(g_PackManager->FindFile("data/lz/raw1.bin"), nullptr);
    // The pack is named without its folder, and the tag is the one given to Mount. An unknown or
    // null name gives 0.
    EXPECT_EQ(g_PackManager->GetPackTag("b.pak"), 2u);
    EXPECT_EQ(g_PackManager->GetPackTag("nothing.pak"), 0u);
    EXPECT_EQ(g_PackManager->GetPackTag(nullptr), 0u);

    std::vector<std::string> names;
    // Unlike FindFile, the listing ignores letter case in prefix and suffix. It returns the number
    // of names passed to the callback.
    EXPECT_EQ(g_PackManager->ListFiles("DATA/", ".TXT",
                                       [](void* u, const char* n) { static_cast<std::vector<std::string>*>(u)->push_back(n); },
                                       &names),
              1);
    EXPECT_EQ(names, std::vector<std::string>{"data/b_only.txt"});
}

TEST_F(PackManagerTest, DamagedPacksAreRefusedAndLeaveEarlierPacksWorking)
{
    ASSERT_NE(Mount("b.pak"), nullptr);
    struct CASE {
        const char* pack;
        // A printf format whose %s takes the pack's full path.
        const char* reason;
    } cases[] = {
        {"short.pak", "could not read pack header %s"},
        {"badsig.pak", "Signature of file %s is not valid"},
        {"longname.pak", "could not read pack file list %s"},
        {"listpast.pak", "could not read pack file list %s"},
        {"toomany.pak", "could not read pack file list %s"},
        {"biglist.pak", "could not read pack file list %s"},
    };
    for (const CASE& c : cases) {
        REPORTLOG log;
        const std::string path = F().Pack(c.pack);
        EXPECT_EQ(Mount(c.pack), nullptr) << c.pack;
        char reason[1024];
        std::snprintf(reason, sizeof reason, c.reason, path.c_str());
        EXPECT_TRUE(log.Has(reason)) << c.pack;
        // Two reports are expected for each pack: the particular cause and the general failure to
        // open it.
        EXPECT_TRUE(log.Has("could not open pack " + path)) << c.pack;
    }
    EXPECT_EQ(g_PackManager->Packs().size(), 1u);
    EXPECT_EQ(Answer("data/b_only.txt"), "b");
    // Mounting reads through the cache too, so a refused pack must give back the slots it locked;
    // a count left over would keep its slot from being reused.
    for (uint32_t slot = 0; slot < kCachePageCount; ++slot)
        ASSERT_EQ(g_PackManager->SlotLockCount(slot), 0u) << slot;

    REPORTLOG quiet;
    // A pack that does not exist is refused without a report, unlike a damaged one.
    EXPECT_EQ(Mount("missing.pak"), nullptr);
    EXPECT_EQ(quiet.Count(), 0u);
}

TEST_F(PackManagerTest, AnEntryPastTheEndFailsAloneAndNamesStopAtAZero)
{
    REPORTLOG log;
    PACKAGE* pack = Mount("entrypast.pak");
    ASSERT_NE(pack, nullptr);
    // All three entries are accepted at mounting, even the one whose data lies past the end; that
    // shows only when it is locked.
    EXPECT_EQ(pack->Files().size(), 3u);
    EXPECT_EQ(Answer("data/in.txt"), "ok");
    EXPECT_EQ(Answer("data/zero.txt"), "k");
    EXPECT_EQ(log.Count(), 0u);

    PACKEDFILEINFO* past = g_PackManager->FindFile("data/past.txt");
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(past->Lock(), nullptr);
    EXPECT_TRUE(log.Has("PACKMANAGER::LockPages> data/past.txt reaches past the end of pack " + F().Pack("entrypast.pak")));
    EXPECT_TRUE(log.Has("could not lock the file in the cache!"));
    EXPECT_EQ(Answer("data/in.txt"), "ok"); // the pack goes on serving its other files
    for (uint32_t slot = 0; slot < kCachePageCount; ++slot)
        ASSERT_EQ(g_PackManager->SlotLockCount(slot), 0u) << slot;
}

TEST_F(PackManagerTest, AFailedReadGivesItsPagesBack)
{
    // A folder passes the existence check but every read of it fails.
    const std::string folder = F().Game() + "data";
    REPORTLOG log;
    EXPECT_EQ(g_PackManager->AddPack(folder.c_str(), 1), nullptr);
    EXPECT_TRUE(log.Has("error reading file  from pack " + folder));
    EXPECT_TRUE(log.Has("could not lock the file in the cache!"));
    for (uint32_t slot = 0; slot < kCachePageCount; ++slot)
        ASSERT_EQ(g_PackManager->SlotLockCount(slot), 0u) << slot;
    // After the failure the manager must still be able to mount and read a proper pack.
    ASSERT_NE(Mount("b.pak"), nullptr);
    EXPECT_EQ(Answer("data/b_only.txt"), "b");
}

TEST_F(PackManagerTest, ResidentPagesAreFoundAgainWithoutARead)
{
    PACKAGE* a = Mount("a.pak");
    ASSERT_NE(a, nullptr);
    PACKEDFILEINFO* cross = g_PackManager->FindFile("data/cross.bin");
    ASSERT_NE(cross, nullptr);
    ASSERT_EQ(cross->PageCount(), 2u); // the fixture puts it across a page boundary
    const auto source = ReadFileBytes(F().Source("a.pak", "data/cross.bin"));

    const uint64_t before = g_PackManager->PageReadRequests();
    const uint8_t* data = cross->Lock();
    ASSERT_NE(data, nullptr);
    // Both pages are fetched by one request, so the counter rises by 1 and not by 2.
    EXPECT_EQ(g_PackManager->PageReadRequests(), before + 1);
    const int first = g_PackManager->SlotOfPage(a, cross->FirstPage());
    ASSERT_GE(first, 0);
    // Neighbouring pages must sit in neighbouring slots, since the caller reads across the
    // boundary through a single pointer.
    EXPECT_EQ(g_PackManager->SlotOfPage(a, cross->FirstPage() + 1), first + 1);
    // The pointer is the first slot's address plus the offset within the page: a file at 3 *
    // kPackPageSize + 10 would start at byte 10 of its slot.
    EXPECT_EQ(data, g_PackManager->SlotAddress(uint32_t(first)) + cross->Offset() % kPackPageSize);
    EXPECT_EQ(std::memcmp(data, source.data(), source.size()), 0);
    EXPECT_EQ(g_PackManager->SlotLockCount(uint32_t(first)), 1u);
    EXPECT_EQ(g_PackManager->SlotLockCount(uint32_t(first + 1)), 1u);
    cross->Unlock();
    EXPECT_EQ(g_PackManager->SlotLockCount(uint32_t(first)), 0u);
    EXPECT_EQ(cross->Data(), nullptr);

    // The pages are unlocked but still resident, so the second lock gives the same address and the
    // request counter stands still.
    const uint8_t* again = cross->Lock();
    EXPECT_EQ(again, data);
    EXPECT_EQ(g_PackManager->PageReadRequests(), before + 1);
    cross->Unlock();
}

TEST_F(PackManagerTest, ALockWaitsWhileEverySlotIsLocked)
{
    PACKAGE* a = Mount("a.pak");
    ASSERT_NE(a, nullptr);
    // The test uses pages 0 to 479 to fill the cache and then page 500, so the pack must reach
    // well past the cache's size.
    ASSERT_GT(a->PageCount(), 520u);
    const auto pack = ReadFileBytes(F().Pack("a.pak"));
    // One page each: every slot ends up locked wherever the runs are placed.
    std::vector<std::unique_ptr<PACKEDFILEINFO>> pages;
    for (uint32_t p = 0; p < kCachePageCount; ++p) {
        pages.push_back(std::make_unique<PACKEDFILEINFO>("page", p * kPackPageSize, kPackPageSize, false, a));
        ASSERT_NE(pages.back()->Lock(), nullptr);
    }
    for (uint32_t slot = 0; slot < kCachePageCount; ++slot)
        ASSERT_EQ(g_PackManager->SlotLockCount(slot), 1u);

    REPORTLOG log;
    // Page 500 is not among those already resident, so this needs a slot of its own. It has to fit
    // in one page, as only one slot will be freed.
    PACKEDFILEINFO late("late", 500 * kPackPageSize + 100, 5000, false, a);
    std::atomic<const uint8_t*> got{nullptr};
    std::thread waiter([&] { got = late.Lock(); });
    // The report proves that the thread has reached the wait; unlocking sooner could let it find a
    // free slot without waiting.
    while (!log.Has("could not find a page in the cache! will have to wait for it!"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(got.load(), nullptr);
    // One freed slot must be enough to wake the waiter and let its read finish.
    pages[123]->Unlock();
    waiter.join();
    ASSERT_NE(got.load(), nullptr);
    EXPECT_EQ(std::memcmp(got.load(), pack.data() + 500 * kPackPageSize + 100, 5000), 0);
    late.Unlock();
    // Page 123 was given back above and must not be unlocked twice.
    for (uint32_t p = 0; p < kCachePageCount; ++p)
        if (p != 123)
            pages[p]->Unlock();
    for (uint32_t slot = 0; slot < kCachePageCount; ++slot)
        ASSERT_EQ(g_PackManager->SlotLockCount(slot), 0u);
}

TEST_F(PackManagerTest, RequestsLargerThanTheCacheAreRefusedAtOnce)
{
    PACKAGE* a = Mount("a.pak");
    ASSERT_NE(a, nullptr);
    // The length is exactly 480 pages, but starting at byte 10 pushes the last 10 bytes into a
    // 481st page. No unlocking could ever make room for that, so the request is refused and not
    // left waiting.
    PACKEDFILEINFO tooLarge("too large", 10, 480 * kPackPageSize, false, a); // 481 pages
    REPORTLOG log;
    EXPECT_EQ(tooLarge.Lock(), nullptr);
    EXPECT_TRUE(log.Has("PACKMANAGER::LockPages> too large needs 481 pages, the cache holds 480"));
    EXPECT_TRUE(log.Has("could not lock the file in the cache!"));
    // Pages count from 0, so the page numbered PageCount is the first one past the end.
    PACKEDFILEINFO outside("outside", uint32_t(a->PageCount()) * kPackPageSize, 10, false, a);
    EXPECT_EQ(outside.Lock(), nullptr);
    EXPECT_TRUE(log.Has("trying to read package " + F().Pack("a.pak") + " outside page limits"));
}

TEST_F(PackManagerTest, PagesStillBeingReadAreWaitedForWithoutAHang)
{
    // Two no-wait requests of the same pages: the second finds them assigned but not yet
    // read, and its wait ends with the first read.
    PACKAGE* a = Mount("a.pak");
    PACKEDFILEINFO first("first", 100 * kPackPageSize, 64 * kPackPageSize, false, a);
    PACKEDFILEINFO second("second", 100 * kPackPageSize, 64 * kPackPageSize, false, a);
    // With false, LockPages takes the slots and returns without waiting for the data; WaitForPages
    // has to succeed before Data may be read.
    ASSERT_TRUE(g_PackManager->LockPages(&first, false));
    ASSERT_TRUE(g_PackManager->LockPages(&second, false));
    EXPECT_TRUE(g_PackManager->WaitForPages(&second));
    EXPECT_TRUE(g_PackManager->WaitForPages(&first));
    // Both records hold the same slots, so the pages are in memory once, with one lock from each
    // record.
    EXPECT_EQ(first.Data(), second.Data());
    const auto pack = ReadFileBytes(F().Pack("a.pak"));
    EXPECT_EQ(std::memcmp(second.Data(), pack.data() + 100 * kPackPageSize, 64 * kPackPageSize), 0);
    g_PackManager->UnlockPages(&first);
    g_PackManager->UnlockPages(&second);
    // The page is still resident after both unlocks, so it has a slot, and that slot's count must
    // have dropped from 2 to 0.
    EXPECT_EQ(g_PackManager->SlotLockCount(uint32_t(g_PackManager->SlotOfPage(a, 100))), 0u);
}

TEST(PackLayer, InstallReplacesTheFactoriesAndReleaseDeletesTheManager)
{
    // Installing overwrites the loader factory, so the old one is kept and put back at the end for
    // tests that run later in the same program.
    auto* defaultLoader = RESOURCEPLUGINS.FILELOADER;
    InstallPackFileLayer();
    ASSERT_NE(g_PackManager, nullptr);
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    EXPECT_NE(dynamic_cast<FILELOADERLZMA*>(loader.get()), nullptr);
    ReleasePackFileLayer();
    EXPECT_EQ(g_PackManager, nullptr);
    RESOURCEPLUGINS.FILELOADER = defaultLoader;
}

namespace vossik {
// Reaches the links Validate walks, to break them by hand.
struct PACKMANAGERTESTLINKS {
    // These return references, so a test can assign to the private members through them.
    static PACKEDFILEINFO*& Older(PACKEDFILEINFO* record) { return record->m_older; }
    static PACKEDFILEINFO*& Newer(PACKEDFILEINFO* record) { return record->m_newer; }
    static std::string& Name(PACKEDFILEINFO* record) { return record->m_name; }
    static std::map<std::string, PACKEDFILEINFO*>& Index(PACKMANAGER* manager) { return manager->m_index; }
    static std::vector<uint16_t>& PageMap(PACKAGE* pack) { return pack->m_pageMap; }
};
} // namespace vossik

// Each break is mended before the next, so the teardown unmounts whole packs.
TEST_F(PackManagerTest, ValidateFindsABrokenNameIndexOrPageMap)
{
    using LINKS = PACKMANAGERTESTLINKS;
    PACKAGE* a = Mount("a.pak");
    ASSERT_NE(Mount("b.pak", 2), nullptr);
    PACKEDFILEINFO* newest = g_PackManager->FindFile("data/templates/sound.qxr");
    ASSERT_NE(newest, nullptr);
    // The index names the newest record, here b.pak's, and its older link leads to the record of
    // a.pak that it shadows.
    PACKEDFILEINFO* older = LINKS::Older(newest);
    ASSERT_NE(older, nullptr); // a.pak holds the same name
    PACKEDFILEINFO* other = g_PackManager->FindFile("data/b_only.txt");
    ASSERT_NE(other, nullptr);
    PACKEDFILEINFO* cross = g_PackManager->FindFile("data/cross.bin");
    ASSERT_NE(cross, nullptr);
    ASSERT_NE(cross->Lock(), nullptr);
    // The pages must be resident before the page map can be broken, or there would be no slot
    // number to falsify.
    cross->Unlock(); // its pages stay resident: the page map names their slots
    const int slot = g_PackManager->SlotOfPage(cross->Pack(), cross->FirstPage());
    ASSERT_GE(slot, 0);
    std::vector<uint16_t>& pageMap = LINKS::PageMap(cross->Pack());
    const uint32_t page = cross->FirstPage();
    const char* why = nullptr;
    ASSERT_TRUE(g_PackManager->Validate(&why)) << why;

    auto& index = LINKS::Index(g_PackManager);
    struct Case {
        const char* name;
        std::function<void()> breakIt, mendIt;
    };
    // The mends show what Validate requires. The newest record has no newer link, the record it
    // shadows points back to it, and the chain ends in null. A record's name equals its key in the
    // index, and the index names the newest one. A resident page maps to the slot that holds it,
    // so slot + 5, beyond the two slots of this file, and kCachePageCount, one past the last slot,
    // must both be caught.
    const Case cases[] = {
        {"shadowed record's back link", [&] { LINKS::Newer(older) = nullptr; }, [&] { LINKS::Newer(older) = newest; }},
        {"newest record shadowed", [&] { LINKS::Newer(newest) = other; }, [&] { LINKS::Newer(newest) = nullptr; }},
        {"older chain loops", [&] { LINKS::Older(older) = newest; }, [&] { LINKS::Older(older) = nullptr; }},
        {"filed under another name", [&] { LINKS::Name(other) = "data/elsewhere.txt"; },
         [&] { LINKS::Name(other) = "data/b_only.txt"; }},
        {"dropped from the index", [&] { index.erase("data/b_only.txt"); }, [&] { index["data/b_only.txt"] = other; }},
        {"index names the older record", [&] { index["data/templates/sound.qxr"] = older; },
         [&] { index["data/templates/sound.qxr"] = newest; }},
        {"page mapped to a slot of another page", [&] { pageMap[page] = uint16_t(slot + 5); },
         [&] { pageMap[page] = uint16_t(slot); }},
        {"page mapped past the cache", [&] { pageMap[page] = uint16_t(kCachePageCount); },
         [&] { pageMap[page] = uint16_t(slot); }},
    };
    for (const Case& c : cases) {
        c.breakIt();
        // Cleared so that a reason left by an earlier call cannot pass for this one's.
        why = nullptr;
        EXPECT_FALSE(g_PackManager->Validate(&why)) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
        c.mendIt();
        EXPECT_TRUE(g_PackManager->Validate(&why)) << c.name << ": " << why;
    }
    // Removing the earlier pack unlinks its shadowed record, and the links, index and page maps
    // that remain must still agree.
    g_PackManager->RemovePack(a);
    EXPECT_TRUE(g_PackManager->Validate(&why)) << why;
}
