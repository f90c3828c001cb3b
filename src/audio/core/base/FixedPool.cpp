// A boundary-tag allocator inside one region the caller owns; it never asks the system for
// more. The region starts with an in-use chunk that holds the PoolState; everything after it
// is chunks, each with a 4-byte head word (its size, a multiple of 8, with the in-use bits of
// itself and of the chunk before it) and, while free, a foot word repeating its size, so a chunk
// being freed finds and merges both neighbours at once. Free chunks below 256 bytes sit in 32
// exact-size bins (doubly linked rings); larger ones in 32 bitwise trees keyed by size, so a
// best fit is a walk down one tree. Bitmaps over the bins let a search skip empty bins in one
// instruction. The remainder of the last split for a small request stays aside as the
// designated victim and serves the next small requests that no exact-size bin can, so runs of
// small allocations come out side by side. What no bin or victim serves is cut from the top chunk,
// the untouched end of the region. Every link is a 32-bit offset from the region's start,
// read and written through memcpy, so the layout is the same on every platform and the
// region may sit at any 8-byte-aligned address.
#include "audio/core/base/FixedPool.h"
#include "platform/Assert.h"

#include <cstring>
#include <unistd.h>

namespace SONO {

namespace {

// Head-word flag bits: this chunk in use (CINUSE), the chunk before in use (PINUSE). Chunk sizes
// in bytes: the least chunk, the least request that needs more than one, the largest small
// request, and the first size kept in the trees.
constexpr uint32_t PINUSE = 1, CINUSE = 2, INUSE = 3, FLAGMASK = 7;
constexpr uint32_t MIN_CHUNK = 16, MIN_REQUEST = 11, MAX_SMALL_REQUEST = 244, MIN_LARGE = 256;
constexpr uint32_t STATE_OFF = 8; // the state lives in the first chunk's user area
constexpr uint32_t SMALLBINS_OFF = STATE_OFF + offsetof(PoolState, smallBins);
constexpr uint32_t TREEBINS_OFF = STATE_OFF + offsetof(PoolState, treeBins);

// The platform's page size and thresholds, set once per process and shared by every pool.
PoolParams gParams{};
bool gParamsReady = false;

// 4 bytes of head word per chunk, 8-byte steps; 12 bytes take a 24-byte chunk.
inline uint32_t padRequest(uint32_t n) { return (n + 12) & ~7u; }
inline uint32_t request2size(uint32_t n) { return n < MIN_REQUEST ? MIN_CHUNK : padRequest(n); }
// Bit tricks of the bin maps: the lowest set bit, every bit above the given one, a bit's index.
inline uint32_t leastBit(uint32_t x) { return x & (0u - x); }
inline uint32_t leftBits(uint32_t x) { return (x << 1) | (0u - (x << 1)); }
inline uint32_t bitIndex(uint32_t x) { return uint32_t(__builtin_ctz(x)); }

// The tree a large size belongs to: two trees per power of two from 256 bytes, split at the
// power's midpoint; everything of 16 MiB and up shares the last tree.
inline uint32_t treeIndex(uint32_t s)
{
    uint32_t x = s >> 8;
    if (x == 0)
        return 0;
    if (x > 0xFFFF)
        return 31;
    uint32_t k = 31u - uint32_t(__builtin_clz(x));
    return (k << 1) + ((s >> (k + 7)) & 1);
}
// The shift that puts the bit below a tree's top size bit at bit 31, for walking the tree by size
// bits; and the least size a tree holds.
inline uint32_t leftShiftForTreeIndex(uint32_t i) { return i == 31 ? 0 : 31 - ((i >> 1) + 6); }
inline uint32_t minSizeForTreeIndex(uint32_t i) { return (1u << ((i >> 1) + 8)) | ((i & 1) << ((i >> 1) + 7)); }

// Word access to the region by offset.
// A chunk at offset c: c + 0 is the previous chunk's foot (valid while that one is free), c + 4
// the head word, c + 8 the user memory, which a free chunk fills with its links: forward and back
// (+8, +12), and in a tree its two children (+16, +20), parent (+24) and tree index (+28).
struct Heap {
    uint8_t* b;
    PoolState* m;

