// vossik-tool image: the image loader on the command line.
#include "ToolCommand.h"

#include "core/base/ErrorLog.h"
#include "render/formats/ImageLoader.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

using namespace vossik;

namespace {
// Data paths are taken below the program's folder; a path from the command line is taken
// from the working folder.
std::string FromWorkingFolder(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    // If the folder cannot be read, for instance because its name does not fit the buffer, the
    // path goes on unchanged.
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// The output holds just the loader's data, with no header, so the width, height and format printed
// on stdout are needed to read it. The loader's reasons for a failure come through the error log;
// the hook keeps the first and is removed right after loading, as it refers to a local string.
int Decode(const std::string& in, const std::string& out)
{
    std::string firstMessage;
    ERRORLOG::SetTestHook([&](const char* message) {
        if (firstMessage.empty())
            firstMessage = message;
    });
    std::unique_ptr<IMAGELOADER> image(RENDERPLUGINS.IMAGELOADER());
    const bool ok = image->Load(FromWorkingFolder(in).c_str());
    ERRORLOG::SetTestHook(nullptr);
    if (!ok) {
        // The joined string is a temporary, but it lives until the whole fprintf call is done, so
        // its c_str() stays valid.
        std::fprintf(stderr, "%s\n", firstMessage.empty() ? ("cannot load " + in).c_str() : firstMessage.c_str());
        return 1;
    }
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "vossik-tool image decode: cannot write %s\n", out.c_str());
        return 1;
    }
    const size_t size = image->GetDataSize();
    const bool written = std::fwrite(image->GetData(), 1, size, f) == size;
    // fclose comes first in the test so that it runs even after a short write.
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "vossik-tool image decode: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%u %u %s\n", image->GetWidth(), image->GetHeight(), IMAGELOADER::FormatName(image->GetFormat()));
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Run(const std::vector<std::string>& args)
{
    if (args.size() == 3 && args[0] == "decode")
        return Decode(args[1], args[2]);
    std::fprintf(stderr, "vossik-tool image: usage: image decode IN OUT.raw\n");
    return 1;
}

TOOLCOMMAND g_imageCommand("image", "decode IN OUT.raw", Run);
} // namespace
