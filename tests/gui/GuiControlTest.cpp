// The control base: absolute placement through the parent, its inverse, visibility and opacity
// through groups, time spaces, and the decal helpers.
#include "GuiWorld.h"

#include "gui/controls/GuiButton.h"
#include "gui/controls/GuiLabel.h"
#include "gui/controls/GuiPicture.h"
#include "gui/base/TypeCast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace guitest;

namespace {

// Each test hangs a small tree of controls on a headless interface world, changes values through
// the setters and compares the absolute values that the getters work out through the parents. The
// fixture links one group with two plain controls by filling the child slots by hand, so a change
// on the parent can be watched on both. Other tests drive a fade behaviour through the game and
// real time steps, push a control's changed bits into a decal, and compare the type queries with
// dynamic_cast. The fixture's world is its first member, so it outlives the controls that use its
// template and kernel.
struct CONTROLS {
    GUIWORLD w;
    GUIGROUPMASTER* cell = w.Group("cell");
    std::unique_ptr<GUIGROUP> parent = std::make_unique<GUIGROUP>(cell, cell->id, nullptr, nullptr);
    std::unique_ptr<GUICONTROL> child = std::make_unique<GUICONTROL>(cell, cell->id, parent.get(), nullptr);
    std::unique_ptr<GUICONTROL> sibling = std::make_unique<GUICONTROL>(cell, cell->id, parent.get(), nullptr);
    CONTROLS()
    {
        parent->children[0] = child.get();
        parent->children[1] = sibling.get();
        parent->childCount = 2;
    }
    // The group owns neither child here, the unique_ptr members do. They go in reverse order,
    // sibling and child before parent, so the slots are emptied first and the group's destructor
    // finds no pointers to controls that are already gone.
    ~CONTROLS()
    {
        parent->children[0] = parent->children[1] = nullptr;
    }
};

TEST(GuiControlPlacement, ChildOfATurnedParent)
{
    CONTROLS c;
    c.parent->SetRelSize(VECTOR2(0.5f, 0.5f));
    c.parent->SetRelScreenPos(VECTOR2(0.5f, 0.5f));
    c.parent->SetRelOrientation(90.0f);
    c.child->SetRelScreenPos(VECTOR2(0.5f, 0.0f));
    const VECTOR2 p = c.child->GetAbsScreenPos();
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    // The child's offset is 0.5 * 0.5 = 0.25 of the screen along x. The quarter turn moves it onto
    // y, where the 4:3 screen stretches it to 0.25 * 4/3 = 0.3333, and 0.5 + 0.3333 gives 0.8333.
    EXPECT_EQ(p.y, 0.8333334f);
    EXPECT_EQ(c.child->GetAbsOrientation(), 90.0f);
    EXPECT_EQ(c.child->GetAbsSize().x, 0.5f);

    // The inverse: a control's own position is its origin; a parent's child position comes back.
    const VECTOR2 own = c.child->AbsToRelScreenPos(c.child->GetAbsScreenPos());
    EXPECT_EQ(own.x, 0.0f);
    EXPECT_EQ(own.y, 0.0f);
    // Undoing the same steps in reverse, turn, aspect and size, brings back the (0.5, 0) that was
    // set on the child. The division leaves rounding, hence the tolerance.
    const VECTOR2 back = c.parent->AbsToRelScreenPos(p);
    EXPECT_NEAR(back.x, 0.5f, 1e-6);
    EXPECT_NEAR(back.y, 0.0f, 1e-6);
}

TEST(GuiControlPlacement, ZeroSizeGivesZeroRatherThanInfinity)
{
    CONTROLS c;
    // Only x is zero, so the test also shows that each axis is guarded by itself: y still divides
    // normally, 1 / 2 = 0.5 for the size and 2 / 2 = 1 for the position.
    c.parent->SetRelSize(VECTOR2(0.0f, 2.0f));
    const VECTOR2 s = c.parent->AbsToRelSize(VECTOR2(1.0f, 1.0f));
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_EQ(s.y, 0.5f);
    const VECTOR2 p = c.parent->AbsToRelScreenPos(VECTOR2(3.0f, 2.0f));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 1.0f);
    EXPECT_TRUE(std::isfinite(p.x));
}

