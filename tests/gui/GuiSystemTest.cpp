// The user interface singleton: layers and their order, the control table, the black veil,
// screens, the script context and the frame's steps with the menu sounds.
#include "GuiWorld.h"

#include "Scene/Camera.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/RootNamespace.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace guitest;

namespace {

// Builds a fresh GUIWORLD in each test, drives its gui by direct calls or through Command with the
// script command table, and reads back layers, controls, decals and sounds. Changes such as fades,
// deletions and menu sounds take effect when Frame runs, so a test asks first, steps a frame and
// then looks. Reports gather in w.errors until Take hands them over and empties the list; a bare
// Take drops what came before the part under test. The installed interface g_Gui, the frame trace
// and g_steps are shared beyond one world, so tests that touch them put them back or clear them
// first.
std::vector<std::string> LayerNames(const GUI& gui)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < gui.LayerCount(); ++i)
        out.push_back(gui.LayerAt(i)->name.CStr());
    return out;
}




// ---- layers ----

TEST(GuiLayers, SortByDescendingZSortKeepingCreationOrderAmongEquals)
{
    GUIWORLD w;
    w.Pass("hud", 4);
    // The main layer is there before any is created. Its z-sort of 120 is what "twin" is later
    // made equal to.
    EXPECT_EQ(w.gui->MainLayer()->zSort, 120);
    EXPECT_TRUE(w.gui->CreateGuiLayer("low", 10, "HUD"));  // pass names ignore case
    EXPECT_TRUE(w.gui->CreateGuiLayer("top", 200, "hud"));
    EXPECT_TRUE(w.gui->CreateGuiLayer("twin", 120, "hud"));
    // By z-sort this is 200, 120, 120, 10. "main" stays ahead of "twin" because it was there
    // first.
    EXPECT_EQ(LayerNames(*w.gui), (std::vector<std::string>{"top", "main", "twin", "low"}));
    // A higher layer coming in moves no equal layer past an earlier one.
    EXPECT_TRUE(w.gui->CreateGuiLayer("peak", 250, "hud"));
    EXPECT_EQ(LayerNames(*w.gui), (std::vector<std::string>{"peak", "top", "main", "twin", "low"}));
    // The mask is the one the pass was registered with, 4, although the layer asked for "HUD" in
    // capitals.
    EXPECT_EQ(w.gui->FindLayer("low")->renderMask, 4);
    EXPECT_TRUE(w.gui->FindLayer("low")->scriptable);
    EXPECT_TRUE(w.errors.Take().empty());
}

TEST(GuiLayers, RefusedLayersAreReportedAndAnswerFalse)
{
    GUIWORLD w;
    w.Pass("hud", 2);
    // Starts at 1 because the main layer already takes one of the 16 places: fifteen more fill the
    // table.
    for (int i = 1; i < GUI::kMaxLayers; ++i)
        ASSERT_TRUE(w.gui->CreateGuiLayer(("layer" + std::to_string(i)).c_str(), i, "hud"));
    w.errors.Take();
    struct CASE {
        const char* name;
        const char* pass;
        std::string message;
    };
    // The table is full in all three cases, yet the duplicate name and the unknown pass get their
    // own reports. The limit is therefore tested after both, and only a layer with a new name and
    // a known pass gets as far as the limit's message.
    const CASE cases[] = {
        {"seventeenth", "hud", "GUI::CreateGuiLayer> Max number of GUILAYERS reached (max = 16)"},
        {"layer3", "hud", "Layer 'layer3' already exists"},
        {"other", "nowhere", "GUI::CreateGuiLayer> RENDERPASS 'nowhere' not found"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Command(*w.gui, GUI::s_commands, "CreateGuiLayer", {Str(c.name), Int(5), Str(c.pass)}).GetBool());
        EXPECT_EQ(w.errors.Take(), std::vector<std::string>{c.message});
        // A refused layer leaves nothing behind: the count is still the 16 from the setup.
        EXPECT_EQ(w.gui->LayerCount(), 16);
    }
}

