// Skeletal model templates: definition keys over the shared pool, timeline keys, masks, part
// materials, the build and its bounding box (against an Eigen oracle), bodies built from code,
// precached animations and corrupt definitions.
#include "BonedModelWorld.h"

#include "animation/skel/core/SkelCoreAnimation.h"
#include "animation/skel/core/SkelCoreBone.h"
#include "animation/skel/core/SkelCoreMesh.h"
#include "animation/skel/core/SkelCoreSkeleton.h"
#include "animation/skel/core/SkelCoreSubmesh.h"
#include "animation/skel/core/SkelCoreTrack.h"
#include "animation/skel/core/SkelCoreKeyframe.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>

using namespace vossik;
using namespace vossik_test;

namespace {

// One triangle in one submesh: three vertices and the face 0, 1, 2. Tests that count vertices and
// faces expect 3 and 1 from it.
const std::string kMesh = Text(KmfOneSubmesh({{{0, 0, 0}, {0, 1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0}},
                                               {{0, 1, 0}, {0, 1, 0}, {0, 1}}},
                                              {{0, 1, 2}}));

// The shared files of a hero model: skeleton, walk (2 s, 40 root keys), die, mesh.
void PutHeroFiles(BONEDWORLD& world)
{
    // Definitions name their files relative to their own folder, so "hero.ksf" inside m/hero.cfg
    // means this path. No material list is put here: a model with a mesh then reports the missing
    // list and gets the default material, unless the test adds hero.mat.txt.
    world.Put("data/art/m/hero.ksf", Text(FourBoneSkeleton()));
    world.Put("data/art/m/anims/walk.kaf", Text(RootAnimation(2.0f, 40)));
    world.Put("data/art/m/anims/die.kaf", Text(RootAnimation(1.0f, 4)));
    world.Put("data/art/m/hero.kmf", kMesh);
}

// Null both for a track without keys and for an index past the end. The key still belongs to the
// model's list, so don't hold the pointer across Unload.
const TIMELINEKEY* KeyAt(BONEDMODELSKELMASTER& model, int track, size_t index)
{
    const TIMELINEKEYLIST* keys = model.Keys(track);
    return keys && index < keys->size() ? (*keys)[index].get() : nullptr;
}

// Two models loading the same three files make six loads but three pool entries, and the pointers
// must be equal, not just the contents. The file name has to be set before LoadInBackground, which
// reads the definition from it.
TEST(BonedModelSkel, TwoTemplatesShareOnePoolObjectEach)
{
    BONEDWORLD world;
    PutHeroFiles(world);
    const std::string definition = "skeleton = hero.ksf\nanimation = walk:anims/walk.kaf\nmesh = hero.kmf\n";
    world.Put("data/art/m/a.cfg", definition);
    world.Put("data/art/m/b.cfg", definition);
    BONEDMODELSKELMASTER* a = world.Make("a");
    a->SetFileName("m/a.cfg");
    BONEDMODELSKELMASTER* b = world.Make("b");
    b->SetFileName("m/b.cfg");
    a->LoadInBackground();
    b->LoadInBackground();
    ASSERT_TRUE(a->IsBuilt());
    ASSERT_TRUE(b->IsBuilt());
    EXPECT_EQ(world.Pool().EntryCount(), 3);
    EXPECT_EQ(a->GetCoreModel()->GetCoreSkeleton(), b->GetCoreModel()->GetCoreSkeleton());
    EXPECT_EQ(a->GetCoreModel()->GetCoreAnimation(0), b->GetCoreModel()->GetCoreAnimation(0));
    EXPECT_EQ(a->GetCoreModel()->GetCoreMesh(0), b->GetCoreModel()->GetCoreMesh(0));
    SkelCoreAnimation* walk = a->GetCoreModel()->GetCoreAnimation(0);
    EXPECT_EQ(walk->GetReferenceCount(), 3) << "the pool's and one per model";
    EXPECT_TRUE(walk->IsLoopClosed()) << "closed before it was shared";

    // Unloading one model gives back only its own uses: the walk's count falls from 3 to 2 and the
    // entries stay, since the other model still needs them.
    a->Unload();
    EXPECT_EQ(world.Pool().EntryCount(), 3);
    EXPECT_EQ(b->GetCoreModel()->GetCoreAnimation(0)->GetReferenceCount(), 2);
    EXPECT_EQ(b->GetAnimId("walk"), 0);
    // The last user's unload empties the pool, so the pool's own reference does not keep an entry
    // alive.
    b->Unload();
    EXPECT_EQ(world.Pool().EntryCount(), 0);
    EXPECT_EQ(world.materials.TotalReferences(), 0);
}

TEST(BonedModelSkel, DefinitionKeys)
{
    BONEDWORLD world;
    PutHeroFiles(world);
    world.Put("data/art/m/inc.cfg", "skeleton = hero.ksf\nmesh = hero.kmf\n");
    // Lines take effect in order. The first OnEnd names walk before walk is defined, so it is
    // refused and adds no key. The include repeats the skeleton and mesh; the repeats are refused
    // and the first ones stay. The ":1" after die.kaf is what makes Notifies(1) true.
    world.Put("data/art/m/hero.cfg",
              "OnEnd = walk run\n"
              "skeleton = hero.ksf\n"
              "animation = walk:anims/walk.kaf\n"
              "animation = die:anims/die.kaf:1\n"
              "mesh = hero.kmf\n"
              "include = inc.cfg\n"
              "OnFrame = walk 10 frame()\n"
              "OnTime = walk 0.25 time()\n"
              "run = die 0.5 r()\n"
              "OnEnd = die e()\n"
              "OnExit = die x()\n"
              "endrun = die y()\n"
              "OnAbort = die a()\n"
              "OnStop = die s()\n"
              "OnLoop = die l()\n"
              "OnFirstLoop = die f()\n"
              "OnStart = die st()\n"
              "unknown = ignored\n");
    // Made before the load, so that it catches what the load reports.
    ERRORCAPTURE errors;
    BONEDMODELSKELMASTER* model = world.Make("hero");
    model->SetFileName("m/hero.cfg");
    model->LoadInBackground();
    EXPECT_TRUE(model->IsBuilt());
    EXPECT_EQ(model->loadState.load(), kMasterLoaded);
    // The whole list is compared, in reading order: the material list is looked for after the
    // definition has been read, so its report comes last. The unknown key gives no report at all,
    // and none of these reports stops the build.
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{
                  "BONEDMODELSKELMASTER::ReadLineInfo> Cannot set OnEnd key because animation doesn't exist (yet): "
                  "data\\art\\m\\hero.cfg - walk",
                  "BONEDMODELSKELMASTER::ReadLineInfo> Skeleton already loaded for m/hero.cfg. Only one skeleton "
                  "definition is valid. Check include files",
                  "Already loaded mesh for m/hero.cfg. Only one mesh definition is valid. Check include files.",
                  "Could not load shader file for skel model:data\\art\\m\\hero.cfg"}));
    EXPECT_EQ(model->GetAnimId("walk"), 0);
    EXPECT_EQ(model->GetAnimId("die"), 1);
    EXPECT_EQ(model->GetAnimId("jump"), -1);
    EXPECT_STREQ(model->GetAnimName(1), "die");
    EXPECT_EQ(model->GetAnimName(5), nullptr);
    EXPECT_EQ(model->GetAnimCount(), 2);
    // The folder part uses backslashes, but the slash written in the definition stays as it was,
    // so a lookup by path has to match that mix.
    EXPECT_EQ(model->GetAnimIdByPath("data\\art\\m\\anims/die.kaf"), 1);
    EXPECT_FALSE(model->Notifies(0));
    EXPECT_TRUE(model->Notifies(1));

    // The refused OnEnd left nothing behind, so OnFrame is key 0. The step is duration over key
    // count: 2 / 40 = 0.05 s, times 10 is 0.5. Dividing by the 39 gaps between keys would give
    // about 0.513 and fail.
    const TIMELINEKEY* frame = KeyAt(*model, 0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->type, TLKEY_TIME);
    EXPECT_FLOAT_EQ(frame->time, 0.5f) << "2 s over 40 keys as read, times frame 10";
    EXPECT_EQ(frame->script, "frame()");
    // OnTime gives seconds directly, so 0.25 is stored without any conversion.
    ASSERT_NE(KeyAt(*model, 0, 1), nullptr);
    EXPECT_FLOAT_EQ(KeyAt(*model, 0, 1)->time, 0.25f);

    // Keys keep the definition's order and are not sorted by time: 0.5 stands before the zeros.
    // "run" makes the same type as OnTime, and "endrun" the same as OnExit. Types without a time
    // of their own hold 0.
    const struct {
        int32_t type;
        float time;
        const char* script;
    } dieKeys[] = {{TLKEY_TIME, 0.5f, "r()"},   {TLKEY_END, 0, "e()"},  {TLKEY_EXIT, 0, "x()"},
                   {TLKEY_EXIT, 0, "y()"},      {TLKEY_ABORT, 0, "a()"}, {TLKEY_STOP, 0, "s()"},
                   {TLKEY_LOOP, 0, "l()"},      {TLKEY_FIRSTLOOP, 0, "f()"}, {TLKEY_START, 0, "st()"}};
    // Asserted before the loop, so that KeyAt does not hand back null for an index the list lacks.
    ASSERT_EQ(model->Keys(1)->size(), std::size(dieKeys));
    for (size_t i = 0; i < std::size(dieKeys); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(KeyAt(*model, 1, i)->type, dieKeys[i].type);
        EXPECT_FLOAT_EQ(KeyAt(*model, 1, i)->time, dieKeys[i].time);
        EXPECT_EQ(KeyAt(*model, 1, i)->script, dieKeys[i].script);
    }
    // Skeleton, walk, die and mesh. The include's repeated lines added no entry.
    EXPECT_EQ(world.Pool().EntryCount(), 4);
    model->Unload();
    EXPECT_EQ(world.Pool().EntryCount(), 0);
    EXPECT_EQ(model->TrackCount(), 0);
}

