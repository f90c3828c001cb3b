// The actor's script commands: the table's rows, and what each family of commands does with its
// arguments and the instances in the slots (animated and skinned models, effects, sounds,
// keyframed effects, paths), with the reports of bad input.
#include "ActorWorld.h"

#include "Resources/system/SlotInstances.h"
#include "Scene/Camera.h"
#include "animation/BonedModel.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// A sound kind whose copies keep the effect calls.
class SOUNDCOPY : public ATTACHABLERESOURCE, public ISOUNDFX {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    // Each call is stored as text in the order it came, so a test can compare one sound's whole
    // history: "echo" is kept as "attach echo", and a later removal adds "detach" after it.
    void AttachSoundFx(const char* name) override { calls.push_back(std::string("attach ") + name); }
    void DetachSoundFx() override { calls.emplace_back("detach"); }
    std::vector<std::string> calls;
};

// Its copies are SOUNDCOPY objects, so a test can cast the instance found in a slot back to that
// type and read the calls it received.
class SOUNDMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
    RESOURCE* CreateNewCopy() override { return new SOUNDCOPY(this); }
};

// Makes the masters that in turn make the recording copies. Its type code is the prefix used in
// slot names, so "SNDT:hum" asks this kind for the template "hum".
class SOUNDKIND : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SOUNDMASTER(name, this); }
    const char* GetTypeCode() const override { return "SNDT"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

// Placed effects, the kind CreateFx and AttachFx take copies of.
class FXKIND : public PROPMANAGER {
public:
    // Everything but the type code comes from PROPMANAGER, so effect copies behave like placed
    // props and can be checked for position, rotation and z-order.
    const char* GetTypeCode() const override { return "FX"; }
};

// The Arg overloads build one script value each, and the C++ type of the argument picks its kind:
// Arg(0) is an integer, Arg(0.0f) a float, Arg(true) a bool. Keep the f suffix on fractions,
// because a double converts equally well to several overloads and the call would be ambiguous.
SRESULT Arg(const char* s)
{
    SRESULT r;
    r.SetString(s);
    return r;
}
SRESULT Arg(int32_t v)
{
    SRESULT r;
    r.SetInt(v);
    return r;
}
SRESULT Arg(float v)
{
    SRESULT r;
    r.SetFloat(v);
    return r;
}
SRESULT Arg(bool v)
{
    SRESULT r;
    r.SetBool(v);
    return r;
}
SRESULT Arg(const VECTOR3& v)
{
    SRESULT r;
    r.SetV3(v);
    return r;
}
// Builds a rotation argument from angles in degrees. It has its own name because it takes three
// floats, where each Arg takes a single value.
SRESULT Ang(float yaw, float pitch, float roll)
{
    SRESULT r;
    r.SetANG(QUATERNION::FromAngles(yaw, pitch, roll));
    return r;
}

// The shared world of these tests: on top of ACTORWORLD it registers skinned models, sounds and
// effects, and makes one template of each kind the tests put in slots or copy. Slots name them as
// type code and template, such as "AMDL:hero" or "BNMD:body".
struct ActorCommands : ::testing::Test, ACTORWORLD {
    ActorCommands()
    {
        skinned = new RECORDINGBONEDMANAGER();
        skinned->hasTemplateFile = true;
        registry->AddManager(skinned, "BONEDMODEL", 0x10);
        sounds = new SOUNDKIND();
        sounds->hasTemplateFile = true;
        registry->AddManager(sounds, "SOUNDTEST", 0x10);
        fx = new FXKIND();
        fx->hasTemplateFile = true;
        registry->AddManager(fx, "FX", 0x10);
        Prop("box");
        fx->CreateAndAddMaster("spark");
        sounds->CreateAndAddMaster("hum");
        skinned->CreateAndAddMaster("body");
        // The tag sits away from the model's origin, so a spawn placed at the origin instead of
        // the tag would show. "Hand" is the tag added here; the tests use "Foot" as the name that
        // must not be found.
        MODELTAGPLACE hand;
        hand.position = VECTOR3(0.5f, 1.5f, 0.0f);
        Model("hero")->SetTag("Hand", hand);
        // Drops whatever the set-up reported, so a test sees just the reports of its own commands.
        errors.Take();
    }
    // Runs one command the way a script would and returns its result. The row is looked up by the
    // actor's own type id, so a camera can be passed as well as a plain actor. Run does not
    // compare the number of arguments with the row's limits; the caller has to pass a fitting
    // list.
    SRESULT Run(ACTOR* a, const char* name, std::vector<SRESULT> args = {})
    {
        SRESULT result;
        const CMDINFO* row = FindCommand(a->GetTypeId(), name);
        // An unknown name is recorded as a failure and an empty result is returned, because the
        // fatal ASSERT macros cannot be used in a function that returns a value.
        if (!row) {
            ADD_FAILURE() << "no command " << name;
            return result;
        }
        // Handlers get the command's name as argument 0 and the script's own arguments from index
        // 1. The vector was passed by value, so the caller's list stays as it was and can be used
        // again.
        args.insert(args.begin(), Arg(name));
        // CMDARGS gets a pointer into the vector, so the name has to be inserted before this line;
        // a later insert could move the storage.
        a->RunCommand(result, *row, CMDARGS(args.data(), uint32_t(args.size()), kScriptTypeLua, SAFEID()));
        return result;
    }
    // An active actor with the given slots filled.
    ACTOR* With(const char* name, std::vector<const char*> slots)
    {
        // The actor starts inactive and is switched on once its slots are named, so its instances
        // can be fetched as soon as this returns. The position in the list is the slot index.
        ACTOR* a = Actor(name, false);
        for (size_t i = 0; i < slots.size(); ++i)
            a->SetResources(int32_t(i), LITESTRING(slots[i]));
        a->SetActive(true);
        return a;
    }
    // The copies of a template in use, oldest last.
    static std::vector<ATTACHABLERESOURCE*> CopiesOf(RESOURCEMANAGER* kind, const char* name)
    {
        // Follows the template's chain of copies in use from its head, where the newest copy
        // stands, so front() is the one made last. The template must exist, since the lookup's
        // result is used unchecked. A copy of another type would appear as null. The list is a
        // snapshot and has to be fetched again after a command makes more copies.
        std::vector<ATTACHABLERESOURCE*> out;
        for (RESOURCE* c = kind->FindMaster(name)->firstInUse; c; c = c->nextCopy)
            out.push_back(dynamic_cast<ATTACHABLERESOURCE*>(c));
        return out;
    }

    BONEDMODELMANAGER* skinned = nullptr;
    SOUNDKIND* sounds = nullptr;
    FXKIND* fx = nullptr;
};

// Holds the whole table to a fixed list: names, order, argument limits and a handler for each row.
// Adding, moving or removing a command means changing this list and both counts.
TEST_F(ActorCommands, TheTableHasItsRowsInOrder)
{
    struct ROW {
        const char* name;
        int32_t min, max;
    };
    // The limits leave out the command's name. PlayAnimation with 3 to 6, for example, needs a
    // slot, an animation name and a flag, and accepts three more; SpawnTag with 4 to 6 can go
    // without its offset and name.
    const ROW rows[] = {
        {"Remove", 0, 0}, {"IsRemoved", 0, 0}, {"SetAnimationTime", 3, 3}, {"PlayAnimation", 3, 6},
        {"StopAnimation", 1, 2}, {"BlendAnimation", 4, 4}, {"GetAnimationLength", 2, 2}, {"AddAnimation", 3, 3},
        {"PauseAnimation", 1, 2}, {"AttachFx", 4, 4}, {"CreateFx", 1, 2}, {"CreateTagFx", 3, 5},
        {"SpawnTag", 4, 6}, {"Fade", 3, 3}, {"FadeAnimSpeed", 3, 3}, {"ResetResources", 0, 0},
        {"Activate", 0, 0}, {"IsActive", 0, 0}, {"Deactivate", 0, 0}, {"SetLight", 1, 1},
        {"SetSpeed", 1, 1}, {"ActivateResource", 1, 1}, {"DeactivateResource", 1, 1}, {"Move", 1, 1},
        {"GetScreenPos", 0, 0}, {"Create", 1, 1}, {"GetPathPointPos", 1, 1}, {"SetPathPointPos", 2, 2},
        {"ResetPath", 0, 0}, {"DistanceTo", 1, 1},
        {"QueueBh2", 2, 2}, {"ClearBh2Queue", 0, 0}, {"B2FadeIn", 1, 1}, {"B2FadeOut", 1, 1},
        {"B2FadeTo", 3, 3}, {"B2FadeToLoop", 3, 3}, {"B2FadeToAndBackLoop", 3, 3}, {"B2FadeToSwitch", 3, 3},
        {"B2Scale2To", 3, 3}, {"B2Scale2ToLoop", 3, 3}, {"B2Scale2ToAndBackLoop", 3, 3}, {"B2Scale2ToSwitch", 3, 3},
        {"B2Scale3To", 3, 3}, {"B2Rotate2", 3, 3}, {"B2Rotate2Loop", 3, 3}, {"B2Rotate2AndBackLoop", 3, 3},
        {"B2Rotate2Switch", 3, 3}, {"B2Rotate3", 3, 3}, {"B2Rotate2To", 2, 2}, {"B2Rotate3To", 2, 2},
        {"B2Die", 1, 1}, {"B2FolllowMaxPath", 2, 2}, {"B2LookAtPath", 1, 1}, {"B2Move", 3, 3},
        {"B2MoveTo", 2, 2}, {"B2MoveToLoop", 2, 2}, {"B2MoveToAndBackLoop", 2, 2}, {"B2MoveToSwitch", 2, 2},
        {"B2Move3", 3, 3}, {"B2Goto3", 2, 2},
        {"ChangeResourceMaterial", 3, 3}, {"ResetResourceMaterials", 1, 1}, {"ResetAllMaterials", 0, 0},
        {"ChangeAllMaterials", 1, 1}, {"SetMaterialEnabled", 3, 3}, {"UseShaderVariation", 2, 2},
        {"ApplyForce", 1, 1}, {"ApplyForceAt", 2, 2}, {"SetConstraint", 2, 12}, {"GetActorType", 0, 0},
        {"AddSoundFx", 1, 1}, {"RemoveSoundFx", 0, 0}, {"PauseKeyFx", 0, 0}, {"PlayKeyFx", 0, 0},
    };
    // Checks the expected list itself, so that dropping the same row here and in the table does
    // not pass unnoticed.
    ASSERT_EQ(std::size(rows), 74u);
    size_t n = 0;
    // The table has no stored length; a row with a null name ends it.
    for (const CMDINFO* row = runner::ACTOR.commands; row->name; ++row, ++n) {
        // Has to come before rows[n] is read: a table longer than the list would otherwise be
        // compared with memory past its end. The count after the loop catches the opposite case, a
        // table that is too short.
        ASSERT_LT(n, std::size(rows));
        EXPECT_STREQ(row->name, rows[n].name) << n;
        EXPECT_EQ(row->minArgs, rows[n].min) << rows[n].name;
        EXPECT_EQ(row->maxArgs, rows[n].max) << rows[n].name;
        EXPECT_NE(row->handler, nullptr) << rows[n].name;
    }
    EXPECT_EQ(n, 74u);
}

// Each case runs twice, first on slot 0, where a recording model notes the call, then on slot 3,
// which was not filled. This shows both how the arguments are passed on and what a script gets
// when there is no model.
TEST_F(ActorCommands, AnimationCommandsPassTheirArgumentsOn)
{
    ACTOR* a = With("a", {"AMDL:hero"});
    auto* model = dynamic_cast<RECORDINGANIMATEDMODEL*>(a->GetResourceInSlot(0));
    ASSERT_NE(model, nullptr);
    // The scripted answers differ from those given without a model (7 against -1, true against
    // false, 2.5 against 0), so a match proves that the model's answer came back.
    model->scriptedPlayId = 7;
    model->scriptedSetTime = true;
    model->scriptedLength = 2.5f;
    struct CASE {
        const char* command;
        std::vector<SRESULT> args;
        // The recorded text also fixes the defaults: playing "run" with just a flag gives
        // play(run,1,1,0,0,), so the omitted values arrive as 1, 0 and 0. With 2, 0.5 and 3 given,
        // the same places hold those numbers.
        const char* call;      // recorded by the model in slot 0
        std::string answer;    // with the model
        std::string noModel;   // the same command on the empty slot 3
    };
    const CASE cases[] = {
        {"PlayAnimation", {Arg("run"), Arg(true)}, "play(run,1,1,0,0,)", "7", "-1"},
        {"PlayAnimation", {Arg("run"), Arg(false), Arg(2.0f), Arg(0.5f), Arg(3)}, "play(run,0,2,0.5,3,)", "7", "-1"},
        {"BlendAnimation", {Arg("walk"), Arg(0.25f), Arg(true)}, "blend(walk,0.25,1,1,0,0,)", "7", "-1"},
        {"AddAnimation", {Arg("wave"), Arg(true)}, "add(wave,0,1,1,0,0,1,0,)", "7", "-1"},
        {"StopAnimation", {}, "stop(0)", "true", "false"},
        {"StopAnimation", {Arg(2)}, "stop(2)", "true", "false"},
        {"PauseAnimation", {}, "pause(1)", "true", "false"},
        {"PauseAnimation", {Arg(false)}, "pause(0)", "true", "false"},
        {"SetAnimationTime", {Arg("run"), Arg(1.25f)}, "time(run,1.25)", "true", "false"},
        {"GetAnimationLength", {Arg("run")}, "length(run)", "2.500000", "0.000000"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.call);
        model->animCalls.clear();
        std::vector<SRESULT> withSlot = c.args;
        // The cases leave out the slot, so one argument list can be aimed at slot 0 here and at
        // slot 3 below.
        withSlot.insert(withSlot.begin(), Arg(0));
        char text[64];
        // Results of different kinds are compared as text, which is why the float answers are
        // written with six decimals, such as 2.500000.
        Run(a, c.command, withSlot).ToText(text, sizeof text);
        EXPECT_EQ(model->animCalls, (std::vector<std::string>{c.call}));
        EXPECT_EQ(std::string(text), c.answer);
        withSlot[0] = Arg(3);
        Run(a, c.command, withSlot).ToText(text, sizeof text);
        EXPECT_EQ(std::string(text), c.noModel);
        // The count is still the one call from slot 0, so the command on the empty slot did not
        // fall back to the model.
        EXPECT_EQ(model->animCalls.size(), 1u);
    }
    // Text alone does not prove the kind of a result, so it is checked separately. A length asked
    // of a slot without a model is still a float, not an integer or a bool.
    EXPECT_TRUE(Run(a, "PlayAnimation", {Arg(0), Arg("run"), Arg(true)}).Is(SRKIND::INT));
    EXPECT_TRUE(Run(a, "GetAnimationLength", {Arg(9), Arg("run")}).Is(SRKIND::FLOAT));
}

// Covers the three ways to make an effect (free, at a tag, attached) and the bad input of each,
// plus that of SpawnTag. The actor is moved, turned and given z-order 3 so that values taken from
// it can be told from defaults.
TEST_F(ActorCommands, EffectsAndTagSpawns)
{
    ACTOR* a = With("a", {"AMDL:hero", "PLCD:box"});
    a->SetPos(VECTOR3(10, 0, 0));
    a->SetAng(QUATERNION::FromAngles(90, 0, 0));
    a->SetZSort(3);
    Frame(0.1f);
    EXPECT_TRUE(Run(a, "CreateFx", {Arg("spark")}).GetBool());
    EXPECT_TRUE(Run(a, "CreateFx", {Arg("spark"), Arg(true)}).GetBool());
    auto copies = CopiesOf(fx, "spark");
    ASSERT_EQ(copies.size(), 2u);
    for (ATTACHABLERESOURCE* c : copies) {
        EXPECT_EQ(c->position, VECTOR3(10, 0, 0));
        EXPECT_EQ(c->zSort, 8) << "the actor's z-order + 5";
    }
    // Comparing the two answers for inequality means exactly one copy has the actor's rotation,
    // whichever place it holds in the list. The next check requires the default rotation on one of
    // them.
    const bool firstIsRotated = copies[0]->rotation == a->GetRotation();
    EXPECT_NE(firstIsRotated, copies[1]->rotation == a->GetRotation()) << "rotated only with true";
    EXPECT_TRUE(copies[0]->rotation == QUATERNION() || copies[1]->rotation == QUATERNION());

    // Both offsets: the tag's world position plus the offset, z-order + the offset.
    auto* model = dynamic_cast<ATTACHABLERESOURCE*>(a->GetResourceInSlot(0));
    ATTACHABLETAG* tag = model->GetTag("Hand");
    ASSERT_NE(tag, nullptr);
    const VECTOR3 tagAt = tag->GetWorldPosition();
    // GetTag hands over an object the caller must delete, so its position is read first.
    delete tag;
    // The arguments are effect, tag, slot, z offset and position offset. The new copy is then
    // found as the one that is neither of the first two, and its z-order is 3 + 4 = 7.
    EXPECT_TRUE(Run(a, "CreateTagFx", {Arg("spark"), Arg("Hand"), Arg(0), Arg(4), Arg(VECTOR3(1, 2, 3))}).GetBool());
    ATTACHABLERESOURCE* tagFx = nullptr;
    for (ATTACHABLERESOURCE* c : CopiesOf(fx, "spark"))
        if (c != copies[0] && c != copies[1])
            tagFx = c;
    ASSERT_NE(tagFx, nullptr);
    ExpectNear(tagFx->position, tagAt + VECTOR3(1, 2, 3));
    EXPECT_EQ(tagFx->zSort, 7);

    struct BAD {
        const char* command;
        std::vector<SRESULT> args;
        const char* report;
        bool answer; // AttachFx answers true whatever the creation gives
    };
    // Slot 0 has a model without a "Foot" tag, slot 1 a prop that has no tags at all, and slot 5
    // was never filled. The last AttachFx argument is text made of slot and tag: "5,Hand" names a
    // slot with nothing in it, and "0," a slot without a tag name.
    const BAD bad[] = {
        {"CreateTagFx", {Arg("spark"), Arg("Foot"), Arg(0)}, "ACTOR::CreateTagFx> Actor:a Tag:Foot not found", false},
        {"CreateTagFx", {Arg("spark"), Arg("Hand"), Arg(1)},
         "ACTOR::CreateTagFx> Actor:a Resource[1]:PLCD:box does not support tags", false},
        {"SpawnTag", {Arg("a"), Arg("Foot"), Arg(0), Arg(0)}, "ACTOR::CreateTagActor> Tag not found for actor:a", false},
        {"SpawnTag", {Arg("nobody"), Arg("Hand"), Arg(0), Arg(0)},
         "ACTOR::CreateTagActor> Actor:a Source actor template: nobody not found", false},
        {"SpawnTag", {Arg("a"), Arg("Hand"), Arg(0), Arg(0), Arg(VECTOR3()), Arg("")},
         "ACTOR::CreateTagActor> Actor:a No name given for the tag actor", false},
        {"AttachFx", {Arg("spark"), Arg("not a vector"), Ang(0, 0, 0), Arg("")},
         "ACTOR::AttachFx> Invalid parameters for actor:a", false},
        {"AttachFx", {Arg("spark"), Arg(VECTOR3()), Ang(0, 0, 0), Arg("5,Hand")},
         "ACTOR::CreateFXAttached> tried to attach to a bone of a not defined resource (index 5 actor:a)!", true},
        {"AttachFx", {Arg("spark"), Arg(VECTOR3()), Ang(0, 0, 0), Arg("0,")},
         "ACTOR::CreateFXAttached> tried to attach to a bone but not specified a name for actor:a!", true},
    };
    for (const BAD& b : bad) {
        SCOPED_TRACE(b.report);
        errors.Take();
        // Counting the copies before and after shows that a command which fails does not leave a
        // copy of the effect in use.
        const size_t before = CopiesOf(fx, "spark").size();
        const bool answer = Run(a, b.command, b.args).GetBool();
        EXPECT_TRUE(Says(b.report));
        EXPECT_EQ(CopiesOf(fx, "spark").size(), before) << "no copy left taken";
        EXPECT_EQ(answer, b.answer);
    }
    EXPECT_TRUE(Run(a, "AttachFx", {Arg("spark"), Arg(VECTOR3(0, 1, 0)), Ang(0, 0, 0), Arg("0,Hand")}).GetBool());
    // The newest copy stands first in the list, so front() is the one just attached. Its z-order
    // is 3 + 5 = 8, as with CreateFx.
    ATTACHABLERESOURCE* attached = CopiesOf(fx, "spark").front();
    EXPECT_TRUE(attached->AttachedToActor());
    EXPECT_TRUE(attached->AttachedToTag());
    EXPECT_EQ(attached->zSort, 8);
}

// Spawned actors without a given name are called after their source, with a number that goes up by
// one per spawn whatever the source is.
TEST_F(ActorCommands, SpawnTagNamesCountAcrossSources)
{
    ACTOR* a = With("a", {"AMDL:hero"});
    a->SetZSort(2);
    Actor("src")->SetZSort(50);
    Actor("other");
    for (const char* source : {"src", "src", "other"})
        ASSERT_TRUE(Run(a, "SpawnTag", {Arg(source), Arg("Hand"), Arg(0), Arg(3)}).GetBool());
    // The counter is shared by every actor: find where this test's names start.
    int first = -1;
    // The starting number depends on what ran earlier in the process, so it is searched for
    // instead of assumed. The upper limit ends the search when no such name exists, and the check
    // after the loop then fails.
    for (int k = 0; k < 100000 && first < 0; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "src_spwtag_%d", k);
        if (scene.FindActor(name))
            first = k;
    }
    ASSERT_GE(first, 0);
    char second[64], third[64];
    // If the first name ended in 4, the second would be src_spwtag_5 and the third other_spwtag_6.
    // A counter kept per source would have given "other" a number of its own.
    std::snprintf(second, sizeof second, "src_spwtag_%d", first + 1);
    std::snprintf(third, sizeof third, "other_spwtag_%d", first + 2);
    ASSERT_NE(scene.FindActor(second), nullptr);
    ACTOR* last = scene.FindActor(third);
    ASSERT_NE(last, nullptr);
    // The spawning actor has z-order 2 and the command an offset of 3, which gives 5.
    EXPECT_EQ(last->GetZSort(), 5) << "this actor's z-order + the offset";

    // With all six arguments the fifth is an offset from the tag and the sixth the exact name,
    // used without a number.
    EXPECT_TRUE(Run(a, "SpawnTag", {Arg("src"), Arg("Hand"), Arg(0), Arg(0), Arg(VECTOR3(0, 0, 1)), Arg("given")})
                    .GetBool());
    ACTOR* given = scene.FindActor("given");
    ASSERT_NE(given, nullptr);
    auto* model = dynamic_cast<ATTACHABLERESOURCE*>(a->GetResourceInSlot(0));
    ATTACHABLETAG* tag = model->GetTag("Hand");
    // The tag is fetched after the spawn, which works because the actor has not moved in between.
    ExpectNear(given->GetPos(), tag->GetWorldPosition() + VECTOR3(0, 0, 1));
    delete tag;
}

