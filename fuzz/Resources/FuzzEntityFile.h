#pragma once
// Entity readers over the test classes: objects made by one input are deleted after it.
#include "../../tests/core/AttributeFixture.h"
#include "core/base/ErrorLog.h"

#include <vector>

namespace fuzz_entity {

inline std::vector<vossik::CMDBASE*>& Made()
{
    static std::vector<vossik::CMDBASE*> made;
    return made;
}

inline vossik::CMDBASE* MakeFixture()
{
    Made().push_back(new vossik_test::FIXTURE);
    return Made().back();
}

inline void Prepare()
{
    static bool once = [] {
        vossik_test::RegisterFixtureClasses();
        vossik::CMDBASE::RegisterObjectFactory(vossik_test::g_fixtureRunner.id, &MakeFixture);
        vossik::ERRORLOG::SetTestHook([](const char*) {});
        return true;
    }();
    (void)once;
}

inline void Clear()
{
    for (vossik::CMDBASE* o : Made())
        delete o;
    Made().clear();
}

} // namespace fuzz_entity
