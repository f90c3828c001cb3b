/*
 * Builds a RIFF file of form "DLS " in memory, from the inside out. Fields are appended to a byte
 * vector, a finished body is framed with its id and size, and framed chunks are joined into lists,
 * because a size can only be written once the body under it is complete. The description structs
 * are plain data, and write turns a Collection into the file bytes without keeping state between
 * calls. The count fields change only the declared number, so a declared count can differ from the
 * entries that follow it.
 */
#pragma once
// DLS Level 1 collections for the tests, written chunk by chunk from plain descriptions, with
// knobs for the layouts a reader must survive (counts that disagree with the lists, the pool
// before the instruments, odd-sized chunks).
#include <cstdint>
#include <string>
#include <vector>

namespace dlstest {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits, low byte first, and drops the rest. put32 builds on this: 0x12345678
// becomes 78 56 34 12.
inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// The id must have at least four characters and exactly four are copied, so short ids carry their
// trailing space, as in "fmt ".
inline Bytes chunk(const char* id, const Bytes& body)
{
    Bytes b(id, id + 4);
    // The size covers neither the header nor the pad: a body of 5 bytes declares 5 and takes 8 + 5
    // + 1 = 14 bytes.
    put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0xEE); // the pad byte, never part of the chunk
    return b;
}
inline Bytes list(const char* type, const std::vector<Bytes>& children)
{
    // The type's four characters count towards the LIST size. Children must already be framed by
    // chunk or list, whose padding keeps the next child at an even offset.
    Bytes body(type, type + 4);
    for (const Bytes& c : children)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("LIST", body);
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); } // no terminator: odd sizes

struct Connection {
    uint16_t source = 0, control = 0, destination = 0, transform = 0;
    int32_t scale = 0;
};

// The default countField stands for the real number of blocks. Any other value, 0 included, is
// declared as given while the same blocks are still written.
inline Bytes art1(const std::vector<Connection>& blocks, uint32_t countField = 0xFFFFFFFFu)
{
    Bytes b;
    // Length of the two header fields. Each connection adds 12 bytes, so two of them make a body
    // of 8 + 24 = 32.
    put32(b, 8);
    put32(b, countField != 0xFFFFFFFFu ? countField : uint32_t(blocks.size()));
    for (const Connection& c : blocks) {
        put16(b, c.source);
        put16(b, c.control);
        put16(b, c.destination);
        put16(b, c.transform);
        put32(b, uint32_t(c.scale));
    }
    return chunk("art1", b);
}

struct WaveSample {
    uint16_t unityNote = 60;
    int16_t fineTune = 0;
    int32_t gain = 0;
    bool loop = false;
    uint32_t loopStart = 0, loopLength = 0;
};

inline Bytes wsmp(const WaveSample& w)
{
    Bytes b;
    // The fixed part is 20 bytes: 4 + 2 + 2 + 4 + 4 + 4. A loop appends a 16-byte record, giving a
    // body of 36.
    put32(b, 20);
    put16(b, w.unityNote);
    put16(b, uint16_t(w.fineTune));
    put32(b, uint32_t(w.gain));
    put32(b, 0);
    put32(b, w.loop ? 1 : 0);
    if (w.loop) {
        put32(b, 16);
        put32(b, 0);
        put32(b, w.loopStart);
        put32(b, w.loopLength);
    }
    return chunk("wsmp", b);
}

struct Wave {
    std::string name;
    uint16_t tag = 1, channels = 1, bits = 16;
    uint32_t rate = 22050;
    Bytes data;
    WaveSample sample;
    // While false, the wave gets no "wsmp" and sample is ignored. A region has no such switch and
    // always writes its own.
    bool withSample = false;
};

struct Region {
    uint16_t keyLow = 0, keyHigh = 127, velocityLow = 0, velocityHigh = 127, options = 0, keyGroup = 0;
    WaveSample sample;
    uint32_t wave = 0, channel = 1;
    std::vector<Connection> art;
};

struct Instrument {
    std::string name;
    uint32_t bank = 0, program = 0;
    std::vector<Region> regions;
    std::vector<Connection> art; // written after the regions
    // Any negative value means the real size, so 0 can be declared on purpose.
    int regionCountField = -1;   // what "insh" declares, when not the list's size
};

