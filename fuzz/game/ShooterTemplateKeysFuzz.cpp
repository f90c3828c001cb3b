// Bytes pick the vehicle or the spirit template, then a run of writes to its own keys or the
// shooter template's: a key, an element index (mostly -1 to the element count, sometimes any
// 32-bit value), a value as an integer, a float, a text or the object model's text path. Then
// every key is read back, the template is copied into a fresh one of its kind and into itself,
// and the other kind's copy answers false. A copy that reads differently, or a list longer than
// its key's element count, aborts.
#include "../FuzzBytes.h"
#include "../../tests/game/GameTemplateTestUtil.h"
#include "AttributeRecords.h"
#include "Resources/system/BgLoaders.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/spirits/SpiritMaster.h"
#include "game/vehicles/VehicleMaster.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace vossik;
using namespace vossik::test;

namespace {

using BYTES = FUZZBYTES;

const char* const kKinds[2] = {"VEHICLE", "SPIRIT"};

// Both tables: the shooter template's keys, then the kind's own.
uint64_t Digest(CMDBASE* t)
{
    return KeysDigest(t, {SHOOTERMASTER::s_attributes, g_RunnerRegistry.attributeTable[t->GetTypeId()]});
}

bool ListsWithinLimits(CMDBASE* t)
{
    auto* s = static_cast<SHOOTERMASTER*>(t);
    if (s->WeaponCount() > 8 || s->OnAttackCount() > 10 || s->BTPairCount() > 50)
        return false;
    if (auto* v = dynamic_cast<VEHICLEMASTER*>(t))
        return v->WheelCount() <= 6 && v->SeatCount() <= 3 && v->TurretCount() <= 8;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GAMETEMPLATES* templates = [] {
        ERRORLOG::SetTestHook([](const char*) {});
        // No loader threads: nothing loads in the background here, and the idle polling of
        // sixteen of them took a twelfth of the target's processor time.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        auto* made = new GAMETEMPLATES();
        for (const RESOURCEKIND& kind : {RESOURCEKIND{"VEHICLE", "VEHI", 0x10, true},
                                         RESOURCEKIND{"SPIRIT", "SPRT", 0x10, true}})
            made->registry->CreateKind(kind, GameTemplateKindFactory(kind.typeName));
        return made;
    }();
    BYTES in(data, size);
    const int kind = in.U8() % 2;
    RESOURCEMANAGER* manager = templates->Manager(kKinds[kind]);
    CMDBASE* t = manager->CreateAndAddMaster("fuzzed");
    const ATTINFO* tables[2] = {SHOOTERMASTER::s_attributes, g_RunnerRegistry.attributeTable[t->GetTypeId()]};
    for (int op = 0; op < 32 && in.More(); ++op) {
        const ATTINFO* table = tables[in.U8() % 2];
        const ATTINFO& row = table[in.U8() % RowCount(table)];
        const uint8_t pick = in.U8();
        const int32_t index = pick >= 0xF0 ? in.I32() : int32_t(pick % uint32_t(row.count + 2)) - 1;
        SetRowFromBytes(t, row, index, in);
    }
    const uint64_t written = Digest(t);
    CMDBASE* copy = manager->CreateAndAddMaster("copy");
    if (!copy->CopyFrom(t) || !t->CopyFrom(t) || Digest(copy) != written || Digest(t) != written ||
        !ListsWithinLimits(t) || !ListsWithinLimits(copy))
        std::abort();
    CMDBASE* other = templates->Manager(kKinds[1 - kind])->CreateAndAddMaster("other");
    if (other->CopyFrom(t))
        std::abort();
    for (CMDBASE* m : {t, copy, other})
        static_cast<RESOURCEMASTER*>(m)->manager->UnloadMaster(static_cast<RESOURCEMASTER*>(m));
    return 0;
}
