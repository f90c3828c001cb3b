#pragma once
#include "core/IPrecache.h"

namespace vossik {

// Sets of templates loaded ahead of use.
class PRECACHE : public IPRECACHE {};

} // namespace vossik
