// A read-only stream over an engine file, handed to the ASF reader. Reference counted from 1;
// Release frees it at 0. The file stays the codec's.
#include "audio/codec/CROStream.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"

#include <cstring>
#include <new>

namespace SONO {

// Identifiers are equal when all 16 bytes are.
bool Guid::operator==(const Guid& o) const
{
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

CROStream* CROStream::create(File* file)
{
    void* p = SONO_ALLOC(sizeof(CROStream));
    return p ? new (p) CROStream(file) : nullptr;
}

// Hands out this object for the stream and unknown interfaces.
HResult CROStream::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return kE_INVALIDARG;
    // Only the two interfaces the reader asks for are offered.
    if (iid == kIID_IUnknown || iid == kIID_IStream) {
        *object = this;
        AddRef();
        return kS_OK;
    }
    *object = nullptr;
    return kE_NOINTERFACE;
}

// One reference more; returns the new count.
uint32_t CROStream::AddRef() { return refs_.fetch_add(1) + 1; }

uint32_t CROStream::Release()
{
    // The count after the drop is not returned: callers must not rely on it.
    if (refs_.fetch_sub(1) - 1 != 0)
        return 0xBAD;
    this->~CROStream();
    SONO_FREE(this);
    return 0;
}

// Reads through the file's buffer.
HResult CROStream::Read(void* buffer, uint32_t size, uint32_t* read)
{
    uint32_t got = 0;
    // A short read at the end of the file is S_FALSE, as streams report it.
    Result r = file_->read(buffer, 1, size, &got);
    if (read)
        *read = got;
    return r == RESULT_OK ? kS_OK : kS_FALSE;
}

// Moves the file's position; newPosition receives where it ended.
HResult CROStream::Seek(int64_t move, int origin, uint64_t* newPosition)
{
    if (origin < SEEK_SET_ || origin > SEEK_END_)
        return kE_INVALIDARG;
    // The three origins map one to one onto the file's.
    static const int kOrigins[] = {File::SEEK_FROM_START, File::SEEK_FROM_CURRENT, File::SEEK_FROM_END};
    if (file_->seek(move, kOrigins[origin]) != RESULT_OK)
        return kS_FALSE;
    if (newPosition) {
        uint32_t at = 0;
        file_->tell(&at);
        *newPosition = at; // the high half stays 0
    }
    return kS_OK;
}

// The stream's type and size; the size is the file's.
HResult CROStream::Stat(StreamStat* stat, uint32_t flag)
{
    // Only the nameless form is supported: the reader never asks for the name.
    if (flag != STATFLAG_NONAME || !stat)
        return kE_INVALIDARG;
    *stat = StreamStat{};
    stat->type = STGTY_STREAM;
    uint32_t size = 0;
    if (file_->getSize(&size) != RESULT_OK)
        return kS_FALSE;
    stat->size = size;
    return kS_OK;
}

} // namespace SONO
