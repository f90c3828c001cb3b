/*
 * Checks indexed lists of resource slots that share a bounding box: loading them from a template
 * file, growing them, resetting a slot, copying one list to another and refusing bad indices. The
 * fixture builds a fresh registry with one manager, and the tests ask that manager for lists,
 * write slots by index and read them back through the getters or through Slots(). Writing past the
 * count grows the list, while reading past it gives defaults. Where errors matter, an ERRORCAPTURE
 * made at the start collects the messages for an exact comparison.
 */
#include "FileTestUtil.h"
#include "KindTestSetup.h"
#include "../core/ErrorCapture.h"

#include "Resources/kinds/ActorResourcesManager.h"
#include "Resources/kinds/ActorResourcesMaster.h"
#include "Resources/system/Resources.h"
#include "core/objects/SResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

class ActorResourcesTest : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        kinds = std::make_unique<OWNREGISTRY>();
        lists = new ACTORRESOURCESMANAGER();
        // The fixture never deletes the manager itself. The plain pointer in lists is good only
        // until TearDown resets kinds.
        kinds->registry->AddManager(lists, "ACTORRESOURCES", 0x10);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse, so the registry is gone before the base class cleans up what it
        // set up first.
        kinds.reset();
        GAMEFOLDERTEST::TearDown();
    }
    // Gives null both for a name that is not found and for a master of another type, so callers
    // test the result before use.
    ACTORRESOURCESMASTER* List(const char* name) { return dynamic_cast<ACTORRESOURCESMASTER*>(lists->GetMaster(name)); }

    std::unique_ptr<OWNREGISTRY> kinds;
    ACTORRESOURCESMANAGER* lists = nullptr;
};

TEST_F(ActorResourcesTest, ListsFromTheTemplateFile)
{
    ERRORCAPTURE errors;
    Write("data/templates/actorresources.qxr",
          "<Vossik><object type=\"ACTORRESOURCESMASTER\" name=\"three\"><properties>"
          "<p n=\"Resources\" i=\"0\">MESH:a</p><p n=\"Resources\" i=\"1\">MESH:b</p><p n=\"Resources\" i=\"2\">FXFX:c</p>"
          "<p n=\"ResourcesScale\" i=\"2\">0 2 -1</p><p n=\"ResourcesPos\" i=\"1\">1 2 3</p>"
          "<p n=\"ResourcesOpacity\" i=\"1\">0.5</p><p n=\"ResourcesZSort\" i=\"1\">7</p>"
          "<p n=\"ResourcesBoneAttach\" i=\"0\">hand</p><p n=\"ResourcesTrack\" i=\"2\">idle</p>"
          "<p n=\"BoundingBoxMax\">2 2 2</p>"
          "</properties></object></Vossik>");
    ASSERT_TRUE(lists->LoadTemplateFile());
    ACTORRESOURCESMASTER* three = List("three");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->Slots().Count(), 3);
    EXPECT_STREQ(three->GetResources(2).CStr(), "FXFX:c");
    // The file gives "0 2 -1" for this slot. The 0 and the -1 are not above zero and are replaced
    // by 1, while the 2 is kept, hence (1, 2, 1).
    EXPECT_EQ(three->GetResourcesScale(2), VECTOR3(1, 2, 1));
    EXPECT_EQ(three->GetResourcesPos(1), VECTOR3(1, 2, 3));
    EXPECT_EQ(three->GetResourcesOpacity(1), 0.5f);
    EXPECT_EQ(three->GetResourcesZSort(1), 7);
    EXPECT_STREQ(three->GetResourcesBoneAttach(0).CStr(), "hand");
    EXPECT_STREQ(three->GetResourcesTrack(2).CStr(), "idle");
    EXPECT_EQ(three->GetBoundingBoxMax(), VECTOR3(2, 2, 2));
    // Two components were bad, yet a single message is expected for the scale as a whole.
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"setting a scale with value<=0 in template ACRS:three"});

    // Past the count: the shared defaults.
    EXPECT_STREQ(three->GetResources(3).CStr(), "");
    // 23 is an index the list could hold, but this list has three slots, so the read falls back to
    // the default without growing it.
    EXPECT_STREQ(three->GetResourcesBoneAttach(23).CStr(), "");
    EXPECT_EQ(three->GetResourcesOpacity(10), 1.0f);
    EXPECT_EQ(three->GetResourcesScale(10), VECTOR3(1, 1, 1));
}

