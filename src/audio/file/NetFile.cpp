// Every byte here comes from the network: lines are read into fixed buffers, numbers are
// parsed digit by digit with their range checked, and metadata blocks are at most 255 x 16
// bytes into a buffer one longer, so the value searches always find a terminator.
#include "audio/file/NetFile.h"
#include "audio/file/OsNet.h"
#include "audio/codec/Metadata.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace SONO {

namespace {

// Prefix tests for header and URL matching: header names compare with case, schemes without.
bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool startsWithNoCase(const char* s, const char* prefix)
{
    for (; *prefix; ++s, ++prefix)
        if (!*s || SONO_tolower(static_cast<unsigned char>(*s)) != SONO_tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// Decimal digits to a value no larger than limit; false when there are none or too many.
bool parseDecimal(const char* s, uint64_t limit, uint64_t* value)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    uint64_t v = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
        v = v * 10 + uint64_t(*s - '0');
        if (v > limit)
            return false;
    }
    *value = v;
    return digits > 0;
}

// Standard base64 of n bytes (for HTTP basic authorisation), padded with '='; fails without
// writing when out cannot hold the text and its terminator.
Result base64(const char* text, size_t n, char* out, uint32_t outSize)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if ((n + 2) / 3 * 4 + 1 > outSize)
        return ERR_INVALID_PARAM;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    char* o = out;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (i + 1 < n)
            v |= uint32_t(in[i + 1]) << 8;
        if (i + 2 < n)
            v |= in[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = i + 2 < n ? kAlphabet[v & 63] : '=';
    }
    *o = 0;
    return RESULT_OK;
}

// Headers that make an answer Shoutcast (type 4 tags) or Icecast (type 5); compared with case.
const char* const kShoutcastTags[] = {"icy-br:", "icy-pub:", "icy-notice1:", "icy-notice2:", "icy-name:",
                                      "icy-genre:", "icy-url:", "icy-irc:", "icy-icq:", "icy-aim:"};
const char* const kIcecastTags[] = {"ice-bitrate: ", "ice-description: ", "ice-public: ", "ice-name: ",
                                    "ice-genre: ", "ice-url: ", "ice-irc: ", "ice-icq: ", "ice-aim: ",
                                    "ice-audio-info: ", "ice-private: "};

// A test's stand-in for the connect step (a loopback server); null in normal use.
std::atomic<NetFile::ConnectHook> gConnectHook{nullptr};

} // namespace

void NetFile::setConnectHook(ConnectHook hook) { gConnectHook.store(hook); }

Result parseHttpStatusLine(const char* line, int* code)
{
    if (!line || !code)
        return ERR_INVALID_PARAM;
    const char* space = std::strchr(line, ' ');
    if (!space)
        return ERR_INVALID_PARAM;
    const size_t n = size_t(space - line);
    static const char* const kProtocols[] = {"HTTP/1.0", "HTTP/1.1", "ICY"};
    bool known = false;
    for (const char* p : kProtocols)
        known = known || (std::strlen(p) == n && std::strncmp(line, p, n) == 0);
    if (!known)
        return ERR_INVALID_PARAM;
    const char* number = space + 1;
    const char* end = std::strchr(number, ' ');
    if (!end)
        return ERR_INVALID_PARAM;
    uint64_t v = 0;
    if (!parseDecimal(number, 999, &v))
        return ERR_INVALID_PARAM;
    *code = int(v);
    return RESULT_OK;
}

