#include "ErrorCapture.h"

#include "core/objects/CmdMgr.h"
#include "core/interfaces/IScene.h"
#include "core/interfaces/IVideo.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SafeIndex.h"
#include "core/objects/SafeTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <strings.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace vossik;

namespace {

int g_deleted = 0;

struct OBJ {
    explicit OBJ(const char* name) { keyName.Assign(name); }
    ~OBJ() { ++g_deleted; }
    SAFEID id;
    LITESTRING keyName;
};

using ACTORTABLE = SAFEINDEX<OBJ, 1, 6000, 569>;

struct OWNED {
    std::unique_ptr<ACTORTABLE> table = std::make_unique<ACTORTABLE>("ACTOR");
    std::vector<std::unique_ptr<OBJ>> objects;
    OBJ* Add(const char* name)
    {
        objects.push_back(std::make_unique<OBJ>(name));
        table->New(objects.back().get());
        return objects.back().get();
    }
};

// The System V ABI's ELF hash, each byte below 96 first raised by 32 (in 8 bits).
uint32_t ElfHashFolded(const std::string& name)
{
    uint32_t h = 0, g;
    for (size_t i = 0; i < name.size() && i < 513; ++i) {
        signed char c = static_cast<signed char>(name[i]);
        if (c < 96)
            c = static_cast<signed char>(c + 32);
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(c));
        if ((g = h & 0xf0000000u) != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

std::vector<std::string> Names()
{
    std::vector<std::string> out;
    for (int i = 0; i < kMaxRootNamespaceObjects; ++i)
        if (*RootNamespaceObjectName(i))
            out.push_back(RootNamespaceObjectName(i));
    return out;
}

} // namespace

TEST(SafeIndexHash, MatchesFoldedElfHash)
{
    const std::string names[] = {"",        "a",          "Scene",         "SCENE",  "actor_01", "ACTOR_01",
                                 "0123456789", "\xe9t\xe9\xff", "templates:Big Rock", std::string(40, 'z'),
                                 std::string(600, 'q') + "tail"};
    for (const std::string& n : names)
        EXPECT_EQ(SafeIndexHash(n.c_str()), ElfHashFolded(n)) << n;
    EXPECT_EQ(SafeIndexHash(nullptr), 0u);
    // Only the first 513 bytes count; letter case never does.
    EXPECT_EQ(SafeIndexHash((std::string(513, 'q') + "x").c_str()), SafeIndexHash(std::string(513, 'q').c_str()));
    EXPECT_EQ(SafeIndexHash("Big_Rock"), SafeIndexHash("bIG_rOCK"));
}

TEST(SafeIndex, StaleHandlesAndBadIndexesResolveToNull)
{
    OWNED o;
    OBJ* first = o.Add("first");
    const SAFEID old = first->id;
    EXPECT_EQ(old, SAFEID(0, 0, 1));
    EXPECT_EQ(o.table->GetObject(old), first);
    EXPECT_EQ(o.table->Delete(old), first);
    EXPECT_EQ(o.table->GetObject(old), nullptr);
    OBJ* second = o.Add("second");
    EXPECT_EQ(second->id.index, old.index); // the freed slot is reused ...
    EXPECT_EQ(second->id.serial, 1);        // ... under a new serial
    EXPECT_EQ(o.table->GetObject(old), nullptr);
    EXPECT_EQ(o.table->GetObject(second->id), second);
    EXPECT_EQ(o.table->Delete(old), nullptr);
    EXPECT_EQ(o.table->Count(), 1);

    SAFEID bad = second->id;
    bad.type = 0;
    EXPECT_EQ(o.table->GetObject(bad), nullptr);
    EXPECT_EQ(o.table->GetObject(SAFEID(1, 0x4000, 1)), nullptr);
    EXPECT_EQ(o.table->GetObject(SAFEID(1, -5, 1)), nullptr);
    // The actor table's own lookup stops at 5999.
    EXPECT_EQ(o.table->GetObject(second->id, -1), nullptr);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(0, 0, 0)), nullptr);
}