    explicit Heap(PoolState* s) : b(reinterpret_cast<uint8_t*>(s) - STATE_OFF), m(s) {}

    uint32_t rd(uint32_t o) const { uint32_t v; std::memcpy(&v, b + o, 4); return v; }
    void wr(uint32_t o, uint32_t v) { std::memcpy(b + o, &v, 4); }

    uint32_t head(uint32_t c) const { return rd(c + 4); }
    void setHead(uint32_t c, uint32_t v) { wr(c + 4, v); }
    uint32_t prevFoot(uint32_t c) const { return rd(c); }
    uint32_t size(uint32_t c) const { return head(c) & ~FLAGMASK; }
    bool cinuse(uint32_t c) const { return head(c) & CINUSE; }
    bool pinuse(uint32_t c) const { return head(c) & PINUSE; }
    uint32_t fd(uint32_t c) const { return rd(c + 8); }
    uint32_t bk(uint32_t c) const { return rd(c + 12); }
    void setFd(uint32_t c, uint32_t v) { wr(c + 8, v); }
    void setBk(uint32_t c, uint32_t v) { wr(c + 12, v); }
    uint32_t childSlot(uint32_t c, uint32_t i) const { return c + 16 + 4 * i; }
    uint32_t child(uint32_t c, uint32_t i) const { return rd(childSlot(c, i)); }
    uint32_t parent(uint32_t c) const { return rd(c + 24); }
    void setParent(uint32_t c, uint32_t v) { wr(c + 24, v); }
    uint32_t index(uint32_t c) const { return rd(c + 28); }
    void setIndex(uint32_t c, uint32_t v) { wr(c + 28, v); }
    uint32_t leftmostChild(uint32_t c) const { uint32_t l = child(c, 0); return l ? l : child(c, 1); }

    // The small bins are pairs of words (forward, back) used as a sentinel chunk's links, so a bin's
    // head can stand in the ring like a chunk; the tree bins are single root words.
    static uint32_t smallBin(uint32_t i) { return SMALLBINS_OFF + (i << 3); }
    static uint32_t treeBin(uint32_t i) { return TREEBINS_OFF + 4 * i; }

    // Marks a chunk of size s in use and tells the next chunk its neighbour is in use.
    void setInuseAndPinuse(uint32_t p, uint32_t s) { setHead(p, s | INUSE); setHead(p + s, head(p + s) | PINUSE); }
    void setSizeAndPinuseOfInuse(uint32_t p, uint32_t s) { setHead(p, s | INUSE); }
    void setSizeAndPinuseOfFree(uint32_t p, uint32_t s)
    {
        VSK_ASSERT((s & FLAGMASK) == 0, "a chunk size that is not a multiple of 8: its low bits are the flags");
        setHead(p, s | PINUSE);
        wr(p + s, s);
    }
    void setFreeWithPinuse(uint32_t p, uint32_t s, uint32_t n) { setHead(n, head(n) & ~PINUSE); setSizeAndPinuseOfFree(p, s); }
    void setInuse(uint32_t p, uint32_t s) { setHead(p, (head(p) & PINUSE) | s | CINUSE); setHead(p + s, head(p + s) | PINUSE); }

    bool smallMarked(uint32_t i) const { return m->smallMap & (1u << i); }

    // Adds a free small chunk at the head of its exact-size ring.
    void insertSmall(uint32_t p, uint32_t s)
    {
        VSK_ASSERT(s < MIN_LARGE && (s & FLAGMASK) == 0, "a large chunk put in an exact-size bin");
        uint32_t i = s >> 3, bin = smallBin(i), f = bin;
        if (!smallMarked(i))
            m->smallMap |= 1u << i;
        else
            f = fd(bin);
        setFd(bin, p);
        setBk(f, p);
        setFd(p, f);
        setBk(p, bin);
    }

    void unlinkSmall(uint32_t p, uint32_t s)
    {
        uint32_t f = fd(p), bk_ = bk(p), i = s >> 3;
        if (f == bk_) {
            m->smallMap &= ~(1u << i);
        } else {
            setBk(f, bk_);
            setFd(bk_, f);
        }
    }

