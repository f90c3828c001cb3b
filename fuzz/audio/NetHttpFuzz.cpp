// A network file whose server is a socket pair: the far end sends the input (status line,
// headers, Shoutcast blocks, chunk sizes) and closes, and the file is read until it ends.
// Every connection (redirects included) gets the same answer. The first byte chooses a
// forward seek before the reads.
#include "audio/file/NetFile.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const uint8_t* gAnswer = nullptr;
size_t gAnswerSize = 0;

SONO::Result pairConnect(const char*, uint16_t, int* socket)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return SONO::ERR_NET_CONNECT;
    int big = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    size_t done = 0;
    while (done < gAnswerSize) {
        ssize_t n = ::send(fds[1], gAnswer + done, gAnswerSize - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break; // what does not fit is not sent: the answer ends early
        done += size_t(n);
    }
    ::close(fds[1]);
    *socket = fds[0];
    return SONO::RESULT_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const uint32_t seek = uint32_t(data[0]) * 97;
    gAnswer = data + 1;
    gAnswerSize = size - 1;
    SONO::NetFile::setConnectHook(pairConnect);
    SONO::File* f = nullptr;
    SONO::createNetFile(&f);
    f->init(nullptr, 0, 0);
    if (f->open("http://fuzz/stream.mp3", 0, false, nullptr) == SONO::RESULT_OK) {
        if (seek)
            f->seek(seek);
        std::vector<uint8_t> buffer(1500);
        for (int i = 0; i < 200; ++i) {
            uint32_t got = 0;
            if (f->read(buffer.data(), 1, uint32_t(buffer.size()), &got) != SONO::RESULT_OK)
                break;
        }
        SONO::Metadata* tags = nullptr;
        f->getMetadata(&tags);
    }
    f->release();
    return 0;
}
