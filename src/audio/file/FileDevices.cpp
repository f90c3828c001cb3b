// The devices behind File: a disk file, a block of the caller's memory, the host's
// callbacks, and nothing at all (sounds the host fills itself). Network and CD files have
// their own sources (NetFile, CddaFile).
#include "audio/file/File.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

namespace SONO {

namespace {

// Reads from a block of the caller's memory: the "name" is its address and the length given at
// open its size. The caller keeps the memory alive while the file is open.
class MemoryFile : public File {
public:
    uint32_t objectSize() const override { return uint32_t(sizeof(*this)); }
protected:
    Result reallyOpen(const void* name, uint32_t*) override
    {
        if (!name)
            return ERR_INVALID_PARAM;
        memory_ = static_cast<const uint8_t*>(name);
        position_ = 0;
        flags &= ~uint32_t(FLAG_KEEP_NAME); // the name is an address
        return RESULT_OK;
    }
    Result reallyClose() override { return RESULT_OK; }
    // A read past the end copies what is left and reports the end.
    Result reallyRead(void* buffer, uint32_t size, uint32_t* read) override
    {
        uint32_t n = std::min(size, fileSize_ - std::min(position_, fileSize_));
        std::memcpy(buffer, memory_ + position_, n);
        position_ += n;
        if (read)
            *read = n;
        return n == size ? RESULT_OK : ERR_FILE_EOF;
    }
    // A seek past the end stops at the end; the next read then reports it.
    Result reallySeek(uint32_t position) override
    {
        position_ = std::min(position, fileSize_);
        return RESULT_OK;
    }

private:
    const uint8_t* memory_ = nullptr;
    uint32_t position_ = 0;
};

// The full path is formed lexically, since a missing name cannot be resolved. A relative name is
// joined to the working directory; a path longer than 2047 bytes is refused.
Result fullPath(const std::string& name, std::string* out)
{
    if (!name.empty() && name[0] == '/') {
        *out = name;
    } else {
        char cwd[2048];
        if (!::getcwd(cwd, sizeof cwd))
            return ERR_INVALID_PARAM;
        *out = std::string(cwd) + "/" + name;
    }
    return out->size() > 2047 ? ERR_INVALID_PARAM : RESULT_OK;
}

// A wide name becomes UTF-8 for the system's open; characters beyond the basic plane are not
// expected in paths and are written as their 16-bit units.
std::string narrow(const void* name, bool unicode)
{
    if (!unicode)
        return static_cast<const char*>(name);
    std::string s;
    for (const char16_t* w = static_cast<const char16_t*>(name); *w; ++w) {
        char16_t c = *w;
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Reads a file on disk through the platform layer.
class DiskFile : public File {
public:
    uint32_t objectSize() const override { return uint32_t(sizeof(*this)); }
protected:
    Result reallyOpen(const void* name, uint32_t* size) override
    {
        if (!name)
            return ERR_FILE_NOTFOUND;
        std::string n = narrow(name, flags & FLAG_UNICODE);
        if (n.empty())
            return ERR_FILE_NOTFOUND;
        std::string path;
        Result r = fullPath(n, &path);
        if (r != RESULT_OK)
            return r;
        // The full path is kept as the file's name, for the codecs' extension checks and error messages.
        setName(path.c_str());
        return osFileOpen(path.c_str(), "rb", false, size, &handle_);
    }
    Result reallyClose() override
    {
        if (handle_ == kInvalidFile)
            return ERR_FILE_BAD;
        Result r = osFileClose(handle_);
        handle_ = kInvalidFile;
        return r;
    }
    // A read from any thread other than the system's own takes the disk lock, so at most one of those
    // threads reads the disk at a time; the owner thread reads without it.
    Result reallyRead(void* buffer, uint32_t size, uint32_t* read) override
    {
        uint64_t me = 0;
        osGetCurrentThreadId(&me);
        bool lock = me != ownerThread_;
        if (lock)
            setDiskBusy(true);
        Result r = osFileRead(handle_, buffer, size, read);
        if (lock)
            setDiskBusy(false);
        return r;
    }
    Result reallySeek(uint32_t position) override { return osFileSeek(handle_, position); }

private:
    OsFileHandle handle_ = kInvalidFile;
};

// A user-created sound has no bytes: reads only count.
class NullFile : public File {
public:
    uint32_t objectSize() const override { return uint32_t(sizeof(*this)); }
protected:
    // Its length is the one the sound was created with; there is nothing to open.
    Result reallyOpen(const void*, uint32_t* size) override
    {
        position_ = 0;
        *size = 0;
        return RESULT_OK;
    }
    Result reallyClose() override { return RESULT_OK; }
    Result reallyRead(void*, uint32_t size, uint32_t* read) override
    {
        uint32_t n = std::min(size, length_ - std::min(position_, length_));
        position_ += n;
        if (read)
            *read = n;
        // A read past the length fails: a user-created sound is never read past its own end.
        return n < size ? ERR_INVALID_PARAM : RESULT_OK;
    }
    Result reallySeek(uint32_t position) override
    {
        position_ = std::min(position, length_);
        return RESULT_OK;
    }

private:
    uint32_t position_ = 0;
};

// The sound's own callbacks first, the system-wide ones for whatever it lacks.
class UserFile : public File {
public:
    uint32_t objectSize() const override { return uint32_t(sizeof(*this)); }
    // A sound's callbacks count only when all four of open, close, read and seek are given; otherwise
    // the system-wide set answers for each.
    UserFile(const UserFileCallbacks& own, const UserFileCallbacks& system) : own_(own), system_(system)
    {
        if (!(own_.open && own_.close && own_.read && own_.seek))
            own_.open = nullptr, own_.close = nullptr, own_.read = nullptr, own_.seek = nullptr;
    }

protected:
    Result reallyOpen(const void* name, uint32_t* size) override
    {
        auto open = own_.open ? own_.open : system_.open;
        if (open) {
            Result r = open(static_cast<const char*>(name), (flags & FLAG_UNICODE) ? 1 : 0, size, &handle_, &user_);
            if (r != RESULT_OK)
                return r;
        }
        // A device that cannot seek to 0 is taken as a stream: the file reads it in order only.
        Result r = reallySeek(0);
        if (r == ERR_FILE_COULDNOTSEEK) {
            flags &= ~uint32_t(FLAG_CAN_SEEK);
            return RESULT_OK;
        }
        return r;
    }
    Result reallyClose() override
    {
        auto close = own_.close ? own_.close : system_.close;
        if (close)
            close(handle_, user_);
        return RESULT_OK;
    }
    Result reallyRead(void* buffer, uint32_t size, uint32_t* read) override
    {
        auto rd = own_.read ? own_.read : system_.read;
        return rd ? rd(handle_, buffer, size, read, user_) : RESULT_OK;
    }
    // Every asynchronous request carries its own offset: nothing to move then.
    Result reallySeek(uint32_t position) override
    {
        if (own_.asyncRead || system_.asyncRead)
            return RESULT_OK;
        auto sk = own_.seek ? own_.seek : system_.seek;
        return sk ? sk(handle_, position, user_) : RESULT_OK;
    }
    Result reallyCancel() override
    {
        if (own_.asyncRead && own_.asyncCancel)
            return own_.asyncCancel(handle_, user_);
        if (system_.asyncRead && system_.asyncCancel)
            return system_.asyncCancel(handle_, user_);
        return RESULT_OK;
    }
    // With an asynchronous read callback the request is handed to the host, which completes it later
    // (possibly from its own thread); the file polls the request's result.
    Result readAsync(AsyncReadInfo* request) override
    {
        request->handle = handle_;
        auto async = own_.asyncRead ? own_.asyncRead : system_.asyncRead;
        if (!async)
            return File::readAsync(request);
        request->result.store(ERR_NOTREADY);
        Result r = async(request, user_);
        if (r != RESULT_OK && request->result.load() == ERR_NOTREADY)
            request->complete(0, r); // refused at once: nothing will answer later
        return RESULT_OK;
    }

private:
    UserFileCallbacks own_;
    UserFileCallbacks system_;
    void* handle_ = nullptr;
    void* user_ = nullptr;
};

// Every device is made on the engine's heap and released through File::release.
template <class T, class... Args>
Result make(File** out, Args&&... args)
{
    if (!out)
        return ERR_INVALID_PARAM;
    void* p = SONO_ALLOC(sizeof(T));
    if (!p)
        return ERR_MEMORY;
    *out = new (p) T(static_cast<Args&&>(args)...);
    return RESULT_OK;
}

} // namespace

Result createMemoryFile(File** out) { return make<MemoryFile>(out); }
Result createDiskFile(File** out) { return make<DiskFile>(out); }
Result createNullFile(File** out) { return make<NullFile>(out); }
Result createUserFile(const UserFileCallbacks& perFile, const UserFileCallbacks& system, File** out)
{
    return make<UserFile>(out, perFile, system);
}

} // namespace SONO
