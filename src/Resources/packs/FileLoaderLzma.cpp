// The pack-backed loader: a data path is served from the packs (copied, or LZMA-decoded, into one
// whole-file buffer, or read whole straight into the caller's buffer; uncompressed stored files
// above 4 MB streamed through the page cache in 4 MB chunks), else from a loose compressed file
// (the path with ".qzm" appended), else from the plain file through the base loader.
#include "Resources/packs/FileLoaderLzma.h"

#include "Resources/files/DataPath.h"
#include "Resources/packs/FileSystemLzma.h"
#include "Resources/packs/LzmaDecoder.h"
#include "Resources/packs/PackFormat.h"
#include "Resources/packs/PackManager.h"
#include "Resources/packs/Package.h"
#include "Resources/packs/PackedFileInfo.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"

#include <algorithm>
#include <cstring>

namespace vossik {

FILELOADERLZMA::FILELOADERLZMA() = default;

FILELOADERLZMA::~FILELOADERLZMA() { FILELOADERLZMA::Close(); }

// Opens a data path from the first place that has it: the packs, a loose ".qzm" file, else the
// plain file. A pack or loose file that fails to read is logged, and the plain file is tried; the
// answer is true even then, and reads tell whether anything was open.
bool FILELOADERLZMA::Open(const char* path)
{
    FILELOADERLZMA::Close();
    std::string name;
    // A path whose ".." leaves the game folder names no stored file; the loose forms beside
    // the game folder are still tried.
    int result = LZMA_RESULT_NOT_FOUND;
    if (path && NormalizeDataPath(path, name))
        result = LoadFromPack(name);
    if (result == LZMA_RESULT_NOT_FOUND)
        result = LoadCompressedLooseFile(name);
    if (result != LZMA_RESULT_OK) {
        if (result != LZMA_RESULT_NOT_FOUND && !name.empty())
            ERRORLOG::LogError("FILELOADERLZMA (file %s) %s", name.c_str(), LzmaResultText(result));
        FILELOADER::Open(path);
        m_mode = MODE_PLAIN;
        return true;
    }
    if (m_mode != MODE_STREAMED) {
        m_eof = m_size == 0;
        m_cursor = 0;
    }
    return true;
}

// Opens a file stored in a pack: an empty one at once; a large uncompressed one streamed; an
// uncompressed one read whole later (deferred) when it can go straight into the caller's buffer;
// any other copied or decoded into the whole-file buffer now. The buffer always ends with two zero
// bytes, so a text file reads as a terminated string.
int FILELOADERLZMA::LoadFromPack(const std::string& name)
{
    PACKEDFILEINFO* file = g_PackManager ? g_PackManager->FindFile(name.c_str()) : nullptr;
    if (!file)
        return LZMA_RESULT_NOT_FOUND;
    if (file->Size() == 0) {
        // Nothing to read: no cache involved.
        m_data.assign(2, 0);
        m_size = 0;
        m_time = 0;
        m_mode = MODE_STORED;
        return LZMA_RESULT_OK;
    }
    if (!file->Compressed() && file->Size() > kStreamThreshold) {
        if (!PackEntryInside(file->Offset(), file->Size(), file->Pack()->FileSize())) {
            ERRORLOG::LogError("error locking pak file into memory! %s", name.c_str());
            return LZMA_RESULT_NOT_FOUND;
        }
        StartStreaming(file);
        return LZMA_RESULT_OK;
    }
    // A stored file read whole is best read straight into the caller's buffer: when the
    // streaming thread is idle and nobody holds the file's pages, its copy waits for the
    // first access. A run outside the pack takes the locking path below, which reports it.
    if (!file->Compressed() && !file->Data() && !file->Manager()->Streaming() &&
        PackEntryInside(file->Offset(), file->Size(), file->Pack()->FileSize())) {
        m_deferred = file;
        m_data.clear();
        m_size = file->Size();
        m_time = 0;
        m_mode = MODE_STORED;
        return LZMA_RESULT_OK;
    }
    const uint8_t* bytes = file->Lock();
    if (!bytes) {
        ERRORLOG::LogError("error locking pak file into memory! %s", name.c_str());
        return LZMA_RESULT_NOT_FOUND;
    }
    int result = LZMA_RESULT_OK;
    if (file->Compressed()) {
        result = DecompressStoredFile(bytes, file->Size(), m_data, m_size);
        if (result != LZMA_RESULT_OK)
            ERRORLOG::LogError("%s> decompressor error! file %s in package is corrupt!?", "FILELOADERLZMA::LoadFromPack",
                               name.c_str());
    } else {
        m_data.clear();
        m_data.reserve(size_t(file->Size()) + 2);
        m_data.insert(m_data.end(), bytes, bytes + file->Size());
        m_data.insert(m_data.end(), 2, 0);
        m_size = file->Size();
    }
    if (result == LZMA_RESULT_OK)
        m_mode = MODE_STORED;
    m_time = 0;
    file->Unlock();
    return result;
}

// A loose compressed copy next to the data: the path with ".qzm" appended, decoded whole; its
// modification time is kept.
int FILELOADERLZMA::LoadCompressedLooseFile(const std::string& name)
{
    const char* extension = FILESYSTEMLZMA::CompressedExtension();
    if (name.size() + std::strlen(extension) > kMaxDataPath - 1)
        return LZMA_RESULT_NOT_FOUND;
    std::string full;
    if (!ResolvePlainFilePath((name + extension).c_str(), full))
        return LZMA_RESULT_NOT_FOUND;
    const int result = DecompressLooseFile(full, m_data, m_size, m_time);
    if (result == LZMA_RESULT_OK)
        m_mode = MODE_LOOSE;
    else
        m_time = 0;
    return result;
}

// Gives back the streamed chunks and every buffer; the loader can open another file.
void FILELOADERLZMA::Close()
{
    if (m_mode == MODE_STREAMED) {
        for (int i = 0; i < 3; ++i)
            ReleaseChunk(i);
        for (auto& chunk : m_chunks)
            chunk.reset();
        m_chunkNumber = {-1, -1, -1};
        m_streamed = nullptr;
    }
    FILELOADER::Close();
    m_deferred = nullptr;
    m_mode = MODE_CLOSED;
    m_data.clear();
    m_data.shrink_to_fit();
    m_size = 0;
    m_cursor = 0;
    m_time = 0;
    m_eof = false;
}

bool FILELOADERLZMA::IsOpen() const
{
    switch (m_mode) {
    case MODE_PLAIN: return FILELOADER::IsOpen();
    case MODE_LOOSE:
    case MODE_STORED:
    case MODE_STREAMED: return true;
    default: return false;
    }
}

// The end flag is set by a read or seek that reached the end.
bool FILELOADERLZMA::IsEOF()
{
    if (m_mode == MODE_PLAIN || m_mode == MODE_CLOSED)
        return FILELOADER::IsEOF();
    return m_eof;
}

// The whole of a deferred stored file into the caller's buffer, past the page cache.
bool FILELOADERLZMA::ReadDeferredDirect(void* buffer, uint64_t count)
{
    if (!m_deferred || m_cursor != 0 || count < m_size || m_deferred->Manager()->Streaming())
        return false;
    return m_deferred->Pack()->ReadBytes(m_deferred->Offset(), static_cast<uint8_t*>(buffer), uint32_t(m_size));
}

// Copies a deferred stored file into the whole-file buffer as an open without deferral would
// have; a file that cannot be read then reads as empty.
void FILELOADERLZMA::LoadDeferred()
{
    PACKEDFILEINFO* file = m_deferred;
    if (!file)
        return;
    m_deferred = nullptr;
    const uint8_t* bytes = file->Lock();
    if (!bytes) {
        ERRORLOG::LogError("error locking pak file into memory! %s", file->Name().c_str());
        m_data.assign(2, 0);
        m_size = 0;
        m_cursor = 0;
        m_eof = true;
        return;
    }
    m_data.reserve(size_t(file->Size()) + 2);
    m_data.insert(m_data.end(), bytes, bytes + file->Size());
    m_data.insert(m_data.end(), 2, 0);
    file->Unlock();
}

// Reads from the whole-file buffer at the cursor. A deferred file asked for whole at its start is
// read straight into the caller's buffer; otherwise it is loaded into the buffer first.
int FILELOADERLZMA::ReadWhole(void* buffer, uint64_t count)
{
    const uint64_t n = std::min(count, m_size - m_cursor);
    if (n == 0) {
        m_eof = true;
        return 0;
    }
    if (ReadDeferredDirect(buffer, count)) {
        m_cursor = m_size;
        return int(n);
    }
    LoadDeferred();
    if (m_cursor >= m_size) {
        m_eof = true;
        return 0;
    }
    std::memcpy(buffer, m_data.data() + m_cursor, size_t(n));
    m_cursor += n;
    return int(n);
}

// Bytes read, 0 at the end, -1 when nothing is open.
int FILELOADERLZMA::Read(void* buffer, int count)
{
    switch (m_mode) {
    case MODE_PLAIN: return FILELOADER::Read(buffer, count);
    case MODE_LOOSE:
    case MODE_STORED: return ReadWhole(buffer, count > 0 ? uint64_t(count) : 0);
    case MODE_STREAMED: return ReadStreamed(buffer, count > 0 ? uint64_t(count) : 0);
    default: return -1;
    }
}

// Whole items only: a part item at the end is not read.
int FILELOADERLZMA::ReadItems(void* buffer, int itemSize, int itemCount)
{
    switch (m_mode) {
    case MODE_PLAIN: return FILELOADER::ReadItems(buffer, itemSize, itemCount);
    case MODE_CLOSED: return -1;
    default: break;
    }
    if (itemSize <= 0 || itemCount <= 0)
        return 0;
    if (m_mode == MODE_STREAMED) {
        const int bytes = ReadStreamed(buffer, uint64_t(itemSize) * uint64_t(itemCount));
        return bytes < 0 ? -1 : bytes / itemSize;
    }
    const uint64_t whole = std::min<uint64_t>(uint64_t(itemCount), (m_size - m_cursor) / uint64_t(itemSize));
    if (whole == 0) {
        m_eof = true;
        return 0;
    }
    ReadWhole(buffer, whole * uint64_t(itemSize));
    return int(whole);
}

// One line of a buffered file into the caller's buffer, as the plain loader reads it; null at the
// end. A streamed file has no lines.
char* FILELOADERLZMA::ReadLine(char* buffer, int capacity)
{
    if (m_mode == MODE_PLAIN)
        return FILELOADER::ReadLine(buffer, capacity);
    if (!buffer || capacity < 1)
        return nullptr;
    buffer[0] = 0;
    if ((m_mode != MODE_LOOSE && m_mode != MODE_STORED) || m_eof)
        return nullptr;
    LoadDeferred();
    bool lineEmpty = false;
    const uint8_t* next = ScanLine(m_data.data() + m_cursor, buffer, capacity, lineEmpty);
    if (!next) {
        m_eof = true;
        m_cursor = m_size;
        return lineEmpty ? nullptr : buffer;
    }
    m_cursor = std::min<uint64_t>(uint64_t(next - m_data.data()), m_size);
    return buffer;
}

// Files in packs have no time of their own (0).
int64_t FILELOADERLZMA::GetModificationTime()
{
    switch (m_mode) {
    case MODE_PLAIN: return FILELOADER::GetModificationTime();
    case MODE_LOOSE: return m_time;
    default: return 0;
    }
}

// The whole file in memory, with its two zero bytes; not for streamed files.
const uint8_t* FILELOADERLZMA::GetFileInBuffer()
{
    switch (m_mode) {
    case MODE_PLAIN: return FILELOADER::GetFileInBuffer();
    case MODE_LOOSE:
    case MODE_STORED: LoadDeferred(); return m_data.data();
    case MODE_STREAMED:
        ERRORLOG::LogError("%s> not supported in streaming mode", "FILELOADERLZMA::GetFileInBuffer");
        return nullptr;
    default: return nullptr;
    }
}

// Copies up to capacity bytes of the file from its start.
bool FILELOADERLZMA::CopyFileToBuffer(void* buffer, int capacity)
{
    switch (m_mode) {
    case MODE_PLAIN: return FILELOADER::CopyFileToBuffer(buffer, capacity);
    case MODE_LOOSE:
    case MODE_STORED: {
        // The count the caller gives is copied; never more than the file holds.
        if (capacity < 0 || (!buffer && capacity > 0))
            return false;
        LoadDeferred();
        const uint64_t count = std::min<uint64_t>(uint64_t(capacity), m_size);
        if (count > 0)
            std::memcpy(buffer, m_data.data(), size_t(count));
        return true;
    }
    case MODE_STREAMED:
        ERRORLOG::LogError("%s> not supported in streaming mode", "FILELOADERLZMA::CopyFileToBuffer");
        return false;
    default: return false;
    }
}

// Sizes past 2 GB read as INT32_MAX, the interface's limit.
int FILELOADERLZMA::GetSize()
{
    switch (m_mode) {
    case MODE_PLAIN: return FILELOADER::GetSize();
    case MODE_LOOSE:
    case MODE_STORED:
    case MODE_STREAMED: return int(std::min<uint64_t>(m_size, INT32_MAX));
    default: return 0;
    }
}

int FILELOADERLZMA::Tell()
{
    switch (m_mode) {
    case MODE_PLAIN: return FILELOADER::Tell();
    case MODE_LOOSE:
    case MODE_STORED: return int(m_cursor);
    case MODE_STREAMED: return int(m_position);
    default: return -1;
    }
}

// Moves the cursor (origin 0 from the start, 1 from here, 2 to the end); a streamed file moves to
// the chunk holding the target and prefetches it. A negative target is refused.
int FILELOADERLZMA::Seek(int offset, int origin)
{
    if (m_mode == MODE_PLAIN)
        return FILELOADER::Seek(offset, origin);
    if (m_mode == MODE_CLOSED)
        return -1;
    const uint64_t here = m_mode == MODE_STREAMED ? m_position : m_cursor;
    if (m_mode == MODE_STREAMED && origin == 0 && offset >= 0 && uint64_t(offset) == here)
        return int(here);
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t(here) + offset; break;
    case 2: target = int64_t(m_size); break;
    default: return int(here);
    }
    if (target < 0)
        return -1;
    // At or past the end (and origin 2, whatever the offset): the end, with the end-of-file flag.
    if (uint64_t(target) >= m_size) {
        m_eof = true;
        if (m_mode == MODE_STREAMED)
            m_position = uint32_t(m_size);
        else
            m_cursor = m_size;
        return int(m_size);
    }
    if (m_mode != MODE_STREAMED) {
        m_cursor = uint64_t(target);
        return int(target);
    }
    if (uint64_t(target) != m_position) {
        const uint64_t inPages = uint64_t(target) + m_startOffset;
        m_chunkPosition = uint32_t(inPages % kChunkSize);
        m_currentChunk = uint32_t(inPages / kChunkSize);
        m_position = uint32_t(target);
        PrefetchChunks();
    }
    return int(target);
}

