// A monitoring tool's bytes into the profiler: one server for the whole run, a new loopback
// client per input that sends the input in two pieces (the split chosen by the first byte)
// around services, then goes away. The server must survive every input and drop the client.
#include "audio/file/OsNet.h"
#include "audio/profile/Profile.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

namespace {

SONO::Profile* server()
{
    static SONO::Profile* profile = [] {
        int l = -1;
        SONO::osNetListen(0, &l);
        uint16_t port = 0;
        SONO::osNetLocalPort(l, &port);
        SONO::osNetClose(l);
        SONO::Profile::start(nullptr, port);
        return SONO::Profile::instance();
    }();
    return profile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    SONO::Profile* p = server();
    if (!p)
        return 0;
    const size_t split = data[0] % size;
    int c = -1;
    if (SONO::osNetConnect("127.0.0.1", p->port(), &c) != SONO::RESULT_OK) {
        SONO::osNetClose(c);
        return 0;
    }
    linger off{1, 0}; // reset on close: a long run leaves no ports waiting
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    p->service(SONO::Profile::kServiceMs);
    SONO::osNetSend(c, data + 1, uint32_t(split), nullptr);
    p->service(SONO::Profile::kServiceMs);
    SONO::osNetSend(c, data + 1 + split, uint32_t(size - 1 - split), nullptr);
    p->service(SONO::Profile::kServiceMs);
    p->service(SONO::Profile::kServiceMs);
    SONO::osNetClose(c);
    for (int i = 0; i < 4 && p->clientCount() > 0; ++i)
        p->service(SONO::Profile::kServiceMs);
    if (p->clientCount() > 0)
        __builtin_trap(); // a client that went away must not stay
    return 0;
}
