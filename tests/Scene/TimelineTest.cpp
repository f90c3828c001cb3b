// Timelines on a test template and instance: the keys file read through the file layer, its
// syntax, the events that run each key type, the owner actor's context and notification, and
// the track records of an instance.
#include "../Resources/MemoryFiles.h"
#include "ActorWorld.h"

#include "core/interfaces/IFileSystem.h"
#include "Resources/kinds/Timeline.h"
#include "core/objects/ScriptValue.h"

using namespace vossik_test;

namespace {

// Joins an attachable resource with a track container. The two bases are unrelated, so code
// holding a plain resource pointer has to use dynamic_cast to reach this type, as the fixture
// does.
class TLCOPY : public ATTACHABLERESOURCE, public TIMELINETRACKCONTAINER {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
};

// Template under test. Its two public fields stand in for real data, so a test can change the file
// name or switch off a track id between calls without building another template.
class TLMASTER : public ATTACHABLEMASTER, public TIMELINEOBJECT {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
    RESOURCE* CreateNewCopy() override { return new TLCOPY(this); }
    const char* GetKeysFileName() override { return dataFile.c_str(); }
    // Compares the track id, not the track key. The default of -100 matches no id used in these
    // tests, so every track counts as enabled until a test sets disabledTrack.
    bool IsTrackEnabled(int32_t trackId) override { return trackId != disabledTrack; }
    // The keys file name comes from this one by swapping the last three characters, so
    // "sounds/door.wav" leads to "sounds/door.cfg".
    std::string dataFile = "sounds/door.wav";
    int32_t disabledTrack = -100;
};

class TLMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TLMASTER(name, this); }
    const char* GetTypeCode() const override { return "TLTS"; }
    // Must return the same id as TLMASTER::GetTypeId, since the templates this manager creates
    // report that type.
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

// Hears its instances' track events.
struct LISTENER : ACTOR {
    void OnResourceEvent(RESOURCE* instance, int32_t trackKey, int32_t trackId) override
    {
        events.push_back({instance, trackKey, trackId});
    }
    struct EVENT {
        RESOURCE* instance;
        int32_t trackKey, trackId;
        // The defaulted comparison checks instance, key and id together, which lets a test compare
        // the whole event list in one expectation, order included.
        bool operator==(const EVENT&) const = default;
    };
    std::vector<EVENT> events;
};

// Records the paths asked of it, answering from the memory files.
struct ASKINGFILESYSTEM : MEMORYFILESYSTEM {
    // Notes the path before delegating, so even a lookup that fails leaves a trace. The string is
    // copied because the caller's buffer may not outlive the call.
    bool FileExists(const char* path) override
    {
        asked.emplace_back(path);
        return MEMORYFILESYSTEM::FileExists(path);
    }
    std::vector<std::string> asked;
};

// Builds one template, one instance and one owner actor around replaced globals. The file system
// and default script type are process-wide, so whatever the constructor changes there the
// destructor has to put back.
struct Timeline : ::testing::Test, ACTORWORLD {
    Timeline()
    {
        previousScriptType = GetDefaultScriptType();
        SetDefaultScriptType(kScriptTypeLua);
        // Points a global at a member of this fixture. The destructor has to redirect it before
        // the member is destroyed, or later file access would go through a dangling pointer.
        g_FileSystem = &asking;
        timelines = new TLMANAGER();
        timelines->hasTemplateFile = true;
        registry->AddManager(timelines, "TIMELINETEST", 0x10);
        // Has to be set before the owner is made: the static_cast on the next line is valid only
        // if the factory really built a LISTENER.
        g_ActorTypes.factories[0] = [] { return static_cast<ACTOR*>(new LISTENER()); };
        owner = static_cast<LISTENER*>(Actor("owner"));
        master = static_cast<TLMASTER*>(timelines->CreateAndAddMaster("door"));
        copy = dynamic_cast<TLCOPY*>(master->AcquireCopy());
        // Gives the instance its owner. Without this, keys run with an unset context and track
        // events reach no actor.
        copy->AttachToActor(owner->id);
        // Drops whatever the setup reported, so a test that checks messages sees only its own.
        errors.Take();
    }
    ~Timeline() override
    {
        g_FileSystem = files.previousSystem;
        SetDefaultScriptType(previousScriptType);
    }
    // Loads a keys file with this text for the template's data file.
    void Load(const std::string& text)
    {
        // Putting the same path again replaces the text. A failed ASSERT_TRUE below leaves only
        // this helper, not the calling test, which would then go on without keys.
        files.Put("sounds/door.cfg", text);
        ASSERT_TRUE(master->LoadKeys());
    }
    // Sends one event straight to the template and returns the scripts it ran, in order. The
    // record is a local that is not added to the instance's container, so results do not depend on
    // stored tracks.
    std::vector<std::string> Fire(int32_t event, float from = 0.0f, float to = 0.0f, int32_t trackKey = 0,
                                  int32_t trackId = 0)
    {
        // Cleared first so the result covers this call alone. The list stays filled afterwards,
        // which lets callers also check the context each script ran in.
        runs.clear();
        TIMELINETRACK record;
        record.trackKey = trackKey;
        record.eventType = event;
        record.from = from;
        record.to = to;
        record.trackId = trackId;
        master->ProcessEvent(copy, record);
        std::vector<std::string> out;
        for (const auto& r : runs)
            out.push_back(r.first);
        return out;
    }