TEST_F(ActorCommands, PlacementFadesLightsAndQueries)
{
    ACTOR* a = Actor("a");
    a->SetOpacity(0.3f);
    // The arguments are start, end and duration. From an opacity of 0.3, a duration of zero must
    // leave the start value 1, neither the old value nor the end value 0. The second call lasts 1,
    // so one frame of 0.1 is enough to bring the opacity below 1.
    Run(a, "Fade", {Arg(1.0f), Arg(0.0f), Arg(0.0f)});
    Frame(0.1f);
    EXPECT_EQ(a->GetOpacity(), 1.0f) << "set, and no fade started";
    Run(a, "Fade", {Arg(1.0f), Arg(0.0f), Arg(1.0f)});
    Frame(0.1f);
    EXPECT_LT(a->GetOpacity(), 1.0f);

    // The game's first light groups.
    static const char* const kGroups[] = {"Dynamic", "Exterior", "Interior", "group0", "group1"};
    static_cast<TESTREGISTRY*>(registry.get())->SetLightGroups(kGroups, 5);
    // A group's place in the list is its bit: Dynamic is bit 0 and group0 bit 3, so
    // "Dynamic+group0" gives 1 + 8 = 9, and Interior, bit 2, gives 4. Case does not matter, and
    // unknown or missing names add nothing.
    struct LIGHT {
        const char* text;
        int32_t mask;
    };
    for (const LIGHT& l : {LIGHT{"Dynamic+group0", 9}, LIGHT{"dynamic+GROUP0+nothing", 9}, LIGHT{"nothing", 0},
                           LIGHT{"Interior", 4}, LIGHT{"+", 0}}) {
        SCOPED_TRACE(l.text);
        Run(a, "SetLight", {Arg(l.text)});
        EXPECT_EQ(a->GetLightMask(), l.mask);
    }

    a->SetPos(VECTOR3(1, 2, 3));
    EXPECT_TRUE(Run(a, "Move", {Arg(VECTOR3(1, 1, 1))}).GetBool());
    EXPECT_EQ(a->GetPos(), VECTOR3(2, 3, 4));
    errors.Take();
    // Text in place of a vector is refused: the report shows a zero vector instead of the text,
    // and the actor stays where it was.
    EXPECT_FALSE(Run(a, "Move", {Arg("north")}).GetBool());
    EXPECT_TRUE(Says("ACTOR::Move - Invalid parameters:0.000000, 0.000000, 0.000000"));
    EXPECT_EQ(a->GetPos(), VECTOR3(2, 3, 4));

    a->SetAng(QUATERNION::FromAngles(90, 0, 0));
    // The speed is applied along the direction the actor faces: after a yaw of 90 degrees, 2
    // becomes the velocity (2, 0, 0).
    Run(a, "SetSpeed", {Arg(2.0f)});
    ExpectNear(a->GetVel(), VECTOR3(2, 0, 0));

    // A missing actor gives the integer 0 and a found one a float, so the kind of the result tells
    // "not there" from "at the same place". Here a is at (2, 3, 4) and b at (2, 3, 8), 4 apart.
    SRESULT absent = Run(a, "DistanceTo", {Arg("nobody")});
    EXPECT_TRUE(absent.Is(SRKIND::INT));
    EXPECT_EQ(absent.GetInt(), 0);
    Actor("b")->SetPos(VECTOR3(2, 3, 8));
    SRESULT present = Run(a, "DistanceTo", {Arg("b")});
    EXPECT_TRUE(present.Is(SRKIND::FLOAT));
    EXPECT_FLOAT_EQ(present.GetFloat(), 4.0f);
    EXPECT_STREQ(Run(a, "GetActorType").GetString(), "ACTOR");

    EXPECT_TRUE(Run(a, "IsActive").GetBool());
    Run(a, "Deactivate");
    EXPECT_FALSE(a->IsActive());
    Run(a, "Activate");
    EXPECT_TRUE(a->IsActive());
    // While the scene is locked, the removed actor can still be used, so IsRemoved can be run on
    // it. After Unlock the pointer must not be used again, and the test looks the actor up by
    // name.
    scene.Lock();
    EXPECT_TRUE(Run(a, "Remove").GetBool());
    EXPECT_TRUE(Run(a, "IsRemoved").GetBool());
    scene.Unlock();
    EXPECT_EQ(scene.FindActor("a"), nullptr);
}

