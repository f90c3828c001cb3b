// The game actors' replicated variables: the packed forms against Python struct and NumPy
// float32, the interpolated position history against a NumPy int16 replica, the send rules of
// each variable, the late queues, vehicle-relative positions, and a player character's full
// update on a loopback session against the Python packer.
#include "../ShellCommand.h"
#include "ActorNetWorld.h"

#include "game/characters/Shooter.h"
#include "game/destructibles/GameNetVar.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

using namespace vossik_test;

namespace {

std::string Bits(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    char text[12];
    std::snprintf(text, sizeof text, "%08x", b);
    return text;
}

// Writes each 16-bit value low byte first, as it lies in a little-endian message: 61 becomes 3d00
// and -61 becomes c3ff. The cast to uint16_t keeps the sign extension of negative values out of
// the shifted byte.
std::string Hex(const PACKEDPOSITION& p)
{
    std::string out;
    char text[8];
    for (int16_t s : p.s) {
        std::snprintf(text, sizeof text, "%02x%02x", unsigned(uint16_t(s) & 0xFF), unsigned(uint16_t(s) >> 8));
        out += text;
    }
    return out;
}

// Hands the input to the script through a file named after the mode. The stream is a temporary, so
// the file is flushed and closed before the script starts.
testshell::SHELLRESULT Oracle(const std::string& mode, const std::string& input)
{
    const std::string path = ::testing::TempDir() + "netvar_" + mode + ".txt";
    std::ofstream(path) << input;
    return testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/netvar_oracle.py " + mode + " " + path);
}

// ---- Packed forms ---------------------------------------------------------------------------

TEST(GameNetVarPack, PositionsEqualStructPackOfTruncatedFloat32AndHoldAtTheRangeEnds)
{
    // One step is 0.02 units and the remainder is cut toward zero: 1.239 / 0.02 = 61.95 gives 61,
    // and -1.239 gives -61. The stored order is x, z, y, so the height of 2.0 appears last as 100.
    // Unpacking 61 yields 1.22, which means up to one step is lost.
    const PACKEDPOSITION p = PackPosition(VECTOR3(1.239f, 2.0f, -1.239f));
    EXPECT_EQ(p.s[0], 61);
    EXPECT_EQ(p.s[1], -61);
    EXPECT_EQ(p.s[2], 100);
    EXPECT_EQ(Hex(p), "3d00c3ff6400");
    const VECTOR3 u = UnpackPosition(p);
    EXPECT_FLOAT_EQ(u.x, 1.22f);
    EXPECT_FLOAT_EQ(u.y, 2.0f);
    EXPECT_FLOAT_EQ(u.z, -1.22f);

    std::mt19937 rng(1234);
    // The range stays just inside what 16 bits hold at 0.02 a step, 32767 * 0.02 = 655.34. The
    // values at and beyond the ends are added by hand below.
    std::uniform_real_distribution<float> coord(-655.0f, 655.0f);
    std::vector<VECTOR3> cases;
    for (int i = 0; i < 10000; ++i)
        cases.emplace_back(coord(rng), coord(rng), coord(rng));
    // Beyond the format the coordinate is held at the end, never wrapped to the far side.
    cases.emplace_back(655.34f, -655.36f, 655.35f);
    cases.emplace_back(700.0f, -700.0f, 1e30f);
    // Magnitudes below one step, which must become 0 from either side; rounding down instead of
    // cutting would turn -0.019 into -1.
    cases.emplace_back(-0.019f, 0.019f, -1e-30f);
    std::ostringstream in;
    for (const VECTOR3& v : cases)
        in << Bits(v.x) << ' ' << Bits(v.y) << ' ' << Bits(v.z) << '\n';
    const testshell::SHELLRESULT r = Oracle("positions", in.str());
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    std::string line;
    for (const VECTOR3& v : cases) {
        ASSERT_TRUE(std::getline(out, line));
        ASSERT_EQ(Hex(PackPosition(v)), line) << v.x << ' ' << v.y << ' ' << v.z;
    }
    EXPECT_EQ(PackPosition(VECTOR3(700.0f, -700.0f, 0.0f)).s[0], 32767);
    EXPECT_EQ(PackPosition(VECTOR3(700.0f, -700.0f, 0.0f)).s[2], -32768);
    // NaN has no place in the range and is packed as 0.
    EXPECT_EQ(PackPosition(VECTOR3(std::nanf(""), 0.0f, 0.0f)).s[0], 0);
}

TEST(GameNetVarPack, YawAndLifeBytes)
{
    struct YAW {
        float degrees;
        uint8_t byte;
    };
    // A turn is spread over 255 steps and cut: -90 is first taken as 270, and 270 * 255 / 360 =
    // 191.25 gives 191. Both 180 and -180 give 127.5, hence 127.
    for (const YAW& c : {YAW{-90.0f, 191}, YAW{359.99f, 254}, YAW{0.0f, 0}, YAW{180.0f, 127}, YAW{-180.0f, 127},
                         YAW{90.0f, 63}})
        EXPECT_EQ(PackYaw(c.degrees), c.byte) << c.degrees;
    // 191 * 360 / 255 = 269.647, so a yaw sent as -90 comes back as a positive angle a little
    // short of 270.
    EXPECT_NEAR(UnpackYaw(191), 269.647f, 1e-3f);
    EXPECT_EQ(PackYaw(std::nanf("")), 0);

    struct LIFE {
        const char* what;
        float life, max, speed;
        uint8_t b0, b1;
    };
    // Life is sent as a share of the maximum and speed as a factor, each over 255 and held between
    // 0 and 255: 40 of 80 gives 127.5, cut to 127. A maximum of 0 gives 0 rather than a division
    // by zero.
    for (const LIFE& c : {LIFE{"full, unslowed", 80, 80, 1.0f, 255, 255}, LIFE{"half", 40, 80, 0.5f, 127, 127},
                          LIFE{"paralysed", 80, 80, 0.0f, 255, 0}, LIFE{"above max (SetLife allows it)", 120, 80, 1.0f, 255, 255},
                          LIFE{"max life 0", 5, 0, 1.0f, 0, 255}, LIFE{"negative life", -3, 80, 1.0f, 0, 255},
                          LIFE{"speed above 1", 80, 80, 2.5f, 255, 255}, LIFE{"NaN speed", 80, 80, std::nanf(""), 255, 0}}) {
        const LIFESPEED p = PackLifeSpeed(c.life, c.max, c.speed);
        EXPECT_EQ(p.life, c.b0) << c.what;
        EXPECT_EQ(p.speed, c.b1) << c.what;
    }
    EXPECT_NEAR(UnpackSpeed(127), 0.498f, 1e-3f);
    EXPECT_FLOAT_EQ(UnpackLife(255, 80.0f), 80.0f);
    // Heading and run state share one byte: 5 * 4 + 2 = 22.
    EXPECT_EQ(PackHeadingRun(5, 2), 22);
}

// ---- Variables --------------------------------------------------------------------------------

// A replicated actor standing in for a player character: the destructible's life variable, then
// position and heading at construction and the yaw at creation, as the character makes them.
struct STANDIN : DESTRUCTIBLE {
    VSK_ACTOR_TYPE(DESTRUCTIBLE)
    STANDIN()
    {
        CreateCharacterNetVars(*this, *this, late, vars);
        // The yaw variable made in OnCreate works through this owner, so actor and state are
        // filled in beforehand.
        yawOwner.actor = this;
        yawOwner.state = &late;
    }
    void OnCreate() override
    {
        DESTRUCTIBLE::OnCreate();
        // Comes after the base class's OnCreate and after the variables of the constructor, which
        // puts the yaw at the head of the list.
        CreateCharacterYawNetVar(*this, yawOwner, vars);
    }
    LATENETSTATE late;
    CHARACTERNETVARS vars;
    FIGHTERANGOWNER yawOwner;
};

struct GameNetVar : ::testing::Test, ACTORNETWORLD {
    GameNetVar()
    {
        w.Load("DESTRUCTIBLE", DESTRUCTIBLEWORLD::Object("DESTRUCTIBLEMASTER", "body", DESTRUCTIBLEWORLD::P("Life", "80")));
        // The type slot and index are global and may belong to another type, so they are kept here
        // and put back by the destructor.
        savedFactory = g_ActorTypes.factories[kType];
        savedIndex = STANDIN::s_actorTypeIndex;
        g_ActorTypes.factories[kType] = [] { return static_cast<ACTOR*>(new STANDIN()); };
        // Has to be set before MakePair, since both the owner and the copy are created through
        // this type number.
        STANDIN::s_actorTypeIndex = kType;
        pair = MakePair<STANDIN>("body", "body");
        w.errors.Take();
    }
    ~GameNetVar() override
    {
        // The actors are deleted with their own peer selected, and before the factory and type
        // index are put back.
        for (int i = 0; i < 2; ++i) {
            s.Use(i);
            s.side[i].scene.DeleteAllActors();
        }
        g_ActorTypes.factories[kType] = savedFactory;
        STANDIN::s_actorTypeIndex = savedIndex;
    }
    static constexpr int32_t kType = 11;
    ACTOR* (*savedFactory)() = nullptr;
    int32_t savedIndex = -1;
    std::array<STANDIN*, 2> pair{};
};

TEST_F(GameNetVar, ACharactersFullUpdateIsYawHeadingPositionLifeIn84Bits)
{
    STANDIN* host = pair[0];
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->IsRegistered());
    // List order: the reverse of creation.
    EXPECT_EQ(host->netVars, static_cast<NETVARBASE*>(host->vars.yaw));
    EXPECT_EQ(host->netVars->next, static_cast<NETVARBASE*>(host->vars.headingRun));
    EXPECT_EQ(host->netVars->next->next, static_cast<NETVARBASE*>(host->vars.position));
    EXPECT_EQ(host->netVars->next->next->next, static_cast<NETVARBASE*>(host->lifeVar));
    host->SetPos(VECTOR3(1.239f, 2.0f, -1.239f));
    host->SetAng(QUATERNION::FromAngles(-90.0f, 0.0f, 0.0f));
    host->late.heading = 5;
    host->late.runState = 2;
    host->life = 40.0f;
    host->speedFactor = 0.0f;
    // Nothing has been written yet, so there is no earlier value to compare with.
    EXPECT_TRUE(host->vars.position->IsDirty()); // the first always sends
    NETMSG m(NMT_ACTOR_NOTIFY);
    const uint32_t head = m.bitsUsed;
    ASSERT_TRUE(host->PackNetVars(m));
    // Yaw 8, heading and run state 8, position 48, life and speed 16 make 80 bits, and one flag
    // bit before each of the four variables makes 84.
    EXPECT_EQ(m.bitsUsed - head, 84u);
    const std::vector<uint8_t> bytes(m.Data(), m.Data() + m.ByteCount());
    // The message also holds what was written before head was taken, so the expected bytes start
    // with one more byte than the 84 bits cover. Zero speed shows as the last byte, next to 127
    // for half life.
    EXPECT_EQ(bytes, PythonPack("u8 4;b 1;u8 191;b 1;u8 22;b 1;bits 48 3d00c3ff6400;b 1;u8 127;u8 0"));
    // Packing marks the variables as sent; without that the same values would go out again with
    // every update.
    EXPECT_FALSE(host->vars.position->IsDirty());
    EXPECT_FALSE(host->lifeVar->IsDirty());
}

