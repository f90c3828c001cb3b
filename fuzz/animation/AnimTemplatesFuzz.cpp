// Bytes pick a template kind, then a run of writes (a key, an element index that may be
// negative, at the element count or far past it, and a text for the object model's text path);
// the template is then copied into a new one and into itself, and every key of both is read
// back. A copy that differs from its source, or a list longer than its key's element count,
// aborts. Each input unloads the templates it made.
#include "../../tests/animation/AnimTemplateTestUtil.h"

#include <cstdlib>
#include <string>

using namespace vossik;
using namespace vossik::test;

namespace {

class BYTES {
public:
    BYTES(const uint8_t* d, size_t n) : m_data(d), m_size(n) {}
    bool More() const { return m_at < m_size; }
    uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t I32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(U8()) << (8 * i);
        return int32_t(v);
    }
    std::string Text(size_t n)
    {
        std::string out;
        while (n-- > 0 && m_at < m_size)
            out += char(m_data[m_at++]);
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

int RowCount(const ATTINFO* table)
{
    int n = 0;
    while (table[n].type != ATT_END)
        ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TEMPLATEREGISTRY* templates = new TEMPLATEREGISTRY();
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
    }

    CMDBASE* copy = manager->CreateAndAddMaster("copy");
    if (!copy->CopyFrom(t) || !t->CopyFrom(t))
        std::abort();
    const std::string source = DumpKeys(t);
    if (DumpKeys(copy) != source)
        std::abort();
    for (int r = 0; r < rows; ++r)
        if (table[r].count > 1 && (ListCount(t, table[r].name) > uint32_t(table[r].count) ||
                                   ListCount(copy, table[r].name) > uint32_t(table[r].count)))
            std::abort();
    // A template of another kind refuses the copy and keeps its keys.
    CMDBASE* other = templates->Make(kTemplateKinds[(&kind - kTemplateKinds + 1) % 6].typeName, "other");
    const std::string before = DumpKeys(other);
    if (other->CopyFrom(t) || DumpKeys(other) != before)
        std::abort();

    for (RESOURCEMASTER* m : {static_cast<RESOURCEMASTER*>(t), static_cast<RESOURCEMASTER*>(copy),
                              static_cast<RESOURCEMASTER*>(other)})
        m->manager->UnloadMaster(m);
    return 0;
}
