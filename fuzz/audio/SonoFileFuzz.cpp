// Operation scripts on a file over memory or over host callbacks answering asynchronous
// requests, checked against a model of the bytes: the window, the cursor, the key, the
// element sizes and the stream buffer must all agree with plain arithmetic.
//
// Input: [device size hi, lo][kind][block choice][key length] then operations of four
// bytes [op][a][b][c]; an op byte from 0xF0 up also runs a file-thread pass first. The device
// bytes are a fixed pattern.
// The file thread's passes run on this thread, when a read waits for a fill or when the input
// asks, instead of every 10 ms on a thread of their own: no run sleeps, and the input decides
// whether a read-ahead lands before the read that needs it.
#include "audio/file/File.h"
#include "audio/file/FileThreads.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSanitizers.h"

namespace {

// The bytes behind a device: a view of the pattern, which past the device's size is poisoned
// while the input runs, so that a read past the device is caught as with a block of its size.
struct Bytes {
    const uint8_t* data;
    uint32_t length;
    uint32_t size() const { return length; }
    const uint8_t* begin() const { return data; }
    uint8_t operator[](size_t i) const { return data[i]; }
};

struct Host {
    Bytes bytes;

    static SONO::Result open(const char* name, int, uint32_t* size, void** handle, void**)
    {
        Host* h = reinterpret_cast<Host*>(const_cast<char*>(name));
        *size = uint32_t(h->bytes.size());
        *handle = h;
        return SONO::RESULT_OK;
    }
    static SONO::Result close(void*, void*) { return SONO::RESULT_OK; }
    static SONO::Result read(void*, void*, uint32_t, uint32_t*, void*) { return SONO::ERR_FILE_BAD; }
    static SONO::Result seek(void*, uint32_t, void*) { return SONO::RESULT_OK; }
    // Answers at once, from the calling thread: the file must not care who answers when.
    static SONO::Result asyncRead(SONO::AsyncReadInfo* r, void*)
    {
        Host* h = static_cast<Host*>(r->handle);
        uint32_t size = uint32_t(h->bytes.size());
        uint32_t n = r->offset >= size ? 0 : std::min(r->sizeBytes, size - r->offset);
        std::memcpy(r->buffer, h->bytes.data + r->offset, n);
        r->complete(n, n < r->sizeBytes ? SONO::ERR_FILE_EOF : SONO::RESULT_OK);
        return SONO::RESULT_OK;
    }
    static SONO::Result cancel(void*, void*) { return SONO::RESULT_OK; }
};

constexpr uint32_t kPatternBytes = 60000;

// The device bytes of the largest device, made once (a copy per input of up to 60 KB, and a
// fresh block for every read's output, took a quarter of the target's time).
const std::vector<uint8_t>& pattern()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kPatternBytes);
        for (uint32_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(i * 131 + (i >> 9));
        return b;
    }();
    return bytes;
}

// Bytes [n, capacity) of a block kept for the process poisoned until release (nothing when the
// build has no address sanitizer).
void poisonFrom(const uint8_t* block, size_t n, size_t capacity)
{
#if defined(FUZZ_ASAN)
    ASAN_POISON_MEMORY_REGION(block + n, capacity - n);
#else
    (void)block, (void)n, (void)capacity;
#endif
}
void unpoison(const uint8_t* block, size_t capacity)
{
#if defined(FUZZ_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(block, capacity);
#else
    (void)block, (void)capacity;
#endif
}

// The output of one read: n bytes of 0xCD in a block kept for the process, poisoned after them,
// so that a write past what was asked is caught.
constexpr size_t kMostOutput = 9000 + 1;
uint8_t* outputBlock(size_t n)
{
    static uint8_t block[kMostOutput];
    unpoison(block, kMostOutput);
    std::memset(block, 0xCD, n);
    poisonFrom(block, n, kMostOutput);
    return block;
}

uint8_t reverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i))
            r |= uint8_t(0x80 >> i);
    return r;
}

void fail(int line)
{
    std::fprintf(stderr, "sono_file: model mismatch at line %d\n", line);
    abort();
}
#define check(ok) ((ok) ? (void)0 : fail(__LINE__))

