// The manager of a kind whose own manager is not built yet: it carries the kind's tag, its
// template-file flag (the file named after its type) and the class id of its template class
// ("<TYPE>MASTER", registered with empty tables when nobody has); its templates are plain ones.
#include "Resources/kinds/PlaceholderManager.h"

#include "core/objects/EngineRunners.h"
#include "core/objects/RunnerRegistry.h"

#include <deque>

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};

struct PLACEHOLDERCLASS {
    std::string name;
    RUNNERCLASS runner;
};
// Registered classes keep pointers to their names: the storage never moves.
std::deque<PLACEHOLDERCLASS>& PlaceholderClasses()
{
    static std::deque<PLACEHOLDERCLASS> classes;
    return classes;
}
} // namespace

int32_t KindTemplateClassId(const char* typeName)
{
    const std::string name = std::string(typeName) + "MASTER";
    const int32_t id = FindRunnerByTypeName(name.c_str());
    if (id >= 0)
        return id;
    auto& classes = PlaceholderClasses();
    for (PLACEHOLDERCLASS& c : classes)
        if (RunnerNamesEqual(c.name.c_str(), name.c_str()) && c.runner.id >= 0)
            return c.runner.id;
    PLACEHOLDERCLASS& c = classes.emplace_back();
    c.name = name;
    c.runner = RUNNERCLASS{c.name.c_str(), c.name.c_str(), &runner::RESOURCEMASTER, g_noCommands, g_noAttributes};
    return RegisterRunner(c.runner) ? c.runner.id : runner::RESOURCEMASTER.id;
}

PLACEHOLDERMANAGER::PLACEHOLDERMANAGER(const RESOURCEKIND& kind)
    : m_tag(kind.tag), m_typeId(KindTemplateClassId(kind.typeName))
{
    hasTemplateFile = kind.hasTemplateFile;
    // Template files are named after the kind's type ("data/templates/" + lower-case name).
    if (hasTemplateFile)
        SetTemplateFileName(kind.typeName);
}

namespace {
class PLACEHOLDERMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    int32_t GetTypeId() const override { return manager ? manager->GetTypeId() : RESOURCEMASTER::GetTypeId(); }
};
} // namespace

RESOURCEMASTER* PLACEHOLDERMANAGER::CreateMaster(const char* name)
{
    return new PLACEHOLDERMASTER(name, this);
}

void PLACEHOLDERMANAGER::InstallFor(const char* const* typeNames, int count)
{
    for (int i = 0; i < count; ++i)
        SetEngineKindFactory(typeNames[i], &PLACEHOLDERMANAGER::Create);
}

} // namespace vossik
