#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// The socket layer under the network file and the profiler: blocking TCP over POSIX sockets,
// counted process-wide start and stop, host look-ups on a helper thread with a time-out.
// Sockets are plain descriptors; -1 is none.
namespace SONO {

inline constexpr int kNoSocket = -1;
inline constexpr uint32_t kNetTimeoutMs = 5000; // connect and name resolution

// Counts one use; the first creates the name-resolution lock.
Result osNetInit();
// Counts one use less; the last frees the lock.
Result osNetShutDown();
int osNetUseCount(); // tests

// The socket is handed out at once, also on failure (the caller closes it). 44 no socket,
// 54 the name did not resolve within kNetTimeoutMs, 52 no connection within kNetTimeoutMs.
Result osNetConnect(const char* host, uint16_t port, int* socket);
// Non-blocking listener on 127.0.0.1 (port 0: any free one), backlog 3. 44 no socket, 53 else.
Result osNetListen(uint16_t port, int* socket);
Result osNetLocalPort(int socket, uint16_t* port);
// 53 for -1, 55 when nobody waits. The accepted socket does not block.
Result osNetAccept(int listening, int* socket);
Result osNetClose(int socket); // always 0
// Wakes every thread blocked on the socket; it stays open until closed.
Result osNetAbort(int socket);
// Sends everything; 53 for -1; a failure is 55 when the socket would block, else 53.
Result osNetSend(int socket, const void* data, uint32_t size, uint32_t* sent);
// Exactly size bytes; 53 for -1, 37 for a null buffer or size 0, 22 when the peer closes
// first; failures as for send.
Result osNetReceive(int socket, void* buffer, uint32_t size, uint32_t* received);
// What is waiting, up to size, without blocking: 55 when nothing is, 22 when the peer closed.
Result osNetReceiveSome(int socket, void* buffer, uint32_t size, uint32_t* received);
// One line, byte by byte, to a line feed, the end of the connection or size - 1 characters;
// carriage returns dropped, text terminated. 53 for -1, 37 for size 0, 55 passed through;
// any other failure ends the line quietly with 0.
Result osNetReadLine(int socket, char* buffer, uint32_t size);

// Tests: a resolver in place of the system's (null restores it). It answers true with an IPv4
// address in network order, or false; it may never return, which the caller outlives.
using NetResolver = bool (*)(const char* host, uint32_t* address);
void osNetSetResolver(NetResolver resolver);

} // namespace SONO
