// The network profiler: a small TCP server on 127.0.0.1 that serves subscribed packet kinds to
// monitoring tools.
#include "audio/profile/Profile.h"
#include "audio/profile/ProfileModule.h"
#include "audio/core/base/OsMisc.h"
#include "audio/file/OsNet.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace SONO {

namespace {
// The one profiler of the process, shared by every system; null while none runs.
std::atomic<Profile*> gProfile{nullptr};
std::mutex gProfileLock; // start and stop
} // namespace

// Read without the start lock: a caller gets the running profiler or null, never a half-made one.
Profile* Profile::instance() { return gProfile.load(); }

Result Profile::start(SystemI* system, uint16_t port)
{
    std::lock_guard<std::mutex> g(gProfileLock);
    if (gProfile.load())
        return RESULT_OK;
    Profile* p = new (std::nothrow) Profile;
    if (!p)
        return ERR_MEMORY;
    p->system_ = system;
    Result r = osNetInit();
    if (r != RESULT_OK) {
        delete p;
        return r;
    }
    p->netStarted_ = true;
    r = osNetListen(port ? port : kDefaultPort, &p->listen_);
    if (r != RESULT_OK) {
        delete p;
        return r;
    }
    osNetLocalPort(p->listen_, &p->port_);
    osGetTimeMs(&p->startMs_);

    ProfileModule* modules[] = {new (std::nothrow) ProfileDsp, new (std::nothrow) ProfileCpu,
                                new (std::nothrow) ProfileChannel, new (std::nothrow) ProfileCodec};
    for (ProfileModule*& m : modules) {
        if (!m) {
            r = ERR_MEMORY;
            continue;
        }
        if (m->init() != RESULT_OK) {
            delete m; // a module that cannot start is left out
            m = nullptr;
            continue;
        }
        p->modules_.push_back(m);
        m = nullptr;
    }
    if (r != RESULT_OK) {
        delete p;
        return r;
    }
    gProfile.store(p);
    return RESULT_OK;
}

void Profile::stop(SystemI* system)
{
    std::lock_guard<std::mutex> g(gProfileLock);
    Profile* p = gProfile.load();
    if (!p || (system && p->system_ != system))
        return;
    gProfile.store(nullptr);
    delete p;
}

// Closes every client's connection and the listening socket, and stops the network layer.
Profile::~Profile()
{
    for (ProfileModule* m : modules_)
        delete m;
    for (Client* c : clients_) {
        osNetClose(c->socket);
        delete c;
    }
    osNetClose(listen_);
    if (netStarted_)
        osNetShutDown();
}

uint32_t Profile::now() const
{
    uint32_t t = 0;
    osGetTimeMs(&t);
    return t - startMs_;
}

int Profile::clientCount()
{
    std::lock_guard<std::mutex> g(lock_);
    return int(clients_.size());
}

Result Profile::serviceAll(uint32_t elapsedMs)
{
    Profile* p = gProfile.load();
    return p ? p->service(elapsedMs) : ERR_UNINITIALIZED;
}

// Steps: accept one waiting tool; update the modules that are due; read each client's
// requests and send what it has waiting; drop the clients whose connection broke.
Result Profile::service(uint32_t elapsedMs)
{
    // Servicing runs at most every kServiceMs; the time since the last service is handed to the
    // modules so their own intervals add up.
    sinceService_ += elapsedMs;
    if (sinceService_ < kServiceMs)
        return RESULT_OK;
    const uint32_t elapsed = sinceService_;
    sinceService_ = 0;

    int s = kNoSocket;
    if (osNetAccept(listen_, &s) == RESULT_OK) {
        Client* c = new (std::nothrow) Client;
        if (c) {
            c->socket = s;
            c->out.reserve(kSendChunk);
            std::lock_guard<std::mutex> g(lock_);
            clients_.push_back(c);
        } else {
            osNetClose(s);
        }
    }

    for (ProfileModule* m : modules_) {
        m->sinceUpdate += elapsed;
        if (m->interval == 0 || m->sinceUpdate >= m->interval) {
            m->update(this, system_, elapsed);
            m->sinceUpdate = 0;
        }
    }

    // Clients are read and written under the profiler's lock, which addPacket also takes.
    std::lock_guard<std::mutex> g(lock_);
    for (Client* c : clients_)
        serviceClient(*c);
    for (size_t i = 0; i < clients_.size();) {
        if (clients_[i]->closed) {
            osNetClose(clients_[i]->socket);
            delete clients_[i];
            clients_.erase(clients_.begin() + long(i));
        } else {
            ++i;
        }
    }
    return RESULT_OK;
}