Result NetFile::parseUrl(const char* url, char* host, uint32_t hostSize, char* credentials, uint32_t credSize,
                         uint16_t* port, char* path, uint32_t pathSize, bool* unsupported)
{
    // Steps:
    //   1. the scheme (http, https, mms, with slashes or backslashes; *unsupported tells the
    //      caller it is https or mms);
    //   2. credentials before an '@' of the authority;
    //   3. the host, then the port (80 without one);
    //   4. the path ("/" without one), then the credentials copied out.
    if (!url || !host || !hostSize || !port || !path || !pathSize)
        return ERR_INVALID_PARAM;
    bool other = false;
    const char* p = url;
    // Backslashed forms come with two backslashes or, as the loader also takes them, one.
    struct Scheme {
        const char* slashes;
        const char* backslashes;
        bool unsupported;
    };
    static const Scheme kSchemes[] = {{"http://", "http:\\\\", false}, {"https://", "https:\\\\", true}, {"mms://", "mms:\\\\", true}};
    bool known = false;
    for (const Scheme& s : kSchemes) {
        const size_t n = std::strlen(s.slashes);
        if (startsWithNoCase(p, s.slashes) || startsWithNoCase(p, s.backslashes))
            p += n;
        else if (startsWithNoCase(p, std::string(s.backslashes, n - 1).c_str()))
            p += n - 1;
        else
            continue;
        other = s.unsupported;
        known = true;
        break;
    }
    if (!known)
        return ERR_INVALID_PARAM;
    if (unsupported)
        *unsupported = other;

    // Credentials are whatever stands before an '@' that comes before the path's first slash.
    const char* slash = std::strchr(p, '/');
    const char* at = std::strchr(p, '@');
    const char* cred = nullptr;
    size_t credLength = 0;
    if (at && (!slash || at < slash)) {
        cred = p;
        credLength = size_t(at - p);
        p = at + 1;
    }

    size_t hostLength = std::strcspn(p, ":/");
    if (hostLength >= hostSize)
        return ERR_INVALID_PARAM;
    std::memcpy(host, p, hostLength);
    host[hostLength] = 0;
    p += hostLength;

    // A port of up to 255 digits is read; its value must lie in 1..65535.
    *port = 80;
    if (*p == ':') {
        ++p;
        uint64_t v = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 255; ++p, ++digits)
            if (v <= 65535)
                v = v * 10 + uint64_t(*p - '0');
        if (digits == 0 || v == 0 || v > 65535)
            return ERR_INVALID_PARAM;
        *port = uint16_t(v);
    }

    // The path runs to the end of the text, less trailing white space.
    if (*p == 0 || *p == ' ' || *p == '\t' || *p == '\n') {
        if (pathSize < 2)
            return ERR_INVALID_PARAM;
        std::strcpy(path, "/");
    } else {
        size_t n = std::strlen(p);
        while (n && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\n' || p[n - 1] == '\r'))
            --n;
        if (n >= pathSize)
            return ERR_INVALID_PARAM;
        std::memcpy(path, p, n);
        path[n] = 0;
    }

    if (cred && credentials && credSize)
        return base64(cred, credLength, credentials, credSize);
    return RESULT_OK;
}

// A network stream is read once from its start: it cannot seek backwards.
NetFile::NetFile() { flags &= ~uint32_t(FLAG_CAN_SEEK); }

// The socket may still be open when the file is destroyed without a close; the network layer is
// shut down once for each file that started it.
NetFile::~NetFile()
{
    if (socket_.load() != kNoSocket)
        osNetClose(socket_.exchange(kNoSocket));
    if (metaBuffer_)
        SONO_FREE(metaBuffer_);
    if (tags_)
        tags_->releaseAll();
    if (handed_)
        handed_->releaseAll();
    if (netStarted_)
        osNetShutDown();
}

Result NetFile::getMetadata(Metadata** tags)
{
    if (!tags)
        return ERR_INVALID_PARAM;
    *tags = nullptr;
    std::lock_guard<std::mutex> g(tagLock_);
    if (!tags_ || tags_->isEmpty())
        return ERR_TAGNOTFOUND;
    if (!handed_) {
        Result r = Metadata::create(&handed_);
        if (r != RESULT_OK)
            return r;
    }
    handed_->add(tags_);
    *tags = handed_;
    return RESULT_OK;
}

// Called on the reader's thread as headers and stream blocks arrive.
void NetFile::addTag(int type, const char* name, const char* value, bool unique)
{
    std::lock_guard<std::mutex> g(tagLock_);
    tags_->addTag(type, name, value, uint32_t(std::strlen(value)), DATA_TEXT, unique);
}

