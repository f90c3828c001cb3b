// The one reader through which every codec gets its bytes.
#include "audio/file/File.h"
#include "audio/core/base/MemoryTracker.h"
#include "platform/Assert.h"
#include "audio/file/FileThreads.h"
#include "audio/file/CddaDevice.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/system/SystemI.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace SONO {

namespace {

// Held from setDiskBusy(true) to setDiskBusy(false): one disk read at a time across threads.
std::mutex gDiskBusyLock;
std::atomic<uint32_t> gDiskBusyCount{0};

uint64_t currentThread()
{
    uint64_t id = 0;
    osGetCurrentThreadId(&id);
    return id;
}

// Waits are polled: another thread (the file thread or the host) answers through atomics.
constexpr uint32_t kPollMs = 1;

// Mirrors the bit order of a byte (bit 0 becomes bit 7), the first step of deciphering a keyed file.
uint8_t reverseBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

} // namespace

// A file is its own user data until a caller sets another.
File::File()
{
    data = this;
    flags = FLAG_CAN_SEEK | FLAG_KEEP_NAME;
}

File::~File() { freeBuffer(); }

// Frees the read buffer if the file allocated it; a lent buffer stays its lender's.
void File::freeBuffer()
{
    if (ownsBuffer_ && buffer_)
        SONO_FREE(buffer_);
    buffer_ = nullptr;
    ownsBuffer_ = false;
    bufferSize_ = 0;
    halfCount_ = 0;
}

// Resets every field for a new use: length is the byte count the caller asks to read (0 for the
// whole file), blockSize the read buffer's size (0 reads straight from the device). The owner
// thread is the system's init thread, or the caller's without a system.
Result File::init(SystemI* s, uint32_t length, int blockSize)
{
    system = s;
    ownerThread_ = s ? s->initThread() : currentThread();
    length_ = requestedLength_ = fileSize_ = length;
    blockSize_ = blockSize > 0 ? uint32_t(blockSize) : 0;
    thread_ = nullptr;
    freeBuffer();
    startOffset_ = position_ = devicePos_ = 0;
    for (Half& h : halves_) {
        h.start = h.begin = h.valid = 0;
        h.result = RESULT_OK;
        h.state = HALF_EMPTY;
    }
    pending_ = PENDING_NONE;
    percent_ = 0;
    lastFillResult_ = RESULT_OK;
    std::memset(key_, 0, sizeof key_);
    keyLength_ = keyPosition_ = 0;
    std::memset(name_, 0, sizeof name_);
    requestInFlight_ = false;
    request_.result = RESULT_OK;
    return RESULT_OK;
}

// Opens the device and readies one read buffer of blockSize bytes (a lent one when the system lent
// it). A key, when given, deciphers every byte read; it is at most the key buffer's size. After
// the open, a length of 0 means the whole file.
Result File::open(const void* name, uint32_t length, bool unicode, const char* key)
{
    flags &= ~uint32_t(FLAG_BIG_ENDIAN | FLAG_STARVING | FLAG_CANCELLED);
    startOffset_ = position_ = devicePos_ = 0;
    lastFillResult_ = RESULT_OK;
    keyLength_ = keyPosition_ = 0;
    length_ = fileSize_ = length;
    if (unicode)
        flags |= FLAG_UNICODE;
    else
        flags &= ~uint32_t(FLAG_UNICODE);
    if (key) {
        std::memset(key_, 0, sizeof key_);
        keyLength_ = uint32_t(std::min<size_t>(std::strlen(key), sizeof key_));
        std::memcpy(key_, key, keyLength_);
    }

    freeBuffer();
    bufferSize_ = blockSize_;
    if (blockSize_) {
        if (lent_) {
            buffer_ = lent_;
        } else {
            buffer_ = static_cast<uint8_t*>(SONO_CALLOC(blockSize_));
            if (!buffer_)
                return ERR_MEMORY;
            ownsBuffer_ = true;
        }
        halfCount_ = 1;
    }
    for (Half& h : halves_) {
        h.begin = h.valid = 0;
        h.state = HALF_EMPTY;
    }

    Result r = reallyOpen(name, &fileSize_);
    if (r != RESULT_OK) {
        freeBuffer();
        return r;
    }
    // The name is kept for the codecs' extension checks; a wide name keeps the low byte of each of
    // its first 128 characters.
    if (name && (flags & FLAG_KEEP_NAME)) {
        if (unicode) {
            const char16_t* w = static_cast<const char16_t*>(name);
            size_t i = 0;
            for (; i < 128 && w[i]; ++i)
                name_[i] = char(w[i] & 0xFF);
            name_[i] = 0;
        } else {
            std::strncpy(name_, static_cast<const char*>(name), sizeof name_ - 1);
        }
        name_[255] = 0;
    }
    if (length_ == 0)
        length_ = fileSize_;
    requestedLength_ = length_;
    open_ = true;
    return RESULT_OK;
}

