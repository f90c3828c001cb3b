// Animated-model copies on actors: the start request and first clip at activation, the play and
// blend commands' defaults, and particles emitted from the model's vertices.
#include "../Scene/ActorWorld.h"
#include "../fx/RecordingEmitters.h"

#include "animation/AnimatedModel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include <gtest/gtest.h>

using namespace vossik;
using namespace vossik_test;

namespace {

// Records the plays asked of it; three vertices.
class RECORDINGCOPY : public ANIMATEDMODELRESOURCE {
public:
    using ANIMATEDMODELRESOURCE::ANIMATEDMODELRESOURCE;
    // The overrides turn their arguments into one line of text, so a test can compare whole plays
    // with vector equality. std::to_string prints six decimals, which is why speed 1 reads
    // "1.000000", and the quotes make an empty mask visible as ''.
    int PlayAnimationById(int id, bool loop, float speed, float time, int layer, const char* mask) override
    {
        plays.push_back("id " + std::to_string(id) + (loop ? " loop " : " once ") + std::to_string(speed) + " " +
                        std::to_string(time) + " " + std::to_string(layer) + " '" + mask + "'");
        return 1;
    }
    int PlayAnimation(const char* name, bool loop, float speed, float time, int layer, const char* mask) override
    {
        plays.push_back(std::string(name) + (loop ? " loop " : " once ") + std::to_string(speed) + " " +
                        std::to_string(time) + " " + std::to_string(layer) + " '" + mask + "'");
        return 1;
    }
    // A blend's line leaves the mask out, so the blend checks below say nothing about the mask
    // that was passed.
    int BlendAnimation(const char* name, float blend, bool loop, float speed, float time, int layer,
                       const char* mask) override
    {
        plays.push_back(std::string("blend ") + name + " " + std::to_string(blend) + (loop ? " loop " : " once ") +
                        std::to_string(speed) + " " + std::to_string(time) + " " + std::to_string(layer));
        return 1;
    }
    void StopAnimation(int layer) override { plays.push_back("stop " + std::to_string(layer)); }
    int GetVertexCount() override { return 3; }
    // Fills x = 0, 1, 2 and returns how many positions were written: a capacity of 2 writes two
    // and returns 2. The second array is left untouched.
    int GetVertices(VECTOR3* positions, VECTOR2*, int capacity) override
    {
        for (int i = 0; i < capacity && i < 3; ++i)
            positions[i] = VECTOR3(float(i), 0, 0);
        return capacity < 3 ? capacity : 3;
    }
    // Grows in call order until a test clears it; clear it between steps to check one step alone.
    std::vector<std::string> plays;
};

// Makes recording copies, so an actor's slot filled from this template holds something ModelIn can
// cast to.
class RECORDINGMODEL : public ANIMATEDMODELMASTER {
public:
    using ANIMATEDMODELMASTER::ANIMATEDMODELMASTER;
    RESOURCE* CreateNewCopy() override { return new RECORDINGCOPY(this); }
};

// "RMDL" is the prefix the tests put before a template's name, as in "RMDL:hero". The type id is
// that of the ordinary animated-model master.
class RECORDINGMODELS : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new RECORDINGMODEL(name, this); }
    const char* GetTypeCode() const override { return "RMDL"; }
    int32_t GetTypeId() const override { return runner::ANIMATEDMODELMASTER.id; }
};

// Both managers are registered before their templates are created. The closing errors.Take() drops
// whatever the setup reported, so a test sees only its own reports.
struct AnimatedCopies : ::testing::Test, ACTORWORLD {
    AnimatedCopies()
    {
        recording = new RECORDINGMODELS();
        registry->AddManager(recording, "RECMODEL", 0x10);
        emitters = new EMITTERS();
        registry->AddManager(emitters, "EMITTERKIND", 0x10);
        recording->CreateAndAddMaster("hero");
        emitters->CreateAndAddMaster("sparks");
        errors.Take();
    }
    // Null when the slot's resource is not a recording copy, so callers assert on the result
    // before using it.
    RECORDINGCOPY* ModelIn(ACTOR* a, int slot) { return dynamic_cast<RECORDINGCOPY*>(a->GetResourceInSlot(slot)); }
    RECORDINGMODELS* recording = nullptr;
    EMITTERS* emitters = nullptr;
};

