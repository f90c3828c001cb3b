// The templates of edit boxes and scroll bars: read from an entity file (a newer version
// refused), registered under their display names, and copied with every attribute.
#include "EditWorld.h"

#include "Resources/files/EntityFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace guitest;

namespace {

// A world whose templates come from the fixture file. The entity reader is static and shared
// beyond this object, so the constructor saves it, puts the real file reader in place before
// loading, and the destructor sets the old one back.
struct FILEEDITWORLD : EDITWORLD {
    FILEEDITWORLD()
    {
        saved = RESOURCEMANAGER::s_entityReader;
        RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
        // One call on the edit box manager reads the whole file; the scroll bar templates in it
        // turn up in scrollBars.
        loaded = edits->LoadMasters(VOSSIK_SOURCE_DIR "/tests/gui/fixtures/edit_templates");
    }
    ~FILEEDITWORLD() { RESOURCEMANAGER::s_entityReader = saved; }
    RESOURCEMANAGER::ENTITYREADER saved = nullptr;
    bool loaded = true;
};

// Turns an attribute of whatever type into text, so that rows of different types can go through
// one string comparison.
std::string AttributeText(CMDBASE* object, const ATTINFO& row)
{
    SRESULT value;
    object->GetAttribute(value, row, 0);
    char text[1024] = {};
    value.ToText(text, int(sizeof text));
    return text;
}

// Every row of the tables: the copy shows what the source shows, and the source differs from a
// fresh template (so the file set each one).
void ExpectCopied(CMDBASE* source, CMDBASE* copy, CMDBASE* fresh, std::initializer_list<const ATTINFO*> tables)
{
    // Each table ends with a row whose name is null.
    for (const ATTINFO* table : tables)
        for (const ATTINFO* row = table; row->name; ++row) {
            SCOPED_TRACE(row->name);
            const std::string shown = AttributeText(source, *row);
            EXPECT_EQ(AttributeText(copy, *row), shown);
            // If the file held just a default here, the copy would match even when CopyFrom missed
            // the row.
            EXPECT_NE(AttributeText(fresh, *row), shown);
        }
}

TEST(GuiEditTemplates, FileReadsAndANewerVersionIsRefused)
{
    FILEEDITWORLD w;
    EXPECT_FALSE(w.loaded); // the refused object ends the file's reading
    const std::vector<std::string> errors = w.errors.Take();
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        "CMDBASE::LoadEntityFromXMLNode> GUIEDITBOXMASTER was saved with a more recent editor"),
              errors.end());
    // This template was not read, because loading stopped at the refused object; "full" below was
    // kept.
    EXPECT_EQ(w.edits->FindMaster("after"), nullptr);
    auto* full = dynamic_cast<GUIEDITBOXMASTER*>(w.edits->FindMaster("full"));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->maxLen, 12);
    EXPECT_TRUE(full->GetIsPassword());
    EXPECT_FALSE(full->GetCaretBlink());
    auto* bar = dynamic_cast<GUISCROLLBARMASTER*>(w.scrollBars->FindMaster("fullbar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->GetDiscrete());
    EXPECT_TRUE(bar->Profile().empty()); // the path image is missing
}

TEST(GuiEditTemplates, CopiesCarryEveryAttribute)
{
    FILEEDITWORLD w;
    auto* full = dynamic_cast<GUIEDITBOXMASTER*>(w.edits->FindMaster("full"));
    auto* bar = dynamic_cast<GUISCROLLBARMASTER*>(w.scrollBars->FindMaster("fullbar"));
    // These checks stop the test before a missing template is dereferenced.
    ASSERT_NE(full, nullptr);
    ASSERT_NE(bar, nullptr);
    GUIEDITBOXMASTER* copy = w.EditTemplate("copy");
    ASSERT_TRUE(copy->CopyFrom(full));
    // The third template is newly made and never copied into, so it shows the defaults.
    ExpectCopied(full, copy, w.EditTemplate("fresh"), {GUIEDITBOXMASTER::s_attributes});
    GUISCROLLBARMASTER* barCopy = w.ScrollTemplate("barcopy");
    ASSERT_TRUE(barCopy->CopyFrom(bar));
    ExpectCopied(bar, barCopy, w.ScrollTemplate("barfresh"), {GUISCROLLBARMASTER::s_attributes});
    // The sizes are also checked as plain fields, apart from the attribute tables.
    EXPECT_FLOAT_EQ(copy->ctrlSize.x, 0.5f);
    EXPECT_FLOAT_EQ(barCopy->ctrlSize.y, 0.1f);
    // Another kind is not copied from.
    EXPECT_FALSE(copy->CopyFrom(bar));
}

TEST(GuiEditTemplates, ClassesShowUnderTheirNamesWithTheirCommands)
{
    EDITWORLD w;
    for (const RUNNERCLASS* cls : {&runner::GUIEDITBOX, &runner::GUIEDITBOXMASTER, &runner::GUISCROLLBAR,
                                   &runner::GUISCROLLBARMASTER}) {
        // A template shows under the name of its control: GUIEDITBOXMASTER loses its last 6
        // letters and becomes GUIEDITBOX, while GUIEDITBOX stays whole.
        std::string shown = cls->typeName;
        // The length test keeps the subtraction in substr from going below zero on short names.
        if (shown.size() > 6 && shown.substr(shown.size() - 6) == "MASTER")
            shown.resize(shown.size() - 6);
        EXPECT_EQ(std::string(RunnerDisplayName(cls->id)), shown);
    }
    EXPECT_EQ(RunnerParentId(runner::GUIEDITBOX.id), runner::GUICLICKABLE.id);
    EXPECT_EQ(RunnerParentId(runner::GUISCROLLBARMASTER.id), runner::GUICLICKABLEMASTER.id);
    for (const char* name : {"DoneInput", "Length", "IsEmpty", "SetBackgroundVertices"})
        EXPECT_NE(FindCommand(runner::GUIEDITBOX.id, name), nullptr) << name;
    // The edit box has a rollover piece but offers no command for its vertices, unlike the
    // background.
    EXPECT_EQ(FindCommand(runner::GUIEDITBOX.id, "SetRolloverVertices"), nullptr);
    for (const char* name : {"StepDown", "StepUp"})
        EXPECT_NE(FindCommand(runner::GUISCROLLBAR.id, name), nullptr) << name;
}

} // namespace
