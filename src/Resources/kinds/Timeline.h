#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class ATTACHABLERESOURCE;
class TIMELINEOBJECT;

// What a key reacts to.
enum TIMELINEKEYTYPE : int32_t {
    TLKEY_TIME = 0,       // "OnTime", "run", "OnFrame" and unknown names: a time window holding its time
    TLKEY_END = 2,        // "OnEnd"
    TLKEY_EXIT = 3,       // "OnExit", "endrun": end, stop and abort
    TLKEY_ABORT = 4,      // "OnAbort": stop and abort
    TLKEY_STOP = 5,       // "OnStop"
    TLKEY_LOOP = 6,       // "OnLoop"; also first loops of a track without OnFirstLoop keys
    TLKEY_FIRSTLOOP = 7,  // "OnFirstLoop"
    TLKEY_START = 8,      // "OnStart"
};

// What a playing track reports.
enum TIMELINEEVENT : int32_t {
    TLEVENT_START = 0,
    TLEVENT_WINDOW = 1, // the time window [from, to) just played; from > to when it wrapped past a loop's end
    TLEVENT_END = 2,
    TLEVENT_STOP = 3,
    TLEVENT_ABORT = 4,
    TLEVENT_LOOP = 5,
    TLEVENT_FIRSTLOOP = 6,
};

// One script snippet of a track; the text is kept whole, however long.
struct TIMELINEKEY {
    TIMELINEOBJECT* owner = nullptr;
    int32_t type = TLKEY_TIME;
    float time = 0.0f; // seconds; 0 for every key but OnTime and run
    std::string script;
};
using TIMELINEKEYLIST = std::vector<std::unique_ptr<TIMELINEKEY>>;

// One playing track of an instance, filled before each ProcessEvent.
struct TIMELINETRACK {
    int32_t trackKey = 0;
    int32_t eventType = TLEVENT_START;
    float from = 0.0f;
    float to = 0.0f;
    int32_t trackId = -1;
};

// Mix-in of templates whose instances play over time (sounds, boned models): tracks of keys,
// read from a ".cfg" file beside the template's data file or added by the template. Keys run
// with the default script type in the context of the actor the playing instance hangs on.
// Main thread.
class TIMELINEOBJECT {
public:
    TIMELINEOBJECT() = default;
    TIMELINEOBJECT(const TIMELINEOBJECT&) = delete;
    TIMELINEOBJECT& operator=(const TIMELINEOBJECT&) = delete;
    virtual ~TIMELINEOBJECT();

    virtual bool IsTrackEnabled(int32_t trackId) { return true; }
    // The template's data file path; the keys file is the same name ending in "cfg".
    virtual const char* GetKeysFileName() = 0;

    // Replaces the track's key list (a null list counts as empty); notify: the owner actor
    // hears of the track's end, stop and abort.
    void AddTrack(int32_t trackKey, std::unique_ptr<TIMELINEKEYLIST> keys, bool notify);
    // Appends to a track already added; false (reported) otherwise.
    // The key remembers this object as its owner.
    bool AddKey(int32_t trackKey, std::unique_ptr<TIMELINEKEY> key);
    // Reads the keys file into track 0 through the file layer. A missing file adds no track;
    // a name too short or too long is reported and loads nothing.
    // The keys file is the data file's name with its last three characters replaced by "cfg"; an
    // empty file still adds track 0. False when there is no such file.
    bool LoadKeys();
    // The keys file's syntax over bytes already read (a zero byte ends the text), appended to
    // track 0; path only names the file in reports. Stops at the first line without '='.
    void ParseKeys(const char* text, size_t size, const char* path);
    // Runs the record's track keys that match its event, then tells the owner actor of an
    // end, stop or abort when the track asks for it.
    // The keys run: start keys; time keys inside the window just played (a window that wrapped
    // takes both ends); exit keys at every end, plus end keys at a normal end, abort keys otherwise
    // and stop keys at a stop; loop keys, or the first-loop keys instead on the first loop when
    // there are any.
    void ProcessEvent(ATTACHABLERESOURCE* instance, const TIMELINETRACK& record);

    // Forgets every track and key.
    void ClearTracks();
    int32_t TrackCount() const { return m_trackCount; }
    // Null when the track was never added.
    const TIMELINEKEYLIST* Keys(int32_t trackKey) const;
    bool Notifies(int32_t trackKey) const;

private:
    void RunKey(ATTACHABLERESOURCE* instance, const TIMELINEKEY& key);
    void AddParsedKey(const std::string& name, const std::string& value);

    std::map<int32_t, bool> m_notify;
    std::map<int32_t, std::unique_ptr<TIMELINEKEYLIST>> m_tracks;
    int32_t m_trackCount = 0;
};

// Mix-in of the playing instances: one record per playing track, owned.
class TIMELINETRACKCONTAINER {
public:
    TIMELINETRACK* AddTrackRecord(int32_t trackKey, int32_t trackId);
    // The first record with that id when id is not -1, else the first with that key; null when none.
    TIMELINETRACK* FindTrack(int32_t trackKey, int32_t trackId);
    // Deletes the first match (FindTrack's rule); false when none.
    bool RemoveTrack(int32_t trackKey, int32_t trackId);
    void DeleteTracks() { m_tracks.clear(); }
    // The oldest record; null when none.
    TIMELINETRACK* FirstTrack() { return m_tracks.empty() ? nullptr : m_tracks.front().get(); }
    size_t TrackRecordCount() const { return m_tracks.size(); }

private:
    std::vector<std::unique_ptr<TIMELINETRACK>> m_tracks;
};

} // namespace vossik