// Opens a URL: the network layer started on first use, the name narrowed to ASCII (a wide name
// keeps 127 characters, others become '?'), the URL split, and the HTTP exchange run. The length
// stays unknown unless the server states one.
Result NetFile::reallyOpen(const void* name, uint32_t* size)
{
    if (!name || !size)
        return ERR_INVALID_PARAM;
    if (!netStarted_) {
        Result r = osNetInit();
        if (r != RESULT_OK)
            return r;
        netStarted_ = true;
    }
    *size = kUnknownLength;
    cancelled_ = false;

    char url[256];
    if (flags & FLAG_UNICODE) {
        const char16_t* w = static_cast<const char16_t*>(name);
        size_t i = 0;
        for (; i < 127 && w[i]; ++i)
            url[i] = w[i] < 0x80 ? char(w[i]) : '?';
        url[i] = 0;
    } else {
        std::strncpy(url, static_cast<const char*>(name), sizeof url - 1);
        url[sizeof url - 1] = 0;
    }
    char host[255], path[255];
    char credentials[4096] = {};
    uint16_t port = 80;
    bool unsupported = false;
    Result r = parseUrl(url, host, sizeof host, credentials, sizeof credentials, &port, path, sizeof path, &unsupported);
    if (r != RESULT_OK)
        return r;
    if (unsupported)
        return ERR_UNSUPPORTED; // no TLS, no mms: refused rather than sent in the clear
    if (!tags_) {
        r = Metadata::create(&tags_);
        if (r != RESULT_OK)
            return r;
    }
    return openHttp(host, port, path, credentials, size);
}

// Steps:
//   1. connect and send the request; read the status line;
//   2. follow a redirect, retry a first 403 with the other user agent, or map the status to a
//      result;
//   3. read the headers;
//   4. choose the stream format; ready the metadata buffer.
Result NetFile::openHttp(char* host, uint16_t port, char* path, const char* credentialsIn, uint32_t* size)
{
    const char* agent = kUserAgent;
    uint32_t redirects = 0;
    bool retried403 = false;
    char credentials[4096];
    std::strncpy(credentials, credentialsIn, sizeof credentials - 1);
    credentials[sizeof credentials - 1] = 0;
    char line[kLineSize];

    // One pass per connection: a redirect or a retried 403 connects again from the top.
    for (;;) {
        if (socket_.load() != kNoSocket)
            osNetClose(socket_.exchange(kNoSocket));
        int s = kNoSocket;
        ConnectHook hook = gConnectHook.load();
        Result r = hook ? hook(host, port, &s) : osNetConnect(host, port, &s);
        socket_ = s;
        if (r != RESULT_OK)
            return r;

        // The request asks for in-stream metadata (Icy-MetaData) and closes after the answer, so the
        // stream's end is the connection's end.
        char request[256 + 256 + 4096 + 256];
        int n = std::snprintf(request, sizeof request,
                              "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nIcy-MetaData:1\r\n%s%s%sConnection: close\r\n\r\n",
                              path, host, agent, credentials[0] ? "Authorization: Basic " : "", credentials,
                              credentials[0] ? "\r\n" : "");
        if (n < 0 || size_t(n) >= sizeof request)
            return ERR_INVALID_PARAM;
        r = osNetSend(s, request, uint32_t(n), nullptr);
        if (r != RESULT_OK)
            return r;

        r = osNetReadLine(s, line, sizeof line);
        if (r != RESULT_OK)
            return r;
        r = parseHttpStatusLine(line, &status_);
        if (r != RESULT_OK)
            return r;

        switch (status_) {
        case 200:
            break;
        case 301: case 302: case 303: case 305: case 307: {
            if (redirects >= kMaxRedirects)
                return ERR_HTTP;
            // A redirect's Location header: absolute, or a host and path without scheme, taken as http.
            const char* location = nullptr;
            for (;;) {
                if (osNetReadLine(s, line, sizeof line) != RESULT_OK || line[0] == 0)
                    return ERR_HTTP;
                if (startsWith(line, "Location: ")) {
                    location = line + 10;
                    break;
                }
            }
            char target[kLineSize + 8];
            if (startsWithNoCase(location, "http://") || startsWithNoCase(location, "http:\\\\") ||
                startsWithNoCase(location, "https://") || startsWithNoCase(location, "https:\\\\") ||
                startsWithNoCase(location, "mms://") || startsWithNoCase(location, "mms:\\\\"))
                std::snprintf(target, sizeof target, "%s", location);
            else
                std::snprintf(target, sizeof target, "http://%s", location);
            char newHost[255], newPath[255];
            char newCredentials[4096] = {};
            uint16_t newPort = 80;
            bool unsupported = false;
            r = parseUrl(target, newHost, sizeof newHost, newCredentials, sizeof newCredentials, &newPort, newPath,
                         sizeof newPath, &unsupported);
            if (r != RESULT_OK)
                return r;
            if (unsupported)
                return ERR_UNSUPPORTED;
            // Credentials were given for one host: another never sees them.
            if (newHost[0] && std::strcmp(newHost, host) != 0)
                credentials[0] = 0;
            if (newCredentials[0])
                std::strcpy(credentials, newCredentials);
            if (newHost[0])
                std::strcpy(host, newHost);
            if (newPath[0])
                std::strcpy(path, newPath);
            port = newPort;
            ++redirects;
            continue;
        }
        case 401:
            return ERR_HTTP_ACCESS;
        case 403:
            if (retried403)
                return ERR_HTTP_ACCESS;
            retried403 = true;
            agent = kAltUserAgent;
            continue;
        case 404:
            return ERR_FILE_NOTFOUND;
        case 407:
            return ERR_HTTP_PROXY_AUTH;
        case 408:
            return ERR_HTTP_TIMEOUT;
        default:
            return status_ >= 500 && status_ <= 505 ? ERR_HTTP_SERVER_ERROR : ERR_HTTP;
        }
        break;
    }

    Result r = readHeaders(size);
    if (r != RESULT_OK)
        return r;

    // Stream servers send MPEG unless the path says otherwise; for plain HTTP and Icecast the path's
    // extension decides, and without one the codecs probe the stream.
    format_ = FORMAT_MPEG;
    if (kind_ == KIND_HTTP || kind_ == KIND_ICECAST) {
        format_ = FORMAT_NONE;
        size_t n = std::strlen(path);
        if (n > 4 && startsWithNoCase(path + n - 4, ".ogg"))
            format_ = FORMAT_OGG;
        else if (n > 4 && startsWithNoCase(path + n - 4, ".mp3"))
            format_ = FORMAT_MPEG;
    }
    if (metaInterval_) {
        metaLeft_ = metaInterval_;
        metaBuffer_ = static_cast<char*>(SONO_CALLOC(kMetadataSize));
        if (!metaBuffer_) {
            reallyClose();
            return ERR_MEMORY;
        }
    }
    return RESULT_OK;
}

