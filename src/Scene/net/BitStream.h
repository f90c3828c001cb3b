#pragma once
#include "core/objects/SafeId.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// A growable bit buffer, the body of every network message. Bits fill each byte from the most
// significant bit down; a value of several bytes goes byte by byte, low byte first, so the wire
// form is the same on every host. Bits at or past bitsUsed in the last partly written byte are
// always 0: a write that starts on a byte boundary stores whole bytes, one inside a byte ORs into
// it. The first 2048 bytes live inline; past them the stream moves to the heap and doubles its
// capacity on every growth. A view (ownsData 0) reads another stream's bytes and never frees them.
// Main thread only.
class BITSTREAM {
public:
    static constexpr uint32_t kInlineBytes = 2048;
    static constexpr uint32_t kInlineBits = kInlineBytes * 8;

    BITSTREAM() = default;
    BITSTREAM(const BITSTREAM&) = delete;
    BITSTREAM& operator=(const BITSTREAM&) = delete;
    ~BITSTREAM();

    // Makes room for n more bits; false (reported) when the heap refuses, and nothing is written.
    bool ReserveBits(uint32_t n);
    // n bits from the source bytes in order; a last partial byte supplies its low n mod 8 bits.
    void WriteBits(const void* source, uint32_t n);
    void WriteBool(bool b);
    void WriteUInt8(uint8_t v);
    void WriteUInt16(uint16_t v);
    void WriteInt16(int16_t v) { WriteUInt16(uint16_t(v)); }
    void WriteUInt32(uint32_t v);
    void WriteInt32(int32_t v) { WriteUInt32(uint32_t(v)); }
    void WriteFloat(float f);
    void WriteVector3(const VECTOR3& v);
    void WriteSafeId(SAFEID id) { WriteSafeIdRef(id); }
    void WriteSafeIdRef(const SAFEID& id);
    // Four sign bits, then |y|, |z|, |w| x 65535 as 16-bit values; x is rebuilt by the reader.
    void WriteCompressedQuaternion(float x, float y, float z, float w);

    // False, with the destination zeroed and readOffset kept, when fewer than n bits are left.
    // A last partial byte comes out right-aligned.
    bool ReadBits(void* destination, uint32_t n);
    // False and out unchanged when no bit is left.
    bool ReadBool(bool& out);
    // The multi-byte reads mirror the writes, low byte first; false and zero when the stream
    // runs out.
    bool ReadUInt8(uint8_t& out);
    bool ReadUInt16(uint16_t& out);
    bool ReadInt16(int16_t& out);
    bool ReadUInt32(uint32_t& out);
    bool ReadInt32(int32_t& out);
    bool ReadFloat(float& out);
    bool ReadVector3(VECTOR3& out);
    bool ReadSafeId(SAFEID& out);
    // False, outputs untouched, when the last of the three values cannot be read.
    bool ReadCompressedQuaternion(float& x, float& y, float& z, float& w);

    uint32_t ByteCount() const { return (bitsUsed + 7) / 8; }
    uint32_t BitsLeft() const { return bitsUsed > readOffset ? bitsUsed - readOffset : 0; }
    bool OnHeap() const { return data != inlineBuffer; }
    const uint8_t* Data() const { return data; }

    uint32_t bitsUsed = 0;
    uint32_t bitsAllocated = kInlineBits;
    uint32_t readOffset = 0;
    uint8_t* data = inlineBuffer;
    uint8_t ownsData = 1;
    // Not cleared: every byte is stored whole before any bit is ORed into it, and reads stay
    // below bitsUsed, so a message costs no 2 KB clear.
    uint8_t inlineBuffer[kInlineBytes];

protected:
    // Frees a heap block this stream owns and points back at the inline bytes.
    void ReleaseStorage();
};

// One network message: a bit stream whose first byte is the message type, plus optional extra
// bytes that travel behind the bits. Composed on the sender's stack; a received message is a
// read view (InitReadView) over the packet's bytes, whose time is the packet's send time.
class NETMSG : public BITSTREAM {
public:
    // An empty stream holding only its type byte.
    explicit NETMSG(uint8_t type = 0);
    // A read-only source over bytes someone else owns: bitsUsed = 8 x count, the packet time given.
    NETMSG(const uint8_t* bytes, uint32_t count, float time);

    // Back to only the type byte; a heap buffer is kept.
    void Reset();
    // This record becomes a view of the source's bytes (rounded up to whole bytes) from the
    // source's read position; one byte is read off the front and becomes the view's type.
    void InitReadView(const NETMSG& source);

    uint8_t Type() const { return type; }
    float PacketTime() const { return time; }

    uint8_t type = 0;             // composing: the type written first; view: the byte read off the front
    float time = 0.0f;            // received: the packet's send time (the sender's session clock)
    const uint8_t* extraData = nullptr; // composing: bytes appended behind the bits, not owned
    uint32_t extraSize = 0;
};

} // namespace vossik
