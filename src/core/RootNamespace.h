#pragma once

namespace vossik {

class CMDBASE;

// Names by which scripts reach the singletons. Each entry holds a function that answers the
// live object at the time of the lookup (null when it does not exist).
using RootNamespaceFunction = CMDBASE* (*)();

inline constexpr int kMaxRootNamespaceObjects = 32;
inline constexpr int kMaxRootNamespaceName = 50;

bool RegisterRootNamespaceObject(const char* name, RootNamespaceFunction function);
// Case-insensitive lookup.
CMDBASE* FindRootNamespaceObject(const char* name);
bool IsRootNamespaceObjectRegistered(const char* name);
int RootNamespaceObjectCount();
void ClearRootNamespace();

} // namespace vossik
