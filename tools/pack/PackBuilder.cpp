/*
 * Packs a folder tree into one file: a header, a list of entries, then the files' data, some of it
 * LZMA-compressed. BuildPack first gathers the files in a map sorted by stored name, which fixes
 * the order of list and data whatever order the folder is walked in. The names alone give the
 * list's size, so it reserves header and list as zeros, writes the data while noting offsets, and
 * finally goes back to fill in the front. All writing goes to a ".partial" file that is renamed at
 * the end, so a build that fails earlier leaves an existing pack as it was.
 */
#include "PackBuilder.h"

#include "Resources/files/DataPath.h"
#include "Resources/packs/LzmaDecoder.h"
#include "Resources/packs/PackFormat.h"
#include "platform/ByteOrder.h"

#include <lzma/LzmaEnc.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace vossik {

namespace {

// A size of 0 gives null explicitly, because what malloc(0) returns depends on the platform.
void* EncAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void EncFree(void*, void* address) { std::free(address); }
ISzAlloc g_encAlloc = {&EncAlloc, &EncFree};

struct SOURCE {
    std::string name;
    // The path keeps the file's real spelling for opening it, while name is the lower-case form
    // that goes into the pack.
    std::filesystem::path path;
    // Taken while listing and used only for the early size check; the entry records the length of
    // the bytes actually read or compressed.
    uint64_t size;
    bool compress;
};

bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
    return MatchPathPrefixSuffix(nullptr, text.c_str(), suffix.c_str());
}

