// The shared core of the tracker-module codecs: the song in memory, its voices on software channels
// of a network of its own, the tick clock, waveforms, periods, and the music-channel and position
// calls.
#include "audio/codec/music/MusicSong.h"
#include "platform/Assert.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/file/File.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/core/sounds/SoundFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace SONO {

// Amiga periods of the notes, 12 a octave over 12 octaves (the period of C is 1712 in the fourth
// row); a note's frequency is the Amiga clock over its period.
const uint16_t MusicSong::kPeriodTable[kPeriods] = {
    54784, 51712, 48768, 46080, 43392, 40960, 38656, 36480, 34432, 32512, 30720, 28992,
    27392, 25856, 24384, 23040, 21696, 20480, 19328, 18240, 17216, 16256, 15360, 14496,
    13696, 12928, 12192, 11520, 10848, 10240, 9664,  9120,  8608,  8128,  7680,  7248,
    6848,  6464,  6096,  5760,  5424,  5120,  4832,  4560,  4304,  4064,  3840,  3624,
    3424,  3232,  3048,  2880,  2712,  2560,  2416,  2280,  2152,  2032,  1920,  1812,
    1712,  1616,  1524,  1440,  1356,  1280,  1208,  1140,  1076,  1016,  960,   906,
    856,   808,   762,   720,   678,   640,   604,   570,   538,   508,   480,   453,
    428,   404,   381,   360,   339,   320,   302,   285,   269,   254,   240,   226,
    214,   202,   190,   180,   170,   160,   151,   143,   135,   127,   120,   113,
    107,   101,   95,    90,    85,    80,    75,    71,    67,    63,    60,    56,
    53,    50,    47,    45,    42,    40,    37,    35,    33,    31,    30,    28,
    26,    25,    23,    22,    21,    20,    18,    17,    16,    15,    15,    14,
};

