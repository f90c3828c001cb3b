// The class registry: per class id (registration order) its type name, display name, parent and its
// own command and attribute tables. Filled once at start-up, read-only afterwards.
#include "core/objects/RunnerRegistry.h"

#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/script/ScriptInterpreterVossik.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <strings.h>
#include <vector>

namespace vossik {

// Holds the class registry as parallel arrays indexed by class id, and answers name, command,
// attribute and ancestry lookups from them. LoadRunnersInformation empties it and passes the
// engine's classes to RegisterRunner, which gives each the next free id, stores its names, parent
// and tables, and hashes the table rows. FindCommand and FindAttributeRow then climb the parent
// ids from a class towards the root, comparing hashes before names, so a table must be hashed
// before it is searched. CommonBaseType climbs the same links and remembers its answers, and
// IsKindOf is built on it.
RUNNERREGISTRY g_RunnerRegistry;

namespace {

// Class names compare without regard to ASCII case.
int LowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// A class id that has been registered.
bool ValidId(int32_t id) { return id >= 0 && id < g_RunnerRegistry.count; }

// Answers of CommonBaseType keyed by (a << 16) | b; dropped when a new registration pass starts.
std::map<uint32_t, int32_t>& CommonBaseMemo()
{
    static std::map<uint32_t, int32_t> memo;
    return memo;
}

// Names are cut to the registry's field.
void CopyName(char (&out)[kRunnerNameSize], const char* name)
{
    std::snprintf(out, sizeof out, "%s", name ? name : "");
}

// The class's own registration step: display name, parent, command table.
void CmdInit(RUNNERCLASS& cls)
{
    RUNNERREGISTRY& r = g_RunnerRegistry;
    const int32_t id = cls.id;
    CopyName(r.displayName[id], cls.displayName);
    const size_t length = std::strlen(r.displayName[id]);
    // The suffix test is case-sensitive and runs on the copy already cut to the field:
    // "LIGHTMASTER" becomes "LIGHT", and a bare "MASTER" becomes empty.
    if (length >= 6 && std::strcmp(r.displayName[id] + length - 6, "MASTER") == 0)
        r.displayName[id][length - 6] = 0;
    r.parentId[id] = cls.parent ? cls.parent->id : kUndefinedClassId;
    // This only reports. The class stays registered with parent -1, so lookups starting from it
    // end at its own tables.
    if (cls.parent && cls.parent->id == kUndefinedClassId) {
        char where[kRunnerNameSize + 16];
        std::snprintf(where, sizeof where, "%s::CMD_init", cls.typeName);
        ERRORLOG::LogError("%s> father type of %s should be defined before (or is incorrectly defined)!", where,
                           cls.typeName);
    }
    // The registry keeps the pointer, not a copy, and the hashes are written into the class's own
    // rows, so the table must be writable and outlive the registry's use.
    r.commandTable[id] = cls.commands;
    HashCommandTable(cls.commands);
}

void ReportTooManyRunners()
{
    ERRORLOG::LogError("ERROR!! LoadRunnersInformation>FATAL ERROR, max number of supported command runners exceeded");
}

} // namespace

// Cheap: it only skips most rows before the name comparison; equal hashes still compare the names.
uint32_t NameHash(const char* name)
{
    uint32_t h = 0;
    if (!name)
        return 0;
    // "Ab" gives (0 + 97) * 2 = 194, then (194 + 98) * 2 = 584, the same as "aB". Each later
    // character doubles the earlier ones again, so a character followed by 31 or more others is
    // shifted out of the 32 bits.
    for (const char* p = name; *p; ++p)
        h = (h + uint32_t(LowerAscii(static_cast<signed char>(*p)))) * 2u;
    return h;
}

bool RunnerNamesEqual(const char* a, const char* b)
{
    // A null name equals nothing, not even another null.
    if (!a || !b)
        return false;
    for (int i = 0; i < kRunnerCompareLength; ++i) {
        const int ca = LowerAscii(static_cast<unsigned char>(a[i]));
        const int cb = LowerAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return false;
        // Both characters are equal here, so a zero means both names ended together.
        if (!ca)
            return true;
    }
    return true;
}

// The hashes are stored in the rows, once per registration.
void HashCommandTable(CMDINFO* table)
{
    for (CMDINFO* row = table; row && row->name; ++row)
        row->hash = NameHash(row->name);
}

void HashAttributeTable(ATTINFO* table)
{
    for (ATTINFO* row = table; row && row->type != ATT_END && row->name; ++row)
        row->hash = NameHash(row->name);
}

void ResetRunnerRegistry()
{
    // The old rows stay in the arrays, but ValidId refuses ids at or above the count. The memo has
    // to go too, because the next pass may give the same ids to other classes.
    g_RunnerRegistry.count = 0;
    CommonBaseMemo().clear();
}

bool RegisterRunner(RUNNERCLASS& cls)
{
    RUNNERREGISTRY& r = g_RunnerRegistry;
    // A refused class is left untouched, its id included.
    if (r.count >= kMaxRunners) {
        ReportTooManyRunners();
        return false;
    }
    const int32_t id = r.count;
    CopyName(r.typeName[id], cls.typeName);
    // The id must be set before CmdInit, which uses it to index the arrays.
    cls.id = id;
    ++r.count;
    r.attributeTable[id] = cls.attributes;
    HashAttributeTable(cls.attributes);
    CmdInit(cls);
    return true;
}

void CheckRunnerCount()
{
    // RegisterRunner never lets the count pass the limit, so this fires when the registry is
    // exactly full, even if no class was refused.
    if (g_RunnerRegistry.count >= kMaxRunners)
        ReportTooManyRunners();
}

void LoadRunnersInformation()
{
    // The one-line command language's interpreter is script type 0.
    if (g_CmdMgr)
        g_CmdMgr->RegisterInterpreter(kScriptTypeVossik, new SCRIPTINTERPRETERVOSSIK());
    ResetRunnerRegistry();
    for (RUNNERCLASS* cls : kEngineRunners)
        RegisterRunner(*cls);
    CheckRunnerCount();
}

const char* RunnerTypeName(int32_t classId) { return ValidId(classId) ? g_RunnerRegistry.typeName[classId] : ""; }

const char* RunnerDisplayName(int32_t classId)
{
    return ValidId(classId) ? g_RunnerRegistry.displayName[classId] : "";
}

int32_t RunnerParentId(int32_t classId)
{
    return ValidId(classId) ? g_RunnerRegistry.parentId[classId] : kUndefinedClassId;
}

int32_t FindRunnerByTypeName(const char* typeName)
{
    if (!typeName)
        return kUndefinedClassId;
    for (int32_t id = 0; id < g_RunnerRegistry.count; ++id)
        if (strcasecmp(g_RunnerRegistry.typeName[id], typeName) == 0)
            return id;
    return kUndefinedClassId;
}

int32_t GetEnumIndex(const char* enumNames, const char* name)
{
    if (!enumNames || !name)
        return -1;
    for (int32_t i = 0; enumNames[i * kEnumNameField]; ++i)
        if (RunnerNamesEqual(enumNames + i * kEnumNameField, name))
            return i;
    return -1;
}

const char* GetEnumName(const char* enumNames, int32_t index)
{
    if (!enumNames || index < 0)
        return "";
    // Walks instead of indexing directly, because only the empty field tells where the table ends.
    for (int32_t i = 0; enumNames[i * kEnumNameField]; ++i)
        if (i == index)
            return enumNames + i * kEnumNameField;
    return "";
}

const CMDINFO* FindCommand(int32_t classId, const char* name, int32_t* ownerClass)
{
    if (!name || !name[0])
        return nullptr;
    const uint32_t h = NameHash(name);
    // Bounded walk: a parent chain never has more links than there are classes.
    for (int steps = 0; ValidId(classId) && steps < kMaxRunners; ++steps) {
        for (const CMDINFO* row = g_RunnerRegistry.commandTable[classId]; row && row->name; ++row)
            if (row->hash == h && RunnerNamesEqual(row->name, name)) {
                // Written only on a match; after a failed search the caller's variable keeps its
                // old value.
                if (ownerClass)
                    *ownerClass = classId;
                return row;
            }
        classId = g_RunnerRegistry.parentId[classId];
    }
    return nullptr;
}

const ATTINFO* FindAttributeRow(int32_t classId, const char* name)
{
    if (!name || !name[0])
        return nullptr;
    // Asking for KERNELCOMMANDS itself also finds nothing, since the walk stops before reading its
    // table.
    const int32_t stop = runner::KERNELCOMMANDS.id;
    const uint32_t h = NameHash(name);
    for (int steps = 0; ValidId(classId) && classId != stop && steps < kMaxRunners; ++steps) {
        for (const ATTINFO* row = g_RunnerRegistry.attributeTable[classId]; row && row->type != ATT_END && row->name;
             ++row)
            if (row->hash == h && RunnerNamesEqual(row->name, name))
                return row;
        classId = g_RunnerRegistry.parentId[classId];
    }
    return nullptr;
}

int32_t CommonBaseType(int32_t a, int32_t b)
{
    if (!ValidId(a) || !ValidId(b))
        return kUndefinedClassId;
    // Ids stay below 512, so each fits its 16 bits: (3, 5) gives 196613. The order counts, so (5,
    // 3) is a separate entry.
    const uint32_t key = (uint32_t(a) << 16) | uint32_t(b);
    auto& memo = CommonBaseMemo();
    if (auto it = memo.find(key); it != memo.end())
        return it->second;

    const int32_t stop = runner::KERNELCOMMANDS.id;
    auto chainOf = [stop](int32_t c) {
        std::vector<int32_t> chain;
        // KERNELCOMMANDS is left out of the chain, so two classes that share only it have no
        // common base and get -1.
        while (ValidId(c) && c != stop && chain.size() < size_t(kMaxRunners)) {
            chain.push_back(c);
            c = g_RunnerRegistry.parentId[c];
        }
        return chain;
    };
    const std::vector<int32_t> ca = chainOf(a);
    const std::vector<int32_t> cb = chainOf(b);
    int32_t answer = kUndefinedClassId;
    auto contains = [](const std::vector<int32_t>& v, int32_t x) {
        for (int32_t c : v)
            if (c == x)
                return true;
        return false;
    };
    // Each chain starts with the class itself, so equal ids are settled here as well.
    if (contains(ca, b)) {
        answer = b;
    } else if (contains(cb, a)) {
        answer = a;
    } else {
        // From the root ends: the last class both chains share.
        auto ia = ca.rbegin();
        auto ib = cb.rbegin();
        // With chains 9, 4, 2 and 7, 4, 2 the walk matches 2, then 4, and stops at 9 against 7,
        // leaving 4 as the answer.
        for (; ia != ca.rend() && ib != cb.rend() && *ia == *ib; ++ia, ++ib)
            answer = *ia;
    }
    memo.emplace(key, answer);
    return answer;
}

bool IsKindOf(int32_t classId, int32_t baseId)
{
    // Equal ids are answered before the chains are consulted; KERNELCOMMANDS has an empty chain
    // and would otherwise not count as its own kind.
    if (classId == baseId)
        return ValidId(classId);
    // Without the second test, a base of -1 would match the -1 that stands for no common base.
    return CommonBaseType(classId, baseId) == baseId && baseId != kUndefinedClassId;
}

} // namespace vossik