// Reads header lines up to the blank line that ends them. The first header that names a server
// kind decides the kind. Shoutcast and Icecast headers become tags.
Result NetFile::readHeaders(uint32_t* size)
{
    char line[kLineSize];
    for (;;) {
        if (osNetReadLine(socket_.load(), line, sizeof line) != RESULT_OK || line[0] == 0)
            return RESULT_OK;
        uint64_t v = 0;
        if (startsWith(line, "Content-Length:")) {
            // A length the device position cannot hold is treated as unknown.
            if (parseDecimal(line + 15, 0xFFFFFFFEull, &v))
                *size = uint32_t(v);
            if (kind_ == KIND_UNKNOWN)
                kind_ = KIND_HTTP;
            continue;
        }
        if (startsWith(line, "Transfer-Encoding: chunked")) {
            chunked_ = true;
            chunkSeen_ = false;
            chunkLeft_ = 0;
            if (kind_ == KIND_UNKNOWN)
                kind_ = KIND_HTTP;
            continue;
        }
        // Bytes of audio between two metadata blocks.
        if (startsWith(line, "icy-metaint:")) {
            metaInterval_ = parseDecimal(line + 12, 0x7FFFFFFF, &v) ? uint32_t(v) : 0;
            if (kind_ == KIND_UNKNOWN)
                kind_ = KIND_SHOUTCAST;
            continue;
        }
        auto addHeaderTag = [&](const char* const* list, size_t count, int tagType, int kind) {
            for (size_t i = 0; i < count; ++i) {
                if (!startsWith(line, list[i]))
                    continue;
                size_t nameLength = std::strcspn(list[i], ":");
                char tagName[32];
                std::snprintf(tagName, sizeof tagName, "%.*s", int(nameLength), list[i]);
                const char* value = line + std::strlen(list[i]);
                while (*value == ' ')
                    ++value;
                addTag(tagType, tagName, value, false);
                if (kind_ == KIND_UNKNOWN)
                    kind_ = kind;
                return true;
            }
            return false;
        };
        if (!addHeaderTag(kShoutcastTags, std::size(kShoutcastTags), TAG_SHOUTCAST, KIND_SHOUTCAST))
            addHeaderTag(kIcecastTags, std::size(kIcecastTags), TAG_ICECAST, KIND_ICECAST);
    }
}