    void unlinkFirstSmall(uint32_t bin, uint32_t p, uint32_t i)
    {
        uint32_t f = fd(p);
        if (bin == f) {
            m->smallMap &= ~(1u << i);
        } else {
            setFd(bin, f);
            setBk(f, bin);
        }
    }

    // Adds a free large chunk to its tree: down the tree by the size's bits to an empty child slot,
    // or into the ring of a node of exactly that size (ring members other than the node have no
    // parent).
    void insertLarge(uint32_t x, uint32_t s)
    {
        VSK_ASSERT(s >= MIN_LARGE, "a small chunk put in a size tree");
        uint32_t i = treeIndex(s), h = treeBin(i);
        setIndex(x, i);
        wr(childSlot(x, 0), 0);
        wr(childSlot(x, 1), 0);
        if (!(m->treeMap & (1u << i))) {
            m->treeMap |= 1u << i;
            wr(h, x);
            setParent(x, h);
            setFd(x, x);
            setBk(x, x);
            return;
        }
        uint32_t t = rd(h), k = s << leftShiftForTreeIndex(i);
        for (;;) {
            if (size(t) != s) {
                uint32_t slot = childSlot(t, (k >> 31) & 1);
                k <<= 1;
                if (rd(slot) != 0) {
                    t = rd(slot);
                } else {
                    wr(slot, x);
                    setParent(x, t);
                    setFd(x, x);
                    setBk(x, x);
                    return;
                }
            } else {
                uint32_t f = fd(t);
                setFd(t, x);
                setBk(f, x);
                setFd(x, f);
                setBk(x, t);
                setParent(x, 0);
                return;
            }
        }
    }

    // Takes a chunk out of its tree. A chunk in a ring is simply unlinked; a tree node is replaced by
    // its rightmost descendant leaf (or nothing), which takes over its parent and children.
    void unlinkLarge(uint32_t x)
    {
        uint32_t xp = parent(x), r;
        if (bk(x) != x) {
            uint32_t f = fd(x);
            r = bk(x);
            setBk(f, r);
            setFd(r, f);
        } else {
            uint32_t rp = childSlot(x, 1);
            r = rd(rp);
            if (r == 0) {
                rp = childSlot(x, 0);
                r = rd(rp);
            }
            if (r != 0) {
                for (;;) {
                    uint32_t cp = childSlot(r, 1);
                    if (rd(cp) == 0) {
                        cp = childSlot(r, 0);
                        if (rd(cp) == 0)
                            break;
                    }
                    rp = cp;
                    r = rd(cp);
                }
                wr(rp, 0);
            }
        }
        if (xp != 0) {
            uint32_t h = treeBin(index(x));
            if (x == rd(h)) {
                wr(h, r);
                if (r == 0)
                    m->treeMap &= ~(1u << index(x));
            } else if (child(xp, 0) == x) {
                wr(childSlot(xp, 0), r);
            } else {
                wr(childSlot(xp, 1), r);
            }
            if (r != 0) {
                setParent(r, xp);
                if (uint32_t c0 = child(x, 0)) {
                    wr(childSlot(r, 0), c0);
                    setParent(c0, r);
                }
                if (uint32_t c1 = child(x, 1)) {
                    wr(childSlot(r, 1), c1);
                    setParent(c1, r);
                }
            }
        }
    }

    void insertChunk(uint32_t p, uint32_t s)
    {
        if (s < MIN_LARGE)
            insertSmall(p, s);
        else
            insertLarge(p, s);
    }
    void unlinkChunk(uint32_t p, uint32_t s)
    {
        if (s < MIN_LARGE)
            unlinkSmall(p, s);
        else
            unlinkLarge(p);
    }

    // A new designated victim: the old one, if any, goes to its small bin.
    void replaceDv(uint32_t p, uint32_t s)
    {
        if (m->dvSize != 0)
            insertSmall(m->dv, m->dvSize);
        m->dvSize = s;
        m->dv = p;
    }

