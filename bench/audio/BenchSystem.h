#pragma once
// The audio engine's system a sono_bench source times its sounds on: 8 channels on the
// no-sound, non-real-time output, made on first use and released when the program's statics
// go. Released before the engine's own globals (made during its creation, so gone after it): a
// system left running at exit has its threads run into torn-down globals and crash the program
// after its results. One per source file (each keeps its own), so a bench's sounds never meet
// another's.
#include "audio/api/Sono.h"
#include "audio/core/system/SystemI.h"

#include <cstdint>
#include <cstdlib>

namespace {

// rate: the mixer's rate (0: the output's own); initFlags: as System::init takes them.
SONO::SystemI* benchSystem(int rate = 0, uint32_t initFlags = 0)
{
    struct HELD {
        SONO::System* sys = nullptr;
        SONO::SystemI* si = nullptr;
        HELD(int rate, uint32_t initFlags)
        {
            if (SONO::System_Create(&sys) != 0 || sys->setOutput(SONO::OUTPUT_NOSOUND_NRT) != 0)
                std::abort();
            if (rate > 0) {
                int mixRate = 0, format = 0, channels = 0, inputs = 0, resampler = 0;
                sys->getSoftwareFormat(&mixRate, &format, &channels, &inputs, &resampler, nullptr);
                if (sys->setSoftwareFormat(rate, format, channels, inputs, resampler) != 0)
                    std::abort();
            }
            if (sys->init(8, initFlags, nullptr) != 0)
                std::abort();
            SONO::SystemI::validate(sys, &si);
        }
        ~HELD() { sys->release(); }
    };
    static HELD held(rate, initFlags);
    return held.si;
}

} // namespace
