#pragma once
#include <cstdint>
#include <string>

namespace vossik {

// Keeps every Nth frame the game presents as a PNG file, so that an unattended run can be looked
// at afterwards. VOSSIK_FRAMES_PNG=DIR turns it on (DIR must exist), VOSSIK_FRAMES_PNG_EVERY=N
// picks the step (30 when unset or not a number from 1 up). Only the GL back end has pixels: on
// another one (no GL context could be made) the run stops at its first frame. A run that cannot
// keep its frames says why on standard error and exits with EXIT_FRAMES.
inline constexpr int EXIT_FRAMES = 6;

struct FRAMECAPTURESETTINGS {
    std::string folder; // empty: off
    uint32_t every = 30;
};

// Reads the two variables; a bad step is reported and the default kept.
FRAMECAPTURESETTINGS ReadFrameCaptureSettings(const char* folder, const char* every);

// "DIR/frame_000030.png" for frame 30.
std::string FrameCapturePath(const std::string& folder, uint32_t frame);

// Main thread, during RegisterPlugins after the game's renderer slot is set: replaces that slot
// with the capturing form of the game's renderer when the variables ask for it.
void InstallFrameCapture();

// The program's exit code once the run is over: code, or EXIT_FRAMES when frames were asked for
// and could not be kept (also when a run of at least one step's frames kept none).
int FrameCaptureExitCode(int code);

} // namespace vossik
