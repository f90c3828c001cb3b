// The templates of buttons, labels, pictures and progress bars: their entity files (a newer
// version refused, a damaged one building a screen that runs), class registration and copies.
#include "WidgetWorld.h"

#include "Resources/files/EntityFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace guitest;

namespace {

struct FILEWIDGETWORLD : WIDGETWORLD {
    FILEWIDGETWORLD()
    {
        // Saved before the swap and given back by the destructor. The reader is a static member,
        // so without this it would stay in place for whatever test runs next.
        saved = RESOURCEMANAGER::s_entityReader;
        RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
        // Runs after the swap, because loading goes through the reader installed at that moment.
        // The base world is already built, so its group manager can be used.
        loaded = groups->LoadMasters(VOSSIK_SOURCE_DIR "/tests/gui/fixtures/corrupt_widgets");
    }
    ~FILEWIDGETWORLD() { RESOURCEMANAGER::s_entityReader = saved; }
    RESOURCEMANAGER::ENTITYREADER saved = nullptr;
    bool loaded = false;
};

TEST(GuiWidgetTemplates, NewerFilesAreRefusedAndVersionTwoReads)
{
    FILEWIDGETWORLD w;
    EXPECT_TRUE(w.loaded);
    // Reading the damaged templates reports nothing; their faults show when a screen is built from
    // them.
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{});
    // A refused object ends its file's reading; its template keeps the defaults.
    EXPECT_FALSE(w.buttons->LoadMasters(VOSSIK_SOURCE_DIR "/tests/gui/fixtures/future_button"));
    EXPECT_FALSE(w.labels->LoadMasters(VOSSIK_SOURCE_DIR "/tests/gui/fixtures/future_label"));
    EXPECT_EQ(w.errors.Take(),
              (std::vector<std::string>{"CMDBASE::LoadEntityFromXMLNode> GUIBUTTONMASTER was saved with a more recent editor",
                                        "CMDBASE::LoadEntityFromXMLNode> GUILABELMASTER was saved with a more recent editor"}));
    auto* future = dynamic_cast<GUIBUTTONMASTER*>(w.buttons->FindMaster("future"));
    // Either outcome passes: the refused template may be absent, or present with nothing read into
    // it. What must not happen is a texture name taken from the newer file.
    if (future) {
        EXPECT_TRUE(future->texture.name.Empty());
    }
    EXPECT_EQ(w.buttons->FindMaster("after"), nullptr);
    auto* futureLabel = dynamic_cast<GUILABELMASTER*>(w.labels->FindMaster("futurelabel"));
    if (futureLabel) {
        EXPECT_TRUE(futureLabel->font.Empty());
    }
    auto* current = dynamic_cast<GUIBUTTONMASTER*>(w.buttons->FindMaster("current"));
    ASSERT_NE(current, nullptr);
    EXPECT_STREQ(current->texture.name.CStr(), "bg");
    EXPECT_EQ(current->texture.frame, 1);
    EXPECT_STREQ(current->font.CStr(), "_default");
    EXPECT_FLOAT_EQ(current->textSize.y, 0.2f);
    EXPECT_EQ(current->textAlignment, TEXTRESOURCE::HALIGN_RIGHT);
    EXPECT_EQ(current->textAlignmentV, TEXTRESOURCE::VALIGN_TOP);
    EXPECT_EQ(current->textColor, RGB(1, 2, 3));
    EXPECT_FLOAT_EQ(current->ctrlSize.x, 0.5f);
}