// Sets properties by name from text, the way a generic editor or loader would, with no file
// loaded. The getters then show that the text was parsed into the right type.
TEST(BonedModelSkel, KeysThroughTheObjectModel)
{
    BONEDWORLD world;
    BONEDMODELSKELMASTER* model = world.Make("hero");
    struct CASE {
        const char* key;
        int32_t index;
        const char* text;
    } cases[] = {
        {"FileName", 0, "m/hero.cfg"},      {"RenderPassesFlags", 0, "5"},  {"OverrideBoundingBox", 0, "1 2 3"},
        {"ShadersPriorityList", 0, "2,1"},  {"ShadersList", 0, "a;b;"},     {"PhysicMaster", 0, "crate"},
        {"PhysicNoContactTime", 0, "0.5"},  {"ExplosionType", 0, "DECOMPOSITION"},
        {"RagDollScript", 0, "rag"},        {"ShaderVariations", 2, "x=y;"}, {"RunKeysOnEditor", 0, "1"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.key);
        // The row found by name carries the attribute's description, and the setter uses it to
        // parse the text. The index matters for ShaderVariations, where only entry 2 is set and
        // entry 0 must stay empty.
        const ATTINFO* row = model->FindAttribute(c.key, -1);
        ASSERT_NE(row, nullptr);
        CMDBASE::SetAttributeFromText(model, *row, c.index, 0, c.text);
    }
    EXPECT_STREQ(model->ShortName(), "m/hero.cfg");
    // The short name keeps its slash, while the full path gains the data\art prefix and uses
    // backslashes throughout.
    EXPECT_EQ(model->GetFullPath(), "data\\art\\m\\hero.cfg");
    EXPECT_EQ(model->GetRenderPassesFlags(), 5);
    EXPECT_EQ(model->GetOverrideBoundingBox().y, 2.0f);
    EXPECT_EQ(model->PriorityOrder(0), 2);
    EXPECT_STREQ(model->GetShadersList(), "a;b;");
    EXPECT_STREQ(model->GetPhysicMaster(), "crate");
    EXPECT_EQ(model->GetPhysicNoContactTime(), 0.5f);
    EXPECT_EQ(model->GetExplosionType(), BONEDMODELMASTER::EXPLOSION_DECOMPOSITION);
    EXPECT_STREQ(model->GetRagDollScript(), "rag");
    EXPECT_STREQ(model->GetShaderVariations(2), "x=y;");
    EXPECT_STREQ(model->GetShaderVariations(0), "");
    EXPECT_TRUE(model->GetRunKeysOnEditor());
}

