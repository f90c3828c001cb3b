// The MIDI codec: see CodecMIDI.h for the design. Every event and delta is read within its
// track's bytes: one that runs past them ends that track. Track chunks beyond the header's
// count are ignored.
#include "audio/codec/music/CodecMIDI.h"
#include "platform/Assert.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/FormatConverter.h"
#include "audio/file/File.h"
#include "audio/core/sounds/SoundFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>

namespace SONO {

namespace {

constexpr int kTagText = 9;
constexpr int kTagDataInteger = 1;
constexpr int kTagDataText = 3;
constexpr uint32_t kWaveNone = 0xFFFFFFFFu;
constexpr double kPi = std::numbers::pi;
constexpr int kScanStep = 10; // ticks per pre-scan step
constexpr uint32_t kScratchFrames = 1024;

// DLS sources, and the bits they take in an allowed-source set.
enum : uint16_t {
    SRC_NONE = 0,
    SRC_LFO = 1,
    SRC_VELOCITY = 2,
    SRC_KEY = 3,
    SRC_EG1 = 4,
    SRC_EG2 = 5,
    SRC_PITCH_WHEEL = 6,
    SRC_CC1 = 0x81,
    SRC_CC7 = 0x87,
    SRC_CC10 = 0x8A,
    SRC_CC11 = 0x8B,
};
enum : uint32_t {
    ALLOW_LFO = 1u << 1,
    ALLOW_EG2 = 1u << 5,
    ALLOW_PLAIN = 0x7CD, // none, velocity, key, pitch wheel and the four controllers
};
// DLS destinations.
enum : uint16_t {
    DST_ATTENUATION = 1,
    DST_PITCH = 3,
    DST_LFO_FREQUENCY = 0x104,
    DST_LFO_DELAY = 0x105,
    DST_EG1_ATTACK = 0x206,
    DST_EG1_DECAY = 0x207,
    DST_EG1_RELEASE = 0x209,
    DST_EG1_SUSTAIN = 0x20A,
    DST_EG2_ATTACK = 0x30A,
    DST_EG2_DECAY = 0x30B,
    DST_EG2_RELEASE = 0x30D,
    DST_EG2_SUSTAIN = 0x30E,
};
constexpr uint16_t kTransformNone = 0, kTransformConcave = 1;
// The sustain value that stands for silence (-96 dB, 0 for EG2); any other value is a level.
constexpr int32_t kSustainSentinel = 0x8000000;
constexpr float kMinRelease = 50.0f;

struct TextMeta {
    uint8_t type;
    const char* name;
};
const TextMeta kTexts[] = {{1, "Text"},       {2, "Copyright"},  {3, "Track %d Name"}, {4, "Instrument"},
                           {5, "Lyric"},      {6, "Marker"},     {7, "Cue Point"},     {8, "Patch Name"},
                           {9, "Port Name"},  {0x7F, "Proprietory Data"}};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

float gTimeTable[128];
float gLevelTable[193];
const bool gTablesMade = [] {
    for (int i = 0; i < 128; ++i)
        gTimeTable[i] = float(1000.0 * std::exp2(double(i) / 8.258 - 10.0));
    for (int k = 0; k < 193; ++k) {
        const double v = std::pow(10.0, -double(k) / 40.0);
        gLevelTable[k] = v < 0.00005 ? 0.0f : float(std::round(v * 10000.0) / 10000.0);
    }
    return true;
}();

// ---- the process-wide collection list ----

} // namespace

struct DlsEntry {
    char name[256];
    SoundI* sound;
    int uses;
    DlsEntry* next;
};

namespace {

std::mutex gDlsLock; // opens and closes only
DlsEntry* gDlsList = nullptr;

// The collection file for an open: the create info's, else the system folders under windir.
bool collectionName(const CreateSoundInfo* info, char* out, size_t room)
{
    if (info && info->dlsName && info->dlsName[0]) {
        SONO_strncpy(out, info->dlsName, int(room) - 1);
        out[room - 1] = 0;
        return true;
    }
    const char* windir = std::getenv("windir");
    if (!windir)
        return false;
    for (const char* tail : {"/system32/drivers/gm.dls", "/system32/drivers/etc/gm.dls"}) {
        std::snprintf(out, room, "%s%s", windir, tail);
        if (std::FILE* f = std::fopen(out, "rb")) {
            std::fclose(f);
            return true;
        }
    }
    return false;
}

// Takes the sound out of the system's list: the MIDI sound frees it, so a system released with
// the MIDI sound open does not free it first.
void leaveSoundList(SoundI* s)
{
    CriticalSectionLock lock(gGlobal->soundGroupLock);
    s->removeNode();
}

// Opens a DLS collection once per name and system and shares it between songs, counting its
// users; a collection that cannot be found is a missing resource.
Result acquireCollection(SystemI* system, const char* name, DlsEntry** out)
{
    std::lock_guard<std::mutex> lock(gDlsLock);
    for (DlsEntry* e = gDlsList; e; e = e->next)
        if (std::strcmp(e->name, name) == 0 && e->sound->system == system) {
            ++e->uses;
            *out = e;
            return RESULT_OK;
        }
    SoundI* sound = nullptr;
    Result r = system->createSoundInternal(name, MODE_2D | MODE_SOFTWARE | MODE_LOOP_OFF, nullptr, &sound, nullptr, true);
    if (r == ERR_FILE_NOTFOUND)
        return ERR_PLUGIN_RESOURCE;
    if (r != RESULT_OK)
        return r;
    leaveSoundList(sound);
    if (!dlsCollectionOf(sound->codec)) { // opened, but by another codec
        sound->release();
        return ERR_PLUGIN_RESOURCE;
    }
    auto* e = static_cast<DlsEntry*>(SONO_CALLOC(sizeof(DlsEntry)));
    if (!e) {
        sound->release();
        return ERR_MEMORY;
    }
    SONO_strncpy(e->name, name, 255);
    e->sound = sound;
    e->uses = 1;
    e->next = gDlsList;
    gDlsList = e;
    *out = e;
    return RESULT_OK;
}

// The last user closes the collection and frees its entry.
void releaseCollection(DlsEntry* entry)
{
    std::lock_guard<std::mutex> lock(gDlsLock);
    if (--entry->uses > 0)
        return;
    for (DlsEntry** p = &gDlsList; *p; p = &(*p)->next)
        if (*p == entry) {
            *p = entry->next;
            break;
        }
    entry->sound->release();
    SONO_FREE(entry);
}

// A variable-length number of at most 4 bytes; false when it runs past the track.
bool readVariable(MidiTrack& t, uint32_t* value)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (t.position >= t.length)
            return false;
        const uint8_t b = t.data[t.position++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    *value = v;
    return true;
}

CodecMIDI* midiOf(CodecState* s) { return static_cast<CodecMIDI*>(music::songOf(s)); }

} // namespace

int midiCollectionUses(const char* name)
{
    std::lock_guard<std::mutex> lock(gDlsLock);
    for (DlsEntry* e = gDlsList; e; e = e->next)
        if (std::strcmp(e->name, name) == 0)
            return e->uses;
    return 0;
}

// ---- tables ----

float CodecMIDI::timeTable(int index) { return gTimeTable[std::clamp(index, 0, 127)]; }
float CodecMIDI::levelTable(int index) { return gLevelTable[std::clamp(index, 0, 192)]; }

float CodecMIDI::timeOf(int32_t value)
{
    if (uint32_t(value) == 0x80000000u)
        return 0.0f;
    double index = (double(value) / 78643200.0 + 10.0) * 8.533334;
    index = std::clamp(index, 0.0, 127.0);
    return gTimeTable[int(index)];
}

float CodecMIDI::levelOf(float db)
{
    const double k = std::trunc(-2.0 * double(db));
    return gLevelTable[int(std::clamp(k, 0.0, 192.0))];
}

// ---- timing ----

void CodecMIDI::computeTiming()
{
    if (!(speedMultiplier > 0.0f) || division <= 0 || waveFormat.frequency <= 0)
        return; // a stopped song keeps its update size
    const double realMsPerTick = double(tempo) / double(speedMultiplier) / double(division) / 1000.0;
    msPerTick = double(tempo) / double(division) / 1000.0;
    const double exact = std::round(realMsPerTick / 1000.0 * double(waveFormat.frequency));
    // At most about 350 s an update, whatever tempo and speed ask: positions stay in 32 bits.
    const int perTick = int(std::clamp(exact, 1.0, double(1 << 24)));
    if (perTick < kMinUpdate) {
        samplesPerUpdate = kMinUpdate;
        ticksPerUpdate = double(kMinUpdate) / double(perTick);
    } else {
        samplesPerUpdate = perTick;
        ticksPerUpdate = 1.0;
    }
    msPerUpdate = realMsPerTick * ticksPerUpdate;
    samplesPerTick = samplesPerUpdate;
}

// A speed multiplier for the song's tempo; negative or not-finite values are refused.
Result CodecMIDI::setSpeed(float speed)
{
    if (!(speed >= 0.0f) || !std::isfinite(speed))
        return ERR_INVALID_PARAM;
    speedMultiplier = speed;
    computeTiming();
    return RESULT_OK;
}

int CodecMIDI::channelsInUse() const
{
    int n = 0;
    for (const MidiChannel& c : midiChannels)
        n += c.track != nullptr;
    return n;
}

MidiChannel* CodecMIDI::channelInUse(int index)
{
    for (MidiChannel& c : midiChannels)
        if (c.track && index-- == 0)
            return &c;
    return nullptr;
}

// ---- reset and updates ----

void CodecMIDI::resetSequencer(bool beforePrescan)
{
    for (int i = 0; i < trackCount; ++i) {
        MidiTrack& t = tracks[i];
        t.position = 0;
        t.nextTime = 0.0;
        t.finished = t.length == 0;
        t.deltaRead = false;
        t.runningStatus = 0;
    }
    for (int i = 0; i < numVoices && midiVoices; ++i)
        endVoice(midiVoices[i]);
    for (int i = 0; i < kChannels; ++i) {
        MidiChannel& c = midiChannels[i];
        c.voices.initNode();
        c.rpn = -1;
        c.number = i + 1;
        c.bank = i == kDrumChannel ? kDrumBank : 0;
        c.program = 0;
        c.pan = 64;
        c.volume = 100;
        c.expression = 127;
        c.bendRange = 512;
        // A replay starts from the file's own state: bend, pedal and modulation too.
        c.bend = 0;
        c.pedal = false;
        c.modulation = 0;
        if (beforePrescan) {
            c.userVolume = 1.0f;
            c.track = nullptr;
        }
    }
    tickClock = 0.0;
    elapsedMs = 0.0;
    rendered = 0;
    samplesLeft = 0;
    speedMultiplier = 1.0f;
    tempo = 500000; // the tempo of the file's start, not of where it was left
    computeTiming();
}

// Every voice ends before the base class renews them, then the tracks start over.
Result CodecMIDI::play(bool fromOpen)
{
    for (int i = 0; i < numVoices && midiVoices; ++i)
        endVoice(midiVoices[i]); // before the base renews the voices' channels
    Result r = MusicSong::play(fromOpen);
    resetSequencer(false);
    return r;
}

// One update: the tracks' events due by now, then each voice's envelopes, LFO and levels, with
// the update's time added to their clocks.
void CodecMIDI::update(bool)
{
    runEvents();
    for (MidiChannel& c : midiChannels) {
        for (LinkedListNode* n = c.voices.next; n != &c.voices;) {
            LinkedListNode* next = n->next; // the voice may end and leave the list
            MidiVoice& m = midiOf(*static_cast<MusicVirtualChannel*>(n));
            updateVoice(m);
            if (m.channel) {
                m.eg1.time += float(msPerUpdate);
                m.eg2.time += float(msPerUpdate);
                m.lfo.time += float(msPerUpdate);
            }
            n = next;
        }
    }
    tickClock += ticksPerUpdate;
    rendered += uint32_t(samplesPerUpdate);
}

// ---- events ----

void CodecMIDI::runEvents()
{
    for (int i = 0; i < trackCount; ++i)
        runTrack(tracks[i]);
}

// Runs every event of the track that is due by the tick clock:
//   1. the next event's delta time read (the track waits when it lies ahead);
//   2. its status: a data byte runs on the last status, or is skipped without one;
//   3. channel messages with their one or two data bytes (channelMessage);
//   4. system exclusive messages skipped by their length; other system messages end the track;
//   5. meta events (metaEvent); a track that runs short of bytes ends.
void CodecMIDI::runTrack(MidiTrack& t)
{
    while (!t.finished && tickClock >= t.nextTime) {
        // The delta time is read once; the track then waits until it is due.
        if (!t.deltaRead) {
            uint32_t delta = 0;
            if (!readVariable(t, &delta)) {
                t.finished = true;
                return;
            }
            t.nextTime += double(delta);
            t.deltaRead = true;
            if (t.nextTime > tickClock)
                return;
        }
        // The event is due: read it.
        t.deltaRead = false;
        if (t.position >= t.length) {
            t.finished = true;
            return;
        }
        // A status byte of its own, or a data byte running on the last one.
        uint8_t status = t.data[t.position];
        if (status < 0x80) {
            if (!t.runningStatus) { // a data byte with no status to run on: skipped
                ++t.position;
                continue;
            }
            status = t.runningStatus;
        } else {
            ++t.position;
        }
        // Channel messages keep their status for data bytes that follow without one.
        if (status < 0xF0) {
            const int bytes = (status & 0xE0) == 0xC0 ? 1 : 2; // program change and channel pressure take one
            if (t.position + uint32_t(bytes) > t.length) {
                t.finished = true;
                return;
            }
            const uint8_t a = t.data[t.position] & 0x7F;
            const uint8_t b = bytes == 2 ? t.data[t.position + 1] & 0x7F : 0;
            t.position += uint32_t(bytes);
            t.runningStatus = status;
            channelMessage(t, status, a, b);
            continue;
        }
        uint32_t length = 0;
        // Sysex (0xF0 and 0xF7 packets): skipped by their variable length.
        if (status == 0xF0 || status == 0xF7) {
            if (!readVariable(t, &length) || length > t.length - t.position) {
                t.finished = true;
                return;
            }
            t.position += length;
            continue;
        }
        // Status 0xFF is a meta event in a file.
        if (status != 0xFF) { // system messages have no place in a file: their length is unknown
            t.finished = true;
            return;
        }
        if (t.position >= t.length) {
            t.finished = true;
            return;
        }
        // A meta event: type, variable length, body.
        const uint8_t type = t.data[t.position++];
        if (!readVariable(t, &length) || length > t.length - t.position) {
            t.finished = true;
            return;
        }
        // The body is handed over and the track moves past it.
        const uint8_t* body = t.data + t.position;
        t.position += length;
        metaEvent(t, type, body, length);
    }
}

// Meta events: 0x2F ends the track, 0x51 sets the tempo (microseconds a quarter note), 0x21
// the port; others are ignored.
void CodecMIDI::metaEvent(MidiTrack& t, uint8_t type, const uint8_t* data, uint32_t length)
{
    switch (type) {
    case 0x2F: t.finished = true; return;
    case 0x51:
        // Three bytes: microseconds per quarter note.
        if (length >= 3) {
            tempo = int(uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2]);
            computeTiming();
        }
        return;
    case 0x21:
        if (length >= 1)
            t.port = data[0];
        return;
    default: break;
    }
    if (!scanning)
        return;
    // While the file is scanned at open, text events become tags; a plain text also records its time.
    for (const TextMeta& m : kTexts) {
        if (m.type != type)
            continue;
        char name[64];
        std::snprintf(name, sizeof name, m.name, t.index);
        codec->addMetadata(kTagText, name, data, length, kTagDataText, false);
        if (type == 1) {
            const int ms = int(std::lround(elapsedMs));
            codec->addMetadata(kTagText, "Text (Time Ms)", &ms, sizeof ms, kTagDataInteger, false);
        }
        return;
    }
}