TEST(GuiWidgetTemplates, DamagedTemplatesBuildAScreenThatRuns)
{
    FILEWIDGETWORLD w;
    // Drops the reports of loading, so the list checked at the end holds those of building and
    // running the screen.
    w.errors.Take();
    w.gui->SetScreen("corrupt");
    for (int i = 0; i < 3; ++i)
        w.Frame(0.0f, 0.1f);
    GUIGROUP* s = w.Screen();
    ASSERT_NE(s, nullptr);
    for (int entry = 0; entry < 7; ++entry)
        EXPECT_NE(s->ChildOfEntry(entry), nullptr) << entry;
    // The picture's decal is made on demand without a material: the decal kind reports it and
    // the piece draws nothing.
    auto* ghost = dynamic_cast<GUIPICTURE*>(s->ChildOfEntry(2));
    ASSERT_NE(ghost, nullptr);
    // The picture still answers its frame number, 4, although there is no decal behind it.
    EXPECT_EQ(ghost->GetBackground().frame, 4);
    // An empty range: the fill stays at its zero point.
    auto* flat = dynamic_cast<GUIPROGRESSBAR*>(s->ChildOfEntry(3));
    ASSERT_NE(flat, nullptr);
    EXPECT_FLOAT_EQ(flat->GetValue(), 5.0f);
    // The range has no width, so a value's share of it cannot be worked out by division; the
    // result is fixed at 0 instead of NaN.
    EXPECT_FLOAT_EQ(flat->FillFraction(), 0.0f);
    // A reversed range keeps its values between its ends.
    auto* reversed = dynamic_cast<GUIPROGRESSBAR*>(s->ChildOfEntry(4));
    ASSERT_NE(reversed, nullptr);
    reversed->SetValue(4.0f);
    EXPECT_FLOAT_EQ(reversed->GetValue(), 4.0f);
    // The results fit a range from 10 down to 0: (4 - 10) / (0 - 10) = 0.6. The value -1 lies past
    // the end at 0 and is held there, so clamping must not assume that the first end is the
    // smaller.
    EXPECT_FLOAT_EQ(reversed->FillFraction(), 0.6f);
    reversed->SetValue(-1.0f);
    EXPECT_FLOAT_EQ(reversed->GetValue(), 0.0f);
    // A zero control size gives zero-sized pieces.
    auto* zero = dynamic_cast<GUIPROGRESSBAR*>(s->ChildOfEntry(5));
    ASSERT_NE(zero, nullptr);
    zero->SetValue(1.0f);
    // The fill decal exists even at zero size; it is scaled to nothing rather than left out.
    ASSERT_NE(w.Decal(zero->fillPiece), nullptr);
    EXPECT_FLOAT_EQ(w.Decal(zero->fillPiece)->scale.x, 0.0f);
    // NaN text sizes reach the captions without harm.
    auto* nanButton = dynamic_cast<GUIBUTTON*>(s->ChildOfEntry(0));
    ASSERT_NE(nanButton, nullptr);
    nanButton->SetText(u"nan sized");
    auto* nanLabel = dynamic_cast<GUILABEL*>(s->ChildOfEntry(1));
    ASSERT_NE(nanLabel, nullptr);
    nanLabel->SetText(u"nan sized too");
    for (TEXTRESOURCE* c : {w.Caption(nanButton->caption), w.Caption(nanLabel->caption)}) {
        ASSERT_NE(c, nullptr);
        // Steps the captions directly, so the NaN sizes go through the text code here whether or
        // not the frame would have reached them.
        c->Step();
    }
    w.Frame(0.0f, 0.1f);
    const std::vector<std::string> errors = w.errors.Take();
    EXPECT_FALSE(errors.empty());
    // Reports are expected, but only of two kinds: the missing decal and the mesh that has no
    // shader. Anything else means that another damaged value caused trouble.
    for (const std::string& e : errors)
        EXPECT_TRUE(e.find("no_such_decal") != std::string::npos || e == "Error - no shader to build mesh!") << e;
    // Replacing the screen closes the damaged controls, and the frame after it deletes them, so
    // their end is tested as well as their life.
    w.gui->SetScreen("_empty_screen_base");
    w.Frame(0.0f, 0.1f);
}

