/*
 * Checks where text and array elements are stored as they grow. An empty GENSTRING has capacity 0,
 * a short text sits in a 512-unit block of a shared pool, and a longer one, or a text met by an
 * empty pool, moves to a heap buffer. The kHeapBuffer flag and the pool's object count tell which
 * one is in use. Because the pool is shared, counts are compared with an earlier reading, and the
 * test that drains it hands the blocks back.
 */
#include "core/text/GenString.h"
#include "core/memory/MemoryManager.h"

#include "ErrorCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;

TEST(GenString, ReserveTakesAPoolBlockThenHeapBuffers)
{
    GENSTRING s;
    EXPECT_EQ(s.CStr()[0], 0);
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Flags(), GENSTRING::kLengthValid);
    EXPECT_EQ(s.TokenCount(), 0);
    EXPECT_FALSE(s.TokensValid());

    s.Assign("keep me");
    const int before = NarrowTextPool().Objects();
    s.Reserve(512); // already 512 units: nothing happens
    EXPECT_EQ(s.Capacity(), 512u);
    EXPECT_FALSE(s.Flags() & GENSTRING::kHeapBuffer);
    EXPECT_TRUE(NarrowTextPool().Owns(s.CStr()));

    struct CASE {
        uint32_t units, capacity;
    };
    // Heap capacity is the request plus one unit, rounded up to a multiple of 1024: 1023 still
    // gives 1024, while 1024 needs 1025 and gives 2048.
    for (CASE c : {CASE{600, 1024}, CASE{1023, 1024}, CASE{1024, 2048}, CASE{5000, 5120}}) {
        SCOPED_TRACE(c.units);
        GENSTRING h;
        h.Assign("keep me");
        // Has the length worked out before Reserve, so the cleared kLengthValid below shows that
        // moving to the heap drops it and Length must count again.
        h.Length();
        const int held = NarrowTextPool().Objects();
        h.Reserve(c.units);
        EXPECT_EQ(h.Capacity(), c.capacity);
        EXPECT_TRUE(h.Flags() & GENSTRING::kHeapBuffer);
        EXPECT_FALSE(h.Flags() & GENSTRING::kLengthValid);
        EXPECT_STREQ(h.CStr(), "keep me");
        EXPECT_EQ(h.Length(), 7);
        EXPECT_EQ(NarrowTextPool().Objects(), held - 1); // the block went back
    }
    s.Reserve(600);
    EXPECT_STREQ(s.CStr(), "keep me");
    EXPECT_EQ(NarrowTextPool().Objects(), before - 1); // the block went back
    s.Release();
    EXPECT_EQ(s.CStr()[0], 0);
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Flags(), GENSTRING::kLengthValid);

    GENSTRINGW w;
    w.Reserve(100);
    EXPECT_EQ(w.Capacity(), 512u);
    EXPECT_TRUE(WideTextPool().Owns(w.CStr()));
    // Byte 0xE9 must become the single unit 0x00E9; a sign-extended char would give 0xFFE9.
    w.Assign("caf\xe9");
    EXPECT_EQ(std::u16string(w.CStr()), u"caf\u00e9");
    w.Assign(u"");
    EXPECT_EQ(w.Capacity(), 0u);
}

TEST(GenString, ExhaustedPoolFallsBackToTheHeap)
{
    ERRORCAPTURE errors;
    MEMORYMANAGER& pool = NarrowTextPool();
    std::vector<void*> held;
    while (void* b = pool.Alloc())
        held.push_back(b);
    EXPECT_EQ(pool.NumBlocks(), 32);
    // Discards what draining the pool logged, so that the next Take sees only the messages from
    // Assign.
    errors.Take();

    GENSTRING s;
    s.Assign("fallback");
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"Allocation of a new block failded", "Memory block allocation failed"}));
    EXPECT_TRUE(s.Flags() & GENSTRING::kHeapBuffer);
    EXPECT_EQ(s.Capacity(), 1024u);
    EXPECT_STREQ(s.CStr(), "fallback");

    for (void*& b : held)
        pool.Dealloc(b);
    s.Release(); // a heap buffer, not returned to the pool
    EXPECT_TRUE(errors.Take().empty());
}

