// The game's network transport over UDP: LAN sessions of up to four peers found, joined, started
// and left, with reliable ordered delivery in fragments and every datagram checked as hostile.
// The protocol's design is in the header; this file is its state machine. A datagram enters by
// OnDatagram, which checks the header, the session, the sender and the link's tag in that order
// (cheapest first, so junk costs no MAC) and only then hands it to the kind's handler; a handler
// that refuses it counts the reason and changes nothing else. Roles: NONE (searching or joining),
// HOST, CLIENT; the manager's NETSTATE follows them through ChangeState.
// Invariants: m_peers[i], when set, has index i and an address no other peer has; the manager's
// peers[i] is m_peers[i] or null, and its peerCount counts the non-null ones; a peer taken out
// lives in m_retired until the next receive step, since a handler of its datagram may still run;
// per peer, unacked holds fragments of numbers in [ackedBelow, nextReliable) and reliableIn
// numbers in [nextExpected, nextExpected + kReliableWindow) (UDPPEER::Validate).
// Threads: the main thread only; the socket is non-blocking and read inside Receive.
#include "net/transport/NetTransportUdp.h"

#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "core/base/ProgramClock.h"
#include "net/game/NetManXA.h"
#include "net/profile/NetPlayerProfile.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vossik {

namespace {

// The reasons a datagram is dropped, in the order of the DROP_ counters (for the log and tests).
const char* const kDropNames[NETTRANSPORTUDP::DROP_COUNT] = {
    "shorter than the header", "wrong magic",        "wrong version",       "unknown kind",
    "bad fragment numbers",    "wrong session",      "wrong tag",           "sender is no peer",
    "bad payload",             "fragments disagree", "outside the window",  "bad packet head",
    "bad message",             "unexpected in this state", "too many searches or joins", "replayed",
    "bad cookie",
};

// A packet's send time beyond this many seconds is no session clock's reading.
constexpr float kClockRange = 1.0e6f;

// Wall time for the receive step's time budget; the session clock stops in a paused frame.
double RealSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The key of a sent or held fragment: its sequence in the high bits, its index in the low 16.
uint64_t Key(uint32_t sequence, uint16_t fragment) { return uint64_t(sequence) << 16 | fragment; }

// Names travel as a count of UTF-16 units (one byte) then the units, cut at kMaxNameUnits.
void WriteName(BYTEWRITER& w, const std::u16string& name)
{
    const size_t units = std::min(name.size(), NETTRANSPORTUDP::kMaxNameUnits);
    w.WriteU8(uint8_t(units));
    std::vector<uint8_t>& bytes = w.Bytes();
    const size_t at = bytes.size();
    bytes.resize(at + 2 * units);
    for (size_t i = 0; i < units; ++i)
        StoreLE16(bytes.data() + at + 2 * i, uint16_t(name[i]));
}

// A name longer than the bound, or cut short, fails the read; the caller drops the datagram.
bool ReadName(BYTEREADER& r, std::u16string& out)
{
    uint8_t units = 0;
    uint8_t bytes[2 * NETTRANSPORTUDP::kMaxNameUnits];
    if (!r.ReadU8(units) || units > NETTRANSPORTUDP::kMaxNameUnits || !r.ReadBytes(bytes, 2 * size_t(units)))
        return false;
    out.resize(units);
    for (uint8_t i = 0; i < units; ++i)
        out[i] = char16_t(LoadLE16(bytes + 2 * i));
    return true;
}

// The session number: a mix of the clock and the port, never 0.
uint32_t NewSessionId(uint16_t port)
{
    // A 64-bit finaliser over the tick count and the port, so two hosts started in the same tick on
    // one machine still differ.
    uint64_t z = uint64_t(PROGRAMCLOCK::ReadTicks()) ^ (uint64_t(port) << 40) ^ 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const uint32_t id = uint32_t(z);
    return id ? id : 1;
}

} // namespace

// ---- peer ----

// The peer's unreliable packets batch under one type, its reliable ones under another.
UDPPEER::UDPPEER(NETTRANSPORTUDP& owner, int32_t index_, const UDPADDRESS& address_)
    : NETPEER(kUnreliableBatch), transport(owner), index(index_), address(address_)
{
    reliableBuffer.type = kReliableBatch;
    reliableBuffer.Reset();
}

// Any reliability bit asks for the reliable channel.
NETRESULT UDPPEER::Send(const uint8_t* bytes, uint32_t count, uint32_t flags)
{
    return transport.SendPacket(*this, bytes, count, (flags & kNetReliabilityMask) != 0);
}

bool UDPPEER::Validate(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    size_t waiting = 0;
    for (const auto* series : {&reliableIn, &unreliableIn})
        for (const auto& [number, a] : *series) {
            const size_t marked = size_t(std::count(a.got.begin(), a.got.end(), uint8_t(1)));
            if (a.count == 0 || a.got.size() != a.count || a.bytes.size() != size_t(a.count) * kDatagramPayload ||
                marked != a.have)
                return fail("an assembly's marks disagree with its count");
            waiting += a.bytes.size();
        }
    if (waiting != bufferedBytes)
        return fail("the bytes waiting are not the sum of the assemblies'");
    if (!reliableIn.empty() && (reliableIn.begin()->first < nextExpected ||
                                reliableIn.rbegin()->first - nextExpected >= NETTRANSPORTUDP::kReliableWindow))
        return fail("a reliable assembly lies outside the window from the next number expected");
    if (!unacked.empty() && (unacked.begin()->first >> 16 < ackedBelow || unacked.rbegin()->first >> 16 >= nextReliable))
        return fail("a fragment awaits an acknowledgement outside the numbers sent and not acknowledged");
    return true;
}

// ---- construction ----

NETTRANSPORTUDP::NETTRANSPORTUDP(NETMANXA& manager, uint32_t bindIp, uint16_t port, std::vector<UDPADDRESS> searchTargets)
    : m_net(manager), m_bindIp(bindIp), m_port(port), m_searchTargets(std::move(searchTargets))
{
    m_scratch.reserve(kDatagramMax);
    m_payload.Bytes().reserve(kDatagramPayload);
}

NETTRANSPORTUDP::~NETTRANSPORTUDP() { Teardown(); }

std::unique_ptr<NETTRANSPORTUDP> NETTRANSPORTUDP::FromEnvironment(NETMANXA& manager)
{
    uint16_t port = kDefaultPort;
    if (const char* text = std::getenv("VOSSIK_NET_PORT")) {
        UDPADDRESS parsed;
        if (ParseUdpAddress(std::string("0.0.0.0:") + text, kDefaultPort, parsed))
            port = parsed.port;
        else
            ERRORLOG::LogError("VOSSIK_NET_PORT \"%s\" is no port; %d is used", text, int(kDefaultPort));
    }
    std::vector<UDPADDRESS> targets;
    const char* list = std::getenv("VOSSIK_NET_SEARCH");
    std::string rest = list ? list : "";
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string entry = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        UDPADDRESS target;
        if (!entry.empty() && ParseUdpAddress(entry, port, target))
            targets.push_back(target);
        else if (!entry.empty())
            ERRORLOG::LogError("VOSSIK_NET_SEARCH: \"%s\" is no host:port and is skipped", entry.c_str());
    }
    if (targets.empty())
        targets.push_back({kUdpBroadcast, port});
    auto transport = std::make_unique<NETTRANSPORTUDP>(manager, 0, port, std::move(targets));
    if (const char* text = std::getenv("VOSSIK_NET_REPORT")) {
        char* end = nullptr;
        const double seconds = std::strtod(text, &end);
        if (end != text && *end == 0 && seconds > 0.0 && seconds < 1e6)
            transport->reportSeconds = seconds;
        else
            ERRORLOG::LogError("VOSSIK_NET_REPORT \"%s\" is no number of seconds; nothing is reported", text);
    }
    return transport;
}

bool NETTRANSPORTUDP::Open()
{
    if (m_socket.IsOpen())
        return true;
    if (!m_socket.Open(m_bindIp, m_port)) {
        ERRORLOG::LogError("UDP transport: cannot open %s (%s)", UdpAddressText({m_bindIp, m_port}).c_str(),
                           m_socket.Error().c_str());
        return false;
    }
    // A frame's worth of a flood fits, so the peers' datagrams between two steps are not lost.
    m_socket.WidenReceiveBuffer(kReceiveBufferBytes);
    return true;
}

UDPADDRESS NETTRANSPORTUDP::LocalAddress() const { return m_socket.LocalAddress(); }

// The session clock of the engine, in seconds.
double NETTRANSPORTUDP::Now() const { return GetClockTime(); }

// Kept as the counters are: the decoder compares it around each datagram.
uint64_t NETTRANSPORTUDP::DroppedTotal() const { return m_droppedTotal; }

BYTEWRITER& NETTRANSPORTUDP::Payload()
{
    m_payload.Bytes().clear();
    return m_payload;
}

// The peer in a slot, or null for an empty or out-of-range one.
UDPPEER* NETTRANSPORTUDP::PeerAt(int32_t index) const
{
    return index >= 0 && index < NETMANXA::kMaxPeers ? m_peers[index].get() : nullptr;
}

// Peers are known by their address; a datagram from any other address is no peer's.
UDPPEER* NETTRANSPORTUDP::PeerFrom(const UDPADDRESS& address) const
{
    for (const auto& p : m_peers)
        if (p && p->address == address)
            return p.get();
    return nullptr;
}

// ---- sending ----

