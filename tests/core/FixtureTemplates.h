#pragma once
// A resource manager stand-in whose templates are FIXTUREs, found by name and made on demand.
#include "AttributeFixture.h"

#include "core/interfaces/IResourceManager.h"

#include <memory>
#include <vector>

namespace vossik_test {

class FIXTURETEMPLATES : public IRESOURCEMANAGER {
public:
    CMDBASE* FindMaster(const char* name) override
    {
        for (auto& t : templates)
            if (t->name.EqualsText(name))
                return t.get();
        return nullptr;
    }
    CMDBASE* CreateAndAddMaster(const char* name) override
    {
        templates.push_back(std::make_unique<FIXTURE>());
        templates.back()->SetName(name);
        return templates.back().get();
    }
    std::vector<std::unique_ptr<FIXTURE>> templates;
};

} // namespace vossik_test