// Closing waits for every reader of the buffer to let go: the file thread's queued fill and any
// request the host is still answering, before the device closes and the buffer is freed.
Result File::close()
{
    if (!open_)
        return RESULT_OK;
    cancel();
    waitForPendingFill();
    // A request the host still holds writes into our buffer when it answers.
    while (requestInFlight_ && request_.result.load(std::memory_order_acquire) == ERR_NOTREADY)
        osSleep(kPollMs);
    requestInFlight_ = false;
    if (thread_) {
        thread_->detach(this);
        thread_ = nullptr;
    }
    Result r = reallyClose();
    freeBuffer();
    lent_ = nullptr;
    open_ = false;
    return r;
}

void File::deviceChanged(uint32_t length)
{
    waitForPendingFill();
    for (Half& h : halves_) {
        h.begin = h.valid = 0;
        h.state = HALF_EMPTY;
    }
    fileSize_ = length_ = requestedLength_ = length;
    startOffset_ = position_ = devicePos_ = 0;
}

void File::release()
{
    close();
    this->~File();
    SONO_FREE(this);
}

// Takes back a queued fill the file thread has not started: its half is left empty, for the
// reader to fill in its own thread. False when nothing was queued or the thread has it.
bool File::takeBackQueuedFill()
{
    int queued = PENDING_QUEUED;
    if (!pending_.compare_exchange_strong(queued, PENDING_NONE, std::memory_order_acq_rel))
        return false;
    for (Half& h : halves_)
        if (h.state.load(std::memory_order_relaxed) == HALF_QUEUED) {
            h.begin = h.valid = 0;
            h.state.store(HALF_EMPTY, std::memory_order_relaxed);
        }
    flags &= ~uint32_t(FLAG_QUEUED | FLAG_BUSY);
    return true;
}

// Settles a queued fill before the reader uses the device or the queued half: one the file thread
// has not started is taken back; one it runs is waited for, asleep until its pass signals (a
// manual file thread, which nobody else runs, runs here). True when the reader had to wait.
// FLAG_STARVING tells isStarving callers the reader is blocked on the device.
bool File::waitForPendingFill()
{
    if (pending_.load(std::memory_order_acquire) == PENDING_NONE || takeBackQueuedFill())
        return false;
    VSK_ASSERT(thread_, "a fill pending on a file without a file thread");
    flags |= FLAG_STARVING;
    thread_->waitUntil([this] { return pending_.load(std::memory_order_acquire) == PENDING_NONE; });
    flags &= ~uint32_t(FLAG_STARVING);
    return true;
}

Result File::readExact(void* buffer, uint32_t n)
{
    // Read steps: clip to the window; move whole blocks straight into the caller's memory
    // where the buffer would only be a detour, else copy through the buffer; decipher; swap.
    uint32_t got = 0;
    const Result r = read(buffer, 1, n, &got);
    if (got < n)
        return r == RESULT_OK ? ERR_FILE_EOF : r;
    return RESULT_OK;
}

