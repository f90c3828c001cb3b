// The sealed and plain datagram rounds of udp_bench (BM_SealedDatagramRound, BM_PlainDatagramRound)
// as a plain program with a fixed count of rounds, for instruction counts: valgrind cannot run
// udp_bench, whose media libraries load one (libhwy) that uses an instruction valgrind lacks
// (RDTSCP). Built from the link keys' own sources and nothing else of the game.
//   seal_rounds sealed|plain ROUNDS
#include "DatagramRounds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace vossik;

namespace {

__attribute__((noinline)) void Rounds(bool sealed, int rounds)
{
    DATAGRAMROUNDS bench;
    for (int r = 0; r < rounds; ++r)
        bench.Round(sealed);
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
