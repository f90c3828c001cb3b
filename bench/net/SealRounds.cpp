// The sealed and plain datagram rounds of udp_bench (BM_SealedDatagramRound, BM_PlainDatagramRound)
// as a plain program with a fixed count of rounds, for instruction counts: valgrind cannot run
// udp_bench, whose media libraries load one (libhwy) that uses an instruction valgrind lacks
// (RDTSCP). Built from the link keys' own sources and nothing else of the game.
//   seal_rounds sealed|plain ROUNDS
#include "net/transport/Datagram.h"
#include "net/transport/LinkKeys.h"
#include "platform/UdpSocket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vossik;

namespace {

// One round: 64 full DATA datagrams sealed (or not), sent, received and opened, as the bench's.
__attribute__((noinline)) void Rounds(bool sealed, int rounds)
{
    constexpr int kBatch = 64;
    UDPSOCKET a, b;
    if (!a.Open(kUdpLoopback, 0) || !b.Open(kUdpLoopback, 0))
        std::abort();
    LINKKEYPAIR sender, receiver;
    LINKKEYS out, in;
    if (!sender.Draw() || !receiver.Draw() || !out.Derive(sender, receiver.publicKey, true) ||
        !in.Derive(receiver, sender.publicKey, false))
        std::abort();
    std::vector<uint8_t> datagram(kDatagramMax);
    DATAGRAMHEADER h;
    h.kind = DGK_DATA;
    h.session = 1;
    h.sequence = 1;
    h.Write(datagram.data());
    for (size_t i = kDatagramHeader; i < kDatagramHeader + kDatagramPayload; ++i)
        datagram[i] = uint8_t(i);
    const UDPADDRESS to = b.LocalAddress();
    uint8_t buffer[2048];
    UDPADDRESS from;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < kBatch; ++i) {
            size_t size = kDatagramHeader + kDatagramPayload;
            if (sealed) {
                out.Seal(datagram.data(), size);
                size += kDatagramTag;
            }
            a.SendTo(to, datagram.data(), size);
        }
        for (int got = 0; got < kBatch;) {
            const long n = b.ReceiveFrom(from, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            ++got;
            if (sealed && in.Open(buffer, size_t(n)) != LINKKEYS::OK)
                std::abort();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 0;
    if (rounds <= 0 || (std::strcmp(argv[1], "sealed") != 0 && std::strcmp(argv[1], "plain") != 0)) {
        std::fprintf(stderr, "usage: seal_rounds sealed|plain ROUNDS\n");
        return 2;
    }
    Rounds(std::strcmp(argv[1], "sealed") == 0, rounds);
    return 0;
}