TEST_F(ActorResourcesTest, GrowthResetAndCopy)
{
    ACTORRESOURCESMASTER* list = dynamic_cast<ACTORRESOURCESMASTER*>(lists->CreateAndAddMaster("grown"));
    ASSERT_NE(list, nullptr);
    // The list is empty, so writing index 5 must make six slots and leave 0 to 4 with default
    // values rather than raw memory.
    list->SetResources(5, LITESTRING("MESH:x"));
    ASSERT_EQ(list->Slots().Count(), 6);
    for (int i = 0; i < 5; ++i) {
        const RESOURCESLOT& slot = *list->Slots().Slot(i);
        EXPECT_TRUE(slot.templateName.Empty());
        EXPECT_EQ(slot.scale, VECTOR3(1, 1, 1));
        EXPECT_EQ(slot.opacity, 1.0f);
        // A default rotation has w at 1; a zeroed quaternion would be no rotation at all.
        EXPECT_EQ(slot.rotation.w, 1.0f);
    }
    EXPECT_GE(list->Slots().slots.capacity(), 8u);

    list->SetResources(0, LITESTRING("MESH:y"));
    list->SetResourcesPos(0, VECTOR3(4, 5, 6));
    list->SetResourcesOpacity(0, 0.25f);
    list->SetResourcesSpecific(0, 3);
    list->SetResourcesBoneAttach(0, LITESTRING("head"));
    // Setting an empty name puts the whole slot back to its defaults, so the position, opacity,
    // specific value and bone set above must be gone.
    list->SetResources(0, LITESTRING(""));
    const RESOURCESLOT& reset = *list->Slots().Slot(0);
    EXPECT_TRUE(reset.templateName.Empty());
    EXPECT_EQ(reset.position, VECTOR3(0, 0, 0));
    EXPECT_EQ(reset.opacity, 1.0f);
    EXPECT_EQ(reset.specific, 0);
    EXPECT_TRUE(reset.boneName.Empty());

    ACTORRESOURCESMASTER* ten = dynamic_cast<ACTORRESOURCESMASTER*>(lists->CreateAndAddMaster("ten"));
    ten->SetResources(9, LITESTRING("MESH:z"));
    ACTORRESOURCESMASTER* three = dynamic_cast<ACTORRESOURCESMASTER*>(lists->CreateAndAddMaster("three"));
    three->SetResources(0, LITESTRING("MESH:a"));
    three->SetResources(1, LITESTRING(""));
    three->SetResourcesPos(1, VECTOR3(1, 1, 1)); // an empty name with placement: kept by the copy
    three->SetResources(2, LITESTRING("MESH:c"));
    three->SetResourcesScale(2, VECTOR3(2, 3, 4));
    three->SetBoundingBoxMin(VECTOR3(-1, -1, -1));
    // The target has ten slots and the source three. The copy must shrink it to three, not just
    // overwrite the first ones.
    ASSERT_TRUE(ten->CopyFrom(three));
    EXPECT_EQ(ten->Slots().Count(), 3);
    EXPECT_STREQ(ten->GetResources(2).CStr(), "MESH:c");
    EXPECT_EQ(ten->GetResourcesScale(2), VECTOR3(2, 3, 4));
    EXPECT_EQ(ten->GetResourcesPos(1), VECTOR3(1, 1, 1));
    EXPECT_EQ(ten->GetBoundingBoxMin(), VECTOR3(-1, -1, -1));
    // The registry is not a list, so the copy is refused with false.
    EXPECT_FALSE(ten->CopyFrom(kinds->registry.get()));
}

TEST_F(ActorResourcesTest, IndexPastTheLastSlotIsRefusedByTheAttributeLayer)
{
    ERRORCAPTURE errors;
    ACTORRESOURCESMASTER* list = dynamic_cast<ACTORRESOURCESMASTER*>(lists->CreateAndAddMaster("full"));
    const ATTINFO* row = list->FindAttribute("Resources", -1);
    ASSERT_NE(row, nullptr);
    // With a count of 24 the valid indices run from 0 to 23, which the two writes below try from
    // both sides.
    EXPECT_EQ(row->count, 24);
    SRESULT value;
    value.SetString("MESH:last");
    list->SetAttribute(*row, value, 23);
    EXPECT_EQ(list->Slots().Count(), 24);
    // Index 24 is one past the last. The attribute layer reports it and the list keeps its 24
    // slots.
    list->SetAttribute(*row, value, 24);
    EXPECT_EQ(list->Slots().Count(), 24);
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"CMDBASE::SetAttribute> ERROR: Index 24, of the attribute Resources is out of range"});
    // A direct call past the end changes nothing either.
    list->SetResourcesZSort(30, 1);
    EXPECT_EQ(list->Slots().Count(), 24);
}

} // namespace
