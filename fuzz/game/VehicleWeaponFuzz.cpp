// Records drive a weapon and three vehicles from bytes: attribute rows of both set from text
// (array rows also past their tables), the weapon's commands (FireAmmo with any index,
// FireToPosition with any position, NaN included, Fire, melee contacts, aiming), the vehicles'
// crew operations (boarding, ejecting, death) and their motion with any frame time. The vehicle
// templates have no wheels, massless wheels on zero-length axes with a zero mass, and a flyer;
// the scene steps after every record. Nothing may crash, read or write out of bounds, or loop
// without end. Input: per record one kind byte, one row byte, a little-endian int32 index, a
// length byte and that many bytes of text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "AttributeRecords.h"
#include "GameFuzzWorld.h"
#include "../Scene/SceneSweep.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/play/Verure.h"
#include "game/vehicles/Vehicle.h"
#include "game/vehicles/VehicleMaster.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"

using namespace vossik;

namespace {

constexpr int kVehicles = 3;
// Slot k here serves as both the name and the template name of the vehicle in slot k of the
// target's id array.
const char* const kTemplates[kVehicles] = {"bare", "massless", "flyer"};

// The modulo maps any byte onto an existing row, so with 10 rows a pick of 23 writes row 3; the
// table must hold at least one row or this divides by zero. The index goes through unchecked on
// purpose.
void SetRow(CMDBASE* target, const ATTINFO* rows, uint8_t pick, int32_t index, const std::string& text)
{
    SetRowFromText(target, rows[pick % RowCount(rows)], index, text);
}

// Reinterprets the bits instead of converting the number, so one record index can reach every
// float: 0x3F800000 gives 1.0 and 0x7FC00000 gives NaN.
float FloatOf(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Built once and shared by all inputs, so templates and crew, with any state a record leaves on
// them, carry over to the next input.
struct WORLD {
    WORLD()
    {
        InstallGameFuzzWorld();
        scene = new SCENE();
        g_Scene = scene;
        scene->Init();
        registry = new RESOURCES();
        g_Resources = registry;
        for (const RESOURCEKIND& kind :
             {RESOURCEKIND{"AMMO", "AMMO", 0x10, true}, RESOURCEKIND{"WEAPON", "WEAP", 0x10, true},
              RESOURCEKIND{"VEHICLE", "VEHI", 0x10, true}, RESOURCEKIND{"DAMAGE", "DAMG", 0x10, true}})
            registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        registry->FindManager("AMMO")->CreateAndAddMaster("shot");
        auto* gun = dynamic_cast<WEAPONMASTER*>(registry->FindManager("WEAPON")->CreateAndAddMaster("gun"));
        // Slots 0 and 2 name an ammo template and slot 1 is left as created, so fuzzed slot
        // numbers meet both configured and unconfigured slots.
        gun->SetAmmoTemplate(0, LITESTRING("shot"));
        gun->SetAmmoTemplate(2, LITESTRING("shot"));
        gun->SetAmmoCount(2, 3);
        gun->SetAmmoFireDelay(2, 0.1f);
        RESOURCEMANAGER* vehicles = registry->FindManager("VEHICLE");
        auto* bare = dynamic_cast<VEHICLEMASTER*>(vehicles->CreateAndAddMaster("bare"));
        bare->SetCopilot(0, true);
        bare->SetCopilotAttach(0, COPILOT_WEAPON);
        bare->SetWeaponIdx(0, 9); // outside the weapon slots
        bare->SetWeaponTemplate(0, LITESTRING("gun"));
        auto* massless = dynamic_cast<VEHICLEMASTER*>(vehicles->CreateAndAddMaster("massless"));
        massless->SetChasisMass(0.0f);
        massless->SetWheelMass(0.0f);
        massless->SetWheelAxisSize(0.0f);
        massless->SetWheelResource(0, LITESTRING("VEHI:bare")); // names no attachable resource
        massless->SetCopilot(1, true);
        auto* flyer = dynamic_cast<VEHICLEMASTER*>(vehicles->CreateAndAddMaster("flyer"));
        flyer->SetVehicleType(VEHICLE_FLYER);
        flyer->SetCopilot(2, true);
        flyer->SetCopilotAttach(2, COPILOT_CHASIS);
        game = new VERURE();
        game->playing = true;
        for (int32_t slot = 0; slot < 2; ++slot) {
            // The crew are kept as ids rather than pointers, and each is looked up again before
            // use. They get teams and player slots 0 and 1.
            auto* s = dynamic_cast<SHOOTER*>(scene->CreateActor(SHOOTER::s_actorTypeIndex));
            s->SetName(slot ? "c1" : "c0");
            s->OnCreate();
            s->SetTeam(slot);
            s->playerSlot = slot;
            crew[slot] = s->id;
        }
    }
    SCENE* scene = nullptr;
    RESOURCES* registry = nullptr;
    VERURE* game = nullptr;
    SAFEID crew[2];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    SCENE& scene = *world->scene;
    // Set up once the crew exist but before this input creates its actors, so that the crew are
    // not among the new actors removed at the end.
    scenefuzz::SCENESWEEP sweep(scene);
    SAFEID vehicles[kVehicles];
    for (int k = 0; k < kVehicles; ++k) {
        auto* v = dynamic_cast<VEHICLE*>(scene.CreateActor(VEHICLE::s_actorTypeIndex));
        // A slot skipped here keeps its default id.
        if (!v)
            continue;
        v->SetName(kTemplates[k]);
        v->OnCreate();
        v->SetVehicleTemplate(LITESTRING(kTemplates[k]));
        v->SetActivation(ACTIVATION_MANUALLY);
        v->SetDeactivation(DEACTIVATION_MANUALLY);
        v->SetActive(true);
        vehicles[k] = v->id;
    }
    auto* weapon = dynamic_cast<WEAPON*>(scene.CreateActor(WEAPON::s_actorTypeIndex));
    SAFEID weaponId;
    if (weapon) {
        weapon->SetName("weapon");
        weapon->OnCreate();
        weapon->SetWeaponTemplate(LITESTRING("gun"));
        weapon->SetActivation(ACTIVATION_MANUALLY);
        weapon->SetDeactivation(DEACTIVATION_MANUALLY);
        weapon->SetActive(true);
        weaponId = weapon->id;
    }
    // Static like the world: the scene outlives an input, so its time stamps carry on instead of
    // starting again at 1.
    static float stamp = 0.0f;
    size_t at = 0;
    ROWRECORD record;
    // The cap of 32 records bounds the time of one input, since each record also costs a full
    // scene step.
    for (int records = 0; records < 32 && NextRowRecord(data, size, at, record); ++records) {
        const uint8_t kind = record.kind;
        const uint8_t pick = record.row;
        const int32_t index = record.index;
        const std::string& text = record.text;
        // Actors are found again for every record because an earlier record or scene step may have
        // removed them; a failed lookup leaves null, which the cases test.
        auto* w = dynamic_cast<WEAPON*>(scene.GetActor(weaponId));
        auto* v = dynamic_cast<VEHICLE*>(scene.GetActor(vehicles[pick % kVehicles]));
        auto* member = dynamic_cast<SHOOTER*>(scene.GetActor(world->crew[index & 1]));
        SRESULT args[2];
        SRESULT result;
        switch (kind % 8) {
        case 0:
            if (w)
                SetRow(w, WEAPON::s_attributes, pick, index, text);
            break;
        case 1:
            // The vehicle comes from pick % 3 and the row from the upper six bits, so a pick of 14
            // writes row 3 of vehicle 2.
            if (v)
                SetRow(v, VEHICLE::s_attributes, pick >> 2, index, text);
            break;
        case 2:
            if (w) {
                // The value goes in args[1]; args[0] stays as constructed, and the count of 2
                // covers both.
                args[1].SetInt(index);
                w->CmdFireAmmo(result, CMDARGS(args, 2, 1, SAFEID()));
                w->FireAmmoSlot(index, VECTOR3(FloatOf(index), 0.0f, 1.0f));
            }
            break;
        case 3:
            if (w) {
                // The text supplies y: strtof yields 0 when it finds no number and also accepts
                // "nan" and "inf".
                args[1].SetV3(VECTOR3(FloatOf(index), std::strtof(text.c_str(), nullptr), -FloatOf(index)));
                w->CmdFireToPosition(result, CMDARGS(args, 2, 1, SAFEID()));
                w->CmdFire(result, CMDARGS(args, 1, 1, SAFEID()));
                w->AimAlong(VECTOR3(FloatOf(index), 1.0f, 0.0f));
                w->AimAtPoint(member, VECTOR3(0.0f, FloatOf(index), 3.0f));
            }
            break;
        case 4:
            if (w && v)
                w->OnMeleeContact(index & 2 ? static_cast<ACTOR*>(v) : static_cast<ACTOR*>(member));
            break;
        case 5:
            if (v && member) {
                // The unsigned cast keeps the remainder within 0 to 4: an index of -1 becomes
                // 4294967295 and boards a pilot, where a signed remainder of -1 would fall to the
                // default.
                switch (uint32_t(index) % 5) {
                case 0: v->BoardAsPilot(member); break;
                case 1: v->BoardAsCopilot(member); break;
                case 2: v->EjectPilot(); break;
                // The seat is the index without its low byte, so 258 ejects seat 1, and negative
                // or huge seats occur too.
                case 3: v->EjectCopilot(index >> 8); break;
                default: v->Die(); break;
                }
            }
            break;
        case 6:
            if (v) {
                v->forward = VECTOR3(FloatOf(index), 0.0f, 1.0f);
                v->throttle = float(pick) / 255.0f;
                // These flags are low mantissa bits of the same index that gives forward.x, so
                // they barely alter a normal float.
                v->reverse = index & 4;
                v->brake = index & 8;
                // The turret number runs from -1 to 8, starting one below the first slot.
                v->AimTurret(pick % 10 - 1, FloatOf(index), VECTOR3(1.0f, 0.0f, FloatOf(index)));
                v->DriveAI();
                v->TurretAI(1.0f / 60.0f);
            }
            break;
        default:
            if (v) {
                // Any bit pattern becomes the frame time, including negative, infinite and NaN
                // values.
                const float dt = FloatOf(index);
                v->RunFixedSteps(dt);
                v->ResolveContacts(dt, 1000.0f);
            }
            break;
        }
        // Runs for every record kind. Integer remainders keep x within -12 to 12 and z within -6
        // to 6, so crew positions set here stay finite.
        if (member)
            member->SetPos(VECTOR3(float(index % 13), 0.0f, float((index >> 8) % 7)));
        stamp += 1.0f;
        scene.Update(1.0f / 60.0f, stamp);
    }
    for (const SAFEID& id : vehicles)
        if (ACTOR* a = scene.GetActor(id))
            scene.RemoveActor(a);
    if (ACTOR* a = scene.GetActor(weaponId))
        scene.RemoveActor(a);
    sweep.RemoveNewActors(); // the weapons the vehicles' templates put in their slots
    // Steps the scene once more after the removals, so the next input does not start on a scene
    // that has yet to be updated without these actors.
    scene.Update(1.0f / 60.0f, stamp += 1.0f);
    return 0;
}
