// One mounted pack file: its stored files, its file and its page map (the cache slot holding each
// page, or kNoSlot).
#include "Resources/packs/Package.h"

#include "Resources/packs/PackFormat.h"
#include "Resources/packs/PackManager.h"
#include "Resources/packs/PackedFileInfo.h"
#include "core/base/ErrorLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik {

PACKAGE::PACKAGE(PACKMANAGER* manager, uint32_t tag) : m_manager(manager), m_tag(tag) {}

PACKAGE::~PACKAGE() { Close(); }

bool PACKAGE::Open(const std::string& path)
{
    // Steps:
    //   1. the file opened (refused while this package already has one open) and its size read;
    //   2. the header read and checked (a file of another kind or a bad header refused);
    //   3. the file list parsed, each stored file's record made.
    // Any failure closes the package again. The pack manager registers the records afterwards.
    if (m_fd >= 0) {
        ERRORLOG::LogError("cannot open package %s, already opened to %s", path.c_str(), m_path.c_str());
        return false;
    }
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        ERRORLOG::LogError("could not open pack file %s", path.c_str());
        return false;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || st.st_size < 0) {
        ERRORLOG::LogError("could not get file size %s", path.c_str());
        Close();
        return false;
    }
    m_path = path;
    m_fileSize = uint64_t(st.st_size);
    m_pageCount = m_fileSize == 0 ? 0 : uint32_t((m_fileSize - 1) / kPackPageSize + 1);
    m_pageMap.assign(m_pageCount, PACKEDFILEINFO::kNoSlot);

    uint32_t listSize = 0;
    {
        if (m_fileSize < kPackHeaderSize) {
            ERRORLOG::LogError("could not read pack header %s", path.c_str());
            Close();
            return false;
        }
        PACKEDFILEINFO header("", 0, uint32_t(kPackHeaderSize), false, this);
        const uint8_t* bytes = header.Lock();
        if (!bytes) {
            ERRORLOG::LogError("could not read pack header %s", path.c_str());
            Close();
            return false;
        }
        const PACKHEADERRESULT r = ParsePackHeader(bytes, kPackHeaderSize, m_fileSize, m_fileCount, listSize);
        header.Unlock();
        if (r == PACKHEADER_SIGNATURE) {
            ERRORLOG::LogError("Signature of file %s is not valid", path.c_str());
            Close();
            return false;
        }
        if (r != PACKHEADER_OK) {
            ERRORLOG::LogError("could not read pack file list %s", path.c_str());
            Close();
            return false;
        }
    }
    std::vector<PACKENTRY> entries;
    if (listSize > 0) {
        PACKEDFILEINFO list("", uint32_t(kPackHeaderSize), listSize, false, this);
        const uint8_t* bytes = list.Lock();
        const bool ok = bytes && ParsePackFileList(bytes, listSize, m_fileCount, entries);
        if (bytes)
            list.Unlock();
        if (!ok) {
            ERRORLOG::LogError("could not read pack file list %s", path.c_str());
            Close();
            return false;
        }
    } else if (m_fileCount != 0) {
        ERRORLOG::LogError("could not read pack file list %s", path.c_str());
        Close();
        return false;
    }
    m_files.reserve(entries.size());
    for (const PACKENTRY& e : entries)
        m_files.push_back(std::make_unique<PACKEDFILEINFO>(e.name, e.offset, e.size, e.compressed, this));
    return true;
}

// Closes the file and forgets the stored files and the page map.
void PACKAGE::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_files.clear();
    m_pageMap.clear();
}

bool PACKAGE::ReadPages(uint32_t first, uint8_t* buffer, uint32_t count)
{
    if (uint64_t(first) + count > m_pageCount) {
        ERRORLOG::LogError("trying to read package %s outside page limits", m_path.c_str());
        return false;
    }
    const size_t want = size_t(count) * kPackPageSize;
    const off_t start = off_t(first) * kPackPageSize;
    size_t done = 0;
    while (done < want) {
        const ssize_t got = ::pread(m_fd, buffer + done, want - done, start + off_t(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ERRORLOG::LogError("error loading from pack %s", m_path.c_str());
            return false;
        }
        if (got == 0)
            break; // the last page of the pack is short
        done += size_t(got);
    }
    if (done < want)
        std::memset(buffer + done, 0, want - done);
    return true;
}

bool PACKAGE::ReadBytes(uint64_t offset, uint8_t* buffer, uint32_t size) const
{
    if (m_fd < 0 || offset + size > m_fileSize)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, buffer + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

} // namespace vossik