Result File::read(void* buffer, uint32_t size, uint32_t count, uint32_t* countRead)
{
    // Steps:
    //   1. the request checked, and cut at the file's (or the view's) end;
    //   2. bytes delivered from the read buffer, refilled from the device as it runs out (or read
    //      straight through when the request is larger than the buffer);
    //   3. big-endian files' samples swapped;
    //   4. the count read, and ERR_FILE_EOF when the request was cut.
    if (countRead)
        *countRead = 0;
    uint64_t total = uint64_t(size) * count;
    if (!buffer || total > 0x7FFFFFFFu)
        return ERR_INVALID_PARAM;
    flags &= ~uint32_t(FLAG_CANCELLED);

    // end is the last readable offset plus one: the view's start plus its length, or no limit for a
    // stream of unknown length.
    uint64_t end = length_ == kUnknownLength ? UINT64_MAX : uint64_t(startOffset_) + length_;
    uint32_t want = uint32_t(total);
    bool shortened = false;
    if (position_ + uint64_t(want) > end) {
        if (position_ > end)
            return ERR_FILE_BAD;
        want = uint32_t(end - position_);
        shortened = true;
    }

    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t delivered = 0;
    Result error = RESULT_OK;
    while (delivered < want) {
        uint32_t remaining = want - delivered;
        uint32_t got = 0;
        Result r;
        // Straight from the device when there is no buffer, or when whole blocks are asked at a block
        // boundary of a seekable device: copying through the buffer would only cost time.
        bool direct = blockSize_ == 0 ||
                      (halfCount_ == 1 && remaining > blockSize_ && position_ % blockSize_ == 0 && (flags & FLAG_CAN_SEEK));
        if (direct) {
            uint32_t n = blockSize_ ? remaining / blockSize_ * blockSize_ : remaining;
            r = readDirect(out + delivered, n, &got);
        } else {
            r = readBuffered(out + delivered, remaining, &got);
        }
        delivered += got;
        position_ += got;
        if (r == ERR_FILE_EOF || got == 0) {
            if (r != RESULT_OK && r != ERR_FILE_EOF)
                error = r;
            shortened = true;
            break;
        }
        if (r != RESULT_OK) {
            error = r;
            break;
        }
    }

    // Swapped after deciphering, as the key runs over the bytes in file order.
    decipher(out, delivered);
    if (flags & FLAG_BIG_ENDIAN) {
        if (size == 2)
            for (uint32_t i = 0; i + 1 < delivered; i += 2)
                std::swap(out[i], out[i + 1]);
        else if (size == 4)
            for (uint32_t i = 0; i + 3 < delivered; i += 4) {
                std::swap(out[i], out[i + 3]);
                std::swap(out[i + 1], out[i + 2]);
            }
    }
    if (countRead)
        *countRead = size ? delivered / size : 0;
    if (error != RESULT_OK)
        return error;
    return shortened ? ERR_FILE_EOF : RESULT_OK;
}

// Every delivered byte is deciphered in file order, whatever the element size, so that a
// keyed file reads the same in bytes as in words.
void File::decipher(uint8_t* bytes, uint32_t n)
{
    if (!keyLength_)
        return;
    for (uint32_t i = 0; i < n; ++i) {
        bytes[i] = uint8_t(reverseBits(bytes[i]) ^ key_[keyPosition_]);
        if (++keyPosition_ >= keyLength_)
            keyPosition_ = 0;
    }
}

Result File::readDirect(uint8_t* out, uint32_t want, uint32_t* got)
{
    return deviceRequest(out, position_, want, true, got);
}

// A request still pending from a cancelled read is answered first: while the host holds it the
// device cannot be asked again (ERR_NOTREADY).
// One request to the device. Synchronous devices are moved first when they stand
// elsewhere; asynchronous ones take the offset from the request.
Result File::deviceRequest(uint8_t* target, uint32_t position, uint32_t size, bool blocking, uint32_t* got)
{
    *got = 0;
    if (requestInFlight_) {
        if (request_.result.load(std::memory_order_acquire) == ERR_NOTREADY)
            return ERR_NOTREADY;
        requestInFlight_ = false; // a cancelled request answered late: its bytes are dropped
    }
    if (devicePos_ != position) {
        Result r = reallySeek(position);
        if (r != RESULT_OK)
            return r;
        devicePos_ = position;
    }
    request_.handle = this;
    request_.offset = position;
    request_.sizeBytes = size;
    request_.priority = 0;
    request_.buffer = target;
    request_.bytesRead = 0;
    request_.result.store(RESULT_OK, std::memory_order_relaxed);
    Result r = readAsync(&request_);
    if (r != RESULT_OK && request_.result.load() == RESULT_OK)
        request_.result.store(r);
    if (request_.result.load(std::memory_order_acquire) == ERR_NOTREADY) {
        if (!blocking) {
            requestInFlight_ = true;
            return ERR_NOTREADY;
        }
        while (request_.result.load(std::memory_order_acquire) == ERR_NOTREADY && !(flags & FLAG_CANCELLED))
            osSleep(kPollMs);
        if (request_.result.load(std::memory_order_acquire) == ERR_NOTREADY) {
            requestInFlight_ = true; // cancelled: the host still owes the answer
            return ERR_NOTREADY;
        }
    }
    uint32_t n = std::min(request_.bytesRead, size);
    *got = n;
    devicePos_ = position + n;
    r = request_.result.load(std::memory_order_acquire);
    if (r == RESULT_OK && n < size)
        r = ERR_FILE_EOF;
    return r;
}