TEST_F(GameNetVar, ThePositionSendsOnlyBeyondATenthOfAUnit)
{
    STANDIN* host = pair[0];
    POSITIONNETVAR* v = host->vars.position;
    host->SetPos(VECTOR3(10.0f, 0.0f, 10.0f));
    NETMSG m;
    // Write remembers the position sent, and the checks below measure from it.
    v->Write(m);
    host->SetPos(VECTOR3(10.05f, 0.0f, 10.0f));
    EXPECT_FALSE(v->IsDirty());
    host->SetPos(VECTOR3(10.2f, 0.0f, 10.0f));
    EXPECT_TRUE(v->IsDirty());
    // Back at the sent position the variable is clean again: the comparison is with the last value
    // written, not with the last one seen.
    host->SetPos(VECTOR3(10.0f, 0.0f, 10.0f));
    EXPECT_FALSE(v->IsDirty());
    v->Apply(); // forces the next send
    EXPECT_TRUE(v->IsDirty());
    // The others send on any change of a bit.
    NETMSG n;
    host->life = 40.0f;
    host->lifeVar->Write(n);
    // One step is about 0.314 life. 39.9 still packs to 127 like 40, while 38.9 packs to 123 and
    // so has to be sent.
    host->life -= 0.1f; // below one step of 80/255
    EXPECT_FALSE(host->lifeVar->IsDirty());
    host->life -= 1.0f;
    EXPECT_TRUE(host->lifeVar->IsDirty());
}