    MEMORYFILES files;
    ASKINGFILESYSTEM asking;
    TLMANAGER* timelines = nullptr;
    LISTENER* owner = nullptr;
    TLMASTER* master = nullptr;
    TLCOPY* copy = nullptr;
    int32_t previousScriptType = 0;
};

std::string Describe(const TIMELINEKEY& k)
{
    std::ostringstream s;
    s << k.type << "@" << k.time << ":" << k.script;
    return s.str();
}

} // namespace

TEST_F(Timeline, KeysFileSitsBesideTheDataFile)
{
    Load("OnStart = Go()\n");
    // Exactly one lookup is expected, and the separator has become a backslash by then. The file
    // was stored with a forward slash, so the memory files must accept both forms.
    EXPECT_EQ(asking.asked, std::vector<std::string>{"sounds\\door.cfg"});
    ASSERT_NE(master->Keys(0), nullptr);
    EXPECT_EQ(master->TrackCount(), 1);
    EXPECT_FALSE(master->Notifies(0));
}

TEST_F(Timeline, MissingOrMisnamedKeysFileAddsNoTrack)
{
    struct CASE {
        std::string dataFile;
        const char* report; // null: silent
    };
    // A missing file is normal and stays silent, while a name too short to hold a three-letter
    // extension is reported. For length, 260 + 3 = 263 characters is refused and 259 + 3 = 262 is
    // accepted.
    const CASE cases[] = {
        {"sounds/other.wav", nullptr},
        {"ab", "too short"},
        {"", "too short"},
        {std::string(260, 'a') + "wav", "Trying to concat a path that exede the maximum available"},
    };
    // The default keys file exists throughout, so a case that wrongly fell back to it would load a
    // track and fail.
    files.Put("sounds/door.cfg", "OnStart = Go()\n");
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.dataFile.size());
        master->dataFile = c.dataFile;
        EXPECT_FALSE(master->LoadKeys());
        EXPECT_EQ(master->TrackCount(), 0);
        EXPECT_EQ(master->Keys(0), nullptr);
        // Take also empties the list, so each case starts without messages from the one before.
        const std::vector<std::string> messages = errors.Take();
        if (c.report)
            EXPECT_TRUE(!messages.empty() && messages[0].find(c.report) != std::string::npos);
        else
            EXPECT_TRUE(messages.empty());
    }
    // One character shorter fits.
    master->dataFile = std::string(259, 'a') + "wav";
    files.Put(std::string(259, 'a') + "cfg", "OnEnd = X()\n");
    EXPECT_TRUE(master->LoadKeys());
    EXPECT_EQ(master->TrackCount(), 1);
}

