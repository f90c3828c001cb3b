#pragma once

namespace vossik {

// The file system object the shell creates at start-up and deletes at shutdown.
class IFILESYSTEM {
public:
    virtual ~IFILESYSTEM() = default;
};

} // namespace vossik