void CodecMIDI::channelMessage(MidiTrack& t, uint8_t status, uint8_t a, uint8_t b)
{
    // 1. The channel; a message also ties the channel to the track that sent it.
    MidiChannel& c = midiChannels[status & 0x0F];
    c.track = &t;
    const bool drums = (status & 0x0F) == kDrumChannel;
    // A bank the collection does not have for this program falls back to bank 0.
    auto bankFallback = [&] {
        if (c.bank == 0)
            return;
        for (uint32_t i = 0; i < dls->instrumentCount; ++i)
            if (dls->instruments[i].bank == c.bank && dls->instruments[i].program == uint32_t(c.program))
                return;
        c.bank = 0;
    };
    switch (status & 0xF0) {
    // Note off keeps its release velocity.
    case 0x80:
        c.releaseVelocity = b;
        noteOff(c, a);
        break;
    case 0x90: noteOn(c, a, b); break;
    case 0xA0: c.keyPressure = b; break;
    case 0xD0: c.channelPressure = a; break;
    case 0xC0:
        c.program = a;
        // On the drum channel a program the collection lacks falls back to the standard kit.
        if (drums) {
            bool found = false;
            for (uint32_t i = 0; i < dls->instrumentCount && !found; ++i)
                found = dls->instruments[i].bank == c.bank && dls->instruments[i].program == uint32_t(c.program);
            if (!found)
                c.program = 0;
        }
        break;
    // Pitch bend: 14 bits centred on 0.
    case 0xE0: c.bend = int(a) | (int(b) - 64) * 128; break;
    case 0xB0:
        switch (a) {
        case 0: // the drum channel keeps its drum bank
            // Bank select MSB: the high byte; a bank the collection lacks falls back to 0.
            if (!drums) {
                c.bank = uint32_t(b) * 256;
                bankFallback();
            }
            break;
        // Bank select LSB: the low byte of the bank.
        case 32:
            if (!drums) {
                c.bank |= b;
                bankFallback();
            }
            break;
        // Modulation, volume, pan, expression and the sustain pedal.
        case 1: c.modulation = b; break;
        case 7: c.volume = b; break;
        case 10: c.pan = b; break;
        case 11: c.expression = b; break;
        case 64: c.pedal = b != 0; break;
        // Controllers 101 and 100 choose the registered parameter that data entry sets.
        case 101: c.rpn = b * 256; break;
        case 100: c.rpn = (c.rpn < 0 ? 0 : c.rpn) | b; break;
        // Data entry MSB: for parameter 0 (pitch bend range) the range's high byte.
        case 6:
            if (c.rpn == 0)
                c.bendRange = b * 256;
            break;
        // Data entry LSB: the low byte of the bend range.
        case 38:
            if (c.rpn == 0)
                c.bendRange |= b;
            break;
        default: break;
        }
        break;
    default: break;
    }
}