// The layers' part of the check: each break is named and undone, and the test build stops at the
// next layer made while one stands.
TEST(GuiLayers, ValidateFindsLayersOutOfOrderSharingANameOrAStaleInputLayer)
{
    GUIWORLD w;
    w.Pass("hud", 4);
    ASSERT_TRUE(w.gui->CreateGuiLayer("top", 200, "hud"));
    ASSERT_TRUE(w.gui->CreateGuiLayer("low", 10, "hud"));
    const char* why = nullptr;
    ASSERT_TRUE(w.gui->Validate(&why)) << why;
    GUILAYER* top = w.gui->FindLayer("top");
    GUILAYER* low = w.gui->FindLayer("low");
    // No layer has clickables yet, so there is no input layer. The third case below depends on
    // this: giving "low" a clickable makes the missing input layer out of date.
    ASSERT_EQ(w.gui->InputLayer(), nullptr);
    // The lambdas capture nothing, so they fit plain function pointers and get the two layers as
    // arguments. The sound order is top 200, main 120, low 10; the first case sets top to 5 while
    // it still stands before main, which breaks the descending order.
    const struct {
        const char* why;
        void (*brk)(GUILAYER& top, GUILAYER& low);
        void (*mend)(GUILAYER& top, GUILAYER& low);
    } cases[] = {
        {"the layers are out of z-sort order", [](GUILAYER& t, GUILAYER&) { t.zSort = 5; },
         [](GUILAYER& t, GUILAYER&) { t.zSort = 200; }},
        {"two layers share a name", [](GUILAYER&, GUILAYER& l) { l.name.Assign("main"); },
         [](GUILAYER&, GUILAYER& l) { l.name.Assign("low"); }},
        {"the input layer is not the first with clickables", [](GUILAYER&, GUILAYER& l) { l.clickableCount = 1; },
         [](GUILAYER&, GUILAYER& l) { l.clickableCount = 0; }},
        {"a layer counts fewer than no clickables", [](GUILAYER& t, GUILAYER&) { t.clickableCount = -1; },
         [](GUILAYER& t, GUILAYER&) { t.clickableCount = 0; }},
    };
    for (const auto& c : cases) {
        c.brk(*top, *low);
        EXPECT_FALSE(w.gui->Validate(&why)) << c.why;
        EXPECT_STREQ(why, c.why);
        // Each break is undone before the next case, since Validate would otherwise report a
        // mixture and the message could belong to an earlier break.
        c.mend(*top, *low);
        EXPECT_TRUE(w.gui->Validate(&why)) << why;
    }
    w.errors.Take();
    // The assertion exists only in builds with asserts on; elsewhere the statement would not die
    // and the test would fail.
    if (VSK_ASSERTS_ON) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The statement runs in a child process, so the duplicate name "main" never reaches the
        // layers of this one. The threadsafe style starts the test again in the child, which
        // repeats the setup above up to this point.
        EXPECT_DEATH(
            {
                low->name.Assign("main");
                w.gui->CreateGuiLayer("late", 1, "hud");
            },
            "the layers are broken after a new one");
    }
}

TEST(GuiLayers, DisplayGroupOnMainAndCreatedLayersOnly)
{
    GUIWORLD w;
    w.Pass("hud", 2);
    w.Group("panel");
    ASSERT_TRUE(w.gui->CreateGuiLayer("hud", 30, "hud"));
    for (const char* layer : {"main", "hud"}) {
        SCOPED_TRACE(layer);
        EXPECT_TRUE(Command(*w.gui, GUI::s_commands, "DisplayGroup", {Str(layer), Str("panel")}).GetBool());
        // The shown group keeps its template's name apart from its own: the template is "panel",
        // while the group is named after the layer and takes the layer's z-sort.
        GUIGROUP* shown = w.gui->FindLayer(layer)->group;
        ASSERT_NE(shown, nullptr);
        EXPECT_STREQ(shown->Template()->ShortName(), "panel");
        EXPECT_STREQ(shown->GetName(), layer);
        EXPECT_EQ(shown->GetAbsZSort(), w.gui->FindLayer(layer)->zSort);
    }
    // The script command answers false and reports the layer's name; the group "panel" exists, so
    // the layer alone is the cause.
    EXPECT_FALSE(Command(*w.gui, GUI::s_commands, "DisplayGroup", {Str("nowhere"), Str("panel")}).GetBool());
    EXPECT_EQ(w.errors.Take(),
              std::vector<std::string>{"The layer nowhere is not accesible by scripting or does not exist"});
}

