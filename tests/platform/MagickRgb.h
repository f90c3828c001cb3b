#pragma once
// Reads back a PNG a GL test wrote through ImageMagick, a reader the project did not write.
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vossik::gltest {

// ImageMagick 6; the one on PATH may be something else.
inline constexpr char kConvert[] = "/usr/bin/convert";

// The PNG's pixels as ImageMagick reads them: rows of R, G, B bytes. False unless exactly
// width x height pixels came and the tool succeeded.
inline bool MagickRgb(const std::string& png, uint32_t width, uint32_t height, std::vector<uint8_t>* rgb)
{
    const std::string command = std::string(kConvert) + " '" + png + "' -depth 8 rgb:-";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    rgb->assign(size_t(width) * height * 3, 0);
    const size_t got = std::fread(rgb->data(), 1, rgb->size(), pipe);
    uint8_t extra;
    const size_t more = std::fread(&extra, 1, 1, pipe);
    const int status = pclose(pipe);
    return got == rgb->size() && more == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace vossik::gltest