    // A small request with no fitting small bin takes the smallest chunk of the smallest non-empty
    // tree; the remainder becomes the designated victim.
    uint32_t tmallocSmall(uint32_t nb)
    {
        uint32_t i = bitIndex(leastBit(m->treeMap));
        uint32_t v = rd(treeBin(i)), t = v;
        uint32_t rsize = size(t) - nb;
        while ((t = leftmostChild(t)) != 0) {
            uint32_t trem = size(t) - nb;
            if (trem < rsize) {
                rsize = trem;
                v = t;
            }
        }
        return takeTreeChunk(v, nb, rsize, true);
    }

    // Hands out tree chunk v for nb bytes; a remainder of a whole chunk becomes the
    // designated victim (small requests) or goes to its bin.
    uint32_t takeTreeChunk(uint32_t v, uint32_t nb, uint32_t rsize, bool remainderToVictim)
    {
        uint32_t r = v + nb;
        unlinkLarge(v);
        if (rsize < MIN_CHUNK) {
            setInuseAndPinuse(v, rsize + nb);
        } else {
            setSizeAndPinuseOfInuse(v, nb);
            setSizeAndPinuseOfFree(r, rsize);
            if (remainderToVictim)
                replaceDv(r, rsize);
            else
                insertChunk(r, rsize);
        }
        return v + 8;
    }

    // Best fit for a large request: down the tree of its size, remembering the smallest chunk that
    // fits and the least larger subtree; else the smallest chunk of the next non-empty tree. A fit is
    // taken only when it leaves less than the designated victim would.
    uint32_t tmallocLarge(uint32_t nb)
    {
        uint32_t v = 0, rsize = 0u - nb, idx = treeIndex(nb), t = rd(treeBin(idx));
        if (t != 0) {
            uint32_t sizebits = nb << leftShiftForTreeIndex(idx), rst = 0;
            for (;;) {
                uint32_t trem = size(t) - nb;
                if (trem < rsize) {
                    v = t;
                    if ((rsize = trem) == 0)
                        break;
                }
                uint32_t rt = child(t, 1);
                t = child(t, (sizebits >> 31) & 1);
                if (rt != 0 && rt != t)
                    rst = rt;
                if (t == 0) {
                    t = rst;
                    break;
                }
                sizebits <<= 1;
            }
        }
        if (t == 0 && v == 0) {
            uint32_t lb = leftBits(1u << idx) & m->treeMap;
            if (lb != 0)
                t = rd(treeBin(bitIndex(leastBit(lb))));
        }
        while (t != 0) {
            uint32_t trem = size(t) - nb;
            if (trem < rsize) {
                rsize = trem;
                v = t;
            }
            t = leftmostChild(t);
        }
        if (v != 0 && rsize < uint32_t(m->dvSize - nb))
            return takeTreeChunk(v, nb, rsize, false);
        return 0;
    }

    // Order of tries for a small request: an exact (or next-size) bin, the smallest larger bin (its
    // rest becomes the victim), the trees; for a large request, the trees. Then the designated
    // victim, then the top chunk. 0 when nothing fits: the region never grows.
    uint32_t malloc(uint32_t bytes)
    {
        uint32_t nb = bytes < kPoolMaxRequest ? request2size(bytes) : 0;
        if (bytes <= MAX_SMALL_REQUEST && nb < MIN_LARGE) {
            uint32_t idx = nb >> 3, smallbits = m->smallMap >> idx;
            if (smallbits & 3) {
                idx += ~smallbits & 1;
                uint32_t bin = smallBin(idx), p = fd(bin);
                unlinkFirstSmall(bin, p, idx);
                setInuseAndPinuse(p, idx << 3);
                return p + 8;
            }
            if (nb > m->dvSize) {
                if (smallbits != 0) {
                    uint32_t lb = (smallbits << idx) & leftBits(1u << idx);
                    uint32_t i = bitIndex(leastBit(lb));
                    uint32_t bin = smallBin(i), p = fd(bin);
                    unlinkFirstSmall(bin, p, i);
                    uint32_t rsize = (i << 3) - nb;
                    setSizeAndPinuseOfInuse(p, nb);
                    uint32_t r = p + nb;
                    setSizeAndPinuseOfFree(r, rsize);
                    replaceDv(r, rsize);
                    return p + 8;
                }
                if (m->treeMap != 0)
                    return tmallocSmall(nb);
            }
        } else if (bytes >= kPoolMaxRequest) {
            return 0;
        } else {
            if (m->treeMap != 0)
                if (uint32_t mem = tmallocLarge(nb))
                    return mem;
        }

        if (nb <= m->dvSize) {
            uint32_t rsize = m->dvSize - nb, p = m->dv;
            if (rsize >= MIN_CHUNK) {
                uint32_t r = p + nb;
                m->dv = r;
                m->dvSize = rsize;
                setSizeAndPinuseOfFree(r, rsize);
                setSizeAndPinuseOfInuse(p, nb);
            } else {
                uint32_t dvs = m->dvSize;
                m->dvSize = 0;
                m->dv = 0;
                setInuseAndPinuse(p, dvs);
            }
            return p + 8;
        }
        if (nb < m->topSize) {
            uint32_t rsize = m->topSize -= nb;
            uint32_t p = m->top, r = m->top = p + nb;
            setHead(r, rsize | PINUSE);
            setSizeAndPinuseOfInuse(p, nb);
            return p + 8;
        }
        return 0;
    }

