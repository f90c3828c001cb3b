// Bytes as the character's internal messages on a loopback pair: each chunk is a selector byte
// (bit 1 set: a spirit spawn, type 66, handed straight to the replica's spawn handler; else
// bit 0 clear: blackboard changes, type 64; set: action starts and ends, type 65), a length byte
// and that many payload bytes, sent by the owner and read by the other peer, which then steps its
// replica. The replica's blackboard also holds the absorb record. Nothing may crash, overrun or
// leak.
// One loopback session and one registry with the tree serve the whole process; after each input
// the session is reset (both scenes emptied, the managers back to their first state) and the
// tree world starts over: building them costs far more than most inputs.
#include "BTFixture.h"
#include "Resources/system/BgLoaders.h"
#include "Loopback.h"
#include "ai/bt/SpiritLeaves.h"
#include "game/characters/Shooter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vossik_test;

namespace {
SHOOTER* g_last = nullptr;

const char kTree[] =
    "<object type=\"BEHAVIORTREEMASTER\" name=\"t\"><properties><p n=\"Root\"><object type=\"BTPARALLELNODEMASTER\" "
    "name=\"p\"><properties>"
    "<p n=\"Child\" i=\"0\"><object type=\"BTACTION_TESTMASTER\" name=\"a\"><properties><p n=\"Script\">RRRC</p>"
    "</properties></object></p>"
    "<p n=\"Child\" i=\"1\"><object type=\"BTACTION_TESTMASTER\" name=\"b\"><properties><p n=\"Script\">R</p>"
    "</properties></object></p>"
    "<p n=\"Child\" i=\"2\"><object type=\"BTACTION_TESTMASTER\" name=\"c\"><properties><p n=\"Script\">C</p>"
    "</properties></object></p>"
    "<p n=\"Child\" i=\"3\"><object type=\"BTACTION_SPAWN_SPIRITMASTER\" name=\"s\"><properties>"
    "<p n=\"WaveDelay\">1000 1000</p></properties></object></p>"
    "</properties></object></p></properties></object>";

// Built once: the session, the tree world over the session's kernel, the character type and
// the template naming the tree.
struct MESSAGEWORLD {
    MESSAGEWORLD()
    {
        SHOOTER::SetRegisteredTypeIndex(11);
        g_ActorTypes.factories[11] = [] { return static_cast<ACTOR*>(g_last = new SHOOTER()); };
        if (!world.Load(kTree))
            abort();
        templ.SetBehaviorTree(LITESTRING("t"));
    }
    LOOPSESSION session;
    BTWORLD world;
    SHOOTERMASTER templ{"t", nullptr};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MESSAGEWORLD* shared = [] {
        // Without loader threads: the tree loads on the reading thread either way.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        return new MESSAGEWORLD();
    }();
    LOOPSESSION& session = shared->session;
    SHOOTERMASTER& templ = shared->templ;
    session.Connect();
    session.Use(0);
    auto* owner = static_cast<SHOOTER*>(session.side[0].scene.CreateActor(11));
    owner->SetActive(true);
    session.Frame();
    SHOOTER* replica = g_last != owner ? g_last : nullptr;
    owner->SetAIStrategy(AI_BEHAVIOR_TREE);
    owner->ApplyShooterTemplate(&templ);
    session.Use(1);
    if (replica) {
        replica->SetAIStrategy(AI_BEHAVIOR_TREE);
        replica->ApplyShooterTemplate(&templ);
        replica->GetBlackboard()->RegisterVariable("speed", 1.0f);
        replica->GetBlackboard()->RegisterVariable("angry", false);
        replica->GetBlackboard()->RegisterVariable("where", VECTOR3());
        replica->GetBlackboard()->RegisterVariable("facing", QUATERNION());
        replica->GetBlackboard()->RegisterVariable("ABSORBS_NET_IDS", ABSORBSNETIDS());
    }
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t type = (data[at] & 1) ? kMsgBehaviorTreeUpdate : kMsgBlackboardUpdate;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        if (data[at] & 2) {
            session.Use(1);
            if (replica) {
                NETMSG spawn(data + at + 2, uint32_t(length), 0.0f);
                ReceiveSpawnSpiritMessage(*replica, spawn);
            }
            at += 2 + length;
            continue;
        }
        session.Use(0);
        NETMSG message(type);
        message.WriteBits(data + at + 2, uint32_t(length * 8));
        owner->SendInternalMsgToAll(message, kNetReliable);
        at += 2 + length;
        session.Frame(0.1f);
        session.Use(1);
        if (replica)
            replica->StepAI(0.1f);
    }
    session.Use(0);
    g_last = nullptr;
    session.Reset();
    shared->world.StartOver();
    return 0;
}
