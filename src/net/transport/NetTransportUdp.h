#pragma once
// The game's network transport over UDP: sessions of up to four peers on one LAN, and the engine's
// packets between them as datagrams (Datagram.h).
//
// Design. The host decides who belongs to the session: each change of its roster (slots with
// names and profile indices, the peers' addresses) gets a new version, sent in WELCOME to every
// client until the client answers READY with that version, so every peer keeps a NETPEER for
// every other and clients talk to one another directly. The first host is peer 0 and player
// slot 0; a joiner takes the lowest free peer index and the player slot of the same number.
// Admission. The session id is public (every OFFER shows it); what admits a datagram is the
// sender's address, which the roster must list, and the tag made with the key of the link between
// the sender and this peer (LinkKeys.h): each peer draws a key pair for the session, the joiner
// sends its public key in JOIN, the host's comes in its OFFER, and the roster hands every peer
// the others' public keys. No member holds the keys of another member's links, so none can speak
// as the host or as another peer, and a counter taken once is never taken again.
// Joining. A slot goes only to a joiner that has shown it receives at its address and holds the
// secret of its key: its JOIN echoes the cookie the host's OFFER carried to that address
// (LINKCOOKIES: nothing kept per address), and is sealed with the link the joiner derived from
// the host's key. The host checks the cookie first (a keyed hash), so a forged JOIN costs it no
// key exchange and gets no answer; an expired but genuine cookie gets a new one in a COOKIE. A
// step derives keys for at most kJoinsPerStep joins, one address at most once a kJoinRetrySeconds.
// No answer to an address that has not shown it receives there is longer than what asked for it
// (a SEARCH comes padded to kSearchSize), and a peer's repeated JOINs get a WELCOME at most once
// a kWelcomeGapSeconds (a change of the roster goes to every peer at once).
// Delivery. A packet the manager hands to a peer is cut into fragments of at most 1200 bytes. A
// reliable one takes the peer's next reliable number; its fragments are kept and resent, each
// after 0.2 s doubling to 1.6 s, until acknowledged, and the receiver delivers whole packets once
// each, in number order. An unreliable one takes a number of its own series and is delivered as
// it completes, duplicates dropped. The receiver acknowledges once per receive step: the first
// reliable number it has not delivered yet, plus the fragments it holds beyond that. A small
// unreliable packet waits up to kPairSeconds for the next one to the same peer, and the two go in
// one datagram (DGF_PAIR): the manager sends a round of actor updates about 30 times a second,
// and each datagram costs 69 bytes on the wire before its packet. Numbers and
// acknowledgements are taken only inside windows around the expected ones, so no datagram can
// move a series far ahead or discard what was not delivered. Only a run of unreliable numbers far
// ahead, one after another, moves that window: the sender's series ran on while this side heard
// nothing, and would otherwise be refused for good.
// Silence. A peer that acknowledges nothing for the manager's time-out is dropped and nothing
// more is resent to it. When the host falls silent or says BYE, the peers left choose the lowest
// peer index among themselves as the new host (each computes the same), the host's duties move
// there and the manager hears OnHostMigrated; a peer left alone ends the session.
// Work. One receive step drains what the socket holds, in batches of kReceiveBatch datagrams (one
// system call each), up to kReceiveBudget datagrams and kReceiveSeconds, over a receive buffer
// widened to kReceiveBufferBytes, so a flood cannot fill the system's queue and crowd out the
// peers' datagrams between two frames. Junk is dropped before any session work: the header, the
// session and the sender's address are checked first, the tag last. A step answers at most
// kOffersPerStep searches and kCookiesPerStep expired cookies, and derives keys for at most
// kJoinsPerStep joins.
// Every datagram is outside input: header, sender, session id, tag, sizes and counts are checked
// before use; a refused datagram is dropped and counted by reason (Dropped), nothing else
// changes. Events reach the manager on the main thread inside the receive step. Main thread only.
#include "Scene/net/NetMan.h"
#include "core/base/Players.h"
#include "net/game/NetManXA.h"
#include "net/transport/Datagram.h"
#include "net/transport/LinkKeys.h"
#include "platform/ByteOrder.h"
#include "platform/UdpSocket.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class NETTRANSPORTUDP;