std::array<int, 3> FILELOADERLZMA::StreamedChunks() const { return m_chunkNumber; }

// Streaming: at most the current chunk and the next one stay locked. A chunk is locked with a
// wait for free cache slots only while the loader holds no other slot, so loaders waiting for
// space never wait for each other.

// A large stored file is read in chunks of whole cache pages; the first chunk starts at the page
// holding the file's first byte, so the position in it starts at the file's offset in that page.
void FILELOADERLZMA::StartStreaming(PACKEDFILEINFO* file)
{
    m_mode = MODE_STREAMED;
    m_streamed = file;
    m_size = file->Size();
    m_chunkCount = (file->PageCount() - 1) / kChunkPages + 1;
    m_position = 0;
    m_currentChunk = 0;
    m_startOffset = file->Offset() - file->FirstPage() * kPackPageSize;
    m_chunkPosition = m_startOffset;
    m_eof = false;
    PrefetchChunks();
}

// Unlocks a chunk's pages and empties its slot.
void FILELOADERLZMA::ReleaseChunk(int slot)
{
    PACKEDFILEINFO* chunk = m_chunks[size_t(slot)].get();
    if (chunk && m_chunkHeld[size_t(slot)]) {
        PACKMANAGER* manager = chunk->Manager();
        // A chunk still being read is waited for; one whose read failed has nothing to give back.
        if (m_chunkLoaded[size_t(slot)] || manager->WaitForPages(chunk))
            manager->UnlockPages(chunk);
    }
    m_chunkHeld[size_t(slot)] = false;
    m_chunkLoaded[size_t(slot)] = false;
    m_chunkNumber[size_t(slot)] = -1;
}