// A template that was never loaded must answer lookups with -1 or null instead of touching a core
// model it lacks. Both id lookups report under GetAnimId, so that line is expected twice.
TEST(BonedModelSkel, GetAnimIdWithoutCoreModelFails)
{
    BONEDWORLD world;
    BONEDMODELSKELMASTER* model = world.Make("empty");
    ERRORCAPTURE errors;
    EXPECT_EQ(model->GetAnimId("walk"), -1);
    EXPECT_EQ(model->GetAnimIdByPath("x"), -1);
    EXPECT_EQ(model->GetAnimName(0), nullptr);
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"BONEDMODELSKELMASTER::GetAnimId - No m_skelCoreModel",
                                                       "BONEDMODELSKELMASTER::GetAnimId - No m_skelCoreModel",
                                                       "BONEDMODELSKELMASTER::GetAnimName - No m_skelCoreModel"}));
}

// A weight covers the named bone and the branch below it, and a more specific line overrides it:
// spine:0.5 alone would give arm_l 0.5 as well, but arm_l:1 makes it 1. Bones that no line reaches
// stay at 0.
TEST(BonedModelSkel, MasksWeighBranches)
{
    BONEDWORLD world;
    PutHeroFiles(world);
    // Mixes both kinds of line ending with lines that have no colon and a bone the skeleton lacks.
    // The bad lines must not stop the good ones from being applied.
    world.Put("data/art/m/upper.txt", "spine:0.5\r\narm_l:1\nx\nnobone:0.7\nno colon here\n");
    world.Put("data/art/m/legs.txt", "leg:0.25");
    world.Put("data/art/m/hero.cfg",
              "skeleton = hero.ksf\nmask = Upper:upper.txt\nmask = legs:legs.txt\nmask = nocolon\n");
    ERRORCAPTURE errors;
    BONEDMODELSKELMASTER* model = world.Build("m/hero.cfg");
    ASSERT_TRUE(model->IsBuilt());
    const std::vector<std::string> reports = errors.Take();
    // Searched for rather than compared as a whole list, so other reports may stand beside these
    // two.
    EXPECT_NE(std::find(reports.begin(), reports.end(),
                        "BONEDMODELSKELMASTER::LoadSkelMask> Mask line without ':' in data\\art\\m\\upper.txt, skipped"),
              reports.end());
    EXPECT_NE(std::find(reports.begin(), reports.end(),
                        "BONEDMODELSKELMASTER::ReadLineInfo> Mask line without ':' in data\\art\\m\\hero.cfg, skipped"),
              reports.end());
    auto* upper = dynamic_cast<SKELMASKINFO*>(model->FindMaskInfo("upper"));
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->GetBoneCount(), 4);
    const float weights[] = {0.0f, 0.5f, 1.0f, 0.0f}; // root, spine, arm_l (overridden), leg
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(upper->GetBoneWeight(i), weights[i]) << i;
    // One past the last bone gives weight 0, not a read beyond the end.
    EXPECT_EQ(upper->GetBoneWeight(4), 0.0f);
    // Names match in any letter case. The legs file has no newline at its end, and its single line
    // still counts.
    EXPECT_EQ(model->FindMaskInfo("LEGS")->GetBoneWeight(3), 0.25f);
    // Names are stored in upper case, and LEGS comes first although the definition lists Upper
    // first, so don't rely on definition order here.
    EXPECT_STREQ(model->GetMaskInfoAt(0), "LEGS");
    EXPECT_STREQ(model->GetMaskInfoAt(1), "UPPER");
    // Both indexes are out of range and give null, yet the two calls make one report between them.
    EXPECT_EQ(model->GetMaskInfoAt(2), nullptr);
    EXPECT_EQ(model->GetMaskInfoAt(-1), nullptr);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"Requestes animation index out of bounds"});
    model->Unload();
    EXPECT_EQ(model->FindMaskInfo("upper"), nullptr);
}

