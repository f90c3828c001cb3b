// A non-blocking IPv4 datagram socket and the parsing and printing of its addresses.
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vossik {

namespace {

// Addresses are kept in host byte order; the socket calls want network order.
sockaddr_in ToSockaddr(const UDPADDRESS& a)
{
    // Value-initialised, so the padding bytes of the structure are zero as well. For 0x7F000001,
    // htonl stores the bytes 7F 00 00 01 in memory whatever the processor's byte order.
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.ip);
    s.sin_port = htons(a.port);
    return s;
}

} // namespace

// Cuts the text at its last colon, checks the port first and then the host, and writes out only
// after both have passed.
bool ParseUdpAddress(const std::string& text, uint16_t defaultPort, UDPADDRESS& out)
{
    std::string host = text;
    uint32_t port = defaultPort;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        // Five digits give 99999 at most, so strtoul cannot overflow. The digit test also refuses
        // signs and blanks that strtoul would accept, as in "+80".
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        port = uint32_t(std::strtoul(digits.c_str(), nullptr, 10));
        // 65536 to 99999 get past the length test. Without this check the later cast to 16 bits
        // would turn 65536 into port 0.
        if (port == 0 || port > 65535)
            return false;
    }
    uint32_t ip = 0;
    if (host == "broadcast") {
        ip = kUdpBroadcast;
    } else {
        // inet_pton takes dotted decimal only: a host name is not looked up, and the empty host of
        // ":80" fails here.
        in_addr parsed{};
        if (inet_pton(AF_INET, host.c_str(), &parsed) != 1)
            return false;
        ip = ntohl(parsed.s_addr);
    }
    out.ip = ip;
    out.port = uint16_t(port);
    return true;
}

std::string UdpAddressText(const UDPADDRESS& a)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a.ip >> 24, (a.ip >> 16) & 0xFF, (a.ip >> 8) & 0xFF, a.ip & 0xFF,
                  unsigned(a.port));
    return text;
}

UDPSOCKET::~UDPSOCKET() { Close(); }

bool UDPSOCKET::Open(uint32_t ip, uint16_t port)
{
    // Reopening drops the earlier descriptor first, which would otherwise leak when m_fd is
    // overwritten.
    Close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Room for a burst of a frame's datagrams from three peers.
    const int buffer = 1 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const sockaddr_in local = ToSockaddr({ip, port});
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // The reason is taken before Close, because close may change errno.
        m_error = std::string("bind: ") + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

void UDPSOCKET::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // The -1 makes a second Close, or the destructor after one, do nothing; the system may already
    // have given the old number to another file.
    m_fd = -1;
}

UDPADDRESS UDPSOCKET::LocalAddress() const
{
    sockaddr_in s{};
    socklen_t length = sizeof s;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&s), &length) != 0)
        return {};
    return {ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)};
}

bool UDPSOCKET::SendTo(const UDPADDRESS& to, const uint8_t* bytes, size_t count)
{
    if (m_fd < 0)
        return false;
    const sockaddr_in s = ToSockaddr(to);
    for (;;) {
        const ssize_t sent = ::sendto(m_fd, bytes, count, 0, reinterpret_cast<const sockaddr*>(&s), sizeof s);
        // A datagram is sent whole or not at all, so there is no remainder to loop for.
        if (sent >= 0)
            return true;
        if (errno == EINTR)
            continue;
        // A full buffer or a refused port loses the datagram, as the network may.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED || errno == ENOBUFS;
    }
}

long UDPSOCKET::ReceiveFrom(UDPADDRESS& from, uint8_t* buffer, size_t capacity)
{
    if (m_fd < 0)
        return -1;
    for (;;) {
        sockaddr_in s{};
        // recvfrom overwrites the length, so it is set afresh for each try.
        socklen_t length = sizeof s;
        const ssize_t got = ::recvfrom(m_fd, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&s), &length);
        if (got >= 0) {
            from = {ntohl(s.sin_addr.s_addr), ntohs(s.sin_port)};
            return long(got);
        }
        if (errno == EINTR)
            continue;
        // A refused earlier send surfaces here on Linux; the socket is still good.
        if (errno == ECONNREFUSED)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// recvmmsg: a flood costs one system call per batch instead of one per datagram.
int UDPSOCKET::ReceiveBatch(SLOT* slots, int count)
{
    if (m_fd < 0)
        return -1;
    constexpr int kMax = 64;
    // The arrays live on the stack, hence the fixed limit. With a count of 100, 64 are read at
    // most and the rest wait for the next call.
    count = count < kMax ? count : kMax;
    mmsghdr messages[kMax];
    iovec vectors[kMax];
    sockaddr_in senders[kMax];
    for (int i = 0; i < count; ++i) {
        // The system writes straight into the callers' buffers, so they must stay valid during the
        // call; nothing is copied afterwards.
        vectors[i] = {slots[i].bytes, slots[i].capacity};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    for (;;) {
        const int got = ::recvmmsg(m_fd, messages, unsigned(count), MSG_DONTWAIT, nullptr);
        if (got >= 0) {
            // Only the first got slots are updated; later ones keep the size and sender of an
            // earlier read.
            for (int i = 0; i < got; ++i) {
                slots[i].size = messages[i].msg_len;
                slots[i].from = {ntohl(senders[i].sin_addr.s_addr), ntohs(senders[i].sin_port)};
            }
            return got;
        }
        // recvmmsg reports an error only when it has read nothing, so trying again loses no
        // datagram.
        if (errno == EINTR || errno == ECONNREFUSED)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// SO_RCVBUFFORCE passes the system's cap for a process allowed to; SO_RCVBUF is capped by it.
int UDPSOCKET::WidenReceiveBuffer(int bytes)
{
    if (m_fd < 0)
        return 0;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    // Read back because neither request's outcome is reported. Linux doubles the size for its own
    // bookkeeping, so 1048576 granted reads as 2097152. It stays 0 if the query fails.
    int given = 0;
    socklen_t length = sizeof given;
    ::getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &given, &length);
    return given;
}

} // namespace vossik
