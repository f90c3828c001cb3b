// Actor and resource controls: 3D things placed in front of the layer's camera, following it, and
// layers carried on four points of a thing.
#include "WidgetWorld.h"

#include "core/interfaces/IScene.h"
#include "Resources/kinds/ActorResourcesManager.h"
#include "Resources/kinds/ActorResourcesMaster.h"
#include "Scene/Camera.h"
#include "Resources/files/EntityFile.h"
#include "Scene/Scene.h"
#include "gui/system/GuiMessageSystem.h"
#include "gui/controls/GuiActor.h"
#include "gui/controls/GuiResource.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using namespace guitest;

namespace {

// An effect kind whose copies are plain placed resources.
class EFFECTTEMPLATE : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    // Each copy is a bare ATTACHABLERESOURCE tied to this template, so a test reads back position,
    // rotation, scale, opacity and sort order exactly as the control wrote them.
    RESOURCE* CreateNewCopy() override { return new ATTACHABLERESOURCE(this); }
};

class PLACEDEFFECTS : public RESOURCEMANAGER {
public:
    // This code is the prefix in references such as "PLFX:spark"; the part after the colon names
    // the template.
    const char* GetTypeCode() const override { return "PLFX"; }
    // Borrows the id of runner::FXMASTER rather than defining one, so by type id alone this kind
    // cannot be told from that one.
    int32_t GetTypeId() const override { return runner::FXMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new EFFECTTEMPLATE(name, this); }
};

// The widget world with a scene, actor-resources templates, an effect kind, the two control kinds
// and a camera drawing the main layer through a pass of its own.
struct THINGWORLD : WIDGETWORLD {
    // Builds the scene before any control can ask for it: a control makes its actor or resource
    // when the screen is shown, which the tests do after construction.
    THINGWORLD()
    {
        InstallSceneDefaults();
        // g_Scene is a global shared by all tests of the process, so its earlier value is kept
        // here and put back by the destructor.
        savedScene = g_Scene;
        scene.Init();
        g_Scene = &scene;
        lists = new ACTORRESOURCESMANAGER();
        registry->AddManager(lists, "ACTORRESOURCES", 0x10);
        placed = new PLACEDEFFECTS();
        registry->AddManager(placed, "PLACEDFX", 0x10);
        actors = new GUIACTORMANAGER();
        registry->AddManager(actors, "GUIACTOR", 0x19);
        resources = new GUIRESOURCEMANAGER();
        registry->AddManager(resources, "GUIRESOURCE", 0x19);
        // The pass holds the address of the member camera, so a test only has to move this object
        // and run a frame; nothing needs to be assigned again.
        Pass("main", 1)->camera = &camera;
        // Away from the origin and turned, so that a placement ignoring the camera's position or
        // its rotation would miss the expected values.
        camera.SetPos(VECTOR3(1.0f, 2.0f, 3.0f));
        camera.SetAng(QUATERNION::FromAngles(30.0f, 10.0f, 0.0f));
        // Drops whatever the setup logged, because several tests compare the next Take() with an
        // exact list.
        errors.Take();
    }
    // Runs before the members and the WIDGETWORLD base are destroyed, so the interface, the scene
    // and the registry are all still there. The order is controls first, then the remaining
    // actors, then the global pointer.
    ~THINGWORLD()
    {
        // Controls give their things back while the scene still exists.
        gui->Shutdown();
        scene.DeleteAllActors();
        g_Scene = savedScene;
    }
    // The reference is a full "CODE:name" text and is not looked up here, so a template may name a
    // resource that does not exist, as "PLFX:missing" does below.
    GUIRESOURCEMASTER* ResourceTemplate(const char* name, const char* resource)
    {
        auto* t = static_cast<GUIRESOURCEMASTER*>(resources->CreateAndAddMaster(name));
        t->SetResource(Text(resource));
        return t;
    }
    // Unlike a resource reference, the list is a bare template name without a kind prefix.
    GUIACTORMASTER* ActorTemplate(const char* name, const char* list)
    {
        auto* t = static_cast<GUIACTORMASTER*>(actors->CreateAndAddMaster(name));
        t->SetActorResources(Text(list));
        return t;
    }
    // Camera and control changes made by a test are checked after this call, since the frame
    // update carries them over to the thing.
    void Step() { Frame(1.0f / 30.0f, 1.0f / 30.0f); }

