// vossik-tool netvar: the packed bytes of the game actors' replicated values, and back.
#include "ToolCommand.h"

#include "game/destructibles/GameNetVar.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// Packs numbers into the bytes the game actors replicate and prints them as hex, or turns such
// bytes back into numbers. Run checks the direction, the kind, the argument count from PackArgs or
// UnpackArgs, and then the values themselves. Pack and Unpack rely on that order: they index their
// vectors with no size check of their own and treat whatever is neither position nor yaw as life.
constexpr const char* kUsage = "vossik-tool netvar: usage: netvar pack position X Y Z | pack yaw DEG | "
                               "pack life LIFE MAX SPEED | unpack position|yaw|life HEX...";

// Succeeds only when std::from_chars consumes the whole text, so "1.5" passes while "1.5x", "+1"
// and an empty argument are refused.
bool ParseFloat(const std::string& text, float& out)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// Takes one or two hex digits without a prefix: "ff" gives 255, "0x" stops at the x and "0ff" is
// too long. out is written only on success.
bool ParseByte(const std::string& text, uint8_t& out)
{
    unsigned v = 0;
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v, 16);
    if (r.ec != std::errc() || r.ptr != end || text.size() > 2 || v > 255)
        return false;
    out = uint8_t(v);
    return true;
}

// The argument count each kind takes: values to pack, bytes to unpack.
size_t PackArgs(const std::string& kind)
{
    // Zero marks an unknown kind; Run tests for it before comparing counts.
    return kind == "position" ? 3 : kind == "yaw" ? 1 : kind == "life" ? 3 : 0;
}
size_t UnpackArgs(const std::string& kind)
{
    // A position is three 16-bit values, hence six bytes; life takes one byte for the life and one
    // for the speed.
    return kind == "position" ? 6 : kind == "yaw" ? 1 : kind == "life" ? 2 : 0;
}

int Fail(const char* what)
{
    std::fprintf(stderr, "vossik-tool netvar: %s\n", what);
    return 1;
}

void PrintBytes(const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        std::printf(i ? " %02x" : "%02x", unsigned(bytes[i]));
    std::printf("\n");
}

int Pack(const std::string& kind, const std::vector<float>& v)
{
    if (kind == "position") {
        const PACKEDPOSITION p = PackPosition(VECTOR3(v[0], v[1], v[2]));
        std::vector<uint8_t> out;
        // Low byte first, whatever the host's byte order. Going through uint16_t keeps sign bits
        // out of the shift: -2 becomes 0xfffe and prints as "fe ff".
        for (int16_t s : p.s) {
            out.push_back(uint8_t(uint16_t(s) & 0xFF));
            out.push_back(uint8_t(uint16_t(s) >> 8));
        }
        PrintBytes(out);
    } else if (kind == "yaw") {
        PrintBytes({PackYaw(v[0])});
    } else {
        const LIFESPEED l = PackLifeSpeed(v[0], v[1], v[2]);
        PrintBytes({l.life, l.speed});
    }
    return 0;
}

int Unpack(const std::string& kind, const std::vector<uint8_t>& b)
{
    if (kind == "position") {
        // Joins the pairs low byte first, the reverse of Pack: fe ff gives 0xfffe, which the cast
        // to int16_t turns back into -2.
        PACKEDPOSITION p;
        for (int i = 0; i < 3; ++i)
            p.s[i] = int16_t(uint16_t(b[2 * i] | (b[2 * i + 1] << 8)));
        const VECTOR3 v = UnpackPosition(p);
        std::printf("%.6g %.6g %.6g\n", double(v.x), double(v.y), double(v.z));
    } else if (kind == "yaw") {
        std::printf("%.6g\n", double(UnpackYaw(b[0])));
    } else {
        // Life as the fraction of the maximum.
        std::printf("%.6g %.6g\n", double(UnpackLife(b[0], 1.0f)), double(UnpackSpeed(b[1])));
    }
    return 0;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() < 2 || (args[0] != "pack" && args[0] != "unpack"))
        return Fail(kUsage);
    const std::string& kind = args[1];
    const bool pack = args[0] == "pack";
    const size_t want = pack ? PackArgs(kind) : UnpackArgs(kind);
    if (want == 0)
        return Fail(("unknown kind " + kind).c_str());
    // The subtraction cannot wrap, since fewer than two arguments were refused above.
    if (args.size() - 2 != want)
        return Fail(("netvar " + args[0] + " " + kind + " takes " + std::to_string(want) + " values").c_str());
    if (pack) {
        std::vector<float> v(want);
        for (size_t i = 0; i < want; ++i)
            if (!ParseFloat(args[2 + i], v[i]))
                return Fail(("not a number: " + args[2 + i]).c_str());
        return Pack(kind, v);
    }
    std::vector<uint8_t> b(want);
    for (size_t i = 0; i < want; ++i)
        if (!ParseByte(args[2 + i], b[i]))
            return Fail(("not a hex byte: " + args[2 + i]).c_str());
    return Unpack(kind, b);
}

TOOLCOMMAND g_netvarCommand("netvar", "pack position X Y Z | pack yaw DEG | pack life LIFE MAX SPEED | unpack KIND HEX...",
                            Run);

} // namespace