TEST_F(Timeline, KeyLineSyntax)
{
    struct CASE {
        const char* name;
        std::string text;
        std::vector<std::string> keys; // type@time:script
        bool invalid;
    };
    // Parsing has two kinds of failure. A key with no script or no number is skipped and reading
    // goes on, while a line without a usable name and "=" stops it with a report; keys read before
    // that point are kept. Unknown names such as "onend" become timed keys at 0.
    const CASE cases[] = {
        {"timed", "OnTime = 1.5 Foo()", {"0@1.5:Foo()"}, false},
        {"end without blanks", "OnEnd=Remove()", {"2@0:Remove()"}, false},
        {"run", "run = 0.25 Foo(1, 2)\n", {"0@0.25:Foo(1, 2)"}, false},
        {"every name", "OnExit=a\nendrun=b\nOnAbort=c\nOnStop=d\nOnLoop=e\nOnFirstLoop=f\nOnStart=g\n",
         {"3@0:a", "3@0:b", "4@0:c", "5@0:d", "6@0:e", "7@0:f", "8@0:g"}, false},
        {"case matters", "onend = X()", {"0@0:X()"}, false},
        {"frames sit at 0", "OnFrame = 12 X()", {"0@0:X()"}, false},
        {"leading blanks and CR lines", "  \t OnEnd = A()\r\n\r\n   \n\rjunk\nOnStop = B()\r\n",
         {"2@0:A()", "5@0:B()"}, false},
        {"CR-only line ends are one line", "OnEnd = A()\rOnStop = B()\r", {"2@0:A()"}, false},
        {"tabs around =", "OnEnd\t=\tA() ; B()", {"2@0:A() ; B()"}, false},
        {"nothing after =", "OnEnd =\nOnStop = B()", {"5@0:B()"}, false},
        {"no number", "OnTime = x Foo()\nOnEnd = E()", {"2@0:E()"}, false},
        {"number without script", "OnTime = 2\nOnEnd = E()", {"2@0:E()"}, false},
        {"comment stops", "OnStart = A()\n# note\nOnEnd = B()", {"8@0:A()"}, true},
        {"no = stops", "OnStart = A()\nOnEnd B()\nOnStop = C()", {"8@0:A()"}, true},
        {"name ends at CR", "OnEnd\r= A()", {}, true},
        {"zero byte ends the text", std::string("OnEnd = A()\n") + '\0' + "OnStop = B()\n", {"2@0:A()"}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A new template per case keeps earlier keys out of the result. It uses the default data
        // file, so it reads the text stored on the next line.
        TLMASTER fresh("fresh", timelines);
        files.Put("sounds/door.cfg", c.text);
        // Loading succeeds even when the syntax is invalid. The track exists with whatever keys
        // were read, possibly none, which is why the list can be dereferenced below.
        ASSERT_TRUE(fresh.LoadKeys());
        std::vector<std::string> keys;
        for (const auto& k : *fresh.Keys(0)) {
            keys.push_back(Describe(*k));
            // Each key points back to the template that loaded it, not to the one the fixture
            // made.
            EXPECT_EQ(k->owner, &fresh);
        }
        EXPECT_EQ(keys, c.keys);
        const std::vector<std::string> messages = errors.Take();
        if (c.invalid)
            EXPECT_EQ(messages, std::vector<std::string>{
                                    "TIMELINEOBJECT::ParseKeys - Invalid syntax in sounds\\door.cfg"});
        else
            EXPECT_TRUE(messages.empty());
    }
}

TEST_F(Timeline, CorruptKeysFilesLoadWhatTheSyntaxAllows)
{
    std::string longLine = "OnEnd = " + std::string(100000, 'x');
    std::string garbage;
    // A fixed seed makes the garbage identical on every run. Unsigned arithmetic wraps by
    // definition, and each step yields bits 16 to 23; the first byte comes out as 0xA0.
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 214013u + 2531011u;
        garbage.push_back(char((x >> 16) & 0xFF));
    }
    Load(longLine + "\n" + garbage);
    // Only a lower bound, because the garbage may happen to form further keys after the long line.
    ASSERT_GE(master->Keys(0)->size(), 1u);
    EXPECT_EQ((*master->Keys(0))[0]->script.size(), 100000u) << "kept whole";
    errors.Take();
    // Covers event numbers from below zero upward, with a window whose start lies after its end.
    // Nothing is expected of the results; the point is that odd keys can be processed at all.
    for (int event = -1; event <= 7; ++event)
        Fire(event, 0.5f, 0.1f);
}