// ---- control table ----

TEST(GuiControlTable, HandlesFreedSlotsAndTheFullTable)
{
    GUIWORLD w;
    w.gui->SetScreen("");
    GUIGROUP* screen = w.Screen();
    ASSERT_NE(screen, nullptr);
    // Copied before the close, because closing clears the id in the control and the old handle is
    // needed for the lookups that follow.
    const SAFEID first = screen->id;
    EXPECT_EQ(first.type, SAFEID_GUICONTROL);
    EXPECT_EQ(w.gui->GetControlById(first), screen);

    // Closing frees the handle at once; the control itself waits for the deletion step.
    const int32_t live = w.gui->LiveControls();
    screen->CloseControl();
    EXPECT_FALSE(screen->id.IsSet());
    EXPECT_EQ(w.gui->GetControlById(first), nullptr);
    EXPECT_EQ(w.gui->PendingDeletions(), 1);
    EXPECT_EQ(w.gui->LiveControls(), live - 1);

    // The freed slot is the next one handed out, under a new serial.
    w.gui->SetScreen("");
    const SAFEID second = w.Screen()->id;
    EXPECT_EQ(second.index, first.index);
    // A handle is matched by serial as well as by slot. Both handles name the same index, but the
    // old one carries the earlier serial, so it finds nothing instead of the new screen.
    EXPECT_EQ(second.serial, first.serial + 1);
    EXPECT_EQ(w.gui->GetControlById(first), nullptr);
    // The deletion step runs even when the frame's time is zero.
    w.Frame(0.0f);
    EXPECT_EQ(w.gui->PendingDeletions(), 0);

    // 1024 live controls fill the table: the next gets no handle.
    std::vector<std::unique_ptr<GUIGROUP>> extra;
    GUICONTROLMASTER* base = static_cast<GUICONTROLMASTER*>(w.groups->FindMaster(kBaseScreen));
    // Counts live controls rather than a fixed number of rounds, because the screen set above
    // already holds a slot.
    while (w.gui->LiveControls() < GUI::kMaxControls) {
        extra.push_back(std::make_unique<GUIGROUP>(base, base->id, nullptr, nullptr));
        w.gui->RegisterControl(extra.back().get());
        ASSERT_TRUE(extra.back()->id.IsSet());
    }
    // The table fills without gaps, so the last control gets the highest index, 1023.
    EXPECT_EQ(extra.back()->id.index, GUI::kMaxControls - 1);
    // This one may live on the stack: it gets no handle, so the GUI never takes it over for
    // deletion.
    GUIGROUP refused(base, base->id, nullptr, nullptr);
    w.gui->RegisterControl(&refused);
    EXPECT_FALSE(refused.id.IsSet());
    for (auto& c : extra) {
        w.gui->UnregisterControl(c.get());
        c.release(); // the GUI deletes what it unregisters
    }
}

// A handle changed behind the table's back is found, and the test build stops at the next change
// of the table; the table is whole again once the handle is put back.
TEST(GuiControlTable, ValidateFindsAHandleThatNamesAnotherSlot)
{
    GUIWORLD w;
    w.gui->SetScreen("");
    GUIGROUP* screen = w.Screen();
    ASSERT_NE(screen, nullptr);
    const char* why = nullptr;
    ASSERT_TRUE(w.gui->Validate(&why)) << why;
    const SAFEID kept = screen->id;
    // Two ways to break it: a handle with the right serial but the next slot's index, and a handle
    // that is not set at all. Both give the same message, since neither names the slot that holds
    // the control.
    for (const SAFEID broken : {SAFEID(kept.serial, int16_t(kept.index + 1), SAFEID_GUICONTROL), SAFEID()}) {
        screen->id = broken;
        EXPECT_FALSE(w.gui->Validate(&why));
        EXPECT_STREQ(why, "a slot holds a control whose handle names another");
        if (VSK_ASSERTS_ON) {
            GTEST_FLAG_SET(death_test_style, "threadsafe");
            GUICONTROLMASTER* base = static_cast<GUICONTROLMASTER*>(w.groups->FindMaster(kBaseScreen));
            // The extra control is made and registered in the child process only, so it never
            // enters this process's table or outlives its stack frame here.
            EXPECT_DEATH(
                {
                    GUIGROUP extra(base, base->id, nullptr, nullptr);
                    w.gui->RegisterControl(&extra);
                },
                "the control table is broken");
        }
        screen->id = kept;
        EXPECT_TRUE(w.gui->Validate(&why)) << why;
    }
}

