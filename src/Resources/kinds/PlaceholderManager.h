#pragma once
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceManager.h"

#include <string>

namespace vossik {

// The manager of a kind whose own manager is not built yet: it carries the kind's tag, its
// template-file flag (the file named after its type) and the class id of its template class ("<TYPE>MASTER", registered with
// empty tables when nobody has); its templates are plain ones.
class PLACEHOLDERMANAGER : public RESOURCEMANAGER {
public:
    explicit PLACEHOLDERMANAGER(const RESOURCEKIND& kind);
    const char* GetTypeCode() const override { return m_tag.c_str(); }
    int32_t GetTypeId() const override { return m_typeId; }
    // Plain templates that carry the kind's class id and nothing else.
    RESOURCEMASTER* CreateMaster(const char* name) override;

    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new PLACEHOLDERMANAGER(kind); }
    // Installs the placeholder as the factory of each named engine kind.
    static void InstallFor(const char* const* typeNames, int count);

private:
    std::string m_tag;
    int32_t m_typeId;
};

// The class id of a kind's template class "<typeName>MASTER", registering it (empty command and
// attribute tables, parent RESOURCEMASTER) when the class registry does not know it.
int32_t KindTemplateClassId(const char* typeName);

} // namespace vossik