// A test's filter may drop or record a datagram before it leaves; the counts are of datagrams
// the socket took, the peer's too when it goes to one.
bool NETTRANSPORTUDP::SendDatagram(const UDPADDRESS& to, const uint8_t* bytes, size_t size)
{
    if (sendFilter && !sendFilter(to, bytes, size))
        return false;
    if (!m_socket.IsOpen() || !m_socket.SendTo(to, bytes, size))
        return false;
    ++datagramsSent;
    if (UDPPEER* peer = PeerFrom(to)) {
        peer->bytesSent += size;
        ++peer->datagramsSentTo;
        if (size > 3 && bytes[3] == DGK_ACK)
            peer->ackBytesSent += size;
    }
    return true;
}

bool NETTRANSPORTUDP::SendSealed(const UDPADDRESS& to, LINKKEYS& link)
{
    const size_t size = m_scratch.size();
    m_scratch.resize(size + kDatagramTag);
    link.Seal(m_scratch.data(), size);
    return SendDatagram(to, m_scratch.data(), m_scratch.size());
}

void NETTRANSPORTUDP::SendControl(const UDPADDRESS& to, uint8_t kind, uint32_t sequence, const uint8_t* payload,
                                  size_t size, LINKKEYS* link)
{
    DATAGRAMHEADER h;
    h.kind = kind;
    h.session = kind == DGK_SEARCH ? 0 : kind == DGK_JOIN ? m_joinSession : m_session;
    h.sequence = sequence;
    m_scratch.resize(kDatagramHeader + size);
    h.Write(m_scratch.data());
    if (size > 0)
        std::copy(payload, payload + size, m_scratch.begin() + kDatagramHeader);
    if (IsSealedKind(kind)) {
        if (link && link->set)
            SendSealed(to, *link);
        return;
    }
    SendDatagram(to, m_scratch.data(), m_scratch.size());
}

bool NETTRANSPORTUDP::Seal(int32_t peer, std::vector<uint8_t>& datagram)
{
    UDPPEER* p = PeerAt(peer);
    if (!p || !p->link.set || datagram.size() < kDatagramHeader)
        return false;
    const size_t size = datagram.size();
    datagram.resize(size + kDatagramTag);
    p->link.Seal(datagram.data(), size);
    return true;
}

NETRESULT NETTRANSPORTUDP::SendPacket(UDPPEER& peer, const uint8_t* bytes, uint32_t count, bool reliable)
{
    if (count == 0 || count > kLargestPacket)
        return NR_INVALIDSIZE;
    // A small unreliable packet waits for a second one; with it, both go out in one datagram.
    if (!reliable && count + 2 <= kDatagramPayload) {
        if (!peer.paired.empty() && peer.paired.size() + 2 + count > kDatagramPayload)
            SendPaired(peer);
        const bool first = peer.paired.empty();
        std::vector<uint8_t>& pair = peer.paired;
        const size_t at = pair.size();
        pair.resize(at + 2 + count);
        StoreLE16(pair.data() + at, uint16_t(count));
        std::copy(bytes, bytes + count, pair.begin() + long(at + 2));
        if (first) {
            peer.pairedSince = Now();
            return NR_OK;
        }
        SendUnreliableWhole(peer, pair.data(), pair.size(), DGF_PAIR);
        pair.clear();
        return NR_OK;
    }
    // Reliable, or too large to pair: cut into fragments under one number.
    if (!reliable)
        SendPaired(peer); // the waiting packet leaves first
    const uint16_t fragments = uint16_t((count + kDatagramPayload - 1) / kDatagramPayload);
    DATAGRAMHEADER h;
    h.kind = DGK_DATA;
    h.session = m_session;
    h.sequence = reliable ? peer.nextReliable++ : peer.nextUnreliable++;
    h.fragmentCount = fragments;
    h.flags = reliable ? DGF_RELIABLE : 0;
    const double now = Now();
    // The unacknowledged fragments are kept in number order, the new ones appended at the end.
    VSK_ASSERT(!reliable || peer.unacked.empty() || peer.unacked.rbegin()->first < Key(h.sequence, 0),
               "a reliable number sent again before its acknowledgement");
    for (uint16_t f = 0; f < fragments; ++f) {
        const size_t at = size_t(f) * kDatagramPayload;
        const size_t length = std::min(kDatagramPayload, size_t(count) - at);
        h.fragmentIndex = f;
        m_scratch.resize(kDatagramHeader + length);
        h.Write(m_scratch.data());
        std::copy(bytes + at, bytes + at + length, m_scratch.begin() + kDatagramHeader);
        if (reliable)
            // Keys grow with the numbers, so the new one goes at the end.
            peer.unacked.insert_or_assign(peer.unacked.end(), Key(h.sequence, f),
                                          UDPPEER::PENDING{m_scratch, now, now, kResendSeconds, false});
        SendSealed(peer.address, peer.link);
    }
    return NR_OK;
}

void NETTRANSPORTUDP::SendUnreliableWhole(UDPPEER& peer, const uint8_t* bytes, size_t count, uint8_t flags)
{
    DATAGRAMHEADER h;
    h.kind = DGK_DATA;
    h.session = m_session;
    h.sequence = peer.nextUnreliable++;
    h.flags = flags;
    m_scratch.resize(kDatagramHeader + count);
    h.Write(m_scratch.data());
    std::copy(bytes, bytes + count, m_scratch.begin() + kDatagramHeader);
    SendSealed(peer.address, peer.link);
}

// Sent as any single unreliable packet: no pair flag, its length prefix left off.
void NETTRANSPORTUDP::SendPaired(UDPPEER& peer)
{
    if (peer.paired.empty())
        return;
    SendUnreliableWhole(peer, peer.paired.data() + 2, peer.paired.size() - 2, 0);
    peer.paired.clear();
}

void NETTRANSPORTUDP::Flush()
{
    VSK_ASSERT(OnMainThread(), "the transport flushed off the main thread");
    const double now = Now();
    for (const auto& p : m_peers) {
        if (!p)
            continue;
        if (!p->paired.empty() && now - p->pairedSince >= kPairSeconds)
            SendPaired(*p);
        int32_t sent = 0;
        for (auto& [key, pending] : p->unacked) {
            if (now - pending.sentAt < pending.interval)
                continue;
            // Oldest first: what the receiver waits for goes out before what it holds already.
            if (sent++ == kResendsPerFlush)
                break;
            m_scratch = pending.datagram;
            if (SendSealed(p->address, p->link))
                p->resentBytes += m_scratch.size();
            pending.sentAt = now;
            pending.interval = std::min(pending.interval * 2.0, kMaxResendSeconds);
            pending.resent = true;
        }
    }
}

// Acknowledges everything below nextExpected (in the header's sequence) and each fragment held
// beyond it (as sequence and fragment pairs). A long list takes several datagrams; an empty one
// still sends one, which carries the cumulative mark.
void NETTRANSPORTUDP::SendAcks(UDPPEER& peer)
{
    auto& held = peer.heldFragments;
    held.erase(std::remove_if(held.begin(), held.end(), [&](const auto& f) { return f.first < peer.nextExpected; }),
               held.end());
    constexpr size_t kPairsPerAck = (kDatagramPayload - 2) / 6;
    size_t at = 0;
    do {
        const size_t n = std::min(kPairsPerAck, held.size() - at);
        BYTEWRITER& w = Payload();
        std::vector<uint8_t>& bytes = w.Bytes();
        bytes.resize(2 + 6 * n);
        StoreLE16(bytes.data(), uint16_t(n));
        for (size_t i = 0; i < n; ++i) {
            StoreLE32(bytes.data() + 2 + 6 * i, held[at + i].first);
            StoreLE16(bytes.data() + 6 + 6 * i, held[at + i].second);
        }
        SendControl(peer.address, DGK_ACK, peer.nextExpected, w, &peer.link);
        at += n;
    } while (at < held.size());
    held.clear();
    peer.ackDue = false;
}

// ---- receiving ----

// The transport's receive step each frame:
//   1. what the socket holds read and handled (Drain);
//   2. the acknowledgements due sent;
//   3. a search ended at its time; a join resent, or failed at its deadline;
//   4. a peer that acknowledged nothing for the time-out dropped;
//   5. the host: the roster resent, the start resent until every peer took it; a client: the
//      host's silence detected, its ready state resent.
void NETTRANSPORTUDP::Receive()
{
    VSK_ASSERT(OnMainThread(), "the transport read off the main thread");
    m_retired.clear();
    m_offersThisStep = 0;
    m_joinsThisStep = 0;
    m_cookiesThisStep = 0;
    Drain();
    for (const auto& p : m_peers)
        if (p && p->ackDue)
            SendAcks(*p);
    for (const auto& p : m_peers)
        VSK_ASSERT(!p || p->Validate(), "a peer's series are broken");

    const double now = Now();
    if (reportSeconds > 0.0)
        Report(now);
    if (m_searching && now >= m_searchEnd)
        FinishSearch();
    if (m_joining && m_role == ROLE_NONE) {
        if (now >= m_joinDeadline) {
            m_joining = false;
            m_net.ChangeState(NS_IDLE, NR_ASYNCFAILED);
        } else if (now >= m_joinNext) {
            // Sealed with the link to the host: the host sees this side holds its key's secret.
            BYTEWRITER& w = Payload();
            w.WriteU8(0);
            WriteName(w, m_name);
            w.WriteBytes(m_keys.publicKey.data(), m_keys.publicKey.size());
            w.WriteBytes(m_joinCookie.data(), m_joinCookie.size());
            SendControl(m_joinAddress, DGK_JOIN, 0, w, &m_joinLink);
            m_joinNext = now + kResendSeconds;
        }
    }
    // A peer that acknowledged nothing for the time-out is gone; nothing more is resent to it.
    const double timeout = double(m_net.GetTimeout());
    for (int32_t i = 0; i < NETMANXA::kMaxPeers && m_role != ROLE_NONE; ++i) {
        const UDPPEER* p = m_peers[i].get();
        if (p && !p->unacked.empty() && now - p->unacked.begin()->second.firstSent > timeout)
            OnPeerSilent(i);
    }
    if (m_role == ROLE_HOST) {
        if (now >= m_rosterNext)
            SendRoster(true);
        if (m_starting) {
            bool all = true;
            for (const auto& p : m_peers)
                if (p && !p->startTaken) {
                    all = false;
                    if (now >= m_startNext)
                        SendControl(p->address, DGK_START, 0, nullptr, 0, &p->link);
                }
            if (now >= m_startNext)
                m_startNext = now + kResendSeconds;
            if (all) {
                m_starting = false;
                m_net.ChangeState(NS_PLAYING, NR_OK);
            }
        }
    } else if (m_role == ROLE_CLIENT) {
        // Clients time out no one in the engine's step; a host that fell silent is lost.
        const UDPPEER* host = PeerAt(m_net.hostPeer);
        if (!host || m_net.sessionTime - host->lastReceipt > m_net.GetTimeout()) {
            OnHostLost();
            return;
        }
        const NETPLAYER& own = m_slots[m_net.localPeer & 3];
        if (m_net.GetState() == NS_LOBBY && own.ready != m_wantReady && now >= m_readyNext)
            SendReady(false);
    }
}

