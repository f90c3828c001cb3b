#include "audio/output/Output.h"
#include "audio/core/MemoryManager.h"

namespace SONO {

Result Output::release()
{
    this->~Output();
    SONO_FREE(this);
    return RESULT_OK;
}

Result chooseDefaultOutputType(int* type)
{
    if (!type)
        return ERR_INVALID_PARAM;
    *type = OUTPUT_NOSOUND; // until a device back end exists on this platform
    return RESULT_OK;
}

} // namespace SONO
