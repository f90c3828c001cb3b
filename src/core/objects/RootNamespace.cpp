// The names by which scripts reach the singletons, each answering the live object at the time of
// the lookup.
#include "core/objects/RootNamespace.h"

#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SafeId.h"

#include <cstring>
#include <strings.h>

namespace vossik {

namespace {
// A name and the function that answers its object; registration order is the slot, which the
// objects' handles carry.
struct ENTRY {
    char name[kMaxRootNamespaceName + 1];
    RootNamespaceFunction function;
};
ENTRY g_entries[kMaxRootNamespaceObjects];
int g_count = 0;

// Names compare without case.
int FindSlot(const char* name)
{
    for (int i = 0; name && i < g_count; ++i)
        if (strcasecmp(g_entries[i].name, name) == 0)
            return i;
    return -1;
}

const ENTRY* Find(const char* name)
{
    const int slot = FindSlot(name);
    return slot >= 0 ? &g_entries[slot] : nullptr;
}
} // namespace

bool RegisterRootNamespaceObject(const char* name, RootNamespaceFunction function)
{
    if (!name)
        name = "";
    if (g_count >= kMaxRootNamespaceObjects) {
        ERRORLOG::LogError("cannot register more than %d root namespace objects! registering '%s' failed",
                           kMaxRootNamespaceObjects, name);
        return false;
    }
    if (std::strlen(name) > size_t(kMaxRootNamespaceName)) {
        ERRORLOG::LogError("cannot register root namespace objects with name longer than %d! registering '%s' failed",
                           kMaxRootNamespaceName, name);
        return false;
    }
    if (Find(name)) {
        ERRORLOG::LogError("root namespace object '%s' already registered!", name);
        return false;
    }
    ENTRY& e = g_entries[g_count++];
    std::strcpy(e.name, name);
    e.function = function;
    return true;
}

CMDBASE* FindRootNamespaceObject(const char* name)
{
    const ENTRY* e = Find(name);
    return (e && e->function) ? e->function() : nullptr;
}

void InitRootNamespaceObject(CMDBASE* object, const char* name)
{
    const int slot = FindSlot(name);
    if (slot < 0) {
        ERRORLOG::LogError("trying to initialize a root namespace object that is not registered! %s", name ? name : "");
        return;
    }
    object->SetName(g_entries[slot].name);
    object->keyName.Assign(g_entries[slot].name);
    object->id = SAFEID(0, int16_t(slot), SAFEID_ROOTNAMESPACE);
}

CMDBASE* GetRootNamespaceObjectByIndex(int32_t index)
{
    if (index < 0 || index >= g_count)
        return nullptr;
    return g_entries[index].function ? g_entries[index].function() : nullptr;
}

const char* RootNamespaceObjectName(int32_t index) { return (index < 0 || index >= g_count) ? "" : g_entries[index].name; }

bool IsRootNamespaceObjectRegistered(const char* name) { return Find(name) != nullptr; }

int RootNamespaceObjectCount() { return g_count; }
// Forgets every name (a new program run in the same process registers again).
void ClearRootNamespace() { g_count = 0; }

} // namespace vossik