    SCENE scene;
    ISCENE* savedScene = nullptr;
    ACTORRESOURCESMANAGER* lists = nullptr; // managers: owned by the registry
    PLACEDEFFECTS* placed = nullptr;
    GUIACTORMANAGER* actors = nullptr;
    GUIRESOURCEMANAGER* resources = nullptr;
    CAMERA camera;
};

// Wraps a vector as a script value, the form in which Command takes its arguments.
SRESULT Vec(const VECTOR3& v)
{
    SRESULT r;
    r.SetV3(v);
    return r;
}

// The tolerance holds for each component separately, not for the distance between the two points.
void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The same rotation whatever the quaternion's sign: the axes it turns to agree.
void ExpectSameRotation(const QUATERNION& a, const QUATERNION& b, float tolerance)
{
    // Two axes are enough, since the third is perpendicular to both. The tolerance therefore
    // applies to axis components, not to an angle.
    ExpectNear(a.GetForward(), b.GetForward(), tolerance);
    ExpectNear(a.GetUp(), b.GetUp(), tolerance);
}

// ---- resource control ----

TEST(GuiResourceControl, PlacedAheadOfTheCameraAndFollowingIt)
{
    THINGWORLD w;
    w.placed->CreateAndAddMaster("spark");
    GUIRESOURCEMASTER* t = w.ResourceTemplate("sparkCtl", "PLFX:spark");
    t->SetCtrlSize(VECTOR2(2.0f, 3.0f));
    // The control's factor is its size times the entry's size: 2 x 0.5 = 1 across and 3 x 0.25 =
    // 0.75 up, with depth left alone. The scale (2, 4, 6) thus becomes (2, 3, 6), the value
    // expected below.
    t->SetScale(VECTOR3(2.0f, 4.0f, 6.0f));
    w.Put(0, "GRES:sparkCtl", "thing", VECTOR2(0.0f, 0.0f), VECTOR2(0.5f, 0.25f));
    w.gui->SetScreen("screen");
    auto* control = w.Find<GUIRESOURCE>("thing");
    ASSERT_NE(control, nullptr);
    ATTACHABLERESOURCE* spark = control->Resource();
    ASSERT_NE(spark, nullptr);
    EXPECT_EQ(control->resourceId.type, SAFEID_RESOURCE);
    EXPECT_TRUE(spark->Active());
    // No depth was set on the template, so 10 is the default distance from the camera.
    EXPECT_FLOAT_EQ(control->screenPosZ, 10.0f);
    // The entry sits at the screen's centre, so there is no sideways offset and the resource lies
    // on the camera's forward axis.
    ExpectNear(spark->position, w.camera.GetPos() + w.camera.GetAng().GetForward() * 10.0f, 1e-4f);
    ExpectNear(spark->scale, VECTOR3(2.0f, 3.0f, 6.0f), 1e-6f);

    // A moved and turned camera re-places the resource in the next frame, the control untouched.
    w.camera.SetPos(VECTOR3(-4.0f, 0.5f, 7.0f));
    w.camera.SetAng(QUATERNION::FromAngles(-75.0f, 20.0f, 5.0f));
    w.Step();
    ExpectNear(spark->position, w.camera.GetPos() + w.camera.GetAng().GetForward() * 10.0f, 1e-4f);
    ExpectSameRotation(spark->rotation, w.camera.GetAng(), 1e-5f);

    // A control turned by 90 degrees becomes a roll of -90 about the view axis. It is the left
    // factor of Multiply, applied before the camera's rotation.
    control->SetRelOrientation(90.0f);
    w.Step();
    ExpectSameRotation(spark->rotation, QUATERNION::Multiply(QUATERNION::FromAngles(0, 0, -90.0f), w.camera.GetAng()),
                       1e-5f);
    // The control's own Ang turns the resource before the rest.
    const QUATERNION tilt = QUATERNION::FromAngles(0.0f, 45.0f, 0.0f);
    // The 90 degree turn from the step before is still set, so three rotations combine here: tilt,
    // then roll, then camera.
    control->SetAng(tilt);
    w.Step();
    ExpectSameRotation(spark->rotation,
                       QUATERNION::Multiply(tilt, QUATERNION::Multiply(QUATERNION::FromAngles(0, 0, -90.0f),
                                                                       w.camera.GetAng())),
                       1e-5f);

    control->SetRelOpacity(0.25f);
    control->SetRelZSort(7);
    w.Step();
    EXPECT_FLOAT_EQ(spark->opacity, 0.25f);
    // Compared with the absolute order rather than with 7, because the value set above is only
    // relative to the parent.
    EXPECT_EQ(spark->zSort, control->GetAbsZSort());
}

