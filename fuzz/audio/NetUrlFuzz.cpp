// Any text as a URL and as an HTTP status line. The first byte picks the buffer sizes; the
// parts handed back must fit them and be terminated.
#include "audio/file/NetFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t hostSize = 1 + (data[0] & 0x0F) * 17, pathSize = 1 + (data[0] >> 4) * 17;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string host(hostSize, '\xAA'), path(pathSize, '\xAA'), cred(64, '\0'); // credentials are written only when given
    uint16_t port = 0;
    bool unsupported = false;
    SONO::Result r = SONO::NetFile::parseUrl(text.c_str(), host.data(), hostSize, cred.data(), uint32_t(cred.size()),
                                             &port, path.data(), pathSize, &unsupported);
    if (r == SONO::RESULT_OK && (std::strlen(host.c_str()) >= hostSize || std::strlen(path.c_str()) >= pathSize ||
                                 std::strlen(cred.c_str()) >= cred.size() || port == 0))
        __builtin_trap();
    int code = -1;
    if (SONO::parseHttpStatusLine(text.c_str(), &code) == SONO::RESULT_OK && (code < 0 || code > 999))
        __builtin_trap();
    return 0;
}
