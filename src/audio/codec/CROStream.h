#pragma once
#include <atomic>
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

class File;

// Results of the component-object calls the ASF reader speaks (32-bit, failures negative).
using HResult = int32_t;
inline constexpr HResult kS_OK = 0;
inline constexpr HResult kS_FALSE = 1;
inline constexpr HResult kE_NOTIMPL = int32_t(0x80004001u);
inline constexpr HResult kE_NOINTERFACE = int32_t(0x80004002u);
inline constexpr HResult kE_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr HResult kE_INVALIDARG = int32_t(0x80070057u);

struct Guid {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
    bool operator==(const Guid& o) const;
};
inline constexpr Guid kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Stat record of a stream: zeroed but for its type and size.
struct StreamStat {
    uint32_t type = 0; // 2: a stream
    uint64_t size = 0;
};

// A read-only stream over an engine file, handed to the ASF reader. Reference counted from
// 1; Release frees it at 0. The file stays the codec's.
class CROStream {
public:
    enum : int { SEEK_SET_ = 0, SEEK_CUR_ = 1, SEEK_END_ = 2 };
    enum : uint32_t { STATFLAG_NONAME = 1, STGTY_STREAM = 2 };

    static CROStream* create(File* file); // one reference held; null when out of memory

    HResult QueryInterface(const Guid& iid, void** object);
    uint32_t AddRef();
    // One reference less; the last frees the stream (not the file). 0 when it freed the stream,
    // else 0xBAD.
    uint32_t Release();
    HResult Read(void* buffer, uint32_t size, uint32_t* read);
    HResult Write(const void*, uint32_t, uint32_t*) { return kE_NOTIMPL; }
    HResult Seek(int64_t move, int origin, uint64_t* newPosition);
    HResult SetSize(uint64_t) { return kE_NOTIMPL; }
    HResult Commit(uint32_t) { return kE_NOTIMPL; }
    HResult Revert() { return kE_NOTIMPL; }
    HResult Stat(StreamStat* stat, uint32_t flag);
    HResult Clone(CROStream**) { return kE_NOTIMPL; }

    uint32_t references() const { return refs_.load(); }

private:
    explicit CROStream(File* file) : file_(file) {}
    File* file_;
    std::atomic<uint32_t> refs_{1};
};

} // namespace SONO