// A request arrives in whatever pieces the network makes; a part waits in the client's
// buffer for a later service instead of holding the update thread.
void Profile::serviceClient(Client& c)
{
    uint8_t buffer[2048];
    while (!c.closed) {
        uint32_t got = 0;
        Result r = osNetReceiveSome(c.socket, buffer, sizeof buffer, &got);
        if (r == ERR_NET_WOULD_BLOCK)
            break;
        if (r != RESULT_OK) {
            c.closed = true;
            break;
        }
        c.in.insert(c.in.end(), buffer, buffer + got);
        // A request's header: 0 its size in bytes (header included, little-endian), 4 a time stamp, 8 its
        // type, 9 its subtype. A subscription adds at 12 the packet type, 13 its subtype and 14 the
        // interval in ms (0 ends the subscription).
        while (c.in.size() >= 4) {
            const uint32_t size = vossik::LoadLE32(c.in.data());
            if (size < kHeaderBytes || size > kMaxRequestBytes) {
                c.closed = true; // not a tool speaking this protocol
                break;
            }
            if (c.in.size() < size)
                break;
            const uint8_t type = c.in[8], subtype = c.in[9];
            if (type == PACKET_SUBSCRIBE && subtype == 0 && size >= kHeaderBytes + 6)
                subscribe(c, c.in[12], c.in[13], vossik::LoadLE32(&c.in[14]));
            c.in.erase(c.in.begin(), c.in.begin() + long(size));
        }
    }
    if (!c.closed)
        flush(c);
}

// A client has a fixed number of subscription slots.
void Profile::subscribe(Client& c, uint8_t type, uint8_t subtype, uint32_t interval)
{
    Slot* free = nullptr;
    for (Slot& s : c.slots) {
        if (s.type == type && s.subtype == subtype) {
            if (interval == 0)
                s = Slot{};
            else
                s.interval = interval;
            return;
        }
        if (s.type == Slot::kFree && !free)
            free = &s;
    }
    if (interval && free) // with every slot taken the request is dropped
        *free = Slot{type, subtype, interval, 0};
}

// Sends the client's waiting bytes in chunks until the socket would block; what is left waits
// for the next service. A failed send closes the client.
void Profile::flush(Client& c)
{
    while (c.outRead < c.out.size()) {
        const uint32_t n = uint32_t(std::min<size_t>(c.out.size() - c.outRead, kSendChunk));
        uint32_t sent = 0;
        Result r = osNetSend(c.socket, c.out.data() + c.outRead, n, &sent);
        c.outRead += sent;
        if (r == ERR_NET_WOULD_BLOCK)
            break;
        if (r != RESULT_OK) {
            c.closed = true;
            return;
        }
    }
    if (c.outRead == c.out.size()) {
        c.out.clear();
        c.outRead = 0;
    }
}

Result Profile::addPacket(uint8_t* packet)
{
    if (!packet)
        return ERR_INVALID_PARAM;
    const uint32_t size = vossik::LoadLE32(packet);
    const uint32_t stamp = now();
    vossik::StoreLE32(packet + 4, stamp);
    const uint8_t type = packet[8], subtype = packet[9];
    std::lock_guard<std::mutex> g(lock_);
    for (Client* c : clients_) {
        if (c->closed)
            continue;
        for (Slot& s : c->slots) {
            if (s.type != type || s.subtype != subtype || !(stamp - s.lastSent > s.interval))
                continue;
            if (c->out.size() - c->outRead + size > kMaxPendingBytes)
                break; // a tool that does not read misses packets rather than growing us
            if (c->out.capacity() < size)
                c->out.reserve((size / kSendChunk + 1) * kSendChunk);
            if (c->out.capacity() - c->out.size() < size)
                flush(*c);
            s.lastSent = stamp;
            c->out.insert(c->out.end(), packet, packet + size);
            break;
        }
    }
    return RESULT_OK;
}

} // namespace SONO
