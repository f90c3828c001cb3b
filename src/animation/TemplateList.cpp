// Per-element records of the character data templates: record arrays from the shared pools, and the
// copies of their attribute rows.
#include "animation/TemplateList.h"

#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"
#include "core/memory/PoolRegistry.h"
#include "core/objects/ScriptValue.h"

namespace vossik {

namespace {
// Counts of record arrays taken and returned, for leak checks in tests.
TEMPLATELISTCOUNTS g_counts;
} // namespace

const TEMPLATELISTCOUNTS& TemplateListCounts() { return g_counts; }

// The memory comes back raw: no constructor runs here, so the caller builds each record in place,
// as the list's Resize does with placement new.
void* TakeRecordArray(uint32_t recordSize, uint32_t n)
{
    void* array = POOLREGISTRY::GetPool(recordSize)->ordered_malloc(n);
    if (!array) {
        ERRORLOG::LogError("%s> no memory for %u records of %u bytes", "TEMPLATELIST::Grow", n, recordSize);
        return nullptr;
    }
    // Counted only after the null check, so takes minus returns is the number of arrays still
    // held.
    ++g_counts.takes;
    return array;
}

// Gives an array back to the pool of its record size; null is ignored.
void ReturnRecordArray(void* array, uint32_t recordSize, uint32_t n)
{
    if (!array)
        return;
    // Size and n must match the take, since the size picks the pool and n gives the length of the
    // run. Clear meets this because m_count is the capacity that was taken.
    POOLREGISTRY::GetPool(recordSize)->ordered_free(array, n);
    ++g_counts.returns;
}

void ReportElementOutOfRange(const char* where, int32_t index, int32_t capacity)
{
    ERRORLOG::LogError("%s> element %d is outside 0..%d", where ? where : "TEMPLATELIST::Grow", index, capacity - 1);
}

void CopyAttributeElement(CMDBASE* target, CMDBASE* source, const ATTINFO& row, int32_t index)
{
    const ATTGETTER& g = row.getter;
    const ATTSETTER& s = row.setter;
    switch (row.type) {
    case ATT_INT:
    case ATT_ENUM: s.i(target, index, g.i(source, index)); break;
    case ATT_BOOL: s.b(target, index, g.b(source, index)); break;
    case ATT_FLOAT: s.f(target, index, g.f(source, index)); break;
    case ATT_STRING: s.s(target, index, g.s(source, index)); break;
    case ATT_V3: s.v3(target, index, g.v3(source, index)); break;
    case ATT_V4: s.v4(target, index, g.v4(source, index)); break;
    case ATT_ANG: s.ang(target, index, g.ang(source, index)); break;
    case ATT_SCRIPT: s.script(target, index, g.script(source, index)); break;
    // An unlisted type is logged and leaves the target element as it was; the row loops below
    // carry on.
    default: ERRORLOG::LogError("%s> type %d of %s is not copied", "CopyAttributeElement", int(row.type),
                                row.name ? row.name : ""); break;
    }
}

void CopySingleRows(CMDBASE* target, CMDBASE* source, const ATTINFO* table)
{
    // The walk stops only at the ATT_END row, so the table must have one. A count of 0 is handled
    // like 1, through element 0.
    for (const ATTINFO* row = table; row->type != ATT_END; ++row)
        if (row->count <= 1)
            CopyAttributeElement(target, source, *row, 0);
}

void CopyElementRows(CMDBASE* target, CMDBASE* source, const ATTINFO* begin, const ATTINFO* end, uint32_t count)
{
    // Elements form the outer loop: with rows A and B and a count of 2 the setters run as A0, B0,
    // A1, B1.
    for (uint32_t e = 0; e < count; ++e)
        for (const ATTINFO* row = begin; row != end; ++row)
            if (row->count > 1)
                CopyAttributeElement(target, source, *row, int32_t(e));
}

} // namespace vossik