// Replaces the contents of bytes, so one buffer can serve many files. An empty file counts as
// success without a read.
bool ReadWhole(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    in.seekg(0);
    bytes.resize(size_t(size));
    return size == 0 || bool(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

} // namespace

// Writes the .lzma layout: five property bytes, the unpacked size as eight little-endian bytes at
// offset 5, then the stream. No end mark is requested, so a reader depends on that size to know
// where to stop.
bool EncodeLzmaData(const uint8_t* data, size_t size, std::vector<uint8_t>& out)
{
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 6;
    // The smallest power of two that holds the file (at least 4 KB, at most 16 MB): the
    // decoder's dictionary stays small and every .lzma reader accepts the size.
    uint32_t dict = 1u << 12;
    // A file of 5000 bytes gets 8192; one of 20 MB stops at 16 MB.
    while (dict < size && dict < (1u << 24))
        dict <<= 1;
    props.dictSize = dict;
    // Data that does not compress can grow, hence half as much again plus 1024 bytes of room. The
    // resize at the end cuts this down to what was written.
    out.assign(kLzmaHeaderSize + size + size / 2 + 1024, 0);
    SizeT destLen = out.size() - kLzmaHeaderSize;
    SizeT propsSize = LZMA_PROPS_SIZE;
    const SRes r = LzmaEncode(out.data() + kLzmaHeaderSize, &destLen, data, size, &props, out.data(), &propsSize, 0,
                              nullptr, &g_encAlloc, &g_encAlloc);
    if (r != SZ_OK || propsSize != LZMA_PROPS_SIZE)
        return false;
    StoreLE64(out.data() + 5, uint64_t(size));
    out.resize(kLzmaHeaderSize + destLen);
    return true;
}

bool BuildPack(const std::string& outPath, const std::string& dir, const std::vector<std::string>& compressSuffixes,
               std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = "not a folder: " + dir;
        return false;
    }
    std::map<std::string, SOURCE> sources;
    // Failing to open or advance the walk sets ec, which ends the loop and is reported after it;
    // the forms without ec would throw.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string name = fs::relative(it->path(), dir, ec).generic_string();
        // Lowers ASCII letters only and leaves other bytes alone: "Art/Tree.PNG" is stored as
        // "art/tree.png".
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        if (name.size() > kPackMaxName) {
            error = "name longer than 511 bytes: " + name.substr(0, 64) + "...";
            return false;
        }
        SOURCE s{name, it->path(), uint64_t(it->file_size(ec)), false};
        for (const std::string& suffix : compressSuffixes)
            s.compress = s.compress || EndsWithNoCase(name, suffix);
        // Lower-casing can make "A.txt" and "a.txt" collide. emplace keeps the first, so the
        // message can name both files.
        auto [at, added] = sources.emplace(name, s);
        if (!added) {
            error = "two files are stored as " + name + ": " + at->second.path.string() + " and " + s.path.string();
            return false;
        }
    }
    if (ec) {
        error = "cannot list " + dir + ": " + ec.message();
        return false;
    }

    uint64_t listSize = 0, plainBytes = 0;
    for (const auto& [name, s] : sources) {
        listSize += kPackEntryFixedSize + name.size();
        // Compressed sizes are not known yet, so they are left out here; the check in the write
        // loop covers the real sizes and the padding.
        if (!s.compress)
            plainBytes += s.size;
    }
    constexpr uint64_t kLimit = 0xFFFFFFFFull;
    if (kPackHeaderSize + listSize + plainBytes > kLimit) {
        error = "the pack would be larger than 4 GiB";
        return false;
    }

    const std::string tempPath = outPath + ".partial";
    std::FILE* out = std::fopen(tempPath.c_str(), "wb");
    if (!out) {
        error = "cannot write " + outPath;
        return false;
    }
    // Closes and removes the partial file and returns false, so callers can return its result
    // directly. It must not run once the file has been closed.
    auto fail = [&](const std::string& message) {
        std::fclose(out);
        std::remove(tempPath.c_str());
        error = message;
        return false;
    };
    std::vector<uint8_t> head(size_t(kPackHeaderSize + listSize), 0);
    if (std::fwrite(head.data(), 1, head.size(), out) != head.size())
        return fail("cannot write " + outPath);

    BYTEWRITER list;
    uint64_t offset = head.size();
    std::vector<uint8_t> bytes, packed;
    for (const auto& [name, s] : sources) {
        if (!ReadWhole(s.path, bytes))
            return fail("cannot read " + s.path.string());
        const std::vector<uint8_t>* stored = &bytes;
        bool compressed = false;
        if (s.compress) {
            if (!EncodeLzmaData(bytes.data(), bytes.size(), packed))
                return fail("cannot compress " + s.path.string());
            // A compressed file is locked whole in the cache: it must fit there.
            if (offset % kPackPageSize + packed.size() <= kCacheSize) {
                // The fit was judged before any padding. Padding would move the start to offset 0
                // of a page, which only lowers the sum. A file that does not fit is stored plain.
                stored = &packed;
                compressed = true;
            }
        }
        // Files of more than one page start on a page; smaller ones never cross a page
        // boundary. So no two runs of the cache overlap in part, and every file locked once
        // is found again as it was left.
        const uint64_t inPage = offset % kPackPageSize;
        // With 10 bytes left in the page, a file of 10 bytes stays and one of 11 is moved on by 10
        // bytes of padding. Empty files need no place of their own.
        if (!stored->empty() && inPage != 0 && (stored->size() > kPackPageSize || inPage + stored->size() > kPackPageSize)) {
            const uint64_t pad = kPackPageSize - inPage;
            static const std::vector<uint8_t> zeros(kPackPageSize, 0);
            if (std::fwrite(zeros.data(), 1, size_t(pad), out) != pad)
                return fail("cannot write " + outPath);
            offset += pad;
        }
        if (offset + stored->size() > kLimit)
            return fail("the pack would be larger than 4 GiB");
        if (!stored->empty() && std::fwrite(stored->data(), 1, stored->size(), out) != stored->size())
            return fail("cannot write " + outPath);
        // An entry is offset, stored size, compression flag, name length and the name without a
        // terminator. The limit check above keeps offset and size within 32 bits.
        list.WriteU32(uint32_t(offset));
        list.WriteU32(uint32_t(stored->size()));
        list.WriteU32(compressed ? 1 : 0);
        list.WriteU32(uint32_t(name.size()));
        list.WriteBytes(name.data(), name.size());
        offset += stored->size();
    }
    std::memcpy(head.data(), kPackSignature, kPackSignatureSize);
    StoreLE32(head.data() + 18, uint32_t(sources.size()));
    StoreLE32(head.data() + 22, uint32_t(listSize));
    // The list was sized before it was written, so the fields written per entry must add up to
    // kPackEntryFixedSize plus the name, or this copy would not match the space reserved.
    std::copy(list.Bytes().begin(), list.Bytes().end(), head.begin() + kPackHeaderSize);
    if (std::fseek(out, 0, SEEK_SET) != 0 || std::fwrite(head.data(), 1, head.size(), out) != head.size())
        return fail("cannot write " + outPath);
    // Buffered data may reach the disk only now, so a full disk can first show here. The stream is
    // gone even on failure, hence the clean-up without fail().
    if (std::fclose(out) != 0) {
        std::remove(tempPath.c_str());
        error = "cannot write " + outPath;
        return false;
    }
    fs::rename(tempPath, outPath, ec);
    if (ec) {
        std::remove(tempPath.c_str());
        error = "cannot write " + outPath + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace vossik
