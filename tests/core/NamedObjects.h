#pragma once
// Fixture objects of class T (or a subclass), reachable by name and by a handle of a custom type
// of their own. The objects live until the holder goes; a fixture holds them as its first base,
// so they outlast its command manager.
#include "core/objects/CmdBase.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/SafeTable.h"

#include <memory>
#include <strings.h>
#include <vector>

namespace vossik_test {

using namespace vossik;

template <class T>
class NAMEDOBJECTS {
public:
    NAMEDOBJECTS()
    {
        // Custom handle types are process-wide and few: one per class for the whole run.
        if (!s_type)
            s_type = CMDMGR::RegisterCustomSafeIdType(Resolve);
    }
    ~NAMEDOBJECTS()
    {
        s_objects.clear();
        s_table.Clear();
    }
    NAMEDOBJECTS(const NAMEDOBJECTS&) = delete;
    NAMEDOBJECTS& operator=(const NAMEDOBJECTS&) = delete;

    template <class U = T>
    static T& Add(const char* name)
    {
        s_objects.push_back(std::make_unique<U>());
        T& object = *s_objects.back();
        object.SetName(name);
        object.id = s_table.Push(&object, s_type);
        return object;
    }
    static void Remove(T& object)
    {
        s_table.Remove(object.id);
        std::erase_if(s_objects, [&](const std::unique_ptr<T>& o) { return o.get() == &object; });
    }
    // The object of that name, ignoring case; null when none.
    static T* Find(const char* name)
    {
        for (auto& o : s_objects)
            if (strcasecmp(o->GetName(), name) == 0)
                return o.get();
        return nullptr;
    }

private:
    static CMDBASE* Resolve(const SAFEID* id) { return s_table.GetObject(*id); }

    static inline std::vector<std::unique_ptr<T>> s_objects;
    static inline SAFETABLE<T*, -1, 64> s_table{"fixture object *"};
    static inline int16_t s_type = 0;
};

} // namespace vossik_test