Result CodecMIDI::findRegion(uint32_t bank, int program, int note, MidiNoteSource* out)
{
    *out = MidiNoteSource{};
    // The instrument of the bank and program.
    const DlsInstrument* in = nullptr;
    for (uint32_t i = 0; i < dls->instrumentCount && !in; ++i)
        if (dls->instruments[i].bank == bank && dls->instruments[i].program == uint32_t(program))
            in = &dls->instruments[i];
    if (!in || !in->regions || in->regionCount == 0)
        return ERR_FILE_BAD;
    // The region whose key range holds the note.
    const DlsRegion* g = nullptr;
    for (uint32_t r = 0; r < in->regionCount && !g; ++r)
        if (note >= in->regions[r].keyLow && note <= in->regions[r].keyHigh)
            g = &in->regions[r];
    if (!g)
        return ERR_FILE_BAD;
    const uint32_t w = g->tableIndex;
    // The region's own wave settings, else the wave's.
    if (g->waveSample.size) {
        out->unityNote = g->waveSample.unityNote;
        out->fineTune = g->waveSample.fineTune;
        out->gain = g->waveSample.gain;
    } else if (w < dls->waveCount) {
        out->unityNote = dls->waves[w].waveSample.unityNote;
        out->fineTune = dls->waves[w].waveSample.fineTune;
        out->gain = dls->waves[w].waveSample.gain;
    }
    if (w == kWaveNone || w >= dls->waveCount) // past the pool too: nothing to play
        return ERR_FILE_BAD;
    out->region = g;
    out->waveIndex = int(w);
    // While scanning, only the used waves are marked, so only they are loaded.
    if (scanning) {
        if (usedWaves)
            usedWaves[w] = 1;
    } else if (dlsSound->subsounds && int(w) < dlsSound->numSubsounds) {
        out->sample = dlsSound->subsounds[w];
    }
    out->articulation = in->articulation.count ? &in->articulation : &g->articulation;
    return RESULT_OK;
}