// Standard output, not the error log: a driver reads it as it reads the scripts' prints.
void NETTRANSPORTUDP::Report(double now)
{
    if (m_role == ROLE_NONE) {
        m_reportNext = 0.0;
        return;
    }
    if (now < m_reportNext)
        return;
    m_reportNext = now + reportSeconds;
    const FRAMECLOCK& clock = KernelClock();
    for (const auto& p : m_peers)
        if (p)
            std::printf("net sent to %d: %" PRIu64 " bytes, %" PRIu64 " datagrams (%" PRIu64
                        " bytes of acknowledgements, %" PRIu64 " resent) at game %.3f s, clock %.3f s, frame %d\n",
                        int(p->index), p->bytesSent, p->datagramsSentTo, p->ackBytesSent, p->resentBytes,
                        double(clock.gameTime), now, int(clock.gameFrameCount));
    std::fflush(stdout);
}

// Read to empty, a batch per system call: a flood left in the socket would fill the system's
// queue between two frames and push the peers' datagrams out. Each buffer holds one byte more
// than the largest datagram, so an oversized one shows as such.
void NETTRANSPORTUDP::Drain()
{
    if (!m_socket.IsOpen())
        return;
    // Made at the first drain: a transport fed by hand (tests, the fuzz target) never needs it.
    if (m_batch.empty())
        m_batch.resize(size_t(kReceiveBatch) * (kDatagramMax + 1));
    UDPSOCKET::SLOT slots[kReceiveBatch];
    for (int32_t i = 0; i < kReceiveBatch; ++i) {
        slots[i].bytes = m_batch.data() + size_t(i) * (kDatagramMax + 1);
        slots[i].capacity = kDatagramMax + 1;
    }
    const double deadline = RealSeconds() + receiveSeconds;
    for (int32_t read = 0; read < receiveBudget;) {
        const int got = m_socket.ReceiveBatch(slots, std::min(kReceiveBatch, receiveBudget - read));
        if (got <= 0)
            break;
        read += got;
        datagramsReceived += uint64_t(got);
        for (int i = 0; i < got; ++i)
            OnDatagram(slots[i].from, slots[i].bytes, slots[i].size);
        if (got < kReceiveBatch || RealSeconds() >= deadline)
            break;
    }
}

// Checks a datagram as hostile before anything reads its payload, cheapest first: the size, the
// header, the session and the sender's address; a sealed kind then its counter and tag with the
// keys of the link to its sender (the host joined, while joining). Only then a handler runs.
void NETTRANSPORTUDP::OnDatagram(const UDPADDRESS& from, const uint8_t* bytes, size_t size)
{
    DATAGRAMHEADER h;
    if (size > kDatagramMax) {
        Drop(DROP_PAYLOAD);
        return;
    }
    switch (h.Read(bytes, size)) {
    case DATAGRAMHEADER::OK: break;
    case DATAGRAMHEADER::SHORT: Drop(DROP_SHORT); return;
    case DATAGRAMHEADER::MAGIC: Drop(DROP_MAGIC); return;
    case DATAGRAMHEADER::VERSION: Drop(DROP_VERSION); return;
    case DATAGRAMHEADER::KIND: Drop(DROP_KIND); return;
    case DATAGRAMHEADER::FRAGMENT: Drop(DROP_FRAGMENT); return;
    }
    // Open kinds: a searcher has no link yet, so they carry no tag; a JOIN's link is made from it.
    const uint8_t* p = bytes + kDatagramHeader;
    switch (h.kind) {
    case DGK_SEARCH: OnSearch(from, size); return;
    case DGK_OFFER: OnOffer(from, h, p, size - kDatagramHeader); return;
    case DGK_COOKIE: OnCookie(from, h, p, size - kDatagramHeader); return;
    case DGK_JOIN: OnJoin(from, h, bytes, size); return;
    default: break;
    }
    const size_t n = size - kDatagramHeader - kDatagramTag;
    // The host's first roster or refusal comes over the link of the join, before the host is a peer.
    if (m_role == ROLE_NONE) {
        if (!m_joining || (h.kind != DGK_WELCOME && h.kind != DGK_REFUSE)) {
            Drop(DROP_UNEXPECTED);
            return;
        }
        if (!FromJoinedHost(from, h))
            return;
        const LINKKEYS::RESULT opened = m_joinLink.Open(bytes, size);
        if (opened != LINKKEYS::OK) {
            Drop(opened == LINKKEYS::REPLAYED ? DROP_REPLAY : DROP_AUTH);
            return;
        }
        if (h.kind == DGK_WELCOME)
            OnWelcome(from, h, p, n);
        else
            OnRefuse(from, h, p, n);
        return;
    }
    // Every other kind comes sealed from a peer of this session.
    UDPPEER* peer = PeerFrom(from);
    if (!peer) {
        Drop(DROP_NO_PEER);
        return;
    }
    if (h.session != m_session) {
        Drop(DROP_SESSION);
        return;
    }
    const LINKKEYS::RESULT opened = peer->link.Open(bytes, size);
    if (opened != LINKKEYS::OK) {
        Drop(opened == LINKKEYS::REPLAYED ? DROP_REPLAY : DROP_AUTH);
        return;
    }
    // Checked and authentic: only now a handler reads the payload.
    const float previousReceipt = peer->lastReceipt;
    peer->lastReceipt = m_net.sessionTime;
    const uint64_t droppedBefore = DroppedTotal();
    switch (h.kind) {
    case DGK_WELCOME: OnWelcome(from, h, p, n); break;
    case DGK_REFUSE: Drop(DROP_UNEXPECTED); break;
    case DGK_READY: OnReady(*peer, h, p, n); break;
    case DGK_START: OnStart(*peer); break;
    case DGK_BYE: OnBye(*peer); break;
    case DGK_DATA: OnData(*peer, h, p, n); break;
    case DGK_ACK: OnAck(*peer, h, p, n); break;
    default: break;
    }
    // A refused datagram leaves the peer as it was.
    if (DroppedTotal() != droppedBefore && m_peers[peer->index].get() == peer)
        peer->lastReceipt = previousReceipt;
}

// ---- sessions ----

// Hosts a LAN session: a new session number and key pair, slot 0 for the host, and the lobby at once.
// A LIVE session is not offered by this transport.
NETRESULT NETTRANSPORTUDP::CreateSession()
{
    if (m_role != ROLE_NONE || m_searching || m_joining || m_net.GetState() != NS_IDLE)
        return NR_INVALIDSTATE;
    if (m_net.sessionType == INETMAN::LIVE)
        return NR_FAILED;
    if (m_net.sessionType == INETMAN::LOCAL)
        m_net.SetSessionType(INETMAN::LAN);
    if (!m_keys.Draw() || !m_cookies.Draw()) {
        ERRORLOG::LogError("UDP transport: no key pair could be drawn for the session");
        return NR_FAILED;
    }
    m_session = NewSessionId(LocalAddress().port);
    for (JOINTRY& t : m_joinTries)
        t = JOINTRY();
    m_role = ROLE_HOST;
    m_roster = 1;
    m_rosterNext = 0.0;
    m_net.localPeer = 0;
    m_net.hostPeer = 0;
    m_net.ChangeState(NS_CREATING, NR_OK);
    FillSlot(0, 0, 0, m_name);
    m_net.ChangeState(NS_LOBBY, NR_OK);
    return NR_OK;
}

// Asks every search target for offers; the receive step ends the search after kSearchSeconds.
NETRESULT NETTRANSPORTUDP::Search()
{
    if (m_role != ROLE_NONE || m_searching || m_joining || m_net.GetState() != NS_IDLE)
        return NR_INVALIDSTATE;
    if (m_net.sessionType == INETMAN::LIVE)
        return NR_FAILED;
    if (m_net.sessionType == INETMAN::LOCAL)
        m_net.SetSessionType(INETMAN::LAN);
    m_offers.clear();
    m_net.searchResults.clear();
    // Padded, so the offer that answers it is no longer than it.
    const uint8_t padding[kSearchSize - kDatagramHeader] = {};
    for (const UDPADDRESS& target : m_searchTargets)
        SendControl(target, DGK_SEARCH, 0, padding, sizeof padding, nullptr);
    m_searching = true;
    m_searchEnd = Now() + kSearchSeconds;
    m_net.ChangeState(NS_SEARCHING, NR_OK);
    return NR_OK;
}

NETRESULT NETTRANSPORTUDP::StopSearch()
{
    if (!m_searching)
        return NR_INVALIDSTATE;
    FinishSearch();
    return NR_OK;
}

