#pragma once

namespace SONO {

// Default frequency, volume, pan and priority of a sound or a DSP unit; the setter
// clamps volume to 0..1, pan to -1..1 and priority to 0..256.
struct PlaybackDefaults {
    float frequency = 44100.0f;
    float volume = 1.0f;
    float pan = 0.0f;
    int priority = 128;

    void set(float f, float v, float p, int pr)
    {
        frequency = f;
        volume = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        pan = p < -1.0f ? -1.0f : (p > 1.0f ? 1.0f : p);
        priority = pr < 0 ? 0 : (pr > 256 ? 256 : pr);
    }
    void get(float* f, float* v, float* p, int* pr) const
    {
        if (f) *f = frequency;
        if (v) *v = volume;
        if (p) *p = pan;
        if (pr) *pr = priority;
    }
};

} // namespace SONO
