// Decoding speed beside the reference libraries on the same bytes: our MPEG decoder against
// libmpg123 (192 kbit/s stereo layer III from libsndfile's LAME writer, 256 kbit/s layer II
// from the tests' bit writer) with its fastest decoder for this processor and with its plain-C
// one ("generic"), the Ogg Vorbis codec's read against ov_read straight, and the ASF codec's
// WMA decode against the ffmpeg tool's decode of the same file to WAV.
// Counter "xrt": seconds of audio decoded per second.
#include "Mp2Fixtures.h"
#include "Mp3Fixtures.h"
#include "OggFixtures.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/Codec.h"
#include "audio/codec/MpegDecoder.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Length asked of the MP3, layer II and Ogg streams; the WMA file has its own 60 seconds.
constexpr double kSeconds = 10.0;

// Ten seconds at 192 kbit/s: the compression level whose frames carry that rate.
const std::vector<uint8_t>& mp3Bytes()
{
    static const std::vector<uint8_t> bytes = [] {
        // Each step encodes the whole stream again until one has the wanted rate. If none has, the
        // result is empty and the MP3 benchmarks skip themselves with an error.
        for (double level = 0.0; level <= 1.0; level += 0.02) {
            mp3test::Encode e;
            e.seconds = kSeconds;
            e.compression = level;
            std::vector<uint8_t> b = mp3test::encode(e, std::string(VOSSIK_BINARY_DIR) + "/decode_bench.mp3");
            // Looks for the first frame header. The mask drops the lowest bit, which only tells
            // whether a checksum follows, so both FF FA and FF FB match.
            for (size_t i = 0; i + 4 <= b.size(); ++i)
                if (b[i] == 0xFF && (b[i + 1] & 0xFE) == 0xFA) { // MPEG-1 layer III
                    // The upper four bits of the third byte are the bit rate's index: 0xB0 gives
                    // 11.
                    if ((b[i + 2] >> 4) == 11)                  // 192 kbit/s
                        return b;
                    // Only the first header decides; with another rate the search moves on to the
                    // next compression level.
                    break;
                }
        }
        return std::vector<uint8_t>();
    }();
    return bytes;
}

// Ten seconds of 256 kbit/s stereo layer II with every subband coded.
const std::vector<uint8_t>& mp2Bytes()
{
    static const std::vector<uint8_t> bytes = [] {
        mp2test::Stream s;
        s.frequencyIndex = 0; // 44.1 kHz
        s.bitrateIndex = 12;  // 256 kbit/s
        // 441000 / 1152 is 382.8, cut to 382 frames, so the stream is slightly short of ten
        // seconds, about 9.98.
        s.frames = int(kSeconds * 44100 / 1152);
        for (int sb = 0; sb < 27; ++sb)
            s.bands.push_back({sb, sb < 11 ? 4 : 2, 10 + sb});
        // Copied before code is set, so the function below owns the bands it looks up and does not
        // depend on s.
        mp2test::Stream copy = s;
        s.code = [copy](int f, int ch, int sb, int t) {
            int steps = 3;
            for (const mp2test::Band& b : copy.bands)
                if (b.subband == sb)
                    steps = copy.steps(sb, b.allocation);
            // The remainder keeps the code in 0 to steps - 1. For f 1, ch 1, sb 2 and t 3 the sum
            // is 7 + 5 + 6 + 9 = 27, which with 7 steps gives 6. The values vary, yet are the same
            // in every run.
            return (f * 7 + ch * 5 + sb * 3 + t * (sb + 1)) % steps;
        };
        return mp2test::stream(s);
    }();
    return bytes;
}