TEST(GuiControlOpacity, HidingShowingAndGroupsReachingDescendants)
{
    CONTROLS c;
    c.parent->SetRelOpacity(0.5f);
    c.child->SetRelOpacity(0.5f);
    EXPECT_EQ(c.child->GetAbsOpacity(), 0.25f);
    c.child->SetVisible(false);
    EXPECT_EQ(c.child->GetAbsOpacity(), 0.0f);
    // A hidden control has absolute opacity 0, so there is nothing to divide by and the inverse
    // answers 0 for whatever it is given.
    EXPECT_EQ(c.child->AbsToRelOpacity(0.7f), 0.0f);
    EXPECT_FALSE(c.child->GetAbsVisible());
    c.child->SetVisible(true);
    EXPECT_EQ(c.child->GetAbsOpacity(), 0.25f);
    // The inverse divides by the control's own absolute opacity, not by its parent's: 0.125 / 0.25
    // = 0.5.
    EXPECT_FLOAT_EQ(c.child->AbsToRelOpacity(0.125f), 0.5f);

    // A plain control changes only itself; a group reaches every descendant.
    c.child->SetRelOpacity(1.0f);
    EXPECT_EQ(c.child->GetAbsOpacity(), 0.5f);
    EXPECT_EQ(c.sibling->GetAbsOpacity(), 0.5f);
    // Both children have relative opacity 1 by now, so they show the group's 0.25 unchanged. Their
    // absolute values were already read above, so a stale cached value would still be 0.5.
    c.parent->SetRelOpacity(0.25f);
    EXPECT_EQ(c.child->GetAbsOpacity(), 0.25f);
    EXPECT_EQ(c.sibling->GetAbsOpacity(), 0.25f);
    c.parent->SetVisible(false);
    EXPECT_FALSE(c.sibling->GetAbsVisible());
    EXPECT_EQ(c.sibling->GetAbsOpacity(), 0.0f);
    // Disabling the group changes what its children report as absolute state, while each child
    // keeps its own enabled flag.
    c.parent->SetEnabled(false);
    EXPECT_FALSE(c.sibling->GetAbsEnabled());
    EXPECT_TRUE(c.sibling->GetEnabled());
}

TEST(GuiControlOpacity, AnEqualValueStillInvalidates)
{
    CONTROLS c;
    using SETTER = void (*)(GUICONTROL&);
    struct CASE {
        const char* name;
        SETTER set;
        // The exact dirty mask expected after the setter. Each value has its own pair of bits,
        // such as 0x20 and 0x1 for the position. Visibility marks 0x800 together with the opacity
        // pair 0x210, because hiding a control also changes its absolute opacity; enabled has the
        // single bit 0x400.
        uint32_t bits;
    };
    const CASE cases[] = {
        {"position", [](GUICONTROL& k) { k.SetRelScreenPos(k.relScreenPos); }, 0x21},
        {"size", [](GUICONTROL& k) { k.SetRelSize(k.relSize); }, 0x42},
        {"orientation", [](GUICONTROL& k) { k.SetRelOrientation(k.relOrientation); }, 0x84},
        {"z-sort", [](GUICONTROL& k) { k.SetRelZSort(k.relZSort); }, 0x108},
        {"opacity", [](GUICONTROL& k) { k.SetRelOpacity(k.relOpacity); }, 0x210},
        {"visible", [](GUICONTROL& k) { k.SetVisible(true); }, 0xa10},
        {"enabled", [](GUICONTROL& k) { k.SetEnabled(true); }, 0x400},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared for each row, so that the mask compared below comes from this one setter and not
        // from the rows before it.
        c.child->dirty = 0;
        k.set(*c.child);
        EXPECT_EQ(c.child->dirty, k.bits);
    }
}