TEST(SafeIndex, FullTableRefusesWithTheNullId)
{
    ERRORCAPTURE errors;
    OWNED o;
    for (int i = 0; i < 6000; ++i)
        ASSERT_TRUE(o.Add(("actor" + std::to_string(i)).c_str())->id.IsSet());
    EXPECT_TRUE(errors.Take().empty());
    OBJ* extra = o.Add("one too many");
    EXPECT_EQ(extra->id, SAFEID());
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"SAFEINDEX::Insert> ERROR!!! Table is full"});
    // Slots come back last-freed first.
    OBJ* a = o.table->FindByName("actor17");
    OBJ* b = o.table->FindByName("actor4000");
    o.table->Delete(a->id);
    o.table->Delete(b->id);
    EXPECT_EQ(o.Add("x")->id.index, 4000);
    EXPECT_EQ(o.Add("y")->id.index, 17);
}

TEST(SafeIndex, NamesIgnoreCaseAndRenamesRefuseTakenNames)
{
    ERRORCAPTURE errors;
    OWNED o;
    OBJ* rock = o.Add("Big_Rock");
    OBJ* tree = o.Add("tree");
    o.Add("bush");
    EXPECT_EQ(o.table->FindByName("big_rock"), rock);
    EXPECT_EQ(o.table->FindByName("BIG_ROCK"), rock);
    EXPECT_EQ(o.table->FindByName("big_rocks"), nullptr);
    EXPECT_EQ(o.table->FindByName(nullptr), nullptr);

    EXPECT_FALSE(o.table->ChangeName(tree->id, "BIG_rock"));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "SAFEINDEX::ChangeName> ERROR, an object with the target name BIG_rock already exists"});
    EXPECT_STREQ(tree->keyName.CStr(), "tree");
    EXPECT_EQ(o.table->FindByName("tree"), tree);

    // A renamed object is found under its new name only and iterates last.
    EXPECT_TRUE(o.table->ChangeName(rock->id, "stone"));
    EXPECT_EQ(o.table->FindByName("big_rock"), nullptr);
    EXPECT_EQ(o.table->FindByName("STONE"), rock);
    std::vector<std::string> order;
    for (OBJ* p = o.table->First(); p; p = o.table->Next(p))
        order.push_back(p->keyName.CStr());
    EXPECT_EQ(order, (std::vector<std::string>{"tree", "bush", "stone"}));
}

// Names compare over their first 511 bytes only, while the bucket hashes 513: two long names
// that differ only after byte 511 and land in one bucket find each other.
TEST(SafeIndex, LongNamesCompareTheirFirst511Bytes)
{
    const std::string head(kSafeIndexNameCompare, 'a');
    const std::string stored = head + "QQ";
    auto bucket = [](const std::string& n) { return SafeIndexHash(n.c_str()) % 569u; };
    // A two-byte tail of another text that shares the stored name's bucket, not its hash.
    auto partner = [&](const std::string& prefix) {
        for (int a = 1; a < 256; ++a)
            for (int b = 1; b < 256; ++b) {
                const std::string n = prefix + char(a) + char(b);
                if (SafeIndexHash(n.c_str()) != SafeIndexHash(stored.c_str()) && bucket(n) == bucket(stored))
                    return n;
            }
        return std::string();
    };
    struct CASE {
        std::string query;
        bool found;
    };
    const CASE cases[] = {
        {stored, true},
        {std::string(kSafeIndexNameCompare, 'A') + "qq", true},
        {partner(head), true},                  // differs at bytes 511 and 512 only
        {partner(head.substr(1) + "b"), false}, // differs at byte 510
    };
    OWNED o;
    OBJ* obj = o.Add(stored.c_str());
    for (const CASE& c : cases) {
        ASSERT_FALSE(c.query.empty());
        SCOPED_TRACE(c.query.substr(505));
        EXPECT_EQ(o.table->FindByName(c.query.c_str()), c.found ? obj : nullptr);
    }
}