// The names in the list decide the parts: two names make two parts, even though the mesh has a
// single submesh. Reading stops at "endmats", so "never" is not made, and a list without that word
// is read to its end.
TEST(BonedModelSkel, PartMaterials)
{
    struct CASE {
        const char* name;
        const char* materialsFile; // null: no file
        std::set<std::string> refused;
        std::set<std::string> translucent;
        bool built;
        std::vector<std::string> parts;
        // Materials made during the load. "skin" exists beforehand, so it shows up among the parts
        // but not here.
        std::vector<std::string> created;
        bool opaque;
        std::vector<std::string> reports;
    } cases[] = {
        {"missing file", nullptr, {}, {}, true, {"default"}, {"default"}, true,
         {"Could not load shader file for skel model:data\\art\\m\\hero.cfg"}},
        {"list with endmats", "skin\nfresh\nendmats\nnever\n", {}, {}, true, {"skin", "fresh"}, {"fresh"}, true, {}},
        {"no endmats", "skin\r\nfresh", {}, {}, true, {"skin", "fresh"}, {"fresh"}, true, {}},
        {"translucent part", "skin\nglass\n", {}, {"glass"}, true, {"skin", "glass"}, {"glass"}, false, {}},
        {"cannot create", "skin\nbroken\n", {"broken"}, {}, false, {}, {}, true, {"Could not create broken!"}},
    };
    // A new world per case, so reference counts and the created list start from nothing.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        BONEDWORLD world;
        PutHeroFiles(world);
        // Makes the material exist without counting as a use: its count is 1 after the build, and
        // that one belongs to the part.
        world.materials.Make("skin");
        world.materials.refused = c.refused;
        world.materials.translucent = c.translucent;
        world.Put("data/art/m/hero.cfg", "skeleton = hero.ksf\nmesh = hero.kmf\n");
        // A null leaves the file out altogether, which is the case that falls back to the default
        // material.
        if (c.materialsFile)
            world.Put("data/art/m/hero.mat.txt", c.materialsFile);
        ERRORCAPTURE errors;
        BONEDMODELSKELMASTER* model = world.Build("m/hero.cfg");
        EXPECT_EQ(model->IsBuilt(), c.built);
        // The loaded state means that loading has finished, not that it worked. It is also set
        // when the material is refused; IsBuilt tells the two apart.
        EXPECT_EQ(model->loadState.load(), kMasterLoaded);
        EXPECT_EQ(errors.Take(), c.reports);
        EXPECT_EQ(world.materials.created, c.created);
        if (c.built) {
            ASSERT_EQ(model->GetPartCount(), int(c.parts.size()));
            for (size_t i = 0; i < c.parts.size(); ++i) {
                EXPECT_STREQ(model->GetPartInfo(int(i)).material->ShortName(), c.parts[i].c_str());
                EXPECT_EQ(world.materials.References(c.parts[i]), 1);
            }
        }
        EXPECT_EQ(model->AllMaterialsOpaque(), c.opaque);
        // Called after the failed build too, where the uses taken before the refusal must also
        // come back to zero.
        model->Unload();
        EXPECT_EQ(world.materials.TotalReferences(), 0) << "every part's material given back";
        EXPECT_EQ(world.Pool().EntryCount(), 0);
    }
}

// Follows the dependencies from the first copy, which takes them and loads the template, to the
// removal of the copies, which gives them back and unloads it.
TEST(BonedModelSkel, ShadersListBecomesLoadDependencies)
{
    BONEDWORLD world;
    PutHeroFiles(world);
    world.materials.Make("a");
    world.materials.Make("b");
    world.Put("data/art/m/hero.cfg", "skeleton = hero.ksf\n");
    BONEDMODELSKELMASTER* model = world.Make("m/hero.cfg");
    model->OnEntityLoaded();
    // Has to be set before the first copy is acquired, as that is when the names are looked up.
    // "missing" and "unended" name no material made here, and neither becomes a dependency.
    model->SetShadersList("a;missing;b;unended");
    RESOURCE* copy = model->AcquireCopy();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(model->Dependencies().size(), 2u);
    EXPECT_STREQ(model->Dependencies()[0]->ShortName(), "a");
    EXPECT_STREQ(model->Dependencies()[1]->ShortName(), "b");
    EXPECT_EQ(world.materials.References("a"), 1);
    EXPECT_EQ(world.materials.References("b"), 1);
    EXPECT_EQ(model->loadState.load(), kMasterLoaded) << "loaded at once without loader threads";
    EXPECT_TRUE(model->IsBuilt());
    // Removing the copies undoes the whole load: the material uses drop to 0, the state returns to
    // 0 and the pool empties.
    model->DestroyCopies(true);
    EXPECT_EQ(world.materials.References("a"), 0);
    EXPECT_EQ(model->loadState.load(), 0);
    EXPECT_EQ(world.Pool().EntryCount(), 0);
    // The template's end gives nothing back a second time: a material several templates share
    // would lose another holder's use.
    world.materials.Acquire(world.materials.Find("a"));
    ERRORCAPTURE errors;
    world.manager->UnloadMaster(model);
    // A template without copies goes quietly; the next test unloads one that still has a copy, and
    // that is reported.
    EXPECT_TRUE(errors.Take().empty());
    EXPECT_EQ(world.materials.References("a"), 1);
    EXPECT_EQ(world.materials.References("b"), 0);
}

