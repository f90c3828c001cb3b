// Group templates read from a damaged template file: entries outside the 32, NaN placements and
// templates that list themselves. The reader reports and goes on; the screens still build.
#include "GuiWorld.h"

#include "Resources/files/EntityFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace guitest;

namespace {

struct FILEWORLD : GUIWORLD {
    FILEWORLD()
    {
        saved = RESOURCEMANAGER::s_entityReader;
        RESOURCEMANAGER::s_entityReader = &ENTITYFILE::LoadEntitiesFromFile;
        loaded = groups->LoadMasters(VOSSIK_SOURCE_DIR "/tests/gui/fixtures/corrupt_groups");
        // A negative index ends the reading of its file, so it has a file of its own.
        negativeLoaded = groups->LoadMasters(VOSSIK_SOURCE_DIR "/tests/gui/fixtures/corrupt_negative");
    }
    ~FILEWORLD() { RESOURCEMANAGER::s_entityReader = saved; }
    GUIGROUPMASTER* Loaded(const char* name) { return dynamic_cast<GUIGROUPMASTER*>(groups->FindMaster(name)); }
    // Every open control under the group, the group included, resolves by its handle.
    void ExpectResolvable(GUICONTROL* c)
    {
        ASSERT_TRUE(c->id.IsSet());
        EXPECT_EQ(gui->GetControlById(c->id), c);
        if (auto* g = dynamic_cast<GUIGROUP*>(c))
            for (GUICONTROL* child : g->children)
                if (child && !child->Closed())
                    ExpectResolvable(child);
    }

    RESOURCEMANAGER::ENTITYREADER saved = nullptr;
    bool loaded = false;
    bool negativeLoaded = true;
};

TEST(GuiTemplateFile, EntriesOutsideTheGroupAreReportedAndDropped)
{
    FILEWORLD w;
    EXPECT_TRUE(w.loaded);
    EXPECT_FALSE(w.negativeLoaded);
    const std::vector<std::string> errors = w.errors.Take();
    const std::vector<std::string> expected = {
        "CMDBASE::SetAttribute> ERROR: Index 40, of the attribute Control is out of range",
        "CMDBASE::SetAttribute> ERROR: Index 40, of the attribute ControlName is out of range",
        "CMDBASE::LoadEntityAttsFromXMLNode> invalid index when reading attribute Control in entity negative",
    };
    EXPECT_EQ(errors, expected);

    GUIGROUPMASTER* beyond = w.Loaded("beyond");
    ASSERT_NE(beyond, nullptr);
    EXPECT_EQ(beyond->FilledEntries(), 2);
    EXPECT_EQ(beyond->EntryCount(), 4);
    EXPECT_TRUE(beyond->GetControl(40).Empty()); // beyond the stored ones: the defaults
    EXPECT_TRUE(beyond->GetControl(-1).Empty());
    EXPECT_EQ(beyond->GetControlSize(-5).x, 1.0f);

    GUIGROUPMASTER* negative = w.Loaded("negative");
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->FilledEntries(), 1); // the reader stops at the bad row

    for (const char* screen : {"beyond", "negative"}) {
        SCOPED_TRACE(screen);
        w.gui->SetScreen(screen);
        w.ExpectResolvable(w.Screen());
        w.Frame(0.1f);
    }
}

TEST(GuiTemplateFile, NanPlacementsBuildAndUpdateWithoutHarm)
{
    FILEWORLD w;
    w.errors.Take();
    GUIGROUPMASTER* nan = w.Loaded("nan");
    ASSERT_NE(nan, nullptr);
    EXPECT_TRUE(std::isnan(nan->GetControlPos(0).x));
    w.gui->SetScreen("nan");
    GUICONTROL* child = w.Screen()->Child(0);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(std::isnan(child->GetAbsScreenPos().x));
    EXPECT_TRUE(std::isnan(child->AbsToRelScreenPos(VECTOR2(0.5f, 0.5f)).y));
    for (int i = 0; i < 3; ++i)
        w.Frame(0.1f);
    w.ExpectResolvable(w.Screen());
    EXPECT_TRUE(w.errors.Take().empty());
}

TEST(GuiTemplateFile, SelfListingTemplatesAreSkipped)
{
    FILEWORLD w;
    w.errors.Take();
    w.gui->SetScreen("loop");
    EXPECT_EQ(w.errors.Take(), (std::vector<std::string>{"GUIGROUP::Init - recursive group template GGRP:loop",
                                                         "GUIGROUP::Init - recursive group template GGRP:loop"}));
    GUIGROUP* loop = w.Screen();
    ASSERT_NE(loop->ChildOfEntry(0), nullptr);
    EXPECT_EQ(loop->ChildOfEntry(1), nullptr);
    auto* outer = dynamic_cast<GUIGROUP*>(loop->ChildOfEntry(2));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->ChildOfEntry(0), nullptr);
    EXPECT_EQ(outer->childCount, 0);
    w.ExpectResolvable(loop);

    // Shown on its own, "outer" builds "loop" once, whose own "outer" entry is then refused.
    w.gui->SetScreen("outer");
    EXPECT_EQ(w.errors.Take(), (std::vector<std::string>{"GUIGROUP::Init - recursive group template GGRP:loop",
                                                         "GUIGROUP::Init - recursive group template GGRP:outer"}));
    w.ExpectResolvable(w.Screen());
}

} // namespace