// Lookups answer alike for every name length (short names are compared from a copy the table
// keeps, long ones from the object) through renames and deletions of chain neighbours.
TEST(SafeIndex, NamesOfEveryLengthAreFoundThroughRenamesAndDeletions)
{
    OWNED o;
    std::vector<std::pair<std::string, OBJ*>> named;
    for (size_t length : {1u, 8u, 47u, 48u, 53u, 54u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        std::string name = "n" + std::to_string(length);
        name.resize(length, 'x');
        named.emplace_back(name, o.Add(name.c_str()));
    }
    auto upper = [](std::string n) {
        for (char& c : n)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return n;
    };
    for (const auto& [name, obj] : named) {
        SCOPED_TRACE(name.size());
        EXPECT_EQ(o.table->FindByName(upper(name).c_str()), obj);
        EXPECT_EQ(o.table->FindByName((name + "y").c_str()), nullptr);
        EXPECT_EQ(o.table->FindByName(name.substr(0, name.size() - 1).c_str()), nullptr);
    }
    // Every other one deleted, the rest renamed across the copied length and back.
    for (size_t i = 0; i < named.size(); i += 2)
        EXPECT_EQ(o.table->Delete(named[i].second->id), named[i].second);
    for (size_t i = 1; i < named.size(); i += 2) {
        OBJ* obj = named[i].second;
        const std::string renamed = named[i].first.size() > 54 ? "short" + std::to_string(i) : std::string(120, char('a' + i));
        ASSERT_TRUE(o.table->ChangeName(obj->id, renamed.c_str()));
        EXPECT_EQ(o.table->FindByName(named[i].first.c_str()), nullptr);
        EXPECT_EQ(o.table->FindByName(upper(renamed).c_str()), obj);
    }
    for (size_t i = 0; i < named.size(); i += 2)
        EXPECT_EQ(o.table->FindByName(named[i].first.c_str()), nullptr);
}

// Lookups answer what a walk of the name's bucket answers (the first object filed there under an
// equal name) through random filing, renaming and deletion in a small, crowded table: equal
// names filed twice, case variants, and long names alike in their compared bytes but filed in
// other buckets; short names around the length the table copies.
TEST(SafeIndex, LookupsMatchTheBucketWalkThroughRandomChanges)
{
    constexpr int kCapacity = 64;
    constexpr uint32_t kDispersion = 7;
    ERRORCAPTURE errors;
    auto table = std::make_unique<SAFEINDEX<OBJ, 1, kCapacity, int(kDispersion)>>("ACTOR");
    std::vector<std::string> pool;
    for (int i = 0; i < 40; ++i)
        pool.push_back("obj" + std::to_string(i * 37));
    for (size_t length = 28; length <= 36; ++length)
        pool.push_back("edge" + std::string(length - 4, char('a' + length % 26)));
    const std::string head(kSafeIndexNameCompare, 'L');
    for (const char* tail : {"", "a", "bb", "ccc", "dd"})
        pool.push_back(head + tail);

    struct FILED {
        std::unique_ptr<OBJ> object;
        long order = 0;
        bool live = false;
        uint32_t bucket = 0;
    };
    std::vector<FILED> filed;
    long clock = 0;
    auto bucket = [&](const std::string& n) { return SafeIndexHash(n.c_str()) % kDispersion; };
    auto walk = [&](const std::string& q) -> OBJ* {
        const uint32_t b = bucket(q);
        const FILED* best = nullptr;
        for (const FILED& f : filed)
            if (f.live && f.bucket == b &&
                strncasecmp(f.object->keyName.CStr(), q.c_str(), kSafeIndexNameCompare) == 0 &&
                (!best || f.order < best->order))
                best = &f;
        return best ? best->object.get() : nullptr;
    };
    std::mt19937 random(1234);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    auto variant = [&](std::string n) {
        for (char& c : n)
            if (random() % 2)
                c = char(std::toupper(static_cast<unsigned char>(c)));
        return n;
    };
    auto live = [&] {
        std::vector<FILED*> out;
        for (FILED& f : filed)
            if (f.live)
                out.push_back(&f);
        return out;
    };

    for (int step = 0; step < 6000; ++step) {
        std::vector<FILED*> now = live();
        const size_t action = pick(10);
        if (action < 5 && now.size() < size_t(kCapacity)) {
            const std::string name = variant(pool[pick(pool.size())]);
            filed.push_back({std::make_unique<OBJ>(name.c_str()), ++clock, true, bucket(name)});
            ASSERT_TRUE(table->New(filed.back().object.get()).IsSet());
        } else if (action < 8 && !now.empty()) {
            FILED* f = now[pick(now.size())];
            ASSERT_EQ(table->Delete(f->object->id), f->object.get());
            f->live = false;
        } else if (!now.empty()) {
            FILED* f = now[pick(now.size())];
            const std::string name = variant(pool[pick(pool.size())]);
            OBJ* other = walk(name);
            const bool renamed = table->ChangeName(f->object->id, name.c_str());
            ASSERT_EQ(renamed, !other || other == f->object.get()) << name.substr(0, 20);
            if (renamed) {
                f->order = ++clock;
                f->bucket = bucket(name);
            }
        }
        errors.Take();
        ASSERT_TRUE(table->Validate()) << "step " << step;
        for (int q = 0; q < 8; ++q) {
            const std::string name = variant(pool[pick(pool.size())]) + (q == 7 ? "x" : "");
            ASSERT_EQ(table->FindByName(name.c_str()), walk(name)) << "step " << step << " " << name.substr(0, 20);
        }
    }
    for (const std::string& name : pool)
        EXPECT_EQ(table->FindByName(name.c_str()), walk(name)) << name.substr(0, 20);
}

// Links broken behind a table's back are found and reported with the table's name: an object
// whose handle names another slot, one renamed without ChangeName (filed under the old name's
// bucket), and used lists whose links, entries or count disagree.
TEST(SafeIndex, ValidateFindsLinksBrokenBehindTheTablesBack)
{
    ERRORCAPTURE errors;
    OWNED o;
    OBJ* a = o.Add("alpha");
    OBJ* b = o.Add("beta");
    o.Add("gamma");
    ASSERT_TRUE(o.table->Validate());
    EXPECT_TRUE(errors.Take().empty());

    const SAFEID kept = a->id;
    a->id = b->id;
    const char* why = nullptr;
    EXPECT_FALSE(o.table->Validate(&why));
    EXPECT_STREQ(why, "a filed object does not name its own slot");
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "SAFEINDEX<class ACTOR,1,6000,569>::Validate> a filed object does not name its own slot"});
    a->id = kept;
    ASSERT_TRUE(o.table->Validate());

    // The table keeps the text's address: a rename in place leaves the object filed as "beta".
    const_cast<char*>(b->keyName.CStr())[0] = 'z';
    EXPECT_FALSE(o.table->Validate(&why));
    EXPECT_STREQ(why, "a filed object's name is not found again");
    errors.Take();
}