// Here nobody removes the copy first, so unloading the template itself has to bring the count of
// "a" from 1 back to 0.
TEST(BonedModelSkel, TemplateDestroyedWithCopiesGivesItsDependenciesBack)
{
    BONEDWORLD world;
    PutHeroFiles(world);
    world.materials.Make("a");
    world.Put("data/art/m/hero.cfg", "skeleton = hero.ksf\n");
    BONEDMODELSKELMASTER* model = world.Make("m/hero.cfg");
    model->OnEntityLoaded();
    model->SetShadersList("a;");
    ASSERT_NE(model->AcquireCopy(), nullptr);
    EXPECT_EQ(world.materials.References("a"), 1);
    ERRORCAPTURE errors;
    world.manager->UnloadMaster(model);
    EXPECT_EQ(world.materials.References("a"), 0);
    errors.Take(); // the report of the copies it still had
}

// Walks the load state from 0 through loading to loaded, then checks a repeated load and a
// definition that fails.
TEST(BonedModelSkel, BuildStatesAndTangents)
{
    BONEDWORLD world;
    PutHeroFiles(world);
    // The submesh's tangents are expected because this capability is announced before the load.
    world.caps = {"CanHandleTangents"};
    world.Put("data/art/m/hero.cfg", "skeleton = hero.ksf\nmesh = hero.kmf\n");
    world.Put("data/art/m/bad.cfg", "skeleton = hero.ksf\nanimation = walk:anims/gone.kaf\n");
    ERRORCAPTURE errors;
    BONEDMODELSKELMASTER* model = world.Make("m/hero.cfg");
    model->OnEntityLoaded();
    // Announcing the entity as loaded does not start the build; the state stays at 0 until
    // MarkLoading.
    EXPECT_EQ(model->loadState.load(), 0);
    model->MarkLoading();
    EXPECT_EQ(model->loadState.load(), kMasterLoading);
    model->LoadInBackground();
    EXPECT_EQ(model->loadState.load(), kMasterLoaded);
    ASSERT_TRUE(model->IsBuilt());
    EXPECT_EQ(model->VertexCount(), 3);
    EXPECT_EQ(model->FaceCount(), 1);
    const SkelCoreSubmesh* submesh = model->GetCoreModel()->GetCoreMesh(0)->GetVectorCoreSubmesh()[0];
    EXPECT_TRUE(submesh->IsTangentsEnabled(0));
    errors.Take();
    // A second load is refused with a report and leaves the existing build in place, so nothing is
    // loaded twice.
    model->LoadInBackground();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"BonedModel already built: m/hero.cfg"});
    EXPECT_TRUE(model->IsBuilt());

    BONEDMODELSKELMASTER* bad = world.Build("m/bad.cfg");
    EXPECT_FALSE(bad->IsBuilt());
    // A failed build drops its core model altogether, so the animation count is 0 and asking for
    // it adds no report to the list below.
    EXPECT_EQ(bad->GetCoreModel(), nullptr);
    EXPECT_EQ(bad->loadState.load(), kMasterLoaded);
    EXPECT_EQ(bad->GetAnimCount(), 0);
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{
                  "BONEDMODELSKELMASTER::ReadLineInfo> Error adding core animation:data\\art\\m\\anims/gone.kaf"}));
    // The failed model used the same skeleton file. Giving its use back must not take the entry
    // away from the model that still holds it.
    EXPECT_EQ(world.Pool().EntryCount(), 2) << "the good model's skeleton and mesh only";
    model->Unload();
    EXPECT_EQ(world.Pool().EntryCount(), 0);
}

// Replaces the buffer-building step with one that fails, to show that a late failure also leaves
// the model unbuilt and the pool balanced.
TEST(BonedModelSkel, BufferBuilderFailureLeavesNothing)
{
    BONEDWORLD world;
    PutHeroFiles(world);
    world.Put("data/art/m/hero.cfg", "skeleton = hero.ksf\nmesh = hero.kmf\n");
    // The hook is static and so shared by all templates. It is put back right after the build,
    // before any check, because the lambda refers to a local variable that ends with this test.
    auto saved = BONEDMODELSKELMASTER::s_buildBuffers;
    bool hardware = false;
    BONEDMODELSKELMASTER::s_buildBuffers = [&](BONEDMODELSKELMASTER&, bool h) {
        hardware = h;
        return false;
    };
    world.caps = {"CanDoHardwareSkin"};
    BONEDMODELSKELMASTER* model = world.Build("m/hero.cfg");
    BONEDMODELSKELMASTER::s_buildBuffers = saved;
    // Shows that the CanDoHardwareSkin capability is passed on to the hook as its second argument.
    EXPECT_TRUE(hardware);
    EXPECT_FALSE(model->IsBuilt());
    EXPECT_EQ(model->loadState.load(), kMasterLoaded);
    model->Unload();
    EXPECT_EQ(world.Pool().EntryCount(), 0);
}

