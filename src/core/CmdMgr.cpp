/*
 * Puts the engine's class registration at the front of the shared callback list and runs that list
 * on Init; the script services here log an error and return an empty or false result.
 */
#include "core/CmdMgr.h"

#include "core/CallbackList.h"
#include "core/ErrorLog.h"
#include "core/RunnerRegistry.h"
#include "core/SResult.h"

namespace vossik {

CMDMGR::CMDMGR() { ClassRegistrationCallbacks.Prepend(LoadRunnersInformation); }

void CMDMGR::Init() { ClassRegistrationCallbacks.Run(); }

void CMDMGR::EvalScriptString(SRESULT& result, int32_t type, const char* text, const SAFEID& context)
{
    // Cleared first, so the caller finds no value left from an earlier evaluation.
    result.Clear();
    ERRORLOG::LogError("missing interpreter for type %d", type);
}

bool CMDMGR::RunScriptMasterByName(const char* name, const SAFEID& context)
{
    ERRORLOG::LogError("could not find script master %s to run", name ? name : "");
    return false;
}

} // namespace vossik
