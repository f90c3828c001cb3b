// vossik-tool audio effect: runs one built-in effect over a WAV file into a 32-bit float WAV.
#include "AudioEffectCommand.h"

#include "audio/api/SonoEffect.h"

#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace SONO;

// Parses an effect type, two file names and the settings, then hands renderEffect a FloatWavSink
// that receives the result. The sink writes a header with zero sizes in begin, appends samples and
// counts their bytes in write, and fills in the sizes in finish. RunAudioEffect calls finish only
// when the render succeeded; otherwise the sink's destructor just closes the file and the sizes
// stay zero. Low-level write errors are not returned by the put functions but collect in the
// stream's error flag, which each sink step tests.
constexpr uint16_t kWaveFormatFloat = 3;

// Kept apart from the table of the render command because the wording differs: code 68 here means
// that the effect type is missing, not the output plugin.
const char* resultText(Result r)
{
    switch (int(r)) {
    case 19: return "bad file";
    case 23: return "file not found or not creatable";
    case 25: return "unsupported sound format";
    case 37: return "invalid parameter";
    case 44: return "not enough memory";
    case 68: return "no effect of that type";
    case 79: return "too many channels";
    case 82: return "unsupported";
    default: return "audio engine error";
    }
}

int usage(const std::string& why)
{
    std::fprintf(stderr, "vossik-tool audio effect: %s\n", why.c_str());
    return 1;
}

// Base 0 lets strtoll read hexadecimal and octal too: "0x3F" is 63 and "010" is 8. errno has to be
// cleared first, as strtoll sets it on overflow but does not reset it on success. On failure *out
// is left as it was.
bool integer(const std::string& text, long long lo, long long hi, long long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end || errno || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Succeeds only if strtod used the whole text; the range is left to the caller.
bool real(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end)
        return false;
    *out = v;
    return true;
}

// Writes the low byte first whatever the host, as RIFF files need.
void put16(std::FILE* f, uint16_t v)
{
    unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, uint32_t v)
{
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

// A float WAV whose sizes are patched in once the last block is written.
class FloatWavSink : public EffectRenderSink {
public:
    explicit FloatWavSink(std::string path) : path_(std::move(path)) {}
    ~FloatWavSink() override
    {
        if (file_)
            std::fclose(file_);
    }

    // The header takes 46 bytes. The two zero sizes, at offsets 4 and 42, are placeholders for
    // finish, so adding or removing a field here means changing its offsets and the 38 as well.
    Result begin(int rate, int channels) override
    {
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_)
            return ERR_FILE_NOTFOUND;
        channels_ = channels;
        std::fwrite("RIFF", 1, 4, file_);
        put32(file_, 0);
        std::fwrite("WAVEfmt ", 1, 8, file_);
        put32(file_, 18); // with the empty extension size, as readers of float WAV expect
        put16(file_, kWaveFormatFloat);
        put16(file_, uint16_t(channels));
        put32(file_, uint32_t(rate));
        // Bytes per second, then bytes per frame: 48000 Hz stereo gives 384000 and 8.
        put32(file_, uint32_t(rate) * uint32_t(channels) * 4u);
        put16(file_, uint16_t(channels * 4));
        put16(file_, 32);
        put16(file_, 0);
        std::fwrite("data", 1, 4, file_);
        put32(file_, 0);
        return std::ferror(file_) ? ERR_FILE_BAD : RESULT_OK;
    }

    Result write(const float* block, uint32_t frames) override
    {
        size_t n = size_t(frames) * size_t(channels_);
        for (size_t i = 0; i < n; ++i) { // little-endian whatever the host
            uint32_t bits;
            static_assert(sizeof(bits) == sizeof(float));
            // Copying the bytes gets at the float's bit pattern without breaking the aliasing
            // rules.
            std::memcpy(&bits, &block[i], 4);
            put32(file_, bits);
        }
        bytes_ += uint64_t(n) * 4u;
        // Both sizes are 32-bit fields and the RIFF size is 38 larger than the data size, so the
        // limit keeps the larger one from wrapping. The count itself is 64-bit and can pass the
        // limit without overflow.
        if (bytes_ > 0xFFFFFFFFull - 38u)
            return ERR_FILE_BAD;
        return std::ferror(file_) ? ERR_FILE_BAD : RESULT_OK;
    }

    // The RIFF size leaves out its own first 8 bytes, so it is the data plus 46 - 8 = 38: 1000
    // stereo frames are 8000 data bytes and a RIFF size of 8038.
    Result finish()
    {
        if (!file_)
            return ERR_FILE_BAD;
        std::fseek(file_, 4, SEEK_SET);
        put32(file_, uint32_t(bytes_ + 38u));
        std::fseek(file_, 42, SEEK_SET);
        put32(file_, uint32_t(bytes_));
        bool bad = std::ferror(file_) != 0;
        // Closing flushes what is still buffered, so a full disk may show up only here. The error
        // flag has to be read before this, while the stream is open.
        bad |= std::fclose(file_) != 0;
        // Keeps the destructor from closing the file a second time.
        file_ = nullptr;
        return bad ? ERR_FILE_BAD : RESULT_OK;
    }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    int channels_ = 0;
    uint64_t bytes_ = 0;
};

} // namespace

