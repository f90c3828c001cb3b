// Bytes pick a template kind, then a run of writes: a key, an element index (mostly -1 to the
// element count, sometimes any 32-bit value), a value given as an integer, a float, a text or a
// text for the object model's text path. Every key is then read back, the template is copied
// into a fresh one and into itself, and a template of another kind refuses the copy. A copy
// that reads differently, or a table longer than its key's element count, aborts.
#include "../FuzzBytes.h"
#include "../../tests/game/GameTemplateTestUtil.h"
#include "AttributeRecords.h"
#include "Resources/system/BgLoaders.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/common/GameTemplates.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace vossik;
using namespace vossik::test;

namespace {

using BYTES = FUZZBYTES;

constexpr int kKinds = int(sizeof(kGameTemplateKinds) / sizeof(kGameTemplateKinds[0]));

// The table behind an indexed key; 0 for other kinds.
uint32_t TableCount(CMDBASE* t, const char* key)
{
    if (auto* g = dynamic_cast<GAMECONFIGMASTER*>(t))
        return std::strcmp(key, "Character") == 0 || std::strcmp(key, "PlayerColor") == 0 ? g->CharacterCount()
                                                                                        : g->SongCount();
    if (auto* c = dynamic_cast<COMICMASTER*>(t))
        return c->AreaCount();
    if (auto* d = dynamic_cast<DAMAGEMASTER*>(t))
        return d->DamageCount();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GAMETEMPLATES* templates = [] {
        ERRORLOG::SetTestHook([](const char*) {});
        // No loader threads: nothing loads in the background here, and the idle polling of
        // sixteen of them took a seventh of the target's processor time.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        return new GAMETEMPLATES();
    }();
    BYTES in(data, size);
    const int kind = in.U8() % kKinds;
    RESOURCEMANAGER* manager = templates->Manager(kGameTemplateKinds[kind].kind.typeName);
    CMDBASE* t = manager->CreateAndAddMaster("fuzzed");
    const ATTINFO* table = g_RunnerRegistry.attributeTable[t->GetTypeId()];
    const int rows = RowCount(table);

    for (int op = 0; op < 32 && in.More(); ++op) {
        const ATTINFO& row = table[in.U8() % rows];
        const uint8_t pick = in.U8();
        const int32_t index = pick >= 0xF0 ? in.I32() : int32_t(pick % uint32_t(row.count + 2)) - 1;
        SetRowFromBytes(t, row, index, in);
    }

    const uint64_t written = KeysDigest(t, {table});
    CMDBASE* copy = manager->CreateAndAddMaster("copy");
    if (!copy->CopyFrom(t) || !t->CopyFrom(t) || KeysDigest(copy, {table}) != written ||
        KeysDigest(t, {table}) != written)
        std::abort();
    for (int r = 0; r < rows; ++r)
        if (table[r].count > 1 && (TableCount(t, table[r].name) > uint32_t(table[r].count) ||
                                   TableCount(copy, table[r].name) > uint32_t(table[r].count)))
            std::abort();
    RESOURCEMANAGER* otherManager = templates->Manager(kGameTemplateKinds[(kind + 1) % kKinds].kind.typeName);
    CMDBASE* other = otherManager->CreateAndAddMaster("other");
    const ATTINFO* otherTable = g_RunnerRegistry.attributeTable[other->GetTypeId()];
    const uint64_t untouched = KeysDigest(other, {otherTable});
    if (other->CopyFrom(t) || KeysDigest(other, {otherTable}) != untouched)
        std::abort();

    for (CMDBASE* m : {t, copy, other})
        static_cast<RESOURCEMASTER*>(m)->manager->UnloadMaster(static_cast<RESOURCEMASTER*>(m));
    return 0;
}
