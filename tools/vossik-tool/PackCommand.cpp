// vossik-tool pack: builds, lists and reads pack files.
#include "ToolCommand.h"

#include "PackBuilder.h"
#include "Resources/files/DataPath.h"
#include "Resources/packs/FileLoaderLzma.h"
#include "Resources/packs/PackFormat.h"
#include "Resources/packs/PackManager.h"
#include "core/kernel/App.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace vossik;

// Builds a pack from a folder, lists a pack's entries, or writes one packed file to stdout. Run
// picks the subcommand from args[0] and passes the whole vector on, so the operands start at
// args[1]. List parses the header and file list itself through ReadIndex, while Cat mounts the
// pack in a temporary PACKMANAGER and reads through FILELOADERLZMA. Errors end in Fail, whose
// return value of 1 becomes the exit code.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "vossik-tool pack: %s\n", message.c_str());
    return 1;
}

int Build(const std::vector<std::string>& args)
{
    if (args.size() < 3)
        return Fail("usage: pack build OUT.pak DIR [--compress SUFFIX]...");
    // Options come in pairs after the two operands. With "build a.pak dir --compress .txt" the
    // loop sees the flag at index 3, takes index 4 as its suffix and ends at 5. Anything else
    // stops the command before BuildPack runs.
    std::vector<std::string> suffixes;
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] != "--compress" || i + 1 >= args.size())
            return Fail("unexpected argument '" + args[i] + "' (expected --compress SUFFIX)");
        suffixes.push_back(args[++i]);
    }
    std::string error;
    if (!BuildPack(args[1], args[2], suffixes, error))
        return Fail(error);
    return 0;
}

bool ReadIndex(const std::string& path, std::vector<PACKENTRY>& entries, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // The size is taken by seeking to the end, because the header check needs the length of the
    // whole pack as well as the header bytes.
    in.seekg(0, std::ios::end);
    const uint64_t packSize = uint64_t(in.tellg());
    in.seekg(0);
    uint8_t header[kPackHeaderSize] = {};
    in.read(reinterpret_cast<char*>(header), kPackHeaderSize);
    uint32_t count = 0, listSize = 0;
    // A file shorter than the header is not refused at the read; gcount() tells ParsePackHeader
    // how many bytes really arrived.
    const PACKHEADERRESULT r = ParsePackHeader(header, size_t(in.gcount()), packSize, count, listSize);
    if (r != PACKHEADER_OK) {
        error = path + (r == PACKHEADER_SIGNATURE ? ": not a pack (wrong signature)" : ": damaged pack header");
        return false;
    }
    // Allocated only once the header is accepted. The stream now stands just past the header,
    // which is where the file list begins.
    std::vector<uint8_t> list(listSize);
    if (!in.read(reinterpret_cast<char*>(list.data()), listSize) ||
        !ParsePackFileList(list.data(), list.size(), count, entries)) {
        error = path + ": damaged file list";
        return false;
    }
    return true;
}

int List(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Fail("usage: pack list PAK");
    std::vector<PACKENTRY> entries;
    std::string error;
    if (!ReadIndex(args[1], entries, error))
        return Fail(error);
    for (const PACKENTRY& e : entries)
        std::printf("%s\t%u\t%d\n", e.name.c_str(), e.size, e.compressed ? 1 : 0);
    return 0;
}

int Cat(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return Fail("usage: pack cat PAK NAME");
    std::string name;
    if (!NormalizeDataPath(args[2], name))
        return Fail("bad name " + args[2]);
    std::error_code ec;
    // Made absolute because the folder is taken from it below: a bare "a.pak" has an empty parent
    // path, and the game folder would become "/".
    const std::filesystem::path pak = std::filesystem::absolute(args[1], ec);
    if (!std::filesystem::is_regular_file(pak, ec))
        return Fail("cannot open " + args[1]);
    // Reads through the game's own loader, with the pack's folder as the game folder.
    g_Shell.gameFolder = pak.parent_path().string() + "/";
    auto manager = std::make_unique<PACKMANAGER>();
    g_PackManager = manager.get();
    // From here on failures set code instead of returning, so that the cleanup at the end runs on
    // each path.
    int code = 0;
    if (!manager->AddPack(pak.string().c_str(), PACKMANAGER::kGamePack)) {
        code = Fail("cannot mount " + args[1]);
    } else if (!manager->FindFile(name.c_str())) {
        code = Fail("no file " + name + " in " + args[1]);
    } else {
        // The loader lives in this block and is destroyed before the manager it reads through.
        FILELOADERLZMA loader;
        loader.Open(name.c_str());
        // Open's outcome is judged by the mode it leaves; the entry is known to exist by now, so
        // another mode is reported as damage.
        if (loader.Mode() != FILELOADERLZMA::MODE_STORED && loader.Mode() != FILELOADERLZMA::MODE_STREAMED) {
            code = Fail("cannot read " + name + " from " + args[1] + " (damaged entry)");
        } else {
            std::vector<uint8_t> buffer(1 << 20);
            for (;;) {
                // A negative count is an error and zero is the end of the file. Chunks of up to 1
                // MiB are written as they come, so output may precede a read error.
                const int got = loader.Read(buffer.data(), int(buffer.size()));
                if (got < 0) {
                    code = Fail("read error in " + name);
                    break;
                }
                if (got == 0)
                    break;
                if (std::fwrite(buffer.data(), 1, size_t(got), stdout) != size_t(got)) {
                    code = Fail("cannot write the output");
                    break;
                }
            }
        }
    }
    // Cleared before the manager is deleted, so the global does not point to a dead object.
    g_PackManager = nullptr;
    manager.reset();
    std::fflush(stdout);
    return code;
}

int Run(const std::vector<std::string>& args)
{
    if (args.empty())
        return Fail("usage: pack build|list|cat ...");
    if (args[0] == "build")
        return Build(args);
    if (args[0] == "list")
        return List(args);
    if (args[0] == "cat")
        return Cat(args);
    return Fail("unknown subcommand '" + args[0] + "'");
}

TOOLCOMMAND g_pack("pack", "build OUT.pak DIR [--compress SUFFIX]... | list PAK | cat PAK NAME", &Run);

} // namespace
