/*
 * Keeps a fixed table of names, each with a function that yields its object. Registration fills it
 * from the front, and lookups scan only the filled part, without a lock.
 */
#include "core/RootNamespace.h"

#include "core/ErrorLog.h"

#include <cstring>
#include <strings.h>

namespace vossik {

namespace {
struct ENTRY {
    char name[kMaxRootNamespaceName + 1];
    RootNamespaceFunction function;
};
ENTRY g_entries[kMaxRootNamespaceObjects];
int g_count = 0;

const ENTRY* Find(const char* name)
{
    for (int i = 0; i < g_count; ++i)
        if (strcasecmp(g_entries[i].name, name) == 0)
            return &g_entries[i];
    return nullptr;
}
} // namespace

bool RegisterRootNamespaceObject(const char* name, RootNamespaceFunction function)
{
    if (g_count >= kMaxRootNamespaceObjects) {
        ERRORLOG::LogError("cannot register more than %d root namespace objects! registering '%s' failed",
                           kMaxRootNamespaceObjects, name);
        return false;
    }
    // Keeps the strcpy below within the entry: 50 characters and the terminator fill its 51 bytes.
    if (std::strlen(name) > size_t(kMaxRootNamespaceName)) {
        ERRORLOG::LogError("cannot register root namespace objects with name longer than %d! registering '%s' failed",
                           kMaxRootNamespaceName, name);
        return false;
    }
    // Find ignores case, so a name differing only in case is refused and the first entry stays.
    if (Find(name)) {
        ERRORLOG::LogError("root namespace object '%s' already registered!", name);
        return false;
    }
    ENTRY& e = g_entries[g_count++];
    std::strcpy(e.name, name);
    e.function = function;
    return true;
}

// Null means either an unknown name or a function that returned null.
CMDBASE* FindRootNamespaceObject(const char* name)
{
    const ENTRY* e = Find(name);
    return e ? e->function() : nullptr;
}

bool IsRootNamespaceObjectRegistered(const char* name) { return Find(name) != nullptr; }

int RootNamespaceObjectCount() { return g_count; }
// Resets only the count; old entries stay in the array, out of Find's reach, until overwritten.
void ClearRootNamespace() { g_count = 0; }

} // namespace vossik