TEST_F(ActorCommands, ScreenPositionAndCreate)
{
    cameraRenderer.targetWidth = 800;
    cameraRenderer.targetHeight = 600;
    // The camera is made through the scene itself, so this test does the set-up: manual activation
    // and deactivation first, then OnCreate.
    auto* camera = static_cast<CAMERA*>(scene.CreateActor(CAMERA::s_actorTypeIndex));
    camera->SetActivation(ACTIVATION_MANUALLY);
    camera->SetDeactivation(DEACTIVATION_MANUALLY);
    camera->OnCreate();
    camera->SetPos(VECTOR3(0, 0, -10));
    cameraRenderer.camera = camera;
    ACTOR* a = Actor("a");
    SRESULT screen = Run(a, "GetScreenPos");
    ASSERT_TRUE(screen.Is(SRKIND::V2));
    // The actor is at the origin, straight ahead of the camera at z -10. The result is a fraction
    // of the target: its centre is 0.5, 0.5 and not 400, 300.
    EXPECT_NEAR(screen.GetV2().x, 0.5f, 1e-6f);
    EXPECT_NEAR(screen.GetV2().y, 0.5f, 1e-6f);
    EXPECT_STREQ(Run(camera, "GetActorType").GetString(), "CAMERA");

    a->SetPos(VECTOR3(4, 5, 6));
    a->SetAng(QUATERNION::FromAngles(30, 0, 0));
    a->SetScale(VECTOR3(2, 2, 2));
    a->SetZSort(9);
    // The new actor takes over whether its maker is active, so the command is run in both states.
    // Its activation and deactivation are manual in either case.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        a->SetActive(on);
        const int32_t before = scene.Actors().Count();
        EXPECT_TRUE(Run(a, "Create", {Arg("crate")}).GetBool());
        ASSERT_EQ(scene.Actors().Count(), before + 1);
        ACTOR* made = nullptr;
        // Walks to the end of the scene's list, since a new actor is added last. The count checked
        // before makes sure there is one to find.
        for (ACTOR* x = scene.Actors().First(); x; x = scene.Actors().Next(x))
            made = x;
        EXPECT_EQ(made->GetPos(), a->GetPos());
        EXPECT_EQ(made->GetRotation(), a->GetRotation());
        EXPECT_EQ(made->GetScale(), a->GetScale());
        EXPECT_EQ(made->GetZSort(), 9);
        EXPECT_EQ(made->GetActivation(), ACTIVATION_MANUALLY);
        EXPECT_EQ(made->GetDeactivation(), DEACTIVATION_MANUALLY);
        EXPECT_EQ(made->IsActive(), on);
        EXPECT_STREQ(made->GetActorResourcesTemplateName().CStr(), "crate");
    }
}