// Hands the offers gathered to the manager: all as results, the first kListedSessions also as the
// owner and level shown in the session list.
void NETTRANSPORTUDP::FinishSearch()
{
    m_searching = false;
    m_net.searchResults.clear();
    for (size_t i = 0; i < m_offers.size(); ++i) {
        const OFFER& o = m_offers[i];
        m_net.searchResults.push_back({int32_t(o.session), o.level});
        if (i < size_t(NETMANXA::kListedSessions)) {
            const std::string level = std::to_string(o.level);
            m_net.SetSessionOwner(int32_t(i), o.owner.c_str());
            m_net.SetSessionMap(int32_t(i), std::u16string(level.begin(), level.end()).c_str());
        }
    }
    m_net.OnSearchFinished();
    if (m_net.GetState() == NS_SEARCHING)
        m_net.ChangeState(NS_IDLE, NR_OK);
}

void NETTRANSPORTUDP::OnSearch(const UDPADDRESS& from, size_t size)
{
    if (m_role != ROLE_HOST) {
        Drop(DROP_UNEXPECTED);
        return;
    }
    // A short search would get back more than it sent.
    if (size < kSearchSize) {
        Drop(DROP_PAYLOAD);
        return;
    }
    // Searches cost an answer each: a flood of them gets a few per step.
    if (m_offersThisStep >= kOffersPerStep) {
        Drop(DROP_BUSY);
        return;
    }
    ++m_offersThisStep;
    BYTEWRITER& w = Payload();
    w.WriteI32(m_net.CurrentLevelId());
    w.WriteU8(uint8_t(m_net.PlayerCount()));
    w.WriteU8(uint8_t(m_net.GetState()));
    WriteName(w, m_slots[m_net.localPeer & 3].name);
    w.WriteBytes(m_keys.publicKey.data(), m_keys.publicKey.size());
    const LINKCOOKIE cookie = CookieFor(from);
    w.WriteBytes(cookie.data(), cookie.size());
    VSK_ASSERT(kDatagramHeader + w.Bytes().size() <= size, "an offer longer than the search it answers");
    SendControl(from, DGK_OFFER, 0, w, nullptr);
}

uint32_t NETTRANSPORTUDP::CookiePeriod() const
{
    const double periods = Now() / kCookieSeconds;
    return periods > 0.0 && periods < 4.0e9 ? uint32_t(periods) : 0;
}

LINKCOOKIE NETTRANSPORTUDP::CookieFor(const UDPADDRESS& address) const
{
    return m_cookies.Make(CookiePeriod(), m_session, address.ip, address.port);
}

// Keeps one offer per session and address (the latest), sixteen at most. An offer whose values
// are out of range is dropped whole.
void NETTRANSPORTUDP::OnOffer(const UDPADDRESS& from, const DATAGRAMHEADER& h, const uint8_t* p, size_t n)
{
    if (!m_searching) {
        Drop(DROP_UNEXPECTED);
        return;
    }
    BYTEREADER r(p, n);
    OFFER o;
    uint8_t players = 0, state = 0;
    if (h.session == 0 || !r.ReadI32(o.level) || !r.ReadU8(players) || !r.ReadU8(state) || !ReadName(r, o.owner) ||
        !r.ReadBytes(o.hostKey.data(), o.hostKey.size()) || !r.ReadBytes(o.cookie.data(), o.cookie.size()) ||
        r.Remaining() != 0 || players > kPlayers ||
        state > NS_LEAVING) {
        Drop(DROP_PAYLOAD);
        return;
    }
    o.session = h.session;
    o.address = from;
    o.players = players;
    o.state = state;
    for (OFFER& known : m_offers)
        if (known.session == o.session && known.address == from) {
            known = o;
            return;
        }
    constexpr size_t kMaxOffers = 16;
    if (m_offers.size() < kMaxOffers)
        m_offers.push_back(o);
}

// Joins a session found by the last search. The join datagram itself goes out from the receive
// step, which resends it until a welcome, a refusal or kJoinSeconds.
NETRESULT NETTRANSPORTUDP::JoinGame(int32_t session)
{
    if (m_role != ROLE_NONE || m_searching || m_joining || m_net.GetState() != NS_IDLE)
        return NR_INVALIDSTATE;
    if (m_net.sessionType == INETMAN::LIVE)
        return NR_FAILED;
    const auto offer = std::find_if(m_offers.begin(), m_offers.end(),
                                    [&](const OFFER& o) { return o.session == uint32_t(session); });
    if (offer == m_offers.end())
        return NR_FAILED;
    // The link to the host is known from its offer before anything is sent: the host's answers are
    // sealed with it, so no one else can answer for the host.
    if (!m_keys.Draw() || !m_joinLink.Derive(m_keys, offer->hostKey, false))
        return NR_FAILED;
    if (m_net.sessionType == INETMAN::LOCAL)
        m_net.SetSessionType(INETMAN::LAN);
    m_joining = true;
    m_joinSession = offer->session;
    m_joinAddress = offer->address;
    m_joinCookie = offer->cookie;
    m_joinNext = 0.0; // the receive step sends JOIN at once
    m_joinDeadline = Now() + kJoinSeconds;
    m_rosterSeen = 0;
    m_net.ChangeState(NS_JOINING, NR_OK);
    return NR_OK;
}

// Admits a joiner into the lowest free slot while the host is in its lobby; a started session or
// a full one is refused with the reason. Steps, cheapest first:
//   1. the header's session and the payload's fields;
//   2. a peer already admitted asks again (its WELCOME was lost): with its own key and a tag of
//      its link, it gets the roster again, once a kWelcomeGapSeconds;
//   3. the cookie: one this host made for the address, else nothing is answered (an expired
//      one of the host's own gets a new one, a few a step);
//   4. the key exchange, at most kJoinsPerStep a step and once a kJoinRetrySeconds an address;
//   5. the tag, made with the link the joiner's key gives: it holds that key's secret;
//   6. the state and a free slot; the refusals go sealed, so only the joiner reads them.
void NETTRANSPORTUDP::OnJoin(const UDPADDRESS& from, const DATAGRAMHEADER& h, const uint8_t* bytes, size_t size)
{
    if (m_role != ROLE_HOST) {
        Drop(DROP_UNEXPECTED);
        return;
    }
    if (h.session != m_session) {
        Drop(DROP_SESSION);
        return;
    }
    // 1. The fields.
    BYTEREADER r(bytes + kDatagramHeader, size - kDatagramHeader - kDatagramTag);
    uint8_t profileIndex = 0;
    std::u16string name;
    LINKPUBLICKEY key{};
    LINKCOOKIE cookie{};
    if (!r.ReadU8(profileIndex) || profileIndex >= kPlayers || !ReadName(r, name) ||
        !r.ReadBytes(key.data(), key.size()) || !r.ReadBytes(cookie.data(), cookie.size()) || r.Remaining() != 0) {
        Drop(DROP_PAYLOAD);
        return;
    }
    const double now = Now();
    // 2. A peer already admitted.
    if (UDPPEER* known = PeerFrom(from)) {
        const LINKKEYS::RESULT opened = key == known->publicKey ? known->link.Open(bytes, size) : LINKKEYS::FORGED;
        if (opened != LINKKEYS::OK) {
            Drop(opened == LINKKEYS::REPLAYED ? DROP_REPLAY : DROP_AUTH);
            return;
        }
        // Its repeats get one roster a gap: a change of the roster goes out at once anyway.
        if (!(now - known->welcomedAt < kWelcomeGapSeconds && now >= known->welcomedAt))
            SendWelcome(*known, now);
        return;
    }
    // 3. The cookie.
    switch (m_cookies.Check(cookie, CookiePeriod(), m_session, from.ip, from.port)) {
    case LINKCOOKIES::GOOD: break;
    case LINKCOOKIES::STALE:
        Drop(DROP_COOKIE);
        if (m_cookiesThisStep < kCookiesPerStep) {
            ++m_cookiesThisStep;
            const LINKCOOKIE fresh = CookieFor(from);
            SendControl(from, DGK_COOKIE, 0, fresh.data(), fresh.size(), nullptr);
        }
        return;
    case LINKCOOKIES::FORGED: Drop(DROP_COOKIE); return;
    }
    // 4. The key exchange.
    if (!JoinTryDue(from, now) || m_joinsThisStep >= kJoinsPerStep) {
        Drop(DROP_BUSY);
        return;
    }
    ++m_joinsThisStep;
    NoteJoinTry(from, now);
    LINKKEYS link;
    if (!link.Derive(m_keys, key, true)) {
        Drop(DROP_PAYLOAD);
        return;
    }
    // 5. The tag.
    const LINKKEYS::RESULT opened = link.Open(bytes, size);
    if (opened != LINKKEYS::OK) {
        Drop(opened == LINKKEYS::REPLAYED ? DROP_REPLAY : DROP_AUTH);
        return;
    }
    // 6. The state and the lowest free slot.
    if (m_net.GetState() != NS_LOBBY) {
        const uint8_t reason = NR_SESSIONINPROGRESS;
        SendControl(from, DGK_REFUSE, 0, &reason, 1, &link);
        return;
    }
    int32_t index = -1;
    for (int32_t i = 0; i < NETMANXA::kMaxPeers && i < int32_t(m_net.peers.size()); ++i)
        if (i != m_net.localPeer && !m_peers[i]) {
            index = i;
            break;
        }
    if (index < 0) {
        const uint8_t reason = NR_SESSIONFULL;
        SendControl(from, DGK_REFUSE, 0, &reason, 1, &link);
        return;
    }
    UDPPEER* peer = AddPeer(index, from);
    peer->publicKey = key;
    peer->link = std::move(link);
    FillSlot(index, index, profileIndex, name);
    ++m_roster;
    SendRoster(false);
}