Result File::readAsync(AsyncReadInfo* request)
{
    uint32_t n = 0;
    Result r = reallyRead(request->buffer, request->sizeBytes, &n);
    request->complete(n, r);
    return RESULT_OK;
}

// Fills half i from where it stops up to its end: a fresh block, or the rest of one that
// was carried over or cut short.
Result File::fillHalf(int i)
{
    VSK_ASSERT(i >= 0 && i < halfCount_ && halves_[i].valid <= blockSize_, "a fill of a half the buffer lacks, or of one past its block");
    Half& h = halves_[i];
    flags |= FLAG_BUSY;
    uint32_t got = 0;
    Result r = deviceRequest(buffer_ + size_t(i) * blockSize_ + h.valid, h.start + h.valid, blockSize_ - h.valid, true, &got);
    h.valid += got;
    h.result = r;
    lastFillResult_ = r;
    flags &= ~uint32_t(FLAG_BUSY);
    return r;
}

// Copies bytes at the cursor from the half that holds the cursor's block, filling it from the
// device when it does not. With two halves (a stream buffer) the other half is queued for the
// file thread to fill, and percent_ tells how much is buffered ahead.
Result File::readBuffered(uint8_t* out, uint32_t want, uint32_t* got)
{
    *got = 0;
    // Halves hold whole blocks at block-aligned offsets; with two, the even blocks go into half 0.
    uint32_t blockStart = position_ - position_ % blockSize_;
    int i = halfCount_ == 2 ? int(blockStart / blockSize_ % 2) : 0;
    Half& h = halves_[i];
    Result fillResult = RESULT_OK;
    for (;;) {
        if (h.state.load(std::memory_order_acquire) == HALF_QUEUED) {
            // Not started: taken back and read here. Started: waited for, rather than read twice.
            if (waitForPendingFill())
                starved_.fetch_add(1);
            continue;
        }
        bool holds = h.state.load(std::memory_order_acquire) == HALF_READY && h.start == blockStart &&
                     position_ >= h.start + h.begin;
        if (holds && position_ < h.start + h.valid)
            break;
        if (holds && h.result != RESULT_OK && h.result != ERR_NOTREADY)
            return h.result; // the end, or a device error, sticks until the cursor leaves the block
        if (!holds) {
            h.start = blockStart;
            h.begin = h.valid = 0;
        }
        if (halfCount_ == 2 && waitForPendingFill()) // one reader of the device at a time
            starved_.fetch_add(1);
        h.state = HALF_READY;
        fillResult = fillHalf(i);
        if (position_ >= h.start + h.valid)
            return fillResult == RESULT_OK ? ERR_FILE_EOF : fillResult;
        if (fillResult == ERR_FILE_EOF)
            fillResult = RESULT_OK; // the bytes up to the end are there
        break;
    }
    // The copy never crosses the half's end: the caller's loop asks again for the rest.
    VSK_ASSERT(h.start == blockStart && position_ >= h.start + h.begin && position_ < h.start + h.valid &&
                   h.valid <= blockSize_,
               "the cursor's half does not hold the cursor's byte");
    uint32_t n = std::min(want, h.start + h.valid - position_);
    std::memcpy(out, buffer_ + size_t(i) * blockSize_ + (position_ - h.start), n);
    *got = n;
    if (halfCount_ == 2) {
        queueReadAhead(blockStart + blockSize_);
        uint32_t ahead = h.start + h.valid - (position_ + n);
        const Half& other = halves_[1 - i];
        if (other.state.load(std::memory_order_acquire) == HALF_READY && other.start == blockStart + blockSize_)
            ahead += other.valid;
        percent_ = uint32_t(uint64_t(ahead) * 100 / bufferSize_);
    }
    return fillResult;
}

