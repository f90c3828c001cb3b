// Sockets are plain blocking descriptors, but connect runs non-blocking under poll so that it
// gives up after kNetTimeoutMs. A name look-up runs on a detached helper thread that owns its
// share of the request: when the caller stops waiting, the thread finishes alone and frees
// only what it shares with nobody.
#include "audio/file/OsNet.h"
#include "audio/core/base/OsMisc.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace SONO {

namespace {

std::mutex gUseLock;         // guards the use count and the creation of the look-up lock
int gUses = 0;
std::mutex* gLookupLock = nullptr;
std::atomic<NetResolver> gResolver{nullptr};

// The system's name look-up, IPv4 only, as the network files speak only IPv4.
bool systemResolve(const char* host, uint32_t* address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return false;
    *address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(list);
    return true;
}

// One look-up's shared state: the waiting caller and the helper thread each hold a reference,
// so whichever finishes last frees it.
struct Lookup {
    std::string host;
    NetResolver resolver = nullptr;
    std::atomic<int> state{0}; // 0 running, 1 found, 2 failed
    uint32_t address = 0;
};

// A dotted address needs no look-up. Otherwise look-ups are serialised by the look-up lock and
// each runs on its own detached thread, so a resolver that hangs costs the caller at most
// kNetTimeoutMs.
Result resolve(const char* host, uint32_t* address)
{
    in_addr dotted{};
    if (::inet_pton(AF_INET, host, &dotted) == 1) {
        *address = dotted.s_addr;
        return RESULT_OK;
    }
    std::unique_lock<std::mutex> serial;
    {
        std::lock_guard<std::mutex> g(gUseLock);
        if (gLookupLock)
            serial = std::unique_lock<std::mutex>(*gLookupLock);
    }
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    NetResolver custom = gResolver.load();
    lookup->resolver = custom ? custom : systemResolve;
    std::thread([lookup] {
        uint32_t a = 0;
        bool ok = lookup->resolver(lookup->host.c_str(), &a);
        lookup->address = a;
        lookup->state.store(ok ? 1 : 2, std::memory_order_release);
    }).detach();

    uint32_t start = 0, now = 0;
    osGetTimeMs(&start);
    for (;;) {
        int s = lookup->state.load(std::memory_order_acquire);
        if (s == 1) {
            *address = lookup->address;
            return RESULT_OK;
        }
        if (s == 2)
            return ERR_NET_URL;
        osGetTimeMs(&now);
        if (now - start >= kNetTimeoutMs)
            return ERR_NET_URL; // abandoned: the helper keeps its own share alive
        osSleep(10);
    }
}

// Sets or clears O_NONBLOCK on a descriptor.
bool setBlocking(int fd, bool blocking)
{
    int fl = ::fcntl(fd, F_GETFL, 0);
    if (fl < 0)
        return false;
    fl = blocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, fl) == 0;
}

bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

} // namespace

Result osNetInit()
{
    std::lock_guard<std::mutex> g(gUseLock);
    if (gUses == 0) {
        gLookupLock = new (std::nothrow) std::mutex;
        if (!gLookupLock)
            return ERR_MEMORY;
    }
    ++gUses;
    return RESULT_OK;
}

Result osNetShutDown()
{
    std::lock_guard<std::mutex> g(gUseLock);
    if (gUses == 0)
        return RESULT_OK;
    if (--gUses == 0) {
        delete gLookupLock;
        gLookupLock = nullptr;
    }
    return RESULT_OK;
}

int osNetUseCount()
{
    std::lock_guard<std::mutex> g(gUseLock);
    return gUses;
}

void osNetSetResolver(NetResolver resolver) { gResolver.store(resolver); }

// Non-blocking only for the connect, so the wait has a time-out; TCP_NODELAY sends small
// requests at once.
Result osNetConnect(const char* host, uint16_t port, int* socket)
{
    if (!host || !socket)
        return ERR_INVALID_PARAM;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    *socket = fd;
    if (fd < 0) {
        *socket = kNoSocket;
        return ERR_MEMORY;
    }
    uint32_t address = 0;
    Result r = resolve(host, &address);
    if (r != RESULT_OK)
        return r;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    if (!setBlocking(fd, false))
        return ERR_NET_CONNECT;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS)
            return ERR_NET_CONNECT;
        pollfd p{fd, POLLOUT, 0};
        int n;
        do
            n = ::poll(&p, 1, int(kNetTimeoutMs));
        while (n < 0 && errno == EINTR);
        int err = 0;
        socklen_t len = sizeof err;
        if (n != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return ERR_NET_CONNECT;
    }
    if (!setBlocking(fd, true))
        return ERR_NET_CONNECT;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return RESULT_OK;
}

