#pragma once
// A device output's own state in its Output's plugin slot: made in engine memory on first use,
// destroyed and freed by the output's close.
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/output/Output.h"

#include <new>

namespace SONO {

// The output's state, made (zeroed, then constructed on the output) by the first call; null for
// a null output or when memory runs out.
template <class STATE>
STATE* pluginStateOf(Output* output)
{
    if (!output)
        return nullptr;
    if (!output->pluginData) {
        void* p = SONO_CALLOC(sizeof(STATE));
        if (!p)
            return nullptr;
        output->pluginData = new (p) STATE(output);
    }
    return static_cast<STATE*>(output->pluginData);
}

// Destroys and frees the state pluginStateOf made and empties the slot.
template <class STATE>
void freePluginState(Output* output, STATE* state)
{
    state->~STATE();
    SONO_FREE(state);
    output->pluginData = nullptr;
}

} // namespace SONO
