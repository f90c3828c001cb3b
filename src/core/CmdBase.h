#pragma once

namespace vossik {

// Root of every scriptable class. Commands, attributes and the class registry hang off it.
class CMDBASE {
public:
    CMDBASE() = default;
    CMDBASE(const CMDBASE&) = delete;
    CMDBASE& operator=(const CMDBASE&) = delete;
    virtual ~CMDBASE() = default;
};

} // namespace vossik