TEST(GenString, FormatCutsAt16383)
{
    ERRORCAPTURE errors;
    GENSTRING s;
    s.Format("%d-%s", 42, "x");
    EXPECT_STREQ(s.CStr(), "42-x");
    EXPECT_TRUE(errors.Take().empty());

    // Of the 20000 characters 16383 stay, which leaves one of 16384 units for the terminator. The
    // capacity 17408 is 17 * 1024, the rounding Reserve gives a request for 16384.
    const std::string big(20000, 'b');
    s.Format("%s", big.c_str());
    EXPECT_EQ(s.Length(), 16383);
    EXPECT_EQ(s.Capacity(), 17408u);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "ERROR!! - Tried to write more than 16384 chars to a string, it was truncated!"});
    s.Format("%s", std::string(16383, 'c').c_str()); // fits exactly
    EXPECT_EQ(s.Length(), 16383);
    EXPECT_TRUE(errors.Take().empty());
}

TEST(GenString, AssignCopyAndTokens)
{
    GENSTRING s;
    s.Assign("hello world");
    s.Assign(s.CStr() + 6); // a text inside its own buffer
    EXPECT_STREQ(s.CStr(), "world");
    const std::string longText(3000, 'L');
    s.Assign(longText.c_str());
    // Source and destination share one buffer, so it must not be freed or overwritten before the
    // last 10 characters are read.
    s.Assign(s.CStr() + 2990); // and when the buffer is a heap one
    EXPECT_EQ(std::string(s.CStr()), std::string(10, 'L'));

    GENSTRING copy(s);
    EXPECT_STREQ(copy.CStr(), s.CStr());
    EXPECT_NE(copy.CStr(), s.CStr());

    GENSTRING t;
    t.Assign("ab cd");
    // Tokens are offsets into the text, each read up to the next zero; this zero ends "ab" and
    // leaves "cd" at offset 3.
    t.Text()[2] = 0;
    t.AddToken(0);
    t.AddToken(3);
    EXPECT_EQ(t.TokenCount(), 2);
    EXPECT_STREQ(t.GetToken(0), "ab");
    EXPECT_STREQ(t.GetToken(1), "cd");
    EXPECT_STREQ(t.GetToken(2), "");
    EXPECT_STREQ(t.GetToken(-1), "");
    t.Release();
    EXPECT_STREQ(t.GetToken(1), ""); // no text: nothing past the empty one
    t.ClearTokens();
    EXPECT_EQ(t.TokenCount(), 0);
}

TEST(SafeArrays, PoolBlockWhileItFitsThenHeap)
{
    MEMORYMANAGER pool(64, 4, 2);
    {
        SAFEARRAYS<uint32_t> a(&pool);
        // Sixteen 4-byte elements fill the 64-byte block exactly, so the move to the heap comes
        // with the seventeenth.
        for (uint32_t i = 0; i < 16; ++i)
            a.Add(i * 3);
        EXPECT_FALSE(a.OwnsHeapBuffer());
        EXPECT_EQ(pool.Objects(), 1);
        a.Add(99); // 17 elements do not fit a 64-byte block
        EXPECT_TRUE(a.OwnsHeapBuffer());
        EXPECT_EQ(pool.Objects(), 0);
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(a[i], i * 3);
        EXPECT_EQ(a[16], 99u);
        a.Release();
        EXPECT_EQ(a.Size(), 0u);
        // After Release the array starts from the pool again; leaving the scope returns that
        // block, hence the final count of 0.
        a.Add(1);
        EXPECT_EQ(pool.Objects(), 1);
    }
    EXPECT_EQ(pool.Objects(), 0);
}
