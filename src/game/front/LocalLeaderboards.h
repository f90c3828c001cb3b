#pragma once
// The local high-score tables: one board per level (LevelId 1-15 on boards 0-14), each of at most
// 100 entries of name, score and playing time, best first. Kept by the user interface and stored
// in "lb.dat" in the per-user folder. Main thread only.
//
// "lb.dat" is little-endian with no header: 1,500 records of 208 bytes, entry-major (the record of
// entry e of board b at (e * 15 + b) * 208: score int32, the first 100 UTF-16 units of the name,
// time float32), then the 15 counts as int32.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

class LOCALLEADERBOARDS {
public:
    static constexpr int32_t kBoards = 15;
    static constexpr int32_t kEntries = 100;
    static constexpr int32_t kNameUnits = 512;     // in memory, with the ending zero
    static constexpr int32_t kFileNameUnits = 100; // kept by the file
    static constexpr size_t kRecordBytes = 4 + 2 * kFileNameUnits + 4;
    static constexpr size_t kCountsOffset = kRecordBytes * kBoards * kEntries;
    static constexpr size_t kFileBytes = kCountsOffset + 4 * kBoards; // 312,060
    static constexpr int32_t kViewRows = 10;
    static constexpr const char* kFileName = "lb.dat";

    // An entry whose name is empty is free; its score and time are 0.
    struct ENTRY {
        int32_t score = 0;
        float time = 0.0f; // seconds
        char16_t name[kNameUnits] = {};
        bool Used() const { return name[0] != 0; }
    };

    LOCALLEADERBOARDS();

    // Every entry free and every count 0, in memory (the file is not touched). Only the entries
    // written since the last clear are reset, and the storage is kept for the next boards.
    void Clear();
    // Places the entry before the first one scoring strictly lower (an equal score goes after
    // the ones already there; entry 99 drops out; free entries score 0); a score beating none is
    // not placed. Either
    // way the board's count grows, up to 100. The name keeps at most 511 units. A board outside
    // 0-14 or a null name changes nothing: reported, false.
    bool Insert(const char16_t* name, int32_t score, float time, int32_t board);

    // The boards as the file holds them (kFileBytes).
    std::vector<uint8_t> ToBytes() const;
    // The same image into out, whose storage is reused: a caller writing the boards again and
    // again keeps one buffer instead of a fresh 300 KB one each time.
    void ToBytes(std::vector<uint8_t>& out) const;
    // The boards from bytes laid out as the file: a shorter span fills what it holds and leaves
    // the rest as it was; bytes past the layout are ignored. A count outside 0-100 is brought
    // into it.
    void FromBytes(const uint8_t* data, size_t size);
    // A missing file changes nothing and is not reported; a file that exists but cannot be read,
    // or is not a regular file, is reported. False when nothing was read (an empty file too).
    bool Load(const std::string& path);
    // Written to a temporary file beside the path, checked, then renamed over it, so a failed
    // write keeps the old file; readable by the user alone. False (reported) on failure.
    bool Save(const std::string& path) const;

    // Null outside 0-14 / 0-99.
    const ENTRY* Entry(int32_t board, int32_t entry) const;
    // 0 outside 0-14.
    int32_t Count(int32_t board) const;
    static bool ValidBoard(int32_t board) { return board >= 0 && board < kBoards; }

    // "hh:mm:ss" of the whole seconds (truncated toward zero); NaN or a time outside 0 to
    // 2^31 - 1 seconds shows "00:00:00".
    static std::string FormatTime(float seconds);

private:
    // Only below the board's written mark; Write() makes the storage and raises the mark.
    ENTRY& At(int32_t board, int32_t entry) { return m_entries[size_t(board) * kEntries + size_t(entry)]; }
    ENTRY& Write(int32_t board, int32_t entry);
    // Board-major here; the file is entry-major. Made on the first write (1.5 MB: an interface
    // with no leaderboards file and no score keeps none of it).
    std::vector<ENTRY> m_entries;
    // Per board, the entries from this one on have not been written since the last clear and so
    // are free: reads, copies and clears stop there.
    int32_t m_written[kBoards] = {};
    int32_t m_counts[kBoards] = {};
};

} // namespace vossik