// A read that the caller cancelled ends the file rather than reporting the socket's error.
Result NetFile::receive(void* buffer, uint32_t size, uint32_t* got)
{
    *got = 0;
    if (cancelled_.load())
        return ERR_FILE_EOF;
    Result r = osNetReceive(socket_.load(), buffer, size, got);
    if (cancelled_.load())
        return ERR_FILE_EOF;
    return r;
}

// After a chunk's data comes its line end, then the next size line; size 0 ends the stream.
Result NetFile::nextChunk()
{
    char line[kLineSize];
    if (chunkSeen_) {
        Result r = osNetReadLine(socket_.load(), line, sizeof line);
        if (r != RESULT_OK)
            return r;
    }
    Result r = osNetReadLine(socket_.load(), line, sizeof line);
    if (r != RESULT_OK)
        return r;
    uint64_t v = 0;
    int digits = 0;
    // The size is hexadecimal, and may be followed by extensions after ';' or white space.
    for (const char* p = line; *p; ++p, ++digits) {
        int d = (*p >= '0' && *p <= '9') ? *p - '0' : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
              : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10 : -1;
        if (d < 0) {
            if (*p != ';' && *p != ' ' && *p != '\t')
                return ERR_INVALID_PARAM;
            break;
        }
        v = v * 16 + uint64_t(d);
        if (v > 0x7FFFFFFF)
            return ERR_INVALID_PARAM;
    }
    if (digits == 0)
        return ERR_INVALID_PARAM;
    if (v == 0)
        return ERR_FILE_EOF;
    chunkLeft_ = uint32_t(v);
    chunkSeen_ = true;
    return RESULT_OK;
}

// A metadata block is one length byte (in units of 16 bytes) and that many bytes of text. With
// parse false (while seeking) the text is read and dropped.
Result NetFile::readMetadataBlock(bool parse)
{
    uint8_t count = 0;
    uint32_t got = 0;
    Result r = receive(&count, 1, &got);
    if (r != RESULT_OK)
        return r;
    if (got != 1)
        return ERR_NET_SOCKET_ERROR;
    std::memset(metaBuffer_, 0, kMetadataSize);
    uint32_t length = uint32_t(count) * 16;
    if (length) {
        r = receive(metaBuffer_, length, &got);
        if (r != RESULT_OK)
            return r;
        if (parse)
            parseStreamMetadata(length);
    }
    metaLeft_ = metaInterval_;
    return RESULT_OK;
}

// StreamTitle='Artist - Title';StreamUrl='...'; The value runs to the ';', and the closing
// quote before it is not part of it.
void NetFile::parseStreamMetadata(uint32_t length)
{
    metaBuffer_[std::min(length, kMetadataSize - 1)] = 0;
    auto value = [&](const char* key, char* out, size_t outSize) {
        const char* start = std::strstr(metaBuffer_, key);
        if (!start)
            return false;
        start += std::strlen(key);
        const char* end = std::strchr(start, ';');
        size_t n = end ? size_t(end - start) : std::strlen(start);
        if (n && start[n - 1] == '\'')
            --n;
        n = std::min(n, outSize - 1);
        std::memcpy(out, start, n);
        out[n] = 0;
        return true;
    };
    char text[kMetadataSize];
    if (value("StreamTitle='", text, sizeof text)) {
        char* dash = std::strstr(text, " - ");
        if (dash) {
            *dash = 0;
            addTag(TAG_SHOUTCAST, "ARTIST", text, true);
            addTag(TAG_SHOUTCAST, "TITLE", dash + 3, true);
        } else {
            addTag(TAG_SHOUTCAST, "ARTIST", text, true);
        }
    }
    if (value("StreamUrl='", text, sizeof text))
        addTag(TAG_SHOUTCAST, "StreamUrl", text, true);
}