// Bone positions of one animation at a time, from its tracks and the skeleton's bind pose.
std::vector<Eigen::Vector3f> PosedBones(SkelCoreSkeleton& skeleton, SkelCoreAnimation& animation, float time)
{
    // The result is indexed by bone id. A bone without a track keeps its bind pose; a track
    // replaces both translation and rotation.
    const int count = skeleton.GetCoreBoneCount();
    std::vector<Eigen::Isometry3f> world(size_t(count), Eigen::Isometry3f::Identity());
    std::vector<Eigen::Vector3f> positions;
    for (int id = 0; id < count; ++id) {
        const SkelCoreBone* bone = skeleton.GetCoreBone(id);
        Eigen::Vector3f t(bone->GetTranslation().x, bone->GetTranslation().y, bone->GetTranslation().z);
        const SkelQuaternion& br = bone->GetRotation();
        // Eigen's constructor takes w first, whereas the stored fields are read by name.
        Eigen::Quaternionf r(br.w, br.x, br.y, br.z);
        if (const SkelCoreTrack* track = animation.GetCoreTrack(id)) {
            const int keys = track->GetCoreKeyframeCount();
            // Finds the first key later than the given time and blends from the one before it.
            // With keys at 0, 0.5 and 1 and time 0.7, next is 2, so a is at 0.5, b at 1 and f =
            // 0.2 / 0.5 = 0.4. The clamps below make both ends the same key outside the range. The
            // track needs at least one key.
            int next = 0;
            while (next < keys && track->GetCoreKeyframe(next)->GetTime() <= time)
                ++next;
            const SkelCoreKeyframe* a = track->GetCoreKeyframe(std::max(next - 1, 0));
            const SkelCoreKeyframe* b = track->GetCoreKeyframe(std::min(next, keys - 1));
            const float span = b->GetTime() - a->GetTime();
            // Both ends are the same key before the first and after the last, so the span is 0 and
            // the division has to be avoided.
            const float f = span > 0 ? (time - a->GetTime()) / span : 0.0f;
            const Eigen::Vector3f ta(a->GetTranslation().x, a->GetTranslation().y, a->GetTranslation().z);
            const Eigen::Vector3f tb(b->GetTranslation().x, b->GetTranslation().y, b->GetTranslation().z);
            t = ta + f * (tb - ta);
            const SkelQuaternion& qa = a->GetRotation();
            const SkelQuaternion& qb = b->GetRotation();
            r = Eigen::Quaternionf(qa.w, qa.x, qa.y, qa.z).slerp(f, Eigen::Quaternionf(qb.w, qb.x, qb.y, qb.z));
        }
        Eigen::Isometry3f local = Eigen::Isometry3f::Identity();
        // Translate first, then rotate: Eigen multiplies on the right, so a child's offset is
        // turned by this bone before the bone's own translation is added.
        local.translate(t);
        // The stored quaternions turn the opposite way from Eigen's, hence the conjugate. Without
        // it the bones below a turned one would land elsewhere.
        local.rotate(r.conjugate());
        // Parents come before their children in these files.
        world[size_t(id)] = bone->GetParentId() >= 0 ? world[size_t(bone->GetParentId())] * local : local;
        positions.push_back(world[size_t(id)].translation());
    }
    return positions;
}

// Works out the box a second time with Eigen and compares. The definition has no mesh, so the box
// comes from bone positions alone. The sampling has to match the model's own steps, because other
// sample times would find other extremes.
TEST(BonedModelSkel, DetectedBoxBoundsEveryBoneOfEveryAnimation)
{
    BONEDWORLD world;
    world.Put("data/art/k/rig.ksf", ReadFileText(DataPath("skeleton_1010.ksf")));
    world.Put("data/art/k/a.kaf", ReadFileText(DataPath("anim_1000.kaf")));
    world.Put("data/art/k/b.kaf", ReadFileText(DataPath("anim_1010.kaf")));
    world.Put("data/art/k/rig.cfg", "skeleton = rig.ksf\nanimation = a:a.kaf\nanimation = b:b.kaf\n");
    BONEDMODELSKELMASTER* model = world.Build("k/rig.cfg");
    ASSERT_TRUE(model->IsBuilt());
    SkelCoreModel* core = model->GetCoreModel();
    // Starts inside out, so the first point sets both corners.
    Eigen::Vector3f mn = Eigen::Vector3f::Constant(1e30f), mx = Eigen::Vector3f::Constant(-1e30f);
    int samples = 0;
    for (int id = 0; id < core->GetCoreAnimationCount(); ++id) {
        SkelCoreAnimation& animation = *core->GetCoreAnimation(id);
        const float duration = animation.GetDuration();
        // The layer clock: one step of 0.1 s, then steps sampled until it wraps.
        auto step = [&](float t) {
            // Past the end the clock keeps the remainder: with a duration of 0.25, 0.2 becomes 0.3
            // and then 0.05.
            t += 0.1f;
            return t >= duration ? std::fmod(t, duration) : t;
        };
        float time = step(0.0f);
        // The first step is not sampled, but the one that wraps is. With a duration of 0.25 the
        // time starts at 0.1, samples are taken at 0.2 and 0.05, and the loop ends because 0.05 is
        // not greater than 0.2.
        for (;;) {
            const float before = time;
            time = step(time);
            for (Eigen::Vector3f p : PosedBones(*core->GetCoreSkeleton(), animation, time)) {
                // The model's box has x mirrored against the files. The flip must come before the
                // min and max, since it swaps which point is the lowest and which the highest.
                p.x() = -p.x();
                mn = mn.cwiseMin(p);
                mx = mx.cwiseMax(p);
            }
            ++samples;
            if (!(time < duration && time > before))
                break;
        }
    }
    // Guards the comparison: with hardly any samples the box would prove little, and with none it
    // would still be inside out.
    EXPECT_GT(samples, 20);
    const VECTOR3& boxMin = model->GetBoundingBoxMin();
    const VECTOR3& boxMax = model->GetBoundingBoxMax();
    EXPECT_NEAR(boxMin.x, mn.x(), 1e-4);
    EXPECT_NEAR(boxMin.y, mn.y(), 1e-4);
    EXPECT_NEAR(boxMin.z, mn.z(), 1e-4);
    EXPECT_NEAR(boxMax.x, mx.x(), 1e-4);
    EXPECT_NEAR(boxMax.y, mx.y(), 1e-4);
    EXPECT_NEAR(boxMax.z, mx.z(), 1e-4);
}

