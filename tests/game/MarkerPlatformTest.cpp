// Markers in the game's list by activation order and their templates; platforms: template
// application, kinds and their physics templates, floors, navigation requests.
#include "DestructibleWorld.h"

#include "collision/CPrimitive3Manager.h"
#include "collision/NavObstacleSink.h"
#include "game/destructibles/Marker.h"
#include "game/level/Platform.h"

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

// Stands in for the navigation sink and ignores the colliders it is given. It keeps a running
// count of the calls and the floor flag of the latest one, so a test must reset the count to
// measure a single request.
struct SINKCOUNTER : NAVOBSTACLESINK {
    void RegisterActorColliders(QUADTREEACTOR*, const std::vector<NAVOBSTACLEBOX>&,
                                const std::vector<NAVOBSTACLECAPSULE>&, bool floor) override
    {
        ++calls;
        lastFloor = floor;
    }
    int calls = 0;
    bool lastFloor = false;
};

// The fixture puts its own sink in the global pointer and brings the earlier one back at the end.
// The sink is a member, so the pointer would dangle after the test if the destructor did not
// restore it.
struct MarkerPlatform : ::testing::Test, DESTRUCTIBLEWORLD {
    MarkerPlatform()
    {
        Load("MARKER", Object("MARKERMASTER", "spot", P("Life", "3") + P("MarkerGroup", "6")) +
                           Object("MARKERMASTER", "other", P("MarkerGroup", "1")));
        Load("PLATFORM", Object("PLATFORMMASTER", "lift",
                                P("MyType", "DYNAMIC") + P("UseForFloor", "0")) +
                             Object("PLATFORMMASTER", "ground", P("MyType", "STATIC")));
        // Takes out what loading the templates reported, so that a later comparison of the whole
        // error list sees only messages of the test itself.
        errors.Take();
        saved = NAVOBSTACLESINK::s_instance;
        NAVOBSTACLESINK::s_instance = &sink;
    }
    ~MarkerPlatform() override { NAVOBSTACLESINK::s_instance = saved; }
    MARKER* Marker(const char* name)
    {
        auto* m = static_cast<MARKER*>(scene.CreateActor(MARKER::s_actorTypeIndex));
        m->SetName(name);
        m->OnCreate();
        return m;
    }
    // Name, box mode and template are set before OnCreate, in that order. The name has to come
    // first because a failed template lookup reports it, and the box mode has to be in place when
    // the template hands over its corners.
    PLATFORM* Platform(const char* name, const char* templateName, bool manualBox = false)
    {
        auto* p = static_cast<PLATFORM*>(scene.CreateActor(PLATFORM::s_actorTypeIndex));
        p->SetName(name);
        if (manualBox) // the corners are kept as given rather than detected
            p->SetBoundingBoxMode(BOXMODE_MANUALLY);
        p->SetPlatformTemplate(LITESTRING(templateName));
        p->OnCreate();
        return p;
    }
    // Copies the list into a vector in walk order, so one comparison checks both which markers are
    // listed and where they stand.
    std::vector<IAIMARKER*> Listed()
    {
        std::vector<IAIMARKER*> out;
        game.ForEachActiveMarker([&](IAIMARKER& m) { out.push_back(&m); });
        return out;
    }
    SINKCOUNTER sink;
    NAVOBSTACLESINK* saved = nullptr;
};

TEST_F(MarkerPlatform, MarkersListedInActivationOrder)
{
    MARKER* a = Marker("a");
    MARKER* b = Marker("b");
    MARKER* c = Marker("c");
    for (MARKER* m : {a, b, c})
        m->SetActive(true);
    EXPECT_EQ(Listed(), (std::vector<IAIMARKER*>{a, b, c}));
    b->SetActive(false);
    EXPECT_EQ(Listed(), (std::vector<IAIMARKER*>{a, c}));
    // Switching a marker on again appends it instead of giving back its old place: a, c becomes a,
    // c, b.
    b->SetActive(true);
    EXPECT_EQ(Listed(), (std::vector<IAIMARKER*>{a, c, b}));
    // Removing an actor that is still active must take it off the list as well, or the list would
    // keep a pointer to it.
    scene.RemoveActor(c);
    EXPECT_EQ(Listed(), (std::vector<IAIMARKER*>{a, b}));
}

TEST_F(MarkerPlatform, MarkerTemplateAppliesAtOnceAndEmptyKeepsIt)
{
    auto* m = static_cast<MARKER*>(scene.CreateActor(MARKER::s_actorTypeIndex));
    m->SetName("m");
    EXPECT_EQ(m->GetMarkerGroup(), 0); // no template: no group
    m->SetMarkerTemplate(LITESTRING("spot")); // before creation
    ASSERT_NE(m->GetMaster(), nullptr);
    EXPECT_EQ(m->maxLife, 3.0f);
    EXPECT_EQ(m->GetMarkerGroup(), 6);
    // An empty name clears the stored template name only; the group stays 6 and no message is
    // reported.
    m->SetMarkerTemplate(LITESTRING(""));
    EXPECT_TRUE(m->GetMarkerTemplate().Empty());
    EXPECT_EQ(m->GetMarkerGroup(), 6);
    // An unknown name, unlike an empty one, drops the master, so the group falls back to 0 as with
    // no template at all.
    m->SetMarkerTemplate(LITESTRING("nowhere"));
    EXPECT_EQ(m->GetMaster(), nullptr);
    EXPECT_EQ(m->GetMarkerGroup(), 0);
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{"MARKER::SetMarkerTemplate> 'm' COULD NOT SET MARKER TEMPLATE:nowhere "}));
}

