// vossik-tool audio: renders a WAV file through the audio engine's non-real-time WAV writer.
#include "ToolCommand.h"
#include "AudioEffectCommand.h"

#include "audio/api/Sono.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace SONO;

// Plays one WAV file through the SONO mixer into another WAV, or passes the arguments on to the
// effect renderer. Run picks the subcommand, parse fills a RenderOptions, and render sets up the
// system, starts one channel and calls update until the wanted time is covered. The output type
// and rate are set before init, and volume, pan and frequency while the channel is still paused,
// so they hold from the first mixed block. A failure at any step ends as one line on stderr and
// exit code 1.
const char* resultText(Result r)
{
    switch (int(r)) {
    case 15: return "unsupported format conversion";
    case 23: return "file not found or not creatable";
    case 25: return "unsupported sound format";
    case 32: return "already initialised";
    case 37: return "invalid parameter";
    case 44: return "not enough memory";
    case 68: return "output plugin missing";
    case 79: return "too many channels";
    default: return "audio engine error";
    }
}

int fail(Result r, const std::string& what)
{
    std::fprintf(stderr, "vossik-tool audio render: %s: %s (%d)\n", what.c_str(), resultText(r), int(r));
    return 1;
}

int usage(const std::string& why)
{
    std::fprintf(stderr, "vossik-tool audio render: %s\n", why.c_str());
    return 1;
}

// strtod stops at the first character it cannot use, so a non-zero *end refuses text such as
// "1.5x". The finite test refuses "inf", "nan" and overflowing input such as "1e999". On failure
// *out keeps its old value; ranges are checked later in parse.
bool number(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// A value of -1 in seconds, frequency or rate means the option was not given: render then takes
// the length from the sound, leaves the channel's frequency alone and keeps the system's own rate.
struct RenderOptions {
    std::string in, out;
    double seconds = -1, volume = 1, pan = 0, frequency = -1, rate = -1;
};

bool parse(const std::vector<std::string>& args, RenderOptions& o, std::string& error)
{
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The pointer also tells whether the argument is a known option: null sends it on to the
        // tests below. A repeated option overwrites the earlier value.
        double* target = a == "--seconds" ? &o.seconds
                         : a == "--volume" ? &o.volume
                         : a == "--pan" ? &o.pan
                         : a == "--frequency" ? &o.frequency
                         : a == "--rate"      ? &o.rate
                                              : nullptr;
        if (target) {
            if (i + 1 >= args.size() || !number(args[i + 1], target)) {
                error = "option " + a + " needs a number";
                return false;
            }
            // Steps over the value, so the -0.5 of "--pan -0.5" never reaches the unknown-option
            // test.
            ++i;
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option '" + a + "'";
            return false;
        } else {
            // A lone "-" also lands here and counts as a file name, since the option test needs
            // more than one character.
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        error = "expected IN.wav OUT.wav";
        return false;
    }
    // The -1 defaults must pass here. The rate has to be a whole number because render casts it to
    // int: 44100 is taken, 44100.5 is refused.
    if (o.seconds == 0 || o.seconds < -1 || o.seconds > 86400 || o.volume < 0 || o.volume > 1 || o.pan < -1 ||
        o.pan > 1 || (o.frequency != -1 && (o.frequency <= 0 || o.frequency > 1e6)) ||
        (o.rate != -1 && (o.rate < 8000 || o.rate > 192000 || o.rate != std::floor(o.rate)))) {
        error = "option value out of range";
        return false;
    }
    o.in = files[0];
    o.out = files[1];
    return true;
}

int render(const RenderOptions& o)
{
    System* sys = nullptr;
    Result r = System_Create(&sys);
    if (r != RESULT_OK)
        return fail(r, "create");
    // Declared only once the system exists, so the pointer is valid, and every return from here on
    // releases the system.
    struct Release {
        System* s;
        ~Release() { s->release(); }
    } releaseAtEnd{sys};
    if ((r = sys->setOutput(OUTPUT_WAVWRITER_NRT)) != RESULT_OK)
        return fail(r, "output");
    if (o.rate > 0) {
        // Only the rate changes: an output channel count given here would select raw speakers,
        // which play each input channel on its own output (a mono sound on the left alone).
        int format = 0, inputs = 0, resampler = 0;
        sys->getSoftwareFormat(nullptr, &format, nullptr, &inputs, &resampler, nullptr);
        if ((r = sys->setSoftwareFormat(int(o.rate), format, 0, inputs, resampler)) != RESULT_OK)
            return fail(r, "rate");
    }
    // The output path travels in init's last parameter, which is not const, hence the cast. A
    // failure is therefore reported under the output name.
    if ((r = sys->init(8, 0, const_cast<char*>(o.out.c_str()))) != RESULT_OK)
        return fail(r, o.out);
    // A sound with more channels than the mixer takes is refused here (too many channels).
    Sound* sound = nullptr;
    if ((r = sys->createSound(o.in.c_str(), 0x40 | 0x4000, nullptr, &sound)) != RESULT_OK) // exact lengths
        return fail(r, o.in);
    Channel channel;
    // Starts paused (third argument), so no block is mixed before the settings below are applied.
    if ((r = sys->playSound(-1, sound, true, &channel)) != RESULT_OK)
        return fail(r, o.in);
    channel.setVolume(float(o.volume));
    channel.setPan(float(o.pan));
    if (o.frequency > 0)
        channel.setFrequency(float(o.frequency));
    if ((r = channel.setPaused(false)) != RESULT_OK)
        return fail(r, o.in);
    uint32_t block = 1024;
    sys->getDSPBufferSize(&block, nullptr);
    int rate = 0;
    // The rate is read back from the system because o.rate is still -1 when the option was not
    // given.
    sys->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    double seconds = o.seconds;
    if (seconds < 0) {
        uint32_t frames = 0;
        float frequency = 0;
        sound->getLength(&frames, TIMEUNIT_PCM);
        if (frames == 0xFFFFFFFFu) // an unmeasured stream would render for ever
            return usage("length unknown: give --seconds");
        sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
        // A sound without a rate has no length in time; the codecs refuse such files, this is
        // the last guard against rendering without end.
        if (!(frequency >= 1.0f) || !std::isfinite(frequency))
            return usage("the sound has no sample rate: give --seconds");
        // Length in time at the sound's default rate: 88200 frames at 44100 Hz give 2 seconds.
        seconds = double(frames) / double(frequency);
    }
    // One update stands for one mixer block, and a partial block is rounded up so the end is not
    // cut: 2 s at 48000 Hz in blocks of 1024 is 93.75, so 94 updates.
    const uint64_t updates = uint64_t(std::ceil(seconds * rate / double(block)));
    for (uint64_t i = 0; i < updates; ++i)
        if ((r = sys->update()) != RESULT_OK)
            return fail(r, "update");
    return 0;
}

int Run(const std::vector<std::string>& args)
{
    // The effect command gets the whole list, since it also starts reading at index 1, behind the
    // subcommand.
    if (!args.empty() && args[0] == "effect")
        return RunAudioEffect(args);
    if (args.empty() || args[0] != "render")
        return usage("expected the subcommand 'render' or 'effect'");
    RenderOptions o;
    std::string error;
    if (!parse(args, o, error))
        return usage(error);
    return render(o);
}

TOOLCOMMAND g_audioCommand("audio",
                           "render IN.wav OUT.wav [--seconds S] [--volume V] [--pan P] [--frequency F] [--rate R] | effect TYPE "
                           "IN.wav OUT.wav [--param INDEX=VALUE]... [--mask M] [--block N] [--tail S]",
                           Run);

} // namespace