TEST(GuiControlTime, GameTimeHoldsWhileTheGameStepIsZero)
{
    CONTROLS c;
    for (int32_t space : {GUICONTROL::TIME_GAME, GUICONTROL::TIME_REAL}) {
        SCOPED_TRACE(space);
        // Both passes share one child, so the fade left over from the game pass and its opacity
        // are reset before the next one starts.
        c.child->ClearBehaviors();
        c.child->SetTimeSpace(space);
        c.child->SetRelOpacity(1.0f);
        // The arguments fade from 1 to 0 in one second. With a game step of 0 and a real step of
        // 0.5, one update leaves the opacity at 1 in game time and brings it to 0.5 in real time.
        BEHAVIOR2OBJECT::QueueBehavior("B2FadeTo", c.child.get(), "1,0,1");
        c.w.kernel.gameStep = 0.0f;
        c.w.kernel.realStep = 0.5f;
        c.child->Update();
        EXPECT_EQ(c.child->relOpacity, space == GUICONTROL::TIME_GAME ? 1.0f : 0.5f);
        EXPECT_EQ(c.w.gui->RunsOnRealTime(c.child.get()), space == GUICONTROL::TIME_REAL);
    }
}

TEST(GuiControlDecal, ChangedBitsReachTheDecal)
{
    CONTROLS c;
    c.w.shaders->CreateAndAddMaster("pane");
    RESOURCEMASTER* pane = c.w.decals->CreateAndAddMaster("pane");
    ASSERT_NE(pane, nullptr);
    c.parent->SetRelScreenPos(VECTOR2(0.5f, 0.5f));
    c.parent->SetRelSize(VECTOR2(0.5f, 0.25f));
    c.parent->SetRelZSort(10);
    c.parent->SetRelOpacity(0.5f);
    GUILAYER layer;
    layer.renderMask = 8;
    c.parent->layer = &layer;

    SAFEID decalId;
    VECTOR3 corners[4];
    GUICONTROL::DECALDESC desc;
    desc.name = "pane";
    desc.value = 3;
    ASSERT_TRUE(GUICONTROL::CreateControlDecal(c.parent.get(), decalId, desc, true, corners));
    // The corners come back as a square of side 1 around the origin. The size on screen is not in
    // them but in the decal's scale, which ApplyToDecal sets.
    EXPECT_EQ(corners[0].x, 0.5f);
    EXPECT_EQ(corners[1].y, -0.5f);
    EXPECT_EQ(corners[2].x, -0.5f);
    EXPECT_EQ(corners[3].y, -0.5f);
    auto* decal = dynamic_cast<DECALRESOURCE*>(c.w.registry->GetResourceById(decalId));
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->layerMask, 8u);
    EXPECT_EQ(decal->specific, 3);
    EXPECT_TRUE(decal->Active());

    // Only the opacity bit: the other values stay as they were.
    decal->SetScale(7.0f, 7.0f, 7.0f);
    decal->dirty = 0;
    // Assigned rather than or-ed, which drops the position, size and z-sort bits left by the
    // setters above. The control's opacity 0.5 times the factor 0.5 in the call then gives 0.25.
    c.parent->dirty = GUICONTROL::CHANGED_OPACITY | GUICONTROL::STALE_OPACITY;
    GUICONTROL::ApplyToDecal(c.parent.get(), decalId, VECTOR2(0.2f, 0.0f), VECTOR2(2.0f, 4.0f), 5.0f, 0.5f, 3);
    EXPECT_EQ(decal->opacity, 0.25f);
    EXPECT_TRUE(decal->dirty & ATTACHABLERESOURCE::DIRTY_OPACITY);
    EXPECT_EQ(decal->scale.x, 7.0f);
    decal->dirty = 0;
    GUICONTROL::ApplyToDecal(c.parent.get(), decalId, VECTOR2(0.2f, 0.0f), VECTOR2(2.0f, 4.0f), 5.0f, 0.5f, 3);
    EXPECT_EQ(decal->dirty & ATTACHABLERESOURCE::DIRTY_OPACITY, 0); // same value: not marked

    // With everything marked, the size, position, order and rotation are written as well. The
    // scale is control size times the given size, 0.5 * 2 = 1 and 0.25 * 4 = 1, and the z-sort is
    // the sum 10 + 3 = 13.
    c.parent->InvalidateAll();
    GUICONTROL::ApplyToDecal(c.parent.get(), decalId, VECTOR2(0.2f, 0.0f), VECTOR2(2.0f, 4.0f), 5.0f, 0.5f, 3);
    EXPECT_EQ(decal->scale.x, 1.0f);
    EXPECT_EQ(decal->scale.y, 1.0f);
    EXPECT_EQ(decal->scale.z, 1.0f);
    EXPECT_FLOAT_EQ(decal->GetScreenPos().x, 0.5f + 0.5f * 0.2f);
    EXPECT_EQ(decal->GetScreenPos().y, 0.5f);
    EXPECT_TRUE(decal->dirty & ATTACHABLERESOURCE::DIRTY_POSITION);
    EXPECT_EQ(decal->zSort, 13);
    EXPECT_NEAR(decal->GetRotation2D(), 5.0f, 1e-4);
    decal->Release();
}