// One remote peer: the address it sends from, the reliable and unreliable series both ways and
// the fragments on their way.
class UDPPEER : public NETPEER {
public:
    static constexpr uint8_t kUnreliableBatch = 2;
    static constexpr uint8_t kReliableBatch = 3;
    UDPPEER(NETTRANSPORTUDP& transport, int32_t index, const UDPADDRESS& address);
    NETRESULT Send(const uint8_t* bytes, uint32_t count, uint32_t flags) override;
    // Whether the series are whole: the bytes waiting are the sum of the assemblies', each
    // assembly's marks agree with its count, reliable assemblies lie in the window from
    // nextExpected, and every fragment awaiting its acknowledgement has a number sent and not yet
    // acknowledged below. O(assemblies + fragments); run after each receive step in the asserting
    // build. *why names the first fault.
    bool Validate(const char** why = nullptr) const;

    // One packet being joined again from its fragments.
    struct ASSEMBLY {
        uint16_t count = 0;
        uint16_t have = 0;
        uint32_t lastLength = 0; // payload of the last fragment; 0 until it came
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> got; // one mark per fragment
    };
    struct PENDING {
        std::vector<uint8_t> datagram; // header and payload: sealed anew (new counter) at each send
        double firstSent = 0.0;
        double sentAt = 0.0;
        double interval = 0.0; // the wait before the next resend; doubles up to kMaxResendSeconds
        bool resent = false;   // its acknowledgement times no single trip
    };

    NETTRANSPORTUDP& transport;
    int32_t index;
    UDPADDRESS address;
    LINKPUBLICKEY publicKey{}; // the peer's key for this session, as its JOIN or the roster gave it
    double welcomedAt = -1.0e9; // the session clock at the last WELCOME sent to it (host side)
    LINKKEYS link;             // the keys of the link between this peer and the local one
    // Sending.
    uint32_t nextReliable = 1;
    uint32_t nextUnreliable = 1;
    // A small unreliable packet waiting for a second one to share its datagram, behind its length.
    std::vector<uint8_t> paired;
    double pairedSince = 0.0;
    uint32_t ackedBelow = 1;             // every reliable number below it was acknowledged
    std::map<uint64_t, PENDING> unacked; // key: number << 16 | fragment
    // Receiving.
    uint32_t nextExpected = 1;                // first reliable number not yet delivered
    std::map<uint32_t, ASSEMBLY> reliableIn;  // numbers from nextExpected on
    std::map<uint32_t, ASSEMBLY> unreliableIn;
    uint32_t unreliableNewest = 0;
    uint64_t unreliableSeen = 0; // bit i: unreliableNewest - i was delivered
    // The last number refused as far ahead of unreliableNewest, and how many such refusals ran in
    // a row, each a little past the one before (kUnreliableRunStep).
    uint32_t unreliableFar = 0;
    uint32_t unreliableFarRun = 0;
    size_t bufferedBytes = 0;
    std::vector<std::pair<uint32_t, uint16_t>> heldFragments; // to acknowledge beyond nextExpected
    bool ackDue = false;
    // Round trip of reliable fragments acknowledged without a resend, smoothed; -1 until one was.
    double roundTrip = -1.0;
    // What this side sent the peer since it became one: whole datagrams (header, payload, tag)
    // the socket took, resends and acknowledgements included, and those two on their own.
    uint64_t bytesSent = 0;
    uint64_t datagramsSentTo = 0;
    uint64_t ackBytesSent = 0;
    uint64_t resentBytes = 0;
    // Session bookkeeping (host side).
    uint32_t rosterTaken = 0;
    bool startTaken = false;
    bool announced = false; // OnPlayerJoined and OnPeerConnected raised
};