TEST(GuiResourceControl, SpecificAndTimeSpaceReachTheResource)
{
    // Each value gets a world of its own, since the time space is set on the screen template
    // before the screen is shown.
    for (int32_t space : {0, 1}) {
        SCOPED_TRACE(space);
        THINGWORLD w;
        w.placed->CreateAndAddMaster("spark");
        w.ResourceTemplate("sparkCtl", "PLFX:spark")->SetSpecific(42);
        // Set on the screen and not on the control's template: the resource is expected to take it
        // over from the group the control belongs to.
        w.screen->SetTimeSpace(space);
        w.Put(0, "GRES:sparkCtl", "thing");
        w.gui->SetScreen("screen");
        ATTACHABLERESOURCE* spark = w.Find<GUIRESOURCE>("thing")->Resource();
        ASSERT_NE(spark, nullptr);
        EXPECT_EQ(spark->specific, 42);
        EXPECT_EQ(spark->timeSpace, space);
    }
}

TEST(GuiResourceControl, ClosingReleasesTheResourceAndContextNames)
{
    THINGWORLD w;
    RESOURCEMASTER* spark = w.placed->CreateAndAddMaster("spark");
    w.ResourceTemplate("sparkCtl", "PLFX:spark");
    // No such effect template exists, so the control is created but stays without a resource.
    w.ResourceTemplate("nothing", "PLFX:missing");
    w.Put(0, "GRES:sparkCtl", "thing");
    w.Put(1, "GRES:nothing", "empty");
    w.gui->SetScreen("screen");
    auto* control = w.Find<GUIRESOURCE>("thing");
    EXPECT_EQ(control->FindObjectInMyContext("resource"), control->Resource());
    EXPECT_EQ(control->FindObjectInMyContext("actor"), nullptr);
    // The list must hold this one entry only, which also shows that neither opening the screen
    // with the missing effect nor the valid "resource" query logged anything.
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"GUIRESOURCE::FindObjectInMyContext> Invalid call"});
    EXPECT_EQ(spark->copiesInUse, 1);
    EXPECT_EQ(w.Find<GUIRESOURCE>("empty")->Resource(), nullptr);
    EXPECT_FALSE(w.Find<GUIRESOURCE>("empty")->resourceId.IsSet());
    // Closing returns the copy to its template, taking the count from 1 to 0, and clears the id;
    // the control object itself can still be read afterwards.
    control->CloseControl();
    EXPECT_EQ(spark->copiesInUse, 0);
    EXPECT_FALSE(control->resourceId.IsSet());
}

// ---- actor control ----