// The interface is the one installed, whichever was made last; controls by handle come back as
// the controls themselves.
TEST(GuiControlTable, TheInterfaceIsTheOneInstalledAndGivesItsControls)
{
    GUIWORLD w;
    w.gui->SetScreen("");
    EXPECT_EQ(GUI::Instance(), w.gui.get());
    // Kept so that the global pointer can be put back after each swap; the later checks and the
    // world itself expect their own interface there.
    IGUI* const installed = g_Gui;
    {
        // A second interface made but not installed is not the interface.
        GUI second;
        EXPECT_EQ(GUI::Instance(), w.gui.get());
        g_Gui = &second;
        EXPECT_EQ(GUI::Instance(), &second);
        // Another kind of interface installed: none of the engine's.
        IGUI other;
        // A plain IGUI is not a GUI, so Instance answers null rather than passing it off as one.
        g_Gui = &other;
        EXPECT_EQ(GUI::Instance(), nullptr);
        // Must come before the end of the block, where both local interfaces are destroyed and
        // g_Gui would be left pointing at one of them.
        g_Gui = installed;
        EXPECT_EQ(GUI::Instance(), w.gui.get());
    }
    // The second interface took the script name "gui" when one is registered: give it back.
    if (IsRootNamespaceObjectRegistered("gui"))
        InitRootNamespaceObject(w.gui.get(), "gui");
    // The interface made last is gone: the installed one is still found.
    EXPECT_EQ(GUI::Instance(), w.gui.get());
    g_Gui = nullptr;
    EXPECT_EQ(GUI::Instance(), nullptr);
    g_Gui = installed;

    GUICONTROL* screen = w.Screen();
    EXPECT_EQ(w.gui->ControlById(screen->id), screen);
    EXPECT_EQ(w.gui->GetControlById(screen->id), static_cast<CMDBASE*>(screen));
    const SAFEID id = screen->id;
    screen->CloseControl();
    // The handle was copied before the close, so this looks up a handle that was good a moment
    // ago. The next line tries one that was never set.
    EXPECT_EQ(w.gui->ControlById(id), nullptr);
    EXPECT_EQ(w.gui->ControlById(SAFEID()), nullptr);
}

// ---- black veil ----

TEST(GuiBlackVeil, FadeInCreatesTheVeilFadeOutReleasesIt)
{
    GUIWORLD w;
    EXPECT_TRUE(Command(*w.gui, GUI::s_commands, "BlackFade", {Int(0), Int(1), Int(2)}).GetBool());
    // The fade goes from 0 to 1 in 2 seconds and each frame lasts 0.5, so the opacity grows by 0.5
    // / 2 = 0.25 a frame.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int frame = 0; frame < 4; ++frame) {
        w.Frame(0.5f);
        EXPECT_FLOAT_EQ(w.gui->BlackOpacity(), expected[frame]) << frame;
        DECALRESOURCE* veil = w.Veil();
        ASSERT_NE(veil, nullptr) << frame;
        EXPECT_FLOAT_EQ(veil->opacity, expected[frame]);
    }
    DECALRESOURCE* veil = w.Veil();
    EXPECT_STREQ(veil->master->FullName(), "DECL:black_screen");
    EXPECT_EQ(veil->zSort, 255);
    EXPECT_EQ(veil->scale.x, 1.5f);
    EXPECT_EQ(veil->scale.y, 1.05f);
    EXPECT_EQ(veil->scale.z, 1.0f);
    EXPECT_EQ(veil->GetScreenPos().x, 0.5f);
    EXPECT_EQ(veil->GetScreenPos().y, 0.5f);
    EXPECT_TRUE(veil->dirty & ATTACHABLERESOURCE::DIRTY_POSITION);
    EXPECT_TRUE(veil->Active());

    EXPECT_TRUE(Command(*w.gui, GUI::s_commands, "BlackZSort", {Int(90)}).GetBool());
    // The new z-sort reaches the veil already on screen at once, with no frame in between.
    EXPECT_EQ(veil->zSort, 90);

    w.gui->BlackFade(1.0f, 0.0f, 1.0f);
    w.Frame(0.5f);
    EXPECT_FLOAT_EQ(w.gui->BlackOpacity(), 0.5f);
    // At half opacity the veil is still needed; it is released when the fade reaches 0.
    EXPECT_TRUE(w.gui->BlackDecal().IsSet());
    w.Frame(0.5f);
    // Compared exactly, not nearly: the fade has to land on 0 itself, with no small remainder.
    EXPECT_EQ(w.gui->BlackOpacity(), 0.0f);
    EXPECT_FALSE(w.gui->BlackDecal().IsSet());
    // Reads the pointer kept from before the release, so it relies on the decal staying allocated
    // and merely being marked as not in use.
    EXPECT_FALSE(veil->InUse());
    EXPECT_TRUE(w.errors.Take().empty());
}

