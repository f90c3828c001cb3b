#pragma once
#include "platform/Assert.h"

#include <string>

// What the shared core objects (animations, meshes, materials) have in common: a name given by
// the core model, the file they were read from or written to, and a reference count that
// starts at 0. DecRef only counts down; the holder it reports 0 or less to destroys the object.
class SkelSharedCore {
public:
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    void SetFilename(const std::string& filename) { m_filename = filename; }
    const std::string& GetFilename() const { return m_filename; }

    void IncRef() { ++m_referenceCount; }
    bool DecRef()
    {
        VSK_ASSERT(m_referenceCount > 0, "a reference given back that was never taken");
        return --m_referenceCount <= 0;
    }
    int GetReferenceCount() const { return m_referenceCount; }

private:
    std::string m_name;
    std::string m_filename;
    int m_referenceCount = 0;
};
