#include "core/CmdMgr.h"

#include "core/CallbackList.h"

namespace vossik {

void CMDMGR::Init() { ClassRegistrationCallbacks.Run(); }

} // namespace vossik