TEST(SafeUsedList, CheckFindsEveryBrokenLink)
{
    struct ENTRY {
        int16_t nextUsed = -1, prevUsed = -1;
        bool used = false;
    };
    // A whole list 0 -> 2 -> 1 of three used entries, then one fault each.
    auto whole = [] {
        std::vector<ENTRY> e(4);
        SAFEUSEDLIST list;
        for (int16_t s : {0, 2, 1}) {
            e[size_t(s)].used = true;
            list.Append(e.data(), s);
        }
        return std::pair(e, list);
    };
    struct CASE {
        const char* name;
        void (*breakIt)(std::vector<ENTRY>&, SAFEUSEDLIST&, int&);
        const char* why;
    };
    const CASE cases[] = {
        {"whole", [](std::vector<ENTRY>&, SAFEUSEDLIST&, int&) {}, nullptr},
        {"back link", [](std::vector<ENTRY>& e, SAFEUSEDLIST&, int&) { e[1].prevUsed = 0; },
         "a used entry's back link disagrees"},
        {"free slot listed", [](std::vector<ENTRY>& e, SAFEUSEDLIST&, int&) { e[2].used = false; },
         "the used list holds a free slot"},
        {"circle", [](std::vector<ENTRY>& e, SAFEUSEDLIST&, int&) { e[1].nextUsed = 0; },
         "the used list runs past its count"},
        {"wrong last", [](std::vector<ENTRY>&, SAFEUSEDLIST& l, int&) { l.last = 2; },
         "the used list does not end at its last"},
        {"count too high", [](std::vector<ENTRY>&, SAFEUSEDLIST&, int& count) { count = 4; },
         "the used list is shorter than the count"},
    };
    for (const CASE& c : cases) {
        auto [entries, list] = whole();
        int count = 3;
        c.breakIt(entries, list, count);
        const char* why = nullptr;
        EXPECT_EQ(list.Check(entries.data(), 4, count, &why), c.why == nullptr) << c.name;
        if (c.why) {
            EXPECT_STREQ(why, c.why) << c.name;
        }
    }
}