// Every delivered byte against the model (the harness's own per-byte loop carries no coverage
// worth a comparison hook per byte); the line of the first mismatch, or 0.
NO_COVERAGE int compareRead(const uint8_t* out, const Bytes& device, uint64_t pos, uint64_t can, uint32_t got, uint32_t elem,
                            bool bigEndian, const char* key, uint32_t keyLength)
{
    for (uint64_t b = 0; b < can; ++b) {
        uint64_t at = pos + b;
        uint8_t want = device[at];
        if (keyLength)
            want = uint8_t(reverseBits(want) ^ uint8_t(key[at % keyLength]));
        uint64_t index = b;
        if (bigEndian && (elem == 2 || elem == 4) && b < uint64_t(got) * elem) // 3-byte elements are never swapped
            index = b - b % elem + (elem - 1 - b % elem);
        if (out[index] != want)
            return __LINE__;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool manual = (SONO::FileThread::setManualPasses(true), true);
    (void)manual;
    if (size < 5)
        return 0;
    uint32_t deviceSize = (uint32_t(data[0]) << 8 | data[1]) * 4 % 60000;
    bool user = data[2] & 1;
    const int blocks[4] = {0, 16, 512, 2048};
    int block = blocks[data[3] & 3];
    uint32_t keyLength = data[4] % 9;
    char key[9] = {};
    for (uint32_t i = 0; i < keyLength; ++i)
        key[i] = char('a' + (data[4] + i * 7) % 26);
    data += 5;
    size -= 5;

    Host host; // the pattern's first deviceSize bytes, the rest poisoned: a read past the device is caught
    const uint8_t* device = pattern().data();
    host.bytes = Bytes{device, deviceSize};
    poisonFrom(device, deviceSize, kPatternBytes);
    struct Unpoison {
        const uint8_t* device;
        ~Unpoison() { unpoison(device, kPatternBytes); }
    } unpoisonAtEnd{device};

    SONO::File* f = nullptr;
    if (user) {
        SONO::UserFileCallbacks cb{Host::open, Host::close, Host::read, Host::seek, Host::asyncRead, Host::cancel};
        check(SONO::createUserFile(cb, &f) == SONO::RESULT_OK);
    } else {
        check(SONO::createMemoryFile(&f) == SONO::RESULT_OK);
    }
    f->init(nullptr, user ? 0 : deviceSize, block);
    // An empty memory device has no address, as an empty block of its own had none.
    const void* name = user ? static_cast<const void*>(&host) : deviceSize ? static_cast<const void*>(device) : nullptr;
    if (f->open(name, user ? 0 : deviceSize, false, keyLength ? key : nullptr) != SONO::RESULT_OK) {
        f->release();
        return 0;
    }

    // The model: window and cursor in device positions.
    uint64_t start = 0, length = deviceSize, pos = 0;
    bool bigEndian = false;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        uint8_t op = data[i] % 6;
        uint32_t arg = uint32_t(data[i + 1]) << 8 | data[i + 2];
        uint8_t extra = data[i + 3];
        if (data[i] >= 0xF0 && f->fileThread())
            f->fileThread()->runPass();
        switch (op) {
        case 0: { // read
            uint32_t elem = (extra & 3) == 3 ? 4 : (extra & 3) + 1;
            uint32_t count = arg % 9000 / elem;
            uint8_t* out = outputBlock(size_t(count) * elem + 1);
            uint32_t got = 0;
            SONO::Result r = f->read(out, elem, count, &got);
            if (pos > start + length) {
                check(r == SONO::ERR_FILE_BAD && got == 0);
                break;
            }
            uint64_t can = std::min<uint64_t>(uint64_t(count) * elem, start + length - pos);
            check(got == can / elem);
            check(r == (can < uint64_t(count) * elem ? SONO::ERR_FILE_EOF : SONO::RESULT_OK));
            if (int line = compareRead(out, host.bytes, pos, can, got, elem, bigEndian, key, keyLength))
                fail(line);
            check(out[can] == 0xCD); // nothing written past what was delivered
            pos += can;
            break;
        }
        case 1: { // seek
            int origin = extra % 4;
            int64_t offset = int64_t(arg) - (extra & 0x80 ? 40000 : 0);
            SONO::Result r = f->seek(offset, origin);
            if (origin == 3) {
                check(r == SONO::ERR_INVALID_PARAM);
                break;
            }
            check(r == SONO::RESULT_OK);
            int64_t base = origin == 0 ? int64_t(start) : origin == 1 ? int64_t(pos) : int64_t(start + length);
            int64_t target = base + offset;
            if (target > int64_t(start + length))
                target = offset >= 0 ? int64_t(start + length) : 0;
            if (target < 0)
                target = 0;
            pos = uint64_t(target);
            break;
        }
        case 2: { // tell
            uint32_t t = 0;
            check(f->tell(&t) == SONO::RESULT_OK);
            check(t == uint32_t(pos - start));
            break;
        }
        case 3: // window
            f->setStartOffset(arg % (deviceSize + 1));
            start = arg % (deviceSize + 1);
            length = deviceSize - start;
            break;
        case 4:
            bigEndian = extra & 1;
            f->setBigEndian(bigEndian);
            break;
        case 5: { // stream buffer
            SONO::Result r = f->setBufferSize(arg);
            check(r == SONO::RESULT_OK);
            break;
        }
        }
    }
    f->release();
    return 0;
}