bool NETTRANSPORTUDP::JoinTryDue(const UDPADDRESS& address, double now) const
{
    for (const JOINTRY& t : m_joinTries)
        if (t.address == address)
            return now - t.at >= kJoinRetrySeconds || now < t.at;
    return true;
}

void NETTRANSPORTUDP::NoteJoinTry(const UDPADDRESS& address, double now)
{
    JOINTRY* slot = &m_joinTries[0];
    for (JOINTRY& t : m_joinTries) {
        if (t.address == address) {
            slot = &t;
            break;
        }
        if (t.at < slot->at)
            slot = &t;
    }
    *slot = {address, now};
}

// Whether a datagram to a joiner comes from the host and session it joins; dropped if not.
bool NETTRANSPORTUDP::FromJoinedHost(const UDPADDRESS& from, const DATAGRAMHEADER& h)
{
    if (from != m_joinAddress) {
        Drop(DROP_NO_PEER);
        return false;
    }
    if (h.session != m_joinSession) {
        Drop(DROP_SESSION);
        return false;
    }
    return true;
}

// A joiner's cookie expired before its JOIN came (it chose from the list a while after the
// search): the host's new one, from the host it joins, replaces it, and JOIN goes again at once.
void NETTRANSPORTUDP::OnCookie(const UDPADDRESS& from, const DATAGRAMHEADER& h, const uint8_t* p, size_t n)
{
    if (m_role != ROLE_NONE || !m_joining) {
        Drop(DROP_UNEXPECTED);
        return;
    }
    if (!FromJoinedHost(from, h))
        return;
    if (n != kCookieBytes) {
        Drop(DROP_PAYLOAD);
        return;
    }
    std::copy(p, p + n, m_joinCookie.begin());
    m_joinNext = 0.0;
}

// The roster as the peer of that index gets it: the peer's index, the host's index, the host's
// state, its session clock, four slots (flag, then peer, profile and name when used), then the
// addresses and public keys of the peers but the receiver and the host.
void NETTRANSPORTUDP::WriteRoster(BYTEWRITER& w, int32_t peerIndex) const
{
    w.WriteU8(uint8_t(peerIndex));
    w.WriteU8(uint8_t(m_net.localPeer));
    w.WriteU8(uint8_t(m_net.GetState()));
    w.WriteFloat(float(Now()) - m_net.sessionStart); // read now: the frame's copy may be a frame old
    for (int32_t s = 0; s < kPlayers; ++s) {
        const NETPLAYER* player = s < int32_t(m_net.players.size()) ? m_net.players[size_t(s)] : nullptr;
        w.WriteU8(!player ? RSS_EMPTY : player->ready ? RSS_READY_PLAYER : RSS_PLAYER);
        if (!player)
            continue;
        w.WriteU8(uint8_t(player->peer));
        w.WriteU8(uint8_t(player->profileIndex));
        WriteName(w, player->name);
    }
    uint8_t count = 0;
    for (int32_t i = 0; i < NETMANXA::kMaxPeers; ++i)
        count = uint8_t(count + (m_peers[i] && i != peerIndex ? 1 : 0));
    w.WriteU8(count);
    for (int32_t i = 0; i < NETMANXA::kMaxPeers; ++i) {
        if (!m_peers[i] || i == peerIndex)
            continue;
        w.WriteU8(uint8_t(i));
        w.WriteU32(m_peers[i]->address.ip);
        w.WriteU16(m_peers[i]->address.port);
        w.WriteBytes(m_peers[i]->publicKey.data(), m_peers[i]->publicKey.size());
    }
}

// Sends the roster to every peer, or only to those that have not acknowledged the latest one; the
// next resend is kResendSeconds away.
void NETTRANSPORTUDP::SendRoster(bool onlyBehind)
{
    const double now = Now();
    for (const auto& p : m_peers)
        if (p && (!onlyBehind || p->rosterTaken < m_roster))
            SendWelcome(*p, now);
    m_rosterNext = now + kResendSeconds;
}

void NETTRANSPORTUDP::SendWelcome(UDPPEER& peer, double now)
{
    peer.welcomedAt = now;
    BYTEWRITER& w = Payload();
    WriteRoster(w, peer.index);
    SendControl(peer.address, DGK_WELCOME, m_roster, w, &peer.link);
}

// A welcome is the roster. The first one admits this transport as a client; later ones update the
// slots and the peers. Its tag (checked before) shows it is the host's: the host joined, or the
// host of the session since.
void NETTRANSPORTUDP::OnWelcome(const UDPADDRESS& from, const DATAGRAMHEADER& h, const uint8_t* p, size_t n)
{
    const bool first = m_role == ROLE_NONE;
    if (m_role == ROLE_HOST || (!first && from != m_hostAddress)) {
        Drop(DROP_UNEXPECTED);
        return;
    }
    // The roster is read whole into locals first and checked field by field; nothing of this
    // transport changes until all of it is known good.
    struct SLOT {
        bool used = false;
        bool ready = false;
        uint8_t peer = 0, profileIndex = 0;
        std::u16string name;
    } slots[kPlayers];
    struct ADDRESS {
        uint8_t index = 0;
        UDPADDRESS address;
        LINKPUBLICKEY key{};
    };
    ADDRESS addresses[NETMANXA::kMaxPeers];
    BYTEREADER r(p, n);
    uint8_t you = 0, host = 0, hostState = 0, count = 0;
    float hostClock = 0.0f;
    bool good = r.ReadU8(you) && r.ReadU8(host) && r.ReadU8(hostState) && r.ReadFloat(hostClock) && you < NETMANXA::kMaxPeers &&
                host < NETMANXA::kMaxPeers && you != host && hostClock >= 0.0f && hostClock <= kClockRange;
    for (int32_t s = 0; good && s < kPlayers; ++s) {
        uint8_t used = 0;
        good = r.ReadU8(used) && used <= RSS_READY_PLAYER;
        slots[s].used = used != RSS_EMPTY;
        slots[s].ready = used == RSS_READY_PLAYER;
        if (good && slots[s].used)
            good = r.ReadU8(slots[s].peer) && r.ReadU8(slots[s].profileIndex) && ReadName(r, slots[s].name) &&
                   slots[s].peer < NETMANXA::kMaxPeers && slots[s].profileIndex < kPlayers;
    }
    good = good && r.ReadU8(count) && count < NETMANXA::kMaxPeers;
    for (uint8_t i = 0; good && i < count; ++i) {
        ADDRESS& a = addresses[i];
        good = r.ReadU8(a.index) && r.ReadU32(a.address.ip) && r.ReadU16(a.address.port) &&
               r.ReadBytes(a.key.data(), a.key.size()) && a.index < NETMANXA::kMaxPeers && a.index != you && a.index != host;
    }
    // A roster never moves this peer or names another host.
    good = good && r.Remaining() == 0 && slots[you].used && slots[you].peer == you &&
           (first || (you == m_net.localPeer && host == m_net.hostPeer));
    // The links to peers new to this one, or back under another key: the lower index is the
    // server side. A key no peer can hold refuses the roster whole.
    LINKKEYS links[NETMANXA::kMaxPeers];
    for (uint8_t i = 0; good && i < count; ++i) {
        const ADDRESS& a = addresses[i];
        const UDPPEER* known = first ? nullptr : m_peers[a.index].get();
        if (!known || known->publicKey != a.key)
            good = links[i].Derive(m_keys, a.key, you < a.index);
    }
    if (!good) {
        Drop(DROP_PAYLOAD);
        return;
    }
    // An old or repeated roster is only acknowledged again (its READY was lost).
    if (!first && h.sequence <= m_rosterSeen) {
        SendReady(m_net.GetState() >= NS_STARTING);
        return;
    }
    // The first roster: this transport becomes a client of the session it joined.
    if (first) {
        m_role = ROLE_CLIENT;
        m_joining = false;
        m_session = h.session;
        // The session clock starts on the host's, so the host's times mean the same here from the
        // first message on; the clock exchange then takes out the trip.
        m_net.sessionTime = hostClock;
        m_net.sessionStart = float(Now()) - hostClock;
        m_hostAddress = from;
        m_net.localPeer = you;
        m_net.hostPeer = host;
        UDPPEER* hostPeer = AddPeer(host, from);
        hostPeer->link = std::move(m_joinLink);
        const auto offer = std::find_if(m_offers.begin(), m_offers.end(),
                                        [&](const OFFER& o) { return o.session == m_joinSession && o.address == from; });
        if (offer != m_offers.end())
            hostPeer->publicKey = offer->hostKey;
        m_joinLink = LINKKEYS();
    }
    m_rosterSeen = h.sequence;

    // Peers: the listed ones stay or come, the others go.
    bool listed[NETMANXA::kMaxPeers] = {};
    listed[host] = true;
    for (uint8_t i = 0; i < count; ++i) {
        const ADDRESS& a = addresses[i];
        listed[a.index] = true;
        if (links[i].set) {
            // A peer under a key this one does not know is another peer, whoever held the index.
            UDPPEER* added = AddPeer(a.index, a.address);
            added->publicKey = a.key;
            added->link = std::move(links[i]);
        } else {
            m_peers[a.index]->address = a.address;
        }
    }
    for (int32_t i = 0; i < NETMANXA::kMaxPeers; ++i)
        if (i != you && m_peers[i] && !listed[i])
            RemovePeer(i, true);
    // Slots.
    int32_t joined[kPlayers];
    int32_t joinedCount = 0;
    for (int32_t s = 0; s < kPlayers; ++s) {
        const bool had = m_net.GetPlayer(s) != nullptr;
        if (slots[s].used) {
            FillSlot(s, slots[s].peer, slots[s].profileIndex, slots[s].name);
            m_slots[s].ready = slots[s].ready;
            if (!had)
                joined[joinedCount++] = s;
        } else if (had) {
            m_net.OnPlayerLeft(s);
            ClearSlot(s);
        }
    }
    if (first)
        m_net.ChangeState(NS_LOBBY, NR_OK);
    for (int32_t j = 0; j < joinedCount; ++j)
        if (joined[j] != you)
            m_net.OnPlayerJoined(joined[j]);
    SendReady(m_net.GetState() >= NS_STARTING);
}