// Keeps the current chunk and the next one locked, releasing any other.
void FILELOADERLZMA::PrefetchChunks()
{
    if (m_currentChunk >= m_chunkCount)
        m_currentChunk -= m_chunkCount;
    const uint32_t next = m_currentChunk + 1 >= m_chunkCount ? 0 : m_currentChunk + 1;
    for (int i = 0; i < 3; ++i)
        if (m_chunkNumber[size_t(i)] != int(m_currentChunk) && m_chunkNumber[size_t(i)] != int(next))
            ReleaseChunk(i);
    m_currentSlot = StreamPreloadChunk(m_currentChunk);
    StreamPreloadChunk(next);
}

// Locks a chunk's pages into a slot (a free one, else the one farthest ahead) and starts its read;
// the slot, or a slot left empty when the cache had no room.
int FILELOADERLZMA::StreamPreloadChunk(uint32_t chunk)
{
    int victim = -1;
    int farthest = 0;
    for (int i = 0; i < 3; ++i) {
        if (m_chunkNumber[size_t(i)] == int(chunk) && m_chunkHeld[size_t(i)])
            return i;
    }
    for (int i = 0; i < 3 && victim < 0; ++i)
        if (!m_chunkHeld[size_t(i)])
            victim = i;
    for (int i = 0; i < 3 && victim < 0; ++i) {
        int distance = m_chunkNumber[size_t(i)] - int(m_currentChunk);
        if (distance < 0)
            distance += int(m_chunkCount);
        if (distance > farthest) {
            farthest = distance;
            victim = i;
        }
    }
    if (victim < 0)
        victim = 0;

    const uint64_t base = (uint64_t(m_streamed->FirstPage()) + uint64_t(kChunkPages) * chunk) * kPackPageSize;
    const int64_t length = int64_t(uint64_t(m_streamed->Offset()) + m_streamed->Size()) - int64_t(base);
    if (length <= 0) {
        ERRORLOG::LogError("%s> trying to read beyond the end of streamed file! chunk:%d",
                           "FILELOADERLZMA::StreamPreloadChunk", int(chunk));
        return 0;
    }
    ReleaseChunk(victim);
    auto& record = m_chunks[size_t(victim)];
    if (!record)
        record = std::make_unique<PACKEDFILEINFO>("streaming", 0, 0, false, m_streamed->Pack());
    record->SetRun(uint32_t(base), uint32_t(std::min<int64_t>(length, kChunkSize)));
    bool holdsOther = false;
    for (int i = 0; i < 3; ++i)
        holdsOther = holdsOther || (i != victim && m_chunkHeld[size_t(i)]);
    const bool held = record->Manager()->LockPages(record.get(), false, !holdsOther);
    m_chunkHeld[size_t(victim)] = held;
    m_chunkLoaded[size_t(victim)] = false;
    m_chunkNumber[size_t(victim)] = held ? int(chunk) : -1;
    return victim;
}

