// A network file reading a long answer over loopback against a plain recv loop reading the
// same answer from the same server. Compare bytes_per_second of the two. The plain loop runs
// twice: with 16 KB receives (the peer as first set), and with receives of at most 4,096 bytes,
// which is what each read of the network file's device moves: the gap between the two loops is
// the cost of the smaller receives alone.
#include "LoopbackServer.h"
#include "audio/file/File.h"
#include "audio/file/OsNet.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kAnswerBytes = 16 << 20;

nettest::LoopbackServer& server()
{
    static const std::string body(kAnswerBytes, 'x');
    static nettest::LoopbackServer s([](int fd, const std::string&, int) {
        nettest::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kAnswerBytes) + "\r\n\r\n");
        nettest::sendAll(fd, body);
    });
    return s;
}

void BM_NetFileRead(benchmark::State& state)
{
    const std::string url = server().url("/big.mp3");
    std::vector<uint8_t> buffer(16384);
    for (auto _ : state) {
        SONO::File* f = nullptr;
        SONO::createNetFile(&f);
        f->init(nullptr, 0, 0);
        if (f->open(url.c_str(), 0, false, nullptr) != SONO::RESULT_OK) {
            state.SkipWithError("open failed");
            f->release();
            return;
        }
        size_t total = 0;
        for (;;) {
            uint32_t got = 0;
            SONO::Result r = f->read(buffer.data(), 1, uint32_t(buffer.size()), &got);
            total += got;
            if (r != SONO::RESULT_OK)
                break;
        }
        f->release();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kAnswerBytes));
}
BENCHMARK(BM_NetFileRead)->Unit(benchmark::kMillisecond);

void BM_PlainRecv(benchmark::State& state)
{
    const uint16_t port = server().port();
    const std::string request = "GET /big.mp3 HTTP/1.1\r\n\r\n";
    std::vector<char> buffer(size_t(state.range(0)));
    for (auto _ : state) {
        int s = -1;
        SONO::osNetConnect("127.0.0.1", port, &s);
        SONO::osNetSend(s, request.data(), uint32_t(request.size()), nullptr);
        size_t total = 0;
        for (;;) {
            ssize_t n = ::recv(s, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            total += size_t(n);
        }
        SONO::osNetClose(s);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kAnswerBytes));
}
BENCHMARK(BM_PlainRecv)->Arg(16384)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
