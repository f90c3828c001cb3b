// Bytes become actor messages and variable messages from the other peer to the copies of a
// destructible, a shooter, a fighter, a character with the player's variables, the fighter's trap
// and an orb, on the host and on the client of a loopback session; a frame runs after each. Each
// record: side, target, mode (internal message or variables), stamp, length, payload (an internal
// message's first byte is its kind). The fighter carries its template, so its messages switch states and its late
// queues drain each frame. Nothing may crash or touch memory it should not.
// The world serves the whole process; the actors are made afresh for each input, and only those
// its records name (the trap with its fighter): see Named below.
#include "../../tests/game/ActorNetWorld.h"
#include "../FuzzBytes.h"
#include "Resources/system/BgLoaders.h"
#include "game/characters/Shooter.h"
#include "game/weapons/DebuffMaster.h"
#include "game/characters/Fighter.h"
#include "game/characters/FighterMaster.h"
#include "game/destructibles/GameNetVar.h"
#include "game/spirits/SpiritTrap.h"
#include "game/spirits/SpiritTrapMaster.h"
#include "game/characters/PowerUp.h"
#include "platform/Random.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik_test;

namespace {

// The player character's variables on a destructible.
struct CHARACTER : DESTRUCTIBLE {
    VSK_ACTOR_TYPE(DESTRUCTIBLE)
    CHARACTER()
    {
        CreateCharacterNetVars(*this, *this, late, vars);
        yawOwner.actor = this;
        yawOwner.state = &late;
    }
    void OnCreate() override
    {
        DESTRUCTIBLE::OnCreate();
        CreateCharacterYawNetVar(*this, yawOwner, vars);
    }
    LATENETSTATE late;
    CHARACTERNETVARS vars;
    FIGHTERANGOWNER yawOwner;
};

constexpr int32_t kCharacterType = 11;
constexpr int kTargets = 6;

ACTORNETWORLD* World()
{
    static ACTORNETWORLD* world = [] {
        // No loader threads: the templates below load on this thread, and the idle polling of
        // sixteen loaders took a tenth of the target's processor time.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        auto* w = new ACTORNETWORLD();
        w->w.registry->CreateKind(RESOURCEKIND{"DEBUFF", "DEBF", 0x10, true}, GameTemplateKindFactory("DEBUFF"));
        w->w.Load("DEBUFF", DESTRUCTIBLEWORLD::Object("DEBUFFMASTER", "slow", DESTRUCTIBLEWORLD::P("CanStack", "1")) +
                                DESTRUCTIBLEWORLD::Object("DEBUFFMASTER", "stun",
                                                          DESTRUCTIBLEWORLD::P("DebuffType", "PARALYZE") +
                                                              DESTRUCTIBLEWORLD::P("FreezeDamage", "5")));
        w->w.Load("GAMECONFIG", DESTRUCTIBLEWORLD::Object("GAMECONFIGMASTER", "default", ""));
        w->w.Load("DESTRUCTIBLE",
                  DESTRUCTIBLEWORLD::Object("DESTRUCTIBLEMASTER", "crate",
                                            DESTRUCTIBLEWORLD::P("Life", "100") +
                                                DESTRUCTIBLEWORLD::P("OnLife33", "l33") +
                                                DESTRUCTIBLEWORLD::P("OnLife66", "l66") +
                                                DESTRUCTIBLEWORLD::P("OnDeath", "death")));
        w->w.registry->CreateKind(RESOURCEKIND{"FIGHTER", "FIGH", 0x10, true}, GameTemplateKindFactory("FIGHTER"));
        if (auto* hero = dynamic_cast<FIGHTERMASTER*>(w->w.registry->FindManager("FIGHTER")->CreateAndAddMaster("hero")))
            hero->SetLife(100.0f);
        w->w.Load("POWERUP", DESTRUCTIBLEWORLD::Object("POWERUPMASTER", "gem", DESTRUCTIBLEWORLD::P("LifeTime", "1")) +
                                 DESTRUCTIBLEWORLD::Object("POWERUPMASTER", "orb",
                                                           DESTRUCTIBLEWORLD::P("PowerupBehavior", "ORB")));
        g_ActorTypes.factories[kCharacterType] = [] { return static_cast<ACTOR*>(new CHARACTER()); };
        CHARACTER::s_actorTypeIndex = kCharacterType;
        w->s.Reset(); // then after each input
        // Every input starts from the same random state, the first one too (the world's making
        // may have drawn).
        SeedRandom(1);
        return w;
    }();
    return world;
}

// With VOSSIK_FUZZ_DIGEST set, each input prints a digest of what it did (its reports, the
// scripts it ran and every packet each side sent): the same inputs run in one process and each
// in a fresh one must print the same digests, the check that the kept world starts every input
// as a new one would.
const bool g_digest = std::getenv("VOSSIK_FUZZ_DIGEST") != nullptr;

struct DIGEST {
    uint64_t hash = 0xcbf29ce484222325ull;
    void Mix(const void* bytes, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ static_cast<const uint8_t*>(bytes)[i]) * 0x100000001b3ull;
        const uint64_t count = n;
        for (int i = 0; i < 8; ++i)
            hash = (hash ^ uint8_t(count >> (8 * i))) * 0x100000001b3ull;
    }
};

