/*
 * Checks the allocator behind the small core classes: one pool per object size, with a live count
 * per class and per pool. Objects come from plain new and delete, which the pool_allocated base
 * routes to the pool. The counts decide when memory may be released, so the tests also inject
 * allocation failures and break the counts on purpose. The tests share the pools and expect no
 * pooled object to be live when they start, so each one has to delete what it makes.
 */
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreKeyframe.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/base/SkelPoolAllocated.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
// Two classes of one size share a pool; a third of another size does not.
struct SameSizeA : Skel::pool_allocated<SameSizeA> {
    double a[5];
};
struct SameSizeB : Skel::pool_allocated<SameSizeB> {
    double b[5];
};
struct OtherSize : Skel::pool_allocated<OtherSize> {
    double c[9];
};
} // namespace

TEST(SkelPool, PoolsAreKeyedBySizeAndCountLiveObjects)
{
    static_assert(sizeof(SameSizeA) == sizeof(SameSizeB));
    auto* a = new SameSizeA;
    auto* b = new SameSizeB;
    auto* c = new OtherSize;
    EXPECT_EQ(SameSizeA::LiveCount(), 1);
    EXPECT_EQ(SameSizeB::LiveCount(), 1);
    // The pool counts both a and b because their sizes match, while each class still counts only
    // its own object.
    EXPECT_EQ(SameSizeA::PoolLiveCount(), 2);
    EXPECT_EQ(OtherSize::PoolLiveCount(), 1);
    EXPECT_EQ(Skel::LiveObjectCount(), 3);
    delete a;
    delete b;
    delete c;
    EXPECT_EQ(SameSizeA::PoolLiveCount(), 0);
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

TEST(SkelPool, FailedAllocationGivesNullAndConstructsNothing)
{
    // Lets one allocation through and fails the next two, whatever their class. The fourth must
    // succeed again without a reset.
    Skel::FailAllocations(1, 2);
    auto* first = new SkelCoreKeyframe;
    auto* second = new SkelCoreKeyframe;
    auto* third = new SkelCoreTrack;
    auto* fourth = new SkelCoreTrack;
    EXPECT_NE(first, nullptr);
    // The class's operator new is non-throwing, so a new expression that gets null skips the
    // constructor and yields null; a caller has to test the pointer.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(third, nullptr);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->GetCoreBoneId(), -1);
    EXPECT_EQ(SkelCoreKeyframe::LiveCount(), 1);
    EXPECT_EQ(SkelCoreTrack::LiveCount(), 1);
    delete first;
    delete fourth;
    EXPECT_EQ(Skel::LiveObjectCount(), 0);
}

TEST(SkelPool, TrimOnlyWhenNothingIsLive)
{
    std::vector<SkelCoreBone*> bones;
    for (int i = 0; i < 100; ++i)
        bones.push_back(new SkelCoreBone("bone" + std::to_string(i)));
    for (int i = 0; i < 50; ++i) {
        // Deleting from the back keeps bones[i] named "bone" + i for the check after the refused
        // release.
        delete bones.back();
        bones.pop_back();
    }
    // Fifty bones still live in the pool, so a release here would leave them dangling; the names
    // are read back to show that their storage is untouched.
    EXPECT_FALSE(SkelCoreBone::ReleaseMemory());
    for (size_t i = 0; i < bones.size(); ++i)
        EXPECT_EQ(bones[i]->GetName(), "bone" + std::to_string(i));
    for (SkelCoreBone* bone : bones)
        delete bone;
    EXPECT_TRUE(SkelCoreBone::ReleaseMemory());
    auto* again = new SkelCoreBone("again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetName(), "again");
    delete again;
    // Vertex records live in vectors, so their pool never has anything to give back.
    EXPECT_FALSE(SkelCoreSubmesh::Vertex::ReleaseMemory());
}

#if defined(SKEL_POOL_ASAN)
TEST(SkelPoolDeathTest, FreedChunkIsPoisonedPastTheFreeListLink)
{
    // The address is taken while the object is live, and the volatile read keeps the compiler from
    // dropping the access. The statement runs in a child process, so its crash does not end the
    // test run.
    EXPECT_DEATH(
        {
            auto* key = new SkelCoreKeyframe;
            const volatile float* y = &key->GetTranslation().y;
            delete key;
            volatile float read = *y;
            (void)read;
        },
        "use-after-poison");
}
#endif

// A pool's counts, broken by hand each way, fail its Validate; put back, they pass again.
TEST(SkelPool, ValidateFindsCountsThatDisagree)
{
    using Pool = Skel::SizePool<sizeof(SameSizeA)>;
    // The pool links these entries into its list and keeps them after the test ends, so they need
    // static storage. The static initializer adds them once even if the test is repeated in one
    // process, since a second insertion would corrupt the list.
    static long counted[2] = {0, 0};
    static Skel::PoolClass entries[2] = {{&counted[0], nullptr}, {&counted[1], nullptr}};
    static const bool entered = (Pool::AddClass(&entries[0]), Pool::AddClass(&entries[1]), true);
    (void)entered;
    struct BREAK {
        const char* name;
        std::function<void()> apply, mend;
    };
    Skel::PoolClass* const kept = entries[0].next;
    // In the second break the two counts still sum to 0, so comparing the total with the pool is
    // not enough and the negative count itself must be noticed. In the third, Validate must detect
    // the loop instead of following it forever.
    const BREAK breaks[] = {
        {"a class counts an object the pool never gave out", [] { counted[0] = 1; }, [] { counted[0] = 0; }},
        {"one class counts another's object",
         [] { counted[0] = 1; counted[1] = -1; }, [] { counted[0] = 0; counted[1] = 0; }},
        {"the class list runs in a circle", [] { entries[0].next = &entries[1]; },
         [kept] { entries[0].next = kept; }},
    };
    auto* a = new SameSizeA;
    auto* b = new SameSizeB;
    EXPECT_TRUE(Pool::Validate());
    for (const BREAK& k : breaks) {
        SCOPED_TRACE(k.name);
        k.apply();
        EXPECT_FALSE(Pool::Validate());
        // EXPECT does not leave the loop, so the mend runs even after a failed check and the next
        // break starts from sound counts.
        k.mend();
        EXPECT_TRUE(Pool::Validate());
    }
    delete a;
    delete b;
    EXPECT_TRUE(Pool::Validate());
}