TEST(GuiBlackVeil, NoVeilTemplateIsReported)
{
    GUIWORLD w;
    // With the template gone the decal cannot be made. The opacity set next is above zero, which
    // is what makes the frame ask for a veil.
    w.decals->UnloadMaster(w.decals->FindMaster("black_screen"));
    w.gui->SetBlackOpacity(0.5f);
    w.Frame(0.1f);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"Could not create black decal"});
    EXPECT_FALSE(w.gui->BlackDecal().IsSet());
}

// ---- screens ----

TEST(GuiScreens, MissingScreensFallBackToTheEmptyScreen)
{
    GUIWORLD w;
    w.gui->SetScreen("");
    EXPECT_STREQ(w.Screen()->Template()->ShortName(), kBaseScreen);
    EXPECT_TRUE(w.errors.Take().empty());

    w.gui->SetScreen("nowhere");
    EXPECT_STREQ(w.Screen()->Template()->ShortName(), kBaseScreen);
    // GetScreen answers the name that was asked for, not the fallback that is shown. Code that
    // needs the real screen has to look at the group's template.
    EXPECT_STREQ(w.gui->GetScreen(), "nowhere");
    EXPECT_EQ(w.errors.Take(),
              std::vector<std::string>{"GUI::SetScreen> Set screen could not find group template: nowhere"});
}

TEST(GuiScreens, WideScreenVariantReplacesTheScreenWhenItExists)
{
    GUIWORLD w;
    w.Group("menu");
    w.Group("menu_WideScreen");
    w.Group("options");
    struct CASE {
        float displayRatio;
        const char* screen;
        const char* shown;
    };
    // The ratio is height over width: 0.75 is a 4:3 display and 0.5625 is 16:9. "options" has no
    // wide variant, so it is shown as it is and nothing else replaces it.
    const CASE cases[] = {
        {0.75f, "menu", "menu"},
        {0.5625f, "menu", "menu_WideScreen"},
        {0.5625f, "options", "options"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " at " + std::to_string(c.displayRatio));
        w.renderer.displayRatio = c.displayRatio;
        // Null in the first case, as no screen has been set yet; hence the test before it is used.
        GUIGROUP* before = w.Screen();
        w.gui->SetScreen(c.screen);
        EXPECT_STREQ(w.Screen()->Template()->ShortName(), c.shown);
        if (before) {
            // The closed screen can still be read here because no frame has run since, and closed
            // controls are deleted in the frame.
            EXPECT_TRUE(before->Closed()); // the previous screen closes first
        }
    }
}

// ---- context ----

TEST(GuiContext, CameraScreenAndLayerNames)
{
    GUIWORLD w;
    w.Pass("hud", 2);
    w.Group("menu");
    w.gui->SetScreen("menu");
    ASSERT_TRUE(w.gui->CreateGuiLayer("hud", 5, "hud"));
    // The script word "camera" gives the renderer's GUI camera, whose own name is "guicam", so the
    // lookup does not go by the object's name.
    EXPECT_EQ(w.gui->FindObjectInMyContext("camera"), w.renderer.GetGuiCamera());
    EXPECT_STREQ(w.gui->FindObjectInMyContext("camera")->GetName(), "guicam");
    EXPECT_EQ(w.gui->FindObjectInMyContext("guiscreen"), w.Screen());

    // An empty layer shows the empty screen first.
    EXPECT_EQ(w.gui->FindLayer("hud")->group, nullptr);
    auto* hud = dynamic_cast<GUIGROUP*>(w.gui->FindObjectInMyContext("hud"));
    ASSERT_NE(hud, nullptr);
    EXPECT_STREQ(hud->Template()->ShortName(), kBaseScreen);
    // The second lookup gives the same group: the empty screen made by the first one stays on the
    // layer and is not built anew.
    EXPECT_EQ(w.gui->FindObjectInMyContext("hud"), hud);
    EXPECT_EQ(w.gui->FindObjectInMyContext("nowhere"), nullptr);
}