void NETTRANSPORTUDP::SendReady(bool startTaken)
{
    const uint8_t flags = uint8_t((startTaken ? RDF_START : 0) | (m_wantReady ? RDF_PLAYER : 0));
    UDPPEER* host = PeerAt(m_net.hostPeer);
    SendControl(m_hostAddress, DGK_READY, m_rosterSeen, &flags, 1, host ? &host->link : nullptr);
    m_readyNext = Now() + kResendSeconds;
}

// A refusal ends the join; only the two reasons a host sends are passed on, anything else reads as
// a plain failure.
void NETTRANSPORTUDP::OnRefuse(const UDPADDRESS&, const DATAGRAMHEADER&, const uint8_t* p, size_t n)
{
    if (n != 1) {
        Drop(DROP_PAYLOAD);
        return;
    }
    const NETRESULT result = p[0] == NR_SESSIONFULL || p[0] == NR_SESSIONINPROGRESS ? NETRESULT(p[0]) : NR_FAILED;
    m_joining = false;
    m_net.ChangeState(NS_IDLE, result);
}

// The host hears a client's READY: which roster it took, whether it took the start, and its
// player's ready wish. A peer is announced to the game once it has taken a roster, so the game
// never hears of a peer that does not know the session yet.
void NETTRANSPORTUDP::OnReady(UDPPEER& peer, const DATAGRAMHEADER& h, const uint8_t* p, size_t n)
{
    if (m_role != ROLE_HOST) {
        Drop(DROP_UNEXPECTED);
        return;
    }
    if (n != 1 || (p[0] & ~RDF_ALL) != 0 || h.sequence > m_roster) {
        Drop(DROP_PAYLOAD);
        return;
    }
    peer.rosterTaken = std::max(peer.rosterTaken, h.sequence);
    if ((p[0] & RDF_START) && m_net.GetState() >= NS_STARTING)
        peer.startTaken = true;
    // Ready flags change in the lobby only; the new roster tells every peer.
    NETPLAYER& slot = m_slots[peer.index];
    const bool ready = (p[0] & RDF_PLAYER) != 0;
    if (m_net.GetState() == NS_LOBBY && m_net.GetPlayer(peer.index) == &slot && slot.ready != ready) {
        slot.ready = ready;
        ++m_roster;
        SendRoster(false);
    }
    if (!peer.announced && peer.rosterTaken > 0) {
        peer.announced = true;
        m_net.OnPlayerJoined(peer.index);
        if (m_peers[peer.index].get() == &peer)
            m_net.OnPeerConnected(peer.index);
    }
}

// Starts the session; the receive step sends START to every peer until each has taken it, and
// then moves the state to playing.
NETRESULT NETTRANSPORTUDP::StartGame()
{
    if (m_role != ROLE_HOST || m_net.GetState() != NS_LOBBY)
        return NR_INVALIDSTATE;
    m_net.ChangeState(NS_STARTING, NR_OK);
    m_starting = true;
    m_startNext = 0.0; // the receive step sends START at once
    for (const auto& p : m_peers)
        if (p)
            p->startTaken = false;
    return NR_OK;
}

// A client goes from the lobby to playing at the host's START and tells the host it took it;
// a repeated START is only acknowledged.
void NETTRANSPORTUDP::OnStart(UDPPEER& peer)
{
    if (m_role != ROLE_CLIENT || peer.index != m_net.hostPeer) {
        Drop(DROP_UNEXPECTED);
        return;
    }
    if (m_net.GetState() == NS_LOBBY) {
        m_net.ChangeState(NS_STARTING, NR_OK);
        m_net.ChangeState(NS_PLAYING, NR_OK);
    }
    SendReady(true);
}

// Leaves whatever this transport is doing: the others are told, the peers and slots are cleared,
// and the state goes through leaving to idle.
NETRESULT NETTRANSPORTUDP::Leave()
{
    const bool any = m_role != ROLE_NONE || m_searching || m_joining || m_net.GetState() != NS_IDLE;
    if (!any)
        return NR_INVALIDSTATE;
    // Twice: a lost BYE costs the others a time-out.
    for (int repeat = 0; repeat < 2; ++repeat)
        for (const auto& p : m_peers)
            if (p)
                SendControl(p->address, DGK_BYE, 0, nullptr, 0, &p->link);
    m_searching = false;
    Teardown();
    if (m_net.GetState() != NS_IDLE) {
        if (m_net.GetState() != NS_LEAVING)
            m_net.ChangeState(NS_LEAVING, NR_OK);
        m_net.ChangeState(NS_IDLE, NR_OK);
    }
    return NR_OK;
}

// A BYE from the host makes the client pick a new host; from any other peer, it only leaves.
void NETTRANSPORTUDP::OnBye(UDPPEER& peer)
{
    if (m_role == ROLE_CLIENT && peer.index == m_net.hostPeer) {
        OnHostLost();
        return;
    }
    DropFromRoster(peer.index);
}

// Removes a peer with its events; a host tells the others with a new roster.
void NETTRANSPORTUDP::DropFromRoster(int32_t index)
{
    RemovePeer(index, true);
    if (m_role == ROLE_HOST) {
        ++m_roster;
        SendRoster(false);
    }
}

// Drops a peer on the game's request; the local peer cannot be dropped.
NETRESULT NETTRANSPORTUDP::DropPeer(int32_t peer)
{
    UDPPEER* p = PeerAt(peer);
    if (!p || peer == m_net.localPeer)
        return NR_INVALIDPEER;
    SendControl(p->address, DGK_BYE, 0, nullptr, 0, &p->link);
    if (m_role == ROLE_CLIENT && peer == m_net.hostPeer) {
        OnHostLost();
        return NR_OK;
    }
    DropFromRoster(peer);
    return NR_OK;
}

void NETTRANSPORTUDP::OnPeerSilent(int32_t index)
{
    ERRORLOG::LogError("UDP transport: peer %d acknowledged nothing for %.0f s and is dropped", int(index),
                       double(m_net.GetTimeout()));
    if (m_role == ROLE_CLIENT && index == m_net.hostPeer)
        OnHostLost();
    else
        DropFromRoster(index);
}

int32_t NETTRANSPORTUDP::PeerQuality(int32_t peer) const
{
    // Upper bounds of the round trip for the values 0 to 4, in seconds.
    static const double kBounds[] = {0.05, 0.1, 0.15, 0.25, 0.4};
    const UDPPEER* p = PeerAt(peer);
    if (!p || p->roundTrip < 0.0)
        return 0;
    int32_t value = 0;
    while (value < 5 && p->roundTrip >= kBounds[value])
        ++value;
    return value;
}

NETRESULT NETTRANSPORTUDP::SetPlayerReady(int32_t slot, bool ready)
{
    if (m_role == ROLE_NONE || m_net.GetState() != NS_LOBBY)
        return NR_INVALIDSTATE;
    if (slot < 0 || slot >= kPlayers || m_net.GetPlayer(slot) != &m_slots[slot] || m_slots[slot].peer != m_net.localPeer)
        return NR_INVALIDPEER;
    if (m_role == ROLE_HOST) {
        if (m_slots[slot].ready != ready) {
            m_slots[slot].ready = ready;
            ++m_roster;
            SendRoster(false);
        }
        return NR_OK;
    }
    m_wantReady = ready;
    SendReady(false);
    return NR_OK;
}

void NETTRANSPORTUDP::OnHostLost()
{
    const int32_t oldHost = m_net.hostPeer;
    const int32_t local = m_net.localPeer;
    // Every peer left computes the same choice: the lowest index among them.
    int32_t next = -1;
    bool others = false;
    for (int32_t i = 0; i < NETMANXA::kMaxPeers; ++i) {
        const bool present = i == local || (i != oldHost && m_peers[i]);
        others = others || (i != local && i != oldHost && m_peers[i]);
        if (present && next < 0)
            next = i;
    }
    if (!others) {
        EndSession();
        return;
    }
    ERRORLOG::LogError("UDP transport: host %d lost, peer %d hosts the session", int(oldHost), int(next));
    m_net.hostPeer = uint8_t(next);
    // The peers left are heard from now: none was bound to talk to the others before.
    for (const auto& p : m_peers)
        if (p && p->index != oldHost)
            p->lastReceipt = m_net.sessionTime;
    if (next == local) {
        m_role = ROLE_HOST;
        // Its own cookies for those who join from now on.
        if (!m_cookies.set && !m_cookies.Draw())
            ERRORLOG::LogError("UDP transport: no cookie key could be drawn for the session");
        m_roster = std::max(m_roster, m_rosterSeen);
        for (const auto& p : m_peers)
            if (p && p->index != oldHost) {
                p->rosterTaken = 0;
                p->startTaken = m_net.GetState() >= NS_PLAYING;
                p->announced = true;
            }
        m_starting = m_net.GetState() == NS_STARTING;
        m_startNext = 0.0;
    } else {
        m_hostAddress = m_peers[next]->address;
    }
    // The old host's player leaves as any other does, under the new host.
    RemovePeer(oldHost, true);
    if (m_role == ROLE_HOST) {
        ++m_roster;
        SendRoster(false);
    }
    m_net.OnHostMigrated(oldHost);
}