    // An in-use chunk wholly inside the region, below the top, whose boundary tags agree.
    // A pointer a caller frees is checked against the boundary tags first, so a stray or repeated free
    // is refused instead of corrupting the pool.
    bool validInUse(uint32_t p) const
    {
        if (p < m->leastAddr + kPoolStateChunk || (p & 7) || p >= m->top)
            return false;
        uint32_t s = size(p);
        if (!cinuse(p) || s < MIN_CHUNK || s > m->top - p)
            return false;
        uint32_t next = p + s;
        if (!pinuse(next))
            return false;
        if (!pinuse(p)) {
            uint32_t ps = prevFoot(p);
            if (ps < MIN_CHUNK || (ps & 7) || ps > p - kPoolStateChunk)
                return false;
            uint32_t prev = p - ps;
            if (cinuse(prev) || size(prev) != ps)
                return false;
        }
        return true;
    }

    // Frees a chunk and merges it with a free neighbour on either side, into the designated victim or
    // the top chunk when they adjoin; the result goes into its bin.
    void free(uint32_t p)
    {
        uint32_t psize = size(p), next = p + psize;
        if (!pinuse(p)) {
            uint32_t prevsize = prevFoot(p);
            uint32_t prev = p - prevsize;
            psize += prevsize;
            p = prev;
            if (p != m->dv) {
                unlinkChunk(p, prevsize);
            } else if ((head(next) & INUSE) == INUSE) {
                m->dvSize = psize;
                setFreeWithPinuse(p, psize, next);
                return;
            }
        }
        if (!cinuse(next)) {
            if (next == m->top) {
                uint32_t tsize = m->topSize += psize;
                m->top = p;
                setHead(p, tsize | PINUSE);
                if (p == m->dv) {
                    m->dv = 0;
                    m->dvSize = 0;
                }
                if (tsize > m->trimCheck)
                    m->trimCheck = 0xFFFFFFFFu; // the caller's region is never released
                return;
            }
            if (next == m->dv) {
                uint32_t dsize = m->dvSize += psize;
                m->dv = p;
                setSizeAndPinuseOfFree(p, dsize);
                return;
            }
            uint32_t nsize = size(next);
            psize += nsize;
            unlinkChunk(next, nsize);
            setSizeAndPinuseOfFree(p, psize);
            if (p == m->dv) {
                m->dvSize = psize;
                return;
            }
        } else {
            setFreeWithPinuse(p, psize, next);
        }
        insertChunk(p, psize);
    }
};

// The chunk offset of user memory inside the pool's region; false for memory outside it.
bool offsetOf(PoolState* pool, const void* mem, uint32_t* chunk)
{
    const uint8_t* base = reinterpret_cast<const uint8_t*>(pool) - STATE_OFF;
    const uint8_t* q = static_cast<const uint8_t*>(mem);
    if (q < base + 8 || q >= base + pool->segSize)
        return false;
    *chunk = uint32_t(q - base) - 8;
    return true;
}

} // namespace

// Read once per process; the values describe the platform, the pool itself never maps memory.
void poolInitParams()
{
    if (gParamsReady)
        return;
    long page = sysconf(_SC_PAGESIZE);
    gParams.magic = kPoolMagic;
    gParams.pageSize = page > 0 ? uint32_t(page) : 4096u;
    gParams.granularity = gParams.pageSize;
    gParams.mmapThreshold = 0x40000;
    gParams.trimThreshold = 0x200000;
    gParams.defaultFlags = 5;
    gParamsReady = true;
}

const PoolParams& poolParams()
{
    poolInitParams();
    return gParams;
}

// The first chunk holds the pool's state, every bin starts empty, and the rest of the region is
// the top chunk, closed by a foot word.
PoolState* poolCreate(void* region, size_t length)
{
    poolInitParams();
    if (!region || (reinterpret_cast<uintptr_t>(region) & 7))
        return nullptr;
    if (length <= kPoolStateChunk + kPoolTopFoot || length >= size_t(0x100000000ull) - gParams.pageSize - 504)
        return nullptr;
    uint8_t* b = static_cast<uint8_t*>(region);
    std::memset(b, 0, kPoolStateChunk);
    PoolState* m = reinterpret_cast<PoolState*>(b + STATE_OFF);
    Heap h(m);
    h.setHead(0, kPoolStateChunk | INUSE);
    m->leastAddr = 0;
    m->segBase = 0;
    m->footprint = m->maxFootprint = m->segSize = uint32_t(length);
    m->magic = gParams.magic;
    m->flags = gParams.defaultFlags | 4;
    m->segFlags = 8;
    for (uint32_t i = 0; i < 32; ++i) {
        uint32_t bin = Heap::smallBin(i);
        h.setFd(bin, bin);
        h.setBk(bin, bin);
    }
    m->top = kPoolStateChunk;
    m->topSize = uint32_t(length) - kPoolStateChunk - kPoolTopFoot;
    h.setHead(m->top, m->topSize | PINUSE);
    h.wr(m->top + m->topSize + 4, kPoolTopFoot);
    m->trimCheck = gParams.trimThreshold;
    return m;
}

void* poolAlloc(PoolState* pool, size_t n)
{
    // Null for an impossible request or when nothing in the region fits.
    if (!pool || n >= kPoolMaxRequest)
        return nullptr;
    Heap h(pool);
    uint32_t mem = h.malloc(uint32_t(n));
    return mem ? h.b + mem : nullptr;
}

// Frees memory of the pool; a pointer outside it or not at an in-use chunk is ignored.
void poolFree(PoolState* pool, void* p)
{
    uint32_t c;
    if (!pool || !p || !offsetOf(pool, p, &c))
        return;
    Heap h(pool);
    if (h.validInUse(c))
        h.free(c);
}

// Grows or shrinks in place where it can: a shrink gives the tail back as a free chunk, a grow
// into the top chunk takes what it needs from it; otherwise the data moves to a new chunk. Null
// (the old memory kept) when nothing fits.
void* poolRealloc(PoolState* pool, void* p, size_t n)
{
    uint32_t oldp;
    if (!pool || n >= kPoolMaxRequest || !offsetOf(pool, p, &oldp))
        return nullptr;
    Heap h(pool);
    if (!h.validInUse(oldp))
        return nullptr;
    uint32_t nb = request2size(uint32_t(n));
    uint32_t oldsize = h.size(oldp), next = oldp + oldsize;
    if (oldsize >= nb) {
        uint32_t rsize = oldsize - nb;
        if (rsize >= MIN_CHUNK) {
            uint32_t r = oldp + nb;
            h.setInuse(oldp, nb);
            h.setInuse(r, rsize);
            h.free(r);
        }
        return p;
    }
    if (next == pool->top && oldsize + pool->topSize > nb) {
        uint32_t newtopsize = oldsize + pool->topSize - nb, newtop = oldp + nb;
        h.setInuse(oldp, nb);
        h.setHead(newtop, newtopsize | PINUSE);
        pool->top = newtop;
        pool->topSize = newtopsize;
        return p;
    }
    void* fresh = poolAlloc(pool, n);
    if (fresh) {
        uint32_t usable = oldsize - 4;
        std::memcpy(fresh, p, n < usable ? n : usable);
        h.free(oldp);
    }
    return fresh;
}

void* poolReallocOrAlloc(PoolState* pool, void* p, size_t n)
{
    return p ? poolRealloc(pool, p, n) : poolAlloc(pool, n);
}

// A region is one chunk taken at once and cut into many pieces from its end, each with a head of
// its own, so a caller that makes many small blocks together pays one search.
bool poolRegionBegin(PoolState* pool, uint32_t bytes, PoolRegion* region)
{
    *region = PoolRegion{};
    if (!pool || bytes < MIN_CHUNK || (bytes & FLAGMASK) || bytes > kPoolMaxRequest)
        return false;
    void* p = poolAlloc(pool, bytes - 12); // the request whose chunk is `bytes`
    uint32_t c;
    if (!p || !offsetOf(pool, p, &c))
        return false;
    region->start = c;
    region->remain = Heap(pool).size(c);
    return true;
}

// The rest stays one in-use chunk in front of the piece cut off.
void* poolRegionCut(PoolState* pool, PoolRegion* region, size_t n)
{
    if (!pool || !region->start || n >= kPoolMaxRequest)
        return nullptr;
    const uint32_t s = request2size(uint32_t(n));
    if (region->remain < s + MIN_CHUNK)
        return nullptr;
    Heap h(pool);
    region->remain -= s;
    const uint32_t c = region->start + region->remain;
    h.setHead(c, s | INUSE); // the chunk before it is the region's rest, in use
    return h.b + c + 8;
}

void* poolRegionTakeRest(PoolState* pool, PoolRegion* region, size_t n)
{
    if (!pool || !region->start || n >= kPoolMaxRequest || region->remain < request2size(uint32_t(n)))
        return nullptr;
    Heap h(pool);
    const uint32_t c = region->start;
    h.setHead(c, region->remain | (h.head(c) & PINUSE) | CINUSE);
    *region = PoolRegion{};
    return h.b + c + 8;
}

void poolRegionEnd(PoolState* pool, PoolRegion* region)
{
    if (pool && region->start && region->remain) {
        Heap h(pool);
        const uint32_t c = region->start;
        h.setHead(c, region->remain | (h.head(c) & PINUSE) | CINUSE);
        if (h.validInUse(c))
            h.free(c);
    }
    *region = PoolRegion{};
}

uint32_t poolChunkSize(PoolState* pool, const void* p)
{
    uint32_t c;
    if (!pool || !p || !offsetOf(pool, p, &c))
        return 0;
    Heap h(pool);
    return h.validInUse(c) ? h.size(c) : 0;
}

namespace {

// Walks the bins for poolCheck, counting the chunks they hold.
struct Checker {
    Heap& h;
    const char** reason;
    uint32_t binned = 0;