bool CodecMIDI::articulationValue(const DlsArticulation* a, uint16_t destination, uint32_t allowed,
                                  const MidiChannel& c, int velocity, int key, int32_t* value)
{
    if (!a || !a->blocks)
        return false;
    // The bit of the allowed mask that stands for a source.
    auto bitOf = [](uint16_t source) -> int {
        switch (source) {
        case SRC_CC1: return 7;
        case SRC_CC7: return 8;
        case SRC_CC10: return 9;
        case SRC_CC11: return 10;
        default: return source <= SRC_PITCH_WHEEL ? int(source) : -1;
        }
    };
    // A source's value as a fraction: velocity, key, or a controller when it acts as control.
    auto factor = [&](uint16_t what, bool control) -> double {
        switch (what) {
        case SRC_VELOCITY: return velocity / 128.0;
        case SRC_KEY: return key / 128.0;
        case SRC_CC1: return control ? c.modulation / 128.0 : 1.0;
        case SRC_CC7: return control ? c.volume / 128.0 : 1.0;
        case SRC_CC10: return control ? c.pan / 128.0 : 1.0;
        case SRC_CC11: return control ? c.expression / 128.0 : 1.0;
        default: return 1.0;
        }
    };
    bool found = false;
    int64_t sum = 0;
    // Blocks to this destination from an allowed source add their scaled value.
    for (uint32_t k = 0; k < a->count; ++k) {
        const DlsConnection& b = a->blocks[k];
        if (b.destination != destination)
            continue;
        const int bit = bitOf(b.source);
        if (bit >= 0 && !(allowed >> bit & 1))
            continue;
        found = true;
        // Concave transforms are not modelled: the block counts as found but adds nothing.
        if (b.transform == kTransformConcave)
            continue;
        sum += int64_t(std::trunc(double(b.scale) * factor(b.source, false) * factor(b.control, true)));
    }
    *value = int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
    return found;
}