// The sign of the request picks loop or once, and its size less one is the clip id: 3 loops id 2,
// -3 plays id 2 once. A request wins over the first clip, so 2 with startFirst plays id 1, not id
// 0. With neither, nothing plays.
TEST_F(AnimatedCopies, StartRequestPlaysOnceAtActivation)
{
    struct CASE {
        int32_t specific;
        bool startFirst;
        std::vector<std::string> plays;
    } cases[] = {
        {3, false, {"id 2 loop 1.000000 0.000000 0 ''"}},
        {-3, false, {"id 2 once 1.000000 0.000000 0 ''"}},
        {0, true, {"id 0 loop 1.000000 0.000000 0 ''"}},
        {2, true, {"id 1 loop 1.000000 0.000000 0 ''"}},
        {0, false, {}},
    };
    int made = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.specific);
        // A template of its own: copies go back to their template's pool and come out again.
        const std::string name = "case" + std::to_string(made++);
        recording->CreateAndAddMaster(name.c_str());
        ACTOR* a = Actor("a", false);
        // All settings are made before SetActive(true), because activation is the moment that
        // turns them into plays.
        a->SetStartFirstAnim(c.startFirst);
        a->SetAnimSpeed(0.5f);
        a->SetResources(0, LITESTRING(("RMDL:" + name).c_str()));
        a->SetResourcesSpecific(0, c.specific);
        a->SetActive(true);
        RECORDINGCOPY* copy = ModelIn(a, 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->plays, c.plays);
        // The actor's speed reaches the copy, yet the recorded plays still say 1.000000: the two
        // speeds are kept apart.
        EXPECT_EQ(copy->GetAnimationSpeed(), 0.5f);
        EXPECT_EQ(copy->GetStartRequest(), 0) << "used once";
        copy->plays.clear();
        // Deactivation stops layer 0 exactly once. The list is cleared before and after, so
        // neither check sees the plays of another step.
        copy->Deactivate();
        EXPECT_EQ(copy->plays, std::vector<std::string>{"stop 0"});
        copy->plays.clear();
        // The request is spent but the first-clip setting lasts: the case with request 2 and
        // startFirst played id 1 before and plays id 0 now.
        copy->OnActivate();
        const std::vector<std::string> again =
            c.startFirst ? std::vector<std::string>{"id 0 loop 1.000000 0.000000 0 ''"} : std::vector<std::string>{};
        EXPECT_EQ(copy->plays, again) << "a second activation plays nothing from the request";
        scene.DeleteAllActors();
    }
}

// Runs a command method directly, with no actor or script. The vector is taken by value because a
// name has to go in front: slot 0 holds the command's name, and the real arguments follow from
// slot 1.
SRESULT Call(void (ANIMATEDMODELRESOURCE::*command)(SRESULT&, const CMDARGS&), ANIMATEDMODELRESOURCE& copy,
            std::vector<SRESULT> args)
{
    args.insert(args.begin(), SRESULT());
    args[0].SetString("command");
    SRESULT result;
    (copy.*command)(result, CMDARGS(args.data(), uint32_t(args.size()), 1, SAFEID()));
    return result;
}

// These four helpers wrap one typed value apiece, so a call can list its arguments inline.
SRESULT Str(const char* s)
{
    SRESULT r;
    r.SetString(s);
    return r;
}
SRESULT Bool(bool b)
{
    SRESULT r;
    r.SetBool(b);
    return r;
}
SRESULT Float(float f)
{
    SRESULT r;
    r.SetFloat(f);
    return r;
}
SRESULT Int(int i)
{
    SRESULT r;
    r.SetInt(i);
    return r;
}