// Ends a session that has no host and no one to take over.
void NETTRANSPORTUDP::EndSession()
{
    m_net.OnPeerLeave(m_net.hostPeer);
    // The session ends under the local player: the interface learns it through the local slot.
    if (m_net.GetPlayer(m_net.localPeer))
        m_net.OnPlayerLeft(m_net.localPeer);
    Teardown();
    m_net.ChangeState(NS_IDLE, NR_HOSTMIGRATIONFAIL);
}

// ---- peers and slots ----

// A peer in a slot, replacing any old one there silently; the manager's peer table is filled when
// the slot was free.
UDPPEER* NETTRANSPORTUDP::AddPeer(int32_t index, const UDPADDRESS& address)
{
    VSK_ASSERT(index >= 0 && index < NETMANXA::kMaxPeers, "a peer placed outside the slots");
    if (m_peers[index])
        RemovePeer(index, false);
    m_peers[index] = std::make_unique<UDPPEER>(*this, index, address);
    UDPPEER* peer = m_peers[index].get();
    // A new peer is heard from now, so the time-out counts from its arrival.
    peer->lastReceipt = m_net.sessionTime;
    peer->lastReliableSend = m_net.sessionTime;
    if (index < int32_t(m_net.peers.size()) && !m_net.peers[size_t(index)]) {
        m_net.peers[size_t(index)] = peer;
        ++m_net.peerCount;
    }
    return peer;
}

void NETTRANSPORTUDP::RemovePeer(int32_t index, bool raiseEvents)
{
    if (!PeerAt(index))
        return;
    if (raiseEvents) {
        m_net.OnPeerLeave(index);
        if (m_net.GetPlayer(index))
            m_net.OnPlayerLeft(index);
    }
    ClearSlot(index);
    if (index < int32_t(m_net.peers.size()) && m_net.peers[size_t(index)] == m_peers[index].get()) {
        m_net.peers[size_t(index)] = nullptr;
        VSK_ASSERT(m_net.peerCount > 0, "a peer in the manager's table was not counted");
        --m_net.peerCount;
    }
    m_net.ForgetPeer(index);
    // The caller may be inside a handler of this peer's datagram.
    if (m_peers[index])
        m_retired.push_back(std::move(m_peers[index]));
}

// Fills a player slot and binds it to a profile of the manager.
void NETTRANSPORTUDP::FillSlot(int32_t slot, int32_t peer, int32_t profileIndex, const std::u16string& name)
{
    if (slot < 0 || slot >= kPlayers || slot >= int32_t(m_net.players.size()))
        return;
    NETPLAYER& player = m_slots[slot];
    const int32_t local = m_net.localPeer;
    // The local player is profile 0 here; the others take 1-3 in slot order around it.
    const int32_t profile = peer == local ? 0 : (slot < local ? slot + 1 : slot);
    player.peer = peer;
    player.profileIndex = profileIndex;
    player.name = name;
    player.profile = m_net.profiles[profile].get();
    if (auto* p = dynamic_cast<NETPLAYERPROFILE*>(player.profile)) {
        p->remote = peer != local;
        p->m_slotIndex = slot;
        if (p->remote)
            p->SetName(name);
    } else if (player.profile) {
        player.profile->remote = peer != local;
    }
    m_net.players[size_t(slot)] = &player;
}

// Empties a player slot; the manager's pointer goes only when it pointed at this slot.
void NETTRANSPORTUDP::ClearSlot(int32_t slot)
{
    if (slot < 0 || slot >= kPlayers || slot >= int32_t(m_net.players.size()))
        return;
    if (m_net.players[size_t(slot)] == &m_slots[slot])
        m_net.players[size_t(slot)] = nullptr;
    m_slots[slot] = NETPLAYER();
}

void NETTRANSPORTUDP::Teardown()
{
    for (int32_t s = 0; s < kPlayers; ++s)
        ClearSlot(s);
    for (int32_t i = 0; i < NETMANXA::kMaxPeers; ++i) {
        if (!m_peers[i])
            continue;
        if (i < int32_t(m_net.peers.size()) && m_net.peers[size_t(i)] == m_peers[i].get()) {
            m_net.peers[size_t(i)] = nullptr;
            --m_net.peerCount;
        }
        m_net.ForgetPeer(i);
        m_retired.push_back(std::move(m_peers[i]));
    }
    m_role = ROLE_NONE;
    m_session = 0;
    m_keys = LINKKEYPAIR();
    m_cookies = LINKCOOKIES();
    m_joinLink = LINKKEYS();
    m_joining = false;
    m_starting = false;
    m_roster = 0;
    m_rosterSeen = 0;
    m_wantReady = false;
}

// ---- DATA and ACK ----

int NETTRANSPORTUDP::Place(UDPPEER& peer, UDPPEER::ASSEMBLY& a, const DATAGRAMHEADER& h, const uint8_t* p, size_t n)
{
    if (h.fragmentCount != a.count) {
        Drop(DROP_MISMATCH);
        return -1;
    }
    const bool last = h.fragmentIndex == a.count - 1;
    if (n == 0 || (!last && n != kDatagramPayload) ||
        (last && size_t(a.count - 1) * kDatagramPayload + n > kLargestPacket)) {
        Drop(DROP_MISMATCH);
        return -1;
    }
    if (a.got[h.fragmentIndex])
        return 0;
    std::copy(p, p + n, a.bytes.begin() + long(size_t(h.fragmentIndex) * kDatagramPayload));
    a.got[h.fragmentIndex] = 1;
    ++a.have;
    if (last)
        a.lastLength = uint32_t(n);
    return a.have == a.count ? 1 : 0;
}

namespace {
// An assembly sized for count full fragments; the last one's true length is kept when it comes.
UDPPEER::ASSEMBLY NewAssembly(uint16_t count)
{
    UDPPEER::ASSEMBLY a;
    a.count = count;
    a.bytes.resize(size_t(count) * kDatagramPayload);
    a.got.assign(count, 0);
    return a;
}
size_t AssemblyLength(const UDPPEER::ASSEMBLY& a) { return size_t(a.count - 1) * kDatagramPayload + a.lastLength; }
} // namespace

// One data fragment from an admitted peer. Steps:
//   1. reliable: an old number only has its acknowledgement sent again; one past the window is
//      dropped; the next whole packet goes straight through; any other fragment is placed in
//      its packet's assembly (room permitting) and the packets now complete are delivered in
//      order;
//   2. unreliable: numbers past the window or seen before are dropped; a whole packet is
//      delivered at once, fragments are assembled and the packet delivered when complete.
void NETTRANSPORTUDP::OnData(UDPPEER& peer, const DATAGRAMHEADER& h, const uint8_t* p, size_t n)
{
    const size_t need = size_t(h.fragmentCount) * kDatagramPayload;
    // 1. Reliable.
    if (h.flags & DGF_RELIABLE) {
        if (h.sequence < peer.nextExpected) {
            // Delivered before: the acknowledgement goes out again, for what can still be in flight.
            if (peer.nextExpected - h.sequence > kReliableWindow) {
                Drop(DROP_WINDOW);
                return;
            }
            peer.ackDue = true;
            return;
        }
        const bool isNext = h.sequence == peer.nextExpected;
        if (h.sequence - peer.nextExpected >= kReliableWindow) {
            Drop(DROP_WINDOW);
            return;
        }
        peer.ackDue = true;
        auto it = peer.reliableIn.find(h.sequence);
        const bool fresh = it == peer.reliableIn.end();
        // The common case, a whole packet that is the next one, goes straight through.
        if (fresh && isNext && h.fragmentCount == 1) {
            if (n == 0) {
                Drop(DROP_MISMATCH);
                return;
            }
            peer.heldFragments.emplace_back(h.sequence, 0);
            ++peer.nextExpected;
            DeliverPacket(peer.index, p, n);
            if (m_peers[peer.index].get() == &peer)
                DeliverReliable(peer);
            return;
        }
        if (fresh) {
            if (!isNext && peer.bufferedBytes + need > kMaxBufferedBytes) {
                Drop(DROP_WINDOW);
                return;
            }
            it = peer.reliableIn.emplace(h.sequence, NewAssembly(h.fragmentCount)).first;
            peer.bufferedBytes += need;
        }
        const int placed = Place(peer, it->second, h, p, n);
        if (placed < 0) {
            if (fresh) {
                peer.bufferedBytes -= it->second.bytes.size();
                peer.reliableIn.erase(it);
            }
            return;
        }
        peer.heldFragments.emplace_back(h.sequence, h.fragmentIndex);
        if (placed == 1 && isNext)
            DeliverReliable(peer);
        return;
    }

    // 2. Unreliable: delivered as whole packets come, each number once. A number far ahead would
    // make every later one look old, so one alone is refused; but a sender whose numbers ran on
    // while this side heard nothing (loading, starved, its socket full) sends a run of them, and
    // that run moves the window there.
    if (h.sequence > peer.unreliableNewest && h.sequence - peer.unreliableNewest > kUnreliableWindow) {
        const bool runGoesOn = peer.unreliableFarRun > 0 && h.sequence > peer.unreliableFar &&
                               h.sequence - peer.unreliableFar <= kUnreliableRunStep;
        peer.unreliableFarRun = runGoesOn ? peer.unreliableFarRun + 1 : 1;
        peer.unreliableFar = h.sequence;
        if (peer.unreliableFarRun < kUnreliableResyncRun) {
            Drop(DROP_WINDOW);
            return;
        }
        ResyncUnreliable(peer, h.sequence);
    }
    const uint32_t newest = peer.unreliableNewest;
    if (h.sequence <= newest) {
        const uint32_t age = newest - h.sequence;
        if (age >= 64) {
            Drop(DROP_WINDOW);
            return;
        }
        if (peer.unreliableSeen & (1ull << age))
            return; // a duplicate
    }
    auto it = peer.unreliableIn.find(h.sequence);
    const bool fresh = it == peer.unreliableIn.end();
    if (fresh && h.fragmentCount == 1) {
        if (n == 0) {
            Drop(DROP_MISMATCH);
            return;
        }
        MarkUnreliableSeen(peer, h.sequence);
        if (!(h.flags & DGF_PAIR))
            DeliverPacket(peer.index, p, n);
        else if (!DeliverPair(peer.index, p, n))
            Drop(DROP_PACKET);
        return;
    }
    if (fresh) {
        if (int32_t(peer.unreliableIn.size()) >= kMaxUnreliableAssemblies) {
            peer.bufferedBytes -= peer.unreliableIn.begin()->second.bytes.size();
            peer.unreliableIn.erase(peer.unreliableIn.begin());
        }
        if (peer.bufferedBytes + need > kMaxBufferedBytes) {
            Drop(DROP_WINDOW);
            return;
        }
        it = peer.unreliableIn.emplace(h.sequence, NewAssembly(h.fragmentCount)).first;
        peer.bufferedBytes += need;
    }
    const int placed = Place(peer, it->second, h, p, n);
    if (placed < 0 && fresh) {
        peer.bufferedBytes -= it->second.bytes.size();
        peer.unreliableIn.erase(it);
    }
    if (placed != 1)
        return;
    UDPPEER::ASSEMBLY whole = std::move(it->second);
    peer.bufferedBytes -= whole.bytes.size();
    peer.unreliableIn.erase(it);
    MarkUnreliableSeen(peer, h.sequence);
    DeliverPacket(peer.index, whole.bytes.data(), AssemblyLength(whole));
}

