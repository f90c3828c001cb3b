// Bytes become one packet from the other peer, delivered through the loopback receive step to
// the host (from peer 1) and to the client (from the host), each holding replicated actors;
// then both run a few frames. Both peers also hold a spawner with a replicated template, made in
// lockstep as a map makes them, for the spawner's internal messages, and a room, for the room's
// messages (lock, unlock, next horde index, cut short or unknown), and a spirit, for the updates of
// its position variable. Nothing may crash or touch memory it should not.
// One session serves the whole process and is reset once made and after each input: building its
// two scenes and managers costs far more than the exchange itself, and what an input made is gone
// when it returns (else libFuzzer, seeing more allocations than frees, runs it again and scans
// the heap for a leak).
#include "Loopback.h"
#include "Scene/Spawner.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "game/play/Room.h"
#include "game/spirits/Spirit.h"

#include <cstddef>
#include <cstdint>

using namespace vossik;
using namespace vossik_test;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LOOPSESSION* session = [] {
        auto* s = new LOOPSESSION();
        ERRORLOG::SetTestHook([](const char*) {}); // in place of the session's capture
        s->Reset();
        return s;
    }();
    LOOPSESSION& s = *session;
    s.Connect();
    // Two host actors (net ids 0 0 and 1 1 on both sides) and one the client owns.
    s.MakeRep(0, "first");
    s.MakeRep(0, "second")->b = 2.0f;
    for (int i = 0; i < 3; ++i)
        s.Frame();
    // The spawner "sp" (net id 2 2) and its template "tpl" (net id 3 3) on both sides.
    for (int i = 0; i < 2; ++i) {
        auto* spawner = static_cast<SPAWNERSINGLE*>(s.MakeLockstep(i, SPAWNERSINGLE::s_actorTypeIndex, "sp"));
        spawner->SetOnStartSpawn(MakeScriptValue("start", kScriptTypeLua));
        spawner->SetOnAllKilled(MakeScriptValue("killed", kScriptTypeLua));
        s.MakeLockstep(i, REPACTOR::s_typeIndex, "tpl")->SetIsTemplate(true);
    }
    // The room "room" (net id 4 4) on both sides, from a free factory slot of the loopback scenes.
    constexpr int32_t kRoomSlot = 12;
    g_ActorTypes.factories[kRoomSlot] = [] { return static_cast<ACTOR*>(new ROOM()); };
    for (int i = 0; i < 2; ++i)
        if (auto* room = static_cast<ROOM*>(s.MakeLockstep(i, kRoomSlot, "room")))
            room->SetHorde(0, LITESTRING("sp"));
    // The spirit "spirit" (net id 5 5) on both sides.
    constexpr int32_t kSpiritSlot = 13;
    g_ActorTypes.factories[kSpiritSlot] = [] { return static_cast<ACTOR*>(new SPIRIT()); };
    for (int i = 0; i < 2; ++i)
        s.MakeLockstep(i, kSpiritSlot, "spirit");
    s.Use(0);
    const std::vector<uint8_t> packet(data, data + size);
    s.Net(0).inbox.push_back({1, packet});
    s.Net(1).inbox.push_back({0, packet});
    for (int i = 0; i < 3; ++i)
        s.Frame(0.25f);
    s.Reset();
    return 0;
}
