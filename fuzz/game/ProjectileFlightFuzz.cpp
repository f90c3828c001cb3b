// A projectile template and a debuff template written through the object model with any values
// (NaN, infinities, zero and negative speeds, scales, lives and radii, any debuff type), then a
// projectile fired from a shooter at a fuzzed target with fuzzed spread and stepped up to 100
// frames with contacts against a crate, a character of its own team, a platform and another
// projectile; the debuff is applied to a character and updated; frames may run one command of the
// shooter's or the projectile's table with fuzzed arguments. Nothing may crash, read or write out
// of bounds, or leave a projectile in the enemy list or the field list once it is gone.
// Input: a count byte and that many (row byte, value kind byte, value) writes for each template,
// then 7 floats (start, target, spread a), then one contact byte per frame; a contact byte with
// bit 0x20 is followed by a row byte, an argument count byte and per argument a kind byte and
// its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../FuzzBytes.h"
#include "GameFuzzWorld.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "collision/physics/PhysicManager.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/Kernel.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/play/Game.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/characters/Shooter.h"
#include "game/play/Verure.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/DebuffMaster.h"
#include "game/level/Platform.h"

using namespace vossik;


namespace {

using BYTES = FUZZBYTES;

int RowCount(const ATTINFO* table)
{
    int n = 0;
    while (table[n].type != ATT_END)
        ++n;
    return n;
}

float Float(BYTES& in)
{
    const int32_t bits = in.I32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void Writes(CMDBASE* t, const ATTINFO* table, BYTES& in)
{
    const int rows = RowCount(table);
    const int count = in.U8() % 16;
    for (int i = 0; i < count && in.More(); ++i) {
        const ATTINFO& row = table[in.U8() % rows];
        SRESULT value;
        switch (in.U8() % 3) {
        case 0: value.SetInt(in.I32()); break;
        case 1: value.SetFloat(Float(in)); break;
        default: CMDBASE::SetAttributeFromText(t, row, 0, 0, in.Text(in.U8() % 24).c_str()); continue;
        }
        t->SetAttribute(row, value, 0);
    }
}

// One row of the table (the shooter's or the projectile's own) on the target, as a script would
// call it: any count of arguments of any kind.
void FuzzedCommand(ACTOR& target, const CMDINFO* table, BYTES& in)
{
    int rows = 0;
    while (table[rows].name)
        ++rows;
    if (rows == 0)
        return;
    const CMDINFO& row = table[in.U8() % rows];
    std::vector<SRESULT> args(1);
    args[0].SetString(row.name);
    const int count = in.U8() % 6;
    for (int i = 0; i < count; ++i) {
        SRESULT v;
        switch (in.U8() % 5) {
        case 0: v.SetInt(in.I32()); break;
        case 1: v.SetFloat(Float(in)); break;
        case 2: v.SetBool((in.U8() & 1) != 0); break;
        case 3: v.SetString(in.Text(in.U8() % 32).c_str()); break;
        default: {
            const float x = Float(in), y = Float(in), z = Float(in);
            v.SetV3(VECTOR3(x, y, z));
            break;
        }
        }
        args.push_back(v);
    }
    const CMDARGS list(args.data(), uint32_t(args.size()), kScriptTypeLua, target.id);
    SRESULT result;
    target.RunCommand(result, row, list);
}

struct WORLD {
    WORLD()
    {
        InstallGameFuzzWorld();
        registry = new RESOURCES();
        g_Resources = registry;
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"AMMO", "AMMO", 0x10, true},
                                         RESOURCEKIND{"DEBUFF", "DEBF", 0x10, true},
                                         RESOURCEKIND{"DESTRUCTIBLE", "DSTR", 0x10, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        scene = new SCENE();
        g_Scene = scene;
        scene->Init();
        game = new VERURE();
        physics = new PHYSICMANAGER();
        shooterTemplate = new SHOOTERMASTER("t", nullptr);
    }
    template <class T> T* Make(int32_t type, const char* name)
    {
        auto* a = dynamic_cast<T*>(scene->CreateActor(type));
        a->SetName(name);
        a->OnCreate();
        a->SetActivation(ACTIVATION_MANUALLY);
        a->SetDeactivation(DEACTIVATION_MANUALLY);
        a->SetActive(true);
        return a;
    }
    RESOURCES* registry = nullptr;
    SCENE* scene = nullptr;
    VERURE* game = nullptr;
    PHYSICMANAGER* physics = nullptr;
    SHOOTERMASTER* shooterTemplate = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    SCENE& scene = *world->scene;
    BYTES in(data, size);
    RESOURCEMANAGER* ammoKind = world->registry->FindManager("AMMO");
    RESOURCEMANAGER* debuffKind = world->registry->FindManager("DEBUFF");
    auto* ammoTemplate = static_cast<AMMOMASTER*>(ammoKind->CreateAndAddMaster("shot"));
    auto* debuffTemplate = static_cast<DEBUFFMASTER*>(debuffKind->CreateAndAddMaster("slow"));
    Writes(ammoTemplate, AMMOMASTER::s_attributes, in);
    Writes(debuffTemplate, DEBUFFMASTER::s_attributes, in);
    ammoTemplate->SetAmmoDebuff(LITESTRING("slow"));

    auto* shooter = world->Make<SHOOTER>(SHOOTER::s_actorTypeIndex, "shooter");
    shooter->ApplyShooterTemplate(world->shooterTemplate);
    shooter->SetTeam(in.U8() % 4);
    auto* mate = world->Make<SHOOTER>(SHOOTER::s_actorTypeIndex, "mate");
    mate->ApplyShooterTemplate(world->shooterTemplate);
    mate->SetTeam(shooter->GetTeam());
    auto* crate = world->Make<DESTRUCTIBLE>(DESTRUCTIBLE::s_actorTypeIndex, "crate");
    auto* platform = world->Make<PLATFORM>(PLATFORM::s_actorTypeIndex, "platform");

    const VECTOR3 start(Float(in), Float(in), Float(in));
    const VECTOR3 target(Float(in), Float(in), Float(in));
    const float spread = Float(in);
    scene.Lock();
    AMMO* shot = AMMO::SetAmmoMaster(ammoTemplate, shooter);
    AMMO* other = AMMO::SetAmmoMaster(ammoTemplate, nullptr);
    AMMO::Fire(start, shot, nullptr, shooter, target, spread, -spread, nullptr);
    AMMO::Fire(start, other, nullptr, nullptr, target, 0.0f, 0.0f, nullptr);
    ACTOR* touchable[] = {crate, mate, platform, other, shooter};
    static float stamp = 0.0f;
    for (int frame = 0; frame < 100 && !shot->removed; ++frame) {
        const uint8_t contact = in.U8();
        if (contact & 0x80) {
            COLLISIONCONTACT c;
            c.other = touchable[contact % 5]->id;
            c.normal = VECTOR3(float(contact & 1), float(contact & 2), float(contact & 4)).GetNormalized();
            shot->pendingContacts.push_back(c);
            shot->contactsSeen = true;
        }
        if (contact & 0x40)
            shot->AddBeamHit(VECTOR3(0.0f, 0.0f, 1.0f), shot->GetPos(), SAFEID());
        if (contact & 0x20) {
            if (contact & 0x10)
                FuzzedCommand(*shot, AMMO::s_commands, in);
            else
                FuzzedCommand(*shooter, SHOOTER::s_commands, in);
        }
        g_Kernel->gameTime += 1.0f / 60.0f;
        stamp += 1.0f;
        shot->Tick(1.0f / 60.0f, stamp);
        mate->ApplyDebuff(debuffTemplate, -1, 1.0f / 60.0f);
        if (frame % 12 == 0)
            mate->UpdateDebuffs(0.2f);
    }
    mate->ClearDebuffs();
    scene.Unlock();
    scene.DeleteAllActors();
    if (!AMMO::EnemyProjectiles().empty() || !world->physics->FieldObjects().empty())
        std::abort();
    ammoKind->UnloadMaster(ammoTemplate);
    debuffKind->UnloadMaster(debuffTemplate);
    return 0;
}