// The targets an input's records name, read as the loop below reads them; the trap brings its
// fighter. Only these pairs are made. Making and removing all six pairs on both sides was over
// half of an input's time, while a grown corpus names 1.6 targets an input (a third name two
// or more); a record with an empty payload names its target all the same, so an input reaches
// any pair, and any two pairs together, for five bytes a pair. Pairs are made in the order of
// their targets, so the net ids an input sees depend only on the targets it names.
std::array<bool, kTargets> Named(const uint8_t* data, size_t size)
{
    std::array<bool, kTargets> named{};
    FUZZBYTES in(data, size);
    for (int records = 0; in.More() && records++ < 64;) {
        in.U8();
        named[size_t(in.U8() % kTargets)] = true;
        in.U8();
        in.U8();
        in.Text(in.U8());
    }
    named[2] = named[2] || named[4];
    return named;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ACTORNETWORLD& w = *World();
    static SHOOTERMASTER shooterTemplate{"t", nullptr};
    // What the last input left in state every actor shares: the random sequence (drop places,
    // spreads) and the counter naming dropped power-ups. Without these, an input run after
    // others sent other bytes and reported other names than on a fresh start (41 of 200 grown
    // corpus inputs).
    SeedRandom(1);
    DESTRUCTIBLE::s_powerUpCounter = 0;
    // And the players' records in the game object, as the world made them: a kill adds to its
    // player's spree, which the next death message carries (14 of 535 grown corpus inputs sent
    // other bytes after others), and every statistic handed out is kept in a list.
    static const std::vector<PLAYERSLOT> s_freshSlots(std::begin(w.w.game.slots), std::end(w.w.game.slots));
    std::copy(s_freshSlots.begin(), s_freshSlots.end(), w.w.game.slots);
    w.w.game.stats.clear();
    w.s.Connect();
    w.Use(0);
    w.w.game.restarting = false;
    // The named pairs, each actor under the same net id on both sides.
    SAFEID ids[2][kTargets];
    auto keep = [&](auto pair, int target) {
        for (int i = 0; i < 2; ++i)
            ids[i][target] = pair[size_t(i)] ? pair[size_t(i)]->id : SAFEID();
    };
    const std::array<bool, kTargets> named = Named(data, size);
    if (named[0]) {
        std::array<DESTRUCTIBLE*, 2> crate = w.MakePair("crate", "crate");
        for (DESTRUCTIBLE* d : crate)
            if (d) {
                d->SetDropTemplatePowerups(false);
                d->SetDropPowerup(0, LITESTRING("gem"));
            }
        keep(crate, 0);
    }
    if (named[1]) {
        std::array<SHOOTER*, 2> shooter = w.MakePair<SHOOTER>("shooter", "crate");
        for (int i = 0; i < 2; ++i)
            if (shooter[size_t(i)]) {
                w.Use(i);
                shooter[size_t(i)]->ApplyShooterTemplate(&shooterTemplate);
            }
        keep(shooter, 1);
    }
    if (named[2]) {
        std::array<FIGHTER*, 2> fighter = w.MakePair<FIGHTER>("fighter", "crate", FIGHTER::RegisteredTypeIndex());
        for (int i = 0; i < 2; ++i)
            if (fighter[size_t(i)]) {
                w.Use(i);
                fighter[size_t(i)]->SetFighterTemplate(LITESTRING("hero"));
                fighter[size_t(i)]->weaponCount = 2; // CHANGEWEAPON indices 0 and 1 exist
            }
        w.Use(0);
        keep(fighter, 2);
    }
    if (named[3])
        keep(w.MakePair<CHARACTER>("character", "crate"), 3);
    // The fighter's trap, made in lockstep beside it.
    static SPIRITTRAPMASTER trapTemplate{"trap", nullptr};
    for (int i = 0; i < 2 && named[4]; ++i) {
        w.Use(i);
        w.s.Net(i).lockstepCreation = 1;
        auto* trap = dynamic_cast<SPIRITTRAP*>(w.s.side[i].scene.CreateActor(SPIRITTRAP::s_actorTypeIndex));
        if (trap) {
            trap->SetName("trap");
            trap->SetMaster(&trapTemplate);
            trap->OnCreate();
            trap->SetActive(true);
            trap->AttachToCarrier(dynamic_cast<FIGHTER*>(w.s.side[i].scene.GetActor(ids[i][2])));
        }
        w.s.Net(i).lockstepCreation = 0;
        ids[i][4] = trap ? trap->id : SAFEID();
    }
    std::array<POWERUP*, 2> orb{};
    for (int i = 0; i < 2 && named[5]; ++i) {
        w.Use(i);
        w.s.Net(i).lockstepCreation = 1;
        if (auto* p = dynamic_cast<POWERUP*>(w.s.side[i].scene.CreateActor(POWERUP::s_actorTypeIndex))) {
            p->SetName("orb");
            p->OnCreate();
            p->SetPowerUpTemplate(LITESTRING("orb"));
            p->SetActive(true);
            orb[size_t(i)] = p;
        }
        w.s.Net(i).lockstepCreation = 0;
    }
    keep(orb, 5);
    w.Use(0);
    float tickStamp = 0.0f;

    FUZZBYTES in(data, size);
    int records = 0;
    while (in.More() && records++ < 64) {
        const int side = in.U8() & 1;
        const int target = in.U8() % kTargets;
        const bool variables = (in.U8() & 1) != 0;
        const float stamp = float(in.U8()) * 0.1f;
        const std::string payload = in.Text(in.U8());
        w.Use(side);
        ACTOR* owner = w.s.side[side].scene.GetActor(ids[side][target]);
        NETACTOR* actor = owner ? owner->netPart : nullptr;
        if (actor && !payload.empty()) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
            NETMSG source(bytes, uint32_t(payload.size()), stamp);
            if (variables) {
                actor->UnpackNetVars(source);
            } else {
                NETMSG view;
                view.InitReadView(source);
                actor->OnInternalMsg(1 - side, view);
            }
        }
        // The actor may be gone now: look it up again.
        ACTOR* again = w.s.side[side].scene.GetActor(ids[side][target]);
        if (auto* d = dynamic_cast<DESTRUCTIBLE*>(again))
            d->StepDamageBatch(0.2f);
        else if (again) {
            // Stepped as the scene steps its actors: one that removes itself goes at the unlock.
            w.s.side[side].scene.Lock();
            again->Tick(0.1f, tickStamp += 1.0f);
            w.s.side[side].scene.Unlock();
        }
        if (auto* f = dynamic_cast<FIGHTER*>(w.s.side[side].scene.GetActor(ids[side][2])))
            f->ApplyLateValues();
        w.Frames(1, 0.1f);
    }
    const std::vector<std::string> reports = w.w.errors.Take();
    const std::vector<std::string> runs = w.Runs();
    if (g_digest) {
        DIGEST d;
        for (const std::vector<std::string>* texts : {&reports, &runs})
            for (const std::string& text : *texts)
                d.Mix(text.data(), text.size());
        for (int i = 0; i < 2; ++i)
            for (const std::vector<uint8_t>& packet : w.s.side[i].link->sent)
                d.Mix(packet.data(), packet.size());
        std::fprintf(stderr, "digest %016llx\n", static_cast<unsigned long long>(d.hash));
    }
    // What the input made goes before it returns (else libFuzzer, seeing more allocations than
    // frees, runs it again and scans the heap for a leak).
    w.s.Reset();
    return 0;
}