void NETTRANSPORTUDP::ResyncUnreliable(UDPPEER& peer, uint32_t sequence)
{
    ERRORLOG::LogError("UDP transport: peer %d's unreliable numbers jumped from %u to %u; taken from there",
                       int(peer.index), unsigned(peer.unreliableNewest), unsigned(sequence));
    // Packets in assembly belong to the numbers left behind.
    for (const auto& [number, assembly] : peer.unreliableIn)
        peer.bufferedBytes -= assembly.bytes.size();
    peer.unreliableIn.clear();
    peer.unreliableNewest = sequence - 1;
    peer.unreliableSeen = 0;
    peer.unreliableFarRun = 0;
}

// Marks a number delivered in the 64-number window below the newest; a newer number slides the
// window forward.
void NETTRANSPORTUDP::MarkUnreliableSeen(UDPPEER& peer, uint32_t sequence)
{
    // The receive path refuses numbers 64 or more below the newest before they get here.
    VSK_ASSERT(sequence > peer.unreliableNewest || peer.unreliableNewest - sequence < 64,
               "a number marked below the window of numbers seen");
    // A number inside the window breaks any run of far ones.
    peer.unreliableFarRun = 0;
    if (sequence > peer.unreliableNewest) {
        const uint32_t shift = sequence - peer.unreliableNewest;
        peer.unreliableSeen = shift >= 64 ? 0 : peer.unreliableSeen << shift;
        peer.unreliableNewest = sequence;
    }
    peer.unreliableSeen |= 1ull << (peer.unreliableNewest - sequence);
}

// Delivers every complete packet from nextExpected on, in order, stopping at the first gap.
void NETTRANSPORTUDP::DeliverReliable(UDPPEER& peer)
{
    for (;;) {
        auto it = peer.reliableIn.find(peer.nextExpected);
        if (it == peer.reliableIn.end() || it->second.have != it->second.count)
            return;
        UDPPEER::ASSEMBLY whole = std::move(it->second);
        peer.reliableIn.erase(it);
        VSK_ASSERT(peer.bufferedBytes >= whole.bytes.size(), "a peer's waiting bytes miss an assembly's");
        peer.bufferedBytes -= whole.bytes.size();
        ++peer.nextExpected;
        DeliverPacket(peer.index, whole.bytes.data(), AssemblyLength(whole));
        // A handler may have ended the session or dropped this peer.
        if (m_peers[peer.index].get() != &peer)
            return;
    }
}

// An acknowledgement: the header's sequence acknowledges every fragment below it; the payload
// lists held fragments above it as a count then (sequence u32, fragment u16) pairs. The round
// trip is smoothed with a gain of 1/8 over fragments sent once.
void NETTRANSPORTUDP::OnAck(UDPPEER& peer, const DATAGRAMHEADER& h, const uint8_t* p, size_t n)
{
    if (n < 2 || n != 2 + size_t(LoadLE16(p)) * 6) {
        Drop(DROP_PAYLOAD);
        return;
    }
    // Only numbers this side sent and not yet had acknowledged below: an acknowledgement of
    // anything else would discard what the peer never had.
    const size_t count = LoadLE16(p);
    const uint32_t below = std::max(h.sequence, peer.ackedBelow);
    if (h.sequence > peer.nextReliable || (peer.ackedBelow > kReliableWindow && h.sequence < peer.ackedBelow - kReliableWindow)) {
        Drop(DROP_WINDOW);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t number = LoadLE32(p + 2 + i * 6);
        if (number < h.sequence || number >= peer.nextReliable) {
            Drop(DROP_WINDOW);
            return;
        }
    }
    // Fragments sent once time the trip (a resent one could answer either sending).
    const double now = Now();
    auto take = [&](std::map<uint64_t, UDPPEER::PENDING>::iterator it) {
        if (!it->second.resent) {
            const double trip = std::max(now - it->second.sentAt, 0.0);
            peer.roundTrip = peer.roundTrip < 0.0 ? trip : peer.roundTrip + (trip - peer.roundTrip) / 8.0;
        }
        return peer.unacked.erase(it);
    };
    const auto end = peer.unacked.lower_bound(Key(below, 0));
    for (auto it = peer.unacked.begin(); it != end;)
        it = take(it);
    peer.ackedBelow = below;
    for (size_t i = 0; i < count; ++i) {
        const auto it = peer.unacked.find(Key(LoadLE32(p + 2 + i * 6), LoadLE16(p + 6 + i * 6)));
        if (it != peer.unacked.end())
            take(it);
    }
}

bool NETTRANSPORTUDP::DeliverPair(int32_t peerIndex, const uint8_t* bytes, size_t size)
{
    if (size < 2)
        return false;
    const size_t first = LoadLE16(bytes);
    if (first == 0 || 2 + first + 2 > size)
        return false;
    const size_t second = LoadLE16(bytes + 2 + first);
    if (second == 0 || 2 + first + 2 + second != size)
        return false;
    DeliverPacket(peerIndex, bytes + 2, first);
    if (PeerAt(peerIndex))
        DeliverPacket(peerIndex, bytes + 2 + first + 2, second);
    return true;
}

void NETTRANSPORTUDP::DeliverPacket(int32_t peerIndex, const uint8_t* bytes, size_t size)
{
    if (size < 5 || bytes[0] > UDPPEER::kReliableBatch) {
        Drop(DROP_PACKET);
        ERRORLOG::LogError("UDP transport: packet from peer %d dropped: %s", int(peerIndex), kDropNames[DROP_PACKET]);
        return;
    }
    const float time = BitsToFloat(LoadLE32(bytes + 1));
    if (!(std::fabs(time) <= kClockRange)) {
        Drop(DROP_PACKET);
        ERRORLOG::LogError("UDP transport: packet from peer %d dropped: its send time is no clock reading",
                           int(peerIndex));
        return;
    }
    // Each message's length prefix: one byte below 64, two bytes (top bits 10) below 16384, three
    // bytes (top bits 11) beyond; the prefix 01 is refused.
    size_t at = 5;
    while (at < size) {
        const uint8_t b0 = bytes[at];
        size_t length = 0, prefix = 1;
        if ((b0 & 0xC0) == 0x00) {
            length = b0;
        } else if ((b0 & 0xC0) == 0x80 && at + 1 < size) {
            length = size_t(b0 & 0x3F) << 8 | bytes[at + 1];
            prefix = 2;
        } else if ((b0 & 0xC0) == 0xC0 && at + 2 < size) {
            length = size_t(b0 & 0x3F) << 16 | size_t(bytes[at + 1]) << 8 | bytes[at + 2];
            prefix = 3;
        } else {
            length = size; // a bad prefix, or one cut by the end
        }
        if (length > size - at - prefix || length == 0) {
            Drop(DROP_MESSAGE);
            ERRORLOG::LogError("UDP transport: message from peer %d dropped: its length prefix runs past the packet",
                               int(peerIndex));
            return;
        }
        at += prefix;
        NETMSG source(bytes + at, uint32_t(length), time);
        NETMSG view;
        view.InitReadView(source);
        at += length;
        // The engine's own messages go to the base handler, the game's to the game; the range between is
        // not used and is refused.
        if (view.Type() >= NMT_ACTOR_CREATE && view.Type() <= NMT_OWNERSHIP) {
            m_net.OnBaseMsgFromPeer(peerIndex, view);
        } else if (view.Type() >= NMT_FIRST_GAME) {
            m_net.OnMsgFromPeer(peerIndex, view);
        } else {
            // Nothing honest sends it: the rest of the packet is not read either, so a packet
            // full of them costs one line.
            Drop(DROP_MESSAGE);
            ERRORLOG::LogError("UDP transport: message type %d from peer %d dropped", int(view.Type()), int(peerIndex));
            return;
        }
        // A handler may have dropped the sender; the rest of its packet is then not read.
        if (!PeerAt(peerIndex))
            return;
    }
}

} // namespace vossik