// Sets a new voice's two envelopes and LFO from the region's articulation: each stage's default
// (a straight attack, full sustain) replaced by what the articulation gives.
void CodecMIDI::setupVoice(MidiVoice& m)
{
    const DlsArticulation* a = m.source.articulation;
    const MidiChannel& c = *m.channel;
    const int vel = m.velocity, key = m.note;
    int32_t v = 0;
    // Volume envelope: a straight attack from -96 dB to full, full sustain, decay and release
    // to -96 dB.
    m.eg1 = MidiEnvelope{};
    m.eg1.active = true;
    m.eg1.start[0] = -96.0f;
    m.eg1.end[0] = 0.0f;
    m.eg1.start[1] = 0.0f;
    m.eg1.end[1] = -96.0f;
    m.eg1.start[2] = 0.0f;
    m.eg1.end[2] = -96.0f;
    m.eg1.sustain = 0.0f;
    // Pitch envelope: off unless the articulation routes it to pitch.
    m.eg2 = MidiEnvelope{};
    m.eg2.end[0] = 1.0f;
    m.eg2.start[1] = 1.0f;
    m.eg2.sustain = 1.0f;
    m.eg2Depth = 0.0f;
    m.lfo = MidiLfo{};

    // The LFO: tremolo depth, vibrato depth in cents, frequency, and its delay.
    if (articulationValue(a, DST_ATTENUATION, ALLOW_LFO, c, vel, key, &v))
        m.lfo.tremolo = float(1.0 - std::pow(10.0, -(double(v) / 655360.0) / 20.0));
    if (articulationValue(a, DST_PITCH, ALLOW_LFO, c, vel, key, &v))
        m.lfo.vibrato = float(double(v) / 65536.0);
    if (articulationValue(a, DST_LFO_FREQUENCY, ALLOW_PLAIN, c, vel, key, &v))
        m.lfo.frequency = float(440.0 * std::exp2((double(v) / 65536.0 - 6900.0) / 1200.0));
    if (articulationValue(a, DST_LFO_DELAY, ALLOW_PLAIN, c, vel, key, &v))
        m.lfo.delay = timeOf(v);

    // A time counts only when a plain block (no source, control or transform) names it.
    auto plainTime = [&](uint16_t dst, uint32_t allowed, float* out) {
        bool plain = false;
        for (uint32_t k = 0; a && a->blocks && k < a->count && !plain; ++k)
            plain = a->blocks[k].destination == dst && a->blocks[k].source == SRC_NONE &&
                    a->blocks[k].control == SRC_NONE && a->blocks[k].transform == kTransformNone;
        if (plain && articulationValue(a, dst, allowed, c, vel, key, &v))
            *out = timeOf(v);
    };
    // Attack, decay and release of the volume envelope; sustain as a level in dB below full.
    plainTime(DST_EG1_ATTACK, ALLOW_PLAIN, &m.eg1.duration[0]);
    plainTime(DST_EG1_DECAY, ALLOW_PLAIN, &m.eg1.duration[1]);
    plainTime(DST_EG1_RELEASE, ALLOW_PLAIN, &m.eg1.duration[2]);
    if (articulationValue(a, DST_EG1_SUSTAIN, ALLOW_PLAIN, c, vel, key, &v))
        m.eg1.sustain = v == kSustainSentinel ? -96.0f : float((1.0 - double(v) / 65536000.0) * -96.0);

    // The pitch envelope exists only where the articulation routes it to pitch.
    if (articulationValue(a, DST_PITCH, ALLOW_EG2, c, vel, key, &v)) {
        m.eg2.active = true;
        m.eg2Depth = float(double(v) / 65536.0);
        plainTime(DST_EG2_ATTACK, ALLOW_PLAIN | ALLOW_EG2, &m.eg2.duration[0]);
        plainTime(DST_EG2_DECAY, ALLOW_PLAIN | ALLOW_EG2, &m.eg2.duration[1]);
        plainTime(DST_EG2_RELEASE, ALLOW_PLAIN | ALLOW_EG2, &m.eg2.duration[2]);
        if (articulationValue(a, DST_EG2_SUSTAIN, ALLOW_PLAIN | ALLOW_EG2, c, vel, key, &v))
            m.eg2.sustain = v == kSustainSentinel ? 0.0f : float(double(v) / 65536000.0);
    }
    // A release is never shorter than the least release, so a note never clicks off.
    m.eg1.duration[2] = std::max(m.eg1.duration[2], kMinRelease);
}

// A free voice, else one stolen: the quietest in its release, else the quietest of all.
MusicVirtualChannel* CodecMIDI::takeVoice()
{
    // A voice not in use is taken first.
    for (int i = 0; i < numVoices; ++i)
        if (!voices[i].inUse)
            return &voices[i];
    // Steal: the quietest voice in its release, else the quietest of all.
    MidiVoice* quietest[2] = {nullptr, nullptr};
    float lowest[2] = {9999.0f, 9999.0f};
    for (int i = 0; i < numVoices; ++i) {
        MidiVoice& m = midiVoices[i];
        float volume = 0.0f;
        if (voices[i].channel.voices[0])
            voices[i].channel.getVolume(&volume);
        // Pass 0 looks only at voices in their release; pass 1 at all of them.
        for (int pass = 0; pass < 2; ++pass)
            if ((pass == 1 || m.eg1.stage == MidiEnvelope::RELEASE) && volume < lowest[pass]) {
                lowest[pass] = volume;
                quietest[pass] = &m;
            }
    }
    MidiVoice* victim = quietest[0] ? quietest[0] : quietest[1];
    if (!victim)
        return nullptr;
    // The stolen voice ends at once and its slot is handed out again.
    const int index = int(victim - midiVoices);
    endVoice(*victim);
    return &voices[index];
}

// Gives a voice a real channel of the song's pool and starts its sample; false when the pool is
// empty (the voice stays silent).
bool CodecMIDI::startVoice(MusicVirtualChannel& v)
{
    MidiVoice& m = midiOf(v);
    ChannelReal* real = nullptr;
    int found = 0;
    if (pool.allocateChannel(&real, -1, 1, &found) != RESULT_OK || !found || !real) {
        std::fputs("ran out of SONO channels?????\n", stderr);
        return false;
    }
    // The channel front end gets the real voice as its only voice.
    ChannelI& c = v.channel;
    c.voices[0] = real;
    c.voiceCount = 1;
    // Every voice plays in the song's own channel group.
    if (c.channelGroup != &group) {
        if (c.channelGroup)
            c.channelGroup->removeChannel(&c);
        group.addChannel(&c);
    }
    // The sample starts paused; the voice's values are set before it is let go.
    c.speakerMode = SPEAKERMODE_STEREO_LINEAR;
    if (c.play(m.source.sample, true, false, false) != RESULT_OK) {
        c.stopEx(STOP_DROP_CALLBACK);
        c.voices[0] = nullptr;
        return false;
    }
    updateVoice(m);
    if (m.channel)
        c.setPaused(false);
    system->flushDSPConnectionRequests(true);
    return m.channel != nullptr;
}

// Releases the channel's voice of that key; the note then runs through its release. During the
// prescan no voice is touched.
void CodecMIDI::noteOff(MidiChannel& c, int key)
{
    if (scanning)
        return;
    for (LinkedListNode* n = c.voices.next; n != &c.voices; n = n->next) {
        MidiVoice& m = midiOf(*static_cast<MusicVirtualChannel*>(n));
        if (m.key == key) {
            m.key = -1;
            m.released = true;
            return;
        }
    }
}

