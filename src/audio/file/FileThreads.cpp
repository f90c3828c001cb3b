#include "audio/file/FileThreads.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/OsMisc.h"

namespace SONO {

Result FileThreads::shutdownThreads()
{
    // No file thread is started before the file back ends exist; only the lock is shared.
    if (gGlobal->fileThreadLock) {
        osCriticalSectionFree(gGlobal->fileThreadLock);
        gGlobal->fileThreadLock = nullptr;
    }
    return RESULT_OK;
}

} // namespace SONO