TEST_F(GameNetVar, TheCopyShowsThePositionLateAndInterpolatedAsTheNumPyReplica)
{
    STANDIN* copy = pair[1];
    LinearInterpolator_SP& h = copy->vars.position->policy;
    EXPECT_FLOAT_EQ(h.maxGap, 0.45f);
    EXPECT_FLOAT_EQ(h.snapDistance, 3.0f);
    // Fixed seeds keep the walk the same from run to run, so a mismatch can be reproduced.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> step(-0.4f, 0.4f);
    std::uniform_real_distribution<float> gap(0.02f, 0.12f);
    std::ostringstream in;
    std::vector<std::string> shown;
    VECTOR3 p(5.0f, 1.0f, -3.0f);
    float t = 100.0f;
    auto show = [&] {
        // The shown position is packed again before it is kept, so both sides compare whole
        // numbers and not floats.
        const PACKEDPOSITION c = PackPosition(copy->GetPos());
        shown.push_back(std::to_string(c.s[0]) + " " + std::to_string(c.s[1]) + " " + std::to_string(c.s[2]));
    };
    for (int i = 0; i < 600; ++i) {
        // Now and then a long silence (restart from where it stands) or a far jump (snap).
        float dt = gap(rng);
        // 0.6 s is more than maxGap, 0.45 s, so this sample takes the restart path.
        if (i % 97 == 50)
            dt = 0.6f;
        p = p + VECTOR3(step(rng), step(rng) * 0.1f, step(rng));
        // 4 units exceed snapDistance, 3, so this sample takes the jump path.
        if (i % 131 == 70)
            p = p + VECTOR3(4.0f, 0.0f, 0.0f);
        t += dt;
        const PACKEDPOSITION packed = PackPosition(p);
        // Samples go straight into the history, with stamps chosen here; the session plays no
        // part.
        h.AddSample(packed, t, *copy);
        in << "a " << packed.s[0] << ' ' << packed.s[1] << ' ' << packed.s[2] << ' ' << Bits(t) << '\n';
        show();
        // Three looks at t, t + dt/3 and t + 2dt/3. With the one after the sample, each round
        // records four positions, and the script must print one line for each a and e line it
        // reads.
        for (int k = 0; k < 3; ++k) {
            const float now = t + float(k) * dt / 3.0f;
            // False means there is nothing new to show. The copy then stays where it is, and that
            // position is recorded all the same.
            if (h.Evaluate(now))
                position_Wrapper::ApplyToOwner(h.output, *copy);
            in << "e " << Bits(now) << '\n';
            show();
        }
    }
    const testshell::SHELLRESULT r = Oracle("history", in.str());
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    std::string line;
    for (size_t i = 0; i < shown.size(); ++i) {
        ASSERT_TRUE(std::getline(out, line));
        ASSERT_EQ(shown[i], line) << "line " << i;
    }
}

