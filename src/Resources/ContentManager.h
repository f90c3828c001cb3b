#pragma once
#include "core/IContentManager.h"

namespace vossik {

// Additional content; the default has none.
class CONTENTMANAGER : public ICONTENTMANAGER {};

} // namespace vossik
