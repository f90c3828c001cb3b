#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/Plugin.h"
#include "audio/core/SonoResult.h"

namespace SONO {

class SystemI;

// Output types.
enum : int {
    OUTPUT_AUTODETECT = 0,
    OUTPUT_NOSOUND = 2,
    OUTPUT_WAVWRITER = 3,
    OUTPUT_NOSOUND_NRT = 4,
    OUTPUT_WAVWRITER_NRT = 5,
    OUTPUT_DSOUND = 6,
    OUTPUT_WINMM = 7,
    OUTPUT_WASAPI = 8,
    OUTPUT_ASIO = 9,
    OUTPUT_SDL2 = 10,
    OUTPUT_SOFTWARE = -2,
};

// An output back end created from its description; the description's callbacks get the
// output itself as their state.
class Output {
public:
    virtual ~Output();
    virtual Result release();
    virtual bool isPolled() const { return false; }

    // Mixes `frames` of the network into dest in the software format (whole blocks at a
    // time); 37 for no frames.
    Result mix(void* dest, uint32_t frames);

    Result recordService(bool running) { (void)running; ++recordServiceCalls; return RESULT_OK; }

    OutputDescription description;
    SystemI* system = nullptr;
    void* pluginData = nullptr;
    bool driversEnumerated = false;
    bool recordDriversEnumerated = false;
    int hw2D = 0, hw3D = 0, hwTotal = 0;
    int recordTargets = 0;
    int recordServiceCalls = 0;
    std::atomic<uint64_t> counter{0}; // passes of a back end that only counts

private:
    float* mixScratch_ = nullptr;
    void* mixScratchMemory_ = nullptr;
};

// Picks the output type the platform offers by default.
Result chooseDefaultOutputType(int* type);

// Description functions of the built-in outputs.
const OutputDescription* outputDescriptionDirectSound();
const OutputDescription* outputDescriptionWinMM();
const OutputDescription* outputDescriptionWASAPI();
const OutputDescription* outputDescriptionASIO();
const OutputDescription* outputDescriptionWavWriter();
const OutputDescription* outputDescriptionWavWriterNRT();
const OutputDescription* outputDescriptionNoSound();
const OutputDescription* outputDescriptionNoSoundNRT();
const OutputDescription* outputDescriptionSDL2();

} // namespace SONO
