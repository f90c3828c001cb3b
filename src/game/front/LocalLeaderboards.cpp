// The local leaderboards file: fixed-size little-endian records, read and written field by
// field, kept sorted as entries arrive.
#include "game/front/LocalLeaderboards.h"

#include "core/base/ErrorLog.h"
#include "platform/Assert.h"
#include "platform/RegularFile.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik {

namespace {

// The file's integers are little-endian, whatever the machine's order.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A float kept by its bit pattern, so a time is saved and read back exactly.
float AsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The file holds the records place by place, every board's record of a place side by side.
size_t RecordOffset(int32_t board, int32_t entry)
{
    return (size_t(entry) * LOCALLEADERBOARDS::kBoards + size_t(board)) * LOCALLEADERBOARDS::kRecordBytes;
}

// A record of zero bytes only: a free entry.
bool IsFreeRecord(const uint8_t* p)
{
    static const uint8_t kZeros[LOCALLEADERBOARDS::kRecordBytes] = {};
    return std::memcmp(p, kZeros, sizeof kZeros) == 0;
}

} // namespace

// Every board is empty; the storage for its places is made on the first write.
LOCALLEADERBOARDS::LOCALLEADERBOARDS() = default;

void LOCALLEADERBOARDS::Clear()
{
    for (int32_t b = 0; b < kBoards; ++b) {
        for (int32_t e = 0; e < m_written[b]; ++e)
            At(b, e) = ENTRY();
        m_written[b] = 0;
        m_counts[b] = 0;
    }
}

LOCALLEADERBOARDS::ENTRY& LOCALLEADERBOARDS::Write(int32_t board, int32_t entry)
{
    // Callers pass places they counted themselves; a file's values never reach here unchecked.
    VSK_ASSERT(ValidBoard(board) && entry >= 0 && entry < kEntries, "a leaderboard place outside the boards");
    if (m_entries.empty())
        m_entries.resize(size_t(kBoards) * kEntries);
    if (m_written[board] <= entry)
        m_written[board] = entry + 1;
    return At(board, entry);
}

bool LOCALLEADERBOARDS::Insert(const char16_t* name, int32_t score, float time, int32_t board)
{
    if (!ValidBoard(board) || !name) {
        ERRORLOG::LogError("%s> board %d is not a local leaderboard (0-%d)", "LOCALLEADERBOARDS::Insert", board,
                           kBoards - 1);
        return false;
    }
    int32_t place = 0;
    // After every entry with an equal or better score; the entries below move down one and the last
    // falls off. Past the written mark every entry is free (score 0): a score above 0 goes at the
    // mark, any other after them all.
    const int32_t written = m_written[board];
    while (place < written && At(board, place).score >= score)
        ++place;
    if (place == written && score <= 0)
        place = kEntries;
    if (place < kEntries) {
        // The free entries past the mark need no move: the one at the mark gets the last written.
        for (int32_t e = written < kEntries ? written : kEntries - 1; e > place; --e)
            Write(board, e) = At(board, e - 1);
        ENTRY& entry = Write(board, place);
        entry = ENTRY();
        entry.score = score;
        entry.time = time;
        for (int32_t u = 0; u < kNameUnits - 1 && name[u]; ++u)
            entry.name[u] = name[u];
    }
    if (m_counts[board] < kEntries)
        ++m_counts[board];
    return true;
}

std::vector<uint8_t> LOCALLEADERBOARDS::ToBytes() const
{
    std::vector<uint8_t> out;
    ToBytes(out);
    return out;
}

void LOCALLEADERBOARDS::ToBytes(std::vector<uint8_t>& out) const
{
    // Free entries are all zero bytes in the file.
    out.assign(kFileBytes, 0);
    for (int32_t b = 0; b < kBoards; ++b)
        for (int32_t e = 0; e < m_written[b]; ++e) {
            const ENTRY& entry = m_entries[size_t(b) * kEntries + size_t(e)];
            uint8_t* p = out.data() + RecordOffset(b, e);
            // Score, the name as UTF-16 units, the time as float bits; all little-endian.
            WriteU32(p, uint32_t(entry.score));
            // Units after the name's end stay zero.
            for (int32_t u = 0; u < kFileNameUnits && entry.name[u]; ++u) {
                p[4 + 2 * u] = uint8_t(entry.name[u]);
                p[5 + 2 * u] = uint8_t(entry.name[u] >> 8);
            }
            WriteU32(p + 4 + 2 * kFileNameUnits, FloatBits(entry.time));
        }
    for (int32_t b = 0; b < kBoards; ++b)
        WriteU32(out.data() + kCountsOffset + 4 * size_t(b), uint32_t(m_counts[b]));
}

