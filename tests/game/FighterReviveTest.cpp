// The health ring against a NumPy reference, and reviving: who saves, the press timing of the
// revive time, the reward and the revival, cancelling, the display's reports and the time byte.
#include "FighterWorld.h"

#include "../ShellCommand.h"
#include "game/common/GameProfiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vossik_test {
namespace {

// Tests the health ring and the revive flow on fighters built by FIGHTERWORLD. The ring tests
// replay a run of frames, compare it with an external Python reference, then check the decal's
// tint and the cases that hide the ring. The revive tests place mates around a downed fighter in
// slot 3, let FindSavior or a DEATH frame pair it with one, and drive StepBeingRevived by hand.
// Pairing changes both fighters, one to REVIVEMATE and the other to BEINGREVIVED, so a mate has to
// be put back to IDLE before it can be searched for again.
constexpr float kDt = 0.05f;

// Copies the float's 32 bits through memcpy, since reading it through a uint32_t pointer would be
// undefined behaviour. As an integer the value passes through text without loss.
uint32_t Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Hexadecimal notation writes the float exactly. 0.8f has no exact binary form, so a short decimal
// could hand the reference a slightly different input.
std::string Hex(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", double(v));
    return text;
}

struct FighterRevive : ::testing::Test, FIGHTERWORLD {
    // A reach of 3.0 and a revive time of 3.0 are the numbers the tests below count from. The two
    // scripts have different names so that the recorder shows which one ran, for whom and in what
    // order.
    FighterRevive()
    {
        config->SetReviveDistance(3.0f);
        config->SetReviveTime(3.0f);
        config->SetHumanReviveBonus(250.0f);
        config->SetOnHumanRevive(Script("bonus"));
        templ->SetOnRevive(Script("up"));
    }
    // A Player0 fighter in the slot at x on the ground line, idle.
    FIGHTER* Mate(const char* name, int32_t slot, float x)
    {
        // The search for a saviour depends on team, position, action state and slot, so a mate
        // gets all four here before a test looks for one.
        FIGHTER* f = Fighter(name);
        f->SetTeam(TEAM_PLAYER0);
        f->SetPos(VECTOR3(x, 0.0f, 0.0f));
        f->SetFighterActionState(FS_IDLE, false);
        Seat(f, slot);
        return f;
    }
    // The downed fighter in slot 3 at the origin.
    FIGHTER* Downed()
    {
        // Slot 3 leaves slots 0 to 2 for possible saviours, and the origin makes a mate's x its
        // distance.
        FIGHTER* f = Mate("downed", 3, 0.0f);
        f->Kill();
        return f;
    }
};

TEST_F(FighterRevive, HealthRingFollowsTheReference)
{
    templ->SetHRMinColor(60);
    templ->SetHRMinScale(0.8f);
    templ->SetHRMaxScale(1.7f);
    templ->SetHRHitScaleFactor(3.0f);
    templ->SetHRFreqFactor(12.0f);
    FIGHTER* f = Fighter("f");
    f->SetFighterTemplate(LITESTRING("hero"));
    f->life = 30.0f;
    // The first line repeats the settings made above, then life, full life and the time step. A
    // setting changed in only one of the two places makes the comparison fail.
    std::ostringstream in;
    in << Hex(60.0f) << ' ' << Hex(0.8f) << ' ' << Hex(1.7f) << ' ' << Hex(3.0f) << ' ' << Hex(12.0f) << ' ' << Hex(30.0f)
       << ' ' << Hex(100.0f) << ' ' << Hex(kDt) << '\n';
    std::vector<std::string> got;
    for (int n = 0; n < 100; ++n) {
        const bool hit = n == 20 || n == 70;
        // The hit comes before the update of the same frame, and the reference gets its flag on
        // that frame's line, so both sides start the pulse in the same step.
        if (hit) {
            HITRECEIVEDINFO info;
            f->OnHitReceived(VECTOR3(), VECTOR3(), VECTOR3(), 0.0f, 1.0f, info);
        }
        in << (hit ? 1 : 0) << '\n';
        f->UpdateHealthRing(kDt);
        // One row per frame: the bits of the value, the bits of the scale, then the grey level as
        // a plain integer.
        got.push_back(std::to_string(Bits(f->ringValue)) + ' ' + std::to_string(Bits(f->ringScale)) + ' ' +
                      std::to_string(f->ringGrey));
        EXPECT_EQ(f->GetResourcesScaleAt(FIGHTER::kHealthRingSlot), VECTOR3(f->ringScale, f->ringScale, f->ringScale));
        EXPECT_EQ(f->GetResourcesOpacity(FIGHTER::kHealthRingSlot), 1.0f);
    }
    const std::string path = dir + "ring.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path) << in.str();
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/health_ring_oracle.py " + path);
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    std::vector<std::string> expected;
    for (std::string line; std::getline(out, line);)
        expected.push_back(line);
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(expected.size(), got.size());
    bool pulsed = false;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        uint32_t gv, gs, ev, es;
        int gg, eg;
        std::istringstream(got[i]) >> gv >> gs >> gg;
        std::istringstream(expected[i]) >> ev >> es >> eg;
        float a, b;
        std::memcpy(&a, &gv, 4);
        std::memcpy(&b, &ev, 4);
        EXPECT_NEAR(a, b, 1e-5f);
        std::memcpy(&a, &gs, 4);
        std::memcpy(&b, &es, 4);
        EXPECT_NEAR(a, b, 1e-5f);
        EXPECT_EQ(gg, eg);
        // By now b holds the reference's scale, no longer its value, so this notes whether the
        // reference itself went above the 1.7 maximum.
        pulsed = pulsed || b > 1.7f;
    }
    // The hit pulse grows the ring past its largest resting size.
    EXPECT_TRUE(pulsed);

