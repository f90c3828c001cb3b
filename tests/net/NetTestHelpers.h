#pragma once
// Reading packets back in tests: the messages a packet carries, and the Python packer.
#include "../ShellCommand.h"

#include "core/objects/SafeId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vossik_test {

// A handle as the Python packer's "sid" field writes it.
inline std::string Sid(const vossik::SAFEID& id)
{
    return "sid " + std::to_string(id.serial) + " " + std::to_string(id.index) + " " + std::to_string(id.type);
}

// The messages of one packet (type byte first), cut by their length prefixes.
inline std::vector<std::vector<uint8_t>> MessagesOf(const std::vector<uint8_t>& packet)
{
    std::vector<std::vector<uint8_t>> out;
    size_t at = 5;
    while (at < packet.size()) {
        const uint8_t b0 = packet[at];
        size_t length = b0, prefix = 1;
        if ((b0 & 0xC0) == 0x80) {
            length = size_t(b0 & 0x3F) << 8 | packet[at + 1];
            prefix = 2;
        } else if ((b0 & 0xC0) == 0xC0) {
            length = size_t(b0 & 0x3F) << 16 | size_t(packet[at + 1]) << 8 | packet[at + 2];
            prefix = 3;
        }
        at += prefix;
        out.emplace_back(packet.begin() + long(at), packet.begin() + long(at + length));
        at += length;
    }
    return out;
}

// Every message of the given type in a list of packets.
inline std::vector<std::vector<uint8_t>> MessagesOfType(const std::vector<std::vector<uint8_t>>& packets, uint8_t type)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& p : packets)
        for (auto& m : MessagesOf(p))
            if (!m.empty() && m[0] == type)
                out.push_back(m);
    return out;
}

// The bytes the Python packer makes of one operation sequence (see bitstream_oracle.py).
inline std::vector<uint8_t> PythonPack(const std::string& sequence)
{
    const testshell::SHELLRESULT r = testshell::Run("echo '" + sequence + "' | /usr/bin/python3 " +
                                                    std::string(VOSSIK_SOURCE_DIR) + "/tests/net/bitstream_oracle.py");
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < r.out.size() && r.out[i] != '\n'; i += 2)
        out.push_back(uint8_t(std::stoi(r.out.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace vossik_test
