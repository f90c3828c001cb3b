/*
 * Gives the file tests a device whose contents and calls they control. A Device holds the bytes
 * and serves them through static callbacks, logging the offset, size and destination of its reads.
 * In asynchronous use it hands the request to a Responder, whose own thread completes it after a
 * fixed delay. openUser and openMemory wrap the usual create, init and open sequence and return
 * null on failure; on success the caller must release the file.
 */
#pragma once
// Devices for the file tests: a byte image behind host callbacks that logs every call,
// synchronous or answered later from a responder thread.
#include "audio/file/File.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace filetest {

// The i >> 8 term keeps neighbouring 256-byte stretches from being equal, so data taken from the
// wrong block is noticed. With seed 7, byte 0 is 7 and byte 256 is 8; without the term both would
// be 7.
inline std::vector<uint8_t> pattern(uint32_t n, uint32_t seed = 7)
{
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = uint8_t((i * 31 + seed + (i >> 8)) & 0xFF);
    return v;
}

struct ReadCall {
    uint32_t offset;
    uint32_t size;
    // Lets a test tell a read into the caller's own memory from one into a file's internal buffer.
    void* target;
};

// Answers asynchronous requests after a delay, from its own thread.
class Responder {
public:
    explicit Responder(int delayMs) : delayMs_(delayMs), thread_([this] { run(); }) {}
    // Requests still queued are answered, at their due time, before the join returns. The byte
    // vectors they point to must live until then.
    ~Responder()
    {
        {
            std::lock_guard<std::mutex> l(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void post(SONO::AsyncReadInfo* request, const std::vector<uint8_t>* bytes)
    {
        {
            std::lock_guard<std::mutex> l(lock_);
            // The delay is the same for all jobs and the clock is read under the lock, so the
            // queue stays sorted by due time and run needs to look only at its front.
            queue_.push_back({request, bytes, std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_)});
            ++posted;
        }
        wake_.notify_all();
    }
    std::atomic<int> posted{0};
    std::atomic<int> answered{0};

private:
    struct Job {
        SONO::AsyncReadInfo* request;
        const std::vector<uint8_t>* bytes;
        std::chrono::steady_clock::time_point due;
    };
    void run()
    {
        std::unique_lock<std::mutex> l(lock_);
        for (;;) {
            // Stopping takes effect only on an empty queue, so no request is left unanswered.
            if (stop_ && queue_.empty())
                return;
            if (queue_.empty()) {
                wake_.wait(l);
                continue;
            }
            Job j = queue_.front();
            if (std::chrono::steady_clock::now() < j.due) {
                // Waiting lets go of the lock, so the loop starts over and checks the queue and
                // the time afresh after a wake-up.
                wake_.wait_until(l, j.due);
                continue;
            }
            queue_.pop_front();
            SONO::AsyncReadInfo* r = j.request;
            uint32_t size = uint32_t(j.bytes->size());
            // Testing the offset first keeps size - offset from wrapping below zero. For 9000
            // bytes, a request of 2048 at 8192 yields 808 and ERR_FILE_EOF.
            uint32_t n = r->offset >= size ? 0 : std::min(r->sizeBytes, size - r->offset);
            std::memcpy(r->buffer, j.bytes->data() + r->offset, n);
            // Counted before complete, so a thread released by the completion already sees the new
            // value. complete runs with lock_ held and must not post to this Responder from the
            // same thread.
            ++answered;
            r->complete(n, n < r->sizeBytes ? SONO::ERR_FILE_EOF : SONO::RESULT_OK);
        }
    }
    int delayMs_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stop_ = false;
    // Declared last so that it is constructed last: run starts at once and uses the members above.
    std::thread thread_;
};

// The "name" handed to open is the address of the device.
struct Device {
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
    bool seekRefused = false;
    Responder* responder = nullptr; // answers asynchronously when set
    // Guards reads alone, which may be appended from a file thread; position is not covered by it.
    std::mutex logLock;
    std::vector<ReadCall> reads;
    std::atomic<int> seeks{0};
    std::atomic<int> cancels{0};

    static SONO::Result open(const char* name, int, uint32_t* size, void** handle, void**)
    {
        Device* d = reinterpret_cast<Device*>(const_cast<char*>(name));
        *size = uint32_t(d->bytes.size());
        *handle = d;
        return SONO::RESULT_OK;
    }
    static SONO::Result close(void*, void*) { return SONO::RESULT_OK; }
    static SONO::Result read(void* handle, void* buffer, uint32_t size, uint32_t* got, void*)
    {
        Device* d = static_cast<Device*>(handle);
        uint32_t total = uint32_t(d->bytes.size());
        uint32_t n = d->position >= total ? 0 : std::min(size, total - d->position);
        {
            std::lock_guard<std::mutex> l(d->logLock);
            d->reads.push_back({d->position, size, buffer});
        }
        std::memcpy(buffer, d->bytes.data() + d->position, n);
        d->position += n;
        *got = n;
        return n < size ? SONO::ERR_FILE_EOF : SONO::RESULT_OK;
    }
    static SONO::Result seek(void* handle, uint32_t position, void*)
    {
        Device* d = static_cast<Device*>(handle);
        // Refused seeks are counted too.
        ++d->seeks;
        if (d->seekRefused)
            return SONO::ERR_FILE_COULDNOTSEEK;
        d->position = position;
        return SONO::RESULT_OK;
    }
    static SONO::Result asyncRead(SONO::AsyncReadInfo* request, void*)
    {
        Device* d = static_cast<Device*>(request->handle);
        {
            std::lock_guard<std::mutex> l(d->logLock);
            // The request carries its own offset, so position is neither used nor moved here.
            d->reads.push_back({request->offset, request->sizeBytes, request->buffer});
        }
        d->responder->post(request, &d->bytes);
        return SONO::RESULT_OK;
    }
    static SONO::Result asyncCancel(void* handle, void*)
    {
        // Only counts the call. The queued job stays and is still answered later, so a file has to
        // wait for it before freeing the buffer.
        ++static_cast<Device*>(handle)->cancels;
        return SONO::RESULT_OK;
    }

    SONO::UserFileCallbacks callbacks(bool async) const
    {
        SONO::UserFileCallbacks cb{open, close, read, seek, nullptr, nullptr};
        if (async) {
            cb.asyncRead = asyncRead;
            cb.asyncCancel = asyncCancel;
        }
        return cb;
    }
};

// Opens a file over the device through its callbacks.
inline SONO::File* openUser(Device& d, int blockSize, bool async, uint32_t length = 0, const char* key = nullptr)
{
    SONO::File* f = nullptr;
    if (SONO::createUserFile(d.callbacks(async), &f) != SONO::RESULT_OK)
        return nullptr;
    f->init(nullptr, length, blockSize);
    if (f->open(reinterpret_cast<const char*>(&d), length, false, key) != SONO::RESULT_OK) {
        f->release();
        return nullptr;
    }
    return f;
}

inline SONO::File* openMemory(const std::vector<uint8_t>& bytes, int blockSize, const char* key = nullptr)
{
    SONO::File* f = nullptr;
    if (SONO::createMemoryFile(&f) != SONO::RESULT_OK)
        return nullptr;
    f->init(nullptr, uint32_t(bytes.size()), blockSize);
    if (f->open(bytes.data(), uint32_t(bytes.size()), false, key) != SONO::RESULT_OK) {
        f->release();
        return nullptr;
    }
    return f;
}

} // namespace filetest