class NETTRANSPORTUDP {
public:
    // Why datagrams and packets were dropped; each has a counter.
    enum DROP : int32_t {
        DROP_SHORT = 0,       // shorter than the header
        DROP_MAGIC,           // wrong magic
        DROP_VERSION,         // wrong version
        DROP_KIND,            // unknown kind
        DROP_FRAGMENT,        // fragment index at or beyond the count, count 0 or too large
        DROP_SESSION,         // wrong session id
        DROP_AUTH,            // a sealed datagram whose tag is not its link's, or a JOIN's key that differs
        DROP_NO_PEER,         // DATA, ACK, READY or BYE from an address that is no peer
        DROP_PAYLOAD,         // a control payload too short, too long or with values out of range
        DROP_MISMATCH,        // fragments of one packet disagree (count, size)
        DROP_WINDOW,          // a number too far ahead, or too many bytes waiting
        DROP_PACKET,          // a whole packet shorter than its head, or with a bad kind or time
        DROP_MESSAGE,         // a length prefix past the packet's end, an empty or unknown message
        DROP_UNEXPECTED,      // a valid datagram that does not fit the present state
        DROP_BUSY,            // a search or join beyond the step's answers
        DROP_REPLAY,          // a sealed datagram whose counter was taken before
        DROP_COOKIE,          // a JOIN whose cookie this host did not make for its address, or expired
        DROP_COUNT
    };
    static constexpr double kResendSeconds = 0.2;
    // The longest an unreliable packet waits for a second one to share its datagram: two rounds
    // of the manager's updates, so a peer whose frames are slow still pairs them.
    static constexpr double kPairSeconds = 0.07;
    static constexpr double kMaxResendSeconds = 1.6;
    static constexpr double kSearchSeconds = 0.5;
    static constexpr double kJoinSeconds = 5.0;
    static constexpr uint32_t kReliableWindow = 1024;     // numbers ahead of nextExpected taken in
    static constexpr uint32_t kUnreliableWindow = 1024;   // numbers ahead of the newest taken in
    // Far numbers in a row, each at most kUnreliableRunStep past the one before, that move the
    // unreliable window to them: a sender's series that ran on while this side heard nothing.
    static constexpr uint32_t kUnreliableResyncRun = 8;
    static constexpr uint32_t kUnreliableRunStep = 16;
    static constexpr int32_t kReceiveBudget = 1 << 16;   // datagrams read per receive step at most
    static constexpr double kReceiveSeconds = 0.008;     // real time one receive step may read for
    static constexpr int32_t kReceiveBatch = 64;         // datagrams read per system call
    static constexpr int32_t kReceiveBufferBytes = 8 << 20; // the socket's receive buffer asked for
    static constexpr int32_t kOffersPerStep = 8;         // searches answered per receive step
    static constexpr int32_t kJoinsPerStep = 4;          // joins whose keys are derived per receive step
    static constexpr int32_t kCookiesPerStep = 8;        // expired cookies renewed per receive step
    static constexpr double kCookieSeconds = 30.0;       // a cookie holds for its period and the next
    static constexpr double kJoinRetrySeconds = 0.5;     // between two key exchanges for one address
    static constexpr int32_t kJoinTries = 32;            // addresses whose last key exchange is kept
    static constexpr double kWelcomeGapSeconds = 0.1;    // between two WELCOMEs a peer's JOINs draw
    static constexpr int32_t kResendsPerFlush = 64;      // datagrams resent per peer per send step
    static constexpr size_t kMaxBufferedBytes = 1 << 20; // per peer, beyond the next packet
    static constexpr size_t kMaxNameUnits = 64;
    static constexpr int32_t kMaxUnreliableAssemblies = 8;
    static constexpr uint16_t kDefaultPort = 61001;

    struct OFFER {
        uint32_t session = 0;
        UDPADDRESS address;
        std::u16string owner;
        int32_t level = 0;
        int32_t players = 0;
        int32_t state = 0;
        LINKPUBLICKEY hostKey{};
        LINKCOOKIE cookie{}; // this side's, for its JOIN to echo
    };

    // The transport of the manager; it fills the manager's peers and player slots while a session
    // runs and empties them when it ends or is destroyed.
    NETTRANSPORTUDP(NETMANXA& manager, uint32_t bindIp, uint16_t port, std::vector<UDPADDRESS> searchTargets);
    ~NETTRANSPORTUDP();
    NETTRANSPORTUDP(const NETTRANSPORTUDP&) = delete;
    NETTRANSPORTUDP& operator=(const NETTRANSPORTUDP&) = delete;
    // VOSSIK_NET_PORT (default 61001) on every interface; VOSSIK_NET_SEARCH, a comma-separated
    // host:port list the search asks (default, and with no good entry, the IPv4 broadcast on the
    // port). VOSSIK_NET_REPORT=S prints what was sent to each peer every S seconds (reportSeconds).
    // A bad value or entry is reported and skipped (the port keeps its default), so a typo never
    // stops the game from starting.
    static std::unique_ptr<NETTRANSPORTUDP> FromEnvironment(NETMANXA& manager);

