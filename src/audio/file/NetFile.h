#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "audio/file/File.h"

namespace SONO {

class Metadata;

// A sound opened by "http://" URL: one HTTP/1.1 GET with redirects and Basic credentials,
// plain, chunked, Shoutcast ("ICY") or Icecast answers. Station headers and in-stream titles
// become tags; in-stream metadata blocks are cut out of the audio bytes. Forward only: a seek
// ahead reads and drops, a seek back fails. Read on one thread; cancel from any.
class NetFile : public File {
public:
    uint32_t objectSize() const override { return uint32_t(sizeof(*this)); }
    enum : int { KIND_UNKNOWN = -1, KIND_HTTP = 1, KIND_SHOUTCAST = 2, KIND_ICECAST = 3 };
    enum : int { FORMAT_NONE = 0, FORMAT_OGG = 3, FORMAT_MPEG = 4 };
    enum : int { TAG_SHOUTCAST = 4, TAG_ICECAST = 5 };
    enum : int { DATA_TEXT = 3 };
    static constexpr uint32_t kMaxRedirects = 16;
    static constexpr uint32_t kMaxReceive = 4096;   // bytes per device read
    static constexpr uint32_t kMaxSkip = 16384;     // scratch of a forward seek
    static constexpr uint32_t kMetadataSize = 4081; // 255 x 16 and a terminator
    static constexpr uint32_t kLineSize = 8192;
    static constexpr char kUserAgent[] = "Sono/1.02.00";
    static constexpr char kAltUserAgent[] = "SonoAlt/1.0"; // the one retry after a 403

    NetFile();
    ~NetFile() override;

    // Splits a URL. 37 for another scheme, a host or path that does not fit its buffer, a
    // port outside 1..65535 or credentials whose Base64 form does not fit. *unsupported is
    // set for "mms://" and "https://", which this file does not speak.
    static Result parseUrl(const char* url, char* host, uint32_t hostSize, char* credentials, uint32_t credSize,
                           uint16_t* port, char* path, uint32_t pathSize, bool* unsupported);

    // The tags gathered since the last call, moved into a list the file keeps (null and 78
    // when there are none). Reads add tags on the file's thread; this may come from another.
    // The caller gets a copy refreshed on each call, never the live set.
    Result getMetadata(Metadata** tags) override;

    // Fuzzing: a stand-in for osNetConnect (null restores it), so answers can come from a
    // socket pair.
    using ConnectHook = Result (*)(const char* host, uint16_t port, int* socket);
    static void setConnectHook(ConnectHook hook);

    int answerKind() const { return kind_; }
    int statusCode() const { return status_; }
    int streamFormat() const { return format_; }
    uint32_t metadataInterval() const { return metaInterval_; }
    bool chunked() const { return chunked_; }

protected:
    Result reallyOpen(const void* name, uint32_t* size) override;
    Result reallyClose() override;
    Result reallyRead(void* buffer, uint32_t size, uint32_t* read) override;
    Result reallySeek(uint32_t position) override;
    Result reallyCancel() override;

private:
    Result openHttp(char* host, uint16_t port, char* path, const char* credentials, uint32_t* size);
    Result readHeaders(uint32_t* size);
    Result nextChunk();
    Result readMetadataBlock(bool parse);
    void parseStreamMetadata(uint32_t length);
    Result receive(void* buffer, uint32_t size, uint32_t* got);
    Result readOnce(void* buffer, uint32_t size, uint32_t* read);
    void addTag(int type, const char* name, const char* value, bool unique);

    std::atomic<int> socket_{-1};
    std::atomic<bool> cancelled_{false};
    int kind_ = KIND_UNKNOWN;
    uint32_t received_ = 0;
    int status_ = 0;
    uint32_t metaInterval_ = 0;
    uint32_t metaLeft_ = 0;
    char* metaBuffer_ = nullptr; // kMetadataSize bytes while an interval is announced
    int format_ = FORMAT_NONE;
    Metadata* tags_ = nullptr;   // gathered, not yet handed out
    Metadata* handed_ = nullptr; // handed out by getMetadata
    std::mutex tagLock_; // guards tags_ and handed_: the reading thread adds, the caller takes
    bool chunked_ = false;
    bool chunkSeen_ = false;     // a chunk's data has gone by: its line end comes first
    uint32_t chunkLeft_ = 0;
    bool netStarted_ = false;
};

// The code of a status line ("HTTP/1.1 200 OK", or "ICY 200 OK" from a stream server):
// "HTTP/1.0", "HTTP/1.1" or "ICY", a space, a decimal code up to 999, a space.
// ERR_INVALID_PARAM otherwise.
Result parseHttpStatusLine(const char* line, int* code);

} // namespace SONO
