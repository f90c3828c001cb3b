#include "AttributeFixture.h"
#include "ErrorCapture.h"
#include "FixtureTemplates.h"

#include "core/objects/CmdArgs.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/KernelCommands.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// Stand-ins for the scene and the resource registry, answering by class and by manager name.
class SCENESTANDIN : public ISCENE {
public:
    // CAMERA is the only class with an actor type here; any other class gets -1.
    int32_t ActorTypeOfClass(int32_t classId) const override { return classId == runner::CAMERA.id ? 4 : -1; }
    CMDBASE* CreateActor(int32_t actorType) override
    {
        // Recorded before the check, so a refused type shows up in the list too.
        requested.push_back(actorType);
        if (actorType < 0)
            return nullptr;
        actors.push_back(std::make_unique<FIXTURE>());
        return actors.back().get();
    }
    std::vector<int32_t> requested;
    // Owns the actors through pointers, so one already handed out stays put when the vector grows.
    std::vector<std::unique_ptr<FIXTURE>> actors;
};

class RESOURCESSTANDIN : public IRESOURCES {
public:
    IRESOURCEMANAGER* FindManager(const char* name) override
    {
        // Noted before the lookup, so names without a manager are listed as well.
        asked.push_back(name);
        auto it = managers.find(name);
        return it == managers.end() ? nullptr : &it->second;
    }
    // A manager exists once a test names it with operator[], which creates an empty one. Adding
    // more leaves earlier map entries in place, so returned pointers stay valid.
    std::map<std::string, FIXTURETEMPLATES> managers;
    std::vector<std::string> asked;
};

struct ObjectTest : ::testing::Test {
    void SetUp() override
    {
        RegisterFixtureClasses();
        CMDBASE::ClearObjectFactories();
        g_Scene = &scene;
        g_Resources = &resources;
    }
    void TearDown() override
    {
        // The globals point at members of this fixture and must not outlive them.
        g_Scene = nullptr;
        g_Resources = nullptr;
        g_KernelCommands = nullptr;
        CMDBASE::ClearObjectFactories();
        // The list is static and carries over to the next test, so it is emptied after the
        // deletes; otherwise the same objects would be deleted twice.
        for (CMDBASE* o : made)
            delete o;
        made.clear();
    }
    // Static, because a factory is registered as a plain function without a fixture object. The
    // made list owns the result, so tests don't delete it.
    static CMDBASE* MakeFixture()
    {
        FIXTURE* f = new FIXTURE;
        made.push_back(f);
        return f;
    }
    SCENESTANDIN scene;
    RESOURCESSTANDIN resources;
    ERRORCAPTURE capture;
    static std::vector<CMDBASE*> made;
};
std::vector<CMDBASE*> ObjectTest::made;

// Runs the Exist command the way a script line would: the first argument is the command's name and
// the second the path. The object's type must have an Exist row, as the lookup is dereferenced
// unchecked.
bool Exists(CMDBASE& object, const char* path, const SAFEID& context = SAFEID())
{
    SRESULT args[2];
    args[0].SetString("Exist");
    args[1].SetString(path);
    const CMDINFO* row = FindCommand(object.GetTypeId(), "Exist");
    SRESULT result;
    object.RunCommand(result, *row, CMDARGS(args, 2, 1, context));
    return result.GetBool();
}

} // namespace

// The name is made unique among the objects of the source's holder; the target itself is not held.
// With door and door_001 taken the copy becomes door_002, while window is free and stays as it is.
// A null name leaves the target's own name. Copying alone does not count as creation, so
// onCreateCalls stays 0.
TEST_F(ObjectTest, CopyToMakesTheNewNameUniqueInTheHolder)
{
    HOLDER room;
    FIXTURE door, door1, source, target;
    door.SetName("door");
    door1.SetName("door_001");
    room.Hold(&door);
    room.Hold(&door1);
    room.Hold(&source);
    source.number = 5;
    source.CopyTo(&target, "door");
    EXPECT_STREQ(target.GetName(), "door_002");
    EXPECT_EQ(target.number, 5);
    source.CopyTo(&target, "window");
    EXPECT_STREQ(target.GetName(), "window");
    target.SetName("kept");
    source.CopyTo(&target, nullptr);
    EXPECT_STREQ(target.GetName(), "kept");
    EXPECT_EQ(target.copies, 3);
    EXPECT_EQ(target.onCreateCalls, 0);
}

