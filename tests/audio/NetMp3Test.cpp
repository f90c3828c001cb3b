// An MP3 served as a Shoutcast stream, with title blocks every 8192 bytes, decodes to the
// same samples as the same file opened from memory.
#include "LoopbackServer.h"
#include "Mp3Fixtures.h"
#include "WavCodecHelpers.h"
#include "audio/codec/Metadata.h"

using namespace SONO;

namespace {

constexpr int kMpeg = 13;

class SonoNetMp3 : public wavtest::SonoWav {};

TEST_F(SonoNetMp3, IcyStreamDecodesLikeTheFile)
{
    mp3test::Encode e;
    e.seconds = 2.0;
    const std::vector<uint8_t> mp3 = mp3test::encode(e, std::string(VOSSIK_BINARY_DIR) + "/sono_net_mp3_" +
                                                             std::to_string(getpid()) + ".mp3");
    ASSERT_GT(mp3.size(), 8192u * 3);
    std::string stream;
    for (size_t at = 0; at < mp3.size(); at += 8192) {
        stream.append(reinterpret_cast<const char*>(mp3.data()) + at, std::min<size_t>(8192, mp3.size() - at));
        std::string title = "StreamTitle='Artist - Part " + std::to_string(at / 8192) + "';";
        size_t blocks = (title.size() + 15) / 16;
        stream += char(blocks);
        stream += title;
        stream.append(blocks * 16 - title.size(), '\0');
    }
    nettest::LoopbackServer server([&](int fd, const std::string&, int) {
        nettest::sendAll(fd, "ICY 200 OK\r\nicy-name: Test\r\nicy-metaint: 8192\r\n\r\n");
        nettest::sendAll(fd, stream);
    });

    // Both streams opened only: the codecs are read here, by nobody else.
    SoundI* fromFile = nullptr;
    ASSERT_EQ(open(mp3, &fromFile, 0x80, kMpeg), RESULT_OK);
    const std::vector<uint8_t> want = decodeAll(fromFile, 4608);

    CreateSoundInfo info;
    info.suggestedSoundType = kMpeg;
    SoundI* fromNet = nullptr;
    const std::string url = server.url("/radio");
    ASSERT_EQ(si->createSound(url.c_str(), 0x80 | 0x40 | 0x2000, &info, &fromNet), RESULT_OK);
    sounds.push_back(fromNet);
    const std::vector<uint8_t> got = decodeAll(fromNet, 4608);
    ASSERT_GT(want.size(), 100000u);
    EXPECT_EQ(got.size(), want.size()); // the stream's length is not known ahead
    size_t firstDiff = 0;
    while (firstDiff < std::min(got.size(), want.size()) && got[firstDiff] == want[firstDiff])
        ++firstDiff;
    EXPECT_EQ(firstDiff, std::min(got.size(), want.size()));

    // The station's header and the last title block read are the sound's tags.
    TagRecord tag{};
    ASSERT_EQ(fromNet->getTag("icy-name", 0, &tag), RESULT_OK);
    EXPECT_STREQ(static_cast<const char*>(tag.data), "Test");
    ASSERT_EQ(fromNet->getTag("ARTIST", 0, &tag), RESULT_OK);
    EXPECT_STREQ(static_cast<const char*>(tag.data), "Artist");
    EXPECT_EQ(tag.type, 4);
    ASSERT_EQ(fromNet->getTag("TITLE", 0, &tag), RESULT_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(tag.data)).rfind("Part ", 0), 0u);
}

} // namespace
