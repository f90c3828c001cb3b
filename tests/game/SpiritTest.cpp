// The spirit: its template (report, feet effect, boss link), the count of live spirits, snares
// and the snare matrix, the trap hooks, the hit look and its restoring call on material copies,
// low-life blinking, paralysis and the corpse fail-safe.
#include "LevelActorWorld.h"
#include "Resources/system/ResourceKinds.h"
#include "game/look/ShaderBCMaster.h"
#include "game/play/Verure.h"
#include "game/weapons/DebuffMaster.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritPosition.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"
#include "../ShellCommand.h"

#include <sstream>
#include "render/dx9/RendererDX9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace vossik_test {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// A spirit whose third resource slot counts as its boned model.
struct SLOTSPIRIT : SPIRIT {
    int32_t FindBonedModelSlot() const override { return 2; }
};

// Each test gets a world whose registry knows the SPIRIT kind and holds one template, "gloop",
// with 100 life. Tests add further templates and create spirits through the helpers.
struct SpiritTest : ::testing::Test {
    SpiritTest()
    {
        // The kind has to exist first, because Template looks up its manager by this name.
        world.registry->CreateKind(RESOURCEKIND{"SPIRIT", "SPRT", 0x10, true}, GameTemplateKindFactory("SPIRIT"));
        SPIRITMASTER* t = Template("gloop");
        t->SetLife(100.0f);
        world.errors.Take();
    }
    SPIRITMASTER* Template(const char* name)
    {
        return dynamic_cast<SPIRITMASTER*>(world.registry->FindManager("SPIRIT")->CreateAndAddMaster(name));
    }
    // The name is set before the template because the report of a missing template quotes it.
    // OnCreate also comes first; it makes the network variables the position tests read.
    SPIRIT* Spirit(const char* name, const char* templ = "gloop")
    {
        auto* s = dynamic_cast<SPIRIT*>(world.scene.CreateActor(SPIRIT::s_actorTypeIndex));
        s->SetName(name);
        s->OnCreate();
        s->SetSpiritTemplate(LITESTRING(templ));
        return s;
    }
    // The type is the index into the damages. The other types keep the values a new HITINFO has.
    static HITINFO Hit(int32_t type, float amount)
    {
        HITINFO h;
        h.damages[type] = amount;
        return h;
    }
    LEVELACTORWORLD world;
};

TEST_F(SpiritTest, TemplateReportsFeetEffectAndBossLink)
{
    // An unknown template is reported and leaves master null. The spirit itself stays in the
    // world.
    SPIRIT* lost = Spirit("lost", "no such");
    const auto errors = world.errors.Take();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "SPIRIT::SetSpiritTemplate> 'lost' COULD NOT SET SPIRIT TEMPLATE:no such ");
    EXPECT_EQ(lost->master, nullptr);

    SPIRITMASTER* boss = Template("boss");
    boss->SetIsBoss(true);
    boss->SetLife(10.0f);
    boss->SetFeetEffect(LITESTRING("steam"));
    boss->SetStartBlinkingAt(0.3f);
    boss->SetBlinkFrequency(0.2f);
    // Setting the template does all that follows: it fills the feet effect's slot, copies life and
    // the blink values, and writes this spirit's id into the game's boss link.
    SPIRIT* s = Spirit("big", "boss");
    EXPECT_STREQ(s->GetResources(SPIRIT::kFeetEffectSlot).CStr(), "FXFX:steam");
    EXPECT_EQ(s->GetResourcesZSort(SPIRIT::kFeetEffectSlot), 50);
    EXPECT_EQ(s->GetResourcesPosAt(SPIRIT::kFeetEffectSlot), VECTOR3(0, 0.1f, 0));
    EXPECT_EQ(s->startBlinkingAt, 0.3f);
    EXPECT_EQ(s->spiritBlinkTimer, 0.2f);
    EXPECT_EQ(s->life, 10.0f);
    EXPECT_EQ(world.game.boss, s->id);
    // A plain spirit's template leaves the link alone; the boss's death clears it.
    Spirit("small");
    EXPECT_EQ(world.game.boss, s->id);
    s->Kill();
    EXPECT_EQ(world.game.boss, SAFEID());
    // So does the destruction of the boss.
    SPIRIT* again = Spirit("again", "boss");
    ASSERT_EQ(world.game.boss, again->id);
    world.scene.RemoveActor(again);
    // The update lets the scene finish the removal, after which the link must be an empty id and
    // no longer name the lost actor.
    world.scene.Update(0.0f, 1.0f);
    EXPECT_EQ(world.game.boss, SAFEID());
}