// Queues the block at next for the file thread, unless it lies past the end, a fill is already
// pending, or that half already holds or waits for it. Only one fill is pending at a time.
void File::queueReadAhead(uint32_t next)
{
    VSK_ASSERT(halfCount_ == 2 && next % blockSize_ == 0, "read-ahead of a part block, or for a file without two halves");
    if (length_ != kUnknownLength && uint64_t(next) >= uint64_t(startOffset_) + length_)
        return;
    if (pending_.load(std::memory_order_acquire) != PENDING_NONE || !thread_)
        return;
    // A system that mixes in its update reads its streams there, faster than real time: a block
    // read ahead would only be waited for, so the reader reads each block itself.
    if (system && system->mixesInUpdate())
        return;
    if (!(flags & FLAG_CAN_SEEK) && next >= blockSize_) {
        // A device that cannot move delivers the rest of the block before first.
        const Half& before = halves_[(next - blockSize_) / blockSize_ % 2];
        if (before.start == next - blockSize_ && before.state.load(std::memory_order_acquire) == HALF_READY &&
            before.valid < blockSize_ && before.result == RESULT_OK)
            return;
    }
    int j = int(next / blockSize_ % 2);
    Half& h = halves_[j];
    if (h.start == next && h.state.load(std::memory_order_acquire) != HALF_EMPTY)
        return;
    h.start = next;
    h.begin = h.valid = 0;
    h.result = RESULT_OK;
    h.state.store(HALF_QUEUED, std::memory_order_release);
    flags |= FLAG_QUEUED | FLAG_BUSY;
    pending_.store(PENDING_QUEUED, std::memory_order_release);
    thread_->wake();
}

void File::serviceQueuedFill()
{
    // File thread side. The fill is the thread's once it moves pending from queued to running (the
    // reader may take a queued one back first); a running one is the thread's own, still waiting
    // for a host's answer. The reader touches the half only after pending drops to none, and that
    // store is this function's last touch of the file: close may free it right after.
    if (!(flags & FLAG_QUEUED))
        return;
    int queued = PENDING_QUEUED;
    if (!pending_.compare_exchange_strong(queued, PENDING_RUNNING, std::memory_order_acq_rel) &&
        queued != PENDING_RUNNING)
        return;
    // The queued half is found by its state; the request is repeated until the block is full, the
    // device ends, or an asynchronous request is still pending (then the next pass goes on).
    int i = halves_[0].state.load(std::memory_order_acquire) == HALF_QUEUED ? 0 : 1;
    Half& h = halves_[i];
    VSK_ASSERT(h.state.load(std::memory_order_acquire) == HALF_QUEUED && int(h.start / blockSize_ % 2) == i,
               "the queued fill's half is not the one its block goes to");
    for (;;) {
        uint32_t got = 0;
        Result r;
        if (requestInFlight_) {
            r = request_.result.load(std::memory_order_acquire);
            if (r == ERR_NOTREADY)
                return; // asked again on the next pass
            requestInFlight_ = false;
            got = std::min(request_.bytesRead, blockSize_ - h.valid);
            if (r == RESULT_OK && got < blockSize_ - h.valid)
                r = got ? RESULT_OK : ERR_FILE_EOF;
        } else {
            r = deviceRequest(buffer_ + size_t(i) * blockSize_ + h.valid, h.start + h.valid, blockSize_ - h.valid, false, &got);
            if (r == ERR_NOTREADY)
                return;
        }
        h.valid += got;
        h.result = r;
        if (r != RESULT_OK || got == 0 || h.valid >= blockSize_)
            break;
    }
    lastFillResult_ = h.result;
    h.state.store(HALF_READY, std::memory_order_release);
    flags &= ~uint32_t(FLAG_QUEUED | FLAG_BUSY);
    pending_.store(PENDING_NONE, std::memory_order_release);
}

