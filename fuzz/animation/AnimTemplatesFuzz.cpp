// Bytes pick a template kind, then a run of writes (a key, an element index that may be
// negative, at the element count or far past it, and a text for the object model's text path);
// the template is then copied into a new one and into itself, and every key of both is read
// back. A copy that differs from its source, or a list longer than its key's element count,
// aborts. Each input unloads the templates it made.
// Keys are compared element by element rather than as whole text dumps: building four dumps of
// thousands of lines per input cost more than the rest of the run. The template of another kind
// is compared with the texts of a new one of its kind, read once at start-up.
#include "../FuzzBytes.h"
#include "../../tests/animation/AnimTemplateTestUtil.h"
#include "core/objects/RowText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vossik;
using namespace vossik::test;

namespace {

using BYTES = FUZZBYTES;

int RowCount(const ATTINFO* table)
{
    int n = 0;
    while (table[n].type != ATT_END)
        ++n;
    return n;
}

// One element's text as the object model gives it for the row (a script as its source). The
// row is at hand: finding it again by name for every element of every key was over half the
// target's time; each write below reads its key back by name once.
const char* KeyText(CMDBASE* object, const ATTINFO& row, int32_t index, char (&text)[512])
{
    text[0] = 0;
    if (row.type == ATT_SCRIPT)
        std::snprintf(text, sizeof text, "%s", row.getter.script(object, index).source.CStr());
    else
        GetShortStringOfRow(object, text, row, index);
    return text;
}

// Every element of every key of two templates of one class reads the same.
bool SameKeys(CMDBASE* a, CMDBASE* b, const ATTINFO* table)
{
    char x[512], y[512];
    for (const ATTINFO* row = table; row->type != ATT_END; ++row)
        for (int32_t i = 0; i < row->count; ++i)
            if (std::strcmp(KeyText(a, *row, i, x), KeyText(b, *row, i, y)) != 0)
                return false;
    return true;
}

// The texts of every element of a template, in SameKeys's order, one after another.
struct KEYTEXTS {
    std::string text;
    std::vector<size_t> ends;
};

KEYTEXTS ReadKeys(CMDBASE* object, const ATTINFO* table)
{
    KEYTEXTS out;
    char x[512];
    for (const ATTINFO* row = table; row->type != ATT_END; ++row)
        for (int32_t i = 0; i < row->count; ++i) {
            out.text += KeyText(object, *row, i, x);
            out.ends.push_back(out.text.size());
        }
    return out;
}

bool SameKeys(CMDBASE* object, const ATTINFO* table, const KEYTEXTS& keys)
{
    char x[512];
    size_t at = 0, k = 0;
    for (const ATTINFO* row = table; row->type != ATT_END; ++row)
        for (int32_t i = 0; i < row->count; ++i, ++k) {
            KeyText(object, *row, i, x);
            const size_t n = std::strlen(x);
            if (k >= keys.ends.size() || keys.ends[k] - at != n || keys.text.compare(at, n, x) != 0)
                return false;
            at = keys.ends[k];
        }
    return k == keys.ends.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TEMPLATEREGISTRY* templates = new TEMPLATEREGISTRY();
    static KEYTEXTS untouched[6];
    static const bool read = [] {
        for (int k = 0; k < 6; ++k) {
            CMDBASE* made = templates->Make(kTemplateKinds[k].typeName, "untouched");
            untouched[k] = ReadKeys(made, g_RunnerRegistry.attributeTable[made->GetTypeId()]);
            static_cast<RESOURCEMASTER*>(made)->manager->UnloadMaster(static_cast<RESOURCEMASTER*>(made));
        }
        return true;
    }();
    (void)read;
    BYTES in(data, size);
    const RESOURCEKIND& kind = kTemplateKinds[in.U8() % 6];
    RESOURCEMANAGER* manager = templates->Manager(kind.typeName);
    CMDBASE* t = manager->CreateAndAddMaster("fuzzed");
    const ATTINFO* table = g_RunnerRegistry.attributeTable[t->GetTypeId()];
    const int rows = RowCount(table);

    for (int op = 0; op < 32 && in.More(); ++op) {
        const ATTINFO& row = table[in.U8() % rows];
        const uint8_t pick = in.U8();
        // Mostly -1 to the element count; sometimes any 32-bit index.
        const int32_t index = pick >= 0xF0 ? in.I32() : int32_t(pick % uint32_t(row.count + 2)) - 1;
        const std::string text = in.Text(in.U8() % 48);
        CMDBASE::SetAttributeFromText(t, row, index, 0, text.c_str());
        // Read back through the object model's lookup by name, as a script would.
        char back[512];
        if (index >= 0 && index < row.count)
            t->GetShortStringAttribute(back, row.name, index);
    }

    CMDBASE* copy = manager->CreateAndAddMaster("copy");
    if (!copy->CopyFrom(t) || !t->CopyFrom(t))
        std::abort();
    if (!SameKeys(t, copy, table))
        std::abort();
    for (int r = 0; r < rows; ++r)
        if (table[r].count > 1 && (ListCount(t, table[r].name) > uint32_t(table[r].count) ||
                                   ListCount(copy, table[r].name) > uint32_t(table[r].count)))
            std::abort();
    // A template of another kind refuses the copy and keeps its keys: it still reads as one of
    // its kind made at start-up.
    const int otherKind = int(&kind - kTemplateKinds + 1) % 6;
    CMDBASE* other = templates->Make(kTemplateKinds[otherKind].typeName, "other");
    if (other->CopyFrom(t) ||
        !SameKeys(other, g_RunnerRegistry.attributeTable[other->GetTypeId()], untouched[otherKind]))
        std::abort();

    for (RESOURCEMASTER* m : {static_cast<RESOURCEMASTER*>(t), static_cast<RESOURCEMASTER*>(copy),
                              static_cast<RESOURCEMASTER*>(other)})
        m->manager->UnloadMaster(m);
    return 0;
}
