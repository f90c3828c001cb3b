#pragma once
#include <cstdint>

namespace vossik {

class CMDBASE;

// Names by which scripts reach the singletons. Each entry holds a function that answers the
// live object at the time of the lookup (null when it does not exist). Process-wide; filled by
// the kernel's constructor and by the video player and recorder.
using RootNamespaceFunction = CMDBASE* (*)();

inline constexpr int kMaxRootNamespaceObjects = 32;
inline constexpr int kMaxRootNamespaceName = 50;

// Refused (with a report) when full, when the name is too long or already present (any case).
bool RegisterRootNamespaceObject(const char* name, RootNamespaceFunction function);
// Names the object after its entry and gives it the handle {0, entry slot, SAFEID_ROOTNAMESPACE},
// so scripts that hold it find the object through the entry's function. An unregistered name is
// reported.
void InitRootNamespaceObject(CMDBASE* object, const char* name);
// The object a name stands for now (the name without case); null when the name is unknown or its
// object is absent.
CMDBASE* FindRootNamespaceObject(const char* name);
// The object behind entry `index` (handles of type SAFEID_ROOTNAMESPACE); null outside the entries.
CMDBASE* GetRootNamespaceObjectByIndex(int32_t index);
bool IsRootNamespaceObjectRegistered(const char* name);
int RootNamespaceObjectCount();
// The name of entry `index`; "" outside the entries.
const char* RootNamespaceObjectName(int32_t index);
void ClearRootNamespace();

} // namespace vossik