TEST(GuiActorControl, ActorsAreNamedApartPlacedAndRemovedOnClose)
{
    THINGWORLD w;
    w.lists->CreateAndAddMaster("hero");
    GUIACTORMASTER* t = w.ActorTemplate("heroCtl", "hero");
    t->SetCtrlSize(VECTOR2(2.0f, 3.0f));
    t->SetScreenPosZ(5.0f);
    // The scale follows the same rule as for resources: 2 x 0.5 = 1 and 3 x 0.25 = 0.75, applied
    // to the default scale of 1, gives (1, 0.75, 1).
    w.Put(0, "GACT:heroCtl", "a", VECTOR2(0.0f, 0.0f), VECTOR2(0.5f, 0.25f));
    w.Put(1, "GACT:heroCtl", "b");
    w.gui->SetScreen("screen");
    auto* a = w.Find<GUIACTOR>("a");
    auto* b = w.Find<GUIACTOR>("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ACTOR* first = w.scene.GetActor(a->ActorId());
    ACTOR* second = w.scene.GetActor(b->ActorId());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string prefix = "_guiactor_hero";
    // rfind from position 0 matches only at the start of the name. Both actors share the prefix
    // built from the list's name, so what follows it has to tell them apart.
    EXPECT_EQ(std::string(first->GetName()).rfind(prefix, 0), 0u);
    EXPECT_EQ(std::string(second->GetName()).rfind(prefix, 0), 0u);
    EXPECT_STRNE(first->GetName(), second->GetName());
    EXPECT_STREQ(first->GetActorResourcesTemplateName().CStr(), "hero");
    EXPECT_EQ(first->resourcesTemplate, w.lists->FindMaster("hero"));
    EXPECT_TRUE(first->IsActive());
    ExpectNear(first->GetPos(), w.camera.GetPos() + w.camera.GetAng().GetForward() * 5.0f, 1e-4f);
    ExpectNear(first->GetScale(), VECTOR3(1.0f, 0.75f, 1.0f), 1e-6f);

    EXPECT_EQ(a->FindObjectInMyContext("actor"), first);
    EXPECT_EQ(a->FindObjectInMyContext("resource"), nullptr);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"GUIACTOR::FindObjectInMyContext> Invalid call"});

    // Copied before closing, so that the lookups use the id the actor had while it lived. The
    // neighbour made from the same template must survive.
    const SAFEID id = a->ActorId();
    a->CloseControl();
    EXPECT_EQ(w.scene.GetActor(id), nullptr);
    EXPECT_EQ(w.scene.GetActorBySafeId(id), nullptr);
    EXPECT_NE(w.scene.GetActor(b->ActorId()), nullptr);
}

TEST(GuiActorControl, FailedCreationIsReportedAndMissingListsMakeNothing)
{
    THINGWORLD w;
    w.lists->CreateAndAddMaster("hero");
    w.ActorTemplate("heroCtl", "hero");
    w.ActorTemplate("ghostCtl", "ghost");
    w.Put(0, "GACT:ghostCtl", "ghost");
    // Cleared only around SetScreen, because that is where the controls try to create their
    // actors.
    g_Scene = nullptr; // no scene: every creation fails
    w.Put(1, "GACT:heroCtl", "hero");
    w.gui->SetScreen("screen");
    // Put back before the checks and before the world ends, so that closing the controls finds the
    // scene again.
    g_Scene = &w.scene;
    EXPECT_FALSE(w.Find<GUIACTOR>("ghost")->ActorId().IsSet());
    EXPECT_FALSE(w.Find<GUIACTOR>("hero")->ActorId().IsSet());
    const std::vector<std::string> errors = w.errors.Take();
    // Exactly one report: "hero" has its list and fails for want of a scene, while "ghost" has no
    // list and gives up without this message. Other messages are allowed.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "GUIACTOR::Init> could not create actor"), 1) << errors.size();
}

// ---- pivot ----

