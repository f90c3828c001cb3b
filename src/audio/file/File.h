#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class SystemI;
class FileThread;
class MemoryTracker;
class Metadata;

// One request for bytes at a device position, handed to readAsync and to the host's
// asynchronous read callback. The device writes bytesRead, then result; a result of
// ERR_NOTREADY (56) means the answer is still to come, from any thread.
struct AsyncReadInfo {
    void* handle = nullptr;     // the host's handle for user files, else the file
    uint32_t offset = 0;        // device position
    uint32_t sizeBytes = 0;
    int priority = 0;
    void* buffer = nullptr;
    uint32_t bytesRead = 0;
    std::atomic<Result> result{RESULT_OK};
    void* userData = nullptr;

    // Host side: stores the answer so that the waiting reader sees the bytes first.
    void complete(uint32_t bytes, Result r)
    {
        bytesRead = bytes;
        result.store(r, std::memory_order_release);
    }
};

// The one reader through which every codec gets its bytes. It cuts a window (start offset
// and length) out of a device, buffers it in blocks, swaps big-endian elements, deciphers
// a keyed file and, once setBufferSize makes it a stream, keeps the next block read ahead
// by a shared "SONO file thread".
//
// Buffering: blocks lie at multiples of the block size in device positions. A plain file
// has one block of buffer; a stream has two halves, and block b always goes to half
// (b / block size) mod 2, so the half the cursor is in and the one read ahead never meet.
// The reader and the file thread hand a half over through its atomic state; nothing else
// of the file is shared while a fill is queued.
class File : public LinkedListNode {
public:
    enum : uint32_t {
        FLAG_CAN_SEEK = 0x1,   // cleared by devices that cannot move
        FLAG_KEEP_NAME = 0x2,  // open copies the name (memory files clear it)
        FLAG_UNICODE = 0x4,
        FLAG_BIG_ENDIAN = 0x8, // 2- and 4-byte elements are swapped
        FLAG_BUSY = 0x10,      // a block fill is running
        FLAG_STARVING = 0x20,  // a reader waits for a fill
        FLAG_CANCELLED = 0x40, // cleared at the start of every read, seek and tell
        FLAG_QUEUED = 0x80,    // a fill waits for the file thread
        FLAG_STREAM = 0x800,   // opened as a stream
    };
    enum : uint32_t { kUnknownLength = 0xFFFFFFFFu };
    enum : int { SEEK_FROM_START = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };
    static constexpr uint32_t kMaxBlock = 16384; // largest block the loader lends a buffer for

    File();
    virtual ~File();

    Result init(SystemI* system, uint32_t length, int blockSize);
    Result open(const void* name, uint32_t length, bool unicode, const char* key);
    Result close();
    void release(); // closes and frees

    // Reads up to size x count bytes; *count read gets whole elements.
    Result read(void* buffer, uint32_t size, uint32_t count, uint32_t* countRead);
    // Exactly n bytes, or the read's failure (ERR_FILE_EOF when the file ends first).
    Result readExact(void* buffer, uint32_t n);
    Result getByte(uint8_t* value = nullptr);
    Result getByte(uint16_t* value);
    Result getByte(uint32_t* value);
    Result getByteSigned(int32_t* value);
    Result getWord(uint16_t* value = nullptr);
    Result getWord(uint32_t* value);
    Result getWordSigned(int32_t* value);
    Result getDword(uint32_t* value = nullptr);

    Result seek(int64_t offset, int origin = SEEK_FROM_START);
    Result tell(uint32_t* position);
    Result getSize(uint32_t* size) const;
    Result setStartOffset(uint32_t offset);
    Result getStartOffset(uint32_t* offset) const;
    Result getName(const char** name) const;
    Result setName(const char* name);
    Result setBigEndian(bool on);
    // Makes the file a stream of two blocks, each a whole multiple of the old block size
    // and at least max(bytes, 2048); what the opening phase buffered is kept.
    // The file thread fills the blocks ahead; the block already read is copied into its place, so
    // no byte is read twice.
    Result setBufferSize(uint32_t bytes);
    // Before open: one block of the loader's memory to buffer the opening phase of a
    // stream in, so that setBufferSize need not move an allocation. Borrowed until
    // setBufferSize or close.
    void lendBuffer(uint8_t* buffer) { lent_ = buffer; }
    bool usesLentBuffer() const { return buffer_ && buffer_ == lent_; }
    Result cancel();
    Result isBusy(bool* busy, uint32_t* percent) const;
    Result isStarving(bool* starving) const;
    // The tags the device has gathered (owned by the file); 78 when it keeps none.
    virtual Result getMetadata(Metadata** tags)
    {
        if (tags)
            *tags = nullptr;
        return ERR_TAGNOTFOUND;
    }

    // The file's object and the read buffer it owns (files' memory type); its codec counts it.
    Result getMemoryUsed(MemoryTracker* tracker);
    // The bytes of the object of the file's own kind.
    virtual uint32_t objectSize() const { return uint32_t(sizeof(File)); }

    uint32_t blockSize() const { return blockSize_; }
    uint32_t bufferSize() const { return bufferSize_; }
    FileThread* fileThread() const { return thread_; }
    // Reads that had to wait for the file thread's fill (starving) since open; a fill the thread
    // had not started is read by the reader instead and is not counted.
    uint32_t starvedReads() const { return starved_.load(); }