TEST(SafeIndex, ClearDeletesEveryObjectAndRestartsSerials)
{
    auto table = std::make_unique<SAFEINDEX<OBJ, 4, 16384, 6869>>("RESOURCEMASTER");
    for (int i = 0; i < 5; ++i)
        table->New(new OBJ(("t" + std::to_string(i)).c_str()));
    g_deleted = 0;
    table->Clear();
    EXPECT_EQ(g_deleted, 5);
    EXPECT_EQ(table->Count(), 0);
    EXPECT_EQ(table->First(), nullptr);
    auto* again = new OBJ("again");
    EXPECT_EQ(table->New(again), SAFEID(0, 0, 4));
    table->Clear();
}

// A clear empties only the slots taken since the last one; every slot a filling used, freed
// before the clear or not, must be forgotten: its handle resolves to nothing (a stale entry would
// hand back a deleted object) and its name is found no more.
TEST(SafeIndex, AClearForgetsEveryHandleAndNameOfTheSlotsEarlierFillingsUsed)
{
    auto table = std::make_unique<SAFEINDEX<OBJ, 1, 64, 7>>("ACTOR");
    const auto name = [](int round, int i) {
        // Every third name is longer than a name line, so its key is compared from the entry.
        return "r" + std::to_string(round) + "_" + std::to_string(i) + (i % 3 == 0 ? std::string(40, 'x') : "");
    };
    std::vector<SAFEID> earlier;
    for (int round = 0; round < 3; ++round) {
        const int fill = round == 1 ? 3 : 50; // the middle filling stays below the others' mark
        std::vector<SAFEID> ids;
        for (int i = 0; i < fill; ++i)
            ids.push_back(table->New(new OBJ(name(round, i).c_str())));
        for (const SAFEID& id : earlier)
            if (id.serial >= fill) { // serials restart at each clear; later ones were never reissued
                EXPECT_EQ(table->GetObject(id), nullptr) << "round " << round << " slot " << id.index;
            }
        for (int r = 0; r < round; ++r)
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(table->FindByName(name(r, i).c_str()), nullptr) << name(r, i);
        for (int i = 0; i < fill; ++i) {
            OBJ* o = table->FindByName(name(round, i).c_str());
            ASSERT_NE(o, nullptr) << name(round, i);
            EXPECT_EQ(o->id, ids[size_t(i)]);
            EXPECT_EQ(table->GetObject(ids[size_t(i)]), o);
        }
        EXPECT_TRUE(table->Validate());
        // Some slots go back to the free stack before the clear.
        for (int i = 1; i < fill; i += 4)
            delete table->Delete(ids[size_t(i)]);
        earlier = ids;
        table->Clear();
        EXPECT_EQ(table->Count(), 0);
        // No bucket or name index position may still hold a slot of the filling.
        EXPECT_TRUE(table->Validate()) << "after the clear of round " << round;
    }
}

// The same for the value table: a clear empties only the slots below the high-water mark, and a
// slot an earlier filling used must hand back nothing through an old handle, nor be walked.
TEST(SafeTable, AClearForgetsEverySlotEarlierFillingsUsed)
{
    auto table = std::make_unique<SAFETABLE<int, 11, 64>>("class NETACTOR *");
    std::vector<SAFEID> earlier;
    for (int round = 0; round < 4; ++round) {
        const int fill = round % 2 == 1 ? 3 : 50; // the short fillings stay below the others' mark
        std::vector<SAFEID> ids;
        for (int i = 0; i < fill; ++i)
            ids.push_back(table->Push(100 * round + i));
        for (const SAFEID& id : earlier)
            if (id.serial >= fill) { // serials restart at each clear; later ones were never reissued
                EXPECT_EQ(table->Find(id), nullptr) << "round " << round << " slot " << id.index;
            }
        std::vector<int> walked;
        for (SAFEID id = table->FirstId(); id.IsSet(); id = table->NextId(id))
            walked.push_back(table->GetObject(id));
        ASSERT_EQ(walked.size(), size_t(fill)) << "round " << round;
        for (int i = 0; i < fill; ++i)
            EXPECT_EQ(walked[size_t(i)], 100 * round + i);
        EXPECT_TRUE(table->Validate());
        // Some slots go back to the free stack before the clear.
        for (int i = 1; i < fill; i += 4)
            EXPECT_EQ(table->Remove(ids[size_t(i)]), 100 * round + i);
        earlier = ids;
        table->Clear();
        EXPECT_EQ(table->Count(), 0);
        EXPECT_FALSE(table->FirstId().IsSet());
        EXPECT_TRUE(table->Validate());
    }
}