int RunAudioEffect(const std::vector<std::string>& args)
{
    EffectRenderSettings settings;
    std::vector<EffectParameter> parameters;
    std::vector<std::string> files;
    // Negative until TYPE is read. The first bare argument must be that number; later ones are
    // file names.
    long long type = -1;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool option = a == "--param" || a == "--mask" || a == "--block" || a == "--tail";
        // Checked once for all four options, so the ++i in the branches below cannot run past the
        // end.
        if (option && i + 1 >= args.size())
            return usage("option " + a + " needs a value");
        if (a == "--param") {
            const std::string& v = args[++i];
            size_t eq = v.find('=');
            long long index = 0;
            double value = 0;
            // Splits at the first '=': "3=0.5" sets parameter 3 to 0.5. The index bounds only keep
            // the value within int; they do not tell whether the effect has such a parameter.
            if (eq == std::string::npos || !integer(v.substr(0, eq), -1000000, 1000000, &index) ||
                !real(v.substr(eq + 1), &value))
                return usage("--param needs INDEX=VALUE");
            parameters.push_back({int(index), float(value)});
        } else if (a == "--mask") {
            long long m = 0;
            if (!integer(args[++i], 0, 0xFFFF, &m))
                return usage("--mask needs a number from 0 to 0xFFFF");
            settings.speakerMask = uint32_t(m);
        } else if (a == "--block") {
            long long n = 0;
            if (!integer(args[++i], 1, 1 << 20, &n))
                return usage("--block needs a frame count from 1 to 1048576");
            settings.blockLength = uint32_t(n);
        } else if (a == "--tail") {
            double s = 0;
            // Written as !(s >= 0) so that NaN, which real lets through, is refused too.
            if (!real(args[++i], &s) || !(s >= 0) || s > 86400)
                return usage("--tail needs seconds from 0 to 86400");
            settings.tailSeconds = s;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option '" + a + "'");
        } else if (type < 0 && files.empty()) {
            if (!integer(a, 0, 1000000, &type))
                return usage("TYPE must be a DSP type number");
        } else {
            files.push_back(a);
        }
    }
    if (type < 0 || files.size() != 2)
        return usage("expected TYPE IN.wav OUT.wav");
    settings.type = int(type);
    // The settings only point into the vector, so this waits until parsing is over: a later
    // push_back could move the elements.
    settings.parameters = parameters.data();
    settings.parameterCount = int(parameters.size());

    FloatWavSink sink(files[1]);
    const char* stage = "effect";
    Result r = renderEffect(files[0].c_str(), settings, sink, &stage);
    if (r == RESULT_OK)
        r = sink.finish();
    if (r != RESULT_OK) {
        // The stage tells whose name to print: "IN" stands for the input file, "output" for the
        // output file, and any other text is printed as it is.
        std::string what = std::string(stage) == "IN" ? files[0] : std::string(stage) == "output" ? files[1] : stage;
        std::fprintf(stderr, "vossik-tool audio effect: %s: %s (%d)\n", what.c_str(), resultText(r), int(r));
        return 1;
    }
    return 0;
}