// To be called after the loop, when the iteration count is final. Passes of 10 seconds of audio
// that take 20 ms each give 500.
void setRate(benchmark::State& state, double secondsPerPass)
{
    state.counters["xrt"] = benchmark::Counter(secondsPerPass * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Walks the stream frame by frame: decode a header, decode the body behind it, step over both. The
// length of the audio is added up from the headers, so it is what the stream really holds and not
// the length asked for.
void ourMpeg(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty()) {
        state.SkipWithError("no stream");
        return;
    }
    // Done before the loop, so that filling the tables is not timed.
    SONO::mpegInitTables();
    auto st = std::make_unique<SONO::MpegDecoderState>();
    // Room for 1152 stereo samples, the longest MPEG audio frame.
    std::vector<int16_t> pcm(1152 * 2);
    double seconds = 0;
    for (auto _ : state) {
        // Layer III frames draw on data and overlap from the frames before them, so each pass
        // starts from a cleared state and not from the end of the last pass.
        std::memset(st.get(), 0, sizeof *st);
        SONO::mpegResetDecoder(st.get());
        // Reset in each pass, so that after the loop it holds the length of one pass, which is
        // what setRate expects.
        seconds = 0;
        for (size_t at = 0; at + 4 <= bytes.size();) {
            SONO::MpegHeaderInfo info{};
            if (SONO::mpegDecodeHeader(st.get(), &bytes[at], 0, &info) != SONO::RESULT_OK) {
                // Moves by a single byte, since the next real header may start anywhere.
                ++at; // the encoder's tag frame and junk
                continue;
            }
            // A last frame whose body is cut short is left out, so the decoder does not read past
            // the end of the bytes.
            if (at + 4 + size_t(info.bodySize) > bytes.size())
                break;
            uint32_t written = 0;
            SONO::mpegDecodeFrame(st.get(), &bytes[at + 4], pcm.data(), info.channels, &written);
            // For example 1152 samples at 44100 Hz add 0.0261 seconds.
            seconds += double(info.samples) / info.frequency;
            at += 4 + size_t(info.bodySize);
        }
        benchmark::DoNotOptimize(pcm.data());
    }
    setRate(state, seconds);
}

// decoder: null for the library's choice for this processor, "generic" for its plain C.
void libraryMpeg(benchmark::State& state, const std::vector<uint8_t>& bytes, const char* decoder)
{
    if (bytes.empty() || mpg123_init() != MPG123_OK) {
        state.SkipWithError("no stream");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        // Each pass makes and deletes its own handle, so no decoder state is carried over. A
        // decoder name this build or processor does not support gives null.
        mpg123_handle* h = mpg123_new(decoder, nullptr);
        if (!h) {
            state.SkipWithError("the library has no such decoder");
            return;
        }
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_open_feed(h);
        // The whole stream is fed at once, so a later request for more data can only mean that it
        // is used up.
        mpg123_feed(h, bytes.data(), bytes.size());
        seconds = 0;
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t done = 0;
        int r;
        // The notice of a new format, which comes before the first audio, is none of the three
        // results that stop the loop, so decoding goes on past it.
        while ((r = mpg123_decode_frame(h, &frame, &audio, &done)) != MPG123_NEED_MORE && r != MPG123_ERR &&
               r != MPG123_DONE) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(h, &rate, &channels, &encoding);
            // The library's default output has 2 bytes a sample: 4608 bytes of stereo at 44100 Hz
            // are 0.0261 seconds. The test avoids a division by zero while the format is unknown.
            if (rate > 0 && channels > 0)
                seconds += double(done) / (2.0 * channels * rate);
            benchmark::DoNotOptimize(audio);
        }
        mpg123_delete(h);
    }
    setRate(state, seconds);
}

void BM_Mp3Ours(benchmark::State& s) { ourMpeg(s, mp3Bytes()); }
void BM_Mp3Mpg123(benchmark::State& s) { libraryMpeg(s, mp3Bytes(), nullptr); }
void BM_Mp3Mpg123PlainC(benchmark::State& s) { libraryMpeg(s, mp3Bytes(), "generic"); }
void BM_Mp2Ours(benchmark::State& s) { ourMpeg(s, mp2Bytes()); }
void BM_Mp2Mpg123(benchmark::State& s) { libraryMpeg(s, mp2Bytes(), nullptr); }
void BM_Mp2Mpg123PlainC(benchmark::State& s) { libraryMpeg(s, mp2Bytes(), "generic"); }

const std::vector<uint8_t>& oggBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        oggtest::Encode e;
        e.frames = int(kSeconds * 44100);
        return oggtest::encode(e);
    }();
    return bytes;
}

// One system shared by the Ogg and WMA codec benchmarks. If a step of its creation fails the
// result is null, which both check before use.
SONO::SystemI* silentSystem()
{
    static SONO::SystemI* s = [] {
        SONO::System* sys = nullptr;
        SONO::SystemI* si = nullptr;
        if (SONO::System_Create(&sys) == 0 && sys->setOutput(SONO::OUTPUT_NOSOUND_NRT) == 0 && sys->init(8, 0, nullptr) == 0)
            SONO::SystemI::validate(sys, &si);
        return si;
    }();
    return s;
}