    // When the last system closes: the file threads go, and the CD layer lets go of its drives
    // (unlocking any it locked), so the next CD open looks for drives again.
    static Result shutDown();

    // Process-wide disk-busy lock, taken around disk reads off the system's thread.
    // The count is for tests that check reads went through it.
    static void setDiskBusy(bool busy);
    static uint32_t diskBusyCount(); // times the lock was taken (tests)

    // Called by the file thread: runs a queued fill when there is one.
    void serviceQueuedFill();

    std::atomic<uint32_t> flags{0};
    SystemI* system = nullptr;

protected:
    friend class FileThread;

    virtual Result reallyOpen(const void* name, uint32_t* fileSize) = 0;
    virtual Result reallyClose() = 0;
    virtual Result reallyRead(void* buffer, uint32_t size, uint32_t* read) = 0;
    virtual Result reallySeek(uint32_t position) = 0;
    virtual Result reallyCancel() { return RESULT_OK; }
    // The base reads at once through reallyRead and completes the request; a host's device may
    // queue it and complete it later from its own thread.
    virtual Result readAsync(AsyncReadInfo* request);
    // The device now serves other bytes of this length (a CD file's next track): buffered
    // blocks are dropped and the cursor goes back to 0.
    void deviceChanged(uint32_t length);

    uint32_t length_ = 0;    // bytes readable from the start offset on
    uint32_t fileSize_ = 0;
    uint32_t startOffset_ = 0;
    uint64_t ownerThread_ = 0; // the system's initialising thread: its disk reads take no lock

private:
    enum : int { HALF_EMPTY = 0, HALF_QUEUED = 1, HALF_READY = 2 };
    struct Half {
        uint32_t start = 0;  // device position of the block
        uint32_t begin = 0;  // bytes before start + begin are not held
        uint32_t valid = 0;  // bytes held up to start + valid
        Result result = RESULT_OK;
        std::atomic<int> state{HALF_EMPTY};
    };

    Result readDirect(uint8_t* out, uint32_t want, uint32_t* got);
    Result readBuffered(uint8_t* out, uint32_t want, uint32_t* got);
    Result fillHalf(int half);
    Result deviceRequest(uint8_t* target, uint32_t position, uint32_t size, bool blocking, uint32_t* got);
    void queueReadAhead(uint32_t blockStart);
    bool takeBackQueuedFill();
    bool waitForPendingFill();
    void decipher(uint8_t* bytes, uint32_t n);
    Result attachThread();
    void freeBuffer();

    uint32_t requestedLength_ = 0;
    char name_[256] = {};
    uint8_t key_[32] = {};
    uint32_t keyLength_ = 0;
    uint32_t keyPosition_ = 0;
    uint32_t blockSize_ = 0;  // 0 = unbuffered
    uint32_t bufferSize_ = 0; // one block, or two for a stream
    uint32_t position_ = 0;   // device position of the cursor
    uint32_t devicePos_ = 0;  // where the device stands after its last synchronous read
    uint8_t* buffer_ = nullptr;
    uint8_t* lent_ = nullptr;
    bool ownsBuffer_ = false;
    Half halves_[2];
    int halfCount_ = 0;
    // A read-ahead fill: none; queued (the reader may still take it back); running (the file
    // thread's until it is done).
    enum : int { PENDING_NONE = 0, PENDING_QUEUED = 1, PENDING_RUNNING = 2 };
    std::atomic<int> pending_{PENDING_NONE};
    std::atomic<uint32_t> percent_{0};
    std::atomic<uint32_t> starved_{0};
    Result lastFillResult_ = RESULT_OK;
    AsyncReadInfo request_;
    bool requestInFlight_ = false; // a non-blocking request waits for the device
    uint32_t requestTaken_ = 0;    // bytes of the queued block delivered by earlier requests
    FileThread* thread_ = nullptr;
    bool open_ = false;
};

// Makes a file object of each kind through the memory manager.
Result createMemoryFile(File** out);
Result createDiskFile(File** out);
Result createNullFile(File** out);
Result createNetFile(File** out);
Result createCDFile(File** out);
// Mode bits 0x800000 (jitter correction) and 0x400000 (the other system's driver interface).
Result createCDFileEx(File** out, bool jitterCorrection, bool forceAspi);

struct UserFileCallbacks {
    Result (*open)(const char* name, int unicode, uint32_t* size, void** handle, void** user) = nullptr;
    Result (*close)(void* handle, void* user) = nullptr;
    Result (*read)(void* handle, void* buffer, uint32_t size, uint32_t* read, void* user) = nullptr;
    Result (*seek)(void* handle, uint32_t position, void* user) = nullptr;
    Result (*asyncRead)(AsyncReadInfo* request, void* user) = nullptr;
    Result (*asyncCancel)(void* handle, void* user) = nullptr;
};
// perFile: the sound's own callbacks (open, close, read and seek all set, or none of
// them used); system: the system-wide set, asked for whatever perFile lacks.
Result createUserFile(const UserFileCallbacks& perFile, const UserFileCallbacks& system, File** out);
inline Result createUserFile(const UserFileCallbacks& callbacks, File** out)
{
    return createUserFile(callbacks, UserFileCallbacks{}, out);
}

} // namespace SONO
