#pragma once
#include <cstdint>
#include <mutex>
#include <vector>
#include "audio/api/SonoResult.h"

// The network profiler: a small TCP server on 127.0.0.1 through which a monitoring tool
// watches the engine. Tools subscribe to packet kinds with a minimum interval and get the
// packets the modules make at each service. Only with init flag 0x20; one per process, run
// by the system that started it, on the thread that calls its update.
//
// Wire format (little-endian, packed): every packet starts with a 12-byte header {size
// (header included), ms since the server started, type, subtype, version, 0}. A tool sends
// type 0 packets whose 6-byte payload is {type, subtype, interval ms (0 cancels)}.
namespace SONO {

class MemoryTracker;

class ProfileModule;
class SystemI;

class Profile {
public:
    static constexpr uint16_t kDefaultPort = 9264;
    static constexpr uint32_t kServiceMs = 50;
    static constexpr uint32_t kHeaderBytes = 12;
    static constexpr uint32_t kSendChunk = 16384;
    static constexpr int kSlots = 32;
    static constexpr uint32_t kMaxRequestBytes = 1024;    // a larger request closes its client
    static constexpr uint32_t kMaxPendingBytes = 1 << 20; // a client this far behind misses packets
    enum : uint8_t { PACKET_SUBSCRIBE = 0, PACKET_DSP = 1, PACKET_CPU = 3, PACKET_CHANNELS = 4, PACKET_CODECS = 5 };

    // Creates the process-wide server once, listening on the port (0: 9264), with the DSP,
    // processor-use, channel and codec modules. A failure leaves no server.
    // Port 0 picks a free one, read back for tests; a module whose init fails is left out.
    static Result start(SystemI* system, uint16_t port);
    static Profile* instance();
    Result getMemoryUsed(MemoryTracker* tracker) const; // the server's object (profile's type)
    static void stop(SystemI* system); // ends the server when that system started it (null: any)

    // Elapsed ms since the last call; below 50 ms in all nothing happens. 81 without a server.
    // Called from each system's update.
    static Result serviceAll(uint32_t elapsedMs);
    Result service(uint32_t elapsedMs);
    // Stamps the packet's time and hands it to every client subscribed and due.
    // The packet's size is its first 4 bytes, its kind bytes 8 and 9.
    Result addPacket(uint8_t* packet);

    uint16_t port() const { return port_; }
    int clientCount();
    uint32_t now() const; // packet time stamps: ms since start, wrapping with the 32-bit clock
    SystemI* system() const { return system_; }

    ~Profile();

private:
    struct Slot {
        static constexpr uint8_t kFree = 255; // the type of a slot no subscription holds
        uint8_t type = kFree;
        uint8_t subtype = 0;
        uint32_t interval = 0;
        uint32_t lastSent = 0;
    };
    struct Client {
        int socket = -1;
        bool closed = false;
        std::vector<uint8_t> out; // bytes waiting to be sent
        size_t outRead = 0;
        std::vector<uint8_t> in;  // a request not yet whole
        Slot slots[kSlots];
    };

    Profile() = default;
    void serviceClient(Client& c);
    void subscribe(Client& c, uint8_t type, uint8_t subtype, uint32_t interval);
    void flush(Client& c);

    SystemI* system_ = nullptr;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::vector<Client*> clients_;
    std::vector<ProfileModule*> modules_;
    std::mutex lock_; // guards clients_: accepted and served on the update, counted by any thread
    uint32_t sinceService_ = 0;
    uint32_t startMs_ = 0;
    bool netStarted_ = false;
};

} // namespace SONO
