#pragma once
#include "core/IDebugConsole.h"

namespace vossik {

// The on-screen debug console; works only while the error reporter's log switch is on.
class GUIDEBUGMESSAGE : public IDEBUGCONSOLE {};

} // namespace vossik
