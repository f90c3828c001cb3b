// Boned-model templates, instances and manager: the draw-priority list, material variations,
// copies, motion controllers, the "shader<n>" context lookup, physics shutdown and the play
// event switches.
#include "BonedModelWorld.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "animation/BonedModel.h"
#include "animation/MotionController.h"
#include "core/objects/SResult.h"
#include "render/shaders/ShaderManager.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace vossik_test;

namespace {

// A boned template with a chosen part count and part materials.
class PARTSMODEL : public BONEDMODELMASTER {
public:
    using BONEDMODELMASTER::BONEDMODELMASTER;
    int GetPartCount() override { return parts; }
    PARTINFO GetPartInfo(int part) override
    {
        PARTINFO info;
        // A part without an entry in materials, a negative number included, gets a null material,
        // so a test may raise parts without filling the list.
        info.material = part >= 0 && part < int(materials.size()) ? materials[size_t(part)] : nullptr;
        return info;
    }
    int parts = 0;
    std::vector<RESOURCEMASTER*> materials;
};

// Reads the positions one by one without asking PriorityCount, so a caller can also look at
// positions past the end of the list.
std::vector<int> Order(const BONEDMODELMASTER& model, int count)
{
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
        order.push_back(model.PriorityOrder(i));
    return order;
}

// Each text goes through the parser on a fresh template. Listed numbers come first, repeats are
// dropped, and known parts not yet listed follow in rising order. With four parts, "2,0" gives 2,
// 0, then 1, 3. "7 7 -3" keeps one 7, stores -3 as 0, and adds only 1, 2, 3 because 0 is already
// there, which makes five entries.
TEST(BonedModel, ShadersPriorityListOrdersParts)
{
    struct CASE {
        const char* text;
        int parts;
        int count;
        // May be longer than count: the extra positions must still hold their own index. "30"
        // lists one entry, read back as 23, and positions 1 to 3 then answer 1, 2, 3.
        std::vector<int> order; // first `order.size()` positions
    } cases[] = {
        {"2,0", 4, 4, {2, 0, 1, 3}},
        {"7 7 -3", 4, 5, {7, 0, 1, 2, 3}},
        {"30", 0, 1, {23, 1, 2, 3}},
        {"1\t3\n", 0, 2, {1, 3, 2, 3, 4}}, // no parts known: only the listed ones are written
        {"", 3, 3, {0, 1, 2}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        PARTSMODEL model("m", nullptr);
        model.parts = c.parts;
        // Cleared first, so the check below proves that the setter raises the flag, even for an
        // empty text.
        model.ClearPriorityListDirty();
        model.SetShadersPriorityList(c.text);
        EXPECT_TRUE(model.PriorityListDirty());
        EXPECT_EQ(model.PriorityCount(), c.count);
        EXPECT_EQ(Order(model, int(c.order.size())), c.order);
        // Rank is the inverse of order over the counted entries: for "2,0" position 0 holds part
        // 2, so the rank of part 2 is 0.
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(model.PriorityRank(model.PriorityOrder(i)), i);
    }
}

TEST(BonedModel, ShaderVariationsAndCopy)
{
    BONEDMODELMASTER source("src", nullptr);
    EXPECT_STREQ(source.GetShaderVariations(2), "");
    source.SetShaderVariations(1, "a=b;");
    EXPECT_STREQ(source.GetShaderVariations(0), "");
    EXPECT_STREQ(source.GetShaderVariations(1), "a=b;");
    // An index past the last slot is ignored without disturbing anything, and reading it gives an
    // empty text, never null.
    source.SetShaderVariations(3, "out of range");
    EXPECT_STREQ(source.GetShaderVariations(3), "");
    source.SetShadersPriorityList("1");
    source.SetShadersList("x;");
    source.SetPhysicMaster("crate");
    source.SetPhysicNoContactTime(0.5f);
    source.SetExplosionType(BONEDMODELMASTER::EXPLOSION_DECOMPOSITION);
    source.SetRagDollScript("rag");
    source.SetRunKeysOnEditor(true);

    BONEDMODELMASTER copy("copy", nullptr);
    ASSERT_TRUE(copy.CopyFrom(&source));
    EXPECT_STREQ(copy.GetShaderVariations(1), "a=b;");
    EXPECT_STREQ(copy.GetShadersPriorityList(), "1");
    // The parsed order has to travel with its text: the copy answers part 1 at position 0 without
    // SetShadersPriorityList being called on it.
    EXPECT_EQ(copy.PriorityOrder(0), 1);
    EXPECT_STREQ(copy.GetShadersList(), "x;");
    EXPECT_STREQ(copy.GetPhysicMaster(), "crate");
    EXPECT_EQ(copy.GetPhysicNoContactTime(), 0.5f);
    EXPECT_EQ(copy.GetExplosionType(), BONEDMODELMASTER::EXPLOSION_DECOMPOSITION);
    EXPECT_STREQ(copy.GetRagDollScript(), "rag");
    EXPECT_TRUE(copy.GetRunKeysOnEditor());

    ERRORCAPTURE errors;
    // The base template has no bones to set: the call must return false and leave exactly one
    // report.
    EXPECT_FALSE(copy.SetBones(nullptr, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"BONEDMODELMASTER::SetBones: Not implemented"});
}

// Refuses its texts unless the first is "ok"; counts live controllers.
class TESTCONTROLLER : public MOTIONCONTROLLER {
public:
    // The live count rises here and falls in the destructor, which lets a test see that a
    // controller was really deleted and not just forgotten.
    TESTCONTROLLER() : MOTIONCONTROLLER(nullptr) { ++s_live; }
    ~TESTCONTROLLER() override { --s_live; }
    bool Init(int count, const char* const* args) override
    {
        // The texts are kept before the verdict, so they can be compared later. The count is
        // tested first because texts[0] does not exist when no text is passed.
        texts.assign(args, args + count);
        return count > 0 && texts[0] == "ok";
    }
    void Step(float) override {}
    bool UsesPhysics() const override { return physics; }
    std::vector<std::string> texts;
    bool physics = true;
    static inline int s_live = 0;
};

// Puts a private registry and a controller builder in place for one test. The destructor body runs
// before the registry member is destroyed, so g_Resources already points back to the previous
// registry by then.
struct CONTROLLERREGISTRY {
    CONTROLLERREGISTRY()
    {
        previous = g_Resources;
        g_Resources = &registry;
        // The type name is ignored here, so the refusal of "MCUnknown" expected below has to come
        // from SetMotionController itself.
        RESOURCES::s_buildMotionController = [](const char*, RESOURCE*) -> CMDBASE* { return new TESTCONTROLLER(); };
    }
    ~CONTROLLERREGISTRY()
    {
        RESOURCES::s_buildMotionController = nullptr;
        g_Resources = previous;
    }
    RESOURCES registry;
    IRESOURCES* previous = nullptr;
};

// The cases share one copy and run in order, refusals first. The accepted case must stay last,
// because its controller is inspected after the loop and the live count of 1 relies on nothing
// being attached before it.
TEST(BonedModel, SetMotionControllerKeepsOnlyAnInitialisedOne)
{
    CONTROLLERREGISTRY world;
    BONEDMODELMASTER model("m", nullptr);
    BONEDMODELRESOURCE copy(&model);
    ERRORCAPTURE errors;
    const char* bad[] = {"no"};
    const char* good[] = {"ok", "2"};
    struct CASE {
        const char* type;
        int count;
        const char* const* texts;
        bool ok;
        std::vector<std::string> reports;
    } cases[] = {
        {"MCUnknown", 1, good, false,
         {"BONEDMODELRESOURCE::SetMotionController - Invalid motion controller type:MCUnknown"}},
        {"MCRope", 1, bad, false,
         {"BONEDMODELRESOURCE::SetMotionController - could not init motion controller type:MCRope"}},
        {"MCRope", 2, good, true, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(copy.SetMotionController(c.type, c.count, c.texts), c.ok);
        EXPECT_EQ(copy.GetMotionController() != nullptr, c.ok);
        // For "MCRope" with "no" a controller is built, its Init returns false, and the count must
        // be back at 0.
        EXPECT_EQ(TESTCONTROLLER::s_live, c.ok ? 1 : 0) << "a refused controller is deleted";
        EXPECT_EQ(errors.Take(), c.reports);
    }
    ASSERT_NE(copy.GetMotionController(), nullptr);
    EXPECT_EQ(static_cast<TESTCONTROLLER*>(copy.GetMotionController())->texts, (std::vector<std::string>{"ok", "2"}));
    copy.RemoveMotionController();
    EXPECT_EQ(TESTCONTROLLER::s_live, 0);
}

// Drives the same setter through its command form. Slot 0 holds the command name and slot 1 the
// type, so Init must receive only the remaining texts, "ok" and "7".
TEST(BonedModel, SetMotionControllerCommandPassesTexts)
{
    CONTROLLERREGISTRY world;
    BONEDMODELMASTER model("m", nullptr);
    BONEDMODELRESOURCE copy(&model);
    SRESULT args[4];
    args[0].SetString("SetMotionController");
    args[1].SetString("MCRope");
    args[2].SetString("ok");
    args[3].SetString("7");
    SRESULT result;
    copy.CmdSetMotionController(result, CMDARGS(args, 4, 1, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    ASSERT_NE(copy.GetMotionController(), nullptr);
    EXPECT_EQ(static_cast<TESTCONTROLLER*>(copy.GetMotionController())->texts, (std::vector<std::string>{"ok", "7"}));
    copy.CmdRemoveMotionController(result, CMDARGS(args, 1, 1, SAFEID()));
    EXPECT_EQ(copy.GetMotionController(), nullptr);

    // Slot 0 stays unset because the command reads its values from slot 1 on: point, force, mode.
    SRESULT explosion[4];
    explosion[1].SetV3(VECTOR3(1, 2, 3));
    explosion[2].SetFloat(5.0f);
    explosion[3].SetInt(2);
    copy.CmdSetExplosion(result, CMDARGS(explosion, 4, 1, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    EXPECT_EQ(copy.ExplosionPoint().y, 2.0f);
    EXPECT_EQ(copy.ExplosionForce(), 5.0f);
    EXPECT_EQ(copy.ExplosionMode(), 2);
}

// The number after "shader" is a zero-based part index, and the answer is that part's material:
// with two parts, "shader1" gives the second one.
TEST(BonedModel, ShaderContextLookup)
{
    PARTSMODEL model("m", nullptr);
    RESOURCEMASTER first("first", nullptr), second("second", nullptr);
    model.parts = 2;
    model.materials = {&first, &second};
    BONEDMODELRESOURCE copy(&model);
    ERRORCAPTURE errors;
    EXPECT_EQ(copy.FindObjectInMyContext("shader1"), &second);
    EXPECT_TRUE(errors.Take().empty());
    // A bad index is reported twice, once for the index and once for the failed lookup. "shader2"
    // is one past the end, and "shader-1" is still read as a number. "bone" lacks the prefix and
    // gets only the second report.
    struct CASE {
        const char* text;
        std::vector<std::string> reports;
    } cases[] = {
        {"shader2", {"BONEDMODELRESOURCE::FindObjectInMyContext> Invalid shader index",
                     "BONEDMODELRESOURCE::FindObjectInMyContext>  Could not find:shader2"}},
        {"shader-1", {"BONEDMODELRESOURCE::FindObjectInMyContext> Invalid shader index",
                      "BONEDMODELRESOURCE::FindObjectInMyContext>  Could not find:shader-1"}},
        {"bone", {"BONEDMODELRESOURCE::FindObjectInMyContext>  Could not find:bone"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(copy.FindObjectInMyContext(c.text), nullptr);
        EXPECT_EQ(errors.Take(), c.reports);
    }
}

// Two copies of one template differ only in what their controllers answer to UsesPhysics. Dropping
// physics must reach every copy of the template, yet delete just the controller that says yes.
TEST(BonedModel, DropPhysicsDeletesPhysicsControllers)
{
    CONTROLLERREGISTRY world;
    BONEDMODELMANAGER manager;
    auto* model = static_cast<BONEDMODELMASTER*>(manager.CreateAndAddMaster("m"));
    auto* withPhysics = static_cast<BONEDMODELRESOURCE*>(model->AcquireCopy());
    auto* without = static_cast<BONEDMODELRESOURCE*>(model->AcquireCopy());
    const char* texts[] = {"ok"};
    ASSERT_TRUE(withPhysics->SetMotionController("MCRope", 1, texts));
    ASSERT_TRUE(without->SetMotionController("MCRope", 1, texts));
    // Switched off after Init has accepted the controller, since a new one starts with physics on.
    static_cast<TESTCONTROLLER*>(without->GetMotionController())->physics = false;
    manager.DropPhysics(model);
    EXPECT_EQ(withPhysics->GetMotionController(), nullptr);
    EXPECT_NE(without->GetMotionController(), nullptr);
    // A null template must be tolerated; the call only has to return.
    manager.DropPhysics(nullptr);
}

// A play is known from StartEvents, which also enables it, until EraseEvents. For an unknown play
// the switch returns false and stores nothing, so asking about it still answers false.
TEST(BonedModel, EventSwitchesChangeOnlyKnownPlays)
{
    BONEDMODELMANAGER manager;
    EXPECT_EQ(BONEDMODELMANAGER::s_current, &manager);
    EXPECT_FALSE(manager.AreEventsEnabled(12));
    EXPECT_FALSE(manager.SetEventsEnabled(12, true));
    EXPECT_FALSE(manager.AreEventsEnabled(12)) << "an unknown play is not added";
    manager.StartEvents(12);
    EXPECT_TRUE(manager.AreEventsEnabled(12));
    EXPECT_TRUE(manager.SetEventsEnabled(12, false));
    EXPECT_FALSE(manager.AreEventsEnabled(12));
    manager.EraseEvents(12);
    EXPECT_FALSE(manager.SetEventsEnabled(12, true));
}

} // namespace

namespace {

TEST(BonedModel, RegistryMaterialsCreateMultiLayerLitCounterclock)
{
    CONTROLLERREGISTRY world; // any registry will do
    auto* shaders = new SHADERMANAGER();
    world.registry.AddManager(shaders, "SHADER", 0x10);
    SKINMATERIALS* materials = SKINMATERIALS::Get();
    EXPECT_EQ(materials->Find("skin"), nullptr);
    RESOURCEMASTER* made = materials->Create("skin");
    // The cast gives null both when nothing was created and when another kind of resource was, so
    // one assertion covers both.
    auto* skin = dynamic_cast<SHADERMASTER*>(made);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(materials->Find("skin"), made);
    EXPECT_EQ(skin->GetType(), SHADERMASTER::TYPE_MULTILAYER);
    EXPECT_EQ(skin->GetCulling(), SHADERMASTER::CULL_COUNTERCLOCK);
    EXPECT_TRUE(skin->GetLighting());
    EXPECT_TRUE(materials->IsOpaque(made));
    ERRORCAPTURE errors;
    // The skinned model's references are the material's own uses: the first prepares it.
    materials->Acquire(made);
    EXPECT_EQ(skin->GetUseCount(), 1);
    materials->Acquire(made);
    EXPECT_EQ(skin->GetUseCount(), 2);
    EXPECT_TRUE(materials->Release(made));
    EXPECT_TRUE(materials->Release(made));
    EXPECT_EQ(skin->GetUseCount(), 0);
    // Two acquires allow two releases. The third finds the count at 0, returns false and leaves
    // the single report checked next, which also shows that the first two were silent.
    EXPECT_FALSE(materials->Release(made));
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"releasing SHDR:skin with no references!"});
}

TEST(BonedModel, RegistryMaterialsAnswerTheMaterialsOwnOpaqueFlag)
{
    CONTROLLERREGISTRY world;
    auto* shaders = new SHADERMANAGER();
    world.registry.AddManager(shaders, "SHADER", 0x10);
    SKINMATERIALS* materials = SKINMATERIALS::Get();
    auto* veil = dynamic_cast<SHADERMASTER*>(materials->Create("veil"));
    ASSERT_NE(veil, nullptr);
    // Must come before the first Acquire, because that is when opacity is settled.
    veil->SetRenderType(SHADERMASTER::RENDERTYPE_TRANSPARENT);
    // Decided when the first holder prepares it: a translucent veil draws with the translucent.
    materials->Acquire(veil);
    EXPECT_FALSE(materials->IsOpaque(veil));
    // Gives back the one use taken above, so none is left when the registry goes.
    EXPECT_TRUE(materials->Release(veil));
}

} // namespace