// Builds a skeleton from arrays in memory. No definition is read, and SetBones itself leaves the
// model built and in the loaded state.
TEST(BonedModelSkel, SetBonesBuildsAnAvatar)
{
    BONEDWORLD world;
    BONEDMODELSKELMASTER* model = world.Make("body");
    BONEENTRY bones[3];
    // This marker for the root becomes parent id -1 in the skeleton, as checked below.
    bones[0].parent = BONEENTRY::kRootParent;
    bones[1].parent = 0;
    bones[1].translation[0] = 1;
    bones[1].translation[1] = 2;
    bones[1].translation[2] = 3;
    bones[2].parent = 1;
    bones[2].matrix.At(3, 0) = 5; // bind position (5, 0, 0): bone space -5
    const int parents[] = {0, 1, 2};
    const int order[] = {0, 1, 2};
    const BONENAME names[] = {"pelvis", "spine", "head"};
    ASSERT_TRUE(model->SetBones(bones, 3, parents, order, names));
    EXPECT_TRUE(model->IsBuilt());
    EXPECT_EQ(model->loadState.load(), kMasterLoaded);
    SkelCoreModel* core = model->GetCoreModel();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->GetName(), "avatar");
    SkelCoreSkeleton* skeleton = core->GetCoreSkeleton();
    ASSERT_EQ(skeleton->GetCoreBoneCount(), 3);
    const SkelQuaternion& root = skeleton->GetCoreBone(0)->GetRotation();
    // Both parts are sin 45° = cos 45°, so the root gets a quarter turn about x.
    EXPECT_NEAR(root.x, 0.70710677f, 1e-6);
    EXPECT_NEAR(root.w, 0.70710677f, 1e-6);
    EXPECT_EQ(skeleton->GetCoreBone(0)->GetParentId(), -1);
    const SkelVector& t = skeleton->GetCoreBone(1)->GetTranslation();
    // y and z change places on the way in: (1, 2, 3) becomes (1, 3, 2).
    EXPECT_EQ(t.x, 1.0f);
    EXPECT_EQ(t.y, 3.0f);
    EXPECT_EQ(t.z, 2.0f);
    EXPECT_EQ(skeleton->GetCoreBone(1)->GetParentId(), 0);
    EXPECT_EQ(skeleton->GetCoreBone(2)->GetName(), "head");
    EXPECT_FLOAT_EQ(skeleton->GetCoreBone(2)->GetTranslationBoneSpace().x, -5.0f);
    EXPECT_EQ(skeleton->GetCoreBoneId("spine"), 1);
    // Only the skeleton is in the pool, and it is counted and given back like one loaded from a
    // file.
    EXPECT_EQ(world.Pool().EntryCount(), 1);
    model->Unload();
    EXPECT_EQ(world.Pool().EntryCount(), 0);
}

// Animations can be loaded without a real model: the parent list alone gives a skeleton to hang
// them on, here a chain of three with -1 for the root.
TEST(BonedModelSkel, PrecacheLoadsOntoNamelessBones)
{
    BONEDWORLD world;
    world.Put("data/art/p/walk.kaf", Text(RootAnimation(1.0f, 5)));
    const int parents[] = {-1, 0, 1};
    // A null model asks for a new one. The pool then holds two entries, the made-up skeleton and
    // the animation.
    SkelCoreModel* model = world.manager->PrecacheAnimation(nullptr, "data/art/p/walk.kaf", parents, 3);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetName(), "precache");
    EXPECT_EQ(model->GetCoreSkeleton()->GetCoreBoneCount(), 3);
    EXPECT_EQ(model->GetCoreSkeleton()->GetCoreBone(2)->GetParentId(), 1);
    ASSERT_EQ(model->GetCoreAnimationCount(), 1);
    EXPECT_EQ(world.Pool().EntryCount(), 2);
    // Passing the model back adds to it instead of making another. The same file gets a second id,
    // 1, but both ids lead to one pool object.
    SkelCoreModel* again = world.manager->PrecacheAnimation(model, "data/art/p/walk.kaf", parents, 3);
    EXPECT_EQ(again, model);
    EXPECT_EQ(model->GetCoreAnimation(1), model->GetCoreAnimation(0)) << "one pool object";
    // One release covers both precache calls and empties the pool, so the model is not used after
    // this.
    world.manager->ReleasePrecache(model);
    EXPECT_EQ(world.Pool().EntryCount(), 0);
}

