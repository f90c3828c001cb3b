// Keys file: one key per line, "Name = value", leading spaces and tabs skipped, lines that are
// empty or start with '\r' ignored, no comments. OnTime and run take "seconds script"; OnFrame
// takes "frame script" and sits at time 0; every other name takes the whole value as script.
// A line without '=' after its name ends the file (keys before it stay); a key with nothing
// after its '=', or without the number its name needs, is skipped.
#include "Resources/kinds/Timeline.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/files/FileLoader.h"
#include "Resources/system/IActor.h"
#include "Resources/system/ResourceMaster.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IFileSystem.h"
#include "core/objects/ScriptValue.h"

#include <charconv>
#include <cstring>

namespace vossik {

namespace {

constexpr size_t kMaxPath = 260;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Which name gives which key type; the time-taking names are handled apart.
int32_t KeyTypeOf(const std::string& name)
{
    struct NAMEDTYPE {
        const char* name;
        int32_t type;
    };
    static const NAMEDTYPE kNames[] = {
        {"OnEnd", TLKEY_END},       {"OnExit", TLKEY_EXIT}, {"endrun", TLKEY_EXIT},
        {"OnAbort", TLKEY_ABORT},   {"OnStop", TLKEY_STOP}, {"OnLoop", TLKEY_LOOP},
        {"OnFirstLoop", TLKEY_FIRSTLOOP}, {"OnStart", TLKEY_START},
    };
    for (const NAMEDTYPE& n : kNames)
        if (name == n.name)
            return n.type;
    return TLKEY_TIME;
}

// "%f %[^\n]" in the "C" locale: a number, blanks, then a non-empty rest. False when either
// part is missing.
bool ReadTimeAndScript(const std::string& value, float& time, std::string& script)
{
    const char* p = value.data();
    const char* end = p + value.size();
    while (p < end && IsBlank(*p))
        ++p;
    if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-')
        ++p;
    const std::from_chars_result r = std::from_chars(p, end, time);
    if (r.ec != std::errc())
        return false;
    p = r.ptr;
    while (p < end && IsBlank(*p))
        ++p;
    if (p == end)
        return false;
    script.assign(p, end);
    return true;
}

// Whether the instance is still one of its template's copies in use: keys may release it.
bool IsLive(ATTACHABLERESOURCE* instance)
{
    if (!instance || !instance->master)
        return false;
    for (RESOURCE* copy = instance->master->firstInUse; copy; copy = copy->nextCopy)
        if (copy == instance)
            return true;
    return false;
}

} // namespace

TIMELINEOBJECT::~TIMELINEOBJECT() = default;

void TIMELINEOBJECT::AddTrack(int32_t trackKey, std::unique_ptr<TIMELINEKEYLIST> keys, bool notify)
{
    if (!keys)
        keys = std::make_unique<TIMELINEKEYLIST>();
    m_tracks[trackKey] = std::move(keys);
    ++m_trackCount;
    m_notify[trackKey] = notify;
}

bool TIMELINEOBJECT::AddKey(int32_t trackKey, std::unique_ptr<TIMELINEKEY> key)
{
    auto it = m_tracks.find(trackKey);
    if (it == m_tracks.end() || !key) {
        ERRORLOG::LogError("%s> No track %d for the key", "TIMELINEOBJECT::AddKey", int(trackKey));
        return false;
    }
    key->owner = this;
    it->second->push_back(std::move(key));
    return true;
}

void TIMELINEOBJECT::ClearTracks()
{
    m_tracks.clear();
    m_notify.clear();
    m_trackCount = 0;
}

const TIMELINEKEYLIST* TIMELINEOBJECT::Keys(int32_t trackKey) const
{
    auto it = m_tracks.find(trackKey);
    return it == m_tracks.end() ? nullptr : it->second.get();
}

bool TIMELINEOBJECT::Notifies(int32_t trackKey) const
{
    auto it = m_notify.find(trackKey);
    return it != m_notify.end() && it->second;
}

bool TIMELINEOBJECT::LoadKeys()
{
    const char* dataName = GetKeysFileName();
    const size_t length = dataName ? std::strlen(dataName) : 0;
    // The last three characters are replaced: a shorter name has nothing to replace.
    if (length < 3) {
        ERRORLOG::LogError("%s> Data file name \"%s\" too short for a keys file", "TIMELINEOBJECT::LoadKeys",
                           dataName ? dataName : "");
        return false;
    }
    if (length - 3 >= kMaxPath) {
        ERRORLOG::LogError("%s> Trying to concat a path that exede the maximum available", "TIMELINEOBJECT::LoadKeys");
        return false;
    }
    std::string path(dataName, length - 3);
    for (char& c : path)
        if (c == '/')
            c = '\\';
    path += "cfg";
    if (!g_FileSystem || !g_FileSystem->FileExists(path.c_str()))
        return false;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER ? RESOURCEPLUGINS.FILELOADER() : nullptr);
    if (!loader || !loader->Open(path.c_str()))
        return false;
    AddTrack(0, std::make_unique<TIMELINEKEYLIST>(), false);
    const int size = loader->GetSize();
    const uint8_t* data = size > 0 ? loader->GetData() : nullptr;
    if (data)
        ParseKeys(reinterpret_cast<const char*>(data), size_t(size), path.c_str());
    loader->Close();
    return true;
}

