#pragma once
// An outsider on the loopback: a socket of its own and no keys of the session. It searches as a
// game does (a padded SEARCH) and keeps what the host's OFFER told it (the session id, which is
// public, and the cookie made for its address), then sends JOINs built from them: each with a
// key whose secret it does not hold and a tag no key made. It counts what it sent and what it
// was answered, in datagrams and bytes. Its flood runs on a thread of its own at a set rate.
#include "net/transport/Datagram.h"
#include "net/transport/LinkKeys.h"
#include "platform/ByteOrder.h"
#include "platform/UdpSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace vossik_test {

using namespace vossik;

struct OUTSIDER {
    UDPSOCKET socket;
    uint32_t session = 0;
    LINKCOOKIE cookie{};
    std::atomic<uint64_t> sent{0}, sentBytes{0}, answers{0}, answeredBytes{0};

    OUTSIDER() { socket.Open(kUdpLoopback, 0); }
    UDPADDRESS Address() const { return socket.LocalAddress(); }

    static std::vector<uint8_t> Search()
    {
        DATAGRAMHEADER h;
        h.kind = DGK_SEARCH;
        std::vector<uint8_t> out(kSearchSize, 0);
        h.Write(out.data());
        return out;
    }
    // A JOIN of the session with the cookie given (the outsider's own or any other), a key drawn
    // from `seed` and a tag of the same bytes.
    std::vector<uint8_t> Join(const LINKCOOKIE& withCookie, uint64_t seed) const
    {
        DATAGRAMHEADER h;
        h.kind = DGK_JOIN;
        h.session = session;
        h.counter = seed | 1;
        std::vector<uint8_t> out(kDatagramHeader);
        h.Write(out.data());
        out.push_back(0); // profile
        const char16_t name[] = u"Guest";
        out.push_back(5);
        for (char16_t c : name)
            if (c) {
                out.push_back(uint8_t(c));
                out.push_back(0);
            }
        for (size_t i = 0; i < kLinkKeyBytes + kDatagramTag; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            out.push_back(uint8_t(seed >> 56));
        }
        out.insert(out.end() - long(kDatagramTag), withCookie.begin(), withCookie.end());
        return out;
    }
    void Send(const UDPADDRESS& to, const std::vector<uint8_t>& bytes)
    {
        if (socket.SendTo(to, bytes.data(), bytes.size())) {
            ++sent;
            sentBytes += bytes.size();
        }
    }
    // Reads what waits; the session and cookie of the last OFFER or COOKIE are kept.
    void Read()
    {
        uint8_t buffer[kDatagramMax + 1];
        UDPADDRESS from;
        for (long n; (n = socket.ReceiveFrom(from, buffer, sizeof buffer)) > 0;) {
            ++answers;
            answeredBytes += uint64_t(n);
            DATAGRAMHEADER h;
            // An offer ends with the cookie, a new cookie is all a COOKIE holds.
            const bool offer = h.Read(buffer, size_t(n)) == DATAGRAMHEADER::OK &&
                               (h.kind == DGK_OFFER || h.kind == DGK_COOKIE) && size_t(n) >= kDatagramHeader + kCookieBytes;
            if (offer) {
                session = h.session;
                std::copy(buffer + n - long(kCookieBytes), buffer + n, cookie.begin());
            }
        }
    }
    // Searches the host until an OFFER comes; false after `seconds`.
    bool Find(const UDPADDRESS& host, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (session == 0 && std::chrono::steady_clock::now() < end) {
            Send(host, Search());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Read();
        }
        return session != 0;
    }
};

// JOINs at `perSecond` from the outsider until `stop`, three in four with its own cookie and
// the rest with none a host made; answers read as they come. `sent` and `answers` from the
// start of the flood on are the caller's to compare.
inline void FloodJoins(OUTSIDER& o, UDPADDRESS host, double perSecond, const std::atomic<bool>& stop, uint64_t seed)
{
    const auto start = std::chrono::steady_clock::now();
    const LINKCOOKIE none{};
    uint64_t count = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (; count < uint64_t(elapsed * perSecond); ++count)
            o.Send(host, o.Join((count & 3) ? o.cookie : none, seed + count * 0x9E3779B97F4A7C15ull));
        o.Read();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace vossik_test