// A class whose effect-kind part does not start where the object does.
struct NOTE {
    virtual ~NOTE() = default;
    // These 24 bytes, together with being the first base, push the EFFECTKIND part of NOTEDEFFECTS
    // away from the start of the object, so a cast between the two has to move the pointer.
    int64_t pad[3] = {};
};
class NOTEDEFFECTS : public NOTE, public EFFECTKIND {};

// Controls and templates answer the type questions as a cast would, and a cast remembered by the
// object's type gives what a cast gives whatever order the types come in, including bases that
// sit at other offsets in different classes.
TEST(GuiControlKinds, TypeQueriesAndRememberedCastsAnswerAsACast)
{
    GUIWORLD w;
    GUIGROUPMASTER* group = w.Group("g");
    GUIBUTTONMASTER button("b", nullptr);
    GUILABELMASTER label("l", nullptr);
    GUIPICTUREMASTER picture("p", nullptr);
    RESOURCEMASTER plain("r", nullptr);
    // Types repeat, alternate and are broken up by a null, so an answer remembered for one type is
    // asked for again after other types have been looked up.
    RESOURCEMASTER* masters[] = {group, &button, &plain, &label, group, group, &picture, &plain, &button, nullptr, group};
    for (RESOURCEMASTER* m : masters) {
        auto* control = dynamic_cast<GUICONTROLMASTER*>(m);
        EXPECT_EQ(CastByType<GUICONTROLMASTER>(m), control) << (m ? m->GetName() : "null");
        EXPECT_EQ(CastByType<GUICLICKABLEMASTER>(m), dynamic_cast<GUICLICKABLEMASTER*>(m));
        if (control) {
            EXPECT_EQ(control->AsClickableMaster(), dynamic_cast<GUICLICKABLEMASTER*>(m)) << m->GetName();
        }
    }

    EFFECTKIND effects;
    NOTEDEFFECTS noted;
    // The same interface pointer type leads to objects with different layouts, so an offset
    // remembered for one class would give a wrong address for the other.
    IKEYFXPLAYER* players[] = {&effects, &noted, &noted, &effects, nullptr, &noted};
    for (IKEYFXPLAYER* p : players) {
        EXPECT_EQ(CastByType<EFFECTKIND>(p), dynamic_cast<EFFECTKIND*>(p));
        EXPECT_EQ(CastByType<NOTEDEFFECTS>(p), dynamic_cast<NOTEDEFFECTS*>(p));
        // Neither class need be a RESOURCEMANAGER for this row to be useful: whatever dynamic_cast
        // answers, null included, the remembered cast must answer the same.
        EXPECT_EQ(CastByType<RESOURCEMANAGER>(p), dynamic_cast<RESOURCEMANAGER*>(p));
    }

    GUICONTROLMASTER controlTemplate("c", nullptr);
    GUICONTROL control(&controlTemplate, SAFEID(), nullptr, nullptr);
    GUICLICKABLE clickable(&button, SAFEID(), &control, nullptr);
    // The parents form a chain, control above clickable above inner, which the cursor checks at
    // the end depend on. Declaring parents first also means that children are destroyed before
    // them.
    GUIGROUP inner(group, SAFEID(), &clickable, nullptr);
    GUICONTROL* controls[] = {&control, &clickable, &inner, &clickable, &control};
    for (GUICONTROL* c : controls) {
        EXPECT_EQ(c->AsClickable(), dynamic_cast<GUICLICKABLE*>(c)) << c->GetControlType();
        EXPECT_EQ(c->AsGroup(), dynamic_cast<GUIGROUP*>(c)) << c->GetControlType();
    }
    // A clickable takes its parent's cursor only from a clickable parent.
    EXPECT_EQ(inner.cursor, clickable.cursor);
    EXPECT_EQ(clickable.cursor, CURSORMANAGER::GetDefaultCursor());
}

} // namespace
