#pragma once

namespace vossik {

class CMDBASE;

// What objects created by class need of a resource manager: its templates by name.
class IRESOURCEMANAGER {
public:
    virtual ~IRESOURCEMANAGER() = default;
    // The template of that name, or null.
    virtual CMDBASE* FindMaster(const char* name) = 0;
    // Creates a template of that name and adds it to the manager; null when it cannot.
    virtual CMDBASE* CreateAndAddMaster(const char* name) = 0;
};

} // namespace vossik