Result osNetListen(uint16_t port, int* socket)
{
    if (!socket)
        return ERR_INVALID_PARAM;
    *socket = kNoSocket;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return ERR_MEMORY;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // a monitoring tool on this machine only
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 3) != 0) {
        ::close(fd);
        return ERR_NET_SOCKET_ERROR;
    }
    *socket = fd;
    return RESULT_OK;
}

Result osNetLocalPort(int socket, uint16_t* port)
{
    sockaddr_in at{};
    socklen_t len = sizeof at;
    if (socket < 0 || !port || ::getsockname(socket, reinterpret_cast<sockaddr*>(&at), &len) != 0)
        return ERR_NET_SOCKET_ERROR;
    *port = ntohs(at.sin_port);
    return RESULT_OK;
}

Result osNetAccept(int listening, int* socket)
{
    if (listening < 0 || !socket)
        return ERR_NET_SOCKET_ERROR;
    *socket = kNoSocket;
    int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return wouldBlock(errno) ? ERR_NET_WOULD_BLOCK : ERR_NET_SOCKET_ERROR;
    *socket = fd;
    return RESULT_OK;
}

Result osNetClose(int socket)
{
    if (socket >= 0)
        ::close(socket);
    return RESULT_OK;
}

// shutdown, not close: a reader blocked on it returns at once, and the descriptor number cannot
// be reused under it before its owner closes it.
Result osNetAbort(int socket)
{
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    return RESULT_OK;
}

// MSG_NOSIGNAL: a closed peer must not raise SIGPIPE in the host process.
Result osNetSend(int socket, const void* data, uint32_t size, uint32_t* sent)
{
    if (sent)
        *sent = 0;
    if (socket < 0)
        return ERR_NET_SOCKET_ERROR;
    const char* p = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = ::send(socket, p + done, size - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (sent)
                *sent = done;
            return wouldBlock(errno) ? ERR_NET_WOULD_BLOCK : ERR_NET_SOCKET_ERROR;
        }
        done += uint32_t(n);
    }
    if (sent)
        *sent = done;
    return RESULT_OK;
}

Result osNetReceive(int socket, void* buffer, uint32_t size, uint32_t* received)
{
    if (received)
        *received = 0;
    if (socket < 0)
        return ERR_NET_SOCKET_ERROR;
    if (!buffer || size == 0)
        return ERR_INVALID_PARAM;
    char* p = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(socket, p + done, size - done, 0);
        if (n == 0) {
            if (received)
                *received = done;
            return ERR_FILE_EOF;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (received)
                *received = done;
            return wouldBlock(errno) ? ERR_NET_WOULD_BLOCK : ERR_NET_SOCKET_ERROR;
        }
        done += uint32_t(n);
    }
    if (received)
        *received = done;
    return RESULT_OK;
}

Result osNetReceiveSome(int socket, void* buffer, uint32_t size, uint32_t* received)
{
    if (received)
        *received = 0;
    if (socket < 0)
        return ERR_NET_SOCKET_ERROR;
    if (!buffer || size == 0)
        return ERR_INVALID_PARAM;
    for (;;) {
        ssize_t n = ::recv(socket, buffer, size, MSG_DONTWAIT);
        if (n == 0)
            return ERR_FILE_EOF;
        if (n > 0) {
            if (received)
                *received = uint32_t(n);
            return RESULT_OK;
        }
        if (errno != EINTR)
            return wouldBlock(errno) ? ERR_NET_WOULD_BLOCK : ERR_NET_SOCKET_ERROR;
    }
}

Result osNetReadLine(int socket, char* buffer, uint32_t size)
{
    if (socket < 0)
        return ERR_NET_SOCKET_ERROR;
    if (size == 0 || !buffer)
        return ERR_INVALID_PARAM;
    uint32_t n = 0;
    while (n < size - 1) {
        char c = 0;
        Result r = osNetReceive(socket, &c, 1, nullptr);
        if (r == ERR_NET_WOULD_BLOCK) {
            buffer[n] = 0;
            return r;
        }
        if (r != RESULT_OK || c == '\n')
            break;
        if (c != '\r')
            buffer[n++] = c;
    }
    buffer[n] = 0;
    return RESULT_OK;
}

} // namespace SONO