// The codec's read in 16 KB pieces, the way a stream reads it.
void BM_OggCodecRead(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = oggBytes();
    SONO::SystemI* system = silentSystem();
    SONO::CreateSoundInfo info;
    info.length = uint32_t(bytes.size());
    info.suggestedSoundType = 14;
    SONO::SoundI* sound = nullptr;
    if (!system || system->createSound(reinterpret_cast<const char*>(bytes.data()), 0x800 | 0x40 | 0x2000, &info, &sound) != SONO::RESULT_OK) {
        state.SkipWithError("the codec did not open");
        return;
    }
    std::vector<uint8_t> buffer(16384);
    for (auto _ : state) {
        // The sound is opened once, before the loop, so each pass has to go back to the start;
        // otherwise the second would find nothing left to read.
        sound->codec->setPosition(0, 0, 2);
        uint32_t got = 0;
        while (sound->codec->read(buffer.data(), uint32_t(buffer.size()), &got) == SONO::RESULT_OK && got > 0)
            benchmark::DoNotOptimize(buffer.data());
    }
    sound->release();
    setRate(state, kSeconds);
}

void BM_OggVorbisfileRead(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = oggBytes();
    std::vector<char> buffer(16384);
    for (auto _ : state) {
        // A fresh source at position 0 for each pass, which opens the stream anew and so includes
        // reading its headers.
        oggtest::MemorySource source{&bytes, 0};
        // There is no close callback, because the bytes belong to oggBytes and ov_clear has
        // nothing of ours to close.
        ov_callbacks callbacks{oggtest::memRead, oggtest::memSeek, nullptr, oggtest::memTell};
        OggVorbis_File vf;
        if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("the library did not open");
            return;
        }
        int section = 0;
        // The arguments ask for little-endian, 2-byte, signed samples. The end gives 0 and an
        // error a negative number, and both stop the loop.
        while (ov_read(&vf, buffer.data(), int(buffer.size()), 0, 2, 1, &section) > 0)
            benchmark::DoNotOptimize(buffer.data());
        ov_clear(&vf);
    }
    setRate(state, kSeconds);
}

// Sixty seconds of stereo WMA (wmav2, 128 kbit/s at 44.1 kHz) that the ffmpeg tool encodes once.
const std::string& wmaPath()
{
    // The file stays on disk after encoding because the ffmpeg benchmark reads it by path; -y lets
    // a later run replace it. A failed command gives an empty path, on which both WMA benchmarks
    // skip themselves.
    static const std::string path = [] {
        const std::string p = std::string(VOSSIK_BINARY_DIR) + "/decode_bench.wma";
        const std::string command = "ffmpeg -nostdin -loglevel error -y"
                                    " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60"
                                    " -f lavfi -i anoisesrc=color=pink:sample_rate=44100:duration=60:amplitude=0.3"
                                    " -filter_complex \"[0][1]amerge=inputs=2\" -c:a wmav2 -b:a 128k " + p;
        return std::system(command.c_str()) == 0 ? p : std::string();
    }();
    return path;
}

// The ASF codec's open and read of the whole file from memory in 64 KB pieces, as a stream reads it.
void BM_WmaThroughCodec(benchmark::State& state)
{
    const std::string& path = wmaPath();
    std::vector<uint8_t> bytes;
    // The file is read into memory before the loop, so disk access is not in the codec's time.
    if (FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    SONO::SystemI* system = silentSystem();
    if (bytes.empty() || !system) {
        state.SkipWithError("no file");
        return;
    }
    SONO::CreateSoundInfo info;
    info.length = uint32_t(bytes.size());
    info.suggestedSoundType = 3;
    std::vector<uint8_t> buffer(65536);
    for (auto _ : state) {
        // Opened and released in each pass, so the parsing of the file's headers counts.
        SONO::SoundI* sound = nullptr;
        if (system->createSound(reinterpret_cast<const char*>(bytes.data()), 0x800 | 0x40 | 0x2000, &info, &sound) !=
            SONO::RESULT_OK) {
            state.SkipWithError("the codec did not open");
            return;
        }
        uint32_t got = 0;
        while (sound->codec->read(buffer.data(), uint32_t(buffer.size()), &got) == SONO::RESULT_OK && got > 0)
            benchmark::DoNotOptimize(buffer.data());
        sound->release();
    }
    // The 60 is the duration given to both inputs in wmaPath, and has to change with it.
    setRate(state, 60.0);
}

// The peer: the ffmpeg tool decoding the same file to a WAV stream (its process start included).
void BM_WmaFfmpegToWav(benchmark::State& state)
{
    const std::string& path = wmaPath();
    if (path.empty()) {
        state.SkipWithError("no file");
        return;
    }
    // The WAV goes through standard output to /dev/null, so nothing is written to disk.
    const std::string command = "ffmpeg -nostdin -loglevel error -i " + path + " -f wav - > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
    setRate(state, 60.0);
}

} // namespace

BENCHMARK(BM_WmaThroughCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WmaFfmpegToWav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3Mpg123)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3Mpg123PlainC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp2Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp2Mpg123)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp2Mpg123PlainC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggCodecRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggVorbisfileRead)->Unit(benchmark::kMillisecond);