// Bad definitions: each gives its report, and the pool holds nothing once the model is unloaded.
TEST(BonedModelSkel, CorruptDefinitions)
{
    // Far longer than a name or script should be; used in an animation line, a path and a key
    // script.
    const std::string longName(1000, 'n');
    // Malformed key lines and the over-long animation line are skipped and the model is still
    // built, while a missing file or an animation that cannot be added makes the build fail. An
    // empty report means that none is looked for.
    struct CASE {
        const char* name;
        std::string definition;
        bool built;
        std::string report; // one of the reports
    } cases[] = {
        {"1000-character line", "skeleton = hero.ksf\nanimation = " + longName + ":anims/walk.kaf\n", true,
         "BONEDMODELSKELMASTER::ReadLineInfo> Animation line too long in data\\art\\m\\hero.cfg, skipped"},
        {"1000-character path", "skeleton = " + longName + "\n", false,
         "BONEDMODELSKELMASTER::ReadLineInfo> Could not load skeleton:"},
        {"1000-character key script", "skeleton = hero.ksf\nanimation = walk:anims/walk.kaf\nOnEnd = walk " + longName + "\n",
         true, ""},
        {"key without value", "skeleton = hero.ksf\nanimation = walk:anims/walk.kaf\nOnTime = walk\n", true,
         "BONEDMODELSKELMASTER::ReadLineInfo> Invalid key line in data\\art\\m\\hero.cfg: OnTime"},
        {"timed key without time", "skeleton = hero.ksf\nanimation = walk:anims/walk.kaf\nrun = walk soon x()\n", true,
         "BONEDMODELSKELMASTER::ReadLineInfo> Invalid key line in data\\art\\m\\hero.cfg: run"},
        {"animation without file", "skeleton = hero.ksf\nanimation = walk\n", false,
         "BONEDMODELSKELMASTER::ReadLineInfo> Error adding core animation:walk"},
        {"missing skeleton", "skeleton = gone.ksf\n", false,
         "BONEDMODELSKELMASTER::ReadLineInfo> Could not load skeleton:data\\art\\m\\gone.ksf"},
        {"missing mesh", "skeleton = hero.ksf\nmesh = gone.kmf\n", false, "Could not load mesh:data\\art\\m\\gone.kmf"},
        {"missing mask", "skeleton = hero.ksf\nmask = m:gone.txt\n", false,
         "BONEDMODELSKELMASTER::LoadSkelMask>  Could not open mask file: data\\art\\m\\gone.txt"},
        {"mask before skeleton", "mask = m:upper.txt\nskeleton = hero.ksf\n", true, ""},
        {"missing include", "skeleton = hero.ksf\ninclude = gone.cfg\n", false, "Could not load include:data\\art\\m\\gone.cfg"},
        {"animation before skeleton", "animation = walk:anims/walk.kaf\n", false,
         "BONEDMODELSKELMASTER::ReadLineInfo> Error adding core animation:walk:anims/walk.kaf"},
        {"OnFrame on an animation without root track",
         "skeleton = hero.ksf\nanimation = still:anims/still.kaf\nOnFrame = still 3 x()\n", true,
         "BONEDMODELSKELMASTER::ReadLineInfo> No root track keys for OnFrame key in data\\art\\m\\hero.cfg: still"},
        {"bad skeleton bytes", "skeleton = bad.ksf\n", false, "BONEDMODELSKELMASTER::ReadLineInfo> Could not load skeleton:data\\art\\m\\bad.ksf"},
        {"include cycle of three", "skeleton = hero.ksf\ninclude = c1.cfg\n", false, "Could not load include:data\\art\\m\\c1.cfg"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        BONEDWORLD world;
        PutHeroFiles(world);
        world.Put("data/art/m/upper.txt", "spine:1\n");
        world.Put("data/art/m/bad.ksf", "KSF\0garbage");
        // Its one track is for bone 3, so there are no root keys from which OnFrame could work out
        // a time.
        world.Put("data/art/m/anims/still.kaf", Text(Kaf(1010, 0, {}, 1.0f, {{3, {{0, {0, 0, 0}, {0, 0, 0, 1}}}}})));
        // c1 includes c2, c2 includes c3 and c3 includes c1 again. The load has to end with a
        // failure and a report, not go round forever.
        world.Put("data/art/m/c1.cfg", "include = c2.cfg\n");
        world.Put("data/art/m/c2.cfg", "include = c3.cfg\n");
        world.Put("data/art/m/c3.cfg", "include = c1.cfg\n");
        world.Put("data/art/m/hero.cfg", c.definition);
        ERRORCAPTURE errors;
        BONEDMODELSKELMASTER* model = world.Build("m/hero.cfg");
        EXPECT_EQ(model->IsBuilt(), c.built);
        const std::vector<std::string> reports = errors.Take();
        if (!c.report.empty()) {
            bool found = false;
            // Only the start of a report is compared, so the 1000-character path need not be
            // repeated in the expected text.
            for (const std::string& r : reports)
                found = found || r.rfind(c.report, 0) == 0;
            EXPECT_TRUE(found) << c.report;
        }
        // The long script does not cost the key: it is kept with its text cut to 127 characters.
        if (std::string(c.name) == "1000-character key script") {
            ASSERT_NE(KeyAt(*model, 0, 0), nullptr);
            EXPECT_EQ(KeyAt(*model, 0, 0)->script.size(), 127u);
        }
        // Called whether or not the build worked, since a failed one must also leave no pool entry
        // or material use behind.
        model->Unload();
        EXPECT_EQ(world.Pool().EntryCount(), 0) << "pool counts balanced";
        EXPECT_EQ(world.materials.TotalReferences(), 0);
    }
}

TEST(BonedModelSkel, ManagerDestructorReportsHeldEntries)
{
    // Lives outside the inner block, because the report comes while the world is being destroyed
    // and has to be caught after that.
    ERRORCAPTURE errors;
    {
        BONEDWORLD world;
        PutHeroFiles(world);
        world.Put("data/art/m/hero.cfg", "skeleton = hero.ksf\n");
        BONEDMODELSKELMASTER* model = world.Build("m/hero.cfg");
        ASSERT_TRUE(model->IsBuilt());
        // Held by the pool alone: nothing gives it back.
        world.Pool().LoadMesh("data/art/m/hero.kmf", nullptr);
        // The model's skeleton and the extra mesh. The skeleton is given back before the pool
        // counts what is left, so the report speaks of 1, not 2.
        EXPECT_EQ(world.Pool().EntryCount(), 2);
        // Drops anything reported so far, so the list checked at the end holds only what the
        // destructors say.
        errors.Take();
    }
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"SKELRESOURCESPOOL::~SKELRESOURCESPOOL> Calling resources pool "
                                                      "destructor but there's still 1 resources in the pool"});
}

} // namespace