// Checks the refusals first, on an actor without path behaviour and on one that has the behaviour
// but no path, then reads and writes points on a real path.
TEST_F(ActorCommands, PathCommands)
{
    ACTOR* off = Actor("off");
    ACTOR* noPath = Actor("nopath");
    noPath->SetBehavior(BEHAVIOR_PATH);
    struct CASE {
        ACTOR* actor;
        const char* command;
        std::vector<SRESULT> args;
        const char* report;
    };
    const CASE cases[] = {
        {off, "GetPathPointPos", {Arg(0)}, "ACTOR::GetPathPointPos> behavior must be set to PATH"},
        {off, "SetPathPointPos", {Arg(0), Arg(VECTOR3())}, "ACTOR::SetPathPointPos> behavior must be set to PATH"},
        {off, "ResetPath", {}, "ACTOR::ResetPath> behavior must be set to PATH"},
        {noPath, "GetPathPointPos", {Arg(0)}, "ACTOR::GetPathPointPos> could not get PATH resource"},
        {noPath, "SetPathPointPos", {Arg(0), Arg(VECTOR3())}, "ACTOR::GetPathPointPos> could not get PATH resource"},
        {noPath, "ResetPath", {}, "ACTOR::ResetPath> could not get PATH resource"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.report);
        errors.Take();
        SRESULT r = Run(c.actor, c.command, c.args);
        // Failure is the bool false, while a point that was read comes back as a vector, so a
        // script can tell the two apart by kind.
        EXPECT_TRUE(r.Is(SRKIND::BOOL));
        EXPECT_FALSE(r.GetBool());
        EXPECT_TRUE(Says(c.report));
    }

    PATHMASTER* route = Path("route", {VECTOR3(0, 0, 0), VECTOR3(0, 0, 10), VECTOR3(5, 0, 10)});
    ACTOR* walker = Actor("walker");
    walker->SetBehavior(BEHAVIOR_PATH);
    walker->SetPathName(LITESTRING("route"));
    // The walker has its own instance of the path, which carries position, rotation and scale. The
    // points belong to the template, so what the command writes is seen through route.
    auto* path = dynamic_cast<PATHRESOURCE*>(registry->GetResourceById(walker->pathResource));
    ASSERT_NE(path, nullptr);
    // Position, rotation and scale are all changed, so a conversion that left one out, or applied
    // them in the wrong order, would fail the way there or the way back.
    path->SetPosition(VECTOR3(3, -2, 7));
    path->SetRotation(QUATERNION::FromAngles(35, 10, 0));
    path->SetScale(VECTOR3(2, 2, 2));
    const VECTOR3 target(1.25f, 4.5f, -3.0f);
    EXPECT_TRUE(Run(walker, "SetPathPointPos", {Arg(1), Arg(target)}).GetBool());
    // The stored point has to differ from the world position that was passed in; equal values
    // would mean the conversion was skipped.
    EXPECT_GT(std::fabs(route->GetPointPos(1).x - target.x) + std::fabs(route->GetPointPos(1).z - target.z), 0.1f)
        << "stored in the path's own space";
    SRESULT back = Run(walker, "GetPathPointPos", {Arg(1)});
    ASSERT_TRUE(back.Is(SRKIND::V3));
    ExpectNear(back.GetV3(), target, 1e-5f);

    // The route has three points, so 0 to 2 are valid. The values tried are one below, the first
    // past the end, and one far beyond. Both commands run before the reports are checked, and each
    // must have left its own.
    for (const int32_t index : {-1, 3, 1000}) {
        SCOPED_TRACE(index);
        errors.Take();
        EXPECT_FALSE(Run(walker, "GetPathPointPos", {Arg(index)}).GetBool());
        EXPECT_FALSE(Run(walker, "SetPathPointPos", {Arg(index), Arg(target)}).GetBool());
        char report[96];
        std::snprintf(report, sizeof report, "ACTOR::GetPathPointPos> point index %d out of range for path route", index);
        EXPECT_TRUE(Says(report));
        std::snprintf(report, sizeof report, "ACTOR::SetPathPointPos> point index %d out of range for path route", index);
        EXPECT_TRUE(Says(report));
    }
    EXPECT_TRUE(Run(walker, "ResetPath").GetBool());
}

