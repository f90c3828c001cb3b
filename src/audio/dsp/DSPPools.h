#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// The network's pools. Until the mixing network exists they only keep their sizes.
namespace SONO {

class SystemI;

class SpeakerLevelsPool {
public:
    void setSystem(SystemI* s) { system = s; }
    Result close() { system = nullptr; return RESULT_OK; }
    SystemI* system = nullptr;
};

class HistoryBufferPool {
public:
    Result init(int buffers, int channels);
    Result close();
    int buffers = 0;
    int channels = 0;
};

// Decoder units for compressed samples played in software.
class DSPCodecPool {
public:
    Result init(int kind, int frameSamples, int count);
    Result release();
    int kind = 0;
    int frameSamples = 0;
    int count = 0;
};

} // namespace SONO