TEST_F(Timeline, EventsRunTheirKeyTypes)
{
    // Timed keys are deliberately out of time order, and a second OnExit closes the file, so the
    // cases below show the order in which keys run.
    Load("OnStart = start()\n"
         "run = 0.25 at025()\n"
         "OnTime = 1.95 at195()\n"
         "OnTime = 0.05 at005()\n"
         "OnTime = 1.0 at100()\n"
         "OnExit = exit()\n"
         "OnEnd = end()\n"
         "OnAbort = abort()\n"
         "OnStop = stop()\n"
         "OnLoop = loop()\n"
         "OnFirstLoop = first()\n"
         "OnExit = exit2()\n");
    struct CASE {
        const char* name;
        int32_t event;
        float from, to;
        std::vector<std::string> runs;
    };
    // A window includes its start and excludes its end: the key at 1.0 is left out of 0.4 to 1.0
    // and runs in 1.0 to 1.5, so adjoining windows run it once. With from 1.9 above to 0.1 the
    // window wraps and takes both 1.95 and 0.05. End, stop and abort all run exit keys too, in
    // file order.
    const CASE cases[] = {
        {"start", TLEVENT_START, 0, 0, {"start()"}},
        {"window before", TLEVENT_WINDOW, 0.0f, 0.2f, {"at005()"}},
        {"window holding 0.25", TLEVENT_WINDOW, 0.2f, 0.4f, {"at025()"}},
        {"window end is open", TLEVENT_WINDOW, 0.4f, 1.0f, {}},
        {"window start is closed", TLEVENT_WINDOW, 1.0f, 1.5f, {"at100()"}},
        {"wrapped window", TLEVENT_WINDOW, 1.9f, 0.1f, {"at195()", "at005()"}},
        {"end", TLEVENT_END, 0, 0, {"exit()", "end()", "exit2()"}},
        {"stop", TLEVENT_STOP, 0, 0, {"exit()", "abort()", "stop()", "exit2()"}},
        {"abort", TLEVENT_ABORT, 0, 0, {"exit()", "abort()", "exit2()"}},
        {"loop", TLEVENT_LOOP, 0, 0, {"loop()"}},
        {"first loop", TLEVENT_FIRSTLOOP, 0, 0, {"first()"}},
        {"unknown event", 9, 0, 0, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fire(c.event, c.from, c.to), c.runs);
        for (const auto& r : runs)
            EXPECT_EQ(r.second, owner->id) << "in the owner actor's context";
    }
    // End, stop and abort were all fired above, yet a track loaded from a file does not notify its
    // owner.
    EXPECT_TRUE(owner->events.empty()) << "notify is off";
}

TEST_F(Timeline, FirstLoopFallsBackToLoopKeys)
{
    Load("OnLoop = a()\nOnStart = s()\nOnLoop = b()\n");
    // With no OnFirstLoop key present the loop keys run instead. In the earlier test, which has
    // one, only first() ran.
    EXPECT_EQ(Fire(TLEVENT_FIRSTLOOP), (std::vector<std::string>{"a()", "b()"}));
    EXPECT_EQ(Fire(TLEVENT_LOOP), (std::vector<std::string>{"a()", "b()"}));
}

TEST_F(Timeline, OwnerHearsEndStopAndAbortWhenTheTrackNotifies)
{
    auto keys = std::make_unique<TIMELINEKEYLIST>();
    // The list's ownership moves to the template here, so keys are added through AddKey
    // afterwards. The last argument turns notification on.
    master->AddTrack(4, std::move(keys), true);
    auto key = std::make_unique<TIMELINEKEY>();
    key->type = TLKEY_END;
    key->script = "ended()";
    ASSERT_TRUE(master->AddKey(4, std::move(key)));
    // None of these four may reach the owner, although the track notifies.
    for (int32_t event : {TLEVENT_START, TLEVENT_WINDOW, TLEVENT_LOOP, TLEVENT_FIRSTLOOP})
        Fire(event, 0.0f, 1.0f, 4, 7);
    EXPECT_TRUE(owner->events.empty());
    EXPECT_EQ(Fire(TLEVENT_END, 0, 0, 4, 7), std::vector<std::string>{"ended()"});
    // The track holds no key for stop or abort, but the owner is still told: notification does not
    // depend on a key having run.
    Fire(TLEVENT_STOP, 0, 0, 4, 8);
    Fire(TLEVENT_ABORT, 0, 0, 4, 9);
    using EVENT = LISTENER::EVENT;
    EXPECT_EQ(owner->events, (std::vector<EVENT>{EVENT{copy, 4, 7}, EVENT{copy, 4, 8}, EVENT{copy, 4, 9}}));
    // Without an owner there is no one to tell, and keys run without a context.
    copy = dynamic_cast<TLCOPY*>(master->AcquireCopy());
    ASSERT_EQ(Fire(TLEVENT_END, 0, 0, 4, 7), std::vector<std::string>{"ended()"});
    EXPECT_FALSE(runs[0].second.IsSet());
    // Still the three earlier events, so the unattached instance added none.
    EXPECT_EQ(owner->events.size(), 3u);
}