TEST_F(GameNetVar, FirstSampleJumpsFarOneSnapsAndAGapRestartsFromTheShownPosition)
{
    STANDIN* copy = pair[1];
    LinearInterpolator_SP& h = copy->vars.position->policy;
    const PACKEDPOSITION a = PackPosition(VECTOR3(1.0f, 0.0f, 1.0f));
    h.AddSample(a, 10.0f, *copy);
    EXPECT_EQ(PackPosition(copy->GetPos()), a);
    const PACKEDPOSITION b = PackPosition(VECTOR3(2.0f, 0.0f, 1.0f));
    h.AddSample(b, 10.1f, *copy);
    EXPECT_EQ(PackPosition(copy->GetPos()), a); // shown 0.3 s late
    // The display runs 0.3 s behind: 10.25 asks for 9.95, before the first sample at 10.0.
    EXPECT_FALSE(h.Evaluate(10.25f));            // nothing older than 9.95 yet
    // 10.35 asks for 10.05, midway between the samples at 10.0 and 10.1, so x lies midway between
    // 1 and 2. The tolerance is just over one packing step of 0.02.
    ASSERT_TRUE(h.Evaluate(10.35f));             // halfway
    EXPECT_NEAR(UnpackPosition(h.output).x, 1.5f, 0.021f);
    // 3.1 units from where it stands: jump, history restarts.
    const PACKEDPOSITION far = PackPosition(VECTOR3(4.1f, 0.0f, 1.0f));
    // The evaluated position was never applied, so the copy still stands at x 1.0 and the new
    // sample is 3.1 away, past the limit of 3.
    h.AddSample(far, 10.2f, *copy);
    EXPECT_EQ(PackPosition(copy->GetPos()), far);
    ASSERT_EQ(h.history.size(), 1u);
    // 0.5 s of silence: restart from the shown position, stamped 0.3 s before.
    const PACKEDPOSITION late = PackPosition(VECTOR3(4.5f, 0.0f, 1.0f));
    // 10.7 - 10.2 = 0.5 s exceeds the allowed gap of 0.45 s. The old sample is replaced by the
    // shown position at 10.7 - 0.3 = 10.4, so the copy walks to the new one from where it stands.
    h.AddSample(late, 10.7f, *copy);
    ASSERT_EQ(h.history.size(), 2u);
    EXPECT_EQ(h.history[0].position, far);
    EXPECT_FLOAT_EQ(h.history[0].time, 10.4f);
    EXPECT_EQ(PackPosition(copy->GetPos()), far);
    // Down to one sample: the copy is shown where the owner stood last, once, then stays.
    ASSERT_TRUE(h.Evaluate(20.0f));
    EXPECT_EQ(h.output, late);
    EXPECT_EQ(h.history.size(), 1u);
    EXPECT_FALSE(h.Evaluate(20.1f));
}

