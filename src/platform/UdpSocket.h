#pragma once
// A non-blocking IPv4 datagram socket: the one door the network transport has to the operating
// system. Addresses and ports are in host byte order. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vossik {

struct UDPADDRESS {
    uint32_t ip = 0;   // host order; 0x7F000001 is 127.0.0.1
    uint16_t port = 0; // host order
    bool operator==(const UDPADDRESS& o) const { return ip == o.ip && port == o.port; }
    bool operator!=(const UDPADDRESS& o) const { return !(*this == o); }
    bool operator<(const UDPADDRESS& o) const { return ip != o.ip ? ip < o.ip : port < o.port; }
};

inline constexpr uint32_t kUdpLoopback = 0x7F000001;
inline constexpr uint32_t kUdpBroadcast = 0xFFFFFFFF;

// "a.b.c.d:port", "a.b.c.d" (the default port), "broadcast" or "broadcast:port"; the port 1..65535 in
// decimal digits. False for anything else, leaving out unchanged.
bool ParseUdpAddress(const std::string& text, uint16_t defaultPort, UDPADDRESS& out);
std::string UdpAddressText(const UDPADDRESS& address);

class UDPSOCKET {
public:
    UDPSOCKET() = default;
    UDPSOCKET(const UDPSOCKET&) = delete;
    UDPSOCKET& operator=(const UDPSOCKET&) = delete;
    ~UDPSOCKET();

    // Binds to the address (port 0: one the system picks), non-blocking, closed on exec,
    // broadcasts allowed.
    // False when the socket cannot be made or bound; Error() then says why.
    bool Open(uint32_t ip, uint16_t port);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // The bound address as the system reports it (the port picked for port 0).
    UDPADDRESS LocalAddress() const;
    // False when the datagram was not handed to the system (a full buffer counts as sent and
    // lost, as datagrams may be): a closed socket or a bad address, which the caller reports.
    bool SendTo(const UDPADDRESS& to, const uint8_t* bytes, size_t count);
    // The next waiting datagram: its size, 0 when none waits, -1 on an error. A datagram longer
    // than the capacity is cut to it.
    long ReceiveFrom(UDPADDRESS& from, uint8_t* buffer, size_t capacity);
    // One slot of a batch read: the caller's buffer, filled with a datagram and its sender.
    struct SLOT {
        uint8_t* bytes = nullptr;
        size_t capacity = 0;
        size_t size = 0; // set by the read; a datagram longer than the capacity is cut to it
        UDPADDRESS from;
    };
    // Up to count (at most 64) waiting datagrams in one system call: how many were read, 0 when none
    // waits, -1 on an error.
    int ReceiveBatch(SLOT* slots, int count);
    // Asks for a receive buffer of the size (beyond the system's usual cap where the process may);
    // the size the system gives, which it may have capped.
    int WidenReceiveBuffer(int bytes);

    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_error;
};

} // namespace vossik