// Skinned models in slots 0 and 2 record the material calls, and the prop in slot 1 stands for an
// instance that cannot change materials.
TEST_F(ActorCommands, MaterialCommandsByInstanceKind)
{
    ACTOR* a = With("a", {"BNMD:body", "PLCD:box", "BNMD:body"});
    auto* body = dynamic_cast<RECORDINGBONEDMODEL*>(a->GetResourceInSlot(0));
    auto* second = dynamic_cast<RECORDINGBONEDMODEL*>(a->GetResourceInSlot(2));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(second, nullptr);
    // The model answers what the test sets here, and it is made to accept so that the rows for
    // slot 0 can expect true.
    body->scriptedMaterialAnswer = true;
    struct CASE {
        const char* command;
        std::vector<SRESULT> args;
        std::vector<std::string> calls; // of the skinned model in slot 0
        bool answer;
        const char* report; // "" for none
    };
    // A material given as "2" is taken as a number, while "skin" goes by name. Slots 24 and 30 are
    // refused as invalid IDs, which is a different report from that for slot 1, where the instance
    // is of the wrong kind. UseShaderVariation on the prop answers true without a report, unlike
    // SetMaterialEnabled.
    const CASE cases[] = {
        {"ChangeResourceMaterial", {Arg(0), Arg("2"), Arg("red")}, {"number(2,red)"}, true, ""},
        {"ChangeResourceMaterial", {Arg(0), Arg("skin"), Arg("red")}, {"name(skin,red)"}, true, ""},
        {"ChangeResourceMaterial", {Arg(1), Arg("skin"), Arg("red")}, {}, false,
         "ACTOR::ChangeResourceMaterial> Actor:a Resource[1]:PLCD:box does not support shader changes"},
        {"ChangeResourceMaterial", {Arg(24), Arg("skin"), Arg("red")}, {}, false,
         "ACTOR::ChangeResourceMaterial> Actor:a Invalid resource ID:24"},
        {"ResetResourceMaterials", {Arg(0)}, {"reset()"}, true, ""},
        {"ResetResourceMaterials", {Arg(1)}, {}, false,
         "ACTOR::ResetResourceMaterials> Actor:a Resource[1]:PLCD:box does not support shader changes"},
        {"ResetResourceMaterials", {Arg(30)}, {}, false, "ACTOR::ResetResourceMaterials> Actor:a Invalid resource ID:30"},
        {"SetMaterialEnabled", {Arg(0), Arg("cape"), Arg(false)}, {"enable(cape,0)"}, true, ""},
        {"SetMaterialEnabled", {Arg(1), Arg("cape"), Arg(true)}, {}, false,
         "ACTOR::SetMaterialEnabled> Actor:a Resource[1]:PLCD:box does not support shader variations"},
        {"UseShaderVariation", {Arg(0), Arg(2)}, {"variation(2)"}, true, ""},
        {"UseShaderVariation", {Arg(1), Arg(2)}, {}, true, ""},
        {"ChangeAllMaterials", {Arg("gold")}, {"all(gold)"}, true, ""},
        {"ResetAllMaterials", {}, {"reset()"}, true, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.report);
        body->materialCalls.clear();
        second->materialCalls.clear();
        // The reports are cleared for each row, because rows without an expected report require
        // the list to be empty.
        errors.Take();
        EXPECT_EQ(Run(a, c.command, c.args).GetBool(), c.answer);
        EXPECT_EQ(body->materialCalls, c.calls);
        if (c.report[0])
            EXPECT_TRUE(Says(c.report));
        else
            EXPECT_TRUE(errors.messages.empty());
    }
    // The "all" commands reach every skinned slot.
    second->materialCalls.clear();
    Run(a, "ChangeAllMaterials", {Arg("gold")});
    EXPECT_EQ(second->materialCalls, (std::vector<std::string>{"all(gold)"}));
}

