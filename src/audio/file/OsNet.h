#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// The socket layer under the network file and the profiler: blocking TCP over POSIX sockets,
// counted process-wide start and stop, host look-ups on a helper thread with a time-out.
// Sockets are plain descriptors; -1 is none.
namespace SONO {

inline constexpr int kNoSocket = -1;
inline constexpr uint32_t kNetTimeoutMs = 5000; // connect and name resolution

// Counts one use; the first creates the name-resolution lock (ERR_MEMORY when it cannot).
Result osNetInit();
// Counts one use less; the last frees the lock.
Result osNetShutDown();
int osNetUseCount(); // tests

// Connects within kNetTimeoutMs; the socket blocks afterwards. The socket is handed out at
// once, also on failure (the caller closes it). ERR_MEMORY no socket, ERR_NET_URL the name did
// not resolve in time, ERR_NET_CONNECT no connection in time.
Result osNetConnect(const char* host, uint16_t port, int* socket);
// Non-blocking listener on 127.0.0.1 (port 0: any free one), backlog 3. ERR_MEMORY no socket,
// ERR_NET_SOCKET_ERROR else.
Result osNetListen(uint16_t port, int* socket);
Result osNetLocalPort(int socket, uint16_t* port);
// ERR_NET_SOCKET_ERROR for -1, ERR_NET_WOULD_BLOCK when nobody waits. The accepted socket does
// not block.
Result osNetAccept(int listening, int* socket);
Result osNetClose(int socket); // always RESULT_OK
// Wakes every thread blocked on the socket; it stays open until closed.
Result osNetAbort(int socket);
// Sends everything; ERR_NET_SOCKET_ERROR for -1; a failure is ERR_NET_WOULD_BLOCK when the
// socket would block, else ERR_NET_SOCKET_ERROR, *sent the bytes that went.
Result osNetSend(int socket, const void* data, uint32_t size, uint32_t* sent);
// Exactly size bytes, blocking; ERR_NET_SOCKET_ERROR for -1, ERR_INVALID_PARAM for a null
// buffer or size 0, ERR_FILE_EOF when the peer closes first (*received what came); failures as
// for send.
Result osNetReceive(int socket, void* buffer, uint32_t size, uint32_t* received);
// What is waiting, up to size, without blocking: ERR_NET_WOULD_BLOCK when nothing is,
// ERR_FILE_EOF when the peer closed.
Result osNetReceiveSome(int socket, void* buffer, uint32_t size, uint32_t* received);
// One line, byte by byte, to a line feed, the end of the connection or size - 1 characters (the
// rest of a longer line stays in the socket for the next read); carriage returns dropped, text
// terminated. ERR_NET_SOCKET_ERROR for -1, ERR_INVALID_PARAM for size 0, ERR_NET_WOULD_BLOCK
// passed through; any other failure ends the line quietly with RESULT_OK.
Result osNetReadLine(int socket, char* buffer, uint32_t size);

// Tests: a resolver in place of the system's (null restores it). It answers true with an IPv4
// address in network order, or false; it may never return, which the caller outlives.
using NetResolver = bool (*)(const char* host, uint32_t* address);
void osNetSetResolver(NetResolver resolver);

} // namespace SONO
