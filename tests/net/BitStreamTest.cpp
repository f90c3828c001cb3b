// The bit stream and the message record: byte layout of every field kind, growth to the heap,
// failed reads, quaternion compression, and a Python packer as oracle for mixed sequences.
#include "../ShellCommand.h"
#include "../core/ErrorCapture.h"
#include "Scene/net/BitStream.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vossik_test {
namespace {

using namespace vossik;

// Copies the written bytes, including a last one that is only partly filled.
std::vector<uint8_t> Bytes(const BITSTREAM& s) { return {s.Data(), s.Data() + s.ByteCount()}; }

struct BYTECASE {
    const char* name;
    std::function<void(BITSTREAM&)> write;
    std::vector<uint8_t> bytes;
    // Checked apart from the bytes, because padding hides the length: 3 and 4 bits can both end as
    // 0xA0.
    uint32_t bits;
};

// Multi-byte values go out low byte first, and each byte goes out from its top bit with no
// alignment. A bool followed by 0xFF is therefore nine ones: 0xFF, then 0x80 with seven unused
// bits.
TEST(BitStream, FieldsPackMostSignificantBitFirstLowByteFirst)
{
    const BYTECASE cases[] = {
        {"bool then byte", [](BITSTREAM& s) { s.WriteBool(true), s.WriteUInt8(0xFF); }, {0xFF, 0x80}, 9},
        {"16-bit at a byte boundary", [](BITSTREAM& s) { s.WriteUInt16(0x1234); }, {0x34, 0x12}, 16},
        {"float 1.0", [](BITSTREAM& s) { s.WriteFloat(1.0f); }, {0x00, 0x00, 0x80, 0x3F}, 32},
        {"false inside a byte writes nothing",
         [](BITSTREAM& s) { s.WriteBool(true), s.WriteBool(false), s.WriteBool(true); }, {0xA0}, 3},
        {"16-bit at offset 3", [](BITSTREAM& s) { s.WriteBool(true), s.WriteBool(true), s.WriteBool(true), s.WriteUInt16(0xFFFF); },
         {0xFF, 0xFF, 0xE0}, 19},
        {"safe id", [](BITSTREAM& s) { s.WriteSafeId(SAFEID(0x01020304, 0x0506, 11)); },
         {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x0B, 0x00}, 64},
        {"vector", [](BITSTREAM& s) { s.WriteVector3(VECTOR3(1.0f, -2.0f, 0.0f)); },
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0}, 96},
        {"partial source byte is right-aligned",
         [](BITSTREAM& s) {
             const uint8_t v = 0x05; // 101
             // The low three bits of the source are sent, highest first, giving 1010 0000. Taking
             // the top three bits instead would send 000.
             s.WriteBits(&v, 3);
         },
         {0xA0}, 3},
        {"zero bits write nothing", [](BITSTREAM& s) { s.WriteBits("x", 0); }, {}, 0},
    };
    for (const BYTECASE& c : cases) {
        SCOPED_TRACE(c.name);
        BITSTREAM s;
        c.write(s);
        EXPECT_EQ(Bytes(s), c.bytes);
        EXPECT_EQ(s.bitsUsed, c.bits);
    }
}

TEST(BitStream, MessagesStartWithTheirTypeAndGrowToTheHeap)
{
    // The constructor already writes the type as the first 8 bits, so an otherwise empty message
    // has one byte.
    NETMSG five(5);
    EXPECT_EQ(Bytes(five), std::vector<uint8_t>{0x05});
    EXPECT_EQ(five.bitsUsed, 8u);
    EXPECT_FALSE(five.OnHeap());

    NETMSG big(7);
    for (int i = 0; i < 2048; ++i)
        big.WriteUInt8(uint8_t(i));
    // 8 bits of type plus 2048 * 8 bits of data. The allocation checked below is twice this
    // figure.
    EXPECT_EQ(big.bitsUsed, 16392u);
    EXPECT_TRUE(big.OnHeap());
    EXPECT_EQ(big.bitsAllocated, 32784u);
    EXPECT_EQ(big.Data()[0], 7);
    // The type byte shifts the data by one, so index 2048 holds the value written for i = 2047.
    EXPECT_EQ(big.Data()[2048], uint8_t(2047));

    const uint8_t* heap = big.Data();
    // Reset drops the contents but writes the type again and keeps the grown buffer, so the
    // pointer and capacity must not change.
    big.Reset();
    EXPECT_EQ(Bytes(big), std::vector<uint8_t>{0x07});
    EXPECT_TRUE(big.OnHeap());
    EXPECT_EQ(big.Data(), heap);
    EXPECT_EQ(big.bitsAllocated, 32784u);
}