// ---- frame ----

std::vector<int> g_steps;

TEST(GuiFrame, TwelveStepsInOrderOnlyWithARenderer)
{
    {
        // A world without a renderer: the frame returns before its first step, so the trace stays
        // empty. The block ends this world before the next one is made.
        GUIWORLD w(false);
        g_steps.clear();
        // The trace is a plain function pointer with no place for captured data, which is why the
        // steps go to a vector at file level.
        GUI::SetFrameTrace([](int step) { g_steps.push_back(step); });
        w.Frame(0.1f);
        EXPECT_TRUE(g_steps.empty());
    }
    GUIWORLD w;
    g_steps.clear();
    GUI::SetFrameTrace([](int step) { g_steps.push_back(step); });
    w.renderer.frameRate = 42.0;
    w.Frame(0.1f);
    EXPECT_EQ(g_steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(w.gui->GetFps(), 42.0f);
}

TEST(GuiFrame, OneClickSoundAFrameAtTheCameraAndOverridesLastOneFrame)
{
    GUIWORLD w;
    w.sounds->CreateAndAddMaster("menu_click");
    w.sounds->CreateAndAddMaster("menu_mouseover");
    w.sounds->CreateAndAddMaster("ding");
    // The active camera of the scene, not the GUI camera: the click sound is placed where this one
    // stands.
    auto* camera = static_cast<CAMERA*>(w.renderer.GetActiveCamera());
    ASSERT_NE(camera, nullptr);
    camera->SetPos(VECTOR3(1.0f, 2.0f, 3.0f));

    EXPECT_TRUE(Command(*w.gui, GUI::s_commands, "PlayClickSound", {}).GetBool());
    EXPECT_TRUE(Command(*w.gui, GUI::s_commands, "PlayClickSound", {}).GetBool());
    w.Frame(0.1f);
    std::vector<SOUNDCOPY*> clicks = w.sounds->Active("menu_click");
    // Two requests in the same frame make one sound, so a request is a flag that the frame clears,
    // not a count.
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0]->activations, 1);
    EXPECT_EQ(clicks[0]->position.x, 1.0f);
    EXPECT_EQ(clicks[0]->position.y, 2.0f);
    EXPECT_EQ(clicks[0]->position.z, 3.0f);
    w.Frame(0.1f);
    EXPECT_EQ(w.sounds->Active("menu_click").size(), 1u); // nothing pending: nothing played

    // An override names this frame's click; the mouse-over of the next frame is the default again.
    w.gui->SetSoundOverride("ding");
    w.gui->RequestClickSound();
    w.Frame(0.1f);
    EXPECT_EQ(w.sounds->Active("ding").size(), 1u);
    // Still the one copy from the first click, which remains active. A second here would mean the
    // override had been played in addition to the default.
    EXPECT_EQ(w.sounds->Active("menu_click").size(), 1u);
    EXPECT_TRUE(Command(*w.gui, GUI::s_commands, "PlaySelectSound", {}).GetBool());
    w.Frame(0.1f);
    EXPECT_EQ(w.sounds->Active("menu_mouseover").size(), 1u);
    // The count of "ding" has not grown, so the override ended with the frame that used it.
    EXPECT_EQ(w.sounds->Active("ding").size(), 1u);
    EXPECT_TRUE(w.errors.Take().empty());
}

TEST(GuiFrame, AMissingSoundIsSkipped)
{
    // No sound templates are made here, so the requested click has nothing to play. The frame
    // drops the request without a report.
    GUIWORLD w;
    w.gui->RequestClickSound();
    w.Frame(0.1f);
    EXPECT_TRUE(w.sounds->Active("menu_click").empty());
    EXPECT_TRUE(w.errors.Take().empty());
}

} // namespace