TEST_F(ObjectTest, CloneOfAFactoryObjectCopiesAndCreatesOnce)
{
    CMDBASE::RegisterObjectFactory(g_fixtureRunner.id, &ObjectTest::MakeFixture);
    FIXTURE source;
    source.SetName("crate");
    source.number = 11;
    source.pos = VECTOR3(1, 2, 3);
    auto* clone = static_cast<FIXTURE*>(CMDBASE::Clone(&source));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, &source);
    EXPECT_STREQ(clone->GetName(), "crate");
    EXPECT_EQ(clone->number, 11);
    EXPECT_EQ(clone->pos, VECTOR3(1, 2, 3));
    EXPECT_EQ(clone->onCreateCalls, 1);
    // The source was never marked as created, so the clone got this flag from its own creation and
    // not from the copied data.
    EXPECT_EQ(clone->flags & kCmdBaseCreated, kCmdBaseCreated);
    EXPECT_EQ(source.flags & kCmdBaseCreated, 0u);
    EXPECT_TRUE(capture.Take().empty());
    EXPECT_EQ(CMDBASE::Clone(nullptr), nullptr);

    // HOLDER has no registered factory, so cloning gives null and one message with the object's
    // name and class.
    HOLDER noFactory;
    noFactory.SetName("plain");
    EXPECT_EQ(CMDBASE::Clone(&noFactory), nullptr);
    EXPECT_EQ(capture.Take(), std::vector<std::string>{"CMDBASE::Clone> Could not create clone of plain (HOLDER)"});
}

// Follows the routes of CreateEntity in turn: the scene for actors, a resource manager for
// templates and controls, and a registered factory for a control without a manager.
TEST_F(ObjectTest, CreateEntityAnswersByKindOfClass)
{
    // Actors: through the scene, by the actor type of the class.
    CMDBASE* camera = CMDBASE::CreateEntity(runner::CAMERA.id, "cam");
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->GetName(), "cam");
    // TRIGGER has no actor type, so the scene is asked for -1 and gives null.
    EXPECT_EQ(CMDBASE::CreateEntity(runner::TRIGGER.id, "t"), nullptr);
    EXPECT_EQ(scene.requested, (std::vector<int32_t>{4, -1}));

    // Templates: the manager named after the class, else after an ancestor.
    resources.managers["SOUND"];
    resources.managers["ANIMATEDMODEL"];
    bool existed = true;
    CMDBASE* boom = CMDBASE::CreateEntity(runner::SOUNDMASTER.id, "boom", &existed);
    ASSERT_NE(boom, nullptr);
    EXPECT_FALSE(existed);
    // Asking for a known template name returns the same object and reports through the flag that
    // it existed.
    EXPECT_EQ(CMDBASE::CreateEntity(runner::SOUNDMASTER.id, "boom", &existed), boom);
    EXPECT_TRUE(existed);
    resources.asked.clear();
    // No BONEDMODEL manager is entered, so the search moves on to the ancestor's ANIMATEDMODEL,
    // and the template is stored there.
    CMDBASE* boned = CMDBASE::CreateEntity(runner::BONEDMODELMASTER.id, "hero");
    ASSERT_NE(boned, nullptr);
    EXPECT_EQ(resources.managers["ANIMATEDMODEL"].FindMaster("hero"), boned);
    EXPECT_EQ(resources.asked, (std::vector<std::string>{"BONEDMODEL", "ANIMATEDMODEL"}));
    resources.asked.clear();
    // Neither the class nor its ancestor has a manager, so the result is null after both names
    // were asked.
    EXPECT_EQ(CMDBASE::CreateEntity(runner::TEXTUREMASTER.id, "tex"), nullptr);
    EXPECT_EQ(resources.asked, (std::vector<std::string>{"TEXTURE", "RESOURCE"}));

    // Controls: a template of the control's manager; an existing name gives nothing.
    resources.managers["GUIBUTTON"];
    CMDBASE* ok = CMDBASE::CreateEntity(runner::GUIBUTTON.id, "ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(resources.managers["GUIBUTTON"].FindMaster("ok"), ok);
    EXPECT_EQ(CMDBASE::CreateEntity(runner::GUIBUTTON.id, "ok"), nullptr);
    // A control class without a manager falls through to the factories.
    EXPECT_EQ(CMDBASE::CreateEntity(runner::GUILABEL.id, "l"), nullptr);
    CMDBASE::RegisterObjectFactory(runner::GUILABEL.id, &ObjectTest::MakeFixture);
    CMDBASE* label = CMDBASE::CreateEntity(runner::GUILABEL.id, "l");
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->GetName(), "l");
    EXPECT_TRUE(capture.Take().empty());
}