TEST(GuiActorControl, PivotLayerFollowsTheThing)
{
    THINGWORLD w;
    w.lists->CreateAndAddMaster("hero");
    w.ActorTemplate("heroCtl", "hero");
    w.Put(0, "GACT:heroCtl", "a");
    w.gui->SetScreen("screen");
    GUILAYER* hud = w.gui->CreateLayer("hud", 50, true, 1);
    auto* a = w.Find<GUIACTOR>("a");
    ACTOR* actor = w.scene.GetActor(a->ActorId());
    ASSERT_NE(actor, nullptr);
    // Corners in the actor's own space, in the order top left, top right, bottom left, bottom
    // right. They are uneven in all three axes, so a layer mapped by mere shifting and scaling
    // would not meet all four.
    const VECTOR3 p[4] = {VECTOR3(-0.4f, 0.3f, 0.0f), VECTOR3(0.5f, 0.35f, 0.1f), VECTOR3(-0.45f, -0.3f, 0.0f),
                          VECTOR3(0.4f, -0.25f, -0.1f)};
    SRESULT result = Command(*a, GUIACTOR::s_commands, "SetAsPivotForLayer",
                             {Str("hud"), Vec(p[0]), Vec(p[1]),
                              Vec(p[2]), Vec(p[3])});
    EXPECT_TRUE(result.GetBool());
    ASSERT_EQ(a->Pivot().layer, hud);
    // Reads the camera and the actor at the time of the call, so the same check serves before and
    // after the camera moves.
    const auto check = [&] {
        const VECTOR2 layerPoints[4] = {VECTOR2(0, 0), VECTOR2(1, 0), VECTOR2(0, 1), VECTOR2(1, 1)}; // E is 0 at 4:3
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            VECTOR2 q = layerPoints[i];
            hud->MapToScreen(q);
            // The expected point goes from the actor's space to the world and then through the
            // camera, independently of the layer's own mapping.
            const VECTOR2 expected = w.camera.WorldToScreen(actor->LocalToWorld(p[i]));
            EXPECT_NEAR(q.x, expected.x, 1e-4f);
            EXPECT_NEAR(q.y, expected.y, 1e-4f);
        }
    };
    check();
    w.camera.SetPos(VECTOR3(0.0f, 1.0f, -2.0f));
    w.camera.SetAng(QUATERNION::FromAngles(10.0f, -5.0f, 20.0f));
    w.Step();
    check();

    // An unknown layer name lets go of the current layer but still stores the points. They are
    // passed in swapped order, so points[0] holding p[1] and points[3] holding p[2] proves they
    // were replaced.
    Command(*a, GUIACTOR::s_commands, "SetAsPivotForLayer",
            {Str("nowhere"), Vec(p[1]), Vec(p[0]), Vec(p[3]),
             Vec(p[2])});
    EXPECT_EQ(a->Pivot().layer, nullptr);
    EXPECT_EQ(a->Pivot().points[0], p[1]);
    EXPECT_EQ(a->Pivot().points[3], p[2]);
}

TEST(GuiResourceControl, PivotLayerFollowsTheResource)
{
    THINGWORLD w;
    w.placed->CreateAndAddMaster("spark");
    w.ResourceTemplate("sparkCtl", "PLFX:spark")->SetCtrlSize(VECTOR2(0.5f, 0.5f));
    // Off centre, so the layer has to follow the resource's real place and not just the middle of
    // the view.
    w.Put(0, "GRES:sparkCtl", "thing", VECTOR2(0.1f, -0.05f));
    w.gui->SetScreen("screen");
    GUILAYER* hud = w.gui->CreateLayer("hud", 50, true, 1);
    auto* control = w.Find<GUIRESOURCE>("thing");
    ATTACHABLERESOURCE* spark = control->Resource();
    ASSERT_NE(spark, nullptr);
    const VECTOR3 p[4] = {VECTOR3(-1.0f, 1.0f, 0.0f), VECTOR3(1.0f, 1.0f, 0.0f), VECTOR3(-1.0f, -1.0f, 0.0f),
                          VECTOR3(1.0f, -1.0f, 0.0f)};
    EXPECT_TRUE(Command(*control, GUIRESOURCE::s_commands, "SetAsPivotForLayer",
                        {Str("hud"), Vec(p[0]), Vec(p[1]), Vec(p[2]), Vec(p[3])})
                    .GetBool());
    const auto check = [&] {
        const VECTOR2 layerPoints[4] = {VECTOR2(0, 0), VECTOR2(1, 0), VECTOR2(0, 1), VECTOR2(1, 1)};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            VECTOR2 q = layerPoints[i];
            hud->MapToScreen(q);
            // A resource has no LocalToWorld step here; its parent space is taken as the world,
            // which fits one placed directly by its control.
            const VECTOR2 expected = w.camera.WorldToScreen(spark->LocalToParent(p[i]));
            EXPECT_NEAR(q.x, expected.x, 1e-4f);
            EXPECT_NEAR(q.y, expected.y, 1e-4f);
        }
    };
    check();
    w.camera.SetPos(VECTOR3(0.5f, -1.0f, 1.0f));
    w.camera.SetAng(QUATERNION::FromAngles(-20.0f, 15.0f, -10.0f));
    w.Step();
    check();
}

} // namespace

