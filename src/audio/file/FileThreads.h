#pragma once
#include "audio/api/SonoResult.h"

namespace SONO {

// The asynchronous file threads shared by all systems.
class FileThreads {
public:
    // Closes the file threads and frees the file-thread lock (the last system is gone).
    static Result shutdownThreads();
};

} // namespace SONO