    // ---- the manager's transport operations ----
    // Binds the socket (nothing more once bound); false, logged with the socket's reason, when it
    // cannot.
    bool Open();
    // Reads what waits, within the budget, then acknowledges, and runs the timed duties (search
    // end, join and roster resends, start, silent peers).
    void Receive();
    // Resends the reliable fragments whose wait ran out, at most kResendsPerFlush per peer, each
    // wait doubled up to kMaxResendSeconds at each resend; sends alone an unreliable packet that
    // waited kPairSeconds for a second one.
    void Flush();
    NETRESULT CreateSession();
    NETRESULT Search();
    NETRESULT StopSearch();
    NETRESULT JoinGame(int32_t session);
    NETRESULT StartGame();
    NETRESULT Leave();
    NETRESULT DropPeer(int32_t peer);
    // Only for the local player's own slot, in LOBBY. A host sets the flag and sends the roster,
    // which carries every slot's flag; a client repeats its wish in READY until the roster shows
    // it.
    NETRESULT SetPlayerReady(int32_t slot, bool ready);
    // The peer's connection as the manager's quality step reads it: 0 (round trip under 50 ms or
    // not yet measured) to 5 (400 ms or more); 0 for no such peer.
    int32_t PeerQuality(int32_t peer) const;

    // A datagram as if it came from that address: the decoder the receive step and the fuzz
    // target use.
    void OnDatagram(const UDPADDRESS& from, const uint8_t* bytes, size_t size);
    // Seals a datagram (header and payload) as this transport would send it to the peer: the
    // link's next counter and the tag are added. False for no such peer (or no link yet) or a
    // datagram shorter than a header. Tests and the fuzz target
    // speak as a member through it.
    bool Seal(int32_t peer, std::vector<uint8_t>& datagram);
    // Cuts a packet into fragments of kDatagramPayload bytes under one sequence number for the
    // peer, which joins them again. A reliable packet's fragments are kept, whole datagrams, until
    // acknowledged, each with its own resend timer starting at kResendSeconds. NR_INVALIDSIZE for
    // no bytes or more than kLargestPacket.
    NETRESULT SendPacket(UDPPEER& peer, const uint8_t* bytes, uint32_t count, bool reliable);

    UDPADDRESS LocalAddress() const;
    uint32_t Session() const { return m_session; }
    // This transport's public key for the session (drawn when it hosts or joins).
    const LINKPUBLICKEY& PublicKey() const { return m_keys.publicKey; }
    bool IsHost() const { return m_role == ROLE_HOST; }
    const std::vector<OFFER>& Offers() const { return m_offers; }
    uint64_t Dropped(DROP reason) const { return m_dropped[reason]; }
    uint64_t DroppedTotal() const;
    UDPPEER* PeerAt(int32_t index) const;
    void SetSearchTargets(std::vector<UDPADDRESS> targets) { m_searchTargets = std::move(targets); }
    // The local player's name as the others see it (at most kMaxNameUnits units).
    void SetLocalName(const std::u16string& name) { m_name = name.substr(0, kMaxNameUnits); }
    // Tests: false drops an outgoing datagram, as a lossy network would.
    std::function<bool(const UDPADDRESS& to, const uint8_t* bytes, size_t size)> sendFilter;
    // Counts of datagrams handed to the socket and read from it.
    uint64_t datagramsSent = 0;
    uint64_t datagramsReceived = 0;
    // What one receive step may read; a benchmark widens them to time the step without them.
    int32_t receiveBudget = kReceiveBudget;
    double receiveSeconds = kReceiveSeconds;
    // Above 0: while in a session, every so many seconds the receive step prints a line on the
    // standard output for each peer, "net sent to P: B bytes, D datagrams (A bytes of
    // acknowledgements, R resent) at game G s, clock C s, frame F", with the kernel's game time
    // and frame count and this transport's clock, so a reader can divide by the time played.
    double reportSeconds = 0.0;

private:
    enum ROLE : int32_t { ROLE_NONE = 0, ROLE_HOST = 1, ROLE_CLIENT = 2 };