// Starts a note: its region, the channel's velocity, any voice of the same key released and any of
// the same key group cut; a velocity of 0 is a note off.
void CodecMIDI::noteOn(MidiChannel& c, int key, int velocity)
{
    MidiNoteSource source;
    const Result found = findRegion(c.bank, c.program, key, &source);
    if (scanning || found != RESULT_OK || !source.sample)
        return;
    c.velocity = velocity;
    noteOff(c, key);
    if (velocity == 0)
        return;
    if (const int group = source.region->keyGroup)
        for (LinkedListNode* n = c.voices.next; n != &c.voices;) {
            LinkedListNode* next = n->next;
            MidiVoice& m = midiOf(*static_cast<MusicVirtualChannel*>(n));
            if (m.keyGroup == group)
                endVoice(m);
            n = next;
        }
    MusicVirtualChannel* v = takeVoice();
    if (!v)
        return;
    MidiVoice& m = midiOf(*v);
    v->inUse = true;
    v->removeNode();
    v->addToTail(c.voices);
    m.key = key;
    m.released = false;
    m.channel = &c;
    m.source = source;
    m.note = key;
    m.velocity = velocity;
    m.keyGroup = source.region->keyGroup;
    m.gainFactor = float(std::pow(10.0, double(source.gain) / 13107200.0));
    setupVoice(m);
    if (!startVoice(*v) && m.channel) {
        // Silent: the voice keeps its place, and its key, until its note ends.
        m.eg1.active = false;
    }
}

// Ends a voice at once and returns it and its real channel.
void CodecMIDI::endVoice(MidiVoice& m)
{
    VSK_ASSERT(&m >= midiVoices && &m < midiVoices + numVoices, "a voice ended that is not one of the song's");
    MusicVirtualChannel& v = voices[&m - midiVoices];
    if (v.channel.voices[0])
        v.channel.stopEx(STOP_DROP_CALLBACK);
    v.channel.voices[0] = nullptr;
    v.removeNode();
    v.inUse = false;
    m.key = -1;
    m.channel = nullptr;
    m.released = false;
    m.eg1.stage = MidiEnvelope::DONE;
}

// The envelope's level in dB at its time in the current stage; the decay never falls below the
// sustain level.
float CodecMIDI::envelopeLevel(const MidiEnvelope& e)
{
    if (e.stage > MidiEnvelope::RELEASE)
        return e.end[MidiEnvelope::RELEASE];
    const int s = e.stage;
    float level = e.duration[s] > 0.0f ? e.start[s] + (e.end[s] - e.start[s]) / e.duration[s] * e.time : e.start[s];
    if (s == MidiEnvelope::DECAY)
        level = std::max(level, e.sustain);
    return level;
}

void CodecMIDI::stepEnvelope(MidiEnvelope& e, bool held, bool volume)
{
    if (!held && e.stage < MidiEnvelope::RELEASE) {
        // A held sustain keeps its time at the stage's end between updates, and the update
        // adds to it: the level is taken at the end of the stage, not back at its start,
        // where a released note would jump to full level.
        const int s = e.stage;
        float level = e.start[s];
        if (e.duration[s] > 0.0f)
            level = e.start[s] + (e.end[s] - e.start[s]) / e.duration[s] * std::min(e.time, e.duration[s]);
        if (volume && s == MidiEnvelope::ATTACK)
            level = level > -96.0f ? float(20.0 * std::log10(1.0 + double(level) / 96.0)) : -96.0f;
        if (s == MidiEnvelope::DECAY)
            level = std::max(level, e.sustain);
        const float range = e.end[2] - e.start[2];
        e.stage = MidiEnvelope::RELEASE;
        e.time = range != 0.0f && e.duration[2] != 0.0f ? (level - e.start[2]) / (range / e.duration[2]) : 0.0f;
    }
    while (e.stage <= MidiEnvelope::RELEASE && e.duration[e.stage] <= e.time) {
        if (e.stage == MidiEnvelope::DECAY && held) {
            e.time = e.duration[1];
            break;
        }
        e.time -= e.duration[e.stage];
        ++e.stage;
    }
}

void CodecMIDI::updateVoice(MidiVoice& m)
{
    if (!m.channel)
        return;
    const MidiChannel& c = *m.channel;
    MusicVirtualChannel& v = voices[&m - midiVoices];
    ChannelI& ch = v.channel;
    if (!ch.voices[0]) { // a voice left silent by a full pool: it ends with its note
        if (m.released && !c.pedal)
            endVoice(m);
        return;
    }
    const bool held = !m.released || c.pedal;

    // Volume.
    MidiEnvelope& e1 = m.eg1;
    stepEnvelope(e1, held, true);
    if (e1.stage == MidiEnvelope::DONE) {
        endVoice(m);
        return;
    }
    const float level = envelopeLevel(e1);
    const float amplitude = e1.stage == MidiEnvelope::ATTACK ? 1.0f + level / 96.0f : levelOf(level);
    const bool lfoRunning = m.lfo.time >= m.lfo.delay;
    const double phase = 2.0 * kPi * double(m.lfo.frequency) * double(m.lfo.time - m.lfo.delay) / 1000.0;
    float tremolo = 1.0f;
    if (lfoRunning)
        tremolo = std::clamp(float(1.0 + double(m.lfo.tremolo) * std::sin(phase)), 0.0f, 1.0f);
    auto square = [](int x) { return float(x) / 127.0f * (float(x) / 127.0f); };
    const float volume = square(m.velocity) * square(c.volume) * square(c.expression) * amplitude * m.gainFactor * tremolo;
    if (e1.stage == MidiEnvelope::RELEASE && volume < 1.0f / 1024.0f) {
        endVoice(m);
        return;
    }
    ch.setVolume(volume * c.userVolume);
    bool playing = false;
    ch.isPlaying(&playing);
    if (!playing) {
        endVoice(m);
        return;
    }

    // Pitch.
    float eg2 = 0.0f;
    if (m.eg2.active) {
        stepEnvelope(m.eg2, held && m.eg2.sustain > 0.0f, false);
        if (m.eg2.stage == MidiEnvelope::DONE)
            m.eg2.active = false;
        else
            eg2 = envelopeLevel(m.eg2) * m.eg2Depth;
    }
    const double vibrato = lfoRunning ? double(m.lfo.vibrato) * std::sin(phase) : 0.0;
    const double cents = double(c.bendRange) / 256.0 * 100.0 * double(c.bend) / 8192.0 + eg2 +
                         12800.0 * m.note / 128.0 + m.source.fineTune - m.source.unityNote * 100.0 + vibrato;
    ch.setFrequency(float(double(m.source.sample->defaultFrequency) * std::exp2(cents / 1200.0)));

    // Pan.
    ch.setPan(float(c.pan) / 64.0f - 1.0f);
}

