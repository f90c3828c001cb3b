#include "audio/file/File.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"

#include <cstring>
#include <new>

namespace SONO {

Result File::init(SystemI* s, uint32_t size, int align)
{
    system = s;
    length_ = size;
    blockAlign = align;
    position_ = 0;
    return RESULT_OK;
}

Result File::open(const void* name, uint32_t length, bool unicode, const char* key)
{
    (void)key;
    length_ = length;
    Result r = deviceOpen(name, unicode, &length_);
    if (r != RESULT_OK)
        return r;
    open_ = true;
    position_ = 0;
    return RESULT_OK;
}

Result File::close()
{
    cancel();
    Result r = RESULT_OK;
    if (open_)
        r = deviceClose();
    open_ = false;
    return r;
}

Result File::read(void* buffer, uint32_t size, uint32_t count, uint32_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    uint64_t total = uint64_t(size) * count;
    if (!buffer || total > 0x7FFFFFFFu)
        return ERR_INVALID_PARAM;
    if (position_ > length_)
        return ERR_FILE_BAD;
    uint32_t want = uint32_t(total);
    uint32_t room = length_ - position_;
    uint32_t n = want < room ? want : room;
    uint32_t got = 0;
    Result r = n ? deviceRead(buffer, n, &got) : RESULT_OK;
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    position_ += got;
    if (bytesRead)
        *bytesRead = got;
    return got < want ? ERR_FILE_EOF : RESULT_OK;
}

Result File::seek(uint32_t offset)
{
    if (offset > length_)
        offset = length_;
    Result r = deviceSeek(offset);
    if (r == RESULT_OK)
        position_ = offset;
    return r;
}

Result File::tell(uint32_t* position) const
{
    if (!position)
        return ERR_INVALID_PARAM;
    *position = position_;
    return RESULT_OK;
}

Result File::getSize(uint32_t* size) const
{
    if (!size)
        return ERR_INVALID_PARAM;
    *size = length_;
    return RESULT_OK;
}

Result File::cancel()
{
    flags |= FLAG_CANCELLED;
    return RESULT_OK;
}

Result File::isBusy(bool* busy, uint32_t* percent) const
{
    if (busy)
        *busy = flags & FLAG_BUSY;
    if (percent)
        *percent = 100;
    return RESULT_OK;
}

Result File::isStarving(bool* starving) const
{
    if (starving)
        *starving = flags & FLAG_STARVING;
    return RESULT_OK;
}

void File::release()
{
    close();
    this->~File();
    SONO_FREE(this);
}

namespace {

class MemoryFile : public File {
protected:
    Result deviceOpen(const void* name, bool, uint32_t*) override
    {
        data_ = static_cast<const unsigned char*>(name);
        return data_ ? RESULT_OK : ERR_INVALID_PARAM;
    }
    Result deviceClose() override { return RESULT_OK; }
    Result deviceRead(void* buffer, uint32_t size, uint32_t* read) override
    {
        std::memcpy(buffer, data_ + position_, size);
        *read = size;
        return RESULT_OK;
    }
    Result deviceSeek(uint32_t) override { return RESULT_OK; }

private:
    const unsigned char* data_ = nullptr;
};

class DiskFile : public File {
protected:
    Result deviceOpen(const void* name, bool unicode, uint32_t* length) override
    {
        return osFileOpen(name, "rb", unicode, length, &handle_);
    }
    Result deviceClose() override
    {
        Result r = osFileClose(handle_);
        handle_ = kInvalidFile;
        return r;
    }
    Result deviceRead(void* buffer, uint32_t size, uint32_t* read) override { return osFileRead(handle_, buffer, size, read); }
    Result deviceSeek(uint32_t position) override { return osFileSeek(handle_, position); }

private:
    OsFileHandle handle_ = kInvalidFile;
};

// A user-created sound has no file: reads deliver nothing new.
class NullFile : public File {
protected:
    Result deviceOpen(const void*, bool, uint32_t*) override { return RESULT_OK; }
    Result deviceClose() override { return RESULT_OK; }
    Result deviceRead(void*, uint32_t size, uint32_t* read) override
    {
        *read = size;
        return RESULT_OK;
    }
    Result deviceSeek(uint32_t) override { return RESULT_OK; }
};

// Kinds this platform does not reach: they record the choice and refuse to open.
class RefusingFile : public File {
public:
    explicit RefusingFile(Result r) : result_(r) {}

protected:
    Result deviceOpen(const void*, bool, uint32_t*) override { return result_; }
    Result deviceClose() override { return RESULT_OK; }
    Result deviceRead(void*, uint32_t, uint32_t*) override { return result_; }
    Result deviceSeek(uint32_t) override { return result_; }

private:
    Result result_;
};

class UserFile : public File {
public:
    explicit UserFile(const UserFileCallbacks& cb) : cb_(cb) {}

protected:
    Result deviceOpen(const void* name, bool unicode, uint32_t* length) override
    {
        if (!cb_.open)
            return ERR_FILE_NOTFOUND;
        return cb_.open(static_cast<const char*>(name), unicode, length, &handle_, &user_);
    }
    Result deviceClose() override { return cb_.close ? cb_.close(handle_, user_) : RESULT_OK; }
    Result deviceRead(void* buffer, uint32_t size, uint32_t* read) override
    {
        return cb_.read ? cb_.read(handle_, buffer, size, read, user_) : ERR_FILE_BAD;
    }
    Result deviceSeek(uint32_t position) override { return cb_.seek ? cb_.seek(handle_, position, user_) : ERR_FILE_COULDNOTSEEK; }

private:
    UserFileCallbacks cb_;
    void* handle_ = nullptr;
    void* user_ = nullptr;
};

template <class T, class... Args>
Result make(File** out, uint32_t flags, Args&&... args)
{
    if (!out)
        return ERR_INVALID_PARAM;
    void* p = SONO_ALLOC(sizeof(T));
    if (!p)
        return ERR_MEMORY;
    T* f = new (p) T(static_cast<Args&&>(args)...);
    f->data = f;
    f->flags = flags;
    *out = f;
    return RESULT_OK;
}

} // namespace

Result createMemoryFile(File** out) { return make<MemoryFile>(out, File::FLAG_CAN_SEEK); }
Result createDiskFile(File** out) { return make<DiskFile>(out, File::FLAG_CAN_SEEK | File::FLAG_DISK); }
Result createNullFile(File** out) { return make<NullFile>(out, File::FLAG_CAN_SEEK); }
Result createNetFile(File** out) { return make<RefusingFile>(out, 0, Result(52)); }
Result createCDFile(File** out) { return make<RefusingFile>(out, File::FLAG_CAN_SEEK, Result(5)); }
Result createUserFile(const UserFileCallbacks& cb, File** out)
{
    return make<UserFile>(out, cb.seek ? File::FLAG_CAN_SEEK : 0u, cb);
}

} // namespace SONO
