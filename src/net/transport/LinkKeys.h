#pragma once
// The keys of the session's links. Each peer draws a key pair for each session it hosts or joins;
// two peers derive the keys of the link between them from their own secret key and the other's
// public key (libsodium's crypto_kx), one key for each direction, which no third peer can derive.
// A joiner's public key travels in its JOIN, the host's in its OFFER, and the host's roster hands
// every peer the others' public keys; a link admitted by a host takes the host as the server side,
// a link between two peers of a roster takes the lower peer index.
//
// A sealed datagram carries the sender's counter on the link, from 1 (the nonce), and a 16-byte
// tag over everything before the tag: OpenSSL's AES-256-GCM with the header and payload as its
// associated data and nothing to encrypt (GMAC, a keyed MAC), whose carry-less multiplication
// costs a full datagram a fraction of a Poly1305 tag. Each direction keys its AES block cipher and
// makes GCM's hash key and tables once (OpenSSL's GCM128 mode functions over an AES-256-ECB
// context); a datagram then costs one block for its nonce and the hash over its bytes, without
// the per-call parameter lookups of a cipher context re-initialised for every nonce. The receiver
// takes a counter once: newer than any before, or among the 64 below the newest and not yet
// taken. Resent data therefore goes out under a new counter each time.
// Main thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
struct gcm128_context;

namespace vossik {

// One direction's keyed MAC. The GCM state calls its block function with this, so it never moves.
struct LINKMAC {
    EVP_CIPHER_CTX* block = nullptr; // AES-256-ECB under the direction's key
    gcm128_context* gcm = nullptr;    // the hash key and tables made from it
    bool blockFailed = false;         // a block the library did not encrypt since this was cleared
    LINKMAC() = default;
    LINKMAC(const LINKMAC&) = delete;
    LINKMAC& operator=(const LINKMAC&) = delete;
    ~LINKMAC();
    // Keys both; false when the library fails.
    bool Key(const uint8_t* key);
    // The tag over the `size` bytes at `bytes` under the 12-byte nonce; false (the tag unusable)
    // when the library failed.
    bool Tag(const uint8_t* nonce, const uint8_t* bytes, size_t size, uint8_t* tag);
    // Whether the tag at `tag` is the one over the bytes, compared in constant time.
    bool Check(const uint8_t* nonce, const uint8_t* bytes, size_t size, const uint8_t* tag);
};

inline constexpr size_t kLinkKeyBytes = 32;
using LINKPUBLICKEY = std::array<uint8_t, kLinkKeyBytes>;

// This peer's key pair for one session.
struct LINKKEYPAIR {
    LINKPUBLICKEY publicKey{};
    std::array<uint8_t, kLinkKeyBytes> secretKey{};
    ~LINKKEYPAIR();
    // A fresh pair; false when the library cannot start.
    bool Draw();
};

// A host's cookies. A joiner shows that it receives at its address by echoing in its JOIN the
// cookie the host sent there (in an OFFER, or in a COOKIE once the first expired); the host keeps
// nothing per address to check it. A cookie is a period number (4 bytes little-endian) and a
// keyed hash (libsodium's SipHash-2-4 of 128 bits) of the period, the session and the address,
// under a key drawn for the session.
inline constexpr size_t kCookieBytes = 20;
using LINKCOOKIE = std::array<uint8_t, kCookieBytes>;
struct LINKCOOKIES {
    std::array<uint8_t, 16> key{};
    bool set = false;
    ~LINKCOOKIES();
    // A fresh key; false when the library cannot start.
    bool Draw();
    LINKCOOKIE Make(uint32_t period, uint32_t session, uint32_t ip, uint16_t port) const;
    enum CHECK : int32_t { GOOD = 0, STALE = 1, FORGED = 2 };
    // GOOD for a cookie of this period or the one before it, STALE for an older one this key
    // made for the address, FORGED for anything else (compared in constant time).
    CHECK Check(const LINKCOOKIE& cookie, uint32_t period, uint32_t session, uint32_t ip, uint16_t port) const;
};

// One end of a link: the keyed MACs both ways and the counters. Moved, never copied.
struct LINKKEYS {
    std::unique_ptr<LINKMAC> send;
    std::unique_ptr<LINKMAC> receive;
    uint64_t nextCounter = 1;  // the counter of the next datagram sent
    uint64_t newestCounter = 0; // the newest counter taken
    uint64_t seen = 0;          // bit i: newestCounter - i was taken
    bool set = false;

    // The keys of the link between `own` and the holder of `other`; false (and nothing set) for a
    // public key no peer can hold (the library refuses it).
    bool Derive(const LINKKEYPAIR& own, const LINKPUBLICKEY& other, bool serverSide);
    // Writes the next counter into the header of the datagram (kDatagramHeader bytes and the
    // payload, `size` in all) and its tag behind it: the buffer holds size + kDatagramTag bytes.
    void Seal(uint8_t* datagram, size_t size);
    enum RESULT : int32_t { OK = 0, REPLAYED = 1, FORGED = 2 };
    // Checks a sealed datagram (tag included in size): a counter taken before (or too old) is
    // REPLAYED, a wrong tag FORGED; only an OK datagram marks its counter taken.
    RESULT Open(const uint8_t* datagram, size_t size);
};

} // namespace vossik
