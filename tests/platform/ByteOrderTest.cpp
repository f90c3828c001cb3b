/*
 * Writes values into a byte buffer and reads them back in the same order of calls and the same
 * byte order, so both sides must agree on each width. Fixed byte patterns pin the layout itself,
 * which a round trip alone cannot show. The last test covers reads beyond the data.
 */
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

using namespace vossik;

TEST(ByteOrder, RoundTripsEveryWidthInBothOrders)
{
    for (Endian order : {Endian::Little, Endian::Big}) {
        BYTEWRITER w(order);
        w.WriteU8(0xAB);
        w.WriteU16(0x1234);
        w.WriteI32(-123456789);
        w.WriteU64(0x0102030405060708ull);
        w.WriteFloat(-2.5f);
        w.WriteDouble(3.141592653589793);
        BYTEREADER r(w.Bytes().data(), w.Bytes().size(), order);
        uint8_t a; uint16_t b; int32_t c; uint64_t d; float e; double f;
        ASSERT_TRUE(r.ReadU8(a) && r.ReadU16(b) && r.ReadI32(c) && r.ReadU64(d) && r.ReadFloat(e) && r.ReadDouble(f));
        EXPECT_EQ(a, 0xAB);
        EXPECT_EQ(b, 0x1234);
        EXPECT_EQ(c, -123456789);
        EXPECT_EQ(d, 0x0102030405060708ull);
        EXPECT_EQ(e, -2.5f);
        EXPECT_EQ(f, 3.141592653589793);
        EXPECT_EQ(r.Remaining(), 0u);
    }
}

TEST(ByteOrder, FloatOneBigEndianBytes)
{
    BYTEWRITER w(Endian::Big);
    w.WriteFloat(1.0f);
    // 1.0f has the IEEE 754 bits 0x3F800000, so big endian puts 0x3F first.
    EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0x3F, 0x80, 0x00, 0x00}));
    BYTEWRITER l(Endian::Little);
    l.WriteU32(0x11223344);
    EXPECT_EQ(l.Bytes(), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

TEST(ByteOrder, ReadPastTheEndFailsAndSticks)
{
    const uint8_t data[3] = {1, 2, 3};
    BYTEREADER r(data, sizeof data);
    // The non-zero start shows that the failed read itself writes 0 into the output.
    uint32_t v = 77;
    EXPECT_FALSE(r.ReadU32(v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(r.Failed());
    uint8_t b = 9;
    EXPECT_FALSE(r.ReadU8(b)); // a failed reader stays failed
    EXPECT_EQ(r.Position(), 0u);

    BYTEREADER empty(nullptr, 0);
    double d;
    EXPECT_FALSE(empty.ReadDouble(d));
    EXPECT_FALSE(BYTEREADER(data, 3).Skip(4));
}