// ---- open ----

Result CodecMIDI::prescan()
{
    scanning = true;
    resetSequencer(true);
    for (;;) {
        runEvents();
        bool running = false;
        double next = 0.0;
        for (int i = 0; i < trackCount; ++i)
            if (!tracks[i].finished) {
                next = running ? std::min(next, tracks[i].nextTime) : tracks[i].nextTime;
                running = true;
            }
        if (!running)
            break;
        // Steps in which no event falls due are taken together: a delta of millions of ticks
        // costs one step, not a million.
        const double stepMs = kScanStep * (double(tempo) / double(division) / 1000.0);
        double steps = std::floor((next - tickClock) / kScanStep);
        if (steps < 1.0)
            steps = 1.0;
        tickClock += steps * kScanStep;
        elapsedMs += steps * stepMs;
    }
    scanning = false;
    const double samples = elapsedMs / 1000.0 * double(waveFormat.frequency);
    waveFormat.lengthPcm = uint32_t(std::clamp(samples, 0.0, double(0xFFFFFFFEu)));
    const int inUse = channelsInUse();
    return codec->addMetadata(kTagText, "Number of channels", &inUse, sizeof inUse, kTagDataInteger, false);
}

Result CodecMIDI::openMidi(uint32_t mode, CreateSoundInfo* info)
{
    // Header.
    File* f = codec->file;
    Result r = f->seek(0);
    if (r != RESULT_OK)
        return r;
    fileSize = codec->state.fileSize;
    uint8_t head[14];
    if ((r = f->readExact(head, 14)) != RESULT_OK)
        return r == ERR_FILE_EOF ? ERR_FORMAT : r;
    if (std::memcmp(head, "MThd", 4) != 0)
        return ERR_FORMAT;
    format = be16(head + 8);
    const int declaredTracks = be16(head + 10);
    division = be16(head + 12);
    if (division == 0 || (division & 0x8000))
        return ERR_FORMAT; // no ticks per quarter note to time by
    tempo = 500000;
    speedMultiplier = 1.0f;

    // Voices and the collection.
    voiceLimit = info && info->maxPolyphony > 0 ? info->maxPolyphony : kDefaultVoices;
    poolPerVoice = 1;
    char dlsName[256];
    if (!collectionName(info, dlsName, sizeof dlsName))
        return ERR_PLUGIN_RESOURCE;
    if ((r = acquireCollection(system, dlsName, &entry)) != RESULT_OK)
        return r;
    dlsSound = entry->sound;
    dls = dlsCollectionOf(dlsSound->codec);

    // Tracks, read whole; chunks past the declared count are ignored. A file of known size holds
    // at most one track chunk in each 8 bytes (a chunk's header alone takes 8): room is made for
    // no more, whatever the header declares (up to 65535).
    const bool sized = fileSize && fileSize != File::kUnknownLength;
    trackRoom = (sized ? int(std::min<uint64_t>(uint64_t(declaredTracks), fileSize / 8)) : declaredTracks) + 1;
    tracks = static_cast<MidiTrack*>(SONO_CALLOC(sizeof(MidiTrack) * size_t(trackRoom)));
    midiVoices = static_cast<MidiVoice*>(SONO_CALLOC(sizeof(MidiVoice) * size_t(voiceLimit)));
    if (!tracks || !midiVoices)
        return ERR_MEMORY;
    for (int i = 0; i < trackRoom; ++i)
        new (&tracks[i]) MidiTrack;
    for (int i = 0; i < voiceLimit; ++i)
        new (&midiVoices[i]) MidiVoice;
    uint64_t at = 8 + uint64_t(be32(head + 4));
    while (!sized || at + 8 <= fileSize) { // a whole chunk header must fit
        uint8_t chunk[8];
        if (f->seek(uint32_t(std::min<uint64_t>(at, 0xFFFFFFFFu))) != RESULT_OK || f->readExact(chunk, 8) != RESULT_OK)
            break;
        const uint32_t size = be32(chunk + 4);
        if (std::memcmp(chunk, "MTrk", 4) == 0 && trackCount < declaredTracks && trackCount + 1 < trackRoom) {
            const uint32_t room = sized ? uint32_t(std::min<uint64_t>(size, fileSize - (at + 8))) : size;
            MidiTrack& t = tracks[trackCount];
            t.data = static_cast<uint8_t*>(SONO_ALLOC(std::max<uint32_t>(room, 1)));
            if (!t.data)
                return ERR_MEMORY;
            uint32_t got = 0;
            r = f->read(t.data, 1, room, &got); // a track cut short by the file's end is kept
            if (r != RESULT_OK && r != ERR_FILE_EOF)
                return r;
            t.length = got;
            t.index = trackCount++;
        }
        at += 8 + uint64_t(size);
        if (!sized && at > 0xFFFFFFFFu)
            break;
    }

    // Output format.
    outputFormat = info && info->format ? info->format : (mode & MODE_SOFTWARE) ? FORMAT_PCMFLOAT : FORMAT_PCM16;
    if (outputFormat < FORMAT_PCM8 || outputFormat > FORMAT_PCMFLOAT)
        return ERR_FORMAT;
    waveFormat.frequency = system->sampleRate();
    computeTiming();

    // Pre-scan, then the waves it found.
    usedWaves = static_cast<uint8_t*>(SONO_CALLOC(std::max<uint32_t>(dls->waveCount, 1)));
    if (!usedWaves)
        return ERR_MEMORY;
    if ((r = prescan()) != RESULT_OK)
        return r;
    const uint32_t length = waveFormat.lengthPcm;
    for (uint32_t w = 0; w < dls->waveCount; ++w) {
        if (!usedWaves[w] || (dlsSound->subsounds && dlsSound->subsounds[w]))
            continue;
        if ((r = dlsSound->loadSubSound(int(w), MODE_2D | MODE_SOFTWARE | MODE_LOOP_OFF)) != RESULT_OK)
            return r;
        leaveSoundList(dlsSound->subsounds[w]);
    }
    SONO_FREE(usedWaves);
    usedWaves = nullptr;

    // The synthesizer: target unit, voices and pool from the song base.
    if (outputFormat != FORMAT_PCMFLOAT) {
        scratch = static_cast<float*>(SONO_ALLOC(sizeof(float) * 2 * kScratchFrames));
        if (!scratch)
            return ERR_MEMORY;
        scratchFrames = kScratchFrames;
    }
    if ((r = finishOpen("SONO MIDI Target Unit", mode & ~uint32_t(MODE_DECOMPRESS | MODE_ACCURATE_TIME))) != RESULT_OK)
        return r;
    waveFormat.format = outputFormat;
    waveFormat.blockAlign = 2 * formatBytes(outputFormat);
    waveFormat.lengthPcm = length;
    waveFormat.lengthBytes = fileSize;
    return RESULT_OK;
}