TEST(GuiWidgetTemplates, ClassesShowUnderTheirNameAndReportAMissingParent)
{
    WIDGETWORLD w;
    const RUNNERCLASS* classes[] = {&runner::GUIBUTTON,         &runner::GUIBUTTONMASTER, &runner::GUILABEL,
                                    &runner::GUILABELMASTER,    &runner::GUIPICTURE,      &runner::GUIPICTUREMASTER,
                                    &runner::GUIPROGRESSBAR,    &runner::GUIPROGRESSBARMASTER};
    // Never registered itself, so a class that names it as its father must be reported.
    RUNNERCLASS parent{"SCRATCHPARENT", "SCRATCHPARENT", nullptr, nullptr, nullptr};
    for (const RUNNERCLASS* cls : classes) {
        SCOPED_TRACE(cls->typeName);
        std::string shown = cls->typeName;
        // The display name leaves out a trailing MASTER: GUIBUTTONMASTER has 15 letters and keeps
        // the first 9, GUIBUTTON. Control and template thus show the same name. The length test
        // keeps the subtraction from going below zero.
        if (shown.size() > 6 && shown.substr(shown.size() - 6) == "MASTER")
            shown.resize(shown.size() - 6);
        EXPECT_EQ(std::string(RunnerDisplayName(cls->id)), shown);
        // A copy, so that the real class keeps its true father for the checks after the loop.
        RUNNERCLASS copy = *cls;
        copy.parent = &parent;
        const int32_t count = g_RunnerRegistry.count;
        RegisterRunner(copy);
        // Puts the count back, so a failed registration leaves no extra entry for the next round
        // or for later tests.
        g_RunnerRegistry.count = count;
        EXPECT_EQ(w.errors.Take(), std::vector<std::string>{std::string(cls->typeName) + "::CMD_init> father type of " +
                                                            cls->typeName +
                                                            " should be defined before (or is incorrectly defined)!"});
    }
    EXPECT_EQ(RunnerParentId(runner::GUIBUTTON.id), runner::GUICLICKABLE.id);
    EXPECT_EQ(RunnerParentId(runner::GUIBUTTONMASTER.id), runner::GUICLICKABLEMASTER.id);
    // A progress bar comes straight from the control class, while the button above comes from the
    // clickable one.
    EXPECT_EQ(RunnerParentId(runner::GUIPROGRESSBAR.id), runner::GUICONTROL.id);
    // The commands are found by name through the class.
    EXPECT_NE(FindCommand(runner::GUIBUTTON.id, "SetRolloverVertices"), nullptr);
    EXPECT_NE(FindCommand(runner::GUIPICTURE.id, "SetBackgroundVertices"), nullptr);
    // The picture has the first of these commands but not the variant in screen positions, so a
    // script that calls it there finds no command.
    EXPECT_EQ(FindCommand(runner::GUIPICTURE.id, "SetBackgroundVerticesScreenPos"), nullptr);
    EXPECT_NE(FindCommand(runner::GUIPROGRESSBAR.id, "IncrementByValue"), nullptr);
}