// Moves the cursor within the view (offsets from startOffset_); a target outside is clamped to
// its ends. With a buffer, the device moves only when the next block is read.
Result File::seek(int64_t offset, int origin)
{
    if (origin < SEEK_FROM_START || origin > SEEK_FROM_END)
        return ERR_INVALID_PARAM;
    flags &= ~uint32_t(FLAG_CANCELLED);
    int64_t end = int64_t(startOffset_) + (length_ == kUnknownLength ? 0x7FFFFFFF : length_);
    int64_t base = origin == SEEK_FROM_START ? startOffset_ : origin == SEEK_FROM_CURRENT ? int64_t(position_) : end;
    int64_t target = base + offset;
    if (target > end)
        target = offset >= 0 ? end : 0;
    if (target < 0)
        target = 0;

    if (!(flags & FLAG_CAN_SEEK) && halfCount_ == 1) {
        // Only the buffered block and the one after it can be reached without moving.
        const Half& h = halves_[0];
        uint32_t next = h.state.load() == HALF_READY && h.valid ? h.start + blockSize_ : 0;
        if (next == 0 ? target >= blockSize_ : (target < int64_t(next) - blockSize_ || target >= int64_t(next) + blockSize_))
            return ERR_FILE_COULDNOTSEEK;
    }
    position_ = uint32_t(target);
    // A keyed file's key restarts at each multiple of its length, so a seek finds its place in it.
    if (keyLength_)
        keyPosition_ = position_ % keyLength_;
    if (bufferSize_)
        return RESULT_OK;
    Result r = reallySeek(position_);
    if (r == RESULT_OK)
        devicePos_ = position_;
    return r;
}

// The position within the view, from its start offset.
Result File::tell(uint32_t* position)
{
    if (!position)
        return ERR_INVALID_PARAM;
    // Asking the position clears a cancelled read, so the next read runs again.
    flags &= ~uint32_t(FLAG_CANCELLED);
    *position = position_ - startOffset_;
    return RESULT_OK;
}

// The view's length in bytes.
Result File::getSize(uint32_t* size) const
{
    if (!size)
        return ERR_INVALID_PARAM;
    *size = length_;
    return RESULT_OK;
}

// Makes offset the view's start: reads and seeks are then relative to it, and the length is cut
// so the view never passes the file's end.
Result File::setStartOffset(uint32_t offset)
{
    startOffset_ = offset;
    length_ = requestedLength_;
    if (uint64_t(requestedLength_) + offset > fileSize_)
        length_ = fileSize_ > offset ? fileSize_ - offset : 0;
    return RESULT_OK;
}

// Where the view starts in the file.
Result File::getStartOffset(uint32_t* offset) const
{
    if (!offset)
        return ERR_INVALID_PARAM;
    *offset = startOffset_;
    return RESULT_OK;
}

// The name the file was opened with.
Result File::getName(const char** name) const
{
    if (!name)
        return ERR_INVALID_PARAM;
    *name = name_;
    return RESULT_OK;
}

// Renames the file, cut to 255 characters.
Result File::setName(const char* name)
{
    if (!name)
        return ERR_INVALID_PARAM;
    std::strncpy(name_, name, sizeof name_ - 1);
    name_[255] = 0;
    return RESULT_OK;
}

// Marks the file's 16-bit reads as byte-swapped.
Result File::setBigEndian(bool on)
{
    if (on)
        flags |= FLAG_BIG_ENDIAN;
    else
        flags &= ~uint32_t(FLAG_BIG_ENDIAN);
    return RESULT_OK;
}