TEST_F(GameNetVar, StaleStampsAreReadButNotAppliedAndEnableRestampsTheOldest)
{
    STANDIN* copy = pair[1];
    POSITIONNETVAR* v = copy->vars.position;
    std::vector<uint8_t> bytes = PythonPack("bits 48 3d00c3ff6400;u8 191");
    NETMSG first(bytes.data(), uint32_t(bytes.size()), 5.0f);
    v->Read(first);
    EXPECT_EQ(v->lastTime, 5.0f);
    ASSERT_EQ(v->policy.history.size(), 1u);
    const std::vector<uint8_t> other = PythonPack("bits 48 000100010001;u8 7");
    NETMSG stale(other.data(), uint32_t(other.size()), 5.0f);
    // The stamp equals the last one applied, and equal already counts as stale.
    v->Read(stale);
    // The 48 bits are read although they are not used; left unread, they would be taken for the
    // next variable in the message.
    EXPECT_EQ(stale.readOffset, 48u); // consumed
    EXPECT_EQ(v->lastTime, 5.0f);
    EXPECT_EQ(v->policy.history.size(), 1u);
    EXPECT_FLOAT_EQ(copy->GetPos().x, 1.22f);
    // A cut message changes nothing.
    NETMSG cut(other.data(), 5, 6.0f);
    // Five bytes are 40 bits, short of the 48 needed. The stamp of 6.0 is newer, so it is the
    // length alone that stops the value.
    v->Read(cut);
    EXPECT_EQ(v->lastTime, 5.0f);

    s.Use(1);
    s.Net(1).sessionTime = 8.0f;
    // Enabling again stamps the oldest sample at 0.3 s before the session time, 8.0 - 0.3 = 7.7.
    // The time comes from the selected peer, hence the switch to peer 1 above.
    v->Disable();
    v->Enable();
    EXPECT_FLOAT_EQ(v->policy.history.front().time, 7.7f);
    Use(0);
}

TEST_F(GameNetVar, LateValuesApplyThreeTenthsLaterOnePerFrame)
{
    STANDIN* copy = pair[1];
    // The queued values take their due time from this clock: 10.0 + 0.3 = 10.3.
    s.kernel.gameTime = 10.0f;
    heading_runState_Wrapper::ApplyToOwner(PackHeadingRun(3, 1), copy->late);
    fighter_ang_Wrapper::ApplyToOwner(PackYaw(90.0f), copy->yawOwner);
    fighter_ang_Wrapper::ApplyToOwner(PackYaw(-90.0f), copy->yawOwner);
    // One hundredth of a second too early, so nothing is shown and both yaw entries stay queued.
    ApplyDueLateValues(*copy, copy->late, 10.29);
    EXPECT_EQ(copy->late.shownHeading, 0);
    EXPECT_EQ(copy->late.yaw.Size(), 2u);
    // The small addition keeps rounding of 10.3 from deciding the outcome. Both yaws are due now,
    // but only the first is taken, together with the heading.
    ApplyDueLateValues(*copy, copy->late, 10.3 + 1e-6);
    EXPECT_EQ(copy->late.shownHeading, 3);
    EXPECT_EQ(copy->late.shownRunState, 1);
    EXPECT_NEAR(copy->GetRotation().GetYaw(), UnpackYaw(63), 1e-3f); // one yaw entry per frame
    ApplyDueLateValues(*copy, copy->late, 10.4);
    // UnpackYaw(191) is about 269.6 while GetYaw reports the same direction as a negative angle,
    // hence the subtraction of 360.
    EXPECT_NEAR(copy->GetRotation().GetYaw(), UnpackYaw(191) - 360.0f, 1e-3f);
    EXPECT_EQ(copy->late.yaw.Size(), 0u);
}

