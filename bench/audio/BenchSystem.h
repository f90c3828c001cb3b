#pragma once
// The audio engine's system a sono_bench source times its sounds on: 8 channels on the
// no-sound, non-real-time output, made on first use and kept for the process. One per source
// file (each keeps its own), so a bench's sounds never meet another's.
#include "audio/api/Sono.h"
#include "audio/core/SystemI.h"

#include <cstdlib>

namespace {

SONO::SystemI* benchSystem()
{
    static SONO::SystemI* s = [] {
        SONO::System* sys = nullptr;
        if (SONO::System_Create(&sys) != 0 || sys->setOutput(SONO::OUTPUT_NOSOUND_NRT) != 0 ||
            sys->init(8, 0, nullptr) != 0)
            std::abort();
        SONO::SystemI* si = nullptr;
        SONO::SystemI::validate(sys, &si);
        return si;
    }();
    return s;
}

} // namespace