// "walk" passes only name and loop, so speed 1, time 0, layer 0 and an empty mask are filled in.
// "run" gives all but the mask. In a blend the weight comes second, before loop.
TEST_F(AnimatedCopies, PlayAndBlendCommandsFillTheirDefaults)
{
    RECORDINGMODEL* model = static_cast<RECORDINGMODEL*>(recording->FindMaster("hero"));
    RECORDINGCOPY copy(model);
    EXPECT_TRUE(Call(&ANIMATEDMODELRESOURCE::CmdPlayAnimation, copy, {Str("walk"), Bool(true)}).GetBool());
    EXPECT_TRUE(Call(&ANIMATEDMODELRESOURCE::CmdPlayAnimation, copy, {Str("run"), Bool(false), Float(2), Float(0.5f), Int(3)})
                    .GetBool());
    EXPECT_TRUE(Call(&ANIMATEDMODELRESOURCE::CmdBlendAnimation, copy, {Str("idle"), Float(0.3f), Bool(true)}).GetBool());
    EXPECT_TRUE(Call(&ANIMATEDMODELRESOURCE::CmdBlendAnimation, copy,
                    {Str("hit"), Float(0.1f), Bool(false), Float(1.5f), Float(0.25f), Int(2)})
                    .GetBool());
    EXPECT_EQ(copy.plays, (std::vector<std::string>{"walk loop 1.000000 0.000000 0 ''", "run once 2.000000 0.500000 3 ''",
                                                    "blend idle 0.300000 loop 1.000000 0.000000 0",
                                                    "blend hit 0.100000 once 1.500000 0.250000 2"}));
    // The base plays nothing and says so.
    ANIMATEDMODELRESOURCE plain(model);
    // The base class answers -1 for a play, an added animation and the current id, and false for
    // StopPlay, while the recording copy answers 1 to its plays.
    EXPECT_EQ(plain.PlayAnimation("walk", true, 1, 0, 0, ""), -1);
    EXPECT_EQ(plain.AddAnimation("walk", 0, true, 1, 0, 0, 1, 0, ""), -1);
    EXPECT_EQ(plain.GetCurrentAnimationId(), -1);
    EXPECT_FALSE(plain.StopPlay(1, 0));
}

TEST_F(AnimatedCopies, EmmitParticles)
{
    RECORDINGMODEL* model = static_cast<RECORDINGMODEL*>(recording->FindMaster("hero"));
    RECORDINGCOPY loose(model);
    // A copy built on the stack belongs to no actor, so the command fails for that reason,
    // whatever slot it names.
    EXPECT_FALSE(Call(&ANIMATEDMODELRESOURCE::CmdEmmitParticles, loose, {Int(0)}).GetBool());
    EXPECT_TRUE(Says("ANIMATEDMODELRESOURCE::EmmitParticles - Animatedmodel must be attached to an actor"));

    ACTOR* a = Actor("a");
    // Moves the actor off the origin, so that its own space and the world's differ.
    a->SetPos(VECTOR3(10, 0, 0));
    a->SetResources(0, LITESTRING("RMDL:hero"));
    Prop("box");
    a->SetResources(1, LITESTRING("PLCD:box"));
    a->SetResources(2, LITESTRING("PAEM:sparks"));
    RECORDINGCOPY* copy = ModelIn(a, 0);
    ASSERT_NE(copy, nullptr);
    // Slot 1 holds a resource of the wrong kind, while 7 and -1 hold none, hence the two different
    // reports. The slot that works comes last.
    struct CASE {
        int slot;
        bool ok;
        const char* report;
    } cases[] = {
        {1, false, "ANIMATEDMODELRESOURCE::EmmitParticles - Resource must be a particle emitter"},
        {7, false, "ANIMATEDMODELRESOURCE::EmmitParticles - No resources for that index"},
        {-1, false, "ANIMATEDMODELRESOURCE::EmmitParticles - No resources for that index"},
        {2, true, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.slot);
        // Empties the list first, so the report checked below must come from this case.
        errors.Take();
        EXPECT_EQ(copy->EmmitParticles(c.slot), c.ok);
        if (c.report) {
            EXPECT_TRUE(Says(c.report));
        }
    }
    auto* emitter = dynamic_cast<EMITTERCOPY*>(a->GetResourceInSlot(2));
    ASSERT_NE(emitter, nullptr);
    // Three vertices give three particles, so the refused slots emitted nothing. Index 2 is the
    // vertex at local x = 2.
    ASSERT_EQ(emitter->emitted.size(), 3u);
    EXPECT_FLOAT_EQ(emitter->emitted[2].x, copy->LocalToParent(VECTOR3(2, 0, 0)).x) << "carried into the parent's space";
}

} // namespace
