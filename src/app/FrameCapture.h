#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

// Keeps every Nth frame the game presents as a PNG file, so that an unattended run can be looked
// at afterwards. VOSSIK_FRAMES_PNG=DIR turns it on (DIR must exist), VOSSIK_FRAMES_PNG_EVERY=N
// picks the step (30 when unset or not a number from 1 to 1,000,000). VOSSIK_FRAMES_PNG_AT keeps
// frames at the game's milestones, the lines its scripts print: "LINE[+N],..." keeps the frame N
// frames (0 when not given, at most 9999) after each of the first four times a script prints LINE
// alone, as DIR/LINE+N_K.png (every character of the line but letters and digits as '_', "+N"
// only when N is not 0, K counting from 1); given alone, without a step, it keeps those frames
// only. Only the GL back end has pixels: on another one (no GL context could be made) the run
// stops at its first frame. A run that cannot keep its frames says why on
// standard error and exits with EXIT_FRAMES.
inline constexpr int EXIT_FRAMES = 6;

// A printed line whose frames are kept, and how many frames after the print.
struct FRAMEMILESTONE {
    std::string line;
    uint32_t after = 0;
};

struct FRAMECAPTURESETTINGS {
    std::string folder; // empty: off
    uint32_t every = 30; // 0: no frame by count (milestones only)
    std::vector<FRAMEMILESTONE> milestones;
};

// Reads the variables' values: no folder (null or empty) leaves capture off; a bad step is
// reported and the default kept, a bad milestone entry reported and left out.
FRAMECAPTURESETTINGS ReadFrameCaptureSettings(const char* folder, const char* every, const char* milestones = nullptr);

// "DIR/frame_000030.png" for frame 30.
std::string FrameCapturePath(const std::string& folder, uint32_t frame);
// "DIR/trap_thrown+8_2.png" for the second "trap thrown" of milestone "trap thrown+8".
std::string FrameMilestonePath(const std::string& folder, const FRAMEMILESTONE& milestone, uint32_t occurrence);

// Main thread, during RegisterPlugins after the game's renderer slot is set: replaces that slot
// with the capturing form of the game's renderer when the variables ask for it.
void InstallFrameCapture();

// The program's exit code once the run is over: code, or EXIT_FRAMES when frames were asked for
// and could not be kept (also when a run of at least one step's frames kept none).
int FrameCaptureExitCode(int code);

} // namespace vossik