TEST(GuiWidgetTemplates, CopiesCarryEveryAttribute)
{
    WIDGETWORLD w;
    // Every attribute of each template kind set away from its default, then copied.
    GUIBUTTONMASTER* b = w.ButtonTemplate("b");
    b->SetCtrlSize(VECTOR2(3, 4));
    b->SetMouseAreaSize(VECTOR2(0.5f, 0.5f));
    b->SetTexture(WIDGETWORLD::Tex("t", 1));
    b->SetRolloverTexture(WIDGETWORLD::Tex("r", 2));
    b->SetUnistring(GUIWORLD::Text("u"));
    b->SetFont(GUIWORLD::Text("f"));
    b->SetTextSize(VECTOR2(0.3f, 0.4f));
    b->SetTextAlignment(0);
    b->SetTextAlignmentV(2);
    b->SetTextColor(RGB(4, 5, 6));
    GUIBUTTONMASTER* bc = w.ButtonTemplate("bc");
    // Copies onto a second template made under its own name. The values differ between similar
    // fields, such as frames 1 and 2 or alignments 0 and 2, so fields copied crosswise would show
    // up.
    ASSERT_TRUE(bc->CopyFrom(b));
    EXPECT_FLOAT_EQ(bc->ctrlSize.y, 4.0f);
    EXPECT_FLOAT_EQ(bc->mouseAreaSize.x, 0.5f);
    EXPECT_STREQ(bc->texture.name.CStr(), "t");
    EXPECT_EQ(bc->texture.frame, 1);
    EXPECT_STREQ(bc->rolloverTexture.name.CStr(), "r");
    EXPECT_EQ(bc->rolloverTexture.frame, 2);
    EXPECT_STREQ(bc->unistring.CStr(), "u");
    EXPECT_STREQ(bc->font.CStr(), "f");
    EXPECT_FLOAT_EQ(bc->textSize.x, 0.3f);
    EXPECT_EQ(bc->textAlignment, 0);
    EXPECT_EQ(bc->textAlignmentV, 2);
    EXPECT_EQ(bc->textColor, RGB(4, 5, 6));

    GUILABELMASTER* l = w.LabelTemplate("l");
    l->SetCtrlSize(VECTOR2(2, 2));
    l->SetUnistring(GUIWORLD::Text("u"));
    l->SetFont(GUIWORLD::Text("f"));
    l->SetTextSize(VECTOR2(0.3f, 0.4f));
    l->SetLineSpacingFactor(1.5f);
    l->SetTextAlignment(2);
    l->SetTextAlignmentV(0);
    l->SetTextColor(RGB(7, 8, 9));
    l->SetParseTags(false);
    GUILABELMASTER* lc = w.LabelTemplate("lc");
    ASSERT_TRUE(lc->CopyFrom(l));
    EXPECT_FLOAT_EQ(lc->ctrlSize.x, 2.0f);
    EXPECT_STREQ(lc->unistring.CStr(), "u");
    EXPECT_STREQ(lc->font.CStr(), "f");
    EXPECT_FLOAT_EQ(lc->textSize.y, 0.4f);
    EXPECT_FLOAT_EQ(lc->lineSpacingFactor, 1.5f);
    // The two alignments are the reverse of the button's, 2 and 0, so a copy that left both at one
    // fixed value could not pass for both kinds.
    EXPECT_EQ(lc->textAlignment, 2);
    EXPECT_EQ(lc->textAlignmentV, 0);
    EXPECT_EQ(lc->textColor, RGB(7, 8, 9));
    EXPECT_FALSE(lc->GetParseTags());

    GUIPICTUREMASTER* p = w.PictureTemplate("p");
    p->SetTexture(WIDGETWORLD::Tex("pic", 5));
    GUIPICTUREMASTER* pc = w.PictureTemplate("pc");
    ASSERT_TRUE(pc->CopyFrom(p));
    EXPECT_STREQ(pc->texture.name.CStr(), "pic");
    EXPECT_EQ(pc->texture.frame, 5);

    GUIPROGRESSBARMASTER* g = w.BarTemplate("g");
    g->SetProgressTexture(WIDGETWORLD::Tex("fill", 1));
    g->SetBackgroundTexture(WIDGETWORLD::Tex("back", 2));
    g->SetRange(VECTOR2(-1, 9));
    g->SetIncrement(0.5f);
    g->SetPos(VECTOR2(0.1f, 0.2f));
    g->SetBarStartOffset(0.05f);
    g->SetBarEndOffset(0.15f);
    GUIPROGRESSBARMASTER* gc = w.BarTemplate("gc");
    ASSERT_TRUE(gc->CopyFrom(g));
    EXPECT_STREQ(gc->progressTexture.name.CStr(), "fill");
    EXPECT_EQ(gc->progressTexture.frame, 1);
    EXPECT_STREQ(gc->backgroundTexture.name.CStr(), "back");
    EXPECT_EQ(gc->backgroundTexture.frame, 2);
    EXPECT_FLOAT_EQ(gc->range.x, -1.0f);
    EXPECT_FLOAT_EQ(gc->range.y, 9.0f);
    EXPECT_FLOAT_EQ(gc->increment, 0.5f);
    EXPECT_FLOAT_EQ(gc->pos.y, 0.2f);
    EXPECT_FLOAT_EQ(gc->barStartOffset, 0.05f);
    EXPECT_FLOAT_EQ(gc->barEndOffset, 0.15f);
    // The bar refuses a button template by answering false, so callers have to check the result
    // before they rely on the copy.
    EXPECT_FALSE(gc->CopyFrom(b)) << "a template of another kind is refused";
}

} // namespace