TEST(SafeTable, HandlesLiveInTheEntries)
{
    ERRORCAPTURE errors;
    auto table = std::make_unique<SAFETABLE<int*, 11, 3>>("class NETACTOR *");
    int values[4] = {1, 2, 3, 4};
    SAFEID ids[3];
    for (int i = 0; i < 3; ++i)
        ids[i] = table->Push(&values[i]);
    EXPECT_EQ(ids[2], SAFEID(2, 2, 11));
    EXPECT_EQ(table->Push(&values[3]), SAFEID());
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"SAFETABLE<class NETACTOR *,11,3>::Push> SAFETABLE (class NETACTOR *) Table is full!"});
    EXPECT_EQ(table->GetObject(ids[1]), &values[1]);
    EXPECT_EQ(table->Remove(ids[1]), &values[1]);
    EXPECT_EQ(table->GetObject(ids[1]), nullptr);
    EXPECT_EQ(table->Remove(ids[1]), nullptr);
    const SAFEID reused = table->Push(&values[3]);
    EXPECT_EQ(reused, SAFEID(3, 1, 11));
    EXPECT_EQ(table->GetObject(ids[1]), nullptr);
    std::vector<int> order;
    for (SAFEID id = table->FirstId(); id.type; id = table->NextId(id))
        order.push_back(*table->GetObject(id));
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(table->Validate());

    // A table without handle type (the navigation mesh's prisms) still finds by slot and serial.
    struct PRISM {
        int a = 0;
    };
    auto prisms = std::make_unique<SAFETABLE<PRISM, -1, 2048>>("struct NAVMESH::Prism");
    const SAFEID p = prisms->Push(PRISM{7});
    EXPECT_EQ(p.type, -1);
    ASSERT_NE(prisms->Find(p), nullptr);
    EXPECT_EQ(prisms->Find(p)->a, 7);
    EXPECT_EQ(prisms->Remove(p).a, 7);
    EXPECT_EQ(prisms->Find(p), nullptr);
    EXPECT_TRUE(errors.Take().empty());
}

namespace {
struct RootNamespaceTest : ::testing::Test {
    void SetUp() override { ClearRootNamespace(); }
    void TearDown() override
    {
        ClearRootNamespace();
        g_Scene = nullptr;
    }
};
CMDBASE* NoObject() { return nullptr; }
} // namespace

TEST_F(RootNamespaceTest, KernelNamesThenVideoSingletons)
{
    ERRORCAPTURE errors;
    auto kernel = std::make_unique<KERNEL>();
    g_VideoPlayer = new IVIDEOPLAYER();
    g_VideoRecorder = new IVIDEORECORDER();
    EXPECT_EQ(Names(), (std::vector<std::string>{"scene", "game", "camera", "guicam", "renderer", "resources",
                                                 "precache", "trigger", "netman", "gui", "guiscreen", "guimessage",
                                                 "guidebugmsg", "videoplayer", "videorecorder"}));
    EXPECT_STREQ(g_VideoPlayer->GetName(), "videoplayer");
    EXPECT_EQ(g_VideoPlayer->id, SAFEID(0, 13, 21));
    EXPECT_EQ(FindRootNamespaceObject("VideoRecorder"), g_VideoRecorder);
    EXPECT_EQ(GetObjectFromSafeId(g_VideoRecorder->id), g_VideoRecorder);

    ISCENE scene;
    EXPECT_EQ(FindRootNamespaceObject("Scene"), nullptr); // looked up when asked: no scene yet
    g_Scene = &scene;
    EXPECT_EQ(FindRootNamespaceObject("Scene"), &scene);
    EXPECT_EQ(FindRootNamespaceObject("SCENE"), &scene);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(0, 0, 21)), &scene);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(0, 15, 21)), nullptr);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(0, -1, 21)), nullptr);
    delete g_VideoPlayer;
    delete g_VideoRecorder;
    g_VideoPlayer = nullptr;
    g_VideoRecorder = nullptr;
    kernel.reset();
}

