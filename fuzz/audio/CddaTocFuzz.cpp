// Table-of-contents answers from a drive: the input is what the drive sends for both table
// requests. The CD file opened on it must keep its tracks inside 100 entries, with lengths
// that fit their disc, and read and tag without going past its buffers.
#include "audio/codec/Metadata.h"
#include "audio/file/CddaDevice.h"
#include "audio/file/CddaFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class TocDrive : public SONO::CddaTransport {
public:
    const uint8_t* toc = nullptr;
    size_t tocSize = 0;
    SONO::Result command(const uint8_t* cdb, int, uint8_t* data, uint32_t length, uint8_t sense[3]) override
    {
        sense[0] = sense[1] = sense[2] = 0;
        if (data)
            std::memset(data, 0, length);
        if (cdb[0] == 0x43 && data)
            std::memcpy(data, toc, std::min<size_t>(length, tocSize));
        return SONO::RESULT_OK;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SONO::CddaToc toc;
    SONO::cddaParseFullToc(data, uint32_t(size), &toc, false);
    if (toc.count > SONO::kCddaMaxTocEntries)
        __builtin_trap();
    SONO::cddaParseToc(data, uint32_t(size), &toc, true);
    if (toc.count > SONO::kCddaMaxTocEntries)
        __builtin_trap();

    TocDrive drive;
    drive.toc = data;
    drive.tocSize = size;
    SONO::CddaFakeDrive fake{'D', 0, 0, 0, &drive};
    SONO::osCddaSetFakeDrives(&fake, 1);
    SONO::File* f = nullptr;
    SONO::createCDFileEx(&f, (size & 1) != 0, false);
    f->init(nullptr, 0, 0);
    if (f->open("D:", 0, false, nullptr) == SONO::RESULT_OK) {
        SONO::CddaFile* cd = static_cast<SONO::CddaFile*>(f);
        std::vector<uint8_t> buffer(3 * SONO::kCddaBlockBytes);
        uint32_t got = 0;
        f->read(buffer.data(), 1, uint32_t(buffer.size()), &got);
        SONO::Metadata* tags = nullptr;
        f->getMetadata(&tags);
        if (cd->trackCount() > SONO::kCddaMaxTocEntries - 1)
            __builtin_trap();
    }
    f->release();
    SONO::osCddaShutDown();
    SONO::osCddaSetFakeDrives(nullptr, 0);
    return 0;
}