// The template's weapon slots that name a weapon template get their weapons; the others none.
TEST_F(SpiritTest, TemplateArmsTheSlotsThatNameAWeapon)
{
    // The fixture registers only the SPIRIT kind, so this test adds the one for weapons before it
    // makes a weapon template.
    world.registry->CreateKind(RESOURCEKIND{"WEAPON", "WEAP", 0x10, true}, GameTemplateKindFactory("WEAPON"));
    world.registry->FindManager("WEAPON")->CreateAndAddMaster("claw");
    SPIRITMASTER* armed = Template("armed");
    armed->SetWeaponTemplate(1, LITESTRING("claw"));
    armed->SetWeaponTemplate(2, LITESTRING("no such weapon"));
    armed->SetWeaponBone(1, LITESTRING("hand"));
    SPIRIT* s = Spirit("armed", "armed");
    // Slot 1 names a template that exists and is the only one armed. Slot 2 names one that does
    // not, and ends up as empty as the slots that name nothing.
    for (int32_t slot = 0; slot < kShooterWeapons; ++slot)
        EXPECT_EQ(s->GetWeapon(slot) != nullptr, slot == 1) << slot;
    ASSERT_NE(s->GetWeapon(1), nullptr);
    EXPECT_STREQ(s->GetWeaponTemplate(1)->GetName(), "claw");
}

// The projectile reaches the spirit's hook through its shooter: a hit on another team counts.
TEST_F(SpiritTest, ItsProjectilesHitOnOtherTeamsConnect)
{
    SPIRIT* s = Spirit("shooting");
    s->SetTeam(TEAM_AI0);
    auto* player = dynamic_cast<SHOOTER*>(world.scene.CreateActor(SHOOTER::s_actorTypeIndex));
    auto* friendOf = dynamic_cast<SHOOTER*>(world.scene.CreateActor(SHOOTER::s_actorTypeIndex));
    player->SetTeam(TEAM_PLAYER0);
    friendOf->SetTeam(TEAM_AI0);
    // Called through the base class, as a projectile knows only its shooter. The spirit's own hook
    // is reached only if the call is virtual.
    SHOOTER* owner = s;
    // A shooter of the spirit's own team comes first and must leave the flag unset. In the other
    // order the flag would already be set and this check would show nothing.
    owner->OnAmmoHit(friendOf);
    EXPECT_FALSE(s->IsAttackConnected());
    owner->OnAmmoHit(player);
    EXPECT_TRUE(s->IsAttackConnected());
}

TEST_F(SpiritTest, LiveCountCountsEachActivationOnce)
{
    // The count is static and shared by all spirits, so the test compares with its value at the
    // start and not with zero.
    const int32_t base = SPIRIT::LiveSpiritCount();
    SPIRIT* a = Spirit("a");
    SPIRIT* b = Spirit("b");
    a->SetActive(true);
    b->SetActive(true);
    EXPECT_EQ(SPIRIT::LiveSpiritCount(), base + 2);
    EXPECT_EQ(world.game.GetCountedSpirits(), base + 2);
    // Switching a spirit off does not take it out of the count, and switching it on again must not
    // add it a second time.
    a->SetActive(false);
    a->SetActive(true); // still counted once
    EXPECT_EQ(SPIRIT::LiveSpiritCount(), base + 2);
    a->Kill();
    world.Step({a}, kDt); // the dead step uncounts it
    EXPECT_EQ(SPIRIT::LiveSpiritCount(), base + 1);
    // A second step while dead must not uncount it again.
    world.Step({a}, kDt);
    EXPECT_EQ(SPIRIT::LiveSpiritCount(), base + 1);
    // This one was never killed, so here the removal itself has to take it out of the count.
    world.scene.RemoveActor(b);
    world.scene.Update(0.0f, 100.0f);
    EXPECT_EQ(SPIRIT::LiveSpiritCount(), base);
}