    // Full life: v = 1, the largest scale, white, no pulsing.
    f->life = 100.0f;
    for (int n = 0; n < 20; ++n) {
        f->UpdateHealthRing(kDt);
        EXPECT_EQ(f->ringValue, 1.0f);
        EXPECT_EQ(f->ringScale, 1.7f);
        EXPECT_EQ(f->ringGrey, 255);
    }
    // The slot holds no decal: reported once.
    const auto reports = errors.Take();
    // 120 updates have run by now, 100 against the reference and 20 at full life, yet the message
    // may appear only once.
    EXPECT_EQ(std::count(reports.begin(), reports.end(),
                         "FIGHTER::UpdateHealthRing> Couldn't get health decal to obtain its shader"),
              1);
}

// With a decal in the ring's slot, its material takes the grey level.
TEST_F(FighterRevive, HealthRingTintsItsDecalsMaterial)
{
    SHADERMASTER* material = dynamic_cast<SHADERMASTER*>(shaders->CreateAndAddMaster("ring"));
    ASSERT_NE(material, nullptr);
    decals->CreateAndAddMaster("ring");
    FIGHTER* f = Fighter("f");
    f->SetResources(FIGHTER::kHealthRingSlot, LITESTRING("DECL:ring"));
    // Drops whatever the setup reported, so the check for no errors at the end covers only the
    // updates.
    errors.Take();
    f->life = 40.0f;
    for (int n = 0; n < 5; ++n)
        f->UpdateHealthRing(kDt);
    EXPECT_EQ(f->ringShader, material);
    EXPECT_LT(f->ringGrey, 255);
    EXPECT_EQ(material->GetDiffuseColor(), RGB(f->ringGrey, f->ringGrey, f->ringGrey));
    f->life = 100.0f;
    f->UpdateHealthRing(kDt);
    EXPECT_EQ(material->GetDiffuseColor(), RGB(255, 255, 255));
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(FighterRevive, HealthRingHidesForAIDeadAndVehicleFighters)
{
    for (int kind = 0; kind < 3; ++kind) {
        FIGHTER* f = Fighter(("f" + std::to_string(kind)).c_str());
        // The ring is first shown at full opacity, so the 0 below proves that the condition hid
        // it. Each pass uses a new fighter, so the conditions don't add up.
        f->UpdateHealthRing(kDt);
        ASSERT_EQ(f->GetResourcesOpacity(FIGHTER::kHealthRingSlot), 1.0f);
        if (kind == 0)
            f->SetAIControlled(true);
        else if (kind == 1)
            f->alive = false;
        else
            f->vehicleMode = true;
        f->UpdateHealthRing(kDt);
        EXPECT_EQ(f->GetResourcesOpacity(FIGHTER::kHealthRingSlot), 0.0f) << kind;
    }
}

TEST_F(FighterRevive, TheFirstIdleMateInReachByLowerSlotSaves)
{
    // Both mates are within the reach of 3.0. The farther one sits in the lower slot, so choosing
    // by distance would pick the wrong fighter.
    FIGHTER* far = Mate("far", 0, 2.0f);
    FIGHTER* near = Mate("near", 1, 1.0f);
    FIGHTER* downed = Downed();
    EXPECT_TRUE(downed->FindSavior());
    EXPECT_EQ(downed->GetMate(), far);
    EXPECT_EQ(far->GetFighterActionState(), FS_REVIVEMATE);
    EXPECT_TRUE(far->isSaviour);
    EXPECT_EQ(near->GetFighterActionState(), FS_IDLE);
    // The saviour leaving REVIVEMATE stops being one.
    far->SetFighterActionState(FS_IDLE, false);
    EXPECT_FALSE(far->isSaviour);
}

TEST_F(FighterRevive, AimingRunningOrOtherTeamsNeverSaveAndReachIsInclusive)
{
    // All three stand 1.0 away, well within reach, so only aiming, running or the team can rule
    // them out.
    FIGHTER* aiming = Mate("aiming", 0, 1.0f);
    FIGHTER* running = Mate("running", 1, 1.0f);
    FIGHTER* other = Mate("other", 2, 1.0f);
    aiming->aimTimer = 0.5f;
    running->SetFighterActionState(FS_RUN, false);
    other->SetTeam(TEAM_PLAYER1);
    FIGHTER* downed = Downed();
    EXPECT_FALSE(downed->FindSavior());
    EXPECT_EQ(downed->GetMate(), nullptr);

    // Exactly at the revive distance counts; a little beyond does not.
    other->SetTeam(TEAM_PLAYER0);
    other->SetPos(VECTOR3(3.0f, 0.0f, 0.0f));
    EXPECT_TRUE(downed->FindSavior());
    EXPECT_EQ(downed->GetMate(), other);
    // The successful search put this mate into REVIVEMATE. Without the return to IDLE, the next
    // search could fail because of its state and prove nothing about distance.
    other->SetFighterActionState(FS_IDLE, false);
    other->SetPos(VECTOR3(3.001f, 0.0f, 0.0f));
    EXPECT_FALSE(downed->FindSavior());
}

TEST_F(FighterRevive, PressesRunTheTimeDownPausesHoldItLongPausesUndoIt)
{
    FIGHTER* saviour = Mate("saviour", 0, 1.0f);
    FIGHTER* downed = Downed();
    Frame(downed, kDt); // DEATH finds the saviour
    ASSERT_EQ(downed->GetFighterActionState(), FS_BEINGREVIVED);
    ASSERT_EQ(saviour->GetFighterActionState(), FS_REVIVEMATE);
    EXPECT_EQ(downed->reviveTotal, 3.0f);
    EXPECT_EQ(downed->reviveTimeLeft, 3.0f);

    // The clock is set by hand because the time since the last press decides each step. 0.05 s
    // after it the step counts down, 3.0 - 0.5 = 2.5; after 0.3 s the time holds; after 0.7 s the
    // step is added back, 2.5 + 0.25 = 2.75.
    kernel.gameTime = 10.0f;
    saviour->NoteUsePress();
    kernel.gameTime = 10.05f;
    downed->StepBeingRevived(0.5f);
    EXPECT_EQ(downed->reviveTimeLeft, 2.5f);
    kernel.gameTime = 10.3f;
    downed->StepBeingRevived(0.5f);
    EXPECT_EQ(downed->reviveTimeLeft, 2.5f);
    kernel.gameTime = 10.7f;
    downed->StepBeingRevived(0.25f);
    EXPECT_EQ(downed->reviveTimeLeft, 2.75f);
    // 2.75 + 1.0 would be 3.75, but the time left stops at reviveTotal, 3.0.
    downed->StepBeingRevived(1.0f);
    EXPECT_EQ(downed->reviveTimeLeft, 3.0f);

    // Walking off cancels: the saviour idles, the downed fighter falls back into DEATH.
    saviour->SetPos(VECTOR3(5.0f, 0.0f, 0.0f));
    downed->StepBeingRevived(kDt);
    EXPECT_EQ(saviour->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(downed->GetFighterActionState(), FS_DEATH);
    EXPECT_EQ(downed->GetMate(), nullptr);
}

// Counts the revives each profile slot is told of.
struct REVIVECOUNTS : GAMEPROFILES {
    // Only CountRevive keeps anything. The rest give fixed answers: every slot exists and is
    // local, none has a record, and reads and writes report failure.
    bool Exists(int32_t) const override { return true; }
    bool IsRemote(int32_t) const override { return false; }
    PROFILERECORD* Record(int32_t) override { return nullptr; }
    bool Write(int32_t) override { return false; }
    bool Read(int32_t) override { return false; }
    int32_t ReadState(int32_t) const override { return 0; }
    int32_t WriteState(int32_t) const override { return 0; }
    int32_t CheckAchievement(int32_t, int32_t) const override { return 0; }
    bool WinAchievement(int32_t, ACHIEVEMENT) override { return false; }
    bool GetLevelStats(int32_t, int32_t, float[STATS_COUNT]) const override { return false; }
    std::u16string Name(int32_t) const override { return {}; }
    void SetVolumes(int32_t, float, float) override {}
    void CountRevive(int32_t slot) override { slots.push_back(slot); }
    bool InNetworkSession() const override { return false; }
    std::u16string PeerProfileName(int32_t) const override { return {}; }
    std::vector<int32_t> slots;
};

TEST_F(FighterRevive, AtZeroTheSaviourScoresAndTheFighterStandsUp)
{
    REVIVECOUNTS profiles;
    SetGameProfiles(&profiles);
    // Clears the global pointer even when an ASSERT leaves the test early. Declared after
    // profiles, it is destroyed first, so the pointer never outlives the object.
    struct UNINSTALL {
        ~UNINSTALL() { SetGameProfiles(nullptr); }
    } uninstall;
    FIGHTER* saviour = Mate("saviour", 1, 1.0f);
    saviour->SetAIControlled(true); // the AI needs no presses
    FIGHTER* downed = Downed();
    ASSERT_FALSE(downed->alive);
    Frame(downed, kDt);
    ASSERT_EQ(downed->GetFighterActionState(), FS_BEINGREVIVED);
    // Scripts and animations recorded so far are dropped, so the checks below see only what the
    // revival itself causes.
    recorder->runs.clear();
    Plays(downed);
    downed->StepBeingRevived(1.0f);
    EXPECT_EQ(downed->reviveTimeLeft, 2.0f);
    EXPECT_TRUE(downed->alive == false);
    // Only 2.0 is left, so a step of 2.5 overshoots. The time ends at exactly 0 instead of -0.5,
    // and the revival happens within this same step.
    downed->StepBeingRevived(2.5f);
    EXPECT_EQ(downed->reviveTimeLeft, 0.0f);
    EXPECT_TRUE(downed->alive);
    EXPECT_EQ(downed->life, 100.0f);
    EXPECT_EQ(downed->GetFighterActionState(), FS_IDLE);
    EXPECT_EQ(downed->GetMate(), nullptr);
    EXPECT_EQ(saviour->GetFighterActionState(), FS_IDLE);
    // The bonus of 250 goes to slot 1, the saviour's seat, even though the saviour is AI
    // controlled.
    EXPECT_EQ(game.slots[1].stats[STATS_SCORE], 250.0f);
    EXPECT_EQ(profiles.slots, std::vector<int32_t>{1}) << "the saviour's profile counts the revive";
    // The order matters: the config's script runs first for the saviour, then the template's
    // script for the revived fighter.
    EXPECT_EQ(recorder->runs, (std::vector<std::string>{"bonus@saviour", "up@downed"}));
    // StandUp once, unblended.
    int standUps = 0;
    for (const std::string& p : Plays(downed))
        standUps += p.find("(StandUp,") != std::string::npos;
    EXPECT_EQ(standUps, 1);
}

TEST_F(FighterRevive, TheDisplayReportsWhatItLacksAndTheTimeByteTruncates)
{
    FIGHTER* f = Fighter("f");
    config->SetReviveGroup(LITESTRING(""));
    errors.Take();
    f->DisplayReviveUI();
    EXPECT_EQ(errors.Take(), std::vector<std::string>{
                                 "FIGHTER::DisplayReviveUI> There is no ReviveGroup defined in the GAMECONFIG"});
    // With a group named, the call gets past the first check and fails at the next one, with its
    // own message and the handle left unset.
    config->SetReviveGroup(LITESTRING("hud/revive"));
    f->DisplayReviveUI(); // no user interface to add it to
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"FIGHTER::DisplayReviveUI> Could not create the iteractive helper group"});
    EXPECT_FALSE(f->reviveGroup.IsSet());

    // Half of the time left gives 1.5 / 3.0 * 255 = 127.5, which is cut to 127; rounding would
    // give 128. The ends map to exactly 255 and 0.
    f->reviveTotal = 3.0f;
    f->reviveTimeLeft = 1.5f;
    EXPECT_EQ(f->ReviveTimeByte(), 127);
    f->reviveTimeLeft = 3.0f;
    EXPECT_EQ(f->ReviveTimeByte(), 255);
    f->reviveTimeLeft = 0.0f;
    EXPECT_EQ(f->ReviveTimeByte(), 0);
}

} // namespace
} // namespace vossik_test