// A template name can exist once per manager, so creating the clone under the source's name yields
// the template already there. Clone has to notice that, return null and report it.
TEST_F(ObjectTest, CloneOfAnExistingTemplateIsRefused)
{
    resources.managers["SOUND"];
    CMDBASE* boom = CMDBASE::CreateEntity(runner::SOUNDMASTER.id, "boom");
    ASSERT_NE(boom, nullptr);
    // The stand-in templates are FIXTUREs: clone one as a SOUNDMASTER by its name.
    struct SOUNDTEMPLATE : FIXTURE {
        int32_t GetTypeId() const override { return runner::SOUNDMASTER.id; }
    } source;
    source.SetName("boom");
    EXPECT_EQ(CMDBASE::Clone(&source), nullptr);
    EXPECT_EQ(capture.Take(),
              std::vector<std::string>{
                  "CMDBASE::Clone> cloning returned the same (already existing) entity when cloning boom (SOUNDMASTER)"});
}

// A dot separates the parts of a path, and "#." stands for a dot inside a name: "player#.1.weapon"
// means player.1, then weapon. Case is ignored, and "parent" climbs to the holder.
TEST_F(ObjectTest, PathsResolveThroughHolders)
{
    HOLDER world;
    HOLDER player;
    HOLDER weapon;
    player.SetName("player.1");
    weapon.SetName("weapon");
    world.Hold(&player);
    player.Hold(&weapon);
    const SAFEID none;
    EXPECT_EQ(world.ResolvePath("player#.1.weapon", none), &weapon);
    EXPECT_EQ(world.ResolvePath("PLAYER#.1", none), &player);
    EXPECT_EQ(weapon.ResolvePath("parent", none), &player);
    EXPECT_EQ(weapon.ResolvePath("parent.parent", none), &world);
    EXPECT_EQ(world.ResolvePath("player.1.weapon", none), nullptr); // "player" is no name here
    EXPECT_EQ(world.ResolvePath("", none), nullptr);

    HOLDER longName;
    const std::string name127(127, 'n');
    longName.SetName(name127.c_str());
    world.Hold(&longName);
    // The part is 131 characters long, yet it finds the 127-character name, so the excess is
    // ignored.
    EXPECT_EQ(world.ResolvePath((name127 + "zzzz").c_str(), none), &longName);

    EXPECT_TRUE(Exists(world, "player#.1.weapon"));
    EXPECT_FALSE(Exists(world, "ghost"));
    EXPECT_FALSE(Exists(world, "ghost.weapon"));
}

// "my" and "me" stand for the context id passed along with the command, in any case. This id leads
// to an object only once g_KernelCommands is set, and a default SAFEID names nothing.
TEST_F(ObjectTest, MyNamesTheCallersContext)
{
    HOLDER world;
    const SAFEID globalObject(0, 0, 20);
    EXPECT_FALSE(Exists(world, "my", globalObject));
    KERNELCOMMANDS kernel;
    g_KernelCommands = &kernel;
    EXPECT_TRUE(Exists(world, "my", globalObject));
    EXPECT_TRUE(Exists(world, "Me", globalObject));
    EXPECT_FALSE(Exists(world, "my", SAFEID()));
}

TEST_F(ObjectTest, NameAttributeAndTypeIds)
{
    FIXTURE f;
    CMDBASE::SetAttributeFromText(&f, Row("Name"), 0, 1, "crate");
    EXPECT_STREQ(f.GetName(), "crate");
    // Source and destination are the same text here, so SetName must not destroy the old name
    // before it has read the new one.
    f.SetName(f.GetName()); // its own text
    EXPECT_STREQ(f.GetName(), "crate");
    EXPECT_STREQ(f.GetTypeName(), "FIXTURE");
    EXPECT_EQ(f.GetParentTypeId(), g_holderRunner.id);
    EXPECT_EQ(f.GetTypeIdAgain(), g_fixtureRunner.id);
    NESTEDCMDBASE nested;
    EXPECT_STREQ(nested.GetTypeName(), "NESTEDCMDBASE");
    EXPECT_EQ(nested.GetParentTypeId(), runner::CMDBASE.id);
    EXPECT_EQ(nested.id, SAFEID(-1, -1, 0));
    EXPECT_EQ(nested.flags, 0u);
}