Result File::setBufferSize(uint32_t bytes)
{
    if (blockSize_ == 0 || halfCount_ == 2)
        return RESULT_OK;
    bytes = std::max(bytes, 2048u);
    uint32_t block = blockSize_ * (std::max(bytes, blockSize_) / blockSize_);
    uint8_t* fresh = static_cast<uint8_t*>(SONO_CALLOC(size_t(block) * 2));
    if (!fresh)
        return ERR_MEMORY;

    // The block read so far lies inside one new block: keep it there.
    Half& old = halves_[0];
    Half kept;
    bool keep = old.state.load() == HALF_READY && old.valid > old.begin;
    int keptHalf = 0;
    if (keep) {
        uint32_t newStart = old.start - old.start % block;
        keptHalf = int(newStart / block % 2);
        std::memcpy(fresh + size_t(keptHalf) * block + (old.start - newStart), buffer_ + old.begin, old.valid - old.begin);
        kept.start = newStart;
        kept.begin = old.start - newStart + old.begin;
        kept.valid = old.start - newStart + old.valid;
        kept.result = old.result;
    }
    freeBuffer();
    lent_ = nullptr;
    buffer_ = fresh;
    ownsBuffer_ = true;
    blockSize_ = block;
    bufferSize_ = block * 2;
    halfCount_ = 2;
    for (Half& h : halves_) {
        h.begin = h.valid = 0;
        h.state = HALF_EMPTY;
    }
    if (keep) {
        Half& h = halves_[keptHalf];
        h.start = kept.start;
        h.begin = kept.begin;
        h.valid = kept.valid;
        h.result = kept.result;
        h.state = HALF_READY;
    }
    flags |= FLAG_STREAM;
    Result r = FileThread::attach(this, &thread_);
    if (r != RESULT_OK)
        return r;
    // The read-ahead starts at once: the block after the cursor's if that one is already buffered.
    uint32_t cursorBlock = position_ - position_ % block;
    const Half& at = halves_[cursorBlock / block % 2];
    queueReadAhead(at.state.load() == HALF_READY && at.start == cursorBlock ? cursorBlock + block : cursorBlock);
    return RESULT_OK;
}

// Marks the file cancelled (reads stop waiting) and wakes a device blocked on it.
Result File::cancel()
{
    flags |= FLAG_CANCELLED;
    return reallyCancel();
}

// Busy while the device is being read; percent is how full the stream buffer is ahead of the
// cursor, always 100 without one.
Result File::isBusy(bool* busy, uint32_t* percent) const
{
    if (busy)
        *busy = flags & FLAG_BUSY;
    if (percent)
        *percent = halfCount_ == 2 ? percent_.load() : 100;
    return RESULT_OK;
}

// True while a stream's reads are not keeping up with its plays.
Result File::isStarving(bool* starving) const
{
    if (starving)
        *starving = flags & FLAG_STARVING;
    return RESULT_OK;
}

void File::setDiskBusy(bool busy)
{
    if (busy) {
        gDiskBusyLock.lock();
        gDiskBusyCount.fetch_add(1);
    } else {
        gDiskBusyLock.unlock();
    }
}

uint32_t File::diskBusyCount() { return gDiskBusyCount.load(); }

// Reads one element of type Raw and widens it into *value; a null value still
// consumes the bytes. A signed Raw sign-extends.
template <class Raw, class Out>
static Result readElement(File* f, Out* value)
{
    Raw v{};
    uint32_t n = 0;
    Result r = f->read(&v, sizeof(Raw), 1, &n);
    if (value)
        *value = Out(v);
    return r;
}

Result File::getByte(uint8_t* value) { return readElement<uint8_t>(this, value); }
Result File::getByte(uint16_t* value) { return readElement<uint8_t>(this, value); }
Result File::getByte(uint32_t* value) { return readElement<uint8_t>(this, value); }
Result File::getByteSigned(int32_t* value) { return readElement<int8_t>(this, value); }
Result File::getWord(uint16_t* value) { return readElement<uint16_t>(this, value); }
Result File::getWord(uint32_t* value) { return readElement<uint16_t>(this, value); }
Result File::getWordSigned(int32_t* value) { return readElement<int16_t>(this, value); }
Result File::getDword(uint32_t* value) { return readElement<uint32_t>(this, value); }

Result File::getMemoryUsed(MemoryTracker* tracker)
{
    if (!tracker)
        return ERR_INVALID_PARAM;
    tracker->add(false, MEMBITS_FILE, objectSize());
    if (buffer_ && ownsBuffer_)
        tracker->add(false, MEMBITS_FILE, bufferSize_);
    return RESULT_OK;
}

Result File::shutDown()
{
    Result r = FileThreads::shutdownThreads();
    osCddaShutDown();
    return r;
}

} // namespace SONO