void CodecMIDI::closeMidi()
{
    for (int i = 0; i < numVoices && midiVoices; ++i)
        endVoice(midiVoices[i]);
    MusicSong::close();
    if (tracks) {
        for (int i = 0; i < trackRoom; ++i)
            if (tracks[i].data)
                SONO_FREE(tracks[i].data);
        SONO_FREE(tracks);
        tracks = nullptr;
    }
    if (midiVoices)
        SONO_FREE(midiVoices);
    midiVoices = nullptr;
    if (usedWaves)
        SONO_FREE(usedWaves);
    usedWaves = nullptr;
    if (scratch)
        SONO_FREE(scratch);
    scratch = nullptr;
    if (entry)
        releaseCollection(entry);
    entry = nullptr;
    dlsSound = nullptr;
    dls = nullptr;
}

// ---- codec callbacks ----

namespace {

Result midiOpen(CodecState* s, uint32_t mode, CreateSoundInfo* info)
{
    Codec* codec = Codec::fromState(s);
    codec->soundType = SOUND_TYPE_MIDI;
    if (!codec->file)
        return ERR_FORMAT;
    uint8_t magic[4] = {};
    Result r = codec->file->seek(0);
    if (r == RESULT_OK)
        r = codec->file->readExact(magic, 4);
    if (r != RESULT_OK || std::memcmp(magic, "MThd", 4) != 0)
        return r == RESULT_OK || r == ERR_FILE_EOF ? ERR_FORMAT : r;
    CodecMIDI* song = music::newSong<CodecMIDI>(s, codec);
    if (!song)
        return ERR_MEMORY;
    return song->openMidi(mode, info); // a failure is cleaned up by close
}

Result midiClose(CodecState* s)
{
    if (CodecMIDI* song = midiOf(s))
        song->closeMidi();
    return music::close(s);
}

Result midiRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    CodecMIDI* song = midiOf(s);
    if (!song)
        return ERR_INVALID_PARAM;
    if (buffer)
        std::memset(buffer, 0, size);
    if (song->outputFormat == FORMAT_PCMFLOAT || !buffer)
        return song->read(buffer, size, read);
    // Integer output: float frames through the scratch block, converted.
    const uint32_t frameBytes = 2 * uint32_t(formatBytes(song->outputFormat));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0; done + frameBytes <= size;) {
        const uint32_t frames = std::min((size - done) / frameBytes, song->scratchFrames);
        uint32_t got = 0;
        song->read(song->scratch, frames * frameBytes, &got); // the song counts frames in the output format
        convertFormat(out + done, song->outputFormat, song->scratch, FORMAT_PCMFLOAT, frames * 2);
        done += frames * frameBytes;
    }
    if (read)
        *read = size;
    return RESULT_OK;
}

Result midiSetPosition(CodecState* s, int, uint32_t position, uint32_t unit)
{
    CodecMIDI* song = midiOf(s);
    if (!song)
        return ERR_INVALID_PARAM;
    if (unit != TIMEUNIT_PCM)
        return ERR_FORMAT;
    return song->setPosition(position, unit);
}

Result midiGetChannels(CodecState* s, int* count)
{
    CodecMIDI* song = midiOf(s);
    if (!song || !count)
        return ERR_INVALID_PARAM;
    *count = song->channelsInUse();
    return RESULT_OK;
}

Result midiSetChannelVolume(CodecState* s, int index, float volume)
{
    CodecMIDI* song = midiOf(s);
    if (!song || index < 0 || index >= CodecMIDI::kChannels || !(volume >= 0.0f && volume <= 1.0f))
        return ERR_INVALID_PARAM;
    if (MidiChannel* c = song->channelInUse(index))
        c->userVolume = volume;
    return RESULT_OK;
}

Result midiGetChannelVolume(CodecState* s, int index, float* volume)
{
    CodecMIDI* song = midiOf(s);
    if (!song || index < 0 || index >= CodecMIDI::kChannels || !volume)
        return ERR_INVALID_PARAM;
    if (MidiChannel* c = song->channelInUse(index))
        *volume = c->userVolume;
    return RESULT_OK;
}

Result midiSetSpeed(CodecState* s, float speed)
{
    CodecMIDI* song = midiOf(s);
    return song ? song->setSpeed(speed) : ERR_INVALID_PARAM;
}

Result midiGetSpeed(CodecState* s, float* speed)
{
    CodecMIDI* song = midiOf(s);
    if (!song || !speed)
        return ERR_INVALID_PARAM;
    *speed = song->speedMultiplier;
    return RESULT_OK;
}

} // namespace

const CodecDescription* codecDescriptionMIDI()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO MIDI Codec";
        w.version = 0x10100;
        w.defaultAsStream = 1;
        w.timeUnits = TIMEUNIT_PCM;
        w.soundType = SOUND_TYPE_MIDI;
        w.open = midiOpen;
        w.close = midiClose;
        w.read = midiRead;
        w.setPosition = midiSetPosition;
        w.getMusicNumChannels = midiGetChannels;
        w.setMusicChannelVolume = midiSetChannelVolume;
        w.getMusicChannelVolume = midiGetChannelVolume;
        w.setMusicSpeed = midiSetSpeed;
        w.getMusicSpeed = midiGetSpeed;
        return w;
    }();
    return &d;
}

} // namespace SONO