TEST_F(SpiritTest, SnaresAndCapture)
{
    SPIRITMASTER* t = world.registry->FindManager("SPIRIT") ? Template("snarable") : nullptr;
    t->SetOnSnareAcquired(world.Script("held"));
    t->SetOnSnareReleased(world.Script("let go"));
    SPIRIT* s = Spirit("s", "snarable");
    // Drops the scripts that ran while the spirit was made, so only those of the snares are
    // compared.
    world.recorder->runs.clear();
    // One snare added and two removed give -1: the count is not held at zero, and the release
    // script runs for each removal, even the one without a snare.
    s->AddSnare();
    s->RemoveSnare();
    s->RemoveSnare();
    EXPECT_EQ(s->GetSnareCount(), -1);
    EXPECT_EQ(world.Run(s, "GetSnareCount").GetInt(), -1);
    EXPECT_EQ(world.recorder->runs, (std::vector<std::string>{"held@s", "let go@s", "let go@s"}));
    // Only the template decides whether snares hold.
    const struct {
        bool templ, instance;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    // All four combinations are tried. The result follows the template's flag, and the spirit's
    // own flag changes nothing.
    for (const auto& c : cases) {
        t->SetCanBeSnared(c.templ);
        s->SetCanBeSnared(c.instance);
        EXPECT_EQ(s->CanBeSnared(), c.templ) << c.templ << c.instance;
    }
    EXPECT_FALSE(s->CanBeCaptured());
    s->SetCanBeCaptured(true);
    EXPECT_TRUE(s->CanBeCaptured());
    // Preparing makes the spirit immortal, sets its AI to AI_DUMB and overrides its movement.
    // ReleaseFromTrap takes back the last two and clears beingCaptured, but leaves it immortal.
    s->PrepareForCapture();
    EXPECT_TRUE(s->immortal);
    EXPECT_EQ(s->GetAIStrategy(), AI_DUMB);
    EXPECT_TRUE(s->GetOverrideMovement());
    s->beingCaptured = true;
    s->ReleaseFromTrap();
    EXPECT_TRUE(s->immortal); // stays
    EXPECT_EQ(s->GetAIStrategy(), AI_BEHAVIOR_TREE);
    EXPECT_FALSE(s->GetOverrideMovement());
    EXPECT_FALSE(s->beingCaptured);
}

TEST_F(SpiritTest, SnareMatrixScalesFirst)
{
    SPIRITMASTER* t = Template("wide");
    t->SetSnareScale(VECTOR3(2, 1, 0.5f));
    SPIRIT* s = Spirit("s", "wide");
    MATRIX4 out;
    // A marker in the translation row, which is m[12] to m[14]. It has to survive the first call,
    // which finds slot 1 empty.
    out.SetRow(3, 7, 7, 7, 1);
    s->GetSnareMatrix(out); // slot 1 empty: unchanged
    EXPECT_EQ(out.m[12], 7.0f);
    s->SetResourcesPos(1, VECTOR3(1, 2, 3));
    s->SetResourcesScale(1, VECTOR3(2, 2, 2));
    // A handle in slot 1 stands for its resource; the spirit only asks whether one is there.
    const SAFEID savedSlot = s->resources[1];
    const int32_t savedCount = s->resourceCount;
    s->resources[1] = SAFEID(1, 0, SAFEID_RESOURCEMASTER);
    // The count is raised to at least 2 so that slot 1 lies within the used slots.
    s->resourceCount = std::max(savedCount, 2);
    s->GetSnareMatrix(out);
    // The handle names no real resource, so the slot and the count are put back at once, before
    // anything else uses them.
    s->resources[1] = savedSlot;
    s->resourceCount = savedCount;
    // The diagonal is 0.6 times the template's snare scale times the slot's scale: 2.4, 1.2 and
    // 0.6. The translation stays at 1 and 3 because the scaling comes before the move. In the
    // other order, the snare scale of 1.2 would already alter the x of 1.
    EXPECT_FLOAT_EQ(out.m[0], 0.6f * 2 * 2);
    EXPECT_FLOAT_EQ(out.m[5], 0.6f * 1 * 2);
    EXPECT_FLOAT_EQ(out.m[10], 0.6f * 0.5f * 2);
    EXPECT_FLOAT_EQ(out.m[12], 1.0f);
    EXPECT_FLOAT_EQ(out.m[14], 3.0f);
}

TEST_F(SpiritTest, TheStrongestHitOfAFramePicksTheLookAndItFades)
{
    SPIRIT* s = Spirit("s");
    // A hit only records its type as pending. The next step turns the strongest one into the look
    // and resets the pending type to kDamageTypeNone.
    s->Hit(Hit(1, 5.0f)); // RED
    s->Hit(Hit(0, 3.0f)); // weaker DEFAULT
    EXPECT_EQ(s->pendingDamageType, 1);
    s->Hit(Hit(2, 8.0f)); // stronger BLUE
    EXPECT_EQ(s->pendingDamageType, 2);
    world.Step({s}, 0.1f);
    EXPECT_EQ(s->damageFxType, 2);
    EXPECT_EQ(s->pendingDamageType, kDamageTypeNone);
    // The look lasts 0.5 s. The step of 0.1 s leaves 0.4, and the intensity is twice the time
    // left, so 0.8 here.
    EXPECT_FLOAT_EQ(s->lastFxIntensity, 2.0f * 0.4f);
    // Each step of 0.125 s takes the time left from 0.4 to 0.275, 0.15 and 0.025.
    for (float left : {0.275f, 0.15f, 0.025f}) {
        world.Step({s}, 0.125f);
        EXPECT_NEAR(s->lastFxIntensity, 2.0f * left, 1e-5f);
    }
    // The time left goes from 0.025 to -0.1. On this crossing the look is applied once more with
    // intensity 0, which puts the material back.
    world.Step({s}, 0.125f);
    EXPECT_EQ(s->lastFxIntensity, 0.0f); // the restoring call
    EXPECT_LT(s->hitFxTime, 0.0f);
    // A value no call would store. If it is still there after another step, nothing was applied.
    s->lastFxIntensity = -1.0f;
    world.Step({s}, 0.125f);
    EXPECT_EQ(s->lastFxIntensity, -1.0f); // no call until the next hit
    // A hit that takes no life shows nothing.
    s->SetImmortal(true);
    s->SetIndestructible(true);
    s->Hit(Hit(1, 50.0f));
    EXPECT_EQ(s->pendingDamageType, kDamageTypeNone);
}

// Adds the material side: the two damage materials in the registry, a source material and a copy
// of it that the spirit's looks may change.
struct SpiritLookTest : SpiritTest {
    SpiritLookTest()
    {
        InstallDirect3D9Platform();
        InstallGameMaterials();
        for (int i = 0; i < kEngineKindCount; ++i)
            if (std::string(kEngineKinds[i].typeName) == "SHADER")
                world.registry->CreateKind(kEngineKinds[i], GetEngineKindFactory(i));
        RESOURCEMANAGER* materials = world.registry->FindManager("SHADER");
        fusion = dynamic_cast<SHADERMASTER*>(materials->CreateAndAddMaster("fx/damage/fusion"));
        electric = dynamic_cast<SHADERMASTER*>(materials->CreateAndAddMaster("fx/damage/electric"));
        // The two differ in effect, speed and texture, so a test can tell from the copy which of
        // them supplied the look.
        for (SHADERMASTER* m : {fusion, electric}) {
            m->SetType(SHADERMASTER::TYPE_MULTILAYER);
            m->SetMultilayerEnvUVEffect(m == fusion ? 3 : 4);
            m->SetMultilayerEnvUVSpeed(VECTOR2(m == fusion ? 1.0f : 2.0f, 0.5f));
            m->SetMultilayerEnvUVScale(VECTOR2(4, 4));
            m->SetMultilayerEnvTexture(m == fusion ? "fusion_env" : "electric_env");
        }
        source = std::make_unique<SHADERBCMASTER>("skin", nullptr);
        source->SetType(SHADERMASTER::TYPE_MULTILAYER);
        source->SetBloomFactor(0.25f);
        source->SetMultilayerEnvUVEffect(1);
        source->SetMultilayerEnvUVSpeed(VECTOR2(0.1f, 0.2f));
        source->SetMultilayerEnvUVScale(VECTOR2(3, 5));
        source->SetMultilayerEnvTexture("skin_env");
        copy = std::make_unique<SHADERBCMASTER>("skin_variation_by_s", nullptr);
        copy->CopyFrom(source.get());
        // Set on the copy alone, after copying, so an aura length of 3 seen later cannot have come
        // from the values set on the source.
        copy->SetAuraLen(3.0f);
    }
    // The factories are global, so they are cleared for the tests that follow.
    ~SpiritLookTest() override { ClearEngineKindFactories(); }
    // The spirit gets plain pointers, and the two lists match by index. The fixture keeps
    // ownership.
    void Attach(SPIRIT* s)
    {
        s->materialCopies = {copy.get()};
        s->materialSources = {source.get()};
    }
    // Has to be called before the test ends. The materials belong to this class and are destroyed
    // before the base fixture's world, so the spirit would otherwise outlive what it points to.
    void Detach(SPIRIT* s)
    {
        s->materialCopies.clear();
        s->materialSources.clear();
    }
    SHADERMASTER* fusion = nullptr;
    SHADERMASTER* electric = nullptr;
    std::unique_ptr<SHADERBCMASTER> source;
    std::unique_ptr<SHADERBCMASTER> copy;
};

TEST_F(SpiritLookTest, ElectricAndFusionLooksAndTheExactRestore)
{
    SPIRIT* s = Spirit("s");
    Attach(s);
    s->damageFactors.factor[1] = 0.5f;
    s->damageFxType = 1;
    s->ApplyDamageFx(1.0f); // only puts the damage materials into use
    EXPECT_EQ(fusion->GetUseCount(), 1);
    EXPECT_EQ(electric->GetUseCount(), 1);
    EXPECT_EQ(copy->GetBloomFactor(), 0.25f);
    // The strength is x times the type's factor, with the factor held to at most 1. Bloom equals
    // that strength and the environment colour is twice it. For type 1 that is 1.0 * 0.5 = 0.5, so
    // a colour of 1.0 in the first component only. For type 2 the factor 3 counts as 1 and gives
    // 2.0 in all four.
    const struct {
        int32_t type;
        float x, factor;
        VECTOR4 env;
        float bloom;
        SHADERMASTER* look;
    } cases[] = {
        {1, 1.0f, 0.5f, VECTOR4(1.0f, 0, 0, 0), 0.5f, electric},
        {0, 0.5f, 1.0f, VECTOR4(1.0f, 1.0f, 1.0f, 1.0f), 0.5f, fusion},
        {2, 1.0f, 3.0f, VECTOR4(2.0f, 2.0f, 2.0f, 2.0f), 1.0f, fusion}, // the factor is clamped to 1
    };
    for (const auto& c : cases) {
        s->damageFxType = c.type;
        s->damageFactors.factor[c.type] = c.factor;
        s->ApplyDamageFx(c.x);
        EXPECT_EQ(copy->GetMultilayerEnvColor(), c.env) << c.type;
        EXPECT_FLOAT_EQ(copy->GetBloomFactor(), c.bloom) << c.type;
        // Type 1 takes its environment settings from the electric material, types 0 and 2 from
        // fusion.
        EXPECT_EQ(copy->GetMultilayerEnvUVEffect(), c.look->GetMultilayerEnvUVEffect());
        EXPECT_EQ(copy->GetMultilayerEnvUVSpeed(), c.look->GetMultilayerEnvUVSpeed());
        EXPECT_STREQ(copy->GetMultilayerEnvTexture(), c.look->GetMultilayerEnvTexture());
    }
    // Intensity 0 brings back the source's values exactly, including its scale of (3, 5) in place
    // of the (4, 4) both damage materials have. The checks use plain equality, so the values
    // cannot be the result of blending back.
    s->ApplyDamageFx(0.0f);
    EXPECT_EQ(copy->GetMultilayerEnvColor(), VECTOR4(1, 1, 1, 1));
    EXPECT_EQ(copy->GetBloomFactor(), 0.25f);
    EXPECT_EQ(copy->GetMultilayerEnvUVEffect(), 1);
    EXPECT_EQ(copy->GetMultilayerEnvUVSpeed(), VECTOR2(0.1f, 0.2f));
    EXPECT_EQ(copy->GetMultilayerEnvUVScale(), VECTOR2(3, 5));
    EXPECT_STREQ(copy->GetMultilayerEnvTexture(), "skin_env");
    Detach(s);
}

TEST_F(SpiritLookTest, LowLifeBlinksAndRisingRestoresTheAura)
{
    SPIRIT* s = Spirit("s");
    Attach(s);
    s->SetAIStrategy(AI_BEHAVIOR_TREE);
    s->shownNormally = true; // it was above the threshold before
    s->life = 0.5f * s->maxLife; // exactly at StartBlinkingAt
    // Steps of 0.125 s are exact in a float. Three leave 0.125 on the timer, and the fourth brings
    // it to 0, hides the aura and starts the timer again at 0.5.
    s->spiritBlinkTimer = 0.5f;
    for (int i = 0; i < 3; ++i)
        world.Step({s}, 0.125f);
    EXPECT_EQ(copy->GetAuraLen(), 3.0f); // the timer has not run out
    world.Step({s}, 0.125f);
    EXPECT_EQ(copy->GetAuraLen(), 0.0f);
    EXPECT_FALSE(s->shownNormally);
    EXPECT_FLOAT_EQ(s->spiritBlinkTimer, 0.5f);
    // Above the threshold the aura returns in the very next step, without waiting for the timer.
    s->life = 0.9f * s->maxLife;
    world.Step({s}, 0.125f);
    EXPECT_EQ(copy->GetAuraLen(), 3.0f);
    EXPECT_TRUE(s->shownNormally);
    Detach(s);
}

TEST_F(SpiritTest, ParalysisShakesInPlaceAndResumesExactly)
{
    const int32_t type = SPIRIT::s_actorTypeIndex;
    // The factory is swapped only while the spirit is created, so that the scene makes a
    // SLOTSPIRIT. It is put back at once because the table is global.
    auto saved = g_ActorTypes.factories[type];
    g_ActorTypes.factories[type] = [] { return static_cast<ACTOR*>(new SLOTSPIRIT()); };
    SPIRIT* s = Spirit("s");
    g_ActorTypes.factories[type] = saved;
    s->SetAIStrategy(AI_BEHAVIOR_TREE);
    s->SetResourcesPos(2, VECTOR3(0.5f, 1.5f, -0.25f));
    // Paralysed as a freeze debuff leaves it: the debuff update holds the speed factor at 0.
    DEBUFFMASTER freeze("freeze", nullptr);
    freeze.SetDebuffType(DEBUFF_PARALYZE);
    freeze.SetFreezeTime(10.0f);
    s->ApplyDebuff(&freeze, -1, kDt);
    s->UpdateDebuffs(0.2f);
    ASSERT_EQ(s->speedFactor, 0.0f);
    for (int i = 0; i < 30; ++i) {
        world.Step({s}, kDt);
        EXPECT_EQ(s->GetAnimSpeed(), 0.0f);
        EXPECT_EQ(s->movementStep, 0);
        EXPECT_TRUE(s->frozen);
        // The shake moves the model at most 0.04 to each side on x and z and leaves the height
        // alone. The bound holds over all 30 frames, so each offset starts from the resting
        // position and does not add to the last one.
        const VECTOR3 p = s->GetResourcesPosAt(2);
        EXPECT_LE(std::fabs(p.x - 0.5f), 0.04f + 1e-6f);
        EXPECT_LE(std::fabs(p.z + 0.25f), 0.04f + 1e-6f);
        EXPECT_EQ(p.y, 1.5f);
    }
    // Without the debuff one step is enough to run the animation again and put the model back
    // exactly where it was. The movement step goes from 0 to 1, so movement had stood still until
    // now.
    s->ClearDebuffs();
    world.Step({s}, kDt);
    EXPECT_EQ(s->GetAnimSpeed(), 1.0f);
    EXPECT_FALSE(s->frozen);
    EXPECT_EQ(s->GetResourcesPosAt(2), VECTOR3(0.5f, 1.5f, -0.25f));
    EXPECT_EQ(s->movementStep, 1);
}

TEST_F(SpiritTest, ACorpseGoesAfterTheFailSafeUnlessRegistered)
{
    SPIRIT* gone = Spirit("gone");
    SPIRIT* kept = Spirit("kept");
    kept->netId = SAFEID(1, 1, 3); // a registered network actor whose death keeps it registered
    kept->unregisterAtDeath = false;
    const SAFEID goneId = gone->id, keptId = kept->id;
    gone->Kill();
    kept->Kill();
    // Stepped inside a lock, as the scene's update does: a removal is queued to the unlock.
    auto frame = [&] {
        world.scene.Lock();
        for (const SAFEID& id : {goneId, keptId})
            if (ACTOR* a = world.scene.GetActor(id))
                a->Tick(0.125f, world.stamp += 1.0f);
        world.scene.Unlock();
    };
    // 79 steps of 0.125 s make 9.875 s, and the 80th reaches 10 s exactly. The step is a power of
    // two, so the sum has no rounding error that could move the end by a frame.
    for (int i = 0; i < 79; ++i)
        frame();
    ASSERT_NE(world.scene.GetActor(goneId), nullptr); // 9.875 s dead
    frame();
    EXPECT_EQ(world.scene.GetActor(goneId), nullptr);
    EXPECT_NE(world.scene.GetActor(keptId), nullptr);
    // Clears the made-up network id before the world is torn down.
    kept->netId = SAFEID();
}

// The six bytes of a position receipt, stamped.
NETMSG Receipt(std::vector<uint8_t>& bytes, const VECTOR3& p, float stamp)
{
    bytes.clear();
    for (int16_t v : PackPosition(p).s) {
        bytes.push_back(uint8_t(uint16_t(v) & 0xFF));
        bytes.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return NETMSG(bytes.data(), uint32_t(bytes.size()), stamp);
}

TEST_F(SpiritTest, PositionGoesAsFortyEightBitsAlwaysDirty)
{
    SPIRIT* s = Spirit("s");
    ASSERT_NE(s->positionVar, nullptr);
    // After the yaw, which OnCreate pushed at the head of the list.
    ASSERT_NE(s->yawVar, nullptr);
    // New variables go in at the head of the list, so the yaw comes before the position. The order
    // matters if both ends walk the list in step.
    EXPECT_EQ(s->netVars, static_cast<NETVARBASE*>(s->yawVar));
    EXPECT_EQ(s->netVars->next, static_cast<NETVARBASE*>(s->positionVar));
    // One unit is 0.02. The z of 655 gives 32750, close to the int16_t limit of 32767, which is
    // reached at 655.34.
    s->SetPos(VECTOR3(1.013f, -2.5f, 655.0f));
    NETMSG m;
    const uint32_t before = m.bitsUsed;
    s->positionVar->Write(m);
    EXPECT_EQ(m.bitsUsed - before, 48u);
    // Still dirty right after a write, so the position is due again whether or not it has changed.
    EXPECT_TRUE(s->positionVar->IsDirty());
    const PACKEDPOSITION p = s->positionVar->lastValue;
    EXPECT_EQ(p.s[0], 50);     // x: trunc(50.65)
    EXPECT_EQ(p.s[1], 32750);  // z
    EXPECT_EQ(p.s[2], -125);   // y
    // -0.019 / 0.02 is -0.95, which is cut to 0. Rounding down would give -1.
    EXPECT_EQ(PackPosition(VECTOR3(-0.019f, 0, 0)).s[0], 0); // toward zero
}

TEST_F(SpiritTest, AFarReceiptSnapsAndACutOrStaleOneChangesNothing)
{
    SPIRIT* s = Spirit("s");
    SPIRITPOSITIONVAR* v = s->positionVar;
    // More steps than the history holds, so the oldest entries have to give way. The spirit ends
    // at x = 1.3.
    for (int i = 0; i < 14; ++i) {
        s->SetPos(VECTOR3(float(i) * 0.1f, 0, 0));
        v->Step(float(i));
    }
    EXPECT_EQ(v->history.size(), 10u); // never more than 10
    std::vector<uint8_t> bytes;
    // From 1.3 to 10 is too far to glide, so the spirit jumps there and the history, which belongs
    // to the old path, is emptied.
    NETMSG far = Receipt(bytes, VECTOR3(10, 0, 0), 20.0f);
    v->Read(far);
    EXPECT_FLOAT_EQ(s->GetPos().x, 10.0f);
    EXPECT_TRUE(v->history.empty());
    EXPECT_FALSE(v->converging);
    EXPECT_EQ(v->lastTime, 20.0f);
    // The stamp equals the last one accepted. Only a newer receipt counts, so neither the time nor
    // the value changes.
    NETMSG stale = Receipt(bytes, VECTOR3(11, 0, 0), 20.0f);
    v->Read(stale);
    EXPECT_EQ(v->lastTime, 20.0f);
    EXPECT_EQ(v->lastValue, PackPosition(VECTOR3(10, 0, 0)));
    // Every length short of the six bytes, from none to five. The stamp of 30 is newer, so only
    // the missing bytes can be the reason for refusal. A partial read must not leave its time
    // behind either, or later receipts would be judged against it.
    for (size_t cut = 0; cut < 6; ++cut) {
        Receipt(bytes, VECTOR3(9, 0, 0), 30.0f);
        NETMSG part(bytes.data(), uint32_t(cut), 30.0f);
        v->Read(part);
        EXPECT_EQ(v->lastTime, 20.0f) << cut;
    }
    // A close one converges instead of snapping.
    NETMSG close = Receipt(bytes, VECTOR3(12, 0, 0), 31.0f);
    v->Read(close);
    EXPECT_TRUE(v->converging);
    // Reading only sets the goal, here 2 units away. The spirit moves when Step is called.
    EXPECT_FLOAT_EQ(s->GetPos().x, 10.0f);
}

TEST_F(SpiritTest, ConvergenceEqualsTheNumPyModelFrameByFrame)
{
    // The drift is what the spirit's own movement adds between two frames. In the last case it
    // pushes outward at 0.3 a frame, from 654.9 towards the packed limit of 655.34.
    const struct {
        VECTOR3 start, target, drift;
    } cases[] = {
        {VECTOR3(1, 0, 1), VECTOR3(3, 0, 2), VECTOR3(0.05f, 0, 0.03f)},
        {VECTOR3(-4.37f, 1.21f, 7.9f), VECTOR3(-2.0f, 0.5f, 5.0f), VECTOR3(0, 0, 0)},
        {VECTOR3(654.9f, 0, -654.9f), VECTOR3(652.0f, 0, -651.0f), VECTOR3(0.3f, 0, -0.3f)}, // held at the range ends
    };
    for (const auto& c : cases) {
        SPIRIT* s = Spirit("s");
        SPIRITPOSITIONVAR* v = s->positionVar;
        s->SetPos(c.start);
        std::vector<uint8_t> bytes;
        NETMSG m = Receipt(bytes, c.target, 1.0f);
        v->Read(m);
        ASSERT_TRUE(v->converging);
        std::ostringstream args;
        args << "/usr/bin/python3 " << VOSSIK_SOURCE_DIR << "/tests/game/spirit_position_oracle.py converge";
        // The script gets start, target and drift as x, y and z each, then the number of frames.
        for (const VECTOR3& w : {c.start, c.target, c.drift})
            args << ' ' << w.x << ' ' << w.y << ' ' << w.z;
        args << " 40";
        const testshell::SHELLRESULT r = testshell::Run(args.str());
        ASSERT_EQ(r.code, 0);
        std::istringstream in(r.out);
        for (int frame = 0; frame < 40; ++frame) {
            // The model prints the packed order, x, z and y, so the height is read last.
            int x = 0, z = 0, y = 0;
            ASSERT_TRUE(in >> x >> z >> y);
            v->Step(0.0f);
            // The owner stands exactly on the unpacked step the model computed.
            ASSERT_EQ(s->GetPos(), VECTOR3(float(x) * 0.02f, float(y) * 0.02f, float(z) * 0.02f)) << frame;
            // Added after the comparison, so the next Step starts from the moved position, as the
            // model does with the same drift.
            s->SetPos(s->GetPos() + c.drift);
        }
        world.scene.RemoveActor(s);
    }
}

} // namespace
} // namespace vossik_test
