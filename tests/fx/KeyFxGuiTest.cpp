// The container a keyframed effect is made for when user-interface controls play tracks: a
// group (not as a member) gives its template, a member control its parent's template, the top
// group as a member the interface itself.
#include "../gui/GuiWorld.h"

#include "fx/keys/KeyFx.h"

using namespace guitest;

TEST(KeyFxContainers, GroupsAndTheirMembers)
{
    GUIWORLD w;
    w.Group("cell");
    GUIGROUPMASTER* screen = w.Group("screen");
    screen->SetControl(0, GUIWORLD::Text("GGRP:cell"));
    screen->SetControlName(0, GUIWORLD::Text("c0"));
    w.gui->SetScreen("screen");
    GUIGROUP* top = w.Screen();
    ASSERT_NE(top, nullptr);
    GUICONTROL* child = top->children[0];
    ASSERT_NE(child, nullptr);
    struct CASE {
        const char* what;
        CMDBASE* object;
        bool member;
        CMDBASE* container;
    };
    const CASE cases[] = {
        {"group", top, false, screen},
        {"group as a member of the interface", top, true, w.gui.get()},
        {"member control", child, true, screen},
        {"group inside a group", child, false, child->Template()},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KEYFXMANAGER::FindContainer(c.object, c.member), c.container);
    }
}