TEST_F(Timeline, NothingRunsWithoutALiveEnabledTrack)
{
    EXPECT_TRUE(Fire(TLEVENT_START).empty()) << "no track at all";
    Load("OnStart = s()\n");
    // The loaded keys sit under track key 0, so an event for key 3 finds no list to run.
    EXPECT_TRUE(Fire(TLEVENT_START, 0, 0, 3).empty()) << "another track key";
    master->disabledTrack = 5;
    EXPECT_TRUE(Fire(TLEVENT_START, 0, 0, 0, 5).empty()) << "disabled track";
    // Same track key as the disabled case but id 6 instead of 5, which shows that disabling works
    // per id.
    EXPECT_EQ(Fire(TLEVENT_START, 0, 0, 0, 6), std::vector<std::string>{"s()"});
    // The same pointer goes into ProcessEvent again below, which must notice the release and run
    // nothing.
    copy->Release();
    EXPECT_TRUE(Fire(TLEVENT_START, 0, 0, 0, 6).empty()) << "released instance";
}

TEST_F(Timeline, AddTrackReplacesAndAddKeyNeedsATrack)
{
    auto key = std::make_unique<TIMELINEKEY>();
    key->script = "x()";
    // A key cannot create its track: AddKey returns false and leaves one message.
    EXPECT_FALSE(master->AddKey(2, std::move(key)));
    EXPECT_EQ(errors.Take().size(), 1u);
    auto first = std::make_unique<TIMELINEKEYLIST>();
    first->push_back(std::make_unique<TIMELINEKEY>());
    master->AddTrack(2, std::move(first), true);
    EXPECT_EQ(master->Keys(2)->size(), 1u);
    // Replaces both the key list and the notify flag, so nothing of the first track 2 remains.
    master->AddTrack(2, std::make_unique<TIMELINEKEYLIST>(), false);
    EXPECT_TRUE(master->Keys(2)->empty());
    EXPECT_FALSE(master->Notifies(2));
    EXPECT_EQ(master->TrackCount(), 2) << "every AddTrack counts";
}

TEST_F(Timeline, TrackRecordsFoundByIdElseByKey)
{
    TIMELINETRACKCONTAINER& tracks = *copy;
    TIMELINETRACK* a = tracks.AddTrackRecord(1, 10);
    TIMELINETRACK* b = tracks.AddTrackRecord(2, 20);
    TIMELINETRACK* c = tracks.AddTrackRecord(1, 30);
    struct CASE {
        int32_t key, id;
        TIMELINETRACK* found;
    };
    // An id of -1 searches by key and returns the first match. Any other id decides alone: key 9
    // with id 30 finds c, and key 1 with id 99 finds nothing rather than falling back to the key.
    for (const CASE& k : {CASE{1, -1, a}, CASE{2, -1, b}, CASE{9, 30, c}, CASE{1, 20, b}, CASE{3, -1, nullptr},
                          CASE{1, 99, nullptr}})
        EXPECT_EQ(tracks.FindTrack(k.key, k.id), k.found) << k.key << "," << k.id;
    // Removes a, the first record with key 1. The pointer a must not be used after this.
    EXPECT_TRUE(tracks.RemoveTrack(1, -1));
    EXPECT_EQ(tracks.FindTrack(1, -1), c) << "the first match went";
    EXPECT_FALSE(tracks.RemoveTrack(7, -1));
    EXPECT_EQ(tracks.TrackRecordCount(), 2u);
    tracks.DeleteTracks();
    EXPECT_EQ(tracks.TrackRecordCount(), 0u);
}