TEST_F(GameNetVar, OverTheSessionTheCopyFollowsTheOwner)
{
    pair[0]->SetPos(VECTOR3(3.0f, 0.0f, 4.0f));
    pair[0]->SetAng(QUATERNION::FromAngles(45.0f, 0.0f, 0.0f));
    pair[0]->life = 20.0f;
    pair[0]->late.heading = 2;
    Frames(3);
    // The first sample is applied without delay, so the position already matches while heading and
    // yaw are still waiting.
    EXPECT_EQ(PackPosition(pair[1]->GetPos()), PackPosition(VECTOR3(3.0f, 0.0f, 4.0f)));
    // Life may be off by up to one packing step, 80 / 255.
    EXPECT_NEAR(pair[1]->life, 20.0f, 80.0f / 255.0f);
    EXPECT_EQ(pair[1]->late.headingRun.Size(), 1u); // waits 0.3 s
    EXPECT_EQ(pair[1]->late.yaw.Size(), 1u);
    ApplyDueLateValues(*pair[1], pair[1]->late, double(s.kernel.gameTime) + 0.31);
    EXPECT_EQ(pair[1]->late.shownHeading, 2);
    EXPECT_NEAR(pair[1]->GetRotation().GetYaw(), UnpackYaw(PackYaw(45.0f)), 1e-3f);
    // Moving on: the copy walks there through the history, 0.3 s late.
    for (int i = 1; i <= 30; ++i) {
        // The owner covers 30 * 0.05 = 1.5 units in all, so a lag below 1.5 shows that the copy
        // has moved, and one above 0.3 that it is shown late.
        pair[0]->SetPos(VECTOR3(3.0f + 0.05f * float(i), 0.0f, 4.0f));
        Frames(1);
    }
    const float lag = pair[0]->GetPos().x - pair[1]->GetPos().x;
    EXPECT_GT(lag, 0.3f);
    EXPECT_LT(lag, 1.5f);
    EXPECT_TRUE(w.errors.Take().empty());
}

// An enemy that rides along with the players.
struct RIDER : SHOOTER {
    VSK_ACTOR_TYPE(SHOOTER)
    bool IsVehicleEnemy() const override { return true; }
};

TEST_F(GameNetVar, VehicleEnemiesGoRelativeToPlayerZero)
{
    Use(0);
    ACTOR* first = static_cast<ACTOR*>(s.side[0].scene.CreateActor(0));
    first->SetPos(VECTOR3(10.0f, 0.0f, 10.0f));
    // The first player's position is the origin for relative positions, so the slot must name an
    // actor before the mode is switched on.
    w.game.playerSlots[0] = first->id;
    RIDER rider;
    rider.SetPos(VECTOR3(11.0f, 0.5f, 12.0f));
    const PACKEDPOSITION absolute = PackPosition(rider.GetPos());
    EXPECT_EQ(position_Wrapper::Pack(rider), absolute); // mode off
    w.game.playersVehicle = first->id; // any set handle turns the mode on
    // (11, 0.5, 12) less (10, 0, 10) gives (1, 0.5, 2).
    EXPECT_EQ(position_Wrapper::Pack(rider), PackPosition(VECTOR3(1.0f, 0.5f, 2.0f)));
    EXPECT_EQ(position_Wrapper::Pack(*first), PackPosition(first->GetPos())); // not a vehicle enemy
    // Applying adds the player's position back: -1 + 10 = 9 and 3 + 10 = 13.
    position_Wrapper::ApplyToOwner(PackPosition(VECTOR3(-1.0f, 0.0f, 3.0f)), rider);
    EXPECT_NEAR(rider.GetPos().x, 9.0f, 1e-4f);
    EXPECT_NEAR(rider.GetPos().z, 13.0f, 1e-4f);
    // Without a player-0 shooter positions stay absolute.
    w.game.playerSlots[0] = SAFEID();
    // The vehicle handle is still set here; with no origin to measure from, packing falls back to
    // the world position.
    EXPECT_EQ(position_Wrapper::Pack(rider), PackPosition(rider.GetPos()));
    w.game.playersVehicle = SAFEID();
}

} // namespace
