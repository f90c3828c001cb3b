#pragma once
#include "core/IFileSystem.h"

namespace vossik {

// Questions about files: existence, listing, time, size.
class FILESYSTEM : public IFILESYSTEM {};

} // namespace vossik
