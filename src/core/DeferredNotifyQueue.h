#pragma once

namespace vossik {

// Notifications posted during a frame and delivered as its very last step.
class DEFERREDNOTIFYQUEUE {
public:
    void Process() {}
};

// Steps the pending asynchronous file operations (none exist yet).
inline void UpdateAsyncFileOperations() {}

} // namespace vossik
