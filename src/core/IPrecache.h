#pragma once
#include "core/CmdBase.h"

namespace vossik {

// The precache object (sets of templates loaded ahead of use).
class IPRECACHE : public CMDBASE {};

} // namespace vossik