// Copies from the current chunk on, waiting for each chunk's read, moving to the next chunk at the
// end of one; -1 when a chunk cannot be locked or read.
int FILELOADERLZMA::CopyFromChunks(uint8_t* buffer, uint32_t count)
{
    uint32_t copied = 0;
    while (copied < count) {
        size_t slot = size_t(m_currentSlot);
        if (m_chunkNumber[slot] != int(m_currentChunk)) {
            // Its prefetch found no room: lock it now, holding nothing else.
            for (int i = 0; i < 3; ++i)
                ReleaseChunk(i);
            m_currentSlot = StreamPreloadChunk(m_currentChunk);
            slot = size_t(m_currentSlot);
            if (m_chunkNumber[slot] != int(m_currentChunk))
                return -1;
        }
        PACKEDFILEINFO* chunk = m_chunks[slot].get();
        if (!m_chunkLoaded[slot]) {
            if (!chunk->Manager()->WaitForPages(chunk)) {
                m_chunkHeld[slot] = false;
                m_chunkNumber[slot] = -1;
                return -1;
            }
            m_chunkLoaded[slot] = true;
        }
        const uint32_t length = chunk->Size();
        const uint32_t take = std::min(count - copied, length > m_chunkPosition ? length - m_chunkPosition : 0u);
        std::memcpy(buffer + copied, chunk->Data() + m_chunkPosition, take);
        copied += take;
        m_chunkPosition += take;
        if (m_chunkPosition >= length) {
            ReleaseChunk(int(slot));
            m_currentChunk = m_currentChunk + 1 >= m_chunkCount ? 0 : m_currentChunk + 1;
            m_chunkPosition = 0;
            PrefetchChunks();
        }
    }
    return int(copied);
}

// Reads a streamed file at its position; the end flag is set once the position reaches the size.
int FILELOADERLZMA::ReadStreamed(void* buffer, uint64_t count)
{
    const uint64_t n = std::min<uint64_t>(count, m_size - m_position);
    int got = 0;
    if (n != 0) {
        got = CopyFromChunks(static_cast<uint8_t*>(buffer), uint32_t(n));
        if (got < 0)
            return -1;
        m_position += uint32_t(got);
    }
    if (m_position >= m_size) {
        m_eof = true;
        m_position = uint32_t(m_size);
    }
    return got;
}

} // namespace vossik