TEST(BitStream, ReadsPastTheEndFailAndKeepTheOffset)
{
    BITSTREAM s;
    s.WriteUInt8(0xAB);
    s.WriteBool(true);
    s.WriteBool(false);
    uint8_t b = 0;
    // The stream holds ten bits, 10101011 then 1 and 0. Reading three gives 101, stored
    // right-aligned as 5, and leaves seven.
    ASSERT_TRUE(s.ReadBits(&b, 3));
    EXPECT_EQ(b, 0x05);
    EXPECT_EQ(s.BitsLeft(), 7u);
    b = 0x55;
    // A failed ReadBits does not move the offset, but it does clear the destination: 0x55 becomes
    // 0.
    EXPECT_FALSE(s.ReadBits(&b, 8));
    EXPECT_EQ(s.readOffset, 3u);
    EXPECT_EQ(b, 0);
    uint16_t w = 1;
    EXPECT_FALSE(s.ReadUInt16(w));
    EXPECT_EQ(s.readOffset, 3u);
    uint8_t rest = 0;
    ASSERT_TRUE(s.ReadBits(&rest, 7));
    EXPECT_EQ(rest, 0x2E); // the last five bits of 0xAB, then 1, 0
    bool flag = true;
    EXPECT_FALSE(s.ReadBool(flag));
    // Unlike ReadBits, a failed ReadBool leaves its output alone.
    EXPECT_TRUE(flag);
    // Asking for zero bits succeeds even at the end of the stream.
    EXPECT_TRUE(s.ReadBits(&rest, 0));
}

TEST(BitStream, ReceivedViewsReadWholeBytesAndTakeTheType)
{
    NETMSG m(9);
    m.WriteBool(true);
    m.time = 2.5f;
    NETMSG view;
    // The view does not own its data (ownsData is 0), so the source message has to outlive it.
    view.InitReadView(m);
    EXPECT_EQ(view.Type(), 9);
    EXPECT_EQ(view.PacketTime(), 2.5f);
    // The message used 9 bits, but the view counts whole bytes and sees 16. The type has already
    // been consumed, so the next read gets the bool and the seven after it are zero padding.
    EXPECT_EQ(view.bitsUsed, 16u);
    EXPECT_EQ(view.ownsData, 0);
    bool bit = false;
    ASSERT_TRUE(view.ReadBool(bit));
    EXPECT_TRUE(bit);
    uint8_t pad = 0xFF;
    ASSERT_TRUE(view.ReadBits(&pad, 7));
    EXPECT_EQ(pad, 0);
}