    bool fail(const char* why)
    {
        if (reason)
            *reason = why;
        return false;
    }

    // Checks one tree node and its subtrees: links, index, size range, and the ring of equal sizes.
    bool checkTree(uint32_t t, uint32_t parent, uint32_t idx, int depth)
    {
        if (depth > 40)
            return fail("tree too deep");
        if (h.parent(t) != parent)
            return fail("tree parent link");
        if (h.index(t) != idx)
            return fail("tree index");
        uint32_t s = h.size(t);
        if (treeIndex(s) != idx || s < minSizeForTreeIndex(idx))
            return fail("tree chunk in wrong bin");
        uint32_t u = t;
        int ring = 0;
        do {
            if (h.size(u) != s || h.cinuse(u) || h.rd(u + s) != s)
                return fail("tree ring chunk");
            if (h.bk(h.fd(u)) != u || h.fd(h.bk(u)) != u)
                return fail("tree ring links");
            if (u != t && h.parent(u) != 0)
                return fail("tree duplicate has a parent");
            ++binned;
            if (++ring > 1 << 24)
                return fail("tree ring loop");
            u = h.fd(u);
        } while (u != t);
        for (uint32_t i = 0; i < 2; ++i)
            if (uint32_t c = h.child(t, i))
                if (!checkTree(c, t, idx, depth + 1))
                    return false;
        return true;
    }
};

} // namespace

// Steps:
//   1. the magic and the state chunk;
//   2. a walk over every chunk to the top (sizes, in-use bits, feet of free chunks, no two
//      free neighbours), then the top and the sizes summing to the region;
//   3. each small bin against its map bit and its chunks; each tree against its map bit;
//   4. the bins holding as many chunks as the walk found free (the designated victim aside).
bool poolCheck(PoolState* pool, PoolWalk* walk, const char** reason)
{
    PoolWalk w;
    Heap h(pool);
    Checker ck{h, reason};
    if (pool->magic != kPoolMagic)
        return ck.fail("magic");
    if (h.head(0) != (kPoolStateChunk | INUSE))
        return ck.fail("state chunk head");

    // 2. Walk every chunk from the first to the top.
    uint32_t c = kPoolStateChunk, freeWalked = 0;
    bool prevFree = false;
    while (c != pool->top) {
        if (c > pool->top)
            return ck.fail("walk passed the top");
        uint32_t s = h.size(c);
        if (s < MIN_CHUNK || s > pool->top - c)
            return ck.fail("chunk size");
        bool isFree = !h.cinuse(c);
        if (h.pinuse(c) == prevFree)
            return ck.fail("previous-in-use bit disagrees");
        if (isFree) {
            if (prevFree)
                return ck.fail("two free neighbours");
            if (h.rd(c + s) != s)
                return ck.fail("head and foot disagree");
            if (c != pool->dv)
                ++freeWalked;
            else if (s != pool->dvSize)
                return ck.fail("victim size");
            w.freeBytes += s;
        } else {
            ++w.inUseChunks;
            w.inUseBytes += s;
        }
        prevFree = isFree;
        c += s;
    }
    if (prevFree)
        return ck.fail("free chunk before the top");
    if (pool->dv && pool->dvSize == 0)
        return ck.fail("victim without size");
    if ((h.head(pool->top) & ~FLAGMASK) != (pool->topSize & ~FLAGMASK) || !h.pinuse(pool->top))
        return ck.fail("top head");
    if (h.rd(pool->top + pool->topSize + 4) != kPoolTopFoot)
        return ck.fail("top foot");
    if (kPoolStateChunk + w.inUseBytes + w.freeBytes + pool->topSize + kPoolTopFoot != pool->segSize)
        return ck.fail("sizes do not sum to the region");
    w.freeBytes += pool->topSize;

    // 3. Small bins against their map.
    for (uint32_t i = 0; i < 32; ++i) {
        uint32_t bin = Heap::smallBin(i);
        if (!h.smallMarked(i))
            continue;
        if (i < 2)
            return ck.fail("small map marks a bin below the minimum size");
        if (h.fd(bin) == bin)
            return ck.fail("marked small bin is empty");
        uint32_t n = 0;
        for (uint32_t p = h.fd(bin); p != bin; p = h.fd(p)) {
            if (h.size(p) != i << 3 || h.cinuse(p) || p == pool->dv)
                return ck.fail("small bin chunk");
            if (h.bk(h.fd(p)) != p)
                return ck.fail("small bin links");
            if (++n > (1u << 24))
                return ck.fail("small bin loop");
            ++ck.binned;
        }
    }
    for (uint32_t i = 0; i < 32; ++i) {
        uint32_t root = h.rd(Heap::treeBin(i));
        bool marked = pool->treeMap & (1u << i);
        if (marked != (root != 0))
            return ck.fail("tree map disagrees with its bin");
        if (root && !ck.checkTree(root, Heap::treeBin(i), i, 0))
            return false;
    }
    if (ck.binned != freeWalked)
        return ck.fail("free chunks missing from the bins");
    w.freeChunks = freeWalked;
    if (walk)
        *walk = w;
    return true;
}

} // namespace SONO
