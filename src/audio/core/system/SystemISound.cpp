// Opening sounds: sound groups, the file (disk, net or CD) and the codec probe, samples (split per
// channel when the output asks), streams with their subsounds and first seek, and the non-blocking
// open handed to the loader.
#include "audio/codec/Codec.h"
#include "audio/codec/Metadata.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/core/sounds/Sample.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/channels/SpeakerLevels.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/system/AsyncThread.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"
#include "audio/output/Output.h"
#include "audio/output/OutputSoftware.h"
#include "platform/Assert.h"

#include <algorithm>
#include <new>

namespace SONO {

namespace {

// Whether a narrow or wide name starts with an ASCII prefix, without case.
bool startsWithNoCase(const void* name, bool wide, const char* prefix)
{
    for (int i = 0; prefix[i]; ++i) {
        int c = wide ? static_cast<const char16_t*>(name)[i] : static_cast<const unsigned char*>(name)[i];
        if (c == 0 || c > 0x7F || SONO_tolower(c) != prefix[i])
            return false;
    }
    return true;
}

// Network names take the network file; both slash forms of each scheme count.
bool isNetName(const void* name, bool wide)
{
    static const char* const kPrefixes[] = {"http://", "http:\\", "https://", "https:\\", "mms://", "mms:\\"};
    for (const char* p : kPrefixes)
        if (startsWithNoCase(name, wide, p))
            return true;
    return false;
}

// A CD drive: a drive letter and ':' and nothing more ("d:"), or a SCSI address of exactly
// eight characters ("01:02:03"). Read one character at a time, so a short name ends the test.
bool isCDName(const void* name, bool wide)
{
    auto at = [&](int i) -> int {
        return wide ? static_cast<const char16_t*>(name)[i] : static_cast<const unsigned char*>(name)[i];
    };
    const int first = at(0);
    if (((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) && at(1) == ':')
        return at(2) == 0;
    static const char kAddress[] = "99:99:99"; // '9': any decimal digit
    for (int i = 0; kAddress[i]; ++i) {
        const int c = at(i);
        if (kAddress[i] == ':' ? c != ':' : (c < '0' || c > '9'))
            return false;
    }
    return at(8) == 0;
}

// The name after its last folder separator.
char* baseName(const void* name, bool wide)
{
    if (wide) {
        const char16_t* w = static_cast<const char16_t*>(name);
        const char16_t* start = w;
        for (const char16_t* p = w; *p; ++p)
            if (*p == u'\\' || *p == u'/')
                start = p + 1;
        int n = SONO_strlenW(start);
        char16_t* copy = static_cast<char16_t*>(SONO_ALLOC((n + 1) * 2));
        if (copy)
            SONO_strncpyW(copy, start, n + 1);
        return reinterpret_cast<char*>(copy);
    }
    const char* s = static_cast<const char*>(name);
    const char* start = s;
    for (const char* p = s; *p; ++p)
        if (*p == '\\' || *p == '/')
            start = p + 1;
    return SONO_strdup(start);
}

} // namespace

// A new group goes to the front of the system's list, under the sound-group lock the mixer and
// the validators also take.
Result SystemI::createSoundGroup(const char* groupName, SoundGroupI** group)
{
    if (!group)
        return ERR_INVALID_PARAM;
    Result r = SoundGroupI::create(this, groupName, group);
    if (r != RESULT_OK)
        return r;
    CriticalSectionLock lock(gGlobal->soundGroupLock);
    (*group)->addToHead(soundGroups_);
    return RESULT_OK;
}

// The group checked first for its limits; the master group is never moved. Caller holds the
// sound-group lock.
void SystemI::moveSoundGroupToFront(SoundGroupI* group)
{
    VSK_ASSERT(!gGlobal->soundGroupLock || osCriticalSectionHeldByCaller(gGlobal->soundGroupLock),
               "the sound groups are reordered without the sound-group lock");
    if (!group || group == masterSoundGroup_)
        return;
    group->removeNode();
    group->data = group;
    group->addToHead(soundGroups_);
}

// A stream is a sound opened with MODE_STREAM.
Result SystemI::createStream(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, SoundI** sound)
{
    return createSound(nameOrData, mode | MODE_STREAM, info, sound);
}

// A blocking open copies the caller's info, so the codecs may adjust it without touching the
// caller's.
Result SystemI::createSound(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, SoundI** sound)
{
    if (!initialised_)
        return ERR_UNINITIALIZED;
    if (!sound || (!nameOrData && !(mode & MODE_USER_DATA)))
        return ERR_INVALID_PARAM;
    *sound = nullptr;
    if (info && info->size != CreateSoundInfo::kSize)
        return ERR_INVALID_PARAM;
    if (mode & MODE_NONBLOCKING)
        return createSoundNonBlocking(nameOrData, mode, info, sound);
    CreateSoundInfo local;
    if (info)
        local = *info;
    Result r = createSoundInternal(nameOrData, mode, info ? &local : nullptr, sound);
    if (r == RESULT_OK && info && info->initialSoundGroup)
        (*sound)->setSoundGroup(info->initialSoundGroup);
    return r;
}

// Picks the file device: memory for in-memory data, the null file for user-fed sound, the sound's
// own callbacks, else the system's: network or CD by the name's form, disk otherwise, or the
// system-wide callbacks when the caller set them. The file starts at info's offset.
Result SystemI::openFile(const void* name, uint32_t mode, const CreateSoundInfo& info, File** file)
{
    bool wide = mode & MODE_WIDE_NAME;
    bool ignoreSystem = info.ignoreSetFileSystem != 0;
    UserFileCallbacks own{info.userOpen, info.userClose, info.userRead, info.userSeek,
                          reinterpret_cast<Result (*)(AsyncReadInfo*, void*)>(info.userAsyncRead),
                          reinterpret_cast<Result (*)(void*, void*)>(info.userAsyncCancel)};
    UserFileCallbacks systemWide{fsOpen_, fsClose_, fsRead_, fsSeek_,
                                 reinterpret_cast<Result (*)(AsyncReadInfo*, void*)>(fsAsyncRead_), fsAsyncCancel_};
    bool ownCallbacks = own.open && own.close && ((own.read && own.seek) || (own.asyncRead && own.asyncCancel));
    Result r;
    int block = blockAlign_;
    if (mode & (MODE_OPEN_MEMORY | MODE_MEMORY_IN_PLACE)) {
        r = createMemoryFile(file);
        block = 0;
    } else if (mode & MODE_USER_DATA) {
        r = createNullFile(file);
    } else if (ownCallbacks && !ignoreSystem) {
        r = createUserFile(own, userFSOn_ ? systemWide : UserFileCallbacks{}, file);
    } else if (!userFSOn_ || ignoreSystem) {
        if (isNetName(name, wide))
            r = createNetFile(file);
        else if (isCDName(name, wide))
            r = createCDFileEx(file, (mode & MODE_CDDA_JITTER) != 0, (mode & MODE_CDDA_FORCE_ASPI) != 0);
        else
            r = createDiskFile(file);
    } else {
        r = createUserFile(UserFileCallbacks{}, systemWide, file);
    }
    if (r != RESULT_OK)
        return r;
    (*file)->init(this, info.length, block);
    if ((mode & MODE_STREAM) && block >= 1 && uint32_t(block) <= File::kMaxBlock) {
        // The opening phase of a stream buffers in memory of the loading thread, lent until
        // setBufferSize (createSoundInternal calls it before it opens anything else).
        alignas(32) static thread_local uint8_t openingBuffer[File::kMaxBlock];
        (*file)->lendBuffer(openingBuffer);
    }
    if (mode & MODE_STREAM)
        (*file)->flags |= File::FLAG_STREAM;
    r = (*file)->open(name, info.length, wide, info.encryptionKey);
    if (r == RESULT_OK && info.fileOffset) // a device without a size (the null file) keeps its length
        r = (*file)->setStartOffset(info.fileOffset);
    if (r != RESULT_OK) {
        (*file)->release();
        *file = nullptr;
    }
    return r;
}

// Steps, per registered codec in priority order:
//   1. skipped unless it fits: the suggested type, raw and user data only by their own codecs;
//   2. a codec made and asked to open the file from its start;
//   3. the tag reader's finds kept for the codec that opens the file; the first real opener
//      wins, with the tags; none: ERR_FORMAT.
Result SystemI::probeCodecs(File* file, uint32_t mode, CreateSoundInfo* info, Codec** out)
{
    *out = nullptr;
    // The descriptions from one walk of the registry: a lookup by index and then by handle for
    // each codec walked the list twice per codec, a fifth of a failed probe's own time.
    constexpr int kListed = 32;
    CodecDescription* listed[kListed];
    const int count = factory_->codecsInOrder(listed, kListed);
    // A suggested type narrows the probe to that codec; the raw and user codecs open only what
    // asked for them.
    int suggested = info && info->size > 72 ? info->suggestedSoundType : 0;
    Metadata* keptTags = nullptr;
    // The file's first bytes, read once for the codecs that can refuse a file by them (making,
    // opening and freeing each codec was most of a failed probe's time); read again after any
    // open, and used only from a seekable file whose read ended normally. The file is left at
    // its start, where each open finds it.
    struct Head {
        uint8_t bytes[kCodecHeadBytes];
        uint32_t count = 0;
        bool known = false, usable = false;
        void read(File* f)
        {
            known = true;
            count = 0;
            usable = false;
            if (!(f->flags & File::FLAG_CAN_SEEK) || f->seek(0) != RESULT_OK)
                return;
            const Result r = f->read(bytes, 1, kCodecHeadBytes, &count);
            usable = (r == RESULT_OK || r == ERR_FILE_EOF) && f->seek(0) == RESULT_OK;
        }
    } head;
    for (int i = 0; i < count; ++i) {
        CodecDescription* d = nullptr;
        if (i < kListed) {
            d = listed[i];
        } else {
            uint32_t h = 0;
            if (factory_->getCodecHandle(i, &h) != RESULT_OK || factory_->getCodec(h, &d) != RESULT_OK)
                continue;
        }
        int t = d->soundType;
        if (suggested && t != suggested && !(suggested == SOUND_TYPE_MPEG && t == SOUND_TYPE_TAG))
            continue;
        if (mode & MODE_RAW) {
            if (t != SOUND_TYPE_RAW)
                continue;
        } else if (mode & MODE_USER_DATA) {
            if (t != SOUND_TYPE_USER)
                continue;
        } else if (t == SOUND_TYPE_RAW || t == SOUND_TYPE_USER) {
            continue;
        }
        // A codec whose first bytes test refuses the file is passed over without being made.
        if (d->refusesHead) {
            if (!head.known)
                head.read(file);
            if (head.usable && d->refusesHead(head.bytes, head.count))
                continue;
        }
        head.known = false; // an open may move the file's start (the tag reader does)
        Codec* c;
        Result r = factory_->createCodec(d, &c);
        if (r != RESULT_OK) {
            if (keptTags)
                keptTags->releaseAll();
            return r;
        }
        c->setFile(file);
        c->mode = mode;
        r = d->open(&c->state, mode, info);
        if (r == RESULT_OK && t != SOUND_TYPE_TAG) {
            if (keptTags) {
                if (!c->tags)
                    c->tags = keptTags;
                else {
                    c->tags->add(keptTags);
                    keptTags->releaseAll();
                }
            }
            *out = c;
            return RESULT_OK;
        }
        if (t == SOUND_TYPE_TAG && c->tags) { // the tag reader's finds go to the codec that opens the file
            if (!keptTags)
                keptTags = c->tags;
            else {
                keptTags->add(c->tags);
                c->tags->releaseAll();
            }
            c->tags = nullptr;
        }
        c->file = nullptr; // the file stays with the caller
        c->release();
        if (r != RESULT_OK && r != ERR_FORMAT && r != ERR_FILE_EOF && t != SOUND_TYPE_TAG) {
            if (keptTags)
                keptTags->releaseAll();
            return r;
        }
    }
    if (keptTags)
        keptTags->releaseAll();
    return ERR_FORMAT;
}

Result SystemI::createSample(uint32_t mode, const CodecWaveFormat* wf, SampleSoftware** out, bool cleared)
{
    if (!wf || !out)
        return ERR_INVALID_PARAM;
    if (!softwareOutput_)
        return ERR_NEEDSSOFTWAREENGINE;
    void* p = SONO_CALLOC(sizeof(SampleSoftware));
    if (!p)
        return ERR_MEMORY;
    SampleSoftware* s = new (p) SampleSoftware;
    Result r = initSample(s, mode, wf, cleared);
    if (r != RESULT_OK) {
        s->release(true);
        return r;
    }
    *out = s;
    return RESULT_OK;
}

// How many channels the output lets one voice play; 16 when it sets no limit.
int SystemI::sampleChannelLimit(uint32_t mode, int format) const
{
    const OutputDescription* d = output_ ? &output_->description : nullptr;
    return d && d->sampleChannelLimit ? d->sampleChannelLimit(output_, mode, format) : 16;
}

// A sample's fields from the wave format: the loop covers the whole sample, 3D distances follow
// the system's distance factor. A sample wider than the output's voices take is split into mono
// samples instead.
Result SystemI::initSample(SampleSoftware* s, uint32_t mode, const CodecWaveFormat* wf, bool cleared)
{
    if (!softwareOutput_)
        return ERR_NEEDSSOFTWAREENGINE;
    if (wf->channels > 16)
        return ERR_TOOMANYCHANNELS; // software voices mix at most 16 inputs
    if (wf->channels >= 2 && wf->channels > sampleChannelLimit(mode, wf->format) && !(mode & MODE_COMPRESSED))
        return initSplitSample(s, mode, wf);
    uint64_t bytes = (mode & MODE_COMPRESSED) ? uint64_t(wf->lengthBytes)
                                               : uint64_t(wf->lengthPcm) * uint64_t(wf->channels) * uint64_t(formatBits(wf->format)) / 8;
    if (bytes > 0x7FFFFFFFu)
        return ERR_MEMORY; // never a wrapped block
    s->system = this;
    s->format = wf->format;
    s->channels = wf->channels;
    s->channelLayout = wf->channelMask;
    s->defaultFrequency = float(wf->frequency);
    s->length = wf->lengthPcm;
    s->mode = (mode & ~uint32_t(MODE_LOOP_BITS)) | ((mode & MODE_LOOP_BITS) ? (mode & MODE_LOOP_BITS) : uint32_t(MODE_LOOP_OFF));
    s->type = SOUND_TYPE_USER;
    s->minDistance = distanceFactor_;
    s->maxDistance = 10000.0f * distanceFactor_;
    s->loopStart = 0;
    s->loopLength = wf->lengthPcm;
    return s->allocateData(uint32_t(bytes), cleared);
}

// One mono sample per channel when the output cannot play them as one voice; the parent
// is an interleaving view over them.
Result SystemI::initSplitSample(SampleSoftware* s, uint32_t mode, const CodecWaveFormat* wf)
{
    CodecWaveFormat mono = *wf;
    mono.channels = 1;
    mono.lengthBytes = samplesToBytes(wf->lengthPcm, 1, wf->format);
    Result r = initSample(s, mode, &mono); // the parent's own fields; its data stays empty
    if (r != RESULT_OK)
        return r;
    s->releaseData();
    s->channels = wf->channels;
    s->bufferBytes = samplesToBytes(wf->lengthPcm, wf->channels, wf->format);
    s->subsamples = static_cast<SoundI**>(SONO_CALLOC(sizeof(SoundI*) * size_t(wf->channels)));
    s->scratch = static_cast<uint8_t*>(SONO_ALLOC(Sample::kScratchBytes));
    if (!s->subsamples || !s->scratch)
        return ERR_MEMORY;
    for (int i = 0; i < wf->channels; ++i) {
        SampleSoftware* sub = nullptr;
        if ((r = createSample(mode, &mono, &sub)) != RESULT_OK)
            return r;
        sub->parent = s;
        sub->subsoundIndex = i;
        s->subsamples[i] = sub;
        s->subsampleCount = i + 1;
    }
    return RESULT_OK;
}

// Steps:
//   1. the mode checked against the record and normalised (a wrong record size refused);
//   2. the file opened, the codecs probed in priority order;
//   3. a codec that plays as a stream by default makes the sound a stream;
//   4. the first wave format (or the caller's, for user data and raw files) and its channels
//      checked, the speaker map applied;
//   5. a stream, a parent of subsound samples, or one sample made (in the shell when given);
//   6. the codec's own sound set-up, then the sound's name.
Result SystemI::createSoundInternal(const void* name, uint32_t mode, CreateSoundInfo* info, SoundI** out, SoundI* shell,
                                    bool deferSubsounds)
{
    CreateSoundInfo empty;
    const CreateSoundInfo& ci = info ? *info : empty;
    if (info && info->size != CreateSoundInfo::kSize)
        return ERR_INVALID_PARAM;
    // 1. Mode bits that contradict each other are settled: streams never keep data compressed, a 2D
    // sound drops its 3D bits, any 3D bit makes it 3D, and every sound is mixed in software.
    if (mode & MODE_STREAM)
        mode &= ~uint32_t(MODE_DECOMPRESS | MODE_COMPRESSED);
    if (mode & MODE_COMPRESSED)
        mode &= ~uint32_t(MODE_DECOMPRESS);
    if (mode & MODE_2D)
        mode &= ~uint32_t(MODE_RELATIVE_BITS | MODE_ROLLOFF_BITS);
    if (mode & (MODE_RELATIVE_BITS | MODE_ROLLOFF_BITS))
        mode |= MODE_3D;
    if (!(mode & MODE_SOFTWARE))
        mode = (mode & ~uint32_t(MODE_HARDWARE)) | MODE_SOFTWARE; // no hardware voices on this platform
    if (mode & MODE_USER_DATA)
        mode &= ~uint32_t(MODE_RAW);

    // 2. File and codec.
    File* file = nullptr;
    Result r = openFile(name, mode, ci, &file);
    if (r != RESULT_OK)
        return r;
    Codec* codec = nullptr;
    if ((r = probeCodecs(file, mode, info, &codec)) != RESULT_OK) {
        file->release();
        return r;
    }
    auto fail = [&](Result res) {
        codec->release(); // closes the file too
        return res;
    };
    // A codec that plays as a stream by default (songs, MIDI: their length is not known unless
    // measured) does so unless the caller asked for a sample or a measured length.
    if (codec->description.defaultAsStream && !(mode & (MODE_STREAM | MODE_DECOMPRESS | MODE_ACCURATE_TIME))) {
        mode = (mode | MODE_STREAM) & ~uint32_t(MODE_COMPRESSED);
        file->flags |= File::FLAG_STREAM;
    }

    // 4. The wave format.
    CodecWaveFormat wf;
    if ((r = codec->getWaveFormat(0, &wf)) != RESULT_OK)
        return fail(r);
    // User-fed and raw data have no header: the caller's record gives their format.
    if (mode & (MODE_USER_DATA | MODE_RAW)) {
        if (ci.format < 1 || ci.format > 11)
            return fail(ERR_FORMAT);
        if (ci.numChannels <= 0)
            return fail(ERR_INVALID_PARAM);
        uint32_t bytes = (mode & MODE_USER_DATA) ? ci.length : wf.lengthBytes;
        wf.channels = ci.numChannels;
        wf.frequency = ci.defaultFrequency;
        wf.format = ci.format;
        wf.lengthPcm = bytesToSamples(bytes, ci.numChannels, ci.format);
    }
    if (wf.channels > maxInputChannels_)
        return fail(ERR_TOOMANYCHANNELS);
    // The speaker map names the layout of the inputs in place of the format's speaker bits.
    static const uint32_t kSpeakerMapWords[] = {SPEAKERWORD_ALL_MONO, SPEAKERWORD_ALL_STEREO, SPEAKERWORD_ALT_SIX};
    if (ci.speakerMap >= 1 && ci.speakerMap <= 3)
        wf.channelMask = kSpeakerMapWords[ci.speakerMap - 1];

    // 5. The sound.
    SoundI* made = nullptr;
    if (mode & MODE_STREAM) {
        if ((r = file->setBufferSize(streamFileBufferBytes(wf))) != RESULT_OK)
            return fail(r);
        Stream* stream = nullptr;
        if ((r = createStreamSound(codec, wf, mode, ci, static_cast<Stream*>(shell), &stream)) != RESULT_OK)
            return fail(r);
        made = stream;
    } else if (codec->state.numSubsounds > 0) {
        if ((r = createSubsoundSamples(codec, wf, mode, ci, static_cast<SampleSoftware*>(shell), &made,
                                       deferSubsounds)) != RESULT_OK)
            return r; // the codec went with the parent
    } else {
        mode = sampleMode(mode, wf.format);
        SampleSoftware* sample = static_cast<SampleSoftware*>(shell);
        // loadSample writes the data it loads and clears the rest, so it needs no clearing first.
        const bool cleared = mode & MODE_OPEN_ONLY;
        if ((r = sample ? initSample(sample, mode, &wf, cleared) : createSample(mode, &wf, &sample, cleared)) !=
            RESULT_OK) {
            if (!shell && sample)
                sample->release(true);
            return fail(r);
        }
        if ((r = loadSample(sample, codec, mode, ci, shell != nullptr)) != RESULT_OK)
            return r; // the codec went with the sample, or stays with the shell
        made = sample;
    }
    if (codec->description.soundCreate) // cue points and the like go to the sound
        codec->description.soundCreate(&codec->state, 0, made);
    nameSound(made, codec, name, mode);
    *out = made;
    return RESULT_OK;
}

DSPCodecPool* SystemI::codecPool(int kind, int frameSamples)
{
    if (kind < 1 || kind > 5)
        return nullptr;
    DSPCodecPool*& slot = codecPools_[kind - 1];
    if (!slot) {
        void* p = SONO_CALLOC(sizeof(DSPCodecPool));
        if (!p)
            return nullptr;
        DSPCodecPool* pool = new (p) DSPCodecPool;
        pool->system = this;
        const int configured = decoderCounts_[kind - 1];
        const int count = configured ? configured : (kind == DSPCodecPool::KIND_ADPCM ? 32 : 16);
        if (pool->init(kind, frameSamples, count) != RESULT_OK) {
            pool->~DSPCodecPool();
            SONO_FREE(p);
            return nullptr;
        }
        slot = pool;
    }
    return slot;
}

DSPCodecPool* SystemI::existingCodecPool(int kind) const
{
    return kind >= 1 && kind <= 5 ? codecPools_[kind - 1] : nullptr;
}

void SystemI::setDecoderCount(int kind, int count)
{
    if (kind >= 1 && kind <= 5)
        decoderCounts_[kind - 1] = count;
}

int SystemI::codecHandle(int kind) const
{
    switch (kind) {
    case DSPCodecPool::KIND_MPEG: return mpegHandle_;
    case DSPCodecPool::KIND_ADPCM: return wavHandle_;
    case DSPCodecPool::KIND_CELT: return celtHandle_;
    default: return -1;
    }
}

const CodecDescription* SystemI::poolCodecDescription(int kind) const
{
    if (kind == DSPCodecPool::KIND_RAW)
        return codecDescriptionRaw();
    CodecDescription* d = nullptr;
    const int handle = codecHandle(kind);
    if (handle < 0 || !factory_ || factory_->getCodec(uint32_t(handle), &d) != RESULT_OK)
        return nullptr;
    return d;
}

uint32_t SystemI::streamFileBufferBytes(const CodecWaveFormat& wf) const
{
    uint64_t frameBytes = uint64_t(std::max(wf.channels, 1)) * std::max<uint32_t>(formatBits(wf.format), 8) / 8;
    uint64_t bytes = streamBufferSize_;
    if (streamBufferUnit_ == TIMEUNIT_MS)
        bytes = bytes * uint64_t(std::max(wf.frequency, 0)) / 1000 * frameBytes;
    else if (streamBufferUnit_ == TIMEUNIT_PCM)
        bytes *= frameBytes;
    return uint32_t(std::min<uint64_t>(bytes, 0x7FFFFFFF));
}

// Fills a sample from its codec: it joins the system's sound list and master group (unless it is
// a non-blocking shell, already listed), the codec is rewound, and the data read whole unless
// MODE_OPEN_ONLY; then the file is closed, as the data is in memory.
Result SystemI::loadSample(SampleSoftware* sample, Codec* codec, uint32_t mode, const CreateSoundInfo& ci, bool shell)
{
    Result r;
    sample->codec = codec;
    sample->type = codec->soundType;
    sample->mode = mode;
    sample->setMode(mode & MODE_LOOP_BITS ? mode & MODE_LOOP_BITS : uint32_t(MODE_LOOP_OFF));
    sample->pcmReadCallback = ci.pcmReadCallback;
    sample->pcmSetPosCallback = ci.pcmSetPosCallback;
    sample->userData = ci.userData;
    if (!shell) {
        {
            CriticalSectionLock lock(gGlobal->soundGroupLock); // handle checks walk the list
            sample->addToTail(soundList_);
        }
        sample->setSoundGroup(masterSoundGroup_);
    }
    codec->reset();
    if (codec->description.setPosition)
        codec->setPosition(0, 0, TIMEUNIT_PCM);

    if (!(mode & MODE_OPEN_ONLY)) {
        // A sample kept compressed holds the file's bytes: its load counts bytes, not frames.
        const bool compressed = mode & MODE_COMPRESSED;
        CodecWaveFormat wf{};
        if (compressed && (r = codec->getWaveFormat(codec->subsound, &wf)) != RESULT_OK)
            wf.lengthBytes = 0;
        uint32_t want = compressed ? wf.lengthBytes : sample->length, got = 0, written = 0;
        r = sample->loadData(0, want, &got, &written);
        sample->clearDataFrom(written);
        if (r != RESULT_OK && r != ERR_FILE_EOF) {
            if (shell) {
                sample->codec = nullptr;
                codec->release();
            } else {
                sample->release(true);
            }
            return r;
        }
        if (!compressed && got < want && sample->loopStart + sample->loopLength >= want) {
            sample->loopLength = got > sample->loopStart ? got - sample->loopStart : 0;
            sample->setLoopPointData();
        }
        // A file cut short of the length its header gives plays what it held: the sample is as
        // long as that, not padded with silence to the promise.
        if (!compressed && got < want && sample->subsampleCount == 0)
            sample->length = got;
        sample->position = 0;
        codec->file->release(); // the data is in memory now
        codec->setFile(nullptr);
    }
    return RESULT_OK;
}

// A file of several subsounds: a parent without data that owns the codec and holds one sample
// per subsound (all, or those the inclusion list names, in its order); a non-blocking open
// fills its shell as the parent. Steps:
//   1. the parent, empty, with the codec, on the sound list;
//   2. its subsound slots: left empty for deferred loading, else one sample made per subsound;
//   3. the file closed once every sample has its data;
//   4. on failure what was made released (the parent too, unless it is the shell).
Result SystemI::createSubsoundSamples(Codec* codec, const CodecWaveFormat& first, uint32_t mode,
                                      const CreateSoundInfo& ci, SampleSoftware* shell, SoundI** out,
                                      bool deferSubsounds)
{
    const int total = codec->state.numSubsounds;
    const bool listed = ci.inclusionList && ci.inclusionListCount > 0;
    const int count = listed ? ci.inclusionListCount : total;
    CodecWaveFormat empty = first;
    empty.lengthPcm = 0;
    empty.lengthBytes = 0;
    SampleSoftware* parent = shell;
    Result r = shell ? initSample(shell, mode, &empty) : createSample(mode, &empty, &parent);
    if (r != RESULT_OK) {
        if (!shell && parent)
            parent->release(true);
        codec->release();
        return r;
    }
    parent->codec = codec;
    parent->type = codec->soundType;
    parent->length = 0; // nothing of its own to play
    parent->loopLength = 0;
    if (!shell) {
        {
            CriticalSectionLock lock(gGlobal->soundGroupLock); // handle checks walk the list
            parent->addToTail(soundList_);
        }
        parent->setSoundGroup(masterSoundGroup_);
    }
    r = parent->setNumSubSounds(count);
    if (deferSubsounds && !listed) { // empty slots; the file stays open for loadSubSound
        if (r != RESULT_OK) {
            if (!shell)
                parent->release(true);
            return r;
        }
        *out = parent;
        return RESULT_OK;
    }
    for (int k = 0; r == RESULT_OK && k < count; ++k) {
        const int index = listed ? ci.inclusionList[k] : k;
        if (index < 0 || index >= total) {
            r = ERR_INVALID_PARAM;
            break;
        }
        CodecWaveFormat wf;
        SampleSoftware* sub = nullptr;
        if ((r = codec->getWaveFormat(index, &wf)) != RESULT_OK)
            break;
        const uint32_t subMode = sampleMode(mode, wf.format); // a bank may keep some kinds compressed
        if ((r = createSample(subMode, &wf, &sub)) != RESULT_OK)
            break;
        sub->parent = parent;
        sub->subsoundIndex = k;
        sub->ownsCodec = false;
        sub->codec = codec;
        parent->subsounds[k] = sub;
        r = loadSubsound(sub, codec, index, subMode);
        if (r == RESULT_OK && codec->description.soundCreate) // defaults, distances, sync points
            codec->description.soundCreate(&codec->state, index, sub);
    }
    if (r == RESULT_OK && !(mode & MODE_OPEN_ONLY) && codec->file) {
        codec->file->release(); // the data is in memory now
        codec->setFile(nullptr);
    }
    if (r != RESULT_OK && !shell) {
        parent->release(true);
        return r;
    }
    if (r != RESULT_OK) { // the shell stays, empty, for the caller to release
        for (int k = 0; k < parent->numSubsounds; ++k)
            if (SoundI* sub = parent->subsounds[k]) {
                sub->parent = nullptr;
                sub->codec = nullptr;
                sub->release(true);
            }
        SONO_FREE(parent->subsounds);
        parent->subsounds = nullptr;
        parent->numSubsounds = 0;
        parent->codec = nullptr;
        codec->release();
        return r;
    }
    *out = parent;
    return RESULT_OK;
}

// One subsound's sample: listed, rewound to its subsound, and loaded like a plain sample.
Result SystemI::loadSubsound(SampleSoftware* sub, Codec* codec, int index, uint32_t mode)
{
    sub->type = codec->soundType;
    sub->mode = mode;
    sub->setMode(mode & MODE_LOOP_BITS ? mode & MODE_LOOP_BITS : uint32_t(MODE_LOOP_OFF));
    {
        CriticalSectionLock lock(gGlobal->soundGroupLock);
        sub->addToTail(soundList_);
    }
    sub->setSoundGroup(masterSoundGroup_);
    codec->reset();
    Result r = codec->description.setPosition ? codec->setPosition(index, 0, TIMEUNIT_PCM) : RESULT_OK;
    if (r != RESULT_OK || (mode & MODE_OPEN_ONLY))
        return r;
    // Kept compressed, the subsound holds its bytes: the load counts bytes, not frames.
    const bool compressed = mode & MODE_COMPRESSED;
    CodecWaveFormat wf{};
    if (compressed && codec->getWaveFormat(index, &wf) != RESULT_OK)
        wf.lengthBytes = 0;
    uint32_t want = compressed ? wf.lengthBytes : sub->length, got = 0;
    r = sub->loadData(0, want, &got);
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    if (!compressed && got < want && sub->loopStart + sub->loopLength >= want) {
        sub->loopLength = got > sub->loopStart ? got - sub->loopStart : 0;
        sub->setLoopPointData();
    }
    sub->position = 0;
    return RESULT_OK;
}

// The sound's name: the file's title tag when it has one, else the file's base name; none for
// memory, user-fed or low-memory sounds.
void SystemI::nameSound(SoundI* sample, Codec* codec, const void* name, uint32_t mode)
{
    if (!(mode & MODE_LOW_MEMORY)) {
        const Metadata* title = codec->tags ? codec->tags->find("TITLE") : nullptr;
        if (!title && codec->tags)
            title = codec->tags->find("TT2");
        bool titled = false;
        if (title && title->value && (title->dataType == 3 || title->dataType == 6)) {
            sample->name = SONO_strdup(static_cast<const char*>(title->value));
            titled = true;
        }
        if (!titled && !(mode & (MODE_OPEN_MEMORY | MODE_MEMORY_IN_PLACE | MODE_USER_DATA)) && name)
            sample->name = baseName(name, mode & MODE_WIDE_NAME);
    }
}

} // namespace SONO

namespace SONO {

// A non-blocking open returns an empty sound at once (open state 1); the loader fills it.
Result SystemI::createSoundNonBlocking(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, SoundI** sound)
{
    if (!(mode & (MODE_HARDWARE | MODE_SOFTWARE)))
        mode |= MODE_HARDWARE;
    if (!(mode & MODE_SOFTWARE) && !output_)
        return ERR_OUTPUT_NOHARDWARE;
    if ((mode & MODE_HARDWARE) && !(mode & MODE_SOFTWARE) && (mode & MODE_MEMORY_IN_PLACE) && !(mode & MODE_STREAM))
        return ERR_NEEDSSOFTWAREENGINE;
    // The shell is listed at once, so its handle validates while the loader works.
    SoundI* shell = nullptr;
    void* p = SONO_CALLOC((mode & MODE_STREAM) ? sizeof(Stream) : sizeof(SampleSoftware));
    if (!p)
        return ERR_MEMORY;
    if (mode & MODE_STREAM)
        shell = new (p) Stream;
    else
        shell = new (p) SampleSoftware;
    shell->system = this;
    shell->mode = mode;
    shell->openState = OPENSTATE_LOADING;
    {
        CriticalSectionLock lock(gGlobal->soundGroupLock); // handle checks walk the list
        shell->addToTail(soundList_);
    }
    shell->setSoundGroup(info && info->initialSoundGroup ? info->initialSoundGroup : masterSoundGroup_);

    AsyncRequest* request = nullptr;
    Result r = AsyncRequest::create(shell, nameOrData, mode, info, &request);
    if (r == RESULT_OK) {
        request->system = this;
        request->streamBufferSize = streamBufferSize_;
        request->streamBufferUnit = streamBufferUnit_;
        r = AsyncThread::getAsyncThread(shell);
    }
    if (r != RESULT_OK) {
        shell->openState = OPENSTATE_ERROR;
        shell->release(true);
        return r;
    }
    *sound = shell;
    return AsyncThread::queue(request);
}

} // namespace SONO
