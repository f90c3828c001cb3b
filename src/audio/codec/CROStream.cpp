// A read-only stream over an engine file, handed to the ASF reader. Reference counted from 1;
// Release frees it at 0. The file stays the codec's.
#include "audio/codec/CROStream.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"

#include <cstring>
#include <new>

namespace SONO {

bool Guid::operator==(const Guid& o) const
{
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

CROStream* CROStream::create(File* file)
{
    void* p = SONO_ALLOC(sizeof(CROStream));
    return p ? new (p) CROStream(file) : nullptr;
}

HResult CROStream::QueryInterface(const Guid& iid, void** object)
{
    if (!object)
        return kE_INVALIDARG;
    if (iid == kIID_IUnknown || iid == kIID_IStream) {
        *object = this;
        AddRef();
        return kS_OK;
    }
    *object = nullptr;
    return kE_NOINTERFACE;
}

uint32_t CROStream::AddRef() { return refs_.fetch_add(1) + 1; }

uint32_t CROStream::Release()
{
    if (refs_.fetch_sub(1) - 1 != 0)
        return 0xBAD;
    this->~CROStream();
    SONO_FREE(this);
    return 0;
}

HResult CROStream::Read(void* buffer, uint32_t size, uint32_t* read)
{
    uint32_t got = 0;
    Result r = file_->read(buffer, 1, size, &got);
    if (read)
        *read = got;
    return r == RESULT_OK ? kS_OK : kS_FALSE;
}

HResult CROStream::Seek(int64_t move, int origin, uint64_t* newPosition)
{
    if (origin < SEEK_SET_ || origin > SEEK_END_)
        return kE_INVALIDARG;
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

HResult CROStream::Stat(StreamStat* stat, uint32_t flag)
{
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