void TIMELINEOBJECT::ParseKeys(const char* text, size_t size, const char* path)
{
    if (!text)
        return;
    size = strnlen(text, size); // the text ends at a zero byte, as a C string would
    size_t pos = 0;
    while (pos < size) {
        const char* nl = static_cast<const char*>(std::memchr(text + pos, '\n', size - pos));
        const size_t end = nl ? size_t(nl - text) : size;
        size_t i = pos;
        pos = end + 1;
        while (i < end && IsBlank(text[i]))
            ++i;
        if (i == end || text[i] == '\r')
            continue;
        const size_t nameStart = i;
        while (i < end && !IsBlank(text[i]) && text[i] != '=' && text[i] != '\r')
            ++i;
        const std::string name(text + nameStart, i - nameStart);
        while (i < end && IsBlank(text[i]))
            ++i;
        if (i == end || text[i] != '=') {
            ERRORLOG::LogError("TIMELINEOBJECT::ParseKeys - Invalid syntax in %s", path ? path : "");
            return;
        }
        ++i;
        while (i < end && IsBlank(text[i]))
            ++i;
        size_t valueEnd = i;
        while (valueEnd < end && text[valueEnd] != '\r')
            ++valueEnd;
        AddParsedKey(name, std::string(text + i, valueEnd - i));
    }
}

// Turns a name and value into a key of track 0 (see the file's head for the forms).
void TIMELINEOBJECT::AddParsedKey(const std::string& name, const std::string& value)
{
    if (value.empty())
        return;
    auto key = std::make_unique<TIMELINEKEY>();
    if (name == "OnTime" || name == "run" || name == "OnFrame") {
        if (!ReadTimeAndScript(value, key->time, key->script))
            return;
        // A frame has no length here: frame keys sit at the start.
        if (name == "OnFrame")
            key->time = 0.0f;
        key->type = TLKEY_TIME;
    } else {
        key->type = KeyTypeOf(name);
        key->script = value;
    }
    if (m_tracks.find(0) == m_tracks.end())
        AddTrack(0, nullptr, false);
    AddKey(0, std::move(key));
}

void TIMELINEOBJECT::ProcessEvent(ATTACHABLERESOURCE* instance, const TIMELINETRACK& record)
{
    if (m_trackCount <= 0 || !IsTrackEnabled(record.trackId))
        return;
    auto it = m_tracks.find(record.trackKey);
    if (it == m_tracks.end() || !IsLive(instance))
        return;
    const TIMELINEKEYLIST& keys = *it->second;
    auto runType = [&](int32_t type) {
        for (size_t k = 0; k < keys.size(); ++k)
            if (keys[k]->type == type)
                RunKey(instance, *keys[k]);
    };
    switch (record.eventType) {
    case TLEVENT_START: runType(TLKEY_START); break;
    case TLEVENT_WINDOW:
        for (size_t k = 0; k < keys.size(); ++k) {
            const TIMELINEKEY& key = *keys[k];
            if (key.type != TLKEY_TIME)
                continue;
            const bool inside = record.from <= record.to ? (record.from <= key.time && key.time < record.to)
                                                         : (key.time >= record.from || key.time < record.to);
            if (inside)
                RunKey(instance, key);
        }
        break;
    case TLEVENT_END:
    case TLEVENT_STOP:
    case TLEVENT_ABORT: {
        for (size_t k = 0; k < keys.size(); ++k) {
            const int32_t t = keys[k]->type;
            const bool runs = t == TLKEY_EXIT || (record.eventType == TLEVENT_END && t == TLKEY_END) ||
                              (record.eventType != TLEVENT_END && t == TLKEY_ABORT) ||
                              (record.eventType == TLEVENT_STOP && t == TLKEY_STOP);
            if (runs)
                RunKey(instance, *keys[k]);
        }
        if (Notifies(record.trackKey))
            if (IACTOR* owner = instance->GetOwnerActor())
                owner->OnResourceEvent(instance, record.trackKey, record.trackId);
        break;
    }
    case TLEVENT_LOOP: runType(TLKEY_LOOP); break;
    case TLEVENT_FIRSTLOOP: {
        bool hasFirst = false;
        for (const auto& key : keys)
            hasFirst = hasFirst || key->type == TLKEY_FIRSTLOOP;
        runType(hasFirst ? TLKEY_FIRSTLOOP : TLKEY_LOOP);
        break;
    }
    default: break;
    }
}

// Runs the key's script with the default script type, in the context of the actor owning the
// instance.
void TIMELINEOBJECT::RunKey(ATTACHABLERESOURCE* instance, const TIMELINEKEY& key)
{
    // A key before may have released the instance.
    if (!IsLive(instance))
        return;
    SAFEID context;
    if (auto* actor = dynamic_cast<CMDBASE*>(instance->GetOwnerActor()))
        context = actor->id;
    if (!g_CmdMgr) {
        ERRORLOG::LogError("missing interpreter for type %d", int(GetDefaultScriptType()));
        return;
    }
    g_CmdMgr->RunScriptString(GetDefaultScriptType(), key.script.c_str(), context);
}

// Starts a playback record for a track.
TIMELINETRACK* TIMELINETRACKCONTAINER::AddTrackRecord(int32_t trackKey, int32_t trackId)
{
    auto record = std::make_unique<TIMELINETRACK>();
    record->trackKey = trackKey;
    record->trackId = trackId;
    m_tracks.push_back(std::move(record));
    return m_tracks.back().get();
}

TIMELINETRACK* TIMELINETRACKCONTAINER::FindTrack(int32_t trackKey, int32_t trackId)
{
    for (const auto& t : m_tracks)
        if (trackId != -1 ? t->trackId == trackId : t->trackKey == trackKey)
            return t.get();
    return nullptr;
}

bool TIMELINETRACKCONTAINER::RemoveTrack(int32_t trackKey, int32_t trackId)
{
    for (auto it = m_tracks.begin(); it != m_tracks.end(); ++it)
        if (trackId != -1 ? (*it)->trackId == trackId : (*it)->trackKey == trackKey) {
            m_tracks.erase(it);
            return true;
        }
    return false;
}

} // namespace vossik
