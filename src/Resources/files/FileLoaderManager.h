#pragma once
#include "core/interfaces/IFileLoaderManager.h"

namespace vossik {

// Per-frame hook of file loading; does nothing by default.
class FILELOADERMANAGER : public IFILELOADERMANAGER {};

} // namespace vossik
