#pragma once
#include "Resources/files/FileLoader.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace vossik {

class PACKEDFILEINFO;

// The pack-backed loader: a data path is served from the packs (copied, or LZMA-decoded, into
// one whole-file buffer, or read whole straight into the caller's buffer; uncompressed stored files above 4 MB streamed through the page cache
// in 4 MB chunks), else from a loose compressed file (the path with ".qzm" appended), else
// from the plain file through the base loader.
class FILELOADERLZMA : public FILELOADER {
public:
    enum MODE : uint32_t { MODE_CLOSED = 0, MODE_PLAIN = 1, MODE_LOOSE = 2, MODE_STORED = 3, MODE_STREAMED = 4 };
    static constexpr uint32_t kChunkPages = 128;
    static constexpr uint32_t kChunkSize = 4194304;
    static constexpr uint32_t kStreamThreshold = 4194304;

    static FILELOADER* Create() { return new FILELOADERLZMA(); }

    FILELOADERLZMA();
    ~FILELOADERLZMA() override;

    bool Open(const char* path) override;
    bool IsOpen() const override;
    int Read(void* buffer, int count) override;
    int ReadItems(void* buffer, int itemSize, int itemCount) override;
    bool IsEOF() override;
    void Close() override;
    char* ReadLine(char* buffer, int capacity) override;
    int64_t GetModificationTime() override;
    const uint8_t* GetFileInBuffer() override;
    bool CopyFileToBuffer(void* buffer, int capacity) override;
    int GetSize() override;
    int Tell() override;
    int Seek(int offset, int origin) override;

    MODE Mode() const { return m_mode; }
    // The chunk held by each of the three streaming slots (-1 when empty).
    std::array<int, 3> StreamedChunks() const;

private:
    int LoadFromPack(const std::string& name);
    int LoadCompressedLooseFile(const std::string& name);
    void StartStreaming(PACKEDFILEINFO* file);
    void PrefetchChunks();
    int StreamPreloadChunk(uint32_t chunk);
    void ReleaseChunk(int slot);
    int CopyFromChunks(uint8_t* buffer, uint32_t count);
    int ReadStreamed(void* buffer, uint64_t count);
    int ReadWhole(void* buffer, uint64_t count);
    bool ReadDeferredDirect(void* buffer, uint64_t count);
    void LoadDeferred();

    MODE m_mode = MODE_CLOSED;
    std::vector<uint8_t> m_data; // size + 2 zero bytes
    // A stored file not copied yet: a first read of the whole file goes straight into the
    // caller's buffer; anything else copies it into m_data first.
    PACKEDFILEINFO* m_deferred = nullptr;
    uint64_t m_cursor = 0;
    uint64_t m_size = 0;
    int64_t m_time = 0;
    bool m_eof = false;

    PACKEDFILEINFO* m_streamed = nullptr;
    std::array<std::unique_ptr<PACKEDFILEINFO>, 3> m_chunks;
    std::array<int, 3> m_chunkNumber{-1, -1, -1};
    std::array<bool, 3> m_chunkLoaded{};
    std::array<bool, 3> m_chunkHeld{};
    uint32_t m_position = 0;
    uint32_t m_chunkPosition = 0;
    uint32_t m_currentChunk = 0;
    int m_currentSlot = 0;
    uint32_t m_chunkCount = 0;
    uint32_t m_startOffset = 0;
};

} // namespace vossik