    double Now() const;
    void Drop(DROP reason)
    {
        ++m_dropped[reason];
        ++m_droppedTotal;
    }
    bool SendDatagram(const UDPADDRESS& to, const uint8_t* bytes, size_t size);
    // Seals m_scratch (header and payload) with the link, adding its counter and tag, and sends it;
    // true when the socket took it.
    bool SendSealed(const UDPADDRESS& to, LINKKEYS& link);
    // A control datagram, sealed with the link unless the kind is an open one (SEARCH, OFFER, JOIN).
    // The search carries no session, the join the session it asks for, the rest the session this
    // transport is in.
    void SendControl(const UDPADDRESS& to, uint8_t kind, uint32_t sequence, const uint8_t* payload, size_t size,
                     LINKKEYS* link);
    void SendControl(const UDPADDRESS& to, uint8_t kind, uint32_t sequence, const BYTEWRITER& payload, LINKKEYS* link)
    {
        SendControl(to, kind, sequence, payload.Bytes().data(), payload.Bytes().size(), link);
    }
    // Reads what the socket holds, within the step's budget (receiveBudget datagrams,
    // receiveSeconds), and decodes each datagram.
    void Drain();
    // The writer of a control payload, emptied; its buffer is kept from one datagram to the next.
    BYTEWRITER& Payload();
    // A client's READY: the roster version taken, START taken or not, its player's wish; resent
    // until the roster shows the wish.
    void SendReady(bool startTaken);
    UDPPEER* PeerFrom(const UDPADDRESS& address) const;
    // The cookie period of the session clock now.
    uint32_t CookiePeriod() const;
    LINKCOOKIE CookieFor(const UDPADDRESS& address) const;
    // Whether the address may have its keys derived now (kJoinRetrySeconds since its last time),
    // and the note that it had them now.
    bool JoinTryDue(const UDPADDRESS& address, double now) const;
    void NoteJoinTry(const UDPADDRESS& address, double now);
    // The roster to one peer, noting when.
    void SendWelcome(UDPPEER& peer, double now);
    // The lines reportSeconds asks for, when they are due.
    void Report(double now);

    // Control kinds.
    // Only a host answers a SEARCH of kSearchSize bytes, with its level, player count, state,
    // name, key and the searcher's cookie; a few per step.
    void OnSearch(const UDPADDRESS& from, size_t size);
    void OnOffer(const UDPADDRESS& from, const DATAGRAMHEADER& h, const uint8_t* p, size_t n);
    // The whole datagram: its tag is checked with the link the joiner's key gives.
    void OnJoin(const UDPADDRESS& from, const DATAGRAMHEADER& h, const uint8_t* bytes, size_t size);
    void OnCookie(const UDPADDRESS& from, const DATAGRAMHEADER& h, const uint8_t* p, size_t n);
    bool FromJoinedHost(const UDPADDRESS& from, const DATAGRAMHEADER& h);
    void OnWelcome(const UDPADDRESS& from, const DATAGRAMHEADER& h, const uint8_t* p, size_t n);
    void OnRefuse(const UDPADDRESS& from, const DATAGRAMHEADER& h, const uint8_t* p, size_t n);
    void OnReady(UDPPEER& peer, const DATAGRAMHEADER& h, const uint8_t* p, size_t n);
    void OnStart(UDPPEER& peer);
    void OnBye(UDPPEER& peer);
    // DATA and ACK.
    void OnData(UDPPEER& peer, const DATAGRAMHEADER& h, const uint8_t* p, size_t n);
    void OnAck(UDPPEER& peer, const DATAGRAMHEADER& h, const uint8_t* p, size_t n);
    // Copies one fragment into its assembly: 1 when the assembly is whole, 0 when not yet (or a
    // repeat), -1 when refused (counted): its count or size disagrees with the packet's (every
    // fragment but the last is a full payload, the whole within kLargestPacket).
    int Place(UDPPEER& peer, UDPPEER::ASSEMBLY& a, const DATAGRAMHEADER& h, const uint8_t* p, size_t n);
    void DeliverReliable(UDPPEER& peer);
    void MarkUnreliableSeen(UDPPEER& peer, uint32_t sequence);
    // A far run of unreliable numbers taken as the new window (reported): `sequence` is the next
    // number taken and everything older, what was being assembled too, is forgotten.
    void ResyncUnreliable(UDPPEER& peer, uint32_t sequence);
    // Sends the peer's waiting unreliable packet alone, if there is one.
    void SendPaired(UDPPEER& peer);
    // Sends one unreliable datagram of one fragment under the peer's next number.
    void SendUnreliableWhole(UDPPEER& peer, const uint8_t* bytes, size_t count, uint8_t flags);
    // Delivers the two packets of a DGF_PAIR payload, each behind its 16-bit length; false, and
    // nothing delivered, when a length is 0 or the two do not fill the payload exactly. The second
    // is not delivered when the first took the peer out.
    bool DeliverPair(int32_t peerIndex, const uint8_t* bytes, size_t size);
    // Cuts a whole packet (kind byte, send time, then messages behind their length prefixes) into
    // messages and hands each to the manager's dispatch; a malformed one is dropped, reported.
    void DeliverPacket(int32_t peerIndex, const uint8_t* bytes, size_t size);
    void SendAcks(UDPPEER& peer);