// Half a sine cycle in 32 steps, 0..255: the classic vibrato and tremolo table (the sign comes
// from the position's half).
const uint8_t MusicSong::kSineTable[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                           224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                           212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// One period of 64 x sin(2 pi i / 256), rounded.
const int8_t MusicSong::kFineSineTable[256] = {
    0,   2,   3,   5,   6,   8,   9,   11,  12,  14,  16,  17,  19,  20,  22,  23,
    24,  26,  27,  29,  30,  32,  33,  34,  36,  37,  38,  39,  41,  42,  43,  44,
    45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  56,  57,  58,  59,
    59,  60,  60,  61,  61,  62,  62,  62,  63,  63,  63,  64,  64,  64,  64,  64,
    64,  64,  64,  64,  64,  64,  63,  63,  63,  62,  62,  62,  61,  61,  60,  60,
    59,  59,  58,  57,  56,  56,  55,  54,  53,  52,  51,  50,  49,  48,  47,  46,
    45,  44,  43,  42,  41,  39,  38,  37,  36,  34,  33,  32,  30,  29,  27,  26,
    24,  23,  22,  20,  19,  17,  16,  14,  12,  11,  9,   8,   6,   5,   3,   2,
    0,   -2,  -3,  -5,  -6,  -8,  -9,  -11, -12, -14, -16, -17, -19, -20, -22, -23,
    -24, -26, -27, -29, -30, -32, -33, -34, -36, -37, -38, -39, -41, -42, -43, -44,
    -45, -46, -47, -48, -49, -50, -51, -52, -53, -54, -55, -56, -56, -57, -58, -59,
    -59, -60, -60, -61, -61, -62, -62, -62, -63, -63, -63, -64, -64, -64, -64, -64,
    -64, -64, -64, -64, -64, -64, -63, -63, -63, -62, -62, -62, -61, -61, -60, -60,
    -59, -59, -58, -57, -56, -56, -55, -54, -53, -52, -51, -50, -49, -48, -47, -46,
    -45, -44, -43, -42, -41, -39, -38, -37, -36, -34, -33, -32, -30, -29, -27, -26,
    -24, -23, -22, -20, -19, -17, -16, -14, -12, -11, -9,  -8,  -6,  -5,  -3,  -2,
};

namespace {

// The C-5 frequency of each finetune (0-7 up, 8-15 down by eighths of a semitone).
const uint32_t kAmigaFinetunes[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                      7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

// Measuring stops at either bound whatever the song does: 2^20 ticks (about 5.8 hours at tempo
// 125) or 2^16 rows (every row of 256 orders of 256 rows once). Pattern loops that keep
// clearing each other's visited rows end where their jumps repeat; loops nested in several
// channels that never repeat (16 rounds of each of six loops are 16^6 rows) end at the bound,
// which at one tick a row the rows reach first: each row walks every channel of the song.
constexpr int kMaxMeasuredTicks = 1 << 20;
constexpr int kMaxMeasuredRows = 1 << 16;

// Samples per channel in a byte count of the wave format.
// Formats 6-8 are packed ADPCM kinds: 14 samples in 8 bytes, 64 in 36, 28 in 16.
uint32_t bytesToFrames(uint32_t bytes, int format, int channels)
{
    uint64_t samples;
    switch (format) {
    case 1: samples = bytes; break;
    case 2: samples = bytes / 2; break;
    case 3: samples = bytes / 3; break;
    case 4:
    case 5: samples = bytes / 4; break;
    case 6: samples = uint64_t(bytes) * 14 / 8; break;
    case 7: samples = uint64_t(bytes) * 64 / 36; break;
    case 8: samples = uint64_t(bytes) * 28 / 16; break;
    default: samples = bytes; break;
    }
    return channels > 0 ? uint32_t(samples / uint32_t(channels)) : 0;
}

} // namespace

MusicVirtualChannel* MusicChannel::voice() const
{
    return voices.next != &voices ? static_cast<MusicVirtualChannel*>(voices.next) : nullptr;
}

bool MusicVirtualChannel::cleanUp()
{
    bool playing = false;
    if (channel.voices[0]) {
        channel.voices[0]->updateStream();
        channel.isPlaying(&playing);
    }
    if (playing)
        return false;
    if (song)
        song->dropFilter(this);
    if (channel.voices[0])
        channel.stopEx(STOP_DROP_CALLBACK); // gives the real channel back to the pool
    noteControl = 0;
    removeNode();
    inUse = false;
    VSK_ASSERT(!song || song->checkVoices(), "a channel's voice list is broken after a voice left it");
    return true;
}

// ---- tables ----

int MusicSong::periodAt(int index) { return kPeriodTable[std::clamp(index, 0, kPeriods - 1)]; }

uint32_t MusicSong::amigaFrequency(int finetune)
{
    const int f = finetune & 0xFF;
    return f < 16 ? kAmigaFinetunes[f] : 8363;
}

namespace {
// While a song is measured on this thread its draws come from a copy of the shared seed, so the
// measure leaves the engine's generator where it found it.
thread_local uint32_t* tMeasureSeed = nullptr;
} // namespace

// A random byte from the engine's shared generator.
int MusicSong::randomByte()
{
    if (tMeasureSeed) {
        *tMeasureSeed = Globals::nextRandomSeed(*tMeasureSeed);
        return int((*tMeasureSeed >> 16) & 0xFF);
    }
    return int((Globals::nextRandomSeed(gGlobal->takeRandomSeeds(1)) >> 16) & 0xFF);
}

int MusicSong::waveformValue(int waveform, int p)
{
    switch (waveform & 3) {
    case 0: return kSineTable[p & 31];
    case 1: return p < 0 ? 255 - (p & 31) * 8 : (p & 31) * 8;
    case 2: return 255;
    default: return randomByte();
    }
}

// ---- shared operations ----

Result MusicSong::getLength(uint32_t* length, uint32_t unit) const
{
    if (!length)
        return ERR_INVALID_PARAM;
    if (unit == TIMEUNIT_MODORDER)
        *length = uint32_t(numOrders);
    else if (unit == TIMEUNIT_MODPATTERN)
        *length = uint32_t(numPatterns);
    else if (unit == TIMEUNIT_MODROW) {
        const MusicPattern* p = const_cast<MusicSong*>(this)->patternAtOrder(order);
        *length = p ? uint32_t(p->rows) : 0;
    }
    return RESULT_OK;
}

Result MusicSong::getPosition(uint32_t* position, uint32_t unit) const
{
    if (!position)
        return ERR_INVALID_PARAM;
    if (unit == TIMEUNIT_MODORDER)
        *position = uint32_t(order);
    else if (unit == TIMEUNIT_MODPATTERN)
        *position = order >= 0 && order < numOrders ? orders[order] : 0;
    else if (unit == TIMEUNIT_MODROW)
        *position = uint32_t(row);
    return RESULT_OK;
}

// The music-channel calls: a channel's user volume (0..1) scales every note it plays.
Result MusicSong::getMusicNumChannels(int* count) const
{
    if (!count)
        return ERR_INVALID_PARAM;
    *count = numChannels;
    return RESULT_OK;
}

Result MusicSong::setMusicChannelVolume(int index, float volume)
{
    if (index < 0 || index >= numChannels || !(volume >= 0.0f && volume <= 1.0f))
        return ERR_INVALID_PARAM;
    channels[index].userVolume = volume;
    return RESULT_OK;
}

Result MusicSong::getMusicChannelVolume(int index, float* volume) const
{
    if (index < 0 || index >= numChannels || !volume)
        return ERR_INVALID_PARAM;
    *volume = channels[index].userVolume;
    return RESULT_OK;
}

// A speed multiplier scales the tempo's ticks a second.
Result MusicSong::setMusicSpeed(float multiplier)
{
    speedMultiplier = multiplier;
    setBPM(tempo);
    return RESULT_OK;
}

Result MusicSong::getMusicSpeed(float* multiplier) const
{
    if (!multiplier)
        return ERR_INVALID_PARAM;
    *multiplier = speedMultiplier;
    return RESULT_OK;
}

Result MusicSong::getAmigaFrequency(int finetune, MusicSample* sample) const
{
    if (!sample)
        return ERR_INVALID_PARAM;
    sample->middleC = amigaFrequency(finetune);
    return RESULT_OK;
}

// Tempo t gives 2t/5 ticks a second (125 is 50 Hz), times the speed multiplier; samplesPerTick
// at the song's rate follows.
void MusicSong::setBPM(int t)
{
    if (t < 1)
        t = 1;
    tempo = t;
    const float ticksPerSecond = float(double(t + t) / 5.0) * speedMultiplier;
    if (ticksPerSecond >= 0.01f)
        samplesPerTick = int(float(waveFormat.frequency) / ticksPerSecond);
}

// ---- lifecycle ----

// Makes voice index a fresh virtual voice of the song, with a channel owned by the song (not in
// the system's lists).
void MusicSong::resetVoice(MusicVirtualChannel& v, int index)
{
    v.removeNode();
    v.~MusicVirtualChannel();
    new (&v) MusicVirtualChannel;
    v.channel.~ChannelI();
    new (&v.channel) ChannelI(index, system);
    v.channel.flags |= ChannelI::FLAG_MUSIC_OWNED;
    v.index = index;
    v.song = this;
}

// Starts the song from its start: speed, tempo and volume at their defaults, every channel and
// voice reset (user volumes kept unless opening), visited rows forgotten.
Result MusicSong::play(bool fromOpen)
{
    stop();
    globalVolume = defaultGlobalVolume;
    speed = defaultSpeed;
    row = order = nextRow = nextOrder = 0;
    samplesLeft = tick = patternDelay = patternDelay2 = 0;
    rendered = 0;
    finished = false;
    if (fromOpen)
        readCounter = 1;
    group.volume = group.effectiveVolume = 1.0f;
    group.paused = false;
    if (visited)
        std::memset(visited, 0, size_t(std::max(numOrders, 1)) * 256);
    loopJumpCount = 0;
    setBPM(defaultTempo);
    for (int i = 0; i < numChannels; ++i) {
        MusicChannel& c = channels[i];
        const float keep = fromOpen ? 1.0f : c.userVolume;
        c.~MusicChannel();
        new (&c) MusicChannel;
        c.userVolume = keep;
        c.pan = defaultPans[i];
        c.volume = defaultVolumes[i];
        c.index = i;
        c.song = this;
    }
    for (int i = 0; i < numVoices; ++i)
        resetVoice(voices[i], i);
    playing = true;
    return RESULT_OK;
}

// Stops every voice of every channel at once; the song is finished until play.
void MusicSong::stop()
{
    playing = false;
    finished = true;
    for (int i = 0; i < numChannels && channels; ++i) {
        MusicChannel& c = channels[i];
        while (MusicVirtualChannel* v = c.voice()) {
            dropFilter(v);
            v->channel.stopEx(STOP_DROP_CALLBACK);
            v->channel.voices[0] = nullptr;
            v->cleanUp();
        }
    }
    VSK_ASSERT(checkVoices(), "a channel's voice list is broken after the song stopped");
}

bool MusicSong::checkVoices(const char** reason) const
{
    auto fail = [reason](const char* text) {
        if (reason)
            *reason = text;
        return false;
    };
    int listed = 0;
    for (int i = 0; i < numChannels && channels; ++i) {
        const MusicChannel& c = channels[i];
        int n = 0;
        if (!c.voices.checkList(numVoices, &n))
            return fail("a channel's voice list's links disagree or run past the song's voices");
        for (const LinkedListNode* p = c.voices.next; p != &c.voices; p = p->next) {
            const auto* v = static_cast<const MusicVirtualChannel*>(p);
            if (v < voices || v >= voices + numVoices || !v->inUse || v->owner != &c)
                return fail("a channel's voice list holds a voice that is not one of its own in use");
        }
        listed += n;
    }
    return listed <= numVoices ? true : fail("the channels list more voices than the song has");
}

// A free voice for a new note on a channel, first in its list; when every voice is taken the note
// goes to a dummy voice that plays nothing.
Result MusicSong::spawnNewVirtualChannel(MusicChannel* channel, MusicSample* sample, MusicVirtualChannel** out)
{
    for (int i = 0; i < numVoices; ++i) {
        MusicVirtualChannel& v = voices[i];
        if (v.inUse)
            continue;
        v.inUse = true;
        v.removeNode();
        v.addAfter(&channel->voices); // the newest voice comes first
        v.owner = channel;
        VSK_ASSERT(checkVoices(), "a channel's voice list is broken after a voice joined it");
        v.sample = sample;
        v.noteControl = 0;
        v.volumeDelta = v.periodDelta = v.panDelta = 0;
        v.direction = 1;
        v.background = v.keyOff = v.fading = false;
        for (MusicEnvelopeState& e : v.envelopes)
            e = MusicEnvelopeState{};
        v.envelopes[0].value = 64 << 16;
        v.envelopes[0].current = 64;
        v.envelopes[1].value = 128 << 16;
        v.envelopes[1].current = 128;
        v.fadeVolume = 1024;
        v.autoVibratoPosition = v.autoVibratoSweep = 0;
        v.wantFilter = false;
        v.targetGroup = nullptr;
        if (out)
            *out = &v;
        return RESULT_OK;
    }
    dummy.owner = channel;
    if (out)
        *out = &dummy;
    return ERR_INTERNAL;
}

// Starts a voice's sample on a real channel of the song's pool. Each voice owns two pool channels
// and alternates between them, so the old note's channel can be stopped while the new one starts.
// A voice that wants the filter gets its low-pass inserted before its head.
Result MusicSong::playSound(MusicSample* sample, MusicVirtualChannel* voice)
{
    if (!voice || voice->index < 0 || voice->index >= numVoices)
        return ERR_INVALID_PARAM;
    ChannelI& c = voice->channel;
    if (!sample || !sample->sound) { // an empty or missing sample: the note is silence
        if (c.voices[0])
            c.stopEx(STOP_DROP_CALLBACK);
        return RESULT_OK;
    }
    ChannelReal* real = nullptr;
    int found = 0;
    const int poolIndex = voice->index + (voice->half ? numVoices : 0);
    Result r = pool.allocateChannel(&real, poolIndex, 1, &found);
    if (r != RESULT_OK)
        return r;
    voice->half = !voice->half;
    dropFilter(voice);
    voice->poolIndex = poolIndex;
    // The old half stops outright: nothing here ramps it out, and a silent looping voice
    // would be mixed for ever.
    if (c.voices[0] && c.voices[0] != real) {
        c.setVolume(0.0f);
        c.stopEx(STOP_DROP_CALLBACK);
    }
    c.voices[0] = real;
    c.voiceCount = 1;
    ChannelGroupI* into = voice->targetGroup ? voice->targetGroup : &group;
    if (c.channelGroup != into) {
        if (c.channelGroup)
            c.channelGroup->removeChannel(&c);
        into->addChannel(&c);
    }
    c.speakerMode = SPEAKERMODE_STEREO_LINEAR;
    if ((r = c.play(sample->sound, true, false, false)) != RESULT_OK) {
        c.stopEx(STOP_DROP_CALLBACK);
        return r;
    }
    if (voice->sampleOffset) {
        c.setPosition(voice->sampleOffset, TIMEUNIT_PCM);
        voice->sampleOffset = 0;
    }
    if (filters && voice->wantFilter && filters[poolIndex]) {
        // The low-pass goes between the voice's head and what feeds it.
        DSPI* head = nullptr;
        system->flushDSPConnectionRequests(true);
        if (real->getDSPHead(&head) == RESULT_OK && head) {
            filters[poolIndex]->reset();
            head->insertInputBetweenQueued(filters[poolIndex], 0, false, nullptr);
        }
    }
    c.setPaused(false);
    return system->flushDSPConnectionRequests(true);
}

void MusicSong::applyVoice(MusicVirtualChannel* v, float volume)
{
    if (!v || v == &dummy) {
        if (v)
            v->noteControl = 0;
        return;
    }
    if (v->periodDelta == -v->period)
        v->noteControl &= ~MusicVirtualChannel::NOTE_FREQUENCY;
    ChannelI& c = v->channel;
    // A trigger moves the voice to its other pool channel, which still holds what it played
    // last: the voice's level, pan and pitch go with it whatever this tick changed (a retrigger
    // keeps the note's pitch, a note on a tremolo row starts at its own level).
    const bool moved = (v->noteControl & MusicVirtualChannel::NOTE_TRIGGER) && playSound(v->sample, v) == RESULT_OK &&
                       c.voices[0]; // a failed start leaves the voice silent
    if ((v->noteControl & MusicVirtualChannel::NOTE_VOLUME) || moved)
        c.setVolume(volume * (v->owner ? v->owner->userVolume : 1.0f));
    if ((v->noteControl & MusicVirtualChannel::NOTE_PAN) || moved)
        c.setPan(panOf(*v));
    if ((v->noteControl & MusicVirtualChannel::NOTE_FREQUENCY) || (moved && v->period + v->periodDelta != 0))
        c.setFrequency(frequencyOf(*v));
    if (v->noteControl & MusicVirtualChannel::NOTE_STOP) {
        dropFilter(v);
        c.stopEx(STOP_DROP_CALLBACK);
        system->flushDSPConnectionRequests(true);
        v->sampleOffset = 0;
    }
}

float MusicSong::panOf(const MusicVirtualChannel& v) const
{
    return float(v.pan - 128) * panSeparation / panDivisor;
}

// Linear periods (XM and IT): 768 a octave, 4608 at 8363 Hz; Amiga periods: the clock over the
// period.
float MusicSong::frequencyOf(const MusicVirtualChannel& v) const
{
    const int p = std::max(v.period + v.periodDelta, 1);
    if (linearPeriods)
        return float(int64_t(8363.0 * std::exp2(double(4608 - p) / 768.0)));
    return float(double(kAmigaClock) / double(p));
}

void MusicSong::dropFilter(MusicVirtualChannel* v)
{
    if (!filters || !v || v->poolIndex < 0 || v->poolIndex >= 2 * numVoices || !filters[v->poolIndex])
        return;
    DSPI* f = filters[v->poolIndex];
    if (!f->hasFlag(DSPI::FLAG_INSERTED) && f->numInputs() == 0 && f->numOutputs() == 0)
        return;
    // Requests already queued may still name the unit: they go first.
    system->flushDSPConnectionRequests(true);
    CriticalSectionLock requests(system->connectionLock());
    CriticalSectionLock mixer(system->mixerLock());
    f->removeInternal();
}

Result MusicSong::createSampleSound(uint32_t mode, CreateSoundInfo* info, SoundI** sound, const void* data)
{
    Result r = system->createSound(data, mode, info, sound);
    if (r != RESULT_OK)
        return r;
    CriticalSectionLock lock(gGlobal->soundGroupLock); // the system's sound list is walked under it
    (*sound)->removeNode();
    return RESULT_OK;
}

MusicSample* MusicSong::sampleOf(int instrument)
{
    if (instrument < 1 || instrument > numSamples || !samples)
        return &silentSample;
    return &samples[instrument - 1];
}

MusicPattern* MusicSong::patternAtOrder(int o)
{
    if (o < 0 || o >= numOrders || orders[o] >= allocatedPatterns || !patterns)
        return nullptr;
    return &patterns[orders[o]];
}

bool MusicSong::markVisited()
{
    if (!visited || order < 0 || order >= numOrders || row < 0 || row > 255)
        return false;
    uint8_t& mark = visited[size_t(order) * 256 + size_t(row)];
    const bool seen = mark != 0;
    mark = 1;
    return seen;
}

void MusicSong::clearVisited(int fromRow)
{
    if (order < 0 || order >= numOrders)
        return;
    for (int r = std::max(fromRow, 0); r <= row && r < 256; ++r) {
        const size_t at = size_t(order) * 256 + size_t(r);
        if (visited)
            visited[at] = 0;
        if (seekMarks)
            seekMarks[at] = 0;
    }
    ++loopClears;
}

int MusicSong::periodFor(int note, uint32_t middleC)
{
    const int p = periodAt(note + 11);
    return middleC ? int(int64_t(p) * 8363 / int64_t(middleC)) : p;
}

int MusicSong::retrigVolume(int vol, int type, bool thirds)
{
    switch (type) {
    case 1: vol -= 1; break;
    case 2: vol -= 2; break;
    case 3: vol -= 4; break;
    case 4: vol -= 8; break;
    case 5: vol -= 16; break;
    case 6: vol = thirds ? vol * 2 / 3 : 0; break;
    case 7: vol /= 2; break;
    case 9: vol += 1; break;
    case 10: vol += 2; break;
    case 11: vol += 4; break;
    case 12: vol += 8; break;
    case 13: vol += 16; break;
    case 14:
        if (thirds)
            vol = vol * 3 / 2;
        break;
    case 15: vol *= 2; break;
    default: break;
    }
    return std::clamp(vol, 0, 64);
}

void MusicSong::portamento(MusicVirtualChannel* v, const MusicChannel& c)
{
    const int step = 4 * c.portaSpeed;
    if (v->period < c.portaTarget)
        v->period = std::min(v->period + step, c.portaTarget);
    else if (v->period > c.portaTarget)
        v->period = std::max(v->period - step, c.portaTarget);
    v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
}

// Vibrato: the period swings by depth times the waveform (fine vibrato four times smaller).
void MusicSong::vibrato(MusicVirtualChannel* v, MusicChannel& c, bool fine)
{
    const int p = c.vibratoPosition;
    const int w = waveformValue(c.waveforms & 3, p);
    int delta = c.vibratoDepth * w / 128;
    if (!fine)
        delta *= 4;
    v->periodDelta = p < 0 ? -delta : delta;
    c.vibratoPosition += c.vibratoSpeed;
    if (c.vibratoPosition > 31)
        c.vibratoPosition -= 64;
    v->noteControl |= MusicVirtualChannel::NOTE_FREQUENCY;
}

// Volume slide: up x or down y a tick (one of the two nibbles is 0).
void MusicSong::volumeSlide(MusicVirtualChannel* v, int parameter)
{
    const int x = parameter >> 4, y = parameter & 15;
    if (y == 0)
        v->volume += x;
    else if (x == 0)
        v->volume -= y;
    v->volume = std::clamp(v->volume, 0, 64);
    v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
}

// Tremolo: the volume swings by depth times the waveform, kept within 0..64.
void MusicSong::tremolo(MusicVirtualChannel* v, MusicChannel& c, bool randomWave)
{
    const int p = c.tremoloPosition;
    int wave = (c.waveforms >> 4) & 3;
    if (wave == 3 && !randomWave)
        wave = 0;
    const int w = waveformValue(wave, p);
    int delta = c.tremoloDepth * w / 64;
    if (p >= 0)
        delta = std::min(delta, 64 - v->volume);
    else
        delta = -std::min(delta, v->volume);
    v->volumeDelta = delta;
    c.tremoloPosition += c.tremoloSpeed;
    if (c.tremoloPosition > 31)
        c.tremoloPosition -= 64;
    v->noteControl |= MusicVirtualChannel::NOTE_VOLUME;
}

// y = 0 marks the loop start; otherwise the counter runs down from y, and while it is not
// 0 the song goes back to the start with the rows in between unvisited again.
void MusicSong::patternLoop(MusicChannel& c, int y)
{
    if (y == 0) {
        c.loopRow = row;
        return;
    }
    if (c.loopCount == 0)
        c.loopCount = y;
    else
        --c.loopCount;
    if (c.loopCount != 0) {
        nextRow = c.loopRow;
        nextOrder = order;
        clearVisited(c.loopRow);
        if (visited && repeatsLoopJump())
            finished = true;
    }
}

// The way on from a row depends only on the position and the loop rows and counters of every
// channel: a jump back taken before from the same state is the start of a circle that loops
// that clear each other's visited rows run for ever. The song ends there, as a song that comes
// back to a row it played ends.
bool MusicSong::repeatsLoopJump()
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    auto add = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    add(uint32_t(order));
    add(uint32_t(row));
    for (int i = 0; i < numChannels; ++i) {
        add(uint32_t(channels[i].loopRow));
        add(uint32_t(channels[i].loopCount));
    }
    const int kept = std::min(loopJumpCount, kLoopJumps);
    for (int i = 0; i < kept; ++i)
        if (loopJumps[i] == h)
            return true;
    loopJumps[loopJumpCount++ % kLoopJumps] = h;
    return false;
}

MusicVirtualChannel* MusicSong::voiceOf(MusicChannel& c)
{
    MusicVirtualChannel* v = c.voice();
    if (v && v->channel.voices[0] && v->cleanUp())
        v = nullptr;
    if (!v) {
        dummy.owner = &c;
        return &dummy;
    }
    return v;
}

MusicVirtualChannel* MusicSong::spawn(MusicChannel& c, MusicSample* s)
{
    MusicVirtualChannel* v = nullptr;
    spawnNewVirtualChannel(&c, s, &v);
    return v;
}

const MusicNote* MusicSong::cellsOfRow()
{
    const MusicPattern* p = patternAtOrder(order);
    if (!p || !p->cells || row < 0 || row >= p->rows)
        return nullptr;
    return p->cells + size_t(row) * size_t(numChannels);
}

void MusicSong::update(bool audible)
{
    if (tick == 0) {
        if (finished && !loopSong) {
            stop();
            return;
        }
        if (nextOrder >= 0)
            order = nextOrder;
        if (nextRow >= 0)
            row = nextRow;
        nextOrder = nextRow = -1;
        if (order >= numOrders) { // nothing left to play
            finished = true;
            stop();
            return;
        }
        const MusicPattern* p = patternAtOrder(order);
        const int rows = p ? p->rows : 64;
        if (row >= rows)
            row = 0;
        if (markVisited()) {
            finished = true;
            if (!loopSong) {
                stop();
                return;
            }
        }
        processRow(audible);
        if (nextRow < 0 && nextOrder < 0) {
            nextRow = row + 1;
            nextOrder = order;
            if (nextRow >= rows) {
                nextRow = 0;
                nextOrder = order + 1 >= numOrders ? restartOrder : order + 1;
            }
        }
    } else if (audible) {
        processTick();
    }
    if (speed == 0) {
        finished = true;
    } else if (++tick >= speed + patternDelay) {
        tick = 0;
        patternDelay = 0;
    }
    rendered += uint32_t(samplesPerTick);
}

// Finds the song's length by running it silently until it ends (or comes round to a row it
// played), tick by tick, and adding up the samples of each tick.
Result MusicSong::measure()
{
    waveFormat.lengthPcm = 0;
    uint32_t seed = gGlobal->randomSeed.load();
    tMeasureSeed = &seed;
    play(false);
    uint64_t length = 0;
    int rows = 0;
    for (int ticks = 0; ticks < kMaxMeasuredTicks && playing; ++ticks) {
        if (tick == 0 && ++rows > kMaxMeasuredRows)
            break;
        update(false);
        if (finished)
            break;
        length += uint64_t(samplesPerTick);
        // With the shared update a silent tick after the row's first only counts itself (the row's
        // speed is set, and not 0, or the song has finished): the rest of the row is counted at
        // once, as as many passes of this loop would, within the same bound.
        if (silentTicksOnlyCount() && tick > 0) {
            const int n = std::min(speed + patternDelay - tick, kMaxMeasuredTicks - 1 - ticks);
            tick += n;
            if (tick >= speed + patternDelay) {
                tick = 0;
                patternDelay = 0;
            }
            rendered += uint32_t(n) * uint32_t(samplesPerTick);
            length += uint64_t(n) * uint64_t(samplesPerTick);
            ticks += n;
        }
    }
    stop();
    tMeasureSeed = nullptr;
    waveFormat.lengthPcm = uint32_t(std::min<uint64_t>(length, 0xFFFFFFFEu));
    waveFormat.lengthBytes = uint32_t(std::min<uint64_t>(length * 8, 0xFFFFFFFEu));
    return RESULT_OK;
}

Result MusicSong::read(void* buffer, uint32_t bytes, uint32_t* written)
{
    // Renders the song into float stereo: whenever a tick's samples run out the song advances a tick,
    // then the song's network is pulled, in pieces of at most one DSP block, under the mixer lock.
    // The song's units borrow the system's buffers, so each pull's block is copied out at once.
    if (written)
        *written = bytes;
    uint32_t want = bytesToFrames(bytes, waveFormat.format, waveFormat.channels);
    float* out = static_cast<float*>(buffer);
    // The whole request is reported as read, so what a stopped (or stopping) song does not
    // render is silence: a stream copies the reported bytes as they are.
    if (!playing || speedMultiplier == 0.0f) {
        if (out)
            std::memset(out, 0, size_t(want) * 2 * sizeof(float));
        return RESULT_OK;
    }
    uint32_t block = 0;
    system->getDSPBufferSize(&block, nullptr);
    if (!block)
        block = 1024;
    while (want > 0) {
        if (samplesLeft <= 0) {
            update(true);
            if (!playing) {
                if (out)
                    std::memset(out, 0, size_t(want) * 2 * sizeof(float));
                break;
            }
            samplesLeft = std::max(samplesPerTick, 1);
        }
        const uint32_t n = std::min(uint32_t(samplesLeft), want);
        if (out) {
            for (uint32_t done = 0; done < n;) {
                uint32_t len = std::min(n - done, block);
                float* mixed = nullptr;
                int count = 0;
                {
                    CriticalSectionLock lock(system->mixerLock());
                    if (target->readInternal(&mixed, &count, &len, SPEAKERMODE_STEREO_LINEAR, 2, readCounter) != RESULT_OK)
                        mixed = nullptr;
                    target->lastTick = readCounter;
                    ++readCounter;
                    if (len == 0)
                        len = std::min(n - done, block);
                    float* o = out + size_t(done) * 2;
                    if (mixed && count == 2)
                        std::memcpy(o, mixed, sizeof(float) * len * 2);
                    else if (mixed && count == 1)
                        for (uint32_t i = 0; i < len; ++i)
                            o[2 * i] = o[2 * i + 1] = mixed[i];
                    else
                        std::memset(o, 0, sizeof(float) * len * 2);
                }
                done += len;
            }
            out += size_t(n) * 2;
        }
        samplesLeft -= int(n);
        want -= n;
    }
    return RESULT_OK;
}

// Seeks by order (TIMEUNIT_MODORDER, from the order's start) or by sample, running the song silently to
// the sample; a target behind the current place plays the song from its start again.
Result MusicSong::setPosition(uint32_t position, uint32_t unit)
{
    if (unit == TIMEUNIT_MODORDER) {
        play(false);
        order = nextOrder = int(std::min<uint32_t>(position, 255));
        return RESULT_OK;
    }
    if (unit != TIMEUNIT_PCM)
        return ERR_FORMAT;
    if (position == rendered)
        return RESULT_OK;
    const bool restarted = position < rendered;
    if (restarted)
        play(false);
    // Each row start of this seek is marked with the rendered total it began at. Once a row has
    // come round twice in the same span with the same speed, tempo and global volume, the song
    // repeats, and whole repeats are skipped rather than played: a target hours past the song's
    // end costs three passes at most. (A first pass may differ from the next: a speed set late in the
    // song carries over.) Pattern loops clear the marks they jump back over, as they do the
    // visited rows.
    if (seekMarks)
        std::memset(seekMarks, 0, size_t(std::max(numOrders, 1)) * 256 * sizeof(uint32_t));
    struct Repeat {
        int order = -1, row = -1;
        uint32_t period = 0;
        int speed = 0, tempo = 0, globalVolume = 0;
        bool operator==(const Repeat&) const = default;
    } last;
    bool skipped = false;
    // The total stops short of wrapping: a target in the last tick of the range lands before it.
    while (playing && rendered < position && samplesPerTick > 0 && rendered <= 0xFFFFFFFFu - uint32_t(samplesPerTick)) {
        const bool rowStart = tick == 0;
        const uint32_t began = rendered, clears = loopClears;
        update(true);
        if (!playing || !rowStart || skipped || !seekMarks || clears != loopClears || order < 0 ||
            order >= numOrders || row < 0 || row > 255)
            continue; // a row that jumped back in a pattern loop stays unmarked
        uint32_t& mark = seekMarks[size_t(order) * 256 + size_t(row)];
        const uint32_t previous = mark;
        mark = began + 1;
        if (previous == 0)
            continue;
        if (last.order >= 0 && (last.order != order || last.row != row))
            continue; // watching the first row that came round
        const Repeat now{order, row, began - (previous - 1), speed, tempo, globalVolume};
        if (now == last && now.period > 0 && rendered < position) {
            rendered += (position - rendered) / now.period * now.period;
            skipped = true;
        }
        last = now;
    }
    if (restarted) {
        const bool wasPlaying = playing, wasFinished = finished;
        stop();
        playing = wasPlaying;
        finished = wasFinished;
    }
    return RESULT_OK;
}

Result MusicSong::finishOpen(const char* targetName, uint32_t mode)
{
    // Sets the song up after its file was read: the float stereo wave format at the system's rate,
    // the target unit its voices mix into, the voices and their pool of software channels (two per
    // voice), the network of filters, and the seek marks. With an accurate length the song is
    // measured first. The song then starts.
    SONO_strncpy(waveFormat.name, name, 255);
    waveFormat.format = FORMAT_PCMFLOAT;
    waveFormat.channels = 2;
    waveFormat.frequency = system->sampleRate();
    waveFormat.lengthPcm = 0xFFFFFFFFu;
    waveFormat.lengthBytes = 0xFFFFFFFFu;
    waveFormat.blockAlign = 8;
    waveFormat.mode = MODE_2D | MODE_SOFTWARE;
    codec->state.waveFormat = &waveFormat;
    codec->state.numSubsounds = 0;

    DSPDescription d;
    SONO_strncpy(d.name, targetName, 31);
    d.version = 0x10100;
    Result r = system->createDSP(&d, &target);
    if (r != RESULT_OK)
        return r;
    target->setFlag(DSPI::FLAG_ACTIVE, true);
    // The song's units borrow the system's per-depth buffers, as units under the sound card
    // do: read only under the mixer lock, they never overlap the system's own mix, and a
    // voice reconnected at each note takes no buffer of its own.
    if ((r = target->updateTreeLevel(0)) != RESULT_OK)
        return r;
    group.system = system;
    group.dspTarget = target;

    numVoices = voiceLimit > 0 ? voiceLimit : numChannels;
    voices = static_cast<MusicVirtualChannel*>(SONO_CALLOC(sizeof(MusicVirtualChannel) * size_t(std::max(numVoices, 1))));
    if (!voices)
        return ERR_MEMORY;
    for (int i = 0; i < numVoices; ++i)
        new (&voices[i]) MusicVirtualChannel;
    const int poolSize = poolPerVoice * numVoices;
    if ((r = pool.init(system, nullptr, poolSize)) != RESULT_OK)
        return r;
    for (int i = 0; i < poolSize; ++i) {
        void* p = SONO_CALLOC(sizeof(ChannelSoftware));
        if (!p)
            return ERR_MEMORY;
        if ((r = pool.setChannel(i, new (p) ChannelSoftware)) != RESULT_OK)
            return r;
    }
    if ((r = buildNetwork()) != RESULT_OK)
        return r;
    seekMarks = static_cast<uint32_t*>(SONO_CALLOC(size_t(std::max(numOrders, 1)) * 256 * sizeof(uint32_t)));
    if (!seekMarks)
        return ERR_MEMORY;
    if (mode & (MODE_DECOMPRESS | MODE_ACCURATE_TIME)) {
        visited = static_cast<uint8_t*>(SONO_CALLOC(size_t(std::max(numOrders, 1)) * 256));
        if (!visited)
            return ERR_MEMORY;
        measure();
        // A song that ends before its first tick is heard measures 0 samples: a speed of 0, a jump
        // past the order list on its first row, no orders, or ticks too short for one sample. As a
        // sample it is an empty one; a stream, though, has nothing to fill its buffer with (the
        // buffer of a stream shorter than it is cut to the stream's length), so such a song is
        // refused as a stream with the format error, as an Ogg stream of no samples is.
        if ((mode & MODE_STREAM) && waveFormat.lengthPcm == 0)
            return ERR_FORMAT;
    }
    return play(true);
}

MusicSong::~MusicSong() = default;

void MusicSong::close()
{
    musicChannel.unlink();
    stop();
    if (voices) {
        for (int i = 0; i < numVoices; ++i)
            voices[i].~MusicVirtualChannel();
        SONO_FREE(voices);
        voices = nullptr;
    }
    dummy.channel.~ChannelI();
    new (&dummy.channel) ChannelI(0, nullptr);
    pool.release();
    if (target)
        target->release();
    target = nullptr;
    if (samples) {
        for (int i = 0; i < numSamples; ++i)
            if (samples[i].sound)
                samples[i].sound->release();
        SONO_FREE(samples);
        samples = nullptr;
    }
    if (patterns) {
        for (int i = 0; i < allocatedPatterns; ++i)
            if (patterns[i].cells)
                SONO_FREE(patterns[i].cells);
        SONO_FREE(patterns);
        patterns = nullptr;
    }
    if (channels) {
        for (int i = 0; i < numChannels; ++i)
            channels[i].~MusicChannel();
        SONO_FREE(channels);
        channels = nullptr;
    }
    if (visited)
        SONO_FREE(visited);
    visited = nullptr;
    if (seekMarks)
        SONO_FREE(seekMarks);
    seekMarks = nullptr;
}

// ---- the real channel of a song ----

// The real channel a song plays on: it renders nothing itself, but its updates run the song's
// codec, and its pause and volume act on the song's own channel group.
Result ChannelMusic::start()
{
    if (!song || !song->system)
        return ERR_INVALID_HANDLE;
    Result r = song->play(false);
    node.removeNode();
    node.data = static_cast<ChannelReal*>(this);
    node.addToTail(song->system->musicChannels());
    return r;
}

Result ChannelMusic::updateStream()
{
    if (!song || song->group.paused)
        return RESULT_OK;
    Codec* c = song->codec;
    return c && c->description.update ? c->description.update(&c->state) : RESULT_OK;
}

Result ChannelMusic::stop()
{
    unlink();
    if (song)
        song->stop();
    return ChannelReal::stop();
}

Result ChannelMusic::setPaused(bool paused)
{
    if (song) {
        song->group.paused = paused;
        for (int i = 0; i < song->numVoices; ++i)
            song->voices[i].channel.setPaused(paused);
    }
    return ChannelReal::setPaused(paused);
}

Result ChannelMusic::setVolume(float volume)
{
    if (song)
        song->group.setVolume(volume);
    return ChannelReal::setVolume(volume);
}

// ---- codec callbacks ----

namespace music {

// The codec callbacks: each forwards to the song in the codec's plugin data.
MusicSong* songOf(CodecState* s) { return s ? static_cast<MusicSong*>(s->pluginData) : nullptr; }

Result getLength(CodecState* s, uint32_t* length, uint32_t unit)
{
    MusicSong* song = songOf(s);
    return song ? song->getLength(length, unit) : ERR_INVALID_PARAM;
}

Result getPosition(CodecState* s, uint32_t* position, uint32_t unit)
{
    MusicSong* song = songOf(s);
    return song ? song->getPosition(position, unit) : ERR_INVALID_PARAM;
}

Result read(CodecState* s, void* buffer, uint32_t size, uint32_t* got)
{
    MusicSong* song = songOf(s);
    return song ? song->read(buffer, size, got) : ERR_INVALID_PARAM;
}

Result setPosition(CodecState* s, int, uint32_t position, uint32_t unit)
{
    MusicSong* song = songOf(s);
    return song ? song->setPosition(position, unit) : ERR_INVALID_PARAM;
}

// Closes and frees the song; the codec may then be opened again.
Result close(CodecState* s)
{
    MusicSong* song = songOf(s);
    if (!song)
        return RESULT_OK;
    song->close();
    song->~MusicSong();
    SONO_FREE(song);
    s->pluginData = nullptr;
    s->waveFormat = nullptr;
    return RESULT_OK;
}

Result getMusicNumChannels(CodecState* s, int* count)
{
    MusicSong* song = songOf(s);
    return song ? song->getMusicNumChannels(count) : ERR_INVALID_PARAM;
}

Result setMusicChannelVolume(CodecState* s, int channel, float volume)
{
    MusicSong* song = songOf(s);
    return song ? song->setMusicChannelVolume(channel, volume) : ERR_INVALID_PARAM;
}

Result getMusicChannelVolume(CodecState* s, int channel, float* volume)
{
    MusicSong* song = songOf(s);
    return song ? song->getMusicChannelVolume(channel, volume) : ERR_INVALID_PARAM;
}

Result setMusicSpeed(CodecState* s, float speed)
{
    MusicSong* song = songOf(s);
    return song ? song->setMusicSpeed(speed) : ERR_INVALID_PARAM;
}

Result getMusicSpeed(CodecState* s, float* speed)
{
    MusicSong* song = songOf(s);
    return song ? song->getMusicSpeed(speed) : ERR_INVALID_PARAM;
}

Result getHardwareMusicChannel(CodecState* s, ChannelReal** channel)
{
    MusicSong* song = songOf(s);
    if (!song || !channel)
        return ERR_INVALID_PARAM;
    song->musicChannel.unlink();
    song->musicChannel.~ChannelMusic();
    new (&song->musicChannel) ChannelMusic;
    song->musicChannel.system = song->system;
    song->musicChannel.song = song;
    *channel = &song->musicChannel;
    return RESULT_OK;
}

CodecDescription description(const char* name, int soundType, Result (*open)(CodecState*, uint32_t, CreateSoundInfo*))
{
    CodecDescription d;
    d.name = name;
    d.version = 0x10100;
    d.defaultAsStream = 1;
    d.timeUnits = TIMEUNIT_PCM | TIMEUNIT_MODORDER | TIMEUNIT_MODROW | TIMEUNIT_MODPATTERN;
    d.soundType = soundType;
    d.open = open;
    d.close = close;
    d.read = read;
    d.setPosition = setPosition;
    d.getLength = getLength;
    d.getPosition = getPosition;
    d.getMusicNumChannels = getMusicNumChannels;
    d.setMusicChannelVolume = setMusicChannelVolume;
    d.getMusicChannelVolume = getMusicChannelVolume;
    d.setMusicSpeed = setMusicSpeed;
    d.getMusicSpeed = getMusicSpeed;
    return d;
}

Scratch::Scratch(size_t bytes) : p(static_cast<uint8_t*>(SONO_CALLOC(bytes ? bytes : 1))) {}

Scratch::~Scratch()
{
    if (p)
        SONO_FREE(p);
}

uint32_t readSome(File* f, void* buffer, uint32_t bytes, Result* error)
{
    uint32_t got = 0;
    Result r = f->read(buffer, 1, bytes, &got);
    if (got < bytes) {
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, bytes - got);
        if (r == RESULT_OK)
            r = ERR_FILE_EOF;
    }
    if (r != RESULT_OK && error && *error == RESULT_OK)
        *error = r;
    return got;
}

} // namespace music

} // namespace SONO
