/*
 * Tests the network file from URL parsing up to whole Shoutcast streams. The first tests call the
 * parsers and the socket layer directly. The later ones start a LoopbackServer whose handler gets
 * the socket, the request text and the zero-based request number, and writes a canned answer.
 * Opened then creates a file and opens a URL on it, readAll drains the body, and the tests compare
 * results, bytes, tags and the requests the server recorded. The server is created before the
 * Opened that uses it, so the file is released while its server still exists.
 */
#include "LoopbackServer.h"
#include "audio/codec/Metadata.h"
#include "audio/core/base/OsMisc.h"
#include "audio/file/NetFile.h"
#include "audio/file/OsNet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

using namespace SONO;
using nettest::LoopbackServer;
using nettest::sendAll;

namespace {

// --- URLs and status lines -----------------------------------------------------------------

struct UrlCase {
    const char* url;
    Result result;
    // Compared only when result is RESULT_OK, as are the fields below; the empty values in failing
    // rows are placeholders.
    const char* host;
    uint16_t port;
    const char* path;
    // Base64 of the text before the '@' of the host part, or empty without one. An '@' after the
    // first slash belongs to the path, so "a@b/c@d" gives host "b" and path "/c@d".
    const char* credentials;
    // Set for mms and https, which parse successfully but are flagged for the caller to refuse. An
    // unknown scheme such as ftp fails in the parser itself.
    bool unsupported;
};

// The scheme matches in any case and backslashes pass for slashes. Trailing blanks are cut, while
// a blank at the start of the path stays. A blank before the port digits is an error, and so is
// 70000, which does not fit the 16-bit port. Without a port the result is 80, for mms and https
// too.
const UrlCase kUrls[] = {
    {"http://u:p@h:8000/a.mp3", RESULT_OK, "h", 8000, "/a.mp3", "dTpw", false},
    {"http://host", RESULT_OK, "host", 80, "/", "", false},
    {"HTTP:\\\\host/x/y.ogg  \t", RESULT_OK, "host", 80, "/x/y.ogg", "", false},
    {"http://host/ leading space", RESULT_OK, "host", 80, "/ leading space", "", false},
    {"http://host: 5/", ERR_INVALID_PARAM, "", 0, "", "", false},
    {"http://host:70000/", ERR_INVALID_PARAM, "", 0, "", "", false},
    {"http://a@b/c@d", RESULT_OK, "b", 80, "/c@d", "YQ==", false},
    {"mms://media/x", RESULT_OK, "media", 80, "/x", "", true},
    {"https://u:p@secure/", RESULT_OK, "secure", 80, "/", "dTpw", true},
    {"ftp://host/file", ERR_INVALID_PARAM, "", 0, "", "", false},
    {"", ERR_INVALID_PARAM, "", 0, "", "", false},
};

TEST(SonoNetUrl, TableOfUrls)
{
    for (const UrlCase& c : kUrls) {
        SCOPED_TRACE(c.url);
        char host[256] = {}, path[256] = {}, cred[64] = {};
        uint16_t port = 0;
        bool unsupported = false;
        Result r = NetFile::parseUrl(c.url, host, sizeof host, cred, sizeof cred, &port, path, sizeof path, &unsupported);
        EXPECT_EQ(r, c.result);
        // A failing row promises nothing about the output buffers, so they are not looked at.
        if (r != RESULT_OK)
            continue;
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_STREQ(path, c.path);
        EXPECT_STREQ(cred, c.credentials);
        EXPECT_EQ(unsupported, c.unsupported);
    }
}

TEST(SonoNetUrl, BuffersBoundHostPathAndCredentials)
{
    char host[255], path[255], cred[8]; // the sizes the file passes
    uint16_t port = 0;
    // 255 characters and a terminator need 256 bytes, one more than the buffer has. The parser
    // must refuse the name rather than cut it, since a shortened name would point to another host.
    std::string longHost = "http://" + std::string(255, 'h') + "/";
    EXPECT_EQ(NetFile::parseUrl(longHost.c_str(), host, sizeof host, cred, sizeof cred, &port, path, sizeof path, nullptr),
              ERR_INVALID_PARAM);
    // 254 characters and the terminator fill the 255 bytes exactly, the longest host that fits.
    // With no slash after it, the path becomes "/".
    std::string okHost = "http://" + std::string(254, 'h');
    EXPECT_EQ(NetFile::parseUrl(okHost.c_str(), host, sizeof host, cred, sizeof cred, &port, path, sizeof path, nullptr),
              RESULT_OK);
    // The leading slash counts as part of the path, so 301 characters meet a buffer of 255 bytes.
    std::string longPath = "http://h/" + std::string(300, 'p');
    EXPECT_EQ(NetFile::parseUrl(longPath.c_str(), host, sizeof host, cred, sizeof cred, &port, path, sizeof path, nullptr),
              ERR_INVALID_PARAM);
    // "abcdefg" takes 12 characters of Base64 and a terminator: more than 8.
    EXPECT_EQ(NetFile::parseUrl("http://abcdefg@h/", host, sizeof host, cred, sizeof cred, &port, path, sizeof path, nullptr),
              ERR_INVALID_PARAM);
}

TEST(SonoNetUrl, StatusLines)
{
    // The protocol word is case-sensitive, and something must follow the code: "HTTP/1.1 200"
    // alone fails. The 20-digit code checks that a number too large for an int is refused instead
    // of wrapping.
    struct { const char* line; Result r; int code; } cases[] = {
        {"HTTP/1.1 200 OK", RESULT_OK, 200},
        {"HTTP/1.0 404 Not Found", RESULT_OK, 404},
        {"ICY 200 OK", RESULT_OK, 200},
        {"icy 200 OK", ERR_INVALID_PARAM, 0},
        {"HTTP/2 200 OK", ERR_INVALID_PARAM, 0},
        {"HTTP/1.1 200", ERR_INVALID_PARAM, 0},
        {"HTTP/1.1 abc OK", ERR_INVALID_PARAM, 0},
        {"HTTP/1.1 99999999999999999999 OK", ERR_INVALID_PARAM, 0},
        {"", ERR_INVALID_PARAM, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        int code = 0;
        EXPECT_EQ(parseHttpStatusLine(c.line, &code), c.r);
        // On failure the code has no defined value here, so it is compared only after a success.
        if (c.r == RESULT_OK) {
            EXPECT_EQ(code, c.code);
        }
    }
}

// --- Socket layer ---------------------------------------------------------------------------

TEST(SonoNetSocket, InitAndShutDownCountUses)
{
    // Counts are compared with the starting value, so the test also holds when something else in
    // the process is already using the layer.
    int before = osNetUseCount();
    ASSERT_EQ(osNetInit(), RESULT_OK);
    ASSERT_EQ(osNetInit(), RESULT_OK);
    EXPECT_EQ(osNetUseCount(), before + 2);
    osNetShutDown();
    EXPECT_EQ(osNetUseCount(), before + 1);
    osNetShutDown();
    EXPECT_EQ(osNetUseCount(), before);
}

TEST(SonoNetSocket, ClosedPortRefusesWith52)
{
    int l = -1;
    // Port 0 lets the system choose a free port. Closing the listener afterwards leaves a port
    // number that was just valid but has no listener behind it.
    ASSERT_EQ(osNetListen(0, &l), RESULT_OK);
    uint16_t port = 0;
    ASSERT_EQ(osNetLocalPort(l, &port), RESULT_OK);
    osNetClose(l); // nobody listens there any more
    int s = -1;
    EXPECT_EQ(osNetConnect("127.0.0.1", port, &s), ERR_NET_CONNECT);
    osNetClose(s);
}

// These two live at file scope because the look-up can outlast the test that started it; locals of
// the test would be gone while neverAnswers still reads them. They are atomic because several
// threads may touch them.
std::atomic<bool> gReleaseResolver{false};
std::atomic<uint32_t> gFakeMs{0};

bool neverAnswers(const char*, uint32_t*)
{
    // Holds the look-up until the test releases it, so only the timeout can end the connect.
    while (!gReleaseResolver.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
}

// Each call returns the old value and moves the clock on by 700 ms: 0, 700, 1400 and so on. The
// eighth call gives 4900 and the ninth 5600, the first value past the 5000 ms limit.
uint32_t fastClock() { return gFakeMs.fetch_add(700); }

TEST(SonoNetSocket, UnansweredNameGives54After5000Ms)
{
    osNetInit();
    // The resolver and the clock must both be replaced before the connect, or it would ask the
    // real name service and wait in real time.
    osNetSetResolver(neverAnswers);
    osSetTimeSourceMs(fastClock);
    int s = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(osNetConnect("never.invalid", 80, &s), ERR_NET_URL);
    // 5000 ms of the injected clock pass in a few 10 ms polls of the real one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_GE(gFakeMs.load(), 5000u);
    osNetClose(s);
    // Both replacements are removed before the test ends, so that later tests do not run on the
    // fake clock or the stuck resolver.
    osSetTimeSourceMs(nullptr);
    osNetSetResolver(nullptr);
    gReleaseResolver = true; // the abandoned look-up ends on its own
    osNetShutDown();
}

TEST(SonoNetSocket, AcceptReceiveAndReadLine)
{
    int l = -1;
    ASSERT_EQ(osNetListen(0, &l), RESULT_OK);
    int a = -1;
    // Nobody has connected yet: accept returns at once instead of waiting, and tells this case
    // apart from a bad socket.
    EXPECT_EQ(osNetAccept(l, &a), ERR_NET_WOULD_BLOCK);
    EXPECT_EQ(osNetAccept(-1, &a), ERR_NET_SOCKET_ERROR);
    uint16_t port = 0;
    osNetLocalPort(l, &port);
    int c = -1;
    ASSERT_EQ(osNetConnect("127.0.0.1", port, &c), RESULT_OK);
    // Since accept does not wait, the pending connection is polled for, at most 200 times 5 ms,
    // about one second. If it never arrives, the check on a below stops the test.
    for (int i = 0; i < 200 && osNetAccept(l, &a) != RESULT_OK; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(a, 0);

    // Covers a lone CR inside a line, a CR LF ending, a bare LF ending and a rest without any line
    // end. The first line reads as "abc" because CRs are dropped.
    const char text[] = "ab\rc\r\nlonger line\nxy";
    ASSERT_EQ(osNetSend(a, text, uint32_t(sizeof text - 1), nullptr), RESULT_OK);
    osNetClose(a);
    // Room for five characters and the terminator, so "longer line" comes back in three reads:
    // "longe", "r lin" and "e".
    char line[6];
    EXPECT_EQ(osNetReadLine(c, line, sizeof line), RESULT_OK);
    EXPECT_STREQ(line, "abc");
    EXPECT_EQ(osNetReadLine(c, line, sizeof line), RESULT_OK);
    EXPECT_STREQ(line, "longe"); // stops at size - 1
    EXPECT_EQ(osNetReadLine(c, line, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(osNetReadLine(-1, line, sizeof line), ERR_NET_SOCKET_ERROR);
    // The two refused calls above consumed nothing; reading goes on right after "longe".
    EXPECT_EQ(osNetReadLine(c, line, sizeof line), RESULT_OK);
    EXPECT_STREQ(line, "r lin");
    EXPECT_EQ(osNetReadLine(c, line, sizeof line), RESULT_OK);
    EXPECT_STREQ(line, "e");
    char buf[8];
    uint32_t got = 0;
    EXPECT_EQ(osNetReceive(c, buf, 8, &got), ERR_FILE_EOF); // "xy" and then the peer is gone
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(osNetReceive(c, nullptr, 8, &got), ERR_INVALID_PARAM);
    EXPECT_EQ(osNetReceive(-1, buf, 8, &got), ERR_NET_SOCKET_ERROR);
    osNetClose(c);
    osNetClose(l);
}

// --- HTTP -----------------------------------------------------------------------------------

struct Opened {
    File* file = nullptr;
    Result result = RESULT_OK;
    // Keeps the result of open instead of asserting it, so tests of refused URLs and error answers
    // can use the same helper.
    explicit Opened(const std::string& url)
    {
        createNetFile(&file);
        file->init(nullptr, 0, 0);
        result = file->open(url.c_str(), 0, false, nullptr);
    }
    // Runs after a failed open as well, since the file object exists from createNetFile on.
    ~Opened() { file->release(); }
    // The cast is valid because the object was made by createNetFile.
    NetFile* net() { return static_cast<NetFile*>(file); }
    // Takes what the file gathered since the last look; the handed-out list keeps it all.
    const Metadata* latest(const char* name)
    {
        Metadata* fresh = nullptr;
        // getMetadata succeeds only when something new has arrived. On any other result the list
        // from an earlier call is searched, so a tag can be looked up repeatedly.
        if (file->getMetadata(&fresh) == RESULT_OK)
            handed = fresh;
        return handed ? handed->find(name) : nullptr;
    }
    std::string tag(const char* name)
    {
        const Metadata* t = latest(name);
        return t ? std::string(static_cast<const char*>(t->value)) : "<none>";
    }
    int tagType(const char* name)
    {
        const Metadata* t = latest(name);
        return t ? t->type : -1;
    }
    // Stays null until the first successful getMetadata.
    Metadata* handed = nullptr;
};

std::string readAll(File* f, Result* last = nullptr)
{
    std::string out;
    char buf[3000];
    for (;;) {
        uint32_t got = 0;
        Result r = f->read(buf, 1, sizeof buf, &got);
        // Appended before the result is checked, because the read that reports the end can still
        // deliver bytes. Leaving on the error first would lose the tail of the body.
        out.append(buf, got);
        if (r != RESULT_OK) {
            if (last)
                *last = r;
            return out;
        }
    }
}

std::string audioBytes(size_t n, int seed = 1)
{
    std::string s(n, 0);
    // The i >> 8 term keeps the pattern from repeating every 256 bytes: with seed 1, byte 0 is 13
    // and byte 256 is 14. Lost, doubled or shifted blocks therefore show up in a comparison, and
    // different seeds tell the intervals apart.
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + size_t(seed) * 13 + (i >> 8)) & 0xFF);
    return s;
}

TEST(SonoNetHttp, RequestBlockIsExact)
{
    LoopbackServer server([](int fd, const std::string&, int) { sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"); });
    std::string url = "http://u:p@127.0.0.1:" + std::to_string(server.port()) + "/a.mp3";
    Opened o(url);
    ASSERT_EQ(o.result, RESULT_OK);
    auto req = server.requests();
    ASSERT_EQ(req.size(), 1u);
    // Compares the whole block, so header order, spacing and the closing blank line are all fixed.
    // The Host line carries no port, although the URL has one.
    EXPECT_EQ(req[0], "GET /a.mp3 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Sono/1.02.00\r\nIcy-MetaData:1\r\n"
                      "Authorization: Basic dTpw\r\nConnection: close\r\n\r\n");
    Result last = RESULT_OK;
    EXPECT_EQ(readAll(o.file, &last), "abc");
    EXPECT_EQ(last, ERR_FILE_EOF);
    EXPECT_EQ(o.net()->answerKind(), NetFile::KIND_HTTP);
    uint32_t size = 0;
    // The size comes from Content-Length.
    o.file->getSize(&size);
    EXPECT_EQ(size, 3u);
}

TEST(SonoNetHttp, StatusCodesMapToResults)
{
    // 505 and 506 sit on both sides of the edge of the server-error range. 204 is an error too,
    // although it is a 2xx code.
    struct { int status; Result r; } cases[] = {
        {401, ERR_HTTP_ACCESS}, {404, ERR_FILE_NOTFOUND}, {407, ERR_HTTP_PROXY_AUTH}, {408, ERR_HTTP_TIMEOUT},
        {500, ERR_HTTP_SERVER_ERROR}, {505, ERR_HTTP_SERVER_ERROR}, {506, ERR_HTTP}, {204, ERR_HTTP}, {418, ERR_HTTP},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.status);
        int status = c.status;
        LoopbackServer server([status](int fd, const std::string&, int) {
            sendAll(fd, "HTTP/1.0 " + std::to_string(status) + " X\r\n\r\n");
        });
        Opened o(server.url("/x"));
        EXPECT_EQ(o.result, c.r);
    }
    LoopbackServer bad([](int fd, const std::string&, int) { sendAll(fd, "SPDY 200 OK\r\n\r\n"); });
    EXPECT_EQ(Opened(bad.url()).result, ERR_INVALID_PARAM);
}

TEST(SonoNetHttp, ForbiddenIsRetriedOnceWithTheOtherAgent)
{
    // Answers 403 every time: exactly two requests prove that the second refusal is final.
    LoopbackServer twice([](int fd, const std::string&, int) { sendAll(fd, "HTTP/1.1 403 Forbidden\r\n\r\n"); });
    EXPECT_EQ(Opened(twice.url()).result, ERR_HTTP_ACCESS);
    auto req = twice.requests();
    ASSERT_EQ(req.size(), 2u);
    EXPECT_NE(req[0].find("User-Agent: Sono/1.02.00\r\n"), std::string::npos);
    EXPECT_NE(req[1].find("User-Agent: SonoAlt/1.0\r\n"), std::string::npos);

    LoopbackServer once([](int fd, const std::string&, int i) {
        sendAll(fd, i == 0 ? "HTTP/1.1 403 Forbidden\r\n\r\n" : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    Opened o(once.url());
    EXPECT_EQ(o.result, RESULT_OK);
    EXPECT_EQ(readAll(o.file), "ok");
}

TEST(SonoNetHttp, RedirectsAreFollowed)
{
    for (int code : {301, 302, 303, 305, 307}) {
        SCOPED_TRACE(code);
        LoopbackServer target([](int fd, const std::string&, int) { sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"); });
        // The target differs from the first server only in its port. The missing scheme must be
        // accepted as http.
        std::string location = "127.0.0.1:" + std::to_string(target.port()) + "/moved.mp3"; // no scheme
        LoopbackServer first([&](int fd, const std::string&, int) {
            sendAll(fd, "HTTP/1.1 " + std::to_string(code) + " Moved\r\nServer: x\r\nLocation: " + location + "\r\n\r\n");
        });
        Opened o("http://u:p@127.0.0.1:" + std::to_string(first.port()) + "/old.mp3");
        ASSERT_EQ(o.result, RESULT_OK);
        EXPECT_EQ(readAll(o.file), "done");
        auto req = target.requests();
        ASSERT_EQ(req.size(), 1u);
        // rfind with position 0 matches only at the start, so this is a "begins with" test.
        EXPECT_EQ(req[0].rfind("GET /moved.mp3 HTTP/1.1\r\n", 0), 0u);
        // Same host name: the credentials go along.
        EXPECT_NE(req[0].find("Authorization: Basic dTpw"), std::string::npos);
    }
}

TEST(SonoNetHttp, CredentialsStayWithTheirHost)
{
    LoopbackServer target([](int fd, const std::string&, int) { sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz"); });
    LoopbackServer first([&](int fd, const std::string&, int) {
        sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(target.port()) + "/b\r\n\r\n");
    });
    Opened o("http://u:p@127.0.0.1:" + std::to_string(first.port()) + "/a");
    ASSERT_EQ(o.result, RESULT_OK);
    auto req = target.requests();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].find("Authorization"), std::string::npos);
}

TEST(SonoNetHttp, SeventeenthRedirectAndMissingLocationGive26)
{
    // The handler needs the server's own port, which is known only after construction. It is
    // filled in before the first request and is atomic because the handler may run on another
    // thread.
    std::atomic<int> port{0};
    LoopbackServer loop([&](int fd, const std::string&, int) {
        sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: 127.0.0.1:" + std::to_string(port.load()) + "/again\r\n\r\n");
    });
    port = loop.port();
    Opened o(loop.url());
    EXPECT_EQ(o.result, ERR_HTTP);
    // The first request plus 16 followed redirects make 17; the 17th redirect is not followed.
    EXPECT_EQ(loop.requests().size(), 17u);

    LoopbackServer none([](int fd, const std::string&, int) { sendAll(fd, "HTTP/1.1 301 Moved\r\nServer: x\r\n\r\n"); });
    EXPECT_EQ(Opened(none.url()).result, ERR_HTTP);
    // A redirect to https ends as a direct open of such a URL does.
    LoopbackServer secure([](int fd, const std::string&, int) {
        sendAll(fd, "HTTP/1.1 301 Moved\r\nLocation: https://elsewhere/\r\n\r\n");
    });
    EXPECT_EQ(Opened(secure.url()).result, ERR_UNSUPPORTED);
}

TEST(SonoNetHttp, MmsAndHttpsAreRefusedBeforeConnecting)
{
    // No server runs in this test. ERR_UNSUPPORTED instead of a connection error shows that the
    // scheme decided the result.
    EXPECT_EQ(Opened("mms://127.0.0.1/x").result, ERR_UNSUPPORTED);
    EXPECT_EQ(Opened("https://u:p@127.0.0.1/x").result, ERR_UNSUPPORTED);
    EXPECT_EQ(Opened("http://h:0/x").result, ERR_INVALID_PARAM);
}

// --- Shoutcast and Icecast ------------------------------------------------------------------

std::string metaBlock(const std::string& text)
{
    // The block is one length byte, counted in units of 16, then the text padded with zeros.
    // "StreamTitle='One';" has 18 characters, so the byte is 2, 14 zeros follow and the block
    // takes 33 bytes. One byte limits the text to 255 * 16 = 4080.
    size_t blocks = (text.size() + 15) / 16;
    std::string b(1, char(blocks));
    b += text;
    b.append(blocks * 16 - text.size(), '\0');
    return b;
}

TEST(SonoNetIcy, MetadataBlocksBecomeTagsAndLeaveTheAudio)
{
    const std::string a1 = audioBytes(8192, 1), a2 = audioBytes(8192, 2), a3 = audioBytes(5000, 3);
    LoopbackServer server([&](int fd, const std::string&, int) {
        sendAll(fd, "ICY 200 OK\r\nicy-name: Test Radio\r\nicy-br: 128\r\nicy-metaint: 8192\r\n\r\n");
        sendAll(fd, a1);
        sendAll(fd, metaBlock("StreamTitle='Artist - Title';StreamUrl='http://x/y';"));
        sendAll(fd, a2);
        sendAll(fd, std::string(1, '\0')); // length 0: only the interval starts again
        sendAll(fd, a3);
    });
    Opened o(server.url("/stream"));
    ASSERT_EQ(o.result, RESULT_OK);
    EXPECT_EQ(o.net()->answerKind(), NetFile::KIND_SHOUTCAST);
    EXPECT_EQ(o.net()->streamFormat(), NetFile::FORMAT_MPEG);
    EXPECT_EQ(o.tag("icy-name"), "Test Radio");
    EXPECT_EQ(o.tag("icy-br"), "128");
    // Type 4 marks tags of a Shoutcast stream, from its headers and its title blocks alike;
    // Icecast headers get 5.
    EXPECT_EQ(o.tagType("icy-name"), 4);

    std::string first(8192, 0);
    uint32_t got = 0;
    // Reads exactly one interval, which stops right before the length byte of the first block.
    ASSERT_EQ(o.file->read(first.data(), 1, 8192, &got), RESULT_OK);
    EXPECT_EQ(first, a1);
    EXPECT_EQ(o.tag("ARTIST"), "<none>"); // the block is read only when audio past it is wanted
    Result last = RESULT_OK;
    std::string rest = readAll(o.file, &last);
    EXPECT_EQ(last, ERR_FILE_EOF);
    // Neither the title block nor the single zero length byte may show up in the audio.
    EXPECT_EQ(rest, a2 + a3);
    EXPECT_EQ(o.tag("ARTIST"), "Artist");
    EXPECT_EQ(o.tag("TITLE"), "Title");
    EXPECT_EQ(o.tag("StreamUrl"), "http://x/y");
    EXPECT_EQ(o.tagType("TITLE"), 4);
}

TEST(SonoNetIcy, NewTitleReplacesTheOldAndIsMarkedUpdated)
{
    LoopbackServer server([&](int fd, const std::string&, int) {
        sendAll(fd, "ICY 200 OK\r\nicy-metaint:16\r\n\r\n");
        sendAll(fd, std::string(16, 'a') + metaBlock("StreamTitle='One';") + std::string(16, 'b') +
                        metaBlock("StreamTitle='Two - Song';") + std::string(4, 'c'));
    });
    Opened o(server.url());
    ASSERT_EQ(o.result, RESULT_OK);
    char buf[20];
    uint32_t got = 0;
    // Twenty bytes reach past the first interval: 16 'a', then the block, which is taken out and
    // parsed, then four 'b'.
    o.file->read(buf, 1, 20, &got);
    EXPECT_EQ(std::string(buf, got), std::string(16, 'a') + "bbbb");
    // A title without " - " goes to ARTIST as a whole.
    EXPECT_EQ(o.tag("ARTIST"), "One");
    Metadata* tags = nullptr;
    ASSERT_EQ(o.file->getMetadata(&tags), ERR_TAGNOTFOUND); // nothing new since the last look
    // The same list object is kept on purpose: the checks below expect later changes to appear in
    // it, not just in a newly returned list.
    tags = o.handed;
    int total = 0, updated = 0;
    tags->getNumTags(&total, &updated);
    EXPECT_EQ(std::string(readAll(o.file)), std::string(12, 'b') + "cccc");
    EXPECT_EQ(o.tag("ARTIST"), "Two");
    EXPECT_EQ(o.tag("TITLE"), "Song");
    int total2 = 0;
    tags->getNumTags(&total2, &updated);
    EXPECT_EQ(total2, total + 1); // ARTIST replaced in place, TITLE added
    EXPECT_TRUE(tags->find("ARTIST")->updated);
}

TEST(SonoNetIcy, IcecastHeadersAndFormatByPath)
{
    // For HTTP and Icecast answers the format follows the path's extension in any case, and an
    // unknown one gives FORMAT_NONE. An ICY answer counts as MPEG even when the path ends in .ogg.
    struct { const char* head; const char* path; int kind; int format; } cases[] = {
        {"HTTP/1.0 200 OK\r\nice-name: Ice\r\nice-bitrate: 96\r\n\r\n", "/live.ogg", NetFile::KIND_ICECAST, NetFile::FORMAT_OGG},
        {"HTTP/1.0 200 OK\r\nice-name: Ice\r\n\r\n", "/live.MP3", NetFile::KIND_ICECAST, NetFile::FORMAT_MPEG},
        {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n", "/x.ogg", NetFile::KIND_HTTP, NetFile::FORMAT_OGG},
        {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n", "/x.wav", NetFile::KIND_HTTP, NetFile::FORMAT_NONE},
        {"ICY 200 OK\r\nicy-genre: jazz\r\n\r\n", "/x.ogg", NetFile::KIND_SHOUTCAST, NetFile::FORMAT_MPEG},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string head = c.head;
        LoopbackServer server([head](int fd, const std::string&, int) { sendAll(fd, head + "123456789"); });
        Opened o(server.url(c.path));
        ASSERT_EQ(o.result, RESULT_OK);
        EXPECT_EQ(o.net()->answerKind(), c.kind);
        EXPECT_EQ(o.net()->streamFormat(), c.format);
        if (c.kind == NetFile::KIND_ICECAST) {
            EXPECT_EQ(o.tag("ice-name"), "Ice");
            EXPECT_EQ(o.tagType("ice-name"), 5);
        }
    }
}

TEST(SonoNetIcy, OggStreamKeepsItsMetadataBytes)
{
    // The interval of 4 must be ignored for an Ogg stream. If it were honoured, the 'e' after
    // "abcd" would be taken as a length byte, 101 * 16 = 1616 bytes, and the rest would vanish.
    LoopbackServer server([](int fd, const std::string&, int) {
        sendAll(fd, "HTTP/1.0 200 OK\r\nice-name: I\r\nicy-metaint: 4\r\n\r\nabcdefghij");
    });
    Opened o(server.url("/s.ogg"));
    ASSERT_EQ(o.result, RESULT_OK);
    EXPECT_EQ(readAll(o.file), "abcdefghij");
}

// --- Chunked answers, seeks and cancel ------------------------------------------------------

TEST(SonoNetHttp, ChunkedAnswerGoesOnPastItsFirstChunk)
{
    // Chunks of 5, 1 and A (hexadecimal, so 10) bytes join to 16 characters, and the 0 chunk ends
    // the body. The text after ';' in a size line is skipped.
    LoopbackServer server([](int fd, const std::string&, int) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;ext=1\r\n \r\nA\r\n0123456789\r\n0\r\n\r\n");
    });
    Opened o(server.url("/c.mp3"));
    ASSERT_EQ(o.result, RESULT_OK);
    EXPECT_TRUE(o.net()->chunked());
    Result last = RESULT_OK;
    EXPECT_EQ(readAll(o.file, &last), "hello 0123456789");
    EXPECT_EQ(last, ERR_FILE_EOF);
}

TEST(SonoNetHttp, SeeksGoForwardOnlyAndSkipMetadata)
{
    const std::string audio = audioBytes(150000, 5);
    LoopbackServer server([&](int fd, const std::string&, int) {
        sendAll(fd, "ICY 200 OK\r\nicy-metaint: 8192\r\n\r\n");
        for (size_t at = 0; at < audio.size(); at += 8192) {
            sendAll(fd, audio.substr(at, 8192));
            sendAll(fd, metaBlock("StreamTitle='T" + std::to_string(at) + "';"));
        }
    });
    Opened o(server.url());
    ASSERT_EQ(o.result, RESULT_OK);
    char buf[100];
    uint32_t got = 0;
    ASSERT_EQ(o.file->read(buf, 1, 100, &got), RESULT_OK);
    // The position is 100 by now, and bytes already received cannot be fetched again.
    EXPECT_EQ(o.file->seek(50), ERR_FILE_COULDNOTSEEK);
    // The target is absolute and counts audio bytes only. Reaching 100100 passes 12 title blocks
    // (12 * 8192 = 98304); were they counted as audio, the bytes compared below would be
    // displaced.
    ASSERT_EQ(o.file->seek(100 + 100000), RESULT_OK);
    ASSERT_EQ(o.file->read(buf, 1, 100, &got), RESULT_OK);
    EXPECT_EQ(std::string(buf, 100), audio.substr(100100, 100));
    EXPECT_EQ(o.tag("ARTIST"), "<none>"); // skipped blocks are not parsed
}

TEST(SonoNetHttp, CancelFromAnotherThreadUnblocksARead)
{
    std::atomic<bool> release{false};
    LoopbackServer server([&](int fd, const std::string&, int) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nabc");
        // Keeps the connection open without sending more, for up to 500 * 10 ms = 5 s. That is
        // longer than the 3 s allowed below, so the server closing the connection cannot pass for
        // a working cancel.
        for (int i = 0; i < 500 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    Opened o(server.url());
    ASSERT_EQ(o.result, RESULT_OK);
    std::thread canceller([&] {
        // Gives the main thread time to get into the blocking read.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        o.file->cancel();
    });
    auto start = std::chrono::steady_clock::now();
    char buf[1000];
    uint32_t got = 0;
    Result r = o.file->read(buf, 1, sizeof buf, &got);
    EXPECT_NE(r, RESULT_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The thread uses o by reference, so it must finish before o is destroyed.
    canceller.join();
    // Lets the handler leave its wait early instead of using up the 5 s.
    release = true;
}

// --- Hostile answers ------------------------------------------------------------------------

TEST(SonoNetHttp, HostileAnswersEndCleanly)
{
    // An oversized line or a useless number does not fail the open as long as the status code can
    // be read. 2147483648 is one more than a signed 32-bit integer holds, and FFFFFFFFFFFF needs
    // 48 bits. An empty answer has no status line and fails like the empty line in StatusLines.
    struct { const char* name; std::string answer; Result open; } cases[] = {
        {"header line over 8191 bytes", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(20000, 'x') + "\r\nContent-Length: 2\r\n\r\nok",
         RESULT_OK},
        {"status line over 8191 bytes", "HTTP/1.1 200 " + std::string(9000, 'x') + "\r\n\r\n", RESULT_OK},
        {"metaint 2^31", "ICY 200 OK\r\nicy-metaint: 2147483648\r\n\r\nabc", RESULT_OK},
        {"negative content length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", RESULT_OK},
        {"junk chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc", RESULT_OK},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\nabc", RESULT_OK},
        {"nothing at all", "", ERR_INVALID_PARAM},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = c.answer;
        LoopbackServer server([answer](int fd, const std::string&, int) { sendAll(fd, answer); });
        Opened o(server.url());
        EXPECT_EQ(o.result, c.open);
        // The content of the body is left open; what counts is that reading ends with a result
        // other than RESULT_OK and that no more than 20000 bytes come out.
        if (o.result == RESULT_OK) {
            Result last = RESULT_OK;
            std::string body = readAll(o.file, &last);
            EXPECT_NE(last, RESULT_OK);
            EXPECT_LE(body.size(), 20000u);
        }
    }
}

} // namespace