    // Roster and peers.
    void WriteRoster(BYTEWRITER& w, int32_t peerIndex) const;
    void SendRoster(bool onlyBehind);
    UDPPEER* AddPeer(int32_t index, const UDPADDRESS& address);
    // Takes the peer out: with raiseEvents OnPeerLeave, then OnPlayerLeft for its slot; then the
    // slot and the peer go. The object itself lives (in m_retired) until the next receive step,
    // as a caller may still hold it.
    void RemovePeer(int32_t index, bool raiseEvents);
    void FillSlot(int32_t slot, int32_t peer, int32_t profileIndex, const std::u16string& name);
    void ClearSlot(int32_t slot);
    // Every peer and slot gone, without events, back to no role (after a leave, or on
    // destruction); the manager's state is the caller's.
    void Teardown();
    // The host left or fell silent: the peers left move its duties to the lowest peer index
    // among them (the same choice everywhere, without a vote), which takes over the roster and
    // the start, each peer's acknowledgements starting again from zero; a peer left alone ends
    // the session (EndSession).
    void OnHostLost();
    void EndSession();
    // The peer acknowledged nothing for the time-out: the host drops it from the roster, a
    // client loses it (or the host).
    void OnPeerSilent(int32_t index);
    void DropFromRoster(int32_t index);
    void FinishSearch();

    NETMANXA& m_net;
    UDPSOCKET m_socket;
    uint32_t m_bindIp;
    uint16_t m_port;
    std::vector<UDPADDRESS> m_searchTargets;
    std::u16string m_name = u"Player";
    ROLE m_role = ROLE_NONE;
    uint32_t m_session = 0;
    LINKKEYPAIR m_keys; // drawn for each session hosted or joined
    LINKCOOKIES m_cookies; // the host's, drawn for each session hosted
    std::unique_ptr<UDPPEER> m_peers[NETMANXA::kMaxPeers];
    std::vector<std::unique_ptr<UDPPEER>> m_retired;
    NETPLAYER m_slots[kPlayers]; // a joiner takes the slot of its peer index
    UDPADDRESS m_hostAddress;
    // Search and join.
    bool m_searching = false;
    double m_searchEnd = 0.0;
    std::vector<OFFER> m_offers;
    bool m_joining = false;
    uint32_t m_joinSession = 0;
    LINKKEYS m_joinLink; // with the host joined, until its first WELCOME makes it a peer
    LINKCOOKIE m_joinCookie{}; // the host's cookie for this side, echoed in each JOIN
    UDPADDRESS m_joinAddress;
    double m_joinNext = 0.0;
    double m_joinDeadline = 0.0;
    // Roster (host) and the version taken (client).
    uint32_t m_roster = 0;
    uint32_t m_rosterSeen = 0;
    double m_rosterNext = 0.0;
    bool m_starting = false;
    double m_startNext = 0.0;
    // The client's wish for its player's ready flag, and when READY repeats it.
    bool m_wantReady = false;
    double m_readyNext = 0.0;
    double m_reportNext = 0.0;
    int32_t m_offersThisStep = 0;
    int32_t m_joinsThisStep = 0;
    int32_t m_cookiesThisStep = 0;
    // The addresses whose keys were derived last, and when (host side; the oldest makes room).
    struct JOINTRY {
        UDPADDRESS address;
        double at = -1.0e9;
    };
    JOINTRY m_joinTries[kJoinTries];
    uint64_t m_dropped[DROP_COUNT] = {};
    uint64_t m_droppedTotal = 0;
    std::vector<uint8_t> m_scratch; // the datagram being sent
    std::vector<uint8_t> m_batch;   // kReceiveBatch buffers of kDatagramMax bytes for the drain
    BYTEWRITER m_payload;           // the control payload being written
};

} // namespace vossik