struct Collection {
    std::vector<Instrument> instruments;
    std::vector<Wave> waves;
    bool poolFirst = false;
    int instrumentCountField = -1; // what "colh" declares, when not the list's size
    int waveCountField = -1;       // what "ptbl" declares
    bool withColh = true, withPtbl = true;
    // write adds no header or padding here, so each entry must come framed.
    std::vector<Bytes> extra; // top-level chunks appended as they are
};

inline Bytes fmt(const Wave& w)
{
    Bytes b;
    put16(b, w.tag);
    put16(b, w.channels);
    put32(b, w.rate);
    // Multiplied before dividing: 22050 * 1 * 16 / 8 gives 44100 bytes per second, and the frame
    // size below gives 2.
    put32(b, w.rate * w.channels * w.bits / 8);
    put16(b, uint16_t(w.channels * w.bits / 8));
    put16(b, w.bits);
    return chunk("fmt ", b);
}

inline Bytes instrument(const Instrument& in)
{
    std::vector<Bytes> regions;
    for (const Region& r : in.regions) {
        Bytes rgnh, wlnk;
        for (uint16_t v : {r.keyLow, r.keyHigh, r.velocityLow, r.velocityHigh, r.options, r.keyGroup})
            put16(rgnh, v);
        put16(wlnk, 0);
        put16(wlnk, 0);
        put32(wlnk, r.channel);
        put32(wlnk, r.wave);
        std::vector<Bytes> parts = {chunk("rgnh", rgnh), wsmp(r.sample), chunk("wlnk", wlnk)};
        if (!r.art.empty())
            parts.push_back(list("lart", {art1(r.art)}));
        regions.push_back(list("rgn ", parts));
    }
    Bytes insh;
    put32(insh, in.regionCountField >= 0 ? uint32_t(in.regionCountField) : uint32_t(in.regions.size()));
    put32(insh, in.bank);
    put32(insh, in.program);
    std::vector<Bytes> parts = {chunk("insh", insh), list("lrgn", regions)};
    if (!in.art.empty())
        parts.push_back(list("lart", {art1(in.art)}));
    if (!in.name.empty())
        parts.push_back(list("INFO", {chunk("INAM", text(in.name))}));
    return list("ins ", parts);
}

inline Bytes write(const Collection& c)
{
    Bytes body = {'D', 'L', 'S', ' '};
    auto add = [&body](const Bytes& b) { body.insert(body.end(), b.begin(), b.end()); };
    if (c.withColh) {
        Bytes colh;
        put32(colh, c.instrumentCountField >= 0 ? uint32_t(c.instrumentCountField) : uint32_t(c.instruments.size()));
        add(chunk("colh", colh));
    }
    add(chunk("vers", Bytes(8, 0)));
    std::vector<Bytes> instruments, waves;
    for (const Instrument& in : c.instruments)
        instruments.push_back(instrument(in));
    for (const Wave& w : c.waves) {
        std::vector<Bytes> parts = {fmt(w)};
        if (w.withSample)
            parts.push_back(wsmp(w.sample));
        parts.push_back(chunk("data", w.data));
        if (!w.name.empty())
            parts.push_back(list("INFO", {chunk("INAM", text(w.name))}));
        waves.push_back(list("wave", parts));
    }
    if (c.withPtbl) {
        Bytes ptbl;
        put32(ptbl, 8);
        put32(ptbl, c.waveCountField >= 0 ? uint32_t(c.waveCountField) : uint32_t(c.waves.size()));
        for (size_t i = 0; i < c.waves.size(); ++i)
            put32(ptbl, 0);
        add(chunk("ptbl", ptbl));
    }
    if (c.poolFirst)
        add(list("wvpl", waves));
    add(list("lins", instruments));
    if (!c.poolFirst)
        add(list("wvpl", waves));
    for (const Bytes& e : c.extra)
        add(e);
    Bytes file = {'R', 'I', 'F', 'F'};
    // The size counts the form type but not the eight bytes of "RIFF" and the size itself, so the
    // file is body.size() + 8 bytes long.
    put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

} // namespace dlstest
