#pragma once
// The wire form of one datagram between copies of the game: a fixed little-endian header, at
// most kDatagramPayload bytes, and on every session kind a 16-byte tag. Every field is read and
// written one by one; nothing is copied as a struct.
//
// | offset | size | field                                                            |
// |--------|------|------------------------------------------------------------------|
// | 0      | 2    | magic 0x4B56 (bytes 'V' 'K')                                     |
// | 2      | 1    | version (4)                                                      |
// | 3      | 1    | kind (DATAGRAMKIND)                                              |
// | 4      | 4    | session id (0 in SEARCH); public: every OFFER shows it           |
// | 8      | 8    | counter: the sender's number of this datagram on its link to the |
// |        |      | receiver, from 1 (sealed kinds); 0 in SEARCH, OFFER, COOKIE      |
// | 16     | 4    | sequence: packet number (DATA), first number not yet had (ACK),  |
// |        |      | roster version (WELCOME, READY)                                  |
// | 20     | 2    | fragment index (DATA; 0 elsewhere)                               |
// | 22     | 2    | fragment count (DATA; 1 elsewhere)                               |
// | 24     | 1    | flags (DGF_RELIABLE on DATA)                                     |
// | 25     | n    | payload                                                          |
// | 25 + n | 16   | tag of a sealed kind (LinkKeys.h): made with the sender's key of |
// |        |      | the link over everything before it                               |
// Every kind but SEARCH, OFFER and COOKIE is sealed: only the two ends of a link hold its keys,
// so no other member of the session can speak for either end. A JOIN is sealed with the link the
// joiner derived from the host's key in the OFFER, which shows the host the joiner holds the
// secret of the key it sends. Answers to an address that has not yet shown it receives there
// (OFFER to a SEARCH, COOKIE to a JOIN) are never longer than what asked for them: a SEARCH
// comes padded to kSearchSize.
#include <cstddef>
#include <cstdint>

namespace vossik {

enum DATAGRAMKIND : uint8_t {
    DGK_SEARCH = 1,  // anyone to a host: which session do you hold? (zeros up to kSearchSize)
    DGK_OFFER = 2,   // host to a searcher: session, owner, level id, players, key, the searcher's cookie
    DGK_JOIN = 3,    // joiner to host: profile index, name, key and the cookie echoed, sealed
    DGK_WELCOME = 4, // host to every client: its peer index, the slots, the peers' addresses and keys
    DGK_REFUSE = 5,  // host to a joiner: a NETRESULT (SESSIONFULL, SESSIONINPROGRESS)
    DGK_READY = 6,   // client to host: roster version taken, then a READYFLAGS byte
    DGK_START = 7,   // host to clients: play begins
    DGK_BYE = 8,     // a peer leaves; from the host the session ends
    DGK_DATA = 9,    // one packet of the network manager, or one fragment of it
    DGK_ACK = 10,    // reliable DATA taken: sequence = first packet not yet delivered, then pairs
    DGK_COOKIE = 11, // host to a joiner whose cookie has expired: a new one
    DGK_FIRST = DGK_SEARCH,
    DGK_LAST = DGK_COOKIE,
};

// The byte after a READY's header.
enum READYFLAGS : uint8_t {
    RDF_START = 0x01,  // START was taken
    RDF_PLAYER = 0x02, // the client's player wants to be ready
    RDF_ALL = RDF_START | RDF_PLAYER,
};

// Each slot of a WELCOME's roster opens with one of these.
enum ROSTERSLOT : uint8_t {
    RSS_EMPTY = 0,
    RSS_PLAYER = 1,       // a player, not ready
    RSS_READY_PLAYER = 2, // a player who is ready
};

enum DATAGRAMFLAGS : uint8_t {
    DGF_RELIABLE = 0x01, // DATA: numbered per peer, acknowledged and resent, delivered in order
    DGF_PAIR = 0x02,     // unreliable DATA of one fragment holding two packets, each behind its
                         // 16-bit little-endian length
};

inline constexpr uint16_t kDatagramMagic = 0x4B56;
inline constexpr uint8_t kDatagramVersion = 4;
inline constexpr size_t kDatagramHeader = 25;
inline constexpr size_t kDatagramPayload = 1200;
inline constexpr size_t kDatagramTag = 16;
inline constexpr size_t kDatagramMax = kDatagramHeader + kDatagramPayload + kDatagramTag;
// The kinds that carry a tag: all but the search, its answer and a new cookie.
inline constexpr bool IsSealedKind(uint8_t kind) { return kind != DGK_SEARCH && kind != DGK_OFFER && kind != DGK_COOKIE; }
// A SEARCH's whole size: the longest OFFER fits in it, so an answer never outgrows its question.
inline constexpr size_t kSearchSize = 256;
// The largest packet the manager hands over (one message of 0x40000 bytes alone, with kind byte,
// time and a three-byte prefix) and the fragments it needs.
inline constexpr size_t kLargestPacket = 0x40008;
inline constexpr uint16_t kMaxFragments = uint16_t((kLargestPacket + kDatagramPayload - 1) / kDatagramPayload);

struct DATAGRAMHEADER {
    uint8_t kind = 0;
    uint32_t session = 0;
    uint64_t counter = 0; // the sender's datagram number on the link (sealed kinds)
    uint32_t sequence = 0;
    uint16_t fragmentIndex = 0;
    uint16_t fragmentCount = 1;
    uint8_t flags = 0;

    // Writes the header into the first kDatagramHeader bytes of out.
    void Write(uint8_t* out) const;
    // Why a datagram's header was refused.
    enum RESULT : int32_t { OK = 0, SHORT = 1, MAGIC = 2, VERSION = 3, KIND = 4, FRAGMENT = 5 };
    // Reads and checks magic, version, kind and, for DATA, 0 < count <= kMaxFragments,
    // index < count and DGF_PAIR only on one unreliable fragment, and a sealed kind's room for
    // its tag; the payload begins at kDatagramHeader.
    RESULT Read(const uint8_t* bytes, size_t size);
};

} // namespace vossik
