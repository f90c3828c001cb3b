#pragma once
// A round of 64 full DATA datagrams on 127.0.0.1, sealed, sent, received and opened, or sent and
// received without their tag, as every datagram went before links had keys. Shared by udp_bench
// and seal_rounds, so the instruction counts are of the very round the bench times.
#include "net/transport/Datagram.h"
#include "net/transport/LinkKeys.h"
#include "platform/UdpSocket.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vossik {

class DATAGRAMROUNDS {
public:
    static constexpr int kBatch = 64;

    DATAGRAMROUNDS() : datagram(kDatagramMax)
    {
        if (!a.Open(kUdpLoopback, 0) || !b.Open(kUdpLoopback, 0))
            std::abort();
        LINKKEYPAIR sender, receiver;
        if (!sender.Draw() || !receiver.Draw() || !out.Derive(sender, receiver.publicKey, true) ||
            !in.Derive(receiver, sender.publicKey, false))
            std::abort();
        DATAGRAMHEADER h;
        h.kind = DGK_DATA;
        h.session = 1;
        h.sequence = 1;
        h.Write(datagram.data());
        for (size_t i = kDatagramHeader; i < kDatagramHeader + kDatagramPayload; ++i)
            datagram[i] = uint8_t(i);
        to = b.LocalAddress();
    }

    void Round(bool sealed)
    {
        for (int i = 0; i < kBatch; ++i) {
            size_t size = kDatagramHeader + kDatagramPayload;
            if (sealed) {
                out.Seal(datagram.data(), size);
                size += kDatagramTag;
            }
            a.SendTo(to, datagram.data(), size);
        }
        uint8_t buffer[2048];
        UDPADDRESS from;
        for (int got = 0; got < kBatch;) {
            const long n = b.ReceiveFrom(from, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            ++got;
            if (sealed && in.Open(buffer, size_t(n)) != LINKKEYS::OK)
                std::abort();
        }
    }

private:
    UDPSOCKET a, b;
    LINKKEYS out, in;
    std::vector<uint8_t> datagram;
    UDPADDRESS to;
};

} // namespace vossik