void LOCALLEADERBOARDS::FromBytes(const uint8_t* data, size_t size)
{
    if (!data)
        return;
    // Records in file order, so a short file fills exactly the records it holds whole.
    for (int32_t e = 0; e < kEntries; ++e)
        for (int32_t b = 0; b < kBoards; ++b) {
            const size_t at = RecordOffset(b, e);
            if (at + kRecordBytes > size)
                return;
            const uint8_t* p = data + at;
            // A record of zeros is a free entry: one not written since the last clear is one already.
            if (e >= m_written[b] && IsFreeRecord(p))
                continue;
            ENTRY& entry = Write(b, e);
            entry = ENTRY();
            entry.score = int32_t(ReadU32(p));
            // The units are little-endian: on such a machine they are copied as they are.
            if constexpr (std::endian::native == std::endian::little)
                std::memcpy(entry.name, p + 4, 2 * kFileNameUnits);
            else
                for (int32_t u = 0; u < kFileNameUnits; ++u)
                    entry.name[u] = char16_t(p[4 + 2 * u] | p[5 + 2 * u] << 8);
            entry.time = AsFloat(ReadU32(p + 4 + 2 * kFileNameUnits));
        }
    for (int32_t b = 0; b < kBoards; ++b) {
        const size_t at = kCountsOffset + 4 * size_t(b);
        if (at + 4 > size)
            return;
        const int32_t count = int32_t(ReadU32(data + at));
        m_counts[b] = count < 0 ? 0 : (count > kEntries ? kEntries : count);
    }
}

bool LOCALLEADERBOARDS::Load(const std::string& path)
{
    // Opened without blocking and checked to be a regular file, as the profile is: a pipe or device
    // of that name is refused instead of stalling the start.
    FILEOPEN outcome = FILEOPEN::MISSING;
    const int fd = OpenRegularFileDescriptor(path.c_str(), outcome);
    if (outcome == FILEOPEN::NOT_REGULAR)
        ERRORLOG::LogError("%s> %s is not a regular file and is not read", "LOCALLEADERBOARDS::Load", path.c_str());
    else if (outcome == FILEOPEN::FAILED)
        ERRORLOG::LogError("%s> cannot open %s", "LOCALLEADERBOARDS::Load", path.c_str());
    if (fd < 0)
        return false;
    // No file yet is no error; a short file fills what it holds.
    std::vector<uint8_t> bytes(kFileBytes);
    size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        failed = n < 0;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (failed) {
        ERRORLOG::LogError("%s> cannot read %s", "LOCALLEADERBOARDS::Load", path.c_str());
        return false;
    }
    FromBytes(bytes.data(), got);
    return got > 0;
}

bool LOCALLEADERBOARDS::Save(const std::string& path) const
{
    const std::vector<uint8_t> bytes = ToBytes();
    // Written beside the file, synced, then renamed over it: a failure at any point leaves the old
    // file whole.
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        // An older temporary file keeps its rights through O_CREAT; these are set again.
        ok = ::fchmod(fd, 0600) == 0;
        for (size_t at = 0; ok && at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            at += ok ? size_t(n) : 0;
        }
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        ERRORLOG::LogError("%s> cannot write %s; the old file is kept", "LOCALLEADERBOARDS::Save", path.c_str());
    }
    return ok;
}

const LOCALLEADERBOARDS::ENTRY* LOCALLEADERBOARDS::Entry(int32_t board, int32_t entry) const
{
    if (!ValidBoard(board) || entry < 0 || entry >= kEntries)
        return nullptr;
    // One free entry stands for every entry not written since the last clear.
    static const ENTRY kFree;
    return entry < m_written[board] ? &m_entries[size_t(board) * kEntries + size_t(entry)] : &kFree;
}

int32_t LOCALLEADERBOARDS::Count(int32_t board) const { return ValidBoard(board) ? m_counts[board] : 0; }

std::string LOCALLEADERBOARDS::FormatTime(float seconds)
{
    // 2147483647 is not a float: the first float past it is 2^31, which the test below refuses.
    const bool shown = seconds >= 0.0f && seconds < 2147483648.0f;
    const int64_t s = shown ? int64_t(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(s / 3600), int(s % 3600 / 60), int(s % 60));
    return text;
}

} // namespace vossik