// Steps: the next chunk when the current one is used up; the metadata block when it falls
// due; then at most 4096 bytes, no further than the chunk, the block or the length allow.
// Reads one piece of the stream: the socket is read until that piece is whole or the connection
// ends. The piece stops at the chunk's end, the next metadata block and kMaxReceive. Metadata blocks only occur
// in MPEG streams here; in an Ogg stream or one of unknown format the interval is counted but
// nothing is taken out.
Result NetFile::readOnce(void* buffer, uint32_t size, uint32_t* read)
{
    if (read)
        *read = 0;
    for (;;) {
        uint32_t want = size;
        if (chunked_) {
            if (chunkLeft_ == 0) {
                Result r = nextChunk();
                if (r != RESULT_OK)
                    return r;
            }
            if (want == 0)
                return ERR_FILE_EOF;
            want = std::min(want, chunkLeft_);
        }
        if (metaInterval_) {
            if (metaLeft_ == 0) {
                if (format_ == FORMAT_MPEG) {
                    Result r = readMetadataBlock(true);
                    if (r != RESULT_OK)
                        return r;
                } else if (format_ == FORMAT_NONE || format_ == FORMAT_OGG) {
                    metaLeft_ = metaInterval_;
                } else {
                    return ERR_INVALID_PARAM;
                }
                continue;
            }
            want = std::min(want, metaLeft_);
        }
        // length_ is the stated Content-Length, or kUnknownLength for a stream without end.
        if (received_ == length_)
            return ERR_FILE_EOF;
        if (length_ != kUnknownLength)
            want = std::min(want, length_ - received_);
        want = std::min(want, kMaxReceive);
        if (want == 0)
            return ERR_FILE_EOF;
        uint32_t got = 0;
        Result r = receive(buffer, want, &got);
        received_ += got;
        metaLeft_ -= std::min(metaLeft_, got);
        chunkLeft_ -= std::min(chunkLeft_, got);
        if (read)
            *read = got;
        return r;
    }
}

// The file base takes a short read for the end: pieces are gathered until the request is met.
Result NetFile::reallyRead(void* buffer, uint32_t size, uint32_t* read)
{
    uint32_t total = 0;
    Result r = RESULT_OK;
    while (total < size && r == RESULT_OK) {
        uint32_t got = 0;
        r = readOnce(static_cast<uint8_t*>(buffer) + total, size - total, &got);
        total += got;
        if (got == 0 && r == RESULT_OK)
            r = ERR_FILE_EOF;
    }
    if (read)
        *read = total;
    return total == size ? RESULT_OK : r;
}

// Seeks forward by reading and dropping, at most kMaxSkip bytes at a time; backwards is refused.
Result NetFile::reallySeek(uint32_t position)
{
    if (position < received_)
        return ERR_FILE_COULDNOTSEEK;
    if (position == received_)
        return RESULT_OK;
    uint32_t scratchSize = std::min(position - received_, kMaxSkip);
    uint8_t* scratch = static_cast<uint8_t*>(SONO_ALLOC(scratchSize));
    if (!scratch)
        return ERR_MEMORY;
    Result result = RESULT_OK;
    while (received_ < position) {
        uint32_t want = std::min(position - received_, scratchSize);
        if (metaInterval_ && format_ == FORMAT_MPEG) {
            if (metaLeft_ == 0) {
                if (readMetadataBlock(false) != RESULT_OK) {
                    result = ERR_FILE_COULDNOTSEEK;
                    break;
                }
            }
            want = std::min(want, metaLeft_);
        }
        uint32_t got = 0;
        // Through the read path, so chunk boundaries are kept as well.
        Result r = readOnce(scratch, want, &got);
        if (r != RESULT_OK || got == 0) {
            result = ERR_FILE_COULDNOTSEEK;
            break;
        }
    }
    SONO_FREE(scratch);
    return result;
}

// Closes the socket and frees the metadata buffer; the tags stay for getMetadata.
Result NetFile::reallyClose()
{
    int s = socket_.exchange(kNoSocket);
    Result r = osNetClose(s);
    if (metaBuffer_)
        SONO_FREE(metaBuffer_);
    metaBuffer_ = nullptr;
    return r;
}

// The socket stays open until close: shut down, it wakes a reader blocked on it at once.
Result NetFile::reallyCancel()
{
    cancelled_ = true;
    return osNetAbort(socket_.load());
}

// Made on the engine's heap; released through the file's own release.
Result createNetFile(File** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    void* p = SONO_ALLOC(sizeof(NetFile));
    if (!p)
        return ERR_MEMORY;
    *out = new (p) NetFile;
    return RESULT_OK;
}

} // namespace SONO
