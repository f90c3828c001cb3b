#pragma once

namespace vossik {

// The sound kind over the audio engine. Its start and release bracket the program's run.
class SOUNDSONOMANAGER {
public:
    // Starts the audio engine; called by the registration step.
    static bool InitSONOSystem();
    static bool IsSystemStarted();
};

// Releases the channel groups, the audio system object and its memory block.
void ShutdownAudio();

} // namespace vossik
