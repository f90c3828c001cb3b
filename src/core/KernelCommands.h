#pragma once
#include "core/CmdBase.h"

namespace vossik {

// The global command object: the kernel's script commands and attributes.
class KERNELCOMMANDS : public CMDBASE {
public:
    VSK_RUNNER_TYPE(runner::KERNELCOMMANDS)

    // Scales the measured game step.
    float timeFactor = 1.0f;
};

} // namespace vossik