TEST_F(ActorCommands, SoundEffectsReachEverySoundOfTheUsedSlots)
{
    // The two sounds are in the first and last of the named slots, so a walk that ended at slot 1
    // or 2 would leave the second one without calls.
    ACTOR* a = With("a", {"SNDT:hum", "PLCD:box", "", "SNDT:hum"});
    auto* first = dynamic_cast<SOUNDCOPY*>(a->GetResourceInSlot(0));
    auto* last = dynamic_cast<SOUNDCOPY*>(a->GetResourceInSlot(3));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(Run(a, "AddSoundFx", {Arg("echo")}).GetBool());
    EXPECT_TRUE(Run(a, "RemoveSoundFx").GetBool());
    for (SOUNDCOPY* s : {first, last})
        EXPECT_EQ(s->calls, (std::vector<std::string>{"attach echo", "detach"}));
}

// The actor's own track and a slot's track each start an instance of the effect named after the
// actor; its commands pause and restart them.
TEST_F(ActorCommands, KeyFxPauseAndPlayReachBothTracks)
{
    tracks->CreateAndAddMaster("spin");
    tracks->CreateAndAddMaster("glow");
    // The track is named while the actor is still inactive, as are the slot and its track on b,
    // and a frame is run before the effects are looked up.
    ACTOR* a = Actor("a", false);
    a->SetTrack(LITESTRING("spin"));
    a->SetActive(true);
    ACTOR* b = Actor("b", false);
    b->SetResources(0, LITESTRING("PLCD:box"));
    b->SetResourcesTrack(0, LITESTRING("glow"));
    b->SetActive(true);
    Frame(0.1f);
    // The two instances are kept under separate ids, trackFx for the actor's own track and
    // resourceTrackFx for the slot's, so one actor is used for each.
    auto* track = dynamic_cast<KEYFXRESOURCE*>(registry->GetResourceById(a->trackFx));
    auto* slotTrack = dynamic_cast<KEYFXRESOURCE*>(registry->GetResourceById(b->resourceTrackFx));
    ASSERT_NE(track, nullptr);
    ASSERT_NE(slotTrack, nullptr);
    EXPECT_STREQ(track->master->ShortName(), "a");
    EXPECT_STREQ(slotTrack->master->ShortName(), "b");
    EXPECT_TRUE(Run(a, "PauseKeyFx").GetBool());
    EXPECT_TRUE(Run(b, "PauseKeyFx").GetBool());
    EXPECT_TRUE(track->paused);
    EXPECT_TRUE(slotTrack->paused);
    // Times other than zero are set during the pause, so the zero afterwards shows that PlayKeyFx
    // starts from the beginning and does not resume.
    track->playTime = 1.5f;
    slotTrack->playTime = 0.75f;
    EXPECT_TRUE(Run(a, "PlayKeyFx").GetBool());
    EXPECT_TRUE(Run(b, "PlayKeyFx").GetBool());
    for (KEYFXRESOURCE* e : {track, slotTrack}) {
        EXPECT_FALSE(e->paused);
        EXPECT_EQ(e->playTime, 0.0f);
    }
}

// Follows one behaviour command through to its effect on the actor. Clearing a queue to which
// nothing was added still answers true.
TEST_F(ActorCommands, BehaviourRowsReachTheQueue)
{
    ACTOR* a = Actor("a");
    EXPECT_TRUE(Run(a, "ClearBh2Queue").GetBool());
    a->SetOpacity(0.0f);
    Run(a, "B2FadeIn", {Arg(1.0f)});
    Frame(2.0f);
    Frame(2.0f);
    // Starting from 0, any rise shows that the fade was queued and run; the exact value is not
    // checked here.
    EXPECT_GT(a->GetOpacity(), 0.0f);
}

} // namespace