TEST_F(RootNamespaceTest, RefusalsKeepTheTable)
{
    ERRORCAPTURE errors;
    EXPECT_TRUE(RegisterRootNamespaceObject("scene", NoObject));
    EXPECT_FALSE(RegisterRootNamespaceObject("SCENE", NoObject));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"root namespace object 'SCENE' already registered!"});
    const std::string fifty(50, 'n'), fiftyOne(51, 'm');
    EXPECT_TRUE(RegisterRootNamespaceObject(fifty.c_str(), NoObject));
    EXPECT_FALSE(RegisterRootNamespaceObject(fiftyOne.c_str(), NoObject));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"cannot register root namespace objects with name longer than 50! "
                                                      "registering '" + fiftyOne + "' failed"});
    for (int i = 2; i < 32; ++i)
        ASSERT_TRUE(RegisterRootNamespaceObject(("n" + std::to_string(i)).c_str(), NoObject));
    EXPECT_FALSE(RegisterRootNamespaceObject("onemore", NoObject));
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"cannot register more than 32 root namespace objects! registering 'onemore' failed"});
    EXPECT_EQ(RootNamespaceObjectCount(), 32);
    EXPECT_EQ(Names()[1], fifty);

    CMDBASE object;
    InitRootNamespaceObject(&object, "nowhere");
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"trying to initialize a root namespace object that is not registered! nowhere"});
    EXPECT_EQ(object.id, SAFEID());
    InitRootNamespaceObject(&object, "N5");
    EXPECT_EQ(object.id, SAFEID(0, 5, 21));
    EXPECT_STREQ(object.GetName(), "n5");
    EXPECT_STREQ(object.keyName.CStr(), "n5");
}

namespace {
CMDBASE g_customObject;
CMDBASE* ResolveCustom(const SAFEID* id) { return id->serial == 42 ? &g_customObject : nullptr; }
} // namespace

TEST(CustomSafeIdTypes, TenTypesThenRefusal)
{
    ERRORCAPTURE errors;
    CMDMGR::ClearCustomSafeIdTypes();
    EXPECT_EQ(CMDMGR::RegisterCustomSafeIdType(ResolveCustom), 22);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(42, 0, 22)), &g_customObject);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(41, 0, 22)), nullptr);
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(42, 0, 23)), nullptr);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"CMDMGR::GetCustomObject> Unknown SAFEID type"});
    for (int k = 1; k < 10; ++k)
        EXPECT_EQ(CMDMGR::RegisterCustomSafeIdType(ResolveCustom), 22 + k);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(42, 0, 31)), &g_customObject);
    EXPECT_EQ(CMDMGR::RegisterCustomSafeIdType(ResolveCustom), 0);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Fatal Error! Max number of supported custom SafeIdTypes exceeded"});
    CMDMGR::ClearCustomSafeIdTypes();
}

TEST(GetObjectFromSafeId, ByType)
{
    struct SCENESTANDIN : ISCENE {
        CMDBASE actor;
        CMDBASE* GetActorBySafeId(const SAFEID& id) override { return id == SAFEID(3, 7, 1) ? &actor : nullptr; }
    } scene;
    g_Scene = &scene;
    KERNELCOMMANDS commands;
    g_KernelCommands = &commands;
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(3, 7, 1)), &scene.actor);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(4, 7, 1)), nullptr);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(99, 99, 20)), &commands);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(3, 7, 12)), nullptr);
    EXPECT_EQ(GetObjectFromSafeId(SAFEID(3, 7, -1)), nullptr);
    g_Scene = nullptr;
    g_KernelCommands = nullptr;
}