// ---- damaged template file ----

namespace {

TEST(GuiThingTemplates, DamagedTemplatesLoadAndRun)
{
    THINGWORLD w;
    w.placed->CreateAndAddMaster("spark");
    // The file also holds message templates, so their manager has to be registered before loading;
    // the registry owns it from then on.
    auto* messages = new GUIMESSAGEMANAGER();
    w.registry->AddManager(messages, "GUIMESSAGE", 0x18);
    // The reader is a static hook shared by all resource managers, so it is swapped for this one
    // load and restored right after. The load is checked with EXPECT, which does not leave the
    // test, so the restoring line is reached even when the check fails.
    const auto saved = RESOURCEMANAGER::s_entityReader;
    RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
    // The last object's negative index stops the reading: the file reads as failed.
    EXPECT_FALSE(w.groups->LoadMasters(VOSSIK_SOURCE_DIR "/tests/gui/fixtures/corrupt_things"));
    RESOURCEMANAGER::s_entityReader = saved;
    const std::vector<std::string> errors = w.errors.Take();
    // Looks for each message anywhere in the log, so their order and further messages do not
    // matter.
    for (const char* expected : {"The button OK was already selected", "Invalid code NOPE in enum",
                                 "CMDBASE::SetAttribute> ERROR: Index 9, of the attribute ButtonType is out of range"})
        EXPECT_NE(std::find(errors.begin(), errors.end(), expected), errors.end()) << expected;

    // Templates read before the failing object stay registered, although the load as a whole
    // reports failure.
    auto* dupes = dynamic_cast<GUIMESSAGEMASTER*>(messages->FindMaster("dupes"));
    ASSERT_NE(dupes, nullptr);
    // The count stays 4 although slots 1 and 2 end up with no button: a rejected entry leaves its
    // slot empty instead of closing the gap.
    EXPECT_EQ(dupes->ButtonCount(), 4);
    EXPECT_EQ(dupes->GetButtonType(0), GUIMESSAGEMASTER::BUTTON_OK);
    EXPECT_EQ(dupes->GetButtonType(1), GUIMESSAGEMASTER::BUTTON_NONE);
    EXPECT_EQ(dupes->GetButtonType(2), GUIMESSAGEMASTER::BUTTON_NONE);
    // A message whose group is missing is reported and shows an empty layer.
    GUIMESSAGESYSTEM system;
    system.DisplayMessage("dupes", 1);
    EXPECT_EQ(system.CurrentTemplate(), dupes);
    // Only one message was queued, so moving on leaves nothing displayed.
    system.DisplayNextMessage();
    EXPECT_FALSE(system.IsAnyMessageDisplayed());

    w.gui->SetScreen("things");
    // Several frames, so that the damaged values also pass through the per-frame placement and not
    // just through loading.
    for (int i = 0; i < 3; ++i)
        w.Step();
    GUIGROUP* s = w.Screen();
    ASSERT_NE(s, nullptr);
    // Children are fetched by entry index, and the cast also confirms that each entry produced a
    // control of the expected kind.
    auto* noList = dynamic_cast<GUIACTOR*>(s->ChildOfEntry(0));
    auto* badRef = dynamic_cast<GUIRESOURCE*>(s->ChildOfEntry(1));
    auto* nanDepth = dynamic_cast<GUIRESOURCE*>(s->ChildOfEntry(2));
    ASSERT_NE(noList, nullptr);
    ASSERT_NE(badRef, nullptr);
    ASSERT_NE(nanDepth, nullptr);
    EXPECT_FALSE(noList->ActorId().IsSet());
    EXPECT_FALSE(badRef->resourceId.IsSet());
    // This entry's reference resolves, so it holds a resource after the frames; only its existence
    // is checked, not where it was placed.
    EXPECT_NE(nanDepth->Resource(), nullptr);
}

} // namespace
