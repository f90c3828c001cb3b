#pragma once
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"

#include <cstdint>

namespace vossik {

inline constexpr int32_t kUndefinedClassId = -1;
inline constexpr int32_t kMaxRunners = 512;
inline constexpr int kRunnerNameSize = 64;
// Names agree when they hash alike and match in this many characters, ignoring case.
inline constexpr int kRunnerCompareLength = 30;

// The class registry: per class id (registration order) its type name, display name, parent
// and its own command and attribute tables. Filled once at start-up, read-only afterwards.
struct RUNNERREGISTRY {
    int32_t count = 0;
    char typeName[kMaxRunners][kRunnerNameSize];
    char displayName[kMaxRunners][kRunnerNameSize];
    int32_t parentId[kMaxRunners];
    CMDINFO* commandTable[kMaxRunners];
    ATTINFO* attributeTable[kMaxRunners];
};

extern RUNNERREGISTRY g_RunnerRegistry;

// A scriptable class as the registry takes it in: its names, its parent (null only for the root),
// its own tables (each ended by an end row) and its class id, -1 until registered. Classes
// answer GetTypeId with `id`. An area fills its class's tables here before the command manager
// runs the registration callbacks.
struct RUNNERCLASS {
    const char* typeName;
    const char* displayName; // before a trailing "MASTER" is removed
    const RUNNERCLASS* parent;
    CMDINFO* commands;
    ATTINFO* attributes;
    int32_t id = kUndefinedClassId;
};

// Enters the class under the next id: type name, id, attribute table (hashed), then its
// CMD_init: display name, parent id (reported when the parent is not registered yet), command
// table (hashed). Refused, with the fatal message, once 512 classes are registered.
bool RegisterRunner(RUNNERCLASS& cls);
// Sets the count to 0 for a fresh registration pass.
void ResetRunnerRegistry();
// The engine's classes, ids 0 to 103 in the order of kEngineRunners, parents before children
// (and the one-line interpreter, once it exists). The first class-registration callback.
void LoadRunnersInformation();
// Reports the fatal message when 512 or more classes were registered.
void CheckRunnerCount();

// h = (h + tolower(c)) * 2 over the bytes taken as signed chars, 32-bit wrap-around.
uint32_t NameHash(const char* name);
// Case-insensitive (ASCII letters) comparison of at most kRunnerCompareLength (30) characters.
bool RunnerNamesEqual(const char* a, const char* b);
void HashCommandTable(CMDINFO* table);
void HashAttributeTable(ATTINFO* table);

const char* RunnerTypeName(int32_t classId);
const char* RunnerDisplayName(int32_t classId);
int32_t RunnerParentId(int32_t classId);
// The class id of a type name (case-insensitive); -1 when none.
int32_t FindRunnerByTypeName(const char* typeName);

// Position of the name in a table of 30-byte fields ended by an empty field; -1 when absent.
int32_t GetEnumIndex(const char* enumNames, const char* name);
// The name at a position of such a table; "" beyond its end.
const char* GetEnumName(const char* enumNames, int32_t index);

// The command of that name on the class or its nearest ancestor (derived rows hide inherited
// ones). ownerClass receives the class whose table holds the row, for the caller to run it on.
const CMDINFO* FindCommand(int32_t classId, const char* name, int32_t* ownerClass = nullptr);
// The attribute of that name on the class or its nearest ancestor, not looking at or above
// KERNELCOMMANDS (the global command class's attributes are not inherited).
const ATTINFO* FindAttributeRow(int32_t classId, const char* name);

// The deepest class both chains share (either one itself when it is the other's ancestor; -1
// when none); memoised per pair.
int32_t CommonBaseType(int32_t a, int32_t b);
// True when base lies on classId's parent chain, or the two are equal.
bool IsKindOf(int32_t classId, int32_t baseId);

} // namespace vossik
