#pragma once
#include "Resources/files/DataPath.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vossik {

// One open data file, used by one thread at a time. The default reads plain files below the
// program's folder; the pack-file layer replaces it through RESOURCEPLUGINS.FILELOADER.
// Without an open file the reads give -1, 0, null or true (end of file), with no report.
class FILELOADER {
public:
    FILELOADER() = default;
    FILELOADER(const FILELOADER&) = delete;
    FILELOADER& operator=(const FILELOADER&) = delete;
    virtual ~FILELOADER();

    // A file that cannot be opened (or whose ".." climbs out of the game folder) is fatal:
    // the program ends with exit code 1.
    virtual bool Open(const char* path);
    virtual bool IsOpen() const { return m_file != nullptr; }
    virtual int Read(void* buffer, int count);
    // Whole items read; 0 for an item size of 0.
    virtual int ReadItems(void* buffer, int itemSize, int itemCount);
    virtual bool IsEOF();
    virtual void Close();
    // Next line of the whole-file buffer without its end ("\n", "\r\n" or "\r"), or null after
    // the last one. A line that does not fit is reported, cut to capacity - 1 and its rest skipped.
    virtual char* ReadLine(char* buffer, int capacity);
    // Last-write time in seconds since 1970; 0 when unknown.
    virtual int64_t GetModificationTime();
    // Whole file followed by two zero bytes; later calls give the line reader's position (null
    // after the last line). Null for an empty or closed file.
    virtual const uint8_t* GetFileInBuffer();
    // The whole file into 'buffer'; false (writing nothing) when empty or larger than 'capacity'.
    virtual bool CopyFileToBuffer(void* buffer, int capacity);
    virtual const uint8_t* GetData() { return GetFileInBuffer(); }
    virtual int GetSize();
    virtual int Tell();
    // Origin 0 start, 1 current, 2 end; 0 on success, -1 otherwise.
    virtual int Seek(int offset, int origin);

    const std::string& Path() const { return m_path; }

protected:
    std::string m_path;
    FILE* m_file = nullptr;
    const uint8_t* m_readPos = nullptr; // line reader's position; null past the last line
    std::vector<uint8_t> m_buffer;      // file size + 2 zero bytes once read
};

// Replaceable factories of the resource layer's object kinds.
struct RESOURCEPLUGINSLOTS {
    class FILELOADER* (*FILELOADER)();
    // The sound layer's PCM stream; no default (reported, null) until the audio binding starts.
    class SOUNDPCM* (*SOUNDPCM)();
    RESOURCEPLUGINSLOTS();
};
extern RESOURCEPLUGINSLOTS RESOURCEPLUGINS;

// Scans one line from 'pos' (a zero-terminated buffer) into 'buffer', without its end of line and
// cut to the capacity (reported); shared by the loaders. Returns where the next line starts
// (after "\n", "\r" or "\r\n"), or null when the zero byte ended the line; 'lineEmpty' tells
// whether the line had no characters. The caller has checked capacity >= 1.
const uint8_t* ScanLine(const uint8_t* pos, char* buffer, int capacity, bool& lineEmpty);

// Reports "FILELOADER could not load <path>", shows "The game couldn't load a content file. The
// game will now exit." and ends the program with code 1 without running static destructors. A
// second failing thread waits for ever behind the first.
[[noreturn]] void FileLoadFatal(const char* path);

} // namespace vossik