// The format takes 52 bits: a four-bit group whose top bit is the sign of x, then y, z and w in 16
// bits each. The magnitude of x is rebuilt as the root of 1 minus the other squares. A value of
// 0.5 scales to 32767.5 and is cut to 32767, or 0x7FFF, sent as FF 7F; with the leading 8 for a
// negative x this gives 8F F7 and so on.
TEST(BitStream, QuaternionsLoseXAndCarryItsSign)
{
    struct CASE {
        const char* name;
        float in[4];
        float out[4];
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"identity", {0, 0, 0, 1}, {0, 0, 0, 1}, {0x00, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0xF0}},
        {"x rebuilt from the others",
         {-0.5f, 0.5f, 0.5f, 0.5f},
         {-std::sqrt(1.0f - 3.0f * (32767.0f / 65535.0f) * (32767.0f / 65535.0f)), 32767.0f / 65535.0f,
          32767.0f / 65535.0f, 32767.0f / 65535.0f},
         {0x8F, 0xF7, 0xFF, 0xF7, 0xFF, 0xF7, 0xF0}},
        {"squares above 1 give x = 0 with its sign", {-0.0001f, 0.0f, 0.8f, 0.8f}, {-0.0f, 0.0f, 52428.0f / 65535.0f, 52428.0f / 65535.0f}, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        BITSTREAM s;
        s.WriteCompressedQuaternion(c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_EQ(s.bitsUsed, 52u);
        if (!c.bytes.empty()) {
            EXPECT_EQ(Bytes(s), c.bytes);
        }
        float q[4] = {9, 9, 9, 9};
        ASSERT_TRUE(s.ReadCompressedQuaternion(q[0], q[1], q[2], q[3]));
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(q[i], c.out[i]) << i;
        // The float comparison treats -0 and 0 as equal, so the sign needs its own check. In the
        // last case 0.64 + 0.64 exceeds 1, x becomes 0 and only its sign survives.
        EXPECT_EQ(std::signbit(q[0]), std::signbit(c.out[0]));
    }
    BITSTREAM cut;
    cut.WriteCompressedQuaternion(0, 0, 0, 1);
    // One bit short of a full quaternion: the read must fail as a whole, without storing the
    // fields that were still complete.
    cut.bitsUsed = 51;
    float q[4] = {9, 9, 9, 9};
    EXPECT_FALSE(cut.ReadCompressedQuaternion(q[0], q[1], q[2], q[3]));
    EXPECT_EQ(q[0], 9.0f);
    EXPECT_EQ(q[3], 9.0f);
}

// One random operation: its oracle text, its writer and a check that reads it back.
struct OP {
    std::string text;
    // Both closures capture their values by copy, since they run long after the function that made
    // them has returned.
    std::function<void(BITSTREAM&)> write;
    std::function<bool(BITSTREAM&)> readBack;
};

// Three draws fill bits 17 to 31, 2 to 16 and 0 to 1, so they do not overlap. The shifts bind
// tighter than the xor.
uint32_t Random32() { return uint32_t(Random15()) << 17 ^ uint32_t(Random15()) << 2 ^ uint32_t(Random15() & 3); }

float RandomFloat()
{
    uint32_t u;
    do
        u = Random32();
    while ((u & 0x7F800000u) == 0x7F800000u); // no NaN or infinity: the oracle goes through a double
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Floats reach the oracle as the hex of their bits, so no decimal rounding can alter them.
std::string Hex(uint32_t u)
{
    char b[16];
    std::snprintf(b, sizeof b, "%x", u);
    return b;
}

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Picks one of nine field kinds. The text, the writer and the reader of an operation must describe
// the same value, because the text is all the oracle gets.
OP RandomOp()
{
    switch (Random15() % 9) {
    case 0: {
        const bool b = Random15() & 1;
        return {std::string("b ") + (b ? "1" : "0"), [=](BITSTREAM& s) { s.WriteBool(b); },
                [=](BITSTREAM& s) { bool v; return s.ReadBool(v) && v == b; }};
    }
    case 1: {
        const uint8_t v = uint8_t(Random15());
        return {"u8 " + std::to_string(v), [=](BITSTREAM& s) { s.WriteUInt8(v); },
                [=](BITSTREAM& s) { uint8_t r; return s.ReadUInt8(r) && r == v; }};
    }
    case 2: {
        const uint16_t v = uint16_t(Random32());
        return {"u16 " + std::to_string(v), [=](BITSTREAM& s) { s.WriteUInt16(v); },
                [=](BITSTREAM& s) { uint16_t r; return s.ReadUInt16(r) && r == v; }};
    }
    case 3: {
        const int16_t v = int16_t(Random32());
        return {"i16 " + std::to_string(v), [=](BITSTREAM& s) { s.WriteInt16(v); },
                [=](BITSTREAM& s) { int16_t r; return s.ReadInt16(r) && r == v; }};
    }
    case 4: {
        const int32_t v = int32_t(Random32());
        return {"i32 " + std::to_string(v), [=](BITSTREAM& s) { s.WriteInt32(v); },
                [=](BITSTREAM& s) { int32_t r; return s.ReadInt32(r) && r == v; }};
    }
    case 5: {
        const float f = RandomFloat();
        // Compared as bits, so that a zero coming back with the wrong sign is noticed.
        return {"f " + Hex(Bits(f)), [=](BITSTREAM& s) { s.WriteFloat(f); },
                [=](BITSTREAM& s) { float r; return s.ReadFloat(r) && Bits(r) == Bits(f); }};
    }
    case 6: {
        const SAFEID id{int32_t(Random32()), int16_t(Random32()), int16_t(Random32())};
        return {"sid " + std::to_string(id.serial) + " " + std::to_string(id.index) + " " + std::to_string(id.type),
                [=](BITSTREAM& s) { s.WriteSafeIdRef(id); },
                [=](BITSTREAM& s) { SAFEID r; return s.ReadSafeId(r) && r == id; }};
    }
    case 7: {
        const VECTOR3 v(RandomFloat(), RandomFloat(), RandomFloat());
        return {"v3 " + Hex(Bits(v.x)) + " " + Hex(Bits(v.y)) + " " + Hex(Bits(v.z)),
                [=](BITSTREAM& s) { s.WriteVector3(v); },
                [=](BITSTREAM& s) {
                    VECTOR3 r;
                    return s.ReadVector3(r) && Bits(r.x) == Bits(v.x) && Bits(r.y) == Bits(v.y) &&
                           Bits(r.z) == Bits(v.z);
                }};
    }
    default: {
        // From 0 to 39 bits, so up to five bytes, the last often partial.
        const uint32_t n = uint32_t(Random15() % 40);
        std::vector<uint8_t> src((n + 7) / 8);
        std::string hex;
        for (uint8_t& b : src) {
            b = uint8_t(Random15());
            char h[3];
            std::snprintf(h, sizeof h, "%02x", b);
            hex += h;
        }
        // For 11 bits the second byte is masked with 7. Left unmasked, its upper bits would not
        // come back and the comparison after reading would fail. With 0 bits the vector is empty,
        // but then this branch is not taken.
        if (n % 8)
            src.back() &= uint8_t((1u << (n % 8)) - 1); // only the low bits travel
        // An empty buffer is written as 00 so that the operation still has its third word.
        return {"bits " + std::to_string(n) + " " + (hex.empty() ? "00" : hex),
                [=](BITSTREAM& s) { s.WriteBits(src.data(), n); },
                [=](BITSTREAM& s) {
                    // One spare byte gives the read a real buffer even when there are no bits to
                    // store.
                    std::vector<uint8_t> r(src.size() + 1, 0xEE);
                    return s.ReadBits(r.data(), n) && std::equal(src.begin(), src.end(), r.begin());
                }};
    }
    }
}

TEST(BitStream, MixedSequencesMatchThePythonPacker)
{
    constexpr int kSequences = 10000;
    // A fixed seed makes a failing sequence number point at the same operations on the next run.
    SeedRandom(20261213);
    std::vector<std::vector<OP>> sequences(kSequences);
    const std::string input = std::string(VOSSIK_BINARY_DIR) + "/tests/bitstream_oracle_in.txt";
    {
        // The inner block closes the file at its end, which flushes it before the Python process
        // reads it.
        std::ofstream out(input);
        for (auto& seq : sequences) {
            // A run of bools first, so each sequence's later fields start at every bit offset.
            const int lead = Random15() % 8;
            for (int i = 0; i < lead; ++i) {
                const bool b = Random15() & 1;
                seq.push_back({std::string("b ") + (b ? "1" : "0"), [=](BITSTREAM& s) { s.WriteBool(b); },
                               [=](BITSTREAM& s) { bool v; return s.ReadBool(v) && v == b; }});
            }
            const int count = 1 + Random15() % 12;
            for (int i = 0; i < count; ++i)
                seq.push_back(RandomOp());
            // One line per sequence, its operations separated by semicolons; the oracle answers
            // with one line of hex for each, in the same order.
            for (size_t i = 0; i < seq.size(); ++i)
                out << (i ? ";" : "") << seq[i].text;
            out << "\n";
        }
    }
    const testshell::SHELLRESULT r = testshell::Run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) +
                                                    "/tests/net/bitstream_oracle.py < " + input);
    ASSERT_EQ(r.code, 0);
    std::istringstream lines(r.out);
    int checked = 0;
    for (auto& seq : sequences) {
        std::string expected;
        // Stops the test if the oracle produced fewer lines than there are sequences.
        ASSERT_TRUE(std::getline(lines, expected));
        BITSTREAM s;
        // The whole sequence is written before anything is read; the same stream then serves both
        // directions, as reading keeps its own offset.
        for (OP& op : seq)
            op.write(s);
        std::string got;
        for (uint8_t b : Bytes(s)) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", b);
            got += h;
        }
        ASSERT_EQ(got, expected) << "sequence " << checked;
        // Fields carry no tags, so they must be read in the order they were written.
        for (size_t i = 0; i < seq.size(); ++i)
            ASSERT_TRUE(seq[i].readBack(s)) << "sequence " << checked << " op " << seq[i].text;
        // Reading back must use up exactly the bits written; a reader that took too few would
        // leave some here.
        EXPECT_EQ(s.BitsLeft(), 0u);
        ++checked;
    }
    EXPECT_EQ(checked, kSequences);
}

} // namespace
} // namespace vossik_test