TEST_F(MarkerPlatform, PlatformKindsChooseTheirPhysicsTemplate)
{
    struct CASE {
        const char* templateName;
        int32_t type;
        const char* physic;
        bool floor;
        bool navigation;
    } cases[] = {
        {"lift", PLATFORM_DYNAMIC, "platforms/dynamic", false, true},
        {"ground", PLATFORM_STATIC, "platforms/static", true, false},
        {"", PLATFORM_STATIC, "", true, false}, // no template: a static floor
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.templateName);
        PLATFORM* p = Platform(("p" + std::to_string(n++)).c_str(), c.templateName);
        EXPECT_EQ(p->GetMyType(), c.type);
        // CStr may give null for an empty string, and EXPECT_STREQ treats null and "" as
        // different, so null is turned into "" first.
        EXPECT_STREQ(p->GetPhysicMaster().CStr() ? p->GetPhysicMaster().CStr() : "", c.physic);
        EXPECT_EQ(p->GetUseForFloor(), c.floor);
        EXPECT_EQ((p->GetActorFlags() & kActorFloor) != 0, c.floor);
        EXPECT_NE(p->GetActorFlags() & kActorCollisionMesh, 0u);
        EXPECT_EQ(p->GetActivation(), ACTIVATION_ONSTART);
        EXPECT_EQ(p->GetDeactivation(), DEACTIVATION_MANUALLY);
        // Creation may already have reached the sink, so the count restarts here and measures this
        // one request. A static platform returns false and leaves it at 0.
        sink.calls = 0;
        EXPECT_EQ(p->RequestNavmeshUpdate(), c.navigation);
        EXPECT_EQ(sink.calls, c.navigation ? 1 : 0);
    }
}

// Activation switches physics on when any slot, the last one included, holds a collision
// primitive; without one the switch keeps its value.
TEST_F(MarkerPlatform, ACollisionPrimitiveInAnySlotSwitchesPhysicsOn)
{
    auto* colliders = new CPRIMITIVE3MANAGER();
    registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
    colliders->CreateAndAddMaster("hull");
    struct CASE {
        const char* name;
        int32_t slot; // -1: no collider
        bool physicBefore;
        bool physicAfter;
    } cases[] = {
        {"slot 23", 23, false, true},
        {"slot 0", 0, false, true},
        {"none, off", -1, false, false},
        {"none, on", -1, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        PLATFORM* p = Platform(c.name, "ground");
        if (c.slot >= 0)
            p->SetResources(c.slot, LITESTRING("CLP3:hull"));
        // Set after the resources, so the value before activation is the one in the table whatever
        // the earlier calls did to it.
        p->SetPhysic(c.physicBefore);
        p->SetActive(true);
        EXPECT_EQ(p->GetPhysic(), c.physicAfter);
    }
}

TEST_F(MarkerPlatform, EmptyPlatformTemplateKeepsWhatItGave)
{
    auto* lift = dynamic_cast<PLATFORMMASTER*>(registry->FindManager("PLATFORM")->FindMaster("lift"));
    ASSERT_NE(lift, nullptr);
    // The corners are written on the shared template before the platform exists, because the
    // platform takes them over when the template is applied.
    lift->SetBoundingBoxMin(VECTOR3(-2, -1, -3));
    lift->SetBoundingBoxMax(VECTOR3(2, 1, 3));
    PLATFORM* p = Platform("p", "lift", true);
    ASSERT_EQ(p->GetMaster(), registry->FindManager("PLATFORM")->FindMaster("lift"));
    EXPECT_EQ(p->GetBoundingBoxMax().z, 3.0f);
    EXPECT_EQ(p->resourcesTemplate, p->GetMaster());
    // Clearing the template empties the master pointer, while the kind, the floor setting, the box
    // and resourcesTemplate keep what "lift" gave. The last is a pointer of its own, so it can be
    // set while GetMaster is null.
    p->SetPlatformTemplate(LITESTRING(""));
    EXPECT_EQ(p->GetMaster(), nullptr);
    EXPECT_EQ(p->GetMyType(), PLATFORM_DYNAMIC);
    EXPECT_FALSE(p->GetUseForFloor());
    EXPECT_EQ(p->GetBoundingBoxMin().x, -2.0f);
    EXPECT_NE(p->resourcesTemplate, nullptr);
    // Activation applies the kind again.
    p->SetPhysicMaster(LITESTRING("other"));
    // The physics name put in by hand is lost here: the platform is still dynamic, so activation
    // writes "platforms/dynamic" over "other".
    p->SetActive(true);
    EXPECT_STREQ(p->GetPhysicMaster().CStr(), "platforms/dynamic");
    EXPECT_NE(p->quadEntry.node, nullptr); // in the game's quadtree
    p->SetActive(false);
    EXPECT_EQ(p->quadEntry.node, nullptr);
}

TEST_F(MarkerPlatform, UnknownPlatformTemplateReportsAtTheSetAndAtCreation)
{
    PLATFORM* p = Platform("p", "missing");
    EXPECT_EQ(p->GetMaster(), nullptr);
    const std::string line = "PLATFORM::SetPlatformTemplate> 'p' COULD NOT SET PLATFORM TEMPLATE:missing ";
    // The same line comes twice because the helper's SetPlatformTemplate reports it first and
    // OnCreate, which tries the stored name again, reports it a second time.
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{line, line}));
}

} // namespace
