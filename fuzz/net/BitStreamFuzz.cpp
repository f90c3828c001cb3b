// Bytes become a stream of a chosen bit length and a list of reads over it: every read either
// succeeds inside the written bits or fails without moving the read position.
#include "Scene/net/BitStream.h"
#include "core/base/ErrorLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vossik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (ERRORLOG::SetTestHook([](const char*) {}), true);
    (void)quiet;
    if (size < 3)
        return 0;
    // Byte 0: how many of the payload's bits count; byte 1: where the read list starts.
    const size_t split = 2 + data[1] % (size - 1);
    const uint8_t* payload = data + 2;
    const size_t payloadSize = split - 2;
    NETMSG source(payload, uint32_t(payloadSize), 0.0f);
    if (source.bitsUsed > 0)
        source.bitsUsed -= data[0] % 8 < source.bitsUsed ? data[0] % 8 : 0;
    NETMSG view;
    view.InitReadView(source);
    // Also a written copy, so both views and owned streams are read.
    BITSTREAM written;
    written.WriteBits(payload, uint32_t(payloadSize * 8));
    BITSTREAM* streams[2] = {&view, &written};
    for (size_t at = split; at < size; ++at) {
        BITSTREAM& s = *streams[data[at] >> 7];
        const uint32_t before = s.readOffset;
        const uint32_t left = s.BitsLeft();
        bool ok = false;
        uint32_t need = 0;
        switch (data[at] % 9) {
        case 0: {
            uint8_t out[9];
            need = (data[at] >> 3) % 65;
            ok = s.ReadBits(out, need);
            break;
        }
        case 1: { bool b; need = 1; ok = s.ReadBool(b); break; }
        case 2: { uint8_t v; need = 8; ok = s.ReadUInt8(v); break; }
        case 3: { uint16_t v; need = 16; ok = s.ReadUInt16(v); break; }
        case 4: { int32_t v; need = 32; ok = s.ReadInt32(v); break; }
        case 5: { float v; need = 32; ok = s.ReadFloat(v); break; }
        case 6: { VECTOR3 v; need = 96; ok = s.ReadVector3(v); break; }
        case 7: { SAFEID v; need = 64; ok = s.ReadSafeId(v); break; }
        default: {
            float x, y, z, w;
            ok = s.ReadCompressedQuaternion(x, y, z, w);
            if (ok && !(x * x + y * y + z * z + w * w < 4.0f))
                std::abort();
            continue;
        }
        }
        if (ok != (need <= left) || (ok ? s.readOffset != before + need : s.readOffset != before))
            std::abort();
    }
    return 0;
}
