// vossik-tool leaderboards: prints the local leaderboards file.
#include "ToolCommand.h"

#include "game/front/LocalLeaderboards.h"
#include "platform/Utf.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// Prints a leaderboards file as text, one header per board followed by tab-separated lines of
// entry index, score, time and UTF-8 name. Run checks the arguments, and Dump reads the bytes,
// lets LOCALLEADERBOARDS decode them and walks all boards and entries.
constexpr const char* kUsage = "vossik-tool leaderboards: usage: leaderboards dump FILE";

int Dump(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // Sized to the full format, so at most kFileBytes are read and anything beyond is ignored.
    std::vector<uint8_t> bytes(LOCALLEADERBOARDS::kFileBytes);
    const size_t got = file ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
    const bool failed = !file || std::ferror(file) != 0;
    if (file)
        std::fclose(file);
    if (failed) {
        std::fprintf(stderr, "vossik-tool leaderboards dump: cannot read %s\n", path.c_str());
        return 1;
    }
    // Cut to what was really read, so a short file is passed on with its true length rather than
    // padded with zeros.
    bytes.resize(got);
    LOCALLEADERBOARDS boards;
    boards.FromBytes(bytes.data(), bytes.size());
    for (int32_t b = 0; b < LOCALLEADERBOARDS::kBoards; ++b) {
        std::vector<int32_t> used;
        for (int32_t e = 0; e < LOCALLEADERBOARDS::kEntries; ++e)
            if (boards.Entry(b, e)->Used())
                used.push_back(e);
        // A board is left out only if it has neither used entries nor a count; one with a count
        // alone still gets its header line.
        if (used.empty() && boards.Count(b) == 0)
            continue;
        std::printf("board %d count %d\n", b, boards.Count(b));
        for (int32_t e : used) {
            const LOCALLEADERBOARDS::ENTRY* entry = boards.Entry(b, e);
            std::printf("%d\t%d\t%s\t%s\n", e, entry->score, LOCALLEADERBOARDS::FormatTime(entry->time).c_str(),
                        ToUtf8(entry->name).c_str());
        }
    }
    return 0;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() != 2 || args[0] != "dump") {
        std::fprintf(stderr, "%s\n", kUsage);
        return 1;
    }
    return Dump(args[1]);
}

TOOLCOMMAND g_leaderboardsCommand("leaderboards", "dump FILE", Run);

} // namespace
